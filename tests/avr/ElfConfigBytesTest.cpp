// The configuration bytes and lock of a UPDI, TPI or PDI part as avr-gcc's ELF files carry
// them: the .fuse section is the part's FUSES structure, byte i the configuration byte at
// offset i, by its name; a reserved offset is left out; .lock is one byte, or the AVR Dx/Ex's
// 32-bit key. The files are built with avr-gcc and avr-libc's FUSES where every avr-libc
// release defines it for the part (XMEGA), else with the sections spelt out: for the part
// itself where avr-gcc knows it (TPI: not every avr-libc release has FUSES for it), for the
// part's architecture otherwise.
#include "AvrMcuXml.h"
#include "AvrTestSupport.h"
#include "ElfConfigBytes.h"
#include "FuseSet.h"
#include "SElfFile.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

class ElfConfigBytesTest : public ::testing::Test {
protected:
    ElfConfigBytesTest() { folder.copy("avr.cxf", ZENTRIM_SOURCE_DIR "/resources/avr.cxf"); }

    avrtest::ResourceFolder folder;
    AvrMcuXml database;
    TempFolder work;
};

TEST_F(ElfConfigBytesTest, FuseSectionByOffsetAndLock)
{
    if (!avrtest::onPath("avr-gcc"))
        GTEST_SKIP() << "avr-gcc (gcc-avr, avr-libc) is not installed; the test builds its ELF files with it";
    ASSERT_TRUE(database.init());
    struct Case {
        const char* mcu;
        const char* gccMcu;
        const char* source;
        std::vector<std::pair<std::string, uint8_t>> named;
        std::vector<uint8_t> lock;
    };
    const Case cases[] = {
        {"ATtiny1614", "avrxmega3",
         "struct f { unsigned char wdt, bod, osc, reserved, tcd0, sys0, sys1, append, bootend; };\n"
         "__attribute__((section(\".fuse\"), used)) const struct f fuses = {1, 2, 3, 4, 5, 6, 7, 8, 9};\n"
         "__attribute__((section(\".lock\"), used)) const unsigned char lockbits = 0x3A;\n",
         {{"wdtcfg", 1}, {"bodcfg", 2}, {"osccfg", 3}, {"tcd0cfg", 5}, {"syscfg0", 6}, {"syscfg1", 7},
          {"append", 8}, {"bootend", 9}},
         {0x3A}},
        {"ATxmega128A1", "atxmega128a1",
         "#include <avr/io.h>\n"
         "FUSES = {.FUSEBYTE0 = 0xA5, .FUSEBYTE1 = 0x11, .FUSEBYTE2 = 0xBE, .reserved_0x03 = 0x77,\n"
         "         .FUSEBYTE4 = 0xF7, .FUSEBYTE5 = 0xE9};\n"
         "LOCKBITS = 0xFC;\n",
         {{"fuse0", 0xA5}, {"fuse1", 0x11}, {"fuse2", 0xBE}, {"fuse4", 0xF7}, {"fuse5", 0xE9}},
         {0xFC}},
        {"ATtiny10", "attiny10",
         "__attribute__((section(\".fuse\"), used)) unsigned char fuse = 0xFB;\n"
         "__attribute__((section(\".lock\"), used)) unsigned char lockbits = 0xFE;\n",
         {{"fuse", 0xFB}},
         {0xFE}},
        {"AVR128DA48", "avrxmega4",
         "struct f { unsigned char wdt, bod, osc, r3, r4, sys0, sys1, codesize, bootsize; };\n"
         "__attribute__((section(\".fuse\"), used)) const struct f fuses = {0, 0x10, 0, 0xFF, 0xFF, 0xC8, 0, 0x20, 0x04};\n"
         "__attribute__((section(\".lock\"), used)) const unsigned long key = 0xA33A3AA3;\n",
         {{"wdtcfg", 0}, {"bodcfg", 0x10}, {"osccfg", 0}, {"syscfg0", 0xC8}, {"syscfg1", 0}, {"codesize", 0x20},
          {"bootsize", 0x04}},
         {0xA3, 0x3A, 0x3A, 0xA3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mcu);
        const std::string base = work.file(c.mcu);
        work.write(std::string(c.mcu) + ".c", std::string(c.source) + "int main(void) { for (;;) {} }\n");
        ASSERT_TRUE(avrtest::shell("avr-gcc -mmcu=" + std::string(c.gccMcu) + " -Os -o " + avrtest::quote(base + ".elf") +
                                   " " + avrtest::quote(base + ".c")));
        SElfFile elf;
        ASSERT_TRUE(elf.load((base + ".elf").c_str()));
        SMem fuse(0u), lock(0u);
        ASSERT_TRUE(elf.getMemory("fuse", fuse));
        ASSERT_TRUE(elf.getMemory("lock", lock));

        EXPECT_TRUE(ElfConfigBytes::isNamed(c.mcu));
        FuseSet named;
        EXPECT_EQ(ElfConfigBytes::fromFuseSection(fuse, c.mcu, named), int(c.named.size()));
        std::vector<std::pair<std::string, uint8_t>> got;
        for (const FuseSet::Byte& byte : named)
            got.emplace_back(avrtest::str(byte.name), byte.value);
        EXPECT_EQ(got, c.named);
        for (const auto& byte : c.named)
            EXPECT_EQ(avrtest::str(ElfConfigBytes::nameAt(
                          c.mcu, ElfConfigBytes::offsetOf(PartFamily::of(c.mcu), byte.first.c_str()))),
                      byte.first);
        EXPECT_EQ(ElfConfigBytes::lockSize(c.mcu), int(c.lock.size()));
        EXPECT_EQ(avrtest::bytes(lock), c.lock);
    }
    // A classic part names no byte: its .fuse section stays low, high and extended fuse.
    EXPECT_FALSE(ElfConfigBytes::isNamed("ATmega8"));
    FuseSet none;
    EXPECT_EQ(ElfConfigBytes::fromFuseSection(avrtest::memOf({0xE2, 0xD9}), "ATmega8", none), 0);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(ElfConfigBytes::nameAt("ATtiny1614", 3), SString());
    EXPECT_EQ(ElfConfigBytes::offsetOf(PartFamily::of("ATtiny1614"), "BODCFG"), 1);
}

} // namespace
