// The smart-command frame and the reading of its answer line shared by every sender.
#include "SSmartCmd.h"
#include "SStringText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

SString text(const std::string& s)
{
    SString t;
    t.append(s.data(), int(s.size()));
    return t;
}

TEST(SSmartCmdTest, FrameIsThePreambleAndTheCommand)
{
    EXPECT_EQ(str(SSmartCmd::buildFrame("i")), "\xD3\xC1\xA8\xB4\xE2\xAF\xBB" "i");
    EXPECT_EQ(str(SSmartCmd::buildFrame("ab")), "\xD3\xC1\xA8\xB4\xE2\xAF\xBB" "ab");
}

TEST(SSmartCmdTest, MarkerAndAnswer)
{
    struct Case {
        std::string reply;
        int marker;
        std::string answer;
    };
    const Case cases[] = {
        {"\x7F\xB1" "a\r\n", 0, "\xF7\xB1" "a"},
        {"\xF7\xB1" "s\r\n", 0, "\xF7\xB1" "s"},
        {" \xF7Light\xF7\x7F\xB1" "1\r\n", 8, "\xF7Light\xF7\xF7\xB1" "1"},
        // 0x7F 0xB1 is looked for first, anywhere in the line.
        {"\xF7\xB1x\x7F\xB1y\n", 3, "\xF7\xB1x\xF7\xB1y"},
        {"\xB1" "a\r\n", -1, "\xB1" "a"},
        {"\x7F" "a\xB1\r\n", -1, "\xF7" "a\xB1"},
        {"", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(SSmartCmd::findMarker(text(c.reply)), c.marker);
        EXPECT_EQ(str(SSmartCmd::cleanAnswer(text(c.reply))), c.answer);
    }
}

}  // namespace
