// The zentrim program in batch mode, without a display, burning over the light programmer
// (board type TobrixLight) into the simulated programmer in its STK500 firmware: the exit
// code, what the terminal shows and what the simulator holds afterwards.
#include "DudeWorkerSupport.h"

#include "PtyDevice.h"
#include "Stk500v2Sim.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace {

// ZENTRIM_BINARY_DIR comes from the build as a macro, so the tests start the program of their own
// build tree, not one found on PATH.
const std::string kProgram = std::string(ZENTRIM_BINARY_DIR) + "/src/app/zentrim";

// exitCode stays -1 when the shell did not end normally, a value that neither the success (0) nor
// the failure (1) check accepts.
struct ToolRun {
    int exitCode = -1;
    std::string output;   // stdout and stderr together
};

// SetUp puts the simulator behind a pseudo-terminal, and each test writes its files into work,
// calls run() and then inspects sim. The callback given to device uses silent and sim through
// this, so device is declared last and therefore destroyed before them.
class TobrixLightEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        struct stat st;
        // A skip here returns before device.start(), yet googletest still calls TearDown, so
        // stop() also runs on a device that was never started.
        if (stat(kProgram.c_str(), &st) != 0)
            GTEST_SKIP() << "the zentrim program is not built: " << kProgram;
        ASSERT_TRUE(device.start([this](const uint8_t* d, size_t n, const platform::SerialLine& line) {
            if (silent)
                return std::vector<uint8_t>();
            return sim.receive(d, n, line.baud);
        }));
    }
    void TearDown() override { device.stop(); }

    // Runs zentrim in the work folder with its settings in a fresh home and no display.
    ToolRun run(const std::vector<std::string>& args)
    {
        // The cd lets tests pass bare names such as -f=prog.hex. Everything is put in single
        // quotes for the shell, so no path or argument may hold one itself. A program that hangs
        // is killed after 240 seconds and so fails the exit code checks.
        std::string line = "cd '" + work.path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY HOME='" + home.path() +
                           "' XDG_CONFIG_HOME='" + home.path() + "/config' timeout -s KILL 240 '" + kProgram + "'";
        for (const std::string& arg : args)
            line += " '" + arg + "'";
        line += " > '" + work.file("output.txt") + "' 2>&1";
        ToolRun result;
        const int status = std::system(line.c_str());
        // std::system returns a wait status, not the exit code: WEXITSTATUS means something only
        // after a normal exit.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.output = TempFolder::read(work.file("output.txt"));
        return result;
    }

    TempFolder home;
    TempFolder work;
    Stk500v2Sim sim;
    bool silent = false;
    PtyDevice device;
};

// Steps of 5 modulo 256 run through all 256 values before repeating, so shifted data shows up.
// Seed 1 gives 1, 6, 11 and wraps to 0 at index 51.
std::vector<uint8_t> lightPattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 5 + seed);
    return bytes;
}

TEST_F(TobrixLightEndToEnd, ABatchBurnWritesTheFilesAndEndsWithZero)
{
    // 700 bytes are ten 64-byte pages of the ATmega8 plus 60 bytes, so the last page is only
    // partly filled.
    const std::vector<uint8_t> program = lightPattern(700, 1);
    const std::vector<uint8_t> data = lightPattern(30, 2);
    work.write("prog.hex", intelHex(program));
    work.write("data.eep", intelHex(data));

    ToolRun result = run({"-burn", "-b", "-k", "-p=TobrixLight", "-c=" + device.path(), "-m=ATmega8", "-f=prog.hex",
                          "-e=data.eep", "-fh=D1"});

    EXPECT_EQ(result.exitCode, 0) << result.output;
    const std::vector<uint8_t> flash = sim.flash();
    EXPECT_TRUE(std::equal(program.begin(), program.end(), flash.begin())) << result.output;
    // The first byte behind the program lies in that same last page and has to stay erased.
    EXPECT_EQ(flash[program.size()], 0xFF);
    const std::vector<uint8_t> eeprom = sim.eeprom();
    EXPECT_TRUE(std::equal(data.begin(), data.end(), eeprom.begin())) << result.output;
    EXPECT_EQ(sim.hfuse(), 0xD1);
    EXPECT_FALSE(sim.inProgramMode());
}

TEST_F(TobrixLightEndToEnd, ASilentProgrammerEndsWithOneAndSaysWhy)
{
    work.write("prog.hex", intelHex(lightPattern(100, 3)));
    // The callback reads the flag on each call, so setting it after SetUp still works. The port
    // opens and takes bytes, but no answer comes.
    silent = true;

    ToolRun result = run({"-burn", "-b", "-k", "-p=TobrixLight", "-c=" + device.path(), "-m=ATmega8", "-f=prog.hex"});

    EXPECT_EQ(result.exitCode, 1) << result.output;
    // The line names the port and what to check.
    EXPECT_NE(result.output.find("Der Programmer-Typ an " + device.path() +
                                 " konnte nicht ermittelt werden. Pr\xC3\xBC" "fen Sie den Port, den gew\xC3\xA4" "hlten "
                                 "Programmer, das Kabel und die Stromversorgung."),
              std::string::npos)
        << result.output;
}

TEST_F(TobrixLightEndToEnd, AnotherControllerEndsWithOneAndWritesNothing)
{
    work.write("prog.hex", intelHex(lightPattern(100, 4)));

    ToolRun result = run({"-burn", "-b", "-k", "-p=TobrixLight", "-c=" + device.path(), "-m=ATmega168", "-f=prog.hex"});

    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("stimmt nicht mit dem erkannten ATmega8"), std::string::npos) << result.output;
    EXPECT_EQ(sim.flash()[0], 0xFF);
    // An erase alone would also leave 0xFF in the flash, so only this count shows that the chip
    // was not erased before the refusal.
    EXPECT_EQ(sim.chipErases(), 0);
}

} // namespace
