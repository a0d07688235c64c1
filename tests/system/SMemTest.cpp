// SMem: storage, edits at the edges, searching and the text forms.
#include "SMapStringToString.h"
#include "SMem.h"
#include "SStringText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Starts from size 0, because a default SMem already holds 100 zero bytes and += would append
// behind them.
SMem bytes(std::initializer_list<int> values)
{
    SMem m(0u);
    for (int v : values)
        m += static_cast<uint8_t>(v);
    return m;
}

// Byte i holds i modulo 256, so a block of up to 256 bytes has no value twice.
SMem sequence(int n)
{
    SMem m(static_cast<uint32_t>(n));
    for (int i = 0; i < n; ++i)
        m.setAt(i, static_cast<uint8_t>(i));
    return m;
}

std::vector<int> toVector(const SMem& m)
{
    std::vector<int> v;
    for (int i = 0; i < m.getSize(); ++i)
        v.push_back(m.getAt(i));
    return v;
}

// Splits at CR LF and drops the line ends. Text after the last CR LF would not be returned, so the
// check on start reports it instead.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t p; (p = text.find("\r\n", start)) != std::string::npos; start = p + 2)
        out.push_back(text.substr(start, p - start));
    EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
    return out;
}

} // namespace

TEST(SMemStorage, DefaultBlockGrowthAndBounds)
{
    SMem m;
    ASSERT_EQ(m.getSize(), 100);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(m.getAt(i), 0);

    // Drops the 100 default bytes but leaves the block usable, so the append starts at index 0.
    ASSERT_TRUE(m.setSize(0));
    ASSERT_TRUE(m.append("abc", 3));
    EXPECT_EQ(m.getSize(), 3);

    // Growing keeps the old bytes and fills the new ones with zero; shrinking cuts from the end.
    ASSERT_TRUE(m.setSize(6));
    EXPECT_EQ(toVector(m), (std::vector<int>{'a', 'b', 'c', 0, 0, 0}));
    ASSERT_TRUE(m.setSize(2));
    EXPECT_EQ(toVector(m), (std::vector<int>{'a', 'b'}));

    // A read outside the block gives 0, which looks just like a stored zero; only the size tells
    // them apart. A write there is refused and does not grow the block.
    EXPECT_EQ(m.getAt(-1), 0);
    EXPECT_EQ(m.getAt(2), 0);
    EXPECT_FALSE(m.setAt(2, 'x'));
    EXPECT_EQ(m.getSize(), 2);
}

TEST(SMemStorage, EnsureSizeGrowsWithExtraAndShrinks)
{
    SMem m(10u);
    // 11 bytes do not fit in 10, so the block grows to the size asked for plus the extra: 11 +
    // 1000 = 1011.
    EXPECT_TRUE(m.ensureSize(11, 1000, -1));
    EXPECT_EQ(m.getSize(), 1011);
    // A smaller request with -1 as the third argument leaves the larger block as it is.
    EXPECT_TRUE(m.ensureSize(5, 1000, -1));
    EXPECT_EQ(m.getSize(), 1011);
    // With 20 as the third argument the 1011 bytes shrink to 20, not to the 5 asked for.
    EXPECT_TRUE(m.ensureSize(5, 0, 20));
    EXPECT_EQ(m.getSize(), 20);
}

TEST(SMemStorage, IntegersAppendLittleEndian)
{
    SMem m(0u);
    m += static_cast<uint8_t>(0x01);
    m += static_cast<uint16_t>(0x0302);
    m += static_cast<uint32_t>(0x07060504);
    // -2 is 0xFFFE in 16 bits, so FE is appended before FF.
    m += static_cast<int16_t>(-2);
    EXPECT_EQ(toVector(m), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 0xFE, 0xFF}));
}

