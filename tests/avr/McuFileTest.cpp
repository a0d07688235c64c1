// Program-file loading: the reader chosen by the file's first bytes, and ELF files built by
// avr-gcc giving the same flash, EEPROM, fuse and lock images as avr-objcopy.
#include "McuFile.h"

#include "AvrTestSupport.h"
#include "InputFile.h"
#include "SHexFile.h"
#include "SMem.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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

// A run that shows a file and then burns it reads it once; a file that changed since, even
// to the same size, or that is gone, is read anew.
TEST(McuFile, AFileLoadedAgainGivesWhatItHoldsNow)
{
    TempFolder dir;
    const std::string hex = dir.write("image.hex", ":0300000011223397\r\n:00000001FF\r\n");
    // Past the file system's clock tick, so that its first load is kept.
    usleep(200 * 1000);
    EXPECT_EQ(load(hex, "flash"), "\x11\x22\x33");
    EXPECT_EQ(load(hex, "flash"), "\x11\x22\x33");
    EXPECT_EQ(load(hex, "eeprom"), "\x11\x22\x33");
    struct Case {
        const char* what;
        std::function<void()> change;
        std::string now;
        bool ok;
    };
    const Case cases[] = {
        {"the same size", [&] { dir.write("image.hex", ":03000000445566FE\r\n:00000001FF\r\n"); }, "\x44\x55\x66", true},
        {"another file renamed over it",
         [&] {
             dir.write("other.hex", ":0300000077889965\r\n:00000001FF\r\n");
             std::rename(dir.file("other.hex").c_str(), hex.c_str());
         },
         "\x77\x88\x99", true},
        {"removed", [&] { std::remove(hex.c_str()); }, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usleep(200 * 1000);
        load(hex, "flash");   // kept, the file being past its clock tick
        c.change();
        bool ok = !c.ok;
        EXPECT_EQ(load(hex, "flash", &ok), c.now);
        EXPECT_EQ(ok, c.ok);
    }
}

// The name and the whole content decide the kind: a HEX name is Intel HEX or an error, a
// byte-order mark and blank lines are passed over, a raw image is only what is neither HEX
// nor ELF; what the file does not hold is never burnt as raw bytes.
TEST(McuFile, TheNameAndTheContentDecideTheKind)
{
    const std::string hex = ":0300000011223397\r\n:00000001FF\r\n";
    std::string armElf = avrtest::makeElf({{".text", 1, 0x6, 0, "abcd"}});
    armElf[18] = 40;
    struct Case {
        const char* name;
        std::string content;
        bool ok;
        McuFile::Kind kind;
        std::string image;    // when ok
        bool plain;
        const char* error;    // a part of the reason when not ok
    };
    const Case cases[] = {
        {"plain.hex", hex, true, McuFile::KIND_HEX, "\x11\x22\x33", true, ""},
        {"bom.hex", "\xEF\xBB\xBF" + hex, true, McuFile::KIND_HEX, "\x11\x22\x33", false, ""},
        {"blank.hex", "\r\n  \r\n" + hex, true, McuFile::KIND_HEX, "\x11\x22\x33", false, ""},
        {"bom.bin", "\xEF\xBB\xBF\n" + hex, true, McuFile::KIND_HEX, "\x11\x22\x33", false, ""},
        {"upper.IHX", hex, true, McuFile::KIND_HEX, "\x11\x22\x33", true, ""},
        {"gap.eep", ":0100000011EE\r\n:0100020022DB\r\n:00000001FF\r\n", true, McuFile::KIND_HEX,
         std::string("\x11\xFF\x22", 3), false, ""},
        {"noend.hex", ":0300000011223397\r\n", false, McuFile::KIND_HEX, "", false,
         "kein End-Datensatz: die Datei ist vielleicht abgeschnitten"},
        {"text.hex", "hello\r\n", false, McuFile::KIND_HEX, "", false, "Zeile 1: die Zeile beginnt nicht mit ':'"},
        {"binary.eep", std::string("\x0C\x94\x00\x00", 4), false, McuFile::KIND_HEX, "", false, "Zeile 1"},
        {"image.bin", std::string("\x0C\x94\x00\x00", 4), true, McuFile::KIND_RAW, std::string("\x0C\x94\x00\x00", 4),
         true, ""},
        {"colon.bin", std::string(":\x94\x00\x00", 4), true, McuFile::KIND_RAW, std::string(":\x94\x00\x00", 4), true, ""},
        {"prog.hex.elf", hex, false, McuFile::KIND_NONE, "", false, "der Name verspricht eine ELF-Datei"},
        {"elf.hex", avrtest::makeElf({{".text", 1, 0x6, 0, "abcd"}}), false, McuFile::KIND_NONE, "", false,
         "die Datei ist aber eine ELF-Datei"},
        {"arm.elf", armElf, false, McuFile::KIND_NONE, "", false,
         "eine ELF-Datei f\xFCr eine andere Architektur (Maschine 40), nicht f\xFCr AVR"},
        {"prog.srec", "S00600004844521B\nS1070000112233AA\n", false, McuFile::KIND_NONE, "", false,
         "Motorola-S-Records werden nicht gelesen"},
    };
    TempFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        McuFile file;
        SMem out;
        EXPECT_EQ(file.load(dir.write(c.name, c.content).c_str(), "flash", out), c.ok) << file.getErrorText().c_str();
        if (c.kind != McuFile::KIND_NONE) {
            EXPECT_EQ(file.getKind(), c.kind);
        }
        if (c.ok) {
            EXPECT_EQ(str(out), c.image);
            EXPECT_EQ(file.isPlain(), c.plain);
            EXPECT_TRUE(file.getErrorText().isEmpty());
        } else {
            EXPECT_EQ(out.getSize(), 0);
            EXPECT_NE(std::string(file.getErrorText().c_str()).find(c.error), std::string::npos)
                << file.getErrorText().c_str();
        }
    }
}

