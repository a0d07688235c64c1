// The zentrim program started from the command line in batch mode with the board type
// TobrixMk3, burning into the command-mode simulator on a pseudo-terminal: exit code 0 with
// the files on the chip, exit code 1 with the reason on the terminal when the programmer
// refuses with a 0xBB line or the target is another controller.
#include "DudeWorkerSupport.h"

#include "PtyDevice.h"
#include "TempFolder.h"
#include "TobrixMk3Sim.h"
#include "ZentrimProgramRun.h"

#include <gtest/gtest.h>

namespace {

class TobrixMk3CommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!zentrimBuilt())
            GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
        ASSERT_TRUE(device.start([this](const uint8_t* d, size_t n, const platform::SerialLine& line) {
            return sim.receive(d, n, line.baud);
        }));
        work.write("prog.hex", intelHex(flash));
        work.write("data.eep", intelHex(eeprom));
    }
    ProgramRun burn(const std::string& mcu)
    {
        return runZentrim("-burn -b -k -p=TobrixMk3 -c=" + device.path() + " -m=" + mcu + " -f=prog.hex -e=data.eep",
                          home.path(), work.path());
    }

    std::vector<uint8_t> flash = std::vector<uint8_t>{0x0C, 0x94, 0x34, 0x00, 0x0C, 0x94, 0x46, 0x00, 0x11, 0x22, 0x33};
    std::vector<uint8_t> eeprom = std::vector<uint8_t>{1, 2, 3, 4, 5};
    TempFolder home;
    TempFolder work;
    TobrixMk3Sim sim;
    PtyDevice device;
};

TEST_F(TobrixMk3CommandLine, ABatchBurnLeavesTheFilesOnTheChipAndEndsWithZero)
{
    sim.setEraseOnFlashWrite(true);
    ProgramRun run = burn("ATmega8");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::vector<uint8_t> onChip = sim.flash();
    EXPECT_EQ(std::vector<uint8_t>(onChip.begin(), onChip.begin() + long(flash.size())), flash);
    EXPECT_EQ(onChip[flash.size()], 0xFF);
    std::vector<uint8_t> eepromOnChip = sim.eeprom();
    EXPECT_EQ(std::vector<uint8_t>(eepromOnChip.begin(), eepromOnChip.begin() + long(eeprom.size())), eeprom);
    EXPECT_NE(run.output.find("OK"), std::string::npos) << run.output;
}

TEST_F(TobrixMk3CommandLine, ARefusalOrAnotherControllerEndsWithOneAndSaysWhy)
{
    struct Case {
        const char* name;
        const char* mcu;
        bool refuse;
        std::string reason;   // as the terminal shows it, in UTF-8
    };
    const Case cases[] = {
        {"0xBB line", "ATmega8", true, "Der Tobrix konnte das Kommando nicht ausf\xC3\xBChren '\xC2\xBBkeine Spannung'"},
        {"another controller", "ATmega328P", false, "stimmt nicht mit dem erkannten ATmega8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.clearFaults();
        if (c.refuse)
            sim.setAnswer("burnFlash", "\xBB" "keine Spannung\n");
        ProgramRun run = burn(c.mcu);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(c.reason), std::string::npos) << run.output;
        EXPECT_EQ(sim.rawBytesReceived(), 0u);
        EXPECT_EQ(sim.flash()[0], 0xFF);
    }
}

} // namespace
