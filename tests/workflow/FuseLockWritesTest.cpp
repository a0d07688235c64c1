// Fuse and lock bytes as the user burns them from the command line (the zentrim program in
// batch mode, without a display) through the light programmer and the MK2 in its STK500
// mode into the simulated programmer, whose chip decodes each fuse and lock write as the
// controller's data sheet gives it: the chip must end with exactly the bits asked for, every
// bit the data sheet fixes to 1 sent as 1. A byte the controller or the board cannot take is
// refused before the port is used; an ELF file's bytes give way only to the command line's
// bytes of the same name, each one named.
#include "DudeWorkerSupport.h"

#include "PtyDevice.h"
#include "Stk500v2Sim.h"
#include "TempFolder.h"
#include "Tobrix2Sim.h"
#include "ZentrimProgramRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The programmer's chip behind the light programmer or the MK2 in STK500 mode.
class StkProgrammer {
public:
    StkProgrammer(bool mk2, const std::string& mcu) : m_mk2(mk2)
    {
        if (mk2) {
            m_tobrix2 = std::make_unique<Tobrix2Sim>("s");
            m_tobrix2->stk500.setTarget(Stk500v2Sim::targetOf(mcu));
        } else {
            m_light = std::make_unique<Stk500v2Sim>(Stk500v2Sim::targetOf(mcu));
        }
    }
    bool start()
    {
        return device.start([this](const uint8_t* d, size_t n, const platform::SerialLine& line) {
            return m_mk2 ? m_tobrix2->receive(d, n, line.baud) : m_light->receive(d, n, line.baud);
        });
    }
    Stk500v2Sim& chip() { return m_mk2 ? m_tobrix2->stk500 : *m_light; }
    const char* board() const { return m_mk2 ? "Tobrix2" : "TobrixLight"; }

    PtyDevice device;

private:
    bool m_mk2;
    std::unique_ptr<Stk500v2Sim> m_light;
    std::unique_ptr<Tobrix2Sim> m_tobrix2;
};

ProgramRun burn(StkProgrammer& programmer, const TempFolder& home, const TempFolder& work, const std::string& mcu,
                const std::vector<std::string>& extra)
{
    std::vector<std::string> args = {"-burn", "-b", "-k", std::string("-p=") + programmer.board(),
                                     "-c=" + programmer.device.path(), "-m=" + mcu,
                                     "-confirm=lfuse,hfuse,efuse,lock"};
    args.insert(args.end(), extra.begin(), extra.end());
    return runZentrimArgs(args, home.path(), work.path(), 120);
}

bool has(const std::string& output, const std::string& latin1)
{
    return output.find(terminalText(latin1)) != std::string::npos;
}

// ---- each controller's own instructions --------------------------------------------------------

struct Case {
    const char* mcu;
    const char* lfuse;   // the -fl value; nullptr: the controller's serial programming has no fuse write
    const char* lock;    // the -l value
    int chipFuse;        // the fuse byte on the chip afterwards (bits the chip lacks read 1)
    int chipLock;        // the lock byte on the chip afterwards
};

// The bytes on the chip follow from the data sheets: the ATmega8 lock byte has bits 5..0,
// the ATtiny26/261/861 lock bits 1..0 (so FF leaves the chip open), ATtiny12, the AT90S
// parts and the ATmega103 lock bits 2..1; the AT90S8535 writes only FSTRT (bit 0, SPIEN at
// bit 5 stays programmed), the ATmega103 only EESAVE and SUT1..0 (bits 3, 1, 0).
const Case kCases[] = {
    {"ATmega8", "E4", "3C", 0xE4, 0xFC},
    {"ATmega8", "A1", "00", 0xA1, 0xC0},
    {"ATtiny26", "E4", "FF", 0xE4, 0xFF},
    {"ATtiny26", "C1", "FE", 0xC1, 0xFE},
    {"ATtiny261", "E2", "FE", 0xE2, 0xFE},
    {"ATtiny861", "E1", "FD", 0xE1, 0xFD},
    {"ATtiny861", "62", "FC", 0x62, 0xFC},
    {"ATtiny12", "5A", "FD", 0x5A, 0xFD},
    {"AT90S8515", nullptr, "FB", 0xDF, 0xFB},
    {"AT90S8535", "FE", "F9", 0xDE, 0xF9},
    {"ATmega103", "F6", "FB", 0xD6, 0xFB},
};

