// A port held by another run (its lock taken, as every run takes it) in batch mode: zentrim
// burning over it ends with exit code 1 and names the port busy, on every programmer type,
// before anything else is tried.
#include "DudeWorkerSupport.h"
#include "PtyDevice.h"
#include "TempFolder.h"
#include "ZentrimProgramRun.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

class BusyPortBatch : public ::testing::TestWithParam<const char*> {};

TEST_P(BusyPortBatch, AHeldPortIsNamedBusy)
{
    if (!zentrimBuilt())
        GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
    const std::string type = GetParam();
    if (type == "stk500v2" && std::system("command -v avrdude >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "avrdude is not installed";
    TempFolder home;
    TempFolder work;
    work.write("prog.hex", intelHex(std::vector<uint8_t>(64, 0x5A)));
    PtyDevice device;
    ASSERT_TRUE(device.start());   // nothing answers: the run must not get that far

    // The other run's hold on the line.
    const int held = ::open(device.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    ioctl(held, TIOCEXCL, nullptr);

    const ProgramRun run = runZentrim("-burn -b -k -p=" + type + " -c=" + device.path() + " -m=ATmega8 -f=prog.hex",
                                      home.path(), work.path());
    ::close(held);

    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find(terminalText("Fehler: Der Port " + device.path() + " ist belegt")), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("ermittelt"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("OK"), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(EveryType, BusyPortBatch,
                         ::testing::Values("Tobrix2", "TobrixMk3", "TobrixLight", "Wendak", "stk500v2"));

} // namespace
