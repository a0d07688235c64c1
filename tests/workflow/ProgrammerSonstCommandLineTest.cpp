// The zentrim program started from the command line with the board "sonst" (any programmer
// of avrdude's list, named with -ps): without -ps the burn is refused with exit code 1 and a
// line that names the missing programmer, and no avrdude is run; -ps beside another board is
// left unused, the run says so in one line and goes on with that board.
#include "DudeWorkerSupport.h"

#include "PtyDevice.h"
#include "TempFolder.h"
#include "TobrixMk3Sim.h"
#include "ZentrimProgramRun.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

const std::vector<uint8_t> kFlash = {0x0C, 0x94, 0x34, 0x00, 0x0C, 0x94, 0x46, 0x00};

size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(ProgrammerSonstCommandLine, WithoutAProgrammerTheBurnIsRefusedAndNamesWhatIsMissing)
{
    if (!zentrimBuilt())
        GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
    TempFolder home;
    TempFolder work;
    work.write("prog.hex", intelHex(kFlash));
    // An avrdude of the test's own first on the PATH: it notes every run.
    FakeDude dude;
    const char* path = std::getenv("PATH");
    ScopedEnv searchPath("PATH", dude.folder() + ":" + (path ? path : ""));
    ProgramRun run = runZentrim("-burn -b -k -p=sonst -c=usb -m=ATmega8 -f=prog.hex -o=result.ini", home.path(),
                                work.path());
    EXPECT_EQ(run.exitCode, 1) << run.output;
    const std::string line = "Es ist kein Programmer f\xFCr \"Anderer Programmer\" (sonst) gew\xE4hlt";
    EXPECT_NE(run.output.find(terminalText(line)), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("-ps=usbasp"), std::string::npos) << run.output;
    EXPECT_NE(TempFolder::read(work.file("result.ini")).find(terminalText(line)), std::string::npos);
    EXPECT_FALSE(hasOkLine(run.output)) << run.output;
    EXPECT_TRUE(dude.runs().empty());
}

TEST(ProgrammerSonstCommandLine, BesideAnotherBoardTheProgrammerIsLeftUnusedAndTheRunSaysSo)
{
    if (!zentrimBuilt())
        GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
    TobrixMk3Sim sim;
    sim.setEraseOnFlashWrite(true);
    PtyDevice device;
    ASSERT_TRUE(device.start(
        [&](const uint8_t* d, size_t n, const platform::SerialLine& line) { return sim.receive(d, n, line.baud); }));
    TempFolder home;
    TempFolder work;
    work.write("prog.hex", intelHex(kFlash));
    ProgramRun run = runZentrim("-burn -b -k -p=TobrixMk3 -ps=usbasp -c=" + device.path() + " -m=ATmega8 -f=prog.hex",
                                home.path(), work.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const std::string line = "-ps=usbasp gilt nur f\xFCr das Board sonst; mit dem Board TobrixMk3 wird es nicht verwendet.";
    EXPECT_EQ(count(run.output, terminalText(line)), 1u) << run.output;
    std::vector<uint8_t> onChip = sim.flash();
    EXPECT_EQ(std::vector<uint8_t>(onChip.begin(), onChip.begin() + long(kFlash.size())), kFlash);
    EXPECT_TRUE(hasOkLine(run.output)) << run.output;
}

} // namespace
