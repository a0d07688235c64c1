// Program-file loading: the reader chosen by the file's first bytes, and ELF files built by
// avr-gcc giving the same flash, EEPROM, fuse and lock images as avr-objcopy.
#include "McuFile.h"

#include "AvrTestSupport.h"
#include "InputFile.h"
#include "SHexFile.h"
#include "SMem.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string str(const SMem& m)
{
    return std::string(reinterpret_cast<const char*>(m.getBuffer()), size_t(m.getSize()));
}

std::string load(const std::string& path, const char* memory, bool* ok = nullptr)
{
    McuFile file;
    SMem out;
    bool loaded = file.load(path.c_str(), memory, out);
    if (ok)
        *ok = loaded;
    return str(out);
}

const char* const kMemories[] = {"flash", "eeprom", "fuse", "lock"};

} // namespace

TEST(McuFile, TheFirstBytesChooseTheReader)
{
    TempFolder dir;
    ScopedEnv tmp("TMPDIR", dir.path());
    const std::string raw = dir.write("image.bin", std::string("\x0C\x94\x00\x00\xFF", 5));
    const std::string empty = dir.write("empty.eep", "");
    const std::string hex = dir.write("image.hex", ":0300000011223397\r\n:00000001FF\r\n");
    const std::string elf = dir.write("image.elf", avrtest::makeElf({{".text", 1, 0x6, 0, avrtest::filled(100, 0)},
                                                                     {".data", 1, 0x3, 0x800100, "abcdef"}}));
    for (const char* memory : kMemories) {
        bool ok = false;
        EXPECT_EQ(load(raw, memory, &ok), std::string("\x0C\x94\x00\x00\xFF", 5)) << memory;
        EXPECT_TRUE(ok);
        EXPECT_EQ(load(empty, memory, &ok), "") << memory;
        EXPECT_TRUE(ok) << "an empty file is an empty image";
        EXPECT_EQ(load(hex, memory, &ok), "\x11\x22\x33") << memory;
        EXPECT_TRUE(ok);
    }
    bool ok = false;
    EXPECT_EQ(load(elf, "flash", &ok), avrtest::filled(100, 0) + "abcdef");
    EXPECT_TRUE(ok);
    load(elf, "eeprom", &ok);
    EXPECT_FALSE(ok) << "no .eeprom section";
    load(dir.file("missing.hex"), "flash", &ok);
    EXPECT_FALSE(ok);
}

TEST(McuFile, FaultyFilesFailWithTheirReason)
{
    TempFolder dir;
    const std::string badHex = dir.write("bad.hex", ":0300000011223397\r\n:0300030011223397\r\n");
    const std::string badElf = dir.write("bad.elf", std::string("\x7F" "ELF", 4) + std::string(60, '\x01'));
    McuFile file;
    SMem out;
    EXPECT_FALSE(file.load(badHex.c_str(), "flash", out));
    EXPECT_EQ(out.getSize(), 0) << "nothing half-read is handed out";
    EXPECT_NE(std::string(file.getErrorText().c_str()).find("Zeile 2"), std::string::npos)
        << file.getErrorText().c_str();
    EXPECT_FALSE(file.load(badElf.c_str(), "flash", out));
    EXPECT_FALSE(file.getErrorText().isEmpty());
}

