// The faults of the fault table in batch mode: zentrim started from the command line burns
// into the faulty device with the protocols' own waits and must end with exit code 1, the
// reason on the terminal and no "OK". Faults that only show after a long wait are left to the
// in-process table, where the waits are short. A second table kills each own way's simulator,
// a process of its own, in the middle of the burn: the run names the disconnected programmer
// at once, without waiting for a time-out.
#include "FaultWays.h"
#include "TempFolder.h"
#include "ZentrimProgramRun.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>


namespace {

using namespace faultcases;

const Fault kBatchFaults[] = {Fault::Checksum, Fault::HangUp, Fault::Signature, Fault::Verify};

class FaultInjectionBatch : public ::testing::TestWithParam<std::tuple<int, size_t>> {};

TEST_P(FaultInjectionBatch, TheBurnEndsWithOneAndSaysWhy)
{
    if (!zentrimBuilt())
        GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
    const int id = std::get<0>(GetParam());
    if (id == Avrdude && !avrdudeInstalled())
        GTEST_SKIP() << "avrdude is not installed";
    std::unique_ptr<Way> way = makeWay(id);
    const Fault fault = kBatchFaults[std::get<1>(GetParam())];
    const LineFault line = caseOf(fault).line;

    TempFolder home;
    TempFolder work;
    work.write("prog.hex", intelHex(program()));
    PtyDevice device;
    ASSERT_TRUE(device.start(way->build(fault)));
    device.injectLineFault(line, kTrigger);

    const ProgramRun run = runZentrim(std::string("-burn -b -k -p=") + way->programmerType() + " -c=" +
                                          device.path() + " -m=" + way->mcu() + " -f=prog.hex",
                                      home.path(), work.path());

    const bool recovers = way->recovers(fault);
    EXPECT_EQ(run.exitCode, recovers ? 0 : 1) << run.output;
    const bool lostLine = fault == Fault::HangUp && way->namesLostLine();
    const std::string reason = lostLine ? lostLineText(device.path()) : way->reason(fault);
    EXPECT_NE(run.output.find(terminalText(reason)), std::string::npos) << run.output;
    if (!recovers) {
        EXPECT_FALSE(hasOkLine(run.output)) << run.output;
    }
    if (line != LineFault::None) {
        EXPECT_TRUE(device.lineFaultHit());
    }
}

std::string faultInjectionBatchCaseName(const ::testing::TestParamInfo<std::tuple<int, size_t>>& info)
{
    return testName(std::get<0>(info.param), kBatchFaults[std::get<1>(info.param)]);
}

INSTANTIATE_TEST_SUITE_P(EveryWay, FaultInjectionBatch,
                         ::testing::Combine(::testing::Range(0, int(WayCount)),
                                            ::testing::Range(size_t(0), std::size(kBatchFaults))),
                         faultInjectionBatchCaseName);

} // namespace

namespace {

// The way's simulator in a process of its own, which kills itself (SIGKILL) when the bytes
// from the host pass kTrigger, in the middle of the flash data: to the program it is a
// programmer unplugged, or a simulator killed, mid-burn.
class KilledSimulator {
public:
    ~KilledSimulator() { end(); }

    // Starts the process; false when it could not be made or gave no port.
    bool start(Way& way)
    {
        int pathPipe[2];
        if (pipe2(pathPipe, O_CLOEXEC) != 0 || pipe2(hold, O_CLOEXEC) != 0)
            return false;
        pid = fork();
        if (pid < 0)
            return false;
        if (pid == 0) {
            ::close(pathPipe[0]);
            ::close(hold[1]);
            PtyDevice::Responder inner = way.build(Fault::HangUp);
            size_t received = 0;
            PtyDevice device;
            const bool started = device.start([&](const uint8_t* d, size_t n, const platform::SerialLine& line) {
                received += n;
                if (received > kTrigger)
                    ::kill(::getpid(), SIGKILL);
                return inner(d, n, line);
            });
            const std::string path = started ? device.path() + "\n" : std::string("\n");
            ssize_t ignored = ::write(pathPipe[1], path.data(), path.size());
            (void)ignored;
            ::close(pathPipe[1]);
            char c;
            while (::read(hold[0], &c, 1) > 0) {
            }
            ::_exit(0);   // the device's thread is not stopped: nothing of the test runs here
        }
        ::close(pathPipe[1]);
        ::close(hold[0]);
        hold[0] = -1;
        char c;
        while (::read(pathPipe[0], &c, 1) == 1 && c != '\n')
            path += c;
        ::close(pathPipe[0]);
        return !path.empty();
    }

    // Ends the process (when it still runs); true when it had killed itself.
    bool end()
    {
        if (hold[1] >= 0) {
            ::close(hold[1]);
            hold[1] = -1;
        }
        if (pid <= 0)
            return killed;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        } else {
            killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        }
        pid = -1;
        return killed;
    }

    std::string path;

private:
    pid_t pid = -1;
    int hold[2] = {-1, -1};
    bool killed = false;
};

class SimulatorKilled : public ::testing::TestWithParam<int> {};

TEST_P(SimulatorKilled, TheRunNamesTheDisconnectedProgrammerAtOnce)
{
    if (!zentrimBuilt())
        GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
    std::unique_ptr<Way> way = makeWay(GetParam());
    TempFolder home;
    TempFolder work;
    work.write("prog.hex", intelHex(program()));
    KilledSimulator simulator;
    ASSERT_TRUE(simulator.start(*way));

    const ProgramRun run = runZentrim(std::string("-burn -b -k -p=") + way->programmerType() + " -c=" +
                                          simulator.path + " -m=" + way->mcu() + " -f=prog.hex",
                                      home.path(), work.path());

    EXPECT_TRUE(simulator.end()) << "the simulator was not killed in the burn";
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find(lostLineText(simulator.path)), std::string::npos) << run.output;
    EXPECT_FALSE(hasOkLine(run.output)) << run.output;
    // Named at once: the time-out the protocol would run into is not what the run says.
    EXPECT_EQ(run.output.find(terminalText(way->reason(Fault::Missing))), std::string::npos) << run.output;
}

std::string ownWayName(const ::testing::TestParamInfo<int>& info)
{
    std::string name = std::string(makeWay(info.param)->name()) + "_simulator_killed";
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryOwnWay, SimulatorKilled,
                         ::testing::Values(LightStk500, Avr911, CommandMode, Mk2Avr911, Mk2CommandMode, Mk2Stk500,
                                           Wendak),
                         ownWayName);

} // namespace
