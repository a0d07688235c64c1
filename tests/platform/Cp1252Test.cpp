// cp1252 <-> UTF-8/UTF-16, including the five bytes cp1252 leaves undefined.
#include "Cp1252.h"

#include <gtest/gtest.h>

TEST(Cp1252, EveryByteSurvivesTheRoundTrip)
{
    std::string all;
    for (int b = 0; b < 256; b++)
        all += static_cast<char>(b);
    // Every byte comes back as itself, but for 0x81: U+0081 comes back escaped, so that text
    // from outside never starts an escape ("\xC2\x81{27}" is no quote).
    std::string expected = all;
    expected.replace(0x81, 1, "\x81{81}");
    std::string back;
    ASSERT_TRUE(cp1252::fromUtf8(cp1252::toUtf8(all), back));
    EXPECT_EQ(back, expected);
    EXPECT_EQ(cp1252::toUtf8(back), cp1252::toUtf8(all));
    ASSERT_TRUE(cp1252::fromUtf16(cp1252::toUtf16(all), back));
    EXPECT_EQ(back, expected);
    EXPECT_EQ(cp1252::fromUtf8Lossy("\xC2\x81{27}"), "\x81{81}{27}");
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

// Names from the system are bytes: every one comes back exactly, whatever its characters
// and whether or not it is UTF-8; the display forms show characters as themselves.
TEST(Cp1252, SystemBytesSurviveTheRoundTripAndShowReadably)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::string held;    // in SString, cp1252 with escapes
        std::string shown;   // toUtf8
    };
    const Case cases[] = {
        {"plain", "/tmp/blink.hex", "/tmp/blink.hex", "/tmp/blink.hex"},
        {"Western", "Gr\xC3\xB6\xC3\x9F\x65\xE2\x82\xAC", "Gr\xF6\xDF" "e\x80", "Gr\xC3\xB6\xC3\x9F\x65\xE2\x82\xAC"},
        {"Cyrillic", "\xD0\x96\xD1\x83\xD0\xBA.hex", "\x81{416}\x81{443}\x81{43A}.hex", "\xD0\x96\xD1\x83\xD0\xBA.hex"},
        {"CJK and beyond", "\xE6\x97\xA5\xF0\x9F\x98\x80", "\x81{65E5}\x81{1F600}", "\xE6\x97\xA5\xF0\x9F\x98\x80"},
        {"not UTF-8", "a\xFF\xC3(b", "a\x81<FF>\x81<C3>(b", "a\xEF\xBF\xBD\xEF\xBF\xBD(b"},
        {"the escape's own character", "x\xC2\x81{41}", "x\x81{81}{41}", "x\xC2\x81{41}"},
        {"an escape's text given as is", "\xC2\x81<41>", "\x81{81}<41>", "\xC2\x81<41>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string held = cp1252::fromOs(c.bytes);
        EXPECT_EQ(held, c.held);
        EXPECT_EQ(cp1252::toOs(held), c.bytes);
        EXPECT_EQ(cp1252::toUtf8(held), c.shown);
        std::u16string wide;
        ASSERT_TRUE(cp1252::utf8ToUtf16(c.shown, wide));
        EXPECT_EQ(cp1252::toUtf16(held), wide);
        if (cp1252::isUtf8(c.bytes)) {
            EXPECT_EQ(cp1252::fromUtf16Os(wide), held);
        }
    }
    // Lower-cased hex digits (a path that went through toLower) still read back.
    EXPECT_EQ(cp1252::toOs("\x81{43a}\x81<ff>"), "\xD0\xBA\xFF");
    // A cut or malformed escape is the plain character U+0081 and what follows.
    EXPECT_EQ(cp1252::toOs("\x81{41"), "\xC2\x81{41");
    EXPECT_EQ(cp1252::toOs("\x81<4>"), "\xC2\x81<4>");
    EXPECT_EQ(cp1252::toOs("\x81{D800}"), "\xC2\x81{D800}");
}
