// Conversions of SString: numbers, colours, HTML entities, URL form, escapes, UTF-16/UTF-8,
// BSTR and VARIANT.
#include "SString.h"
#include "Cp1252.h"
#include "SStringText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Stores the bytes as given, through append and not through a constructor that may translate. The
// length -1 takes the text up to its terminator; a length counts bytes.
SString raw(const char* text, int length = -1)
{
    SString s;
    s.append(text, length);
    return s;
}

} // namespace

// A colour of three digits doubles each of them: #f00 is #ff0000. Red goes to the low byte, so
// #123456 becomes 0x563412. After 0x or 0b, reading stops at the first character that is no digit
// of that base: "0b1012" gives 5. Too large hexadecimal values keep their low 32 bits, while
// decimal ones stop at the largest int.
TEST(SStringConvert, ToIntForms)
{
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"#FF0000", 255},            // red lands in the low byte
        {"#0000FF", 0xFF0000},
        {"#123456", 0x563412},
        {"#f00", 255},
        {"#00f", 0xFF0000},
        {"#12", 0},                  // too short for a colour: atol("#12")
        {"0x1F", 31},
        {"0X1F", 0},                 // upper-case X is not hexadecimal: atol reads the 0
        {"0x1:", 1},
        {"0xFFFFFFFF", -1},          // wraps at 32 bits
        {"0x100000001", 1},
        {"0b101", 5},
        {"0b1012", 5},
        {"42", 42},
        {"  -17abc", -17},
        {"+8", 8},
        {"", 0},
        {"abc", 0},
        {"99999999999", 2147483647},   // a 32-bit atol saturates
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SString(c.text).toInt(), c.expected) << c.text;
        // toLong shares the expected values, so both must wrap and saturate at 32 bits even where
        // long is wider.
        EXPECT_EQ(SString(c.text).toLong(), c.expected) << c.text;
    }
    // Reading stops at the 'x'; the exponent before it still counts.
    EXPECT_DOUBLE_EQ(SString("1.5e2x").toDouble(), 150.0);
    EXPECT_DOUBLE_EQ(SString("").toDouble(), 0.0);
}

TEST(SStringConvert, NumberToText)
{
    SString s;
    s = 1.5;
    EXPECT_EQ(str(s), "1.5");
    s = 100.0;
    EXPECT_EQ(str(s), "100.");   // _gcvt keeps the decimal point
    // Ten significant digits without a setting of nPrecision.
    s = 1.0 / 3.0;
    EXPECT_EQ(str(s), "0.3333333333");
    // nPrecision counts significant digits, not decimals. 1234.5 has four before the point, more
    // than the 3 allowed, so the exponent form appears.
    s.nPrecision = 3;
    s = 1234.5;
    EXPECT_EQ(str(s), "1.23e+03");
    s = -7;
    EXPECT_EQ(str(s), "-7");
}