// Only a regular file is opened, and a raw file beyond the limit is refused unread: a FIFO
// would block for ever, a file of hundreds of megabytes would be taken into memory.
TEST(McuFile, WhatCannotBeAProgramFileIsRefusedUnread)
{
    TempFolder dir;
    const std::string fifo = dir.file("pipe.hex");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.file("folder.bin");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string huge = dir.file("huge.bin");
    {
        std::FILE* f = std::fopen(huge.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(ftruncate(fileno(f), off_t(200) * 1024 * 1024), 0);   // sparse: only its size is there
        std::fclose(f);
    }
    const std::string fits = dir.write("fits.bin", std::string(8192, '\x33'));
    const std::string beyond = dir.write("beyond.hex", ":0400000001020304F2\r\n:02200000AABB79\r\n:00000001FF\r\n");
    struct Case {
        std::string path;
        int limit;
        bool ok;
        bool tooLarge;
        const char* error;
    };
    const Case cases[] = {
        {fifo, 0, false, false, "das ist eine Pipe (FIFO), keine gew\xF6hnliche Datei"},
        {folder, 0, false, false, "das ist ein Ordner, keine Datei"},
        {dir.file("missing.hex"), 0, false, false, "Datei oder Ordner nicht gefunden"},
        {huge, 8192, false, true, "das Abbild hat 209715200 Bytes, der Speicher fasst nur 8192"},
        {huge, 0, false, false, "das Abbild hat 209715200 Bytes"},
        {fits, 8192, true, false, ""},
        {beyond, 8192, false, true, "Zeile 2: die Adresse 0x2000 liegt hinter dem Ende des Speichers (8192 Bytes)"},
        {beyond, 0, true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.limit));
        McuFile file;
        file.setLimit(c.limit);
        SMem out;
        EXPECT_EQ(file.load(c.path.c_str(), "flash", out), c.ok) << file.getErrorText().c_str();
        EXPECT_EQ(file.isTooLarge(), c.tooLarge);
        if (!c.ok) {
            EXPECT_EQ(out.getSize(), 0);
            EXPECT_NE(std::string(file.getErrorText().c_str()).find(c.error), std::string::npos)
                << file.getErrorText().c_str();
        }
    }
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
        EXPECT_EQ(flash.substr(0, b.flashStart), std::string(b.flashStart, '\xFF'));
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