TEST(SMemEdit, InsertAndRemoveOutsideTheBlockChangeNothing)
{
    struct Case {
        const char* what;
        bool insert;
        int pos;
        uint32_t count;
        bool ok;
        std::vector<int> expected;
    };
    // Position 3, the size, is valid for an insert but 4 is not. The huge count guards against
    // wrap-around: 1 + 0xFFFFFFFF is 0 in 32 bits, so a check on the plain sum would let it
    // through.
    const std::vector<Case> cases = {
        {"insert at front", true, 0, 2, true, {9, 9, 1, 2, 3}},
        {"insert at end", true, 3, 2, true, {1, 2, 3, 9, 9}},
        {"insert past end", true, 4, 2, false, {1, 2, 3}},
        {"insert negative", true, -1, 2, false, {1, 2, 3}},
        {"remove middle", false, 1, 1, true, {1, 3}},
        {"remove to end", false, 1, 2, true, {1}},
        {"remove past end", false, 2, 2, false, {1, 2, 3}},
        {"remove negative", false, -1, 1, false, {1, 2, 3}},
        {"remove huge count", false, 1, 0xFFFFFFFFu, false, {1, 2, 3}},
    };
    // The source has just two bytes, so no insert case that is expected to succeed may use a
    // larger count.
    const uint8_t nines[2] = {9, 9};
    for (const Case& c : cases) {
        SMem m = bytes({1, 2, 3});
        bool ok = c.insert ? m.insert(c.pos, nines, c.count) : m.remove(c.pos, c.count);
        EXPECT_EQ(ok, c.ok) << c.what;
        EXPECT_EQ(toVector(m), c.expected) << c.what;
    }
}

TEST(SMemEdit, InsertOfOwnBytes)
{
    SMem m = bytes({1, 2, 3});
    // The source lies inside the block being changed. Making room can move or shift those bytes,
    // yet the inserted ones must be 1, 2, 3 as they stood before the call.
    ASSERT_TRUE(m.insert(1, m.getBuffer(), 3));
    EXPECT_EQ(toVector(m), (std::vector<int>{1, 1, 2, 3, 2, 3}));
    ASSERT_TRUE(m.append(m.getBuffer(), 2));
    EXPECT_EQ(toVector(m), (std::vector<int>{1, 1, 2, 3, 2, 3, 1, 1}));
}

TEST(SMemEdit, GetRangeGivesExactlyTheRange)
{
    SMem src = bytes({10, 11, 12, 13, 14});
    SMem out;   // 100 bytes before: none of them may remain
    ASSERT_TRUE(src.getRange(1, 2, out));
    EXPECT_EQ(toVector(out), (std::vector<int>{11, 12}));
    // A count of -1 means up to the end, and a count that reaches too far, such as 99, is cut
    // there. Other negative counts are refused, as is a start at the size itself.
    ASSERT_TRUE(src.getRange(3, -1, out));
    EXPECT_EQ(toVector(out), (std::vector<int>{13, 14}));
    ASSERT_TRUE(src.getRange(3, 99, out));
    EXPECT_EQ(toVector(out), (std::vector<int>{13, 14}));

    EXPECT_FALSE(src.getRange(5, 1, out));
    EXPECT_FALSE(src.getRange(-1, 1, out));
    EXPECT_FALSE(src.getRange(0, -2, out));
    EXPECT_EQ(toVector(out), (std::vector<int>{13, 14})) << "a refused range leaves out alone";

    // Source and target are the same object, so the range has to be taken before the target is
    // resized or overwritten.
    ASSERT_TRUE(src.getRange(1, 3, src));
    EXPECT_EQ(toVector(src), (std::vector<int>{11, 12, 13}));
}

TEST(SMemEdit, OverlayAndReplace)
{
    SMem m = bytes({1, 2, 3, 4});
    // Overlay writes from index 0: a shorter block leaves the tail alone, a longer one makes this
    // block grow.
    m.overlay(bytes({9, 9}));
    EXPECT_EQ(toVector(m), (std::vector<int>{9, 9, 3, 4}));
    m.overlay(bytes({7, 7, 7, 7, 7}));
    EXPECT_EQ(m.getSize(), 5);
    // The result is the number of bytes replaced, here all five sevens.
    EXPECT_EQ(m.replace(7, 0), 5);
}

