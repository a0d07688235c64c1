// Fuse and lock writes of the maker's programmers as the user burns them from the command
// line (the zentrim program in batch mode, no display), through the light programmer and the
// MK2 in each of its modes into their simulators: each byte written is said, read back and
// compared, as avrdude's verify does; a bit the data sheet fixes to 1 is said when the value
// given had it 0; a chip that does not take the byte ends the run with 1 and says so.
#include "IntelHexText.h"
#include "PtyDevice.h"
#include "Stk500v2Sim.h"
#include "TempFolder.h"
#include "Tobrix2Sim.h"
#include "../workflow/ZentrimProgramRun.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The light programmer (STK500 firmware) or the MK2 in mode "s", "a" or "m", with the chip
// named mcu behind it.
class ReadBackProgrammer {
public:
    ReadBackProgrammer(const std::string& mode, const std::string& mcu) : m_mode(mode)
    {
        const Stk500v2Sim::Target stk = Stk500v2Sim::targetOf(mcu);
        Avr910Sim::Config avr911;
        avr911.name = mcu;
        avr911.signature[1] = stk.signature[1];
        avr911.signature[2] = stk.signature[2];
        avr911.lfuse = stk.lfuse;
        avr911.lock = stk.lock;
        TobrixMk3Sim::Target kaMode;
        kaMode.signature[1] = stk.signature[1];
        kaMode.signature[2] = stk.signature[2];
        kaMode.flashSize = stk.flashSize;
        kaMode.eepromSize = stk.eepromSize;
        kaMode.lfuse = stk.lfuse;
        kaMode.lock = stk.lock;
        if (mode == "light")
            m_light = std::make_unique<Stk500v2Sim>(stk);
        else
            m_mk2 = std::make_unique<Tobrix2Sim>(mode, avr911, kaMode, stk);
        if (m_mk2)
            m_mk2->kaMode.setEraseOnFlashWrite(true);
    }
    bool start()
    {
        return device.start([this](const uint8_t* d, size_t n, const platform::SerialLine& line) {
            return m_light ? m_light->receive(d, n, line.baud) : m_mk2->receive(d, n, line.baud);
        });
    }
    const char* board() const { return m_light ? "TobrixLight" : "Tobrix2"; }
    Stk500v2Sim* stk500() { return m_light ? m_light.get() : m_mode == "s" ? &m_mk2->stk500 : nullptr; }
    uint8_t lfuse() const
    {
        if (m_light)
            return m_light->lfuse();
        return m_mode == "s" ? m_mk2->stk500.lfuse() : m_mode == "m" ? m_mk2->kaMode.lfuse() : m_mk2->avr911.lfuse();
    }
    uint8_t lock() const
    {
        if (m_light)
            return m_light->lock();
        return m_mode == "s" ? m_mk2->stk500.lock() : m_mode == "m" ? m_mk2->kaMode.lock() : m_mk2->avr911.lock();
    }

    PtyDevice device;

private:
    std::string m_mode;
    std::unique_ptr<Stk500v2Sim> m_light;
    std::unique_ptr<Tobrix2Sim> m_mk2;
};

bool has(const std::string& output, const std::string& latin1)
{
    return output.find(terminalText(latin1)) != std::string::npos;
}

struct ReadBackCase {
    const char* name;
    const char* mode;   // "light", or the MK2's mode letter
    const char* mcu;
    std::vector<std::string> bytes;
    int chipFuse;
    int chipLock;
    std::vector<std::string> lines;   // said by the run (Latin-1)
};

class FuseWriteReadBack : public ::testing::TestWithParam<ReadBackCase> {
protected:
    void SetUp() override
    {
        if (!zentrimBuilt())
            GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
        work.write("prog.hex", intelHex(std::vector<uint8_t>(64, 0x11)));
    }
    ProgramRun burn(ReadBackProgrammer& programmer, const ReadBackCase& c)
    {
        std::vector<std::string> args = {"-burn", "-b", "-k", std::string("-p=") + programmer.board(),
                                         "-c=" + programmer.device.path(), std::string("-m=") + c.mcu, "-f=prog.hex",
                                         "-confirm=lfuse,lock"};
        args.insert(args.end(), c.bytes.begin(), c.bytes.end());
        return runZentrimArgs(args, home.path(), work.path(), 120);
    }
    TempFolder home;
    TempFolder work;
};

const std::string kVerifiedE4 = "lfuse: 0xE4 geschrieben, 0xE4 zur\xFC" "ckgelesen: gepr\xFC" "ft.";
const std::string kVerifiedLock =
    "lock: 0xFC geschrieben, 0xFC zur\xFC" "ckgelesen (verglichene Bits: 5, 4, 3, 2, 1, 0): gepr\xFC" "ft.";
const std::string kLockFixed =
    "lock: Das Datenblatt des ATmega8 legt die Bits 7, 6 auf 1 fest: 0x3C wird als 0xFC geschrieben.";
