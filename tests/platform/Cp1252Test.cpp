// cp1252 <-> UTF-8/UTF-16, including the five bytes cp1252 leaves undefined.
#include "Cp1252.h"

#include <gtest/gtest.h>

TEST(Cp1252, EveryByteSurvivesTheRoundTrip)
{
    std::string all;
    for (int b = 0; b < 256; b++)
        all += static_cast<char>(b);
    std::string back;
    ASSERT_TRUE(cp1252::fromUtf8(cp1252::toUtf8(all), back));
    EXPECT_EQ(back, all);
    ASSERT_TRUE(cp1252::fromUtf16(cp1252::toUtf16(all), back));
    EXPECT_EQ(back, all);
}

TEST(Cp1252, CodePoints)
{
    struct Case {
        unsigned char byte;
        char32_t cp;
    } cases[] = {
        {'A', U'A'},      {0x80, U'\u20AC'}, {0x8A, U'\u0160'}, {0x9F, U'\u0178'}, {0xA0, U'\u00A0'},
        {0xE4, U'\u00E4'}, {0xFF, U'\u00FF'}, {0x81, U'\u0081'}, {0x8D, U'\u008D'}, {0x8F, U'\u008F'},
        {0x90, U'\u0090'}, {0x9D, U'\u009D'},   // undefined bytes: the C1 control of the same value
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cp1252::toUnicode(c.byte), c.cp) << int(c.byte);
        EXPECT_EQ(cp1252::fromUnicode(c.cp), c.byte) << int(c.byte);
    }
    EXPECT_EQ(cp1252::fromUnicode(U'\u0080'), -1);   // C1 controls cp1252 uses for other characters
    EXPECT_EQ(cp1252::fromUnicode(U'\u4E2D'), -1);
    EXPECT_EQ(cp1252::fromUnicode(U'\U0001F600'), -1);
}

TEST(Cp1252, UnrepresentableOrInvalidTextIsAnError)
{
    struct Case {
        const char* utf8;
        const char* errorPart;
    } cases[] = {
        {"ab\xE4\xB8\xAD", "U+4E2D at byte 2 has no cp1252 form"},
        {"\xF0\x9F\x98\x80", "U+1F600 at byte 0"},
        {"x\xC3", "invalid UTF-8 at byte 1"},
        {"\xC0\x80", "invalid UTF-8"},        // overlong form
        {"\xED\xA0\x80", "invalid UTF-8"},    // encoded surrogate
        {"\xFF", "invalid UTF-8"},
    };
    for (const Case& c : cases) {
        std::string out = "kept", error;
        EXPECT_FALSE(cp1252::fromUtf8(c.utf8, out, &error)) << c.utf8;
        EXPECT_EQ(out, "kept");
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    }
    std::string out, error;
    EXPECT_FALSE(cp1252::fromUtf16(u"a\u4E2D", out, &error));
    EXPECT_NE(error.find("U+4E2D at character 1"), std::string::npos) << error;
    std::u16string lone(1, char16_t(0xD800));
    EXPECT_FALSE(cp1252::fromUtf16(lone, out, &error));
    EXPECT_NE(error.find("invalid UTF-16"), std::string::npos) << error;
}

TEST(Cp1252, LossyFormsReplace)
{
    EXPECT_EQ(cp1252::fromUtf8Lossy("a\xE4\xB8\xAD" "b\xC3\xA4"), "a?b\xE4");
    EXPECT_EQ(cp1252::fromUtf8Lossy("\xC3", '_'), "_");
    EXPECT_EQ(cp1252::fromUtf16Lossy(u"\u20AC\U0001F600"), "\x80?");
}

TEST(Cp1252, Utf8AndUtf16)
{
    std::u16string w;
    ASSERT_TRUE(cp1252::utf8ToUtf16("a\xC3\xA4\xF0\x9F\x98\x80", w));
    EXPECT_EQ(w, u"a\u00E4\U0001F600");
    EXPECT_EQ(cp1252::utf16ToUtf8(w), "a\xC3\xA4\xF0\x9F\x98\x80");
    EXPECT_FALSE(cp1252::utf8ToUtf16("\xE4", w));
}