TEST(SMemSearch, FindFindReverseAndFindByte)
{
    SMem m(SString("abcabc"));
    const auto* bc = reinterpret_cast<const uint8_t*>("bc");
    EXPECT_EQ(m.find(bc, 2, 0), 1);
    // The start index 2 skips the match at 1.
    EXPECT_EQ(m.find(bc, 2, 2), 4) << "a pattern ending at the last byte is found";
    EXPECT_EQ(m.find(bc, 0, 0), -1);
    EXPECT_EQ(m.find(bc, 2, 5), -1);
    EXPECT_EQ(m.findReverse(bc, 2, -1), 4);
    // The third argument is the highest index at which a match may start: from 3 the one at 4 is
    // out of reach and 1 is found. -1 and values past the end search from the end.
    EXPECT_EQ(m.findReverse(bc, 2, 3), 1);
    EXPECT_EQ(m.findReverse(bc, 2, 100), 4);
    EXPECT_EQ(m.findReverse(bc, 0, -1), -1);
    EXPECT_EQ(m.findByte('c', 3), 5);
    EXPECT_EQ(m.findByte('z', 0), -1);
}

TEST(SMemText, HexDumpOfSixteenBytesIsOneLine)
{
    SMem m(SString("0123456789ABCDEF"));
    auto l = lines(str(m.toHexDump(16)));
    ASSERT_EQ(l.size(), 1u);
    // The offset has as many digits as the size needs in hex, not the last offset: 16 is 0x10, so
    // two digits, although the only line starts at 0.
    EXPECT_EQ(l[0], "00 30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46  0123456789ABCDEF");
}

TEST(SMemText, HexDumpOfSeventeenBytesPadsTheSecondLine)
{
    SMem m = sequence(17);
    // Replaces the value 0x10, which would show as a dot, by a character that can be recognised in
    // the text column.
    m.setAt(16, 'Z');
    auto l = lines(str(m.toHexDump(16)));
    ASSERT_EQ(l.size(), 2u);
    // Width: 2 offset digits + blank + 16 * 3, then one blank before the text column.
    EXPECT_EQ(l[0].substr(0, 6), "00 00 ");
    EXPECT_EQ(l[0].substr(51), " ................");
    // Fifteen absent groups make 15 * 3 = 45 blanks, which keeps the text column aligned. The text
    // itself is not padded, so this line is 15 characters shorter than the first.
    EXPECT_EQ(l[1], "10 5A" + std::string(1 + 45, ' ') + " Z");
    EXPECT_EQ(l[0].size(), l[1].size() + 15);
}

TEST(SMemText, HexDumpOf256BytesHasThreeOffsetDigits)
{
    SMem m = sequence(256);
    // 256 is 0x100, hence three offset digits even though the last line starts at 0F0.
    auto l = lines(str(m.toHexDump(16)));
    ASSERT_EQ(l.size(), 16u);
    EXPECT_EQ(l[0].substr(0, 4), "000 ");
    EXPECT_EQ(l[1].substr(0, 4), "010 ");
    EXPECT_EQ(l[15].substr(0, 4), "0F0 ");
    // Bytes above 0x20 stand as themselves, 0x7F and 0x80.. included; the blank does not.
    EXPECT_EQ(l[2].substr(4 + 48 + 1), ".!\"#$%&'()*+,-./");
    EXPECT_EQ(l[15].substr(4 + 48 + 1), std::string("\xF0\xF1\xF2\xF3\xF4\xF5\xF6\xF7\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF"));
    EXPECT_EQ(l[7].back(), '\x7F');
}

TEST(SMemText, HexDumpSmallAndEmpty)
{
    // Three bytes: offset digit, three groups, 39 blanks of padding, blank, text column.
    SMem m = bytes({0x41, 0x42, 0x0A});
    EXPECT_EQ(str(m.toHexDump(16)), "0 41 42 0A " + std::string(39, ' ') + " AB.\r\n");
    EXPECT_EQ(str(SMem(0u).toHexDump(16)), "");
}