const std::string kBit5Fixed = "Das Datenblatt des ATmega161 legt Bit 5 auf 1 fest: 0xDA wird als 0xFA geschrieben.";
const std::string kVerified161 =
    "lfuse: 0xFA geschrieben, 0xDA zur\xFC" "ckgelesen (verglichene Bits: 6, 4, 3, 2, 1, 0): gepr\xFC" "ft.";

TEST_P(FuseWriteReadBack, EachByteIsSaidReadBackAndCompared)
{
    const ReadBackCase& c = GetParam();
    ReadBackProgrammer programmer(c.mode, c.mcu);
    ASSERT_TRUE(programmer.start());

    const ProgramRun run = burn(programmer, c);

    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(hasOkLine(run.output)) << run.output;
    EXPECT_EQ(programmer.lfuse(), c.chipFuse) << run.output;
    EXPECT_EQ(programmer.lock(), c.chipLock) << run.output;
    for (const std::string& line : c.lines)
        EXPECT_TRUE(has(run.output, line)) << line << "\n" << run.output;
    if (Stk500v2Sim* chip = programmer.stk500()) {
        EXPECT_EQ(chip->fixedBitFaults(), 0) << run.output;
    }
}

std::string caseName(const ::testing::TestParamInfo<ReadBackCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Ways, FuseWriteReadBack,
    ::testing::Values(
        ReadBackCase{"LightATmega8", "light", "ATmega8", {"-fl=E4", "-l=3C"}, 0xE4, 0xFC, {kVerifiedE4, kLockFixed, kVerifiedLock}},
        ReadBackCase{"Mk2Stk500ATmega8", "s", "ATmega8", {"-fl=E4", "-l=3C"}, 0xE4, 0xFC, {kVerifiedE4, kLockFixed, kVerifiedLock}},
        ReadBackCase{"Mk2Avr911ATmega8", "a", "ATmega8", {"-fl=E4", "-l=3C"}, 0xE4, 0xFC, {kVerifiedE4, kLockFixed, kVerifiedLock}},
        ReadBackCase{"Mk2CommandModeATmega8", "m", "ATmega8", {"-fl=E4", "-l=3C"}, 0xE4, 0xFC,
             {kVerifiedE4, kLockFixed, kVerifiedLock}},
        ReadBackCase{"LightATmega161", "light", "ATmega161", {"-fl=DA"}, 0xDA, 0xFF, {kBit5Fixed, kVerified161}},
        ReadBackCase{"Mk2Stk500ATmega161", "s", "ATmega161", {"-fl=DA"}, 0xDA, 0xFF, {kBit5Fixed, kVerified161}},
        // The AT90S8535 writes only FSTRT (bit 0) and reads it back; its lock bits come back in
        // bits 7 and 6 of the one read instruction.
        ReadBackCase{"LightAT90S8535", "light", "AT90S8535", {"-fl=FE", "-l=F9"}, 0xDE, 0xF9,
             {"lfuse: 0xFE geschrieben, 0xDE zur\xFC" "ckgelesen (verglichene Bits: 0): gepr\xFC" "ft.",
              "lock: 0xF9 geschrieben, 0xF9 zur\xFC" "ckgelesen (verglichene Bits: 2, 1): gepr\xFC" "ft."}},
        // The AT90S8515 has no read of its lock bits: the write is said, not compared.
        ReadBackCase{"LightAT90S8515", "light", "AT90S8515", {"-l=FB"}, 0xDF, 0xFB,
             {"lock: 0xFB geschrieben; der AT90S8515 kann das Byte nicht zur\xFC" "cklesen, es wurde nicht "
              "verglichen."}}),
    caseName);

TEST(FuseWriteReadBackMismatch, AByteTheChipDidNotTakeEndsTheRunWithOneAndSaysSo)
{
    if (!zentrimBuilt())
        GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
    TempFolder home;
    TempFolder work;
    work.write("prog.hex", intelHex(std::vector<uint8_t>(64, 0x11)));
    ReadBackProgrammer programmer("light", "ATmega8");
    programmer.stk500()->setFuseWritesIgnored(true);
    ASSERT_TRUE(programmer.start());

    const ProgramRun run = runZentrimArgs({"-burn", "-b", "-k", "-p=TobrixLight", "-c=" + programmer.device.path(),
                                           "-m=ATmega8", "-f=prog.hex", "-fl=E4"},
                                          home.path(), work.path(), 120);

    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_FALSE(hasOkLine(run.output)) << run.output;
    EXPECT_TRUE(has(run.output, "Fehler: lfuse: 0xE4 geschrieben, aber 0xE1 zur\xFC" "ckgelesen: Pr\xFC" "ffehler."))
        << run.output;
    EXPECT_FALSE(has(run.output, "Timeout")) << run.output;
}

} // namespace