class FuseLockWrites : public ::testing::TestWithParam<std::tuple<bool, Case>> {
protected:
    void SetUp() override
    {
        if (!zentrimBuilt())
            GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
    }
    TempFolder home;
    TempFolder work;
};

TEST_P(FuseLockWrites, TheChipHoldsExactlyTheBitsAskedFor)
{
    const bool mk2 = std::get<0>(GetParam());
    const Case c = std::get<1>(GetParam());
    StkProgrammer programmer(mk2, c.mcu);
    ASSERT_TRUE(programmer.start());
    Stk500v2Sim& chip = programmer.chip();

    std::vector<std::string> bytes = {std::string("-l=") + c.lock};
    if (c.lfuse)
        bytes.push_back(std::string("-fl=") + c.lfuse);
    const ProgramRun run = burn(programmer, home, work, c.mcu, bytes);

    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(hasOkLine(run.output)) << run.output;
    EXPECT_EQ(chip.lfuse(), c.chipFuse) << run.output;
    EXPECT_EQ(chip.lock(), c.chipLock) << run.output;
    EXPECT_EQ(chip.fixedBitFaults(), 0) << "a bit the data sheet fixes to 1 went out as 0\n" << run.output;
    EXPECT_EQ(chip.unknownWrites(), 0) << "an instruction the controller does not have\n" << run.output;
}

std::string fuseLockWritesCaseName(const ::testing::TestParamInfo<std::tuple<bool, Case>>& info)
{
    const Case& c = std::get<1>(info.param);
    std::string name = std::string(std::get<0>(info.param) ? "Mk2_" : "Light_") + c.mcu + "_lock" + c.lock;
    if (c.lfuse)
        name += std::string("_fuse") + c.lfuse;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Controllers, FuseLockWrites, ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(kCases)),
                         fuseLockWritesCaseName);

// ---- bytes that cannot be written: refused before the port is used ------------------------------

struct Refusal {
    const char* name;
    const char* board;   // the board key; "": the light programmer
    const char* mcu;
    std::vector<std::string> bytes;
    std::string line;   // what the run says (Latin-1)
    bool english = false;   // the user chose English
};

class RefusedBytes : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedBytes, EndWithOneAndNameTheByteBeforeTheLineIsUsed)
{
    if (!zentrimBuilt())
        GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
    const Refusal& r = GetParam();
    TempFolder home;
    TempFolder work;
    PtyDevice device;
    ASSERT_TRUE(device.start());   // whatever arrives is kept, nothing answers
    work.write("prog.hex", intelHex(std::vector<uint8_t>(64, 0x11)));
    if (r.english)
        home.write("config/Qox/zentrim.cfg", "[setup]\nlanguage=en\n");
    std::vector<std::string> args = {"-burn", "-b", "-k",
                                     std::string("-p=") + (*r.board ? r.board : "TobrixLight"),
                                     "-c=" + device.path(), std::string("-m=") + r.mcu, "-f=prog.hex"};
    args.insert(args.end(), r.bytes.begin(), r.bytes.end());

