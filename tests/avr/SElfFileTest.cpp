// ELF reader: memories made of sections (at their load addresses for flash), and damaged or
// hostile files refused without reading outside the file (the build runs under ASan).
#include "SElfFile.h"

#include "AvrTestSupport.h"
#include "SMem.h"
#include "SStringList.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using avrtest::ElfSection;
using avrtest::ElfSegment;
using avrtest::filled;
using avrtest::makeElf;

namespace {

SMem elfMem(const std::string& bytes)
{
    SMem m(0u);
    m.append(bytes.data(), uint32_t(bytes.size()));
    return m;
}

std::string elfStr(const SMem& m)
{
    return std::string(reinterpret_cast<const char*>(m.getBuffer()), size_t(m.getSize()));
}

std::string memory(const std::string& file, const char* name, bool* ok = nullptr)
{
    SElfFile elf;
    SMem out;
    bool parsed = elf.parse(elfMem(file));
    bool got = parsed && elf.getMemory(name, out);
    if (ok)
        *ok = got;
    return elfStr(out);
}

} // namespace

TEST(SElfFile, MemoriesAreMadeOfTheirSections)
{
    const std::string text = filled(100, 1);
    const std::string data = filled(6, 200);
    const std::string file = makeElf({{".text", 1, 0x6, 0, text},
                                      {".data", 1, 0x3, 0x800100, data},
                                      {".bss", 8, 0x3, 0x800106, std::string(10, '\0')},
                                      {".fuse", 1, 0x2, 0x820000, "\xE2\xD9\xFD"},
                                      {".lock", 1, 0x2, 0x830000, "\xFC"},
                                      {".comment", 1, 0x30, 0, "GCC"}});
    bool ok = false;
    // Without program headers the sections follow each other.
    EXPECT_EQ(memory(file, "flash", &ok), text + data);
    EXPECT_TRUE(ok);
    EXPECT_EQ(memory(file, "fuses"), "\xE2\xD9\xFD\xFC");
    EXPECT_EQ(memory(file, "fuse"), "\xE2\xD9\xFD");
    EXPECT_EQ(memory(file, "lock"), "\xFC");
    EXPECT_EQ(memory(file, "eeprom", &ok), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(memory(file, "signature", &ok), "");
    EXPECT_FALSE(ok);

    SElfFile elf;
    ASSERT_TRUE(elf.parse(elfMem(file)));
    SStringList names;
    EXPECT_EQ(elf.getSectionNames(names), 8);
    EXPECT_EQ(std::string(names.join(",").c_str()), "none,.text,.data,.bss,.fuse,.lock,.comment,.shstrtab");
    EXPECT_EQ(elf.getSize("flash"), 106);
    EXPECT_EQ(elf.getSize("fuses"), 4);
    EXPECT_EQ(elf.getSize(".bss"), 10);
    EXPECT_EQ(elf.getSize("eeprom"), -1);
    EXPECT_EQ(elf.getSize(".nothing"), -1);
    SMem section;
    EXPECT_TRUE(elf.getSection(".lock", section));
    EXPECT_EQ(elfStr(section), "\xFC");
    EXPECT_FALSE(elf.getSection(".LOCK", section));   // names are exact
}

// A program linked to start at 0x1800 (a boot loader) and its .data behind .text in flash:
// each at its load address; the addresses before are no part of the file (erased, 0xFF).
TEST(SElfFile, FlashSectionsLieAtTheirLoadAddresses)
{
    const std::string text = filled(40, 3);
    const std::string data = filled(4, 90);
    const std::string file = makeElf({{".text", 1, 0x6, 0x1800, text}, {".data", 1, 0x3, 0x800060, data}},
                                     {{0, 0x1800, 0x1800}, {1, 0x800060, 0x1800 + 40}});
    const std::string flash = memory(file, "flash");
    ASSERT_EQ(flash.size(), size_t(0x1800 + 44));
    EXPECT_EQ(flash.substr(0, 0x1800), std::string(0x1800, '\xFF'));
    EXPECT_EQ(flash.substr(0x1800), text + data);
}

// Every loadable section in flash counts, whatever its name (a boot section, a table the
// linker placed); sections in the data space, EEPROM or fuse range and those that are not
// loaded do not. The image knows which addresses the sections gave.
TEST(SElfFile, EveryLoadableFlashSectionIsPlaced)
{
    const std::string text = filled(32, 3);
    const std::string data = filled(4, 90);
    const std::string boot = filled(16, 150);
    const std::string file = makeElf({{".text", 1, 0x6, 0, text},
                                      {".data", 1, 0x3, 0x800060, data},
                                      {".boot", 1, 0x6, 0x1800, boot},
                                      {".fuse", 1, 0x2, 0x820000, "\xE2\xD9"},
                                      {".comment", 1, 0x30, 0x1000, "GCC"},
                                      {".bss", 8, 0x3, 0x800064, std::string(8, '\0')}},
                                     {{0, 0, 0}, {1, 0x800060, 32}, {2, 0x1800, 0x1800}, {3, 0x820000, 0x820000}});
    SElfFile elf;
    ASSERT_TRUE(elf.parse(elfMem(file)));
    SMem out;
    ASSERT_TRUE(elf.getMemory("flash", out));
    const std::string flash = elfStr(out);
    ASSERT_EQ(flash.size(), size_t(0x1800 + 16));
    EXPECT_EQ(flash.substr(0, 36), text + data);
    EXPECT_EQ(flash.substr(36, 0x1800 - 36), std::string(0x1800 - 36, '\xFF'));
    EXPECT_EQ(flash.substr(0x1800), boot);
    const std::vector<ImageSpans::Span>& spans = elf.getSpans().get();
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].begin, 0u);
    EXPECT_EQ(spans[0].end, 36u);
    EXPECT_EQ(spans[1].begin, 0x1800u);
    EXPECT_EQ(spans[1].end, 0x1810u);
    EXPECT_EQ(memory(file, "fuse"), "\xE2\xD9");
}

