// Text reaches a page as the characters it is: markup and script characters escaped, and the
// program's own escapes read before that, so none of them can turn into a quote later.
#include "PageText.h"
#include "SStringText.h"

#include <gtest/gtest.h>

namespace {

SString pageBytes(const std::string& bytes)
{
    SString s;
    s.append(bytes.data(), static_cast<int>(bytes.size()));
    return s;
}

struct PageTextCase {
    const char* name;
    std::string text;
    const char* html;
    const char* script;
};

const PageTextCase kPageTextCases[] = {
    {"markup characters", "a<img src=x onerror=\"y\">&'", "a&lt;img src=x onerror=&quot;y&quot;&gt;&amp;&#39;",
     "'a\\x3Cimg src=x onerror=\\\"y\\\">&\\''"},
    {"cp1252 stays", "Ger\xE4t \x80", "Ger\xE4t \x80", "'Ger\xE4t \x80'"},
    // A device string that held U+0081 followed by "{27}": the escape is read, and the quote
    // it stands for is escaped like any other.
    {"an escape of a quote", "CP2102\x81{27}]);cmd(`burn`);//", "CP2102&#39;]);cmd(`burn`);//",
     "'CP2102\\']);cmd(`burn`);//'"},
    {"an escape of a bracket", "\x81{3C}b\x81{3E}", "&lt;b&gt;", "'\\x3Cb>'"},
    {"a character cp1252 lacks", "\x81{4E2D}\x81{1F600}", "&#x4E2D;&#x1F600;", "'\\u4E2D\\uD83D\\uDE00'"},
    {"U+0081 itself", "x\x81{81}{27}", "x&#x81;{27}", "'x\\u0081{27}'"},
    {"a lone escape byte", "\x81y", "&#x81;y", "'\\u0081y'"},
    {"a byte of a name that is no UTF-8", "a\x81<FF>", "a&#xFFFD;", "'a\\uFFFD'"},
    {"line ends and controls", "a\r\nb\x01", "a\r\nb\x01", "'a\\r\\nb\\x01'"},
};

} // namespace

TEST(PageText, TextBecomesPageTextTable)
{
    for (const PageTextCase& c : kPageTextCases) {
        EXPECT_EQ(str(pagetext::html(pageBytes(c.text))), c.html) << c.name;
        EXPECT_EQ(str(pagetext::script(pageBytes(c.text))), c.script) << c.name;
    }
}

TEST(PageText, MarkupShowsAsItsText)
{
    EXPECT_EQ(str(pagetext::plain(pageBytes("<b>a&amp;lt;</b>&nbsp;&#x4E2D;&uuml;&#39;<a href=\"x\">y</a>"))),
              "a&lt; \x81{4E2D}\xFC'y");
    EXPECT_EQ(str(pagetext::plain(pageBytes("/dev/serial/by-id/usb-&lt;img src=x&gt;-if00"))),
              "/dev/serial/by-id/usb-<img src=x>-if00");
    EXPECT_EQ(str(pagetext::plain(pageBytes("&unknown; & &#0; &#x110000;"))), "&unknown; & &#0; &#x110000;");
}
