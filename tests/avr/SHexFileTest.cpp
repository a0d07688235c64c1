// Intel HEX: the records the writer makes, the reader's addressing and its refusal of faulty
// lines, and both checked against objcopy.
#include "SHexFile.h"

#include "AvrTestSupport.h"
#include "IntelHexText.h"
#include "SMem.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> hexBytes(const SMem& m)
{
    return std::vector<unsigned char>(m.getBuffer(), m.getBuffer() + m.getSize());
}

SMem counting(int size)
{
    SMem m(static_cast<uint32_t>(size));
    for (int i = 0; i < size; ++i)
        m.setAt(i, static_cast<uint8_t>(i * 7 + (i >> 8)));
    return m;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
        if (end == std::string::npos)
            break;
        out.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

} // namespace

TEST(SHexFileWrite, RecordsOfSmallAndSegmentCrossingImages)
{
    SMem empty(0u);
    EXPECT_EQ(std::string(SHexFile::toText(empty).c_str()), ":00000001FF\r\n");

    SMem twenty(20u);
    for (int i = 0; i < 20; ++i)
        twenty.setAt(i, static_cast<uint8_t>(i));
    EXPECT_EQ(std::string(SHexFile::toText(twenty).c_str()),
              ":020000020000FC\r\n"
              ":10000000000102030405060708090A0B0C0D0E0F78\r\n"
              ":0400100010111213A6\r\n"
              ":00000001FF\r\n");

    SMem big(65552u);
    big.setAt(65536, 0x55);
    big.setAt(65537, 0x66);
    std::vector<std::string> l = lines(SHexFile::toText(big).c_str());
    // segment, 4096 records, segment, one record, end
    ASSERT_EQ(l.size(), 1u + 4096u + 1u + 1u + 1u);
    EXPECT_EQ(l[0], ":020000020000FC");
    EXPECT_EQ(l[4096].substr(0, 9), ":10FFF000");
    EXPECT_EQ(l[4097], ":020000021000EC");
    EXPECT_EQ(l[4098], ":100000005566000000000000000000000000000035");
    EXPECT_EQ(l[4099], ":00000001FF");
}

// A record of these bytes as the format spells it, digit by digit.
std::string hexRecordOf(unsigned address, const std::vector<unsigned>& data, bool lowerCase)
{
    std::vector<unsigned> all = {unsigned(data.size()), address >> 8, address & 0xFF, 0};
    all.insert(all.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (unsigned byte : all)
        sum += byte;
    all.push_back((0x100 - (sum & 0xFF)) & 0xFF);
    std::string line = ":";
    for (unsigned byte : all) {
        char digits[3];
        std::snprintf(digits, sizeof digits, lowerCase ? "%02x" : "%02X", byte);
        line += digits;
    }
    return line;
}

TEST(SHexFileWrite, EveryByteValueReadsBackAsWritten)
{
    SMem image(256u);
    for (int i = 0; i < 256; ++i)
        image.setAt(i, static_cast<uint8_t>(i));
    std::string want = ":020000020000FC\r\n";
    for (unsigned address = 0; address < 256; address += 16) {
        std::vector<unsigned> data;
        for (unsigned i = 0; i < 16; ++i)
            data.push_back(address + i);
        want += hexRecordOf(address, data, false) + "\r\n";
    }
    want += ":00000001FF\r\n";
    const SString text = SHexFile::toText(image);
    EXPECT_EQ(std::string(text.c_str()), want);
    // Upper and lower case alike.
    std::string lower = want;
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const SString& written : {text, SString(lower.c_str())}) {
        SHexFile hex;
        SMem back;
        ASSERT_TRUE(hex.parse(written, back)) << hex.getErrorText().c_str();
        EXPECT_EQ(hexBytes(back), hexBytes(image));
    }
}