TEST(SElfFile, HeadersThatAreNotOursAreRefused)
{
    const std::string good = makeElf({{".text", 1, 0x6, 0, "ab"}});
    struct Case {
        const char* name;
        int at;
        char value;
    } cases[] = {{"64-bit class", 4, 2}, {"big-endian", 5, 2}, {"version 0", 6, 0}, {"magic", 1, 'e'}};
    for (const Case& c : cases) {
        std::string bad = good;
        bad[size_t(c.at)] = c.value;
        SElfFile elf;
        EXPECT_FALSE(elf.parse(elfMem(bad))) << c.name;
        EXPECT_FALSE(elf.getErrorText().isEmpty()) << c.name;
    }
    SElfFile elf;
    EXPECT_FALSE(elf.parse(elfMem(good.substr(0, 52))));   // 52 bytes are not enough
    EXPECT_FALSE(elf.parse(SMem(0u)));
    // 53 bytes without sections: a header, but no memory in it.
    std::string bare = good.substr(0, 53);
    avrtest::put16(bare, 48, 0);
    avrtest::put16(bare, 50, 0);
    avrtest::put16(bare, 44, 0);
    ASSERT_TRUE(elf.parse(elfMem(bare)));
    SMem out;
    EXPECT_FALSE(elf.getMemory("flash", out));
}

