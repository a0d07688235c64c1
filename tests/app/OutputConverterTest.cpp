// Console text of a run becomes HTML for the output pane: line ends, tabs, blanks, quotes
// and backslashes change; the markup that the output filter wrote stays markup.
#include "OutputConverter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ConverterCase {
    const char* name;
    const char* text;
    const char* html;
};

const ConverterCase kConverterCases[] = {
    {"empty", "", ""},
    {"crlf becomes one break", "a\r\nb", "a<br>b"},
    {"leading line feed stays", "\nx", "<br>x"},
    {"leading tab stays as four blanks", "\tx", "&nbsp;&nbsp;&nbsp;&nbsp;x"},
    {"leading blanks and controls go", "  \x01 x", "x"},
    {"three blanks become one", "a   b", "a&nbsp;b"},
    {"backslashes doubled", "C:\\avr\\x.hex", "C:\\\\avr\\\\x.hex"},
    {"single quote", "it's", "it&quot;s"},
    {"link keeps its blank after <a", "<a href='qox:cmd:setPort:/dev/ttyUSB0'>port</a> ok",
     "<a href=&quot;qox:cmd:setPort:/dev/ttyUSB0&quot;>port</a>&nbsp;ok"},
    {"angle brackets and ampersand pass", "<b>x & y</b>", "<b>x&nbsp;&&nbsp;y</b>"},
    // Blanks inside a tag stay blanks: the big OK at a run's end stays a font element.
    {"blanks inside a tag stay", "\n<font style=\"font-size:16pt;font-family:Arial;\">OK  done</font>",
     "<br><font style=\"font-size:16pt;font-family:Arial;\">OK&nbsp;done</font>"},
    {"every blank of a link's tag stays", "<a class=\"x\" href=\"y\">a link</a> ok",
     "<a class=\"x\" href=\"y\">a&nbsp;link</a>&nbsp;ok"},
    {"a lone angle bracket opens no tag", "a < b > c", "a&nbsp;<&nbsp;b&nbsp;>&nbsp;c"},
    {"a tilde literal is no translation key", "~~burn~~brennen", "~~burn~~brennen"},
};

TEST(OutputConverter, ConvertsConsoleTextTable)
{
    OutputConverter converter;
    for (const ConverterCase& c : kConverterCases) {
        SString input;
        input.append(c.text);
        SString out = converter.convert(input);
        EXPECT_EQ(std::string(out.c_str()), std::string(c.html)) << c.name;
        EXPECT_EQ(std::string(input.c_str()), std::string(c.text)) << c.name << ": the argument changed";
    }
}

} // namespace