// Any character in place of any digit of a long record: a hex digit gives its value, any
// other character is refused as no digit (before the length or the checksum is looked at).
TEST(SHexFileDigits, EveryCharacterAtEveryDigit)
{
    std::vector<unsigned> data;
    for (unsigned i = 0; i < 32; ++i)
        data.push_back(i * 37 & 0xFF);
    const std::string good = hexRecordOf(0x0100, data, false);
    for (size_t at = 1; at < good.size(); ++at) {
        for (int c = 1; c < 256; ++c) {
            // A line feed ends the line; blanks at its end are no part of it.
            if (c == '\n' || (c <= ' ' && at + 1 == good.size()))
                continue;
            std::string line = good;
            line[at] = char(c);
            SHexFile hex;
            SMem image;
            const bool digit = std::isxdigit(c) != 0;
            if (!digit) {
                ASSERT_FALSE(hex.parse(SString(line.c_str()), image)) << at << " " << c;
                EXPECT_EQ(hex.getErrorReason(), SString("~~hexBadDigit~~ung\xFCltiges Zeichen im Datensatz"))
                    << at << " " << c << ": " << hex.getErrorText().c_str();
                continue;
            }
            // The record of the digit given, with its own checksum, reads back to it.
            const size_t byte = (at - 1) / 2;
            if (byte < 4 || byte >= 4 + data.size())
                continue;
            std::vector<unsigned> changed = data;
            const unsigned value = unsigned(std::stoi(std::string(1, char(c)), nullptr, 16));
            unsigned& target = changed[byte - 4];
            target = (at - 1) % 2 == 0 ? (value << 4 | (target & 0x0F)) : ((target & 0xF0) | value);
            const std::string record = hexRecordOf(0x0100, changed, false);
            std::string mixed = record;
            mixed[at] = char(c);   // as given, in either case
            ASSERT_TRUE(hex.parse(SString(mixed.c_str()), image)) << mixed << ": " << hex.getErrorText().c_str();
            ASSERT_EQ(image.getSize(), int(0x100 + data.size()));
            EXPECT_EQ(image.getAt(int(0x100 + byte - 4)), uint8_t(target)) << at << " " << c;
        }
    }
}

TEST(SHexFileWrite, SaveWritesTheFileAndFailsForAnUnwritablePath)
{
    TempFolder dir;
    SHexFile hex;
    SMem image = counting(40);
    ASSERT_TRUE(hex.save(dir.file("a.hex").c_str(), image));
    EXPECT_EQ(TempFolder::read(dir.file("a.hex")), std::string(SHexFile::toText(image).c_str()));
    EXPECT_FALSE(hex.save(dir.file("missing/folder/a.hex").c_str(), image));
    EXPECT_FALSE(hex.getErrorText().isEmpty());
}

struct ReadCase {
    const char* name;
    const char* text;
    int size;                // expected image size
    int at;                  // an address to look at
    std::vector<int> want;   // the bytes from there
};

class SHexFileRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SHexFileRead, BuildsTheImage)
{
    const ReadCase& c = GetParam();
    SHexFile hex;
    SMem image;
    ASSERT_TRUE(hex.parse(c.text, image)) << hex.getErrorText().c_str();
    EXPECT_TRUE(hex.getErrorText().isEmpty());
    ASSERT_EQ(image.getSize(), c.size);
    for (size_t i = 0; i < c.want.size(); ++i)
        EXPECT_EQ(image.getAt(c.at + int(i)), c.want[i]) << "address " << c.at + int(i);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SHexFileRead,
    ::testing::Values(
        ReadCase {"sixteen", ":10000000000102030405060708090A0B0C0D0E0F78\r\n:00000001FF\r\n", 16, 14, {14, 15}},
        ReadCase {"gapIsErased",
                  ":10000000000102030405060708090A0B0C0D0E0F78\r\n:020100000102FA\r\n:00000001FF\r\n", 0x102, 0x0F,
                  {15, 0xFF, 0xFF}},
        ReadCase {"segment", ":020000021000EC\r\n:01000000AB54\r\n:00000001FF\r\n", 0x10001, 0x10000, {0xAB}},
        ReadCase {"linear", ":020000040001F9\r\n:02001000556633\r\n", 65554, 65552, {0x55, 0x66}},
        ReadCase {"oneByte", ":01000000AB54", 1, 0, {0xAB}},
        ReadCase {"lowerCaseAndBlanks", "  :0300000011223397 \n\n:00000001ff\n", 3, 0, {0x11, 0x22, 0x33}},
        ReadCase {"afterEndIgnored", ":01000000AB54\r\n:00000001FF\r\n:0300000011223397\r\ngarbage\r\n", 1, 0, {0xAB}},
        ReadCase {"startAddressPassedOver", ":0400000300000000F9\r\n:01000000AB54\r\n", 1, 0, {0xAB}},
        ReadCase {"empty", "", 0, 0, {}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

struct BadCase {
    const char* name;
    const char* text;
    int line;
};

class SHexFileRefuses : public ::testing::TestWithParam<BadCase> {};

TEST_P(SHexFileRefuses, AFaultyLineAndNamesIt)
{
    const BadCase& c = GetParam();
    SHexFile hex;
    SMem image;
    EXPECT_FALSE(hex.parse(c.text, image));
    std::string error = hex.getErrorText().c_str();
    EXPECT_NE(error.find("Zeile " + std::to_string(c.line) + " "), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SHexFileRefuses,
    ::testing::Values(BadCase {"noColon", ":01000000AB54\r\n01000000AB54\r\n", 2},
                      BadCase {"badChecksum", ":01000000AB54\r\n\r\n:01000100AB55\r\n", 3},
                      BadCase {"nonHexDigit", ":01000000AG54\r\n", 1},
                      BadCase {"lengthPastLine", ":10000000000102030405\r\n", 1},
                      BadCase {"extraCharacters", ":01000000AB5400\r\n", 1},
                      BadCase {"tooShort", ":00000001\r\n", 1},
                      BadCase {"segmentRecordWithOneByte", ":0100000210ED\r\n", 1},
                      BadCase {"addressBeyondAnyMemory", ":020000047FFF7C\r\n:01000000AB54\r\n", 2}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// The addresses the records give, and a file written back from them names those alone.
TEST(SHexFileSpans, NameOnlyTheFilesBytesBothWays)
{
    const char* text = ":0400000001020304F2\r\n:020004000506EF\r\n:02001000AABB89\r\n:020000021000EC\r\n"
                       ":0100FF00CC34\r\n:00000001FF\r\n";
    SHexFile hex;
    SMem image;
    ASSERT_TRUE(hex.parse(text, image)) << hex.getErrorText().c_str();
    ASSERT_EQ(image.getSize(), 0x10100);
    const std::vector<ImageSpans::Span>& spans = hex.getSpans().get();
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0].begin, 0u);
    EXPECT_EQ(spans[0].end, 6u);   // 0..3 and 4..5 touch
    EXPECT_EQ(spans[1].begin, 0x10u);
    EXPECT_EQ(spans[1].end, 0x12u);
    EXPECT_EQ(spans[2].begin, 0x100FFu);
    EXPECT_EQ(spans[2].end, 0x10100u);
    EXPECT_FALSE(hex.isContiguous());
    EXPECT_EQ(image.getAt(6), 0xFF);
    EXPECT_EQ(image.getAt(0x100FE), 0xFF);

    const std::vector<std::string> l = lines(SHexFile::toText(image, hex.getSpans()).c_str());
    const std::vector<std::string> want = {":020000020000FC", ":06000000010203040506E5", ":02001000AABB89",
                                           ":020000021000EC", ":0100FF00CC34", ":00000001FF"};
    EXPECT_EQ(l, want);
    SMem again;
    ASSERT_TRUE(hex.parse(SHexFile::toText(image, hex.getSpans()), again));
    EXPECT_EQ(hexBytes(again), hexBytes(image));
}

TEST(SHexFileLoad, AnUnreadableFileFails)
{
    TempFolder dir;
    SHexFile hex;
    SMem image(5u);
    EXPECT_FALSE(hex.load(dir.file("missing.hex").c_str(), image));
    EXPECT_EQ(image.getSize(), 0);
    EXPECT_NE(std::string(hex.getErrorText().c_str()).find("missing.hex"), std::string::npos);
    EXPECT_FALSE(hex.load(dir.path().c_str(), image));   // a folder is no file

    dir.write("ok.hex", ":01000000AB54\r\n:00000001FF\r\n");
    ASSERT_TRUE(hex.load(dir.file("ok.hex").c_str(), image));
    EXPECT_EQ(hexBytes(image), std::vector<unsigned char>({0xAB}));
}

// A file far larger than one piece of reading: lines that straddle the pieces, a last line
// without its line end, and a faulty line deep in the file named by its number.
TEST(SHexFileLoad, ALargeFileReadsAsItsTextParses)
{
    TempFolder dir;
    const SMem original = counting(300000);
    std::string text = SHexFile::toText(original).c_str();
    const std::string end = ":00000001FF\r\n";
    ASSERT_EQ(text.compare(text.size() - end.size(), end.size(), end), 0);
    text.resize(text.size() - end.size() - 2);   // no end record, no CR LF after the last line

    SHexFile hex;
    SMem loaded;
    ASSERT_TRUE(hex.load(dir.write("big.hex", text).c_str(), loaded)) << hex.getErrorText().c_str();
    EXPECT_EQ(hexBytes(loaded), hexBytes(original));

    const std::vector<std::string> all = lines(text + "\r\n");
    const size_t faulty = all.size() - 3;
    std::string broken;
    for (size_t i = 0; i < all.size(); ++i)
        broken += (i == faulty ? ";" + all[i].substr(1) : all[i]) + "\r\n";
    EXPECT_FALSE(hex.load(dir.write("broken.hex", broken).c_str(), loaded));
    const std::string error = hex.getErrorText().c_str();
    EXPECT_NE(error.find("Zeile " + std::to_string(faulty + 1) + " "), std::string::npos) << error;
}

// Whether a tool reads back the Intel HEX it writes itself: Debian 13's avr-objcopy
// (binutils-avr 2.43.50) answers "invalid operation" to every Intel HEX input, its own too,
// while reading Motorola S-records and writing Intel HEX work.
bool readsItsOwnIntelHex(const std::string& tool, TempFolder& dir)
{
    const std::string bin = dir.write(tool + "-probe.bin", std::string("\x01\x02\x03", 3));
    const std::string hex = dir.file(tool + "-probe.hex");
    const std::string back = dir.file(tool + "-probe-back.bin");
    return avrtest::shell(tool + " -I binary -O ihex " + avrtest::quote(bin) + " " + avrtest::quote(hex))
           && avrtest::shell(tool + " -I ihex -O binary " + avrtest::quote(hex) + " " + avrtest::quote(back) + " 2>/dev/null")
           && TempFolder::read(back) == std::string("\x01\x02\x03", 3);
}

// What the writer makes, objcopy reads back as the same bytes; what objcopy writes, the reader
// reads as the same bytes. Both avr-objcopy and the machine's own objcopy are asked (Intel HEX
// is the same for every target) when they are installed and read Intel HEX at all.
TEST(SHexFileObjcopy, BothWaysAgreeWithObjcopy)
{
    TempFolder dir;
    int asked = 0;
    for (const std::string tool : {"avr-objcopy", "objcopy"}) {
        if (!avrtest::onPath(tool))
            continue;
        if (!readsItsOwnIntelHex(tool, dir)) {
            std::cout << tool << " does not read its own Intel HEX back; it is not asked\n";
            continue;
        }
        ++asked;
        for (int size : {20, 65552, 70001}) {
            SMem image = counting(size);
            SHexFile hex;
            const std::string name = tool + "-" + std::to_string(size);
            const std::string hexPath = dir.file("w" + name + ".hex");
            const std::string binPath = dir.file("w" + name + ".bin");
            ASSERT_TRUE(hex.save(hexPath.c_str(), image));
            ASSERT_TRUE(avrtest::shell(tool + " -I ihex -O binary " + avrtest::quote(hexPath) + " "
                                       + avrtest::quote(binPath)))
                << tool;
            EXPECT_EQ(avrtest::bytesOf(TempFolder::read(binPath)), hexBytes(image)) << tool << ", " << size << " bytes";

            const std::string back = dir.file("r" + name + ".hex");
            ASSERT_TRUE(avrtest::shell(tool + " -I binary -O ihex " + avrtest::quote(binPath) + " "
                                       + avrtest::quote(back)))
                << tool;
            SMem read;
            ASSERT_TRUE(hex.load(back.c_str(), read)) << hex.getErrorText().c_str();
            EXPECT_EQ(hexBytes(read), hexBytes(image)) << tool << ", " << size << " bytes";
        }
    }
    if (asked == 0)
        GTEST_SKIP() << "neither avr-objcopy (binutils-avr) nor objcopy (binutils) reads Intel HEX here; the round trip is skipped";
}

// ---- records that give addresses again ------------------------------------------------------------

namespace {

using Record = std::pair<uint32_t, std::vector<uint8_t>>;

std::vector<uint8_t> run(size_t n, int seed)
{
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t(i * 5 + seed);
    return out;
}

struct OverlapCase {
    const char* name;
    std::vector<Record> records;                 // one line each, in this order
    std::vector<SHexFile::Overlap> overlaps;     // what the reader names
};

const std::vector<OverlapCase>& overlapCases()
{
    std::vector<uint8_t> half = run(16, 1);
    std::fill(half.begin() + 8, half.end(), 0xAA);
    static const std::vector<OverlapCase> cases = {
        {"same_record_other_bytes", {{0x100, run(16, 1)}, {0x100, run(16, 2)}}, {{2, 1, 0x100, 0x110}}},
        {"same_bytes_again", {{0x100, run(16, 1)}, {0x100, run(16, 1)}}, {}},
        {"touching_records", {{0x100, run(16, 1)}, {0x110, run(16, 2)}, {0x0F0, run(16, 3)}}, {}},
        {"long_record_over_two_lines_one_differs",
         {{0x100, run(16, 1)}, {0x110, run(16, 2)}, {0x100, [] { auto b = run(16, 1); auto c = run(16, 9);
                                                                  b.insert(b.end(), c.begin(), c.end()); return b; }()}},
         {{3, 2, 0x110, 0x120}}},
        {"second_half_other_bytes_names_the_overlap", {{0x100, run(16, 1)}, {0x100, half}}, {{2, 1, 0x100, 0x110}}},
        {"later_record_inside_an_earlier_one_counts_for_its_bytes",
         {{0x100, run(16, 1)}, {0x104, run(4, 7)}, {0x100, run(16, 3)}},
         {{2, 1, 0x104, 0x108}, {3, 1, 0x100, 0x104}, {3, 2, 0x104, 0x108}, {3, 1, 0x108, 0x110}}},
        {"beyond_64K_after_an_address_record", {{0x10100, run(16, 1)}, {0x10100, run(16, 4)}}, {{3, 2, 0x10100, 0x10110}}},
    };
    return cases;
}

// One line per record (an extended linear address record before one beyond 64 KB), the end record.
std::string recordsText(const std::vector<Record>& records)
{
    std::string text;
    uint32_t block = 0;
    for (const Record& r : records) {
        if ((r.first >> 16) != block) {
            block = r.first >> 16;
            char line[32];
            std::snprintf(line, sizeof line, ":02000004%04X%02X\r\n", block,
                          (0x100 - ((6 + (block >> 8) + (block & 0xFF)) & 0xFF)) & 0xFF);
            text += line;
        }
        const std::string one = intelHexAt({{r.first & 0xFFFF, r.second}}, 255);
        text += one.substr(0, one.size() - std::string(":00000001FF\r\n").size());
    }
    return text + ":00000001FF\r\n";
}

} // namespace

class SHexFileOverlap : public ::testing::TestWithParam<OverlapCase> {};

// The later record's bytes are the image's; every earlier line whose bytes it changes is named
// with the addresses; the same bytes again are not.
TEST_P(SHexFileOverlap, TheLaterBytesWinAndBothLinesAreNamed)
{
    const OverlapCase& c = GetParam();
    SHexFile hex;
    SMem image;
    ASSERT_TRUE(hex.parse(recordsText(c.records).c_str(), image)) << hex.getErrorText().c_str();
    std::vector<uint8_t> want;
    for (const Record& r : c.records) {
        if (want.size() < r.first + r.second.size())
            want.resize(r.first + r.second.size(), 0xFF);
        std::copy(r.second.begin(), r.second.end(), want.begin() + long(r.first));
    }
    EXPECT_EQ(hexBytes(image), want);
    const std::vector<SHexFile::Overlap>& got = hex.getOverlaps();
    ASSERT_EQ(got.size(), c.overlaps.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].line, c.overlaps[i].line) << i;
        EXPECT_EQ(got[i].earlierLine, c.overlaps[i].earlierLine) << i;
        EXPECT_EQ(got[i].begin, c.overlaps[i].begin) << i;
        EXPECT_EQ(got[i].end, c.overlaps[i].end) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Records, SHexFileOverlap, ::testing::ValuesIn(overlapCases()),
                         [](const ::testing::TestParamInfo<OverlapCase>& info) { return std::string(info.param.name); });

// A file that writes one address over and over names the first overlaps and counts them all.
TEST(SHexFileOverlap, ManyOverlapsAreCountedNotAllNamed)
{
    std::vector<Record> records;
    for (int i = 0; i < 20000; ++i)
        records.push_back({0x40, run(16, i)});
    SHexFile hex;
    SMem image;
    ASSERT_TRUE(hex.parse(recordsText(records).c_str(), image)) << hex.getErrorText().c_str();
    EXPECT_EQ(hex.getOverlaps().size(), size_t(SHexFile::MAX_OVERLAPS));
    EXPECT_EQ(hex.getOverlapLines(), 19999);
    EXPECT_EQ(hex.getOverlaps().back().line, SHexFile::MAX_OVERLAPS + 1);
}