    const ProgramRun run = runZentrimArgs(args, home.path(), work.path(), 120);

    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(has(run.output, r.line)) << run.output;
    EXPECT_FALSE(hasOkLine(run.output)) << run.output;
    EXPECT_TRUE(device.received().empty()) << "the port was used\n" << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, RefusedBytes,
    ::testing::Values(
        Refusal{"ExtendedFuseOfAnATmega8", "", "ATmega8", {"-fe=FD"},
                "Fehler: Der Controller ATmega8 hat kein Fuse-Byte efuse, das sich so schreiben l\xE4sst."},
        Refusal{"ExtendedFuseOfAnATmega8ThroughAvrdude", "stk500v2", "ATmega8", {"-fe=FD"},
                "Fehler: Der Controller ATmega8 hat kein Fuse-Byte efuse, das sich so schreiben l\xE4sst."},
        Refusal{"ExtendedFuseOfAnATmega8ThroughTheMk3", "TobrixMk3", "ATmega8", {"-fe=FD", "-fl=E4"},
                "Fehler: Der Controller ATmega8 hat kein Fuse-Byte efuse, das sich so schreiben l\xE4sst."},
        Refusal{"HighFuseOfAnATtiny12", "", "ATtiny12", {"-fh=FF", "-fl=52"},
                "Fehler: Der Controller ATtiny12 hat kein Fuse-Byte hfuse, das sich so schreiben l\xE4sst."},
        Refusal{"FuseOfAnAT90S8515", "", "AT90S8515", {"-fl=FF"},
                "Fehler: Der Controller AT90S8515 hat kein Fuse-Byte lfuse, das sich so schreiben l\xE4sst."},
        Refusal{"LowFuseOnTheBootloaderBoard", "Wendak", "ATmega644", {"-fl=E4"},
                "Fehler: Das Board 'Wendak' (ein Bootloader) kann keine Fuse- oder Lock-Bytes schreiben (lfuse)."},
        Refusal{"LockOnTheBootloaderBoard", "Wendak", "ATmega644", {"-l=FC", "-fh=D8"},
                "Fehler: Das Board 'Wendak' (ein Bootloader) kann keine Fuse- oder Lock-Bytes schreiben (hfuse, "
                "lock)."},
        Refusal{"ExtendedFuseOfAnATmega8InEnglish", "", "ATmega8", {"-fe=FD"},
                "Error: the controller ATmega8 has no fuse byte efuse that can be written this way. Nothing was "
                "burnt.",
                true},
        Refusal{"LowFuseOnTheBootloaderBoardInEnglish", "Wendak", "ATmega644", {"-fl=E4"},
                "Error: the board 'Wendak' (a bootloader) cannot write fuse or lock bytes (lfuse). Nothing was burnt.",
                true}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// ---- an ELF file's bytes and the command line's ----------------------------------------------------

bool commandAvailable(const char* command)
{
    return std::system((std::string("command -v ") + command + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(FuseLockWritesElf, TheCommandLineReplacesOnlyItsOwnBytesAndNamesTheOnesLeftOut)
{
    if (!zentrimBuilt())
        GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
    if (!commandAvailable("avr-gcc"))
        GTEST_SKIP() << "avr-gcc (gcc-avr, avr-libc) is needed to build the ELF file";
    TempFolder home;
    TempFolder work;
    work.write("boot.c", R"(#include <avr/io.h>
#include <avr/fuse.h>
#include <avr/lock.h>

FUSES = {
    .low = 0xE2,
    .high = 0xD8,
};
LOCKBITS = 0xFC;

int main(void)
{
    for (;;) {
    }
}
)");
    const std::string base = "'" + work.file("boot") + "'";
    ASSERT_EQ(std::system(("avr-gcc -mmcu=atmega8 -Os -o " + base + ".elf " + base + ".c").c_str()), 0);

    struct ElfCase {
        std::vector<std::string> bytes;
        int lfuse, hfuse, lock;
        std::vector<std::string> named;     // lines the run must show (Latin-1)
        std::vector<std::string> unnamed;   // lines it must not show
    };
    const ElfCase cases[] = {
        {{"-fl=E4"}, 0xE4, 0xD8, 0xFC,
         {"Das Byte lfuse der ELF-Datei (0xE2) wird nicht gebrannt: an seiner Stelle 0xE4."},
         {"Das Byte hfuse der ELF-Datei", "Das Byte lock der ELF-Datei"}},
        {{"-fh=D9", "-l=FF"}, 0xE2, 0xD9, 0xFF,
         {"Das Byte hfuse der ELF-Datei (0xD8) wird nicht gebrannt: an seiner Stelle 0xD9.",
          "Das Byte lock der ELF-Datei (0xFC) wird nicht gebrannt: an seiner Stelle 0xFF."},
         {"Das Byte lfuse der ELF-Datei"}},
    };
    for (const ElfCase& c : cases) {
        StkProgrammer programmer(false, "ATmega8");
        ASSERT_TRUE(programmer.start());
        std::vector<std::string> args = {"-f=boot.elf"};
        args.insert(args.end(), c.bytes.begin(), c.bytes.end());

        const ProgramRun run = burn(programmer, home, work, "ATmega8", args);

        SCOPED_TRACE(c.bytes.front());
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(programmer.chip().lfuse(), c.lfuse) << run.output;
        EXPECT_EQ(programmer.chip().hfuse(), c.hfuse) << run.output;
        EXPECT_EQ(programmer.chip().lock(), c.lock) << run.output;
        for (const std::string& line : c.named)
            EXPECT_TRUE(has(run.output, line)) << line << "\n" << run.output;
        for (const std::string& line : c.unnamed)
            EXPECT_FALSE(has(run.output, line)) << line << "\n" << run.output;
    }
}

} // namespace