// avr-gcc builds a program with EEPROM data, fuses and lock bits, once as usual for an
// ATmega328P and once for an ATmega8 linked to 0x1800 like a boot loader. Each memory must
// equal what avr-objcopy extracts (read back through its Intel HEX).
TEST(McuFile, ElfFromAvrGccGivesTheImagesOfAvrObjcopy)
{
    if (!avrtest::onPath("avr-gcc") || !avrtest::onPath("avr-objcopy"))
        GTEST_SKIP() << "avr-gcc or avr-objcopy (gcc-avr, avr-libc, binutils-avr) is not installed; "
                        "ELF files cannot be built for this test";
    TempFolder dir;
    ScopedEnv tmp("TMPDIR", dir.path());
    const std::string source = dir.write("prog.c", R"(#include <avr/io.h>
#include <avr/eeprom.h>
#include <avr/fuse.h>
#include <avr/lock.h>
#include <stdint.h>

FUSES = {
    .low = 0xE2,
    .high = 0xD9,
#ifdef EFUSE_DEFAULT
    .extended = 0xFD,
#endif
};
LOCKBITS = 0xFC;

uint8_t EEMEM table[5] = {1, 2, 3, 4, 5};
uint16_t EEMEM word = 0x1234;
volatile uint8_t counter = 7;
volatile uint16_t values[3] = {0x1111, 0x2222, 0x3333};

int main(void)
{
    for (;;) {
        counter += eeprom_read_byte(&table[counter & 3]);
        values[counter % 3] = eeprom_read_word(&word);
        PORTB = counter;
    }
}
)");
    struct Build {
        const char* name;
        const char* flags;
        size_t flashStart;
        std::string fuses;
    } builds[] = {{"p328", "-mmcu=atmega328p -Os", 0, "\xE2\xD9\xFD"},
                  {"boot8", "-mmcu=atmega8 -Os -Wl,--section-start=.text=0x1800", 0x1800, "\xE2\xD9"}};
    // avr-objcopy options per memory, written here independently of the program's own.
    const char* const reference[] = {
        "-R .eeprom -R .fuse -R .lock -O ihex",
        "-j .eeprom --change-section-lma .eeprom=0 -O ihex",
        "-j .fuse --change-section-lma .fuse=0 -O ihex",
        "-j .lock --change-section-lma .lock=0 -O ihex",
    };

    for (const Build& b : builds) {
        const std::string elf = dir.file(std::string(b.name) + ".elf");
        ASSERT_TRUE(avrtest::shell("avr-gcc " + std::string(b.flags) + " -o " + avrtest::quote(elf) + " "
                                   + avrtest::quote(source)))
            << b.name;
        for (int kind = 0; kind < 4; ++kind) {
            const std::string hexPath = dir.file(std::string(b.name) + "-" + std::to_string(kind) + ".hex");
            ASSERT_TRUE(avrtest::shell("avr-objcopy " + std::string(reference[kind]) + " " + avrtest::quote(elf)
                                       + " " + avrtest::quote(hexPath)));
            SHexFile hex;
            SMem expected;
            ASSERT_TRUE(hex.load(hexPath.c_str(), expected)) << hex.getErrorText().c_str();
            ASSERT_GT(expected.getSize(), 0) << b.name << " " << kMemories[kind];

            bool ok = false;
            EXPECT_EQ(load(elf, kMemories[kind], &ok), str(expected)) << b.name << " " << kMemories[kind];
            EXPECT_TRUE(ok);

            // The program's own conversion runs avr-objcopy with the same options.
            SString output;
            SString converted = InputFile::elf2hex(elf.c_str(), kind, output);
            ASSERT_FALSE(converted.isEmpty()) << output.c_str();
            EXPECT_EQ(TempFolder::read(converted.c_str()), TempFolder::read(hexPath)) << b.name << " " << kind;
        }
        const std::string flash = load(elf, "flash");
        EXPECT_EQ(flash.substr(0, b.flashStart), std::string(b.flashStart, '\0'));
        // Both EEMEM variables, in the order the linker chose.
        const std::string eeprom = load(elf, "eeprom");
        EXPECT_EQ(eeprom.size(), 7u);
        EXPECT_NE(eeprom.find("\x01\x02\x03\x04\x05"), std::string::npos);
        EXPECT_NE(eeprom.find("\x34\x12"), std::string::npos);
        EXPECT_EQ(load(elf, "fuse"), b.fuses);
        EXPECT_EQ(load(elf, "lock"), "\xFC");
        EXPECT_EQ(load(elf, "fuses"), b.fuses + "\xFC");
    }
    InputFile::removeTempFiles();
}