// minWidth counts digits and is filled with zeros before the dots are set: 1234 at width 6 becomes
// 001234 and then "001.234", seven characters long. In base 16 a negative value shows its 32-bit
// pattern.
TEST(SStringConvert, FormatNumber)
{
    struct Case {
        int value;
        bool dots;
        int radix;
        int minWidth;
        const char* expected;
    } cases[] = {
        {1234567, true, 10, 0, "1.234.567"},
        {999, true, 10, 0, "999"},
        {1000, true, 10, 0, "1.000"},
        {1234567890, true, 10, 0, "1.234.567.890"},
        {-1234567, true, 10, 0, "-1234567"},   // negative values get no dots
        {5, false, 10, 3, "005"},
        {5, false, 10, 0, "5"},
        {255, false, 16, 0, "ff"},
        {255, false, 2, 10, "0011111111"},
        {-1, false, 16, 0, "ffffffff"},
        {1234, true, 10, 6, "001.234"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(str(SString::formatNumber(c.value, c.dots, c.radix, c.minWidth)), c.expected) << c.value;
}

TEST(SStringConvert, Colours)
{
    SString s;
    // The value has red in its low byte, the text has red first, so 255 becomes #FF0000.
    EXPECT_EQ(str(s.fromColor(255)), "#FF0000");
    EXPECT_EQ(str(s.fromColor(RGB(0x12, 0x34, 0xAB))), "#1234AB");
    // Reading the text back gives the same value: fromColor and toInt use the same byte order.
    EXPECT_EQ(SString("#1234AB").toInt(), static_cast<int>(RGB(0x12, 0x34, 0xAB)));
}

TEST(SStringConvert, IsNumber)
{
    struct Case {
        const char* text;
        // 'c' takes '#' with three or six hexadecimal digits, 'f' a number with at most one point,
        // 'd' a whole number, 'h' and 'b' digits after 0x and 0b. Another letter gives false. A
        // sign, point or prefix alone is no number.
        char kind;
        // Allows blanks around the number, the non-breaking one (0xA0) included. A text of nothing
        // but blanks is still no number.
        bool ignoreBlanks;
        bool expected;
    } cases[] = {
        {"#abc", 'c', false, true},     {"#aabbcc", 'c', false, true}, {"#abcd", 'c', false, false},
        {"#", 'c', false, false},       {"1.2.3", 'f', false, false},  {"1a2", 'f', false, false},
        {"-1.5", 'f', false, true},     {".5", 'f', false, true},      {".", 'f', false, false},
        {"-", 'd', false, false},       {"+7", 'd', false, true},      {"12", 'd', false, true},
        {" 12 ", 'd', false, false},    {" 12 ", 'd', true, true},     {"\xA0" "12", 'd', true, true},
        {"   ", 'd', true, false},      {"", 'd', false, false},       {"0x1aF", 'h', false, true},
        {"0x", 'h', false, false},      {"0x1g", 'h', false, false},   {" 0x", 'h', true, false},
        {"0b101", 'b', false, true},    {"0b102", 'b', false, false},  {"12", 'z', false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SString(c.text).isNumber(c.kind, c.ignoreBlanks), c.expected) << "'" << c.text << "' " << c.kind;
}

TEST(SStringConvert, HtmlEntityTable)
{
    struct Case {
        unsigned char byte;
        const char* entity;
        // Whether the entity is also given when just the non-ASCII ones are asked for. '~' belongs
        // to them although it is ASCII; quotes, '&' and the angle brackets do not.
        bool nonAscii;
    } table[] = {
        {0xE4, "&auml;", true},  {0xF6, "&ouml;", true},  {0xFC, "&uuml;", true},   {0xC4, "&Auml;", true},
        {0xD6, "&Ouml;", true},  {0xDC, "&Uuml;", true},  {0xDF, "&szlig;", true},  {0xB5, "&micro;", true},
        {0xB2, "&sup2;", true},  {'~', "&sup3;", true},   {0x80, "&euro;", true},   {0xA9, "&copy;", true},
        {0xAE, "&reg;", true},   {'\'', "&prime;", false}, {'"', "&quot;", false},  {'&', "&amp;", false},
        {'<', "&lt;", false},    {'>', "&gt;", false},
    };
    for (const Case& c : table) {
        char ch = static_cast<char>(c.byte);
        ASSERT_NE(SString::getHtmlEntity(ch), nullptr) << int(c.byte);
        EXPECT_STREQ(SString::getHtmlEntity(ch), c.entity);
        EXPECT_EQ(SString::getHtmlEntity(ch, true) != nullptr, c.nonAscii) << c.entity;
        // getHtmlEntity gives null for a character without an entity, where htmlEntityOf gives the
        // character itself as text.
        EXPECT_EQ(str(SString::htmlEntityOf(ch)), c.entity);
        SString decoded(c.entity);
        decoded.htmlDecode();
        EXPECT_EQ(str(decoded), std::string(1, ch)) << c.entity;
    }
    EXPECT_EQ(SString::getHtmlEntity(static_cast<char>(0xB3)), nullptr);   // superscript three has none
    EXPECT_EQ(str(SString::htmlEntityOf('a')), "a");
}

TEST(SStringConvert, HtmlEncodeDecode)
{
    // The literal is split because 'e' is a hexadecimal digit and would otherwise be read as part
    // of \xDF.
    SString a("Gr\xF6\xDF" "e <5>");
    // With true, characters of markup stay, so a text that already holds tags keeps them.
    a.htmlEncode(true);
    EXPECT_EQ(str(a), "Gr&ouml;&szlig;e <5>");
    SString b("Gr\xF6\xDF" "e <5>");
    b.htmlEncode();
    EXPECT_EQ(str(b), "Gr&ouml;&szlig;e &lt;5&gt;");
    SString amp("a&b");
    amp.htmlEncode();
    EXPECT_EQ(str(amp), "a&amp;b");   // the inserted '&' is not encoded again

    SString tildes("&sup3;&sup3;key&sup3;&sup3;");
    tildes.htmlDecode();
    EXPECT_EQ(str(tildes), "~~key~~");
    // Decoding goes on over its own result: "&amp;lt;" becomes "&lt;" and that becomes "<".
    SString chain("&amp;lt;");
    chain.htmlDecode();
    EXPECT_EQ(str(chain), "<");
    SString three("\xB3");
    three.htmlEncode();
    EXPECT_EQ(str(three), "\xB3");
}

TEST(SStringConvert, UrlEncoding)
{
    SString e("a b/\xE4-Z9");
    // Letters and digits stay and the other bytes here become %XX with upper-case digits, the '-'
    // included.
    e.urlEncode();
    EXPECT_EQ(str(e), "a%20b%2F%E4%2DZ9");

    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"a+b%2F", "a b/"},
        {"%e4%E4", "\xE4\xE4"},
        {"100%", "100%"},         // '%' among the last two bytes stays
        {"5%2", "5%2"},
        {"%zz1", "%zz1"},         // not hexadecimal: kept as written
        {"%4", "%4"},
        {"%4x", "%4x"},           // half a byte is never produced
        {"a%00b", "a%00b"},       // no zero byte from an escape
        {"%%41", "%A"},
    };
    // In "%%41" the first '%' is not followed by two hexadecimal digits and stays; the search goes
    // on with the next character, so "%41" is still decoded to 'A'.
    for (const Case& c : cases) {
        SString d(c.text);
        d.urlDecode();
        EXPECT_EQ(str(d), c.expected) << c.text;
    }
}

TEST(SStringConvert, Escapes)
{
    // The 9 bytes are a, CR, LF, tab, backslash, 0x01, 0x1F, b and 0xE4.
    SString e = raw("a\r\n\t\\\x01\x1F" "b\xE4", 9);
    e.escape();
    EXPECT_EQ(str(e), "a\\r\\n\\t\\\\\\x01\\x1Fb\xE4");
    // The 'b' after \x1F is a hexadecimal digit too. The way back works because a \x escape takes
    // no more than two digits.
    e.unescape();
    EXPECT_EQ(str(e), std::string("a\r\n\t\\\x01\x1F" "b\xE4", 9));

    struct Case {
        const char* text;
        std::string expected;
    } cases[] = {
        {"a\\tb\\x41\\101", "a\tbAA"},
        {"\\n\\r\\\\\\\"", "\n\r\\\""},
        {"\\q", "q"},
        {"\\7", "\x07"},
        {"\\1011", "A1"},           // at most three digits
        {"\\x4g", "\\x4g"},         // half a byte is not written
        {"\\x", "\\x"},
        {"\\xg1", "\\xg1"},
        {"\\x00z", "\\x00z"},       // no zero byte
        {"\\0", "\\0"},
        {"\\400", "\\400"},         // 256 wraps to zero: kept
        {"end\\", "end\\"},
        {"\\x7e", "~"},
    };
    // Octal escapes end after three digits: "\1011" is 'A' (octal 101) followed by '1'. A
    // backslash before a character without a meaning of its own is dropped, so "\q" gives "q";
    // escapes that would give half a byte or a zero byte stay as written.
    for (const Case& c : cases) {
        SString s = raw(c.text);
        s.unescape();
        EXPECT_EQ(str(s), c.expected) << c.text;
    }
}

TEST(SStringConvert, QuotedTexts)
{
    // The length includes both quotes, and an escaped quote does not end the text: "ab\"c" has 7
    // characters. A text that opens with one kind of quote may hold the other kind. 0 means there
    // is no complete quoted text at the start.
    EXPECT_EQ(SString::getQuotedLength("\"ab\\\"c\" rest"), 7);
    EXPECT_EQ(SString::getQuotedLength("\"abc"), 0);
    EXPECT_EQ(SString::getQuotedLength("'a\"b' x"), 5);
    EXPECT_EQ(SString::getQuotedLength("abc"), 0);
    EXPECT_EQ(SString::getQuotedLength(nullptr), 0);
    EXPECT_EQ(SString::getQuotedLength("\"ab\\"), 0);

    SString text("x=\"a\\tb\" y");
    EXPECT_EQ(str(SString::extractQuoted(text, 2)), "\"a\\tb\"");
    EXPECT_EQ(str(text), "x=\"a\\tb\" y");
    // With both flags set the result comes without quotes and with its escapes resolved, and the
    // quoted part is removed from text. The call above, without them, leaves text as it was.
    EXPECT_EQ(str(SString::extractQuoted(text, 2, true, true)), "a\tb");
    EXPECT_EQ(str(text), "x= y");
    // The position must be that of the opening quote; there is no search for one. A position past
    // the end gives an empty text as well.
    EXPECT_EQ(str(SString::extractQuoted(text, 0)), "");
    EXPECT_EQ(str(SString::extractQuoted(text, 99)), "");
}

TEST(SStringConvert, WideAndUtf8)
{
    SString empty;
    const WCHAR* w = empty.toWide();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w[0], 0);

    // In cp1252 the byte 0x80 is the euro sign. 0x81 has no character there and passes through as
    // U+0081.
    SString s("\x80 \xE4\x81");
    w = s.toWide();
    EXPECT_EQ(std::u16string(w), u"\u20AC \u00E4\u0081");
    EXPECT_EQ(std::string(s.toUtf8()), "\xE2\x82\xAC \xC3\xA4\xC2\x81");

    SString back;
    // The return value is the length in cp1252 bytes: seven characters, though the UTF-8 form is
    // longer.
    EXPECT_EQ(back.fromUtf8("Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC"), 7);
    EXPECT_EQ(str(back), "Gr\xF6\xDF" "e \x80");

    SString error;
    EXPECT_EQ(back.fromUtf8("\xE4\xB8\xAD", &error), -1);   // a CJK character has no cp1252 form
    EXPECT_EQ(str(back), "Gr\xF6\xDF" "e \x80");            // text unchanged
    EXPECT_NE(error.find("U+4E2D"), -1) << str(error);
    EXPECT_EQ(back.fromUtf8("\xC3", &error), -1);
    EXPECT_NE(error.find("invalid UTF-8"), -1) << str(error);
}

