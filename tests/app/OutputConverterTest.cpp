// Console text of a run becomes HTML for the output pane: text shows as the characters it
// holds, markup of the program's own stays markup; line ends, tabs and blanks change.
#include "OutputConverter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ConverterCase {
    const char* name;
    const char* text;
    bool markup;   // markup of the program's own, not text
    const char* html;
};

const ConverterCase kConverterCases[] = {
    {"empty", "", false, ""},
    {"crlf becomes one break", "a\r\nb", false, "a<br>b"},
    {"leading line feed stays", "\nx", false, "<br>x"},
    {"leading tab stays as four blanks", "\tx", false, "&nbsp;&nbsp;&nbsp;&nbsp;x"},
    {"leading blanks and controls go", "  \x01 x", false, "x"},
    {"three blanks become one", "a   b", false, "a&nbsp;b"},
    {"backslashes stay", "C:\\avr\\x.hex", false, "C:\\avr\\x.hex"},
    {"single quote", "it's", false, "it&#39;s"},
    // Text from outside (a port, a file's key, avrdude's words) never becomes markup.
    {"text is no markup", "/dev/serial/by-id/usb-<img src=x onerror=\"cmd('burn')\">-if00", false,
     "/dev/serial/by-id/usb-&lt;img&nbsp;src=x&nbsp;onerror=&quot;cmd(&#39;burn&#39;)&quot;&gt;-if00"},
    {"an escape in text is no quote", "a\x81{27}\x81{3C}", false, "a&#39;&lt;"},
    {"angle brackets and ampersand of text", "<b>x & y</b>", false, "&lt;b&gt;x&nbsp;&amp;&nbsp;y&lt;/b&gt;"},
    {"a tilde literal is no translation key", "~~burn~~brennen", false, "~~burn~~brennen"},
    {"a link keeps its blank after <a", "<a href=\"qox:cmd:setPort:/dev/ttyUSB0\">port</a> ok", true,
     "<a href=\"qox:cmd:setPort:/dev/ttyUSB0\">port</a>&nbsp;ok"},
    {"markup passes", "<b>x &amp; y</b>", true, "<b>x&nbsp;&amp;&nbsp;y</b>"},
    // Blanks inside a tag stay blanks: the big OK at a run's end stays a font element.
    {"blanks inside a tag stay", "\n<font style=\"font-size:16pt;font-family:Arial;\">OK  done</font>", true,
     "<br><font style=\"font-size:16pt;font-family:Arial;\">OK&nbsp;done</font>"},
    {"every blank of a link's tag stays", "<a class=\"x\" href=\"y\">a link</a> ok", true,
     "<a class=\"x\" href=\"y\">a&nbsp;link</a>&nbsp;ok"},
};

TEST(OutputConverter, ConvertsConsoleTextTable)
{
    OutputConverter converter;
    for (const ConverterCase& c : kConverterCases) {
        SString input;
        input.append(c.text);
        SString out = converter.convert(input, c.markup);
        EXPECT_EQ(std::string(out.c_str()), std::string(c.html)) << c.name;
        EXPECT_EQ(std::string(input.c_str()), std::string(c.text)) << c.name << ": the argument changed";
    }
}

} // namespace