// Every table, offset and size that points outside the file makes the file refused.
TEST(SElfFile, DamagedFilesAreRefused)
{
    avrtest::ElfLayout at;
    const std::string good =
        makeElf({{".text", 1, 0x6, 0, filled(64, 0)}, {".data", 1, 0x3, 0x800100, "xy"}},
                {{0, 0, 0}, {1, 0x800100, 64}}, &at);
    ASSERT_EQ(memory(good, "flash").size(), 66u);
    const uint32_t text = at.sectionHeaders + 40;   // the header of .text
    const uint32_t strtab = at.sectionHeaders + 40 * 3;
    const uint32_t size = uint32_t(good.size());

    struct Patch {
        const char* name;
        uint32_t offset;
        int width;
        uint32_t value;
    } patches[] = {
        {"section table past the end", 32, 4, size - 40},
        {"section table offset wraps", 32, 4, 0xFFFFFFF0u},
        {"section entry too small", 46, 2, 16},
        {"more sections than the file holds", 48, 2, 0xFFFF},
        {"string table index past the count", 50, 2, 4},
        {"program headers past the end", 28, 4, size},
        {"program header entry too small", 42, 2, 8},
        {"more program headers than the file holds", 44, 2, 0x4000},
        {"contents past the end", text + 16, 4, size - 10},
        {"contents size past the end", text + 20, 4, 0x7FFFFFFF},
        {"contents offset wraps", text + 16, 4, 0xFFFFFF00u},
        {"name past the string table", text + 0, 4, 0x10000},
        {"string table past the end", strtab + 16, 4, size + 100},
        {"string table size wraps", strtab + 20, 4, 0xFFFFFFFFu},
    };
    for (const Patch& p : patches) {
        std::string bad = good;
        if (p.width == 2)
            avrtest::put16(bad, p.offset, p.value);
        else
            avrtest::put32(bad, p.offset, p.value);
        SElfFile elf;
        EXPECT_FALSE(elf.parse(elfMem(bad))) << p.name;
    }

    // The last name (".shstrtab") loses its terminating zero when the table is one byte shorter.
    std::string unterminated = good;
    avrtest::put32(unterminated, strtab + 20, at.stringTableSize - 1);
    SElfFile elf;
    EXPECT_FALSE(elf.parse(elfMem(unterminated)));

    // Cut anywhere: refused (the section headers lie at the end), never read past the end.
    for (uint32_t n = 0; n < size; ++n) {
        SElfFile cut;
        EXPECT_FALSE(cut.parse(elfMem(good.substr(0, n)))) << n << " bytes";
    }
}

// Random damage to the header and the tables: whatever is accepted, no read leaves the file.
TEST(SElfFile, RandomDamageNeverReadsOutsideTheFile)
{
    avrtest::ElfLayout at;
    const std::string good = makeElf({{".text", 1, 0x6, 0x100, filled(32, 0)},
                                      {".data", 1, 0x3, 0x800100, "xy"},
                                      {".eeprom", 1, 0x3, 0x810000, "ee"}},
                                     {{0, 0x100, 0x100}, {1, 0x800100, 0x120}}, &at);
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint32_t> places;
    for (uint32_t i = 0; i < 52; ++i)
        places.push_back(i);
    for (uint32_t i = at.sectionHeaders; i < good.size(); ++i)
        places.push_back(i);
    for (uint32_t i = at.programHeaders; i < at.programHeaders + 64; ++i)
        places.push_back(i);
    std::uniform_int_distribution<size_t> place(0, places.size() - 1);
    int accepted = 0;
    for (int round = 0; round < 600; ++round) {
        std::string bad = good;
        for (int k = 0; k < 1 + round % 4; ++k)
            bad[places[place(random)]] = char(byte(random));
        SElfFile elf;
        if (!elf.parse(elfMem(bad)))
            continue;
        ++accepted;
        SMem out;
        for (const char* name : {"flash", "eeprom", "fuses", "fuse", "lock"})
            elf.getMemory(name, out);
        EXPECT_LE(out.getSize(), int(SElfFile::MAX_IMAGE_SIZE));
    }
    EXPECT_GT(accepted, 0);   // damage to unused fields leaves the file readable
}

TEST(SElfSectionHeaderList, BoundsAreTestedAsInEveryList)
{
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    SElfSectionHeaderList list;
    EXPECT_EQ(list.add(), 0);
    EXPECT_EQ(list.getElement(0).getSize(), -1);   // not parsed yet
    EXPECT_EQ(list.insertAt(5), -1);
    list.removeAt(3);
    ASSERT_EQ(presenter.callCount(), 2u);
    EXPECT_NE(presenter.calls()[0].text.find("SElfSectionHeaderList.insertAt(..)"), std::string::npos);
    EXPECT_NE(presenter.calls()[1].text.find("SElfSectionHeaderList.removeAt(..)"), std::string::npos);
    EXPECT_EQ(list.getCount(), 1);
}