// A name as the system gave it comes back byte for byte: in any script, and also where its
// bytes are no UTF-8 (the text holds them escaped).
TEST(SStringConvert, OsTextGivesBackTheSystemsBytes)
{
    for (const std::string& bytes : {std::string("/dev/ttyUSB0"), std::string("/tmp/Gr\xC3\xBC\xC3\x9F" "e.hex"),
                                     std::string("/tmp/\xE6\x97\xA5.hex"), std::string("/tmp/\xFF\xFE.bin")}) {
        const std::string held = cp1252::fromOs(bytes);
        // The length is passed along, so the held text is taken by its size and not by a
        // terminator. Names have to survive this way unchanged, or the system would no longer find
        // the file.
        EXPECT_EQ(raw(held.c_str(), int(held.size())).toOs(), bytes);
    }
    EXPECT_EQ(raw("Gr\xFC\xDF" "e").toOs(), "Gr\xC3\xBC\xC3\x9F" "e");
}

TEST(SStringConvert, BstrAndVariant)
{
    BSTR b = SysAllocString(u"Stra\u00DFe \u20AC");
    SString s(b);
    EXPECT_EQ(str(s), "Stra\xDF" "e \x80");
    // The cast picks the BSTR constructor. A null BSTR stands for an empty text, as is usual in
    // COM.
    SString nullBstr(static_cast<BSTR>(nullptr));
    EXPECT_TRUE(nullBstr.isEmpty());
    // A character cp1252 lacks (a file name the page hands back) is kept in its escaped
    // form, and shows as itself again.
    BSTR foreign = SysAllocString(u"\u4E2D!");
    s = foreign;
    EXPECT_EQ(str(s), "\x81{4E2D}!");
    EXPECT_EQ(std::string(s.toUtf8()), "\xE4\xB8\xAD!");
    // foreign was allocated here and is freed here; s has been read for the last time before it.
    SysFreeString(foreign);

    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    // From here v owns b: VariantClear below frees it, so b needs no SysFreeString and must not be
    // used afterwards.
    v.bstrVal = b;
    EXPECT_EQ(str(SString(v)), "Stra\xDF" "e \x80");
    VariantClear(&v);

    v.vt = VT_I4;
    v.lVal = -42;
    EXPECT_EQ(str(SString(v)), "-42");
    v.vt = VT_BOOL;
    // VARIANT_TRUE is -1, and the text shows that number.
    v.boolVal = VARIANT_TRUE;
    EXPECT_EQ(str(SString(v)), "-1");
    v.vt = VT_R8;
    v.dblVal = 2.5;
    EXPECT_EQ(str(SString(v)), "2.5");

    SString keep("unchanged");
    // The kinds from VT_I4 on hold no memory, so v can be given a new type without another
    // VariantClear.
    v.vt = VT_NULL;   // no text form: the string keeps its text
    keep = v;
    EXPECT_EQ(str(keep), "unchanged");
}
