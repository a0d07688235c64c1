// The zentrim program started from the command line in batch mode with the board type
// Tobrix2, burning into the simulated MK2 on a pseudo-terminal in each of its modes: exit code
// 0 with the files on the chip, exit code 1 with the reason on the terminal when the
// programmer is silent or the target is another controller.
#include "DudeWorkerSupport.h"

#include "PtyDevice.h"
#include "TempFolder.h"
#include "Tobrix2Sim.h"
#include "ZentrimProgramRun.h"

#include <gtest/gtest.h>


namespace {

// zentrim burning in batch mode over the MK2 on the port.
ProgramRun runBurn(const TempFolder& home, const TempFolder& work, const std::string& port, const std::string& mcu,
                   const std::string& files)
{
    return runZentrim("-burn -b -k -p=Tobrix2 -c=" + port + " -m=" + mcu + " " + files, home.path(), work.path());
}

std::vector<uint8_t> tobrix2LinePattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 9 + seed);
    return bytes;
}

std::vector<uint8_t> head(const std::vector<uint8_t>& bytes, size_t n)
{
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(std::min(n, bytes.size())));
}

class Tobrix2CommandLine : public ::testing::TestWithParam<const char*> {
protected:
    Tobrix2CommandLine() : sim(GetParam()) {}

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
    void TearDown() override { device.stop(); }

    ProgramRun burn(const std::string& mcu)
    {
        // On an ATmega168 0xE4 chooses a crystal: confirmed, so that the run reaches the chip.
        return runBurn(home, work, device.path(), mcu, "-f=prog.hex -e=data.eep -fl=E4 -confirm=lfuse");
    }

    struct Chip {
        std::vector<uint8_t> flash;
        std::vector<uint8_t> eeprom;
        uint8_t lfuse;
    };
    Chip chip()
    {
        const std::string mode = GetParam();
        if (mode == "m")
            return {sim.kaMode.flash(), sim.kaMode.eeprom(), sim.kaMode.lfuse()};
        if (mode == "s")
            return {sim.stk500.flash(), sim.stk500.eeprom(), sim.stk500.lfuse()};
        return {sim.avr911.flash(), sim.avr911.eeprom(), sim.avr911.lfuse()};
    }

    std::vector<uint8_t> flash = tobrix2LinePattern(501, 1);
    std::vector<uint8_t> eeprom = tobrix2LinePattern(17, 2);
    TempFolder home;
    TempFolder work;
    Tobrix2Sim sim;
    PtyDevice device;
};

TEST_P(Tobrix2CommandLine, ABatchBurnLeavesTheFilesOnTheChipAndEndsWithZero)
{
    sim.kaMode.setEraseOnFlashWrite(true);
    const ProgramRun run = burn("ATmega8");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const Chip onChip = chip();
    EXPECT_EQ(head(onChip.flash, flash.size()), flash) << run.output;
    EXPECT_EQ(onChip.flash[flash.size()], 0xFF);
    EXPECT_EQ(head(onChip.eeprom, eeprom.size()), eeprom) << run.output;
    EXPECT_EQ(onChip.lfuse, 0xE4);
    EXPECT_NE(run.output.find("OK"), std::string::npos) << run.output;
    // The port is a pseudo-terminal, not a USB bridge's: nothing is said of the bridge's driver.
    EXPECT_EQ(run.output.find("cp210x"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("USB"), std::string::npos) << run.output;
}

TEST_P(Tobrix2CommandLine, AnotherControllerEndsWithOneAndSaysWhy)
{
    const ProgramRun run = burn("ATmega168");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("stimmt nicht mit dem erkannten"), std::string::npos) << run.output;
    EXPECT_EQ(chip().flash[0], 0xFF);
    EXPECT_EQ(chip().lfuse, 0xE1);
}

INSTANTIATE_TEST_SUITE_P(Modes, Tobrix2CommandLine, ::testing::Values("a", "m", "s"));

TEST(Tobrix2CommandLineSilent, ASilentProgrammerEndsWithOneAndSaysWhy)
{
    if (!zentrimBuilt())
        GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
    TempFolder home;
    TempFolder work;
    PtyDevice device;
    ASSERT_TRUE(device.start());   // nothing answers
    work.write("prog.hex", intelHex(tobrix2LinePattern(100, 3)));

    const ProgramRun run = runBurn(home, work, device.path(), "ATmega8", "-f=prog.hex");

    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("Es konnte keine Verbindung zum Zielsystem hergestellt werden."), std::string::npos)
        << run.output;
}

} // namespace