TEST(SMemText, HexList)
{
    EXPECT_EQ(str(bytes({0, 0xAB, 0x10}).toHexList(", ")), "0x00, 0xAB, 0x10");
    EXPECT_EQ(str(SMem(0u).toHexList(",")), "");
}

TEST(SMemText, Base64RoundTrip)
{
    struct Case {
        std::vector<int> data;
        const char* text;
    };
    // Lengths 1, 2 and 3 give two, one and no padding characters; five bytes show a full group
    // followed by a padded one.
    const std::vector<Case> cases = {
        {{}, ""},
        {{'M'}, "TQ=="},
        {{'M', 'a'}, "TWE="},
        {{'M', 'a', 'n'}, "TWFu"},
        {{0xFF, 0xFE, 0x00, 0x3E, 0x3F}, "//4APj8="},
    };
    for (const Case& c : cases) {
        SMem m(0u);
        for (int b : c.data)
            m += static_cast<uint8_t>(b);
        EXPECT_EQ(str(m.toBase64()), c.text);
        // Starts with 100 bytes, so decoding must replace the content and not append to it.
        SMem back;
        ASSERT_TRUE(back.fromBase64(SString(c.text))) << c.text;
        EXPECT_EQ(toVector(back), c.data) << c.text;
    }
    SMem all = sequence(256);
    SMem back;
    ASSERT_TRUE(back.fromBase64(all.toBase64()));
    EXPECT_EQ(toVector(back), toVector(all));
}

TEST(SMemText, Base64RejectsBadInput)
{
    // Covers lengths that are not a multiple of four, too much or misplaced padding, characters
    // outside the alphabet, and data or a line end after the last group. Blanks and line breaks
    // are not skipped.
    for (const char* bad : {"TQ=", "TQ", "T===", "TQ=A", "=QQQ", "TW E", "TWE*", "TQ==TWFu", "TWFu\r\n"}) {
        SMem m = bytes({1, 2});
        EXPECT_FALSE(m.fromBase64(SString(bad))) << bad;
        EXPECT_EQ(toVector(m), (std::vector<int>{1, 2})) << "unchanged after " << bad;
    }
}

TEST(SMemText, ParseBytes)
{
    struct Case {
        const char* text;
        bool ok;
        std::vector<int> appended;
    };
    // Blank, tab, comma and semicolon separate the items. Parsing stops at the first bad one and
    // keeps what came before: "1 0x100 2" fails because 256 does not fit in a byte, yet the 1
    // stays appended and the 2 is never reached.
    const std::vector<Case> cases = {
        {"0x41,66 'C'", true, {0x41, 0x42, 0x43}},
        {"  0b101;255\t\"a\\x42\\n\"", true, {5, 255, 'a', 'B', '\n'}},
        {"", true, {}},
        {"1 0x100 2", false, {1}},
        {"1 '' 2", false, {1}},
        {"'abc", false, {}},
        {"12a", false, {}},
        {"-1", false, {}},
    };
    for (const Case& c : cases) {
        SMem m(0u);
        EXPECT_EQ(m.parseBytes(SString(c.text)), c.ok) << c.text;
        EXPECT_EQ(toVector(m), c.appended) << c.text;
    }
}

TEST(SMemText, ParseKeyValues)
{
    SMem m(SString("a=1;b;c=x=y;;z=9;tail"));
    SMapStringToString map;
    // The end mark equals the separator here, so the empty entry in ";;" ends the reading after a,
    // b and c. Only the first '=' of an entry splits it, which leaves "x=y" as the value of c.
    EXPECT_EQ(m.parseKeyValues(map, ';', '=', ';'), 3);
    EXPECT_EQ(map.getCount(), 3);
    EXPECT_EQ(str(*map[SString("a")]), "1");
    EXPECT_TRUE(map.hasKey(SString("b")));
    EXPECT_EQ(str(*map[SString("b")]), "");
    EXPECT_EQ(str(*map[SString("c")]), "x=y");
    EXPECT_FALSE(map.hasKey(SString("z"))) << "reading stops at the end mark";
}
