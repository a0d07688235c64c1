// Production runs of the zentrim program, without a display, through the real avrdude into
// STK500v2 simulators on pseudo-terminals: four ports burnt at once, again and again, each
// board with a serial number no other board holds, each burn a line of the log that matches
// the chip; a port that fails takes its number and is logged as failed; a number that would
// cover the program's bytes is refused before the programmer hears a byte; runs killed at
// random moments never put one number on two chips and leave counter and log whole; and what
// takes one port only.
#include "BurnLog.h"
#include "IntelHexText.h"
#include "ProcessState.h"
#include "PtyDevice.h"
#include "Stk500v2Sim.h"
#include "TempFolder.h"
#include "ZentrimProgramRun.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Where the serial number goes in these burns: the flash, past the program.
constexpr uint32_t kSerialAt = 0x1F00;
constexpr size_t kSerialSize = 9;   // ZT-%06d

// Gang burns of four ports, and runs killed at random moments. Under the address sanitizer
// each process costs about a second to start and end, a gang five of them, and the sanitizer
// finds nothing in the twentieth gang that it did not in the second: there a few of each, in
// the optimised build the full count.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kGangBurns = 2;
constexpr int kKilledRuns = 10;
#else
constexpr int kGangBurns = 20;
constexpr int kKilledRuns = 30;
#endif

// A simulated STK500v2 programmer with an ATmega8 on a pty of its own; the chip can be
// replaced by a fresh one.
struct SimulatedProgrammer {
    std::mutex lock;
    std::unique_ptr<Stk500v2Sim> sim = std::make_unique<Stk500v2Sim>();
    PtyDevice device;

    bool start()
    {
        return device.start([this](const uint8_t* d, size_t n, const platform::SerialLine&) {
            std::lock_guard<std::mutex> held(lock);
            return sim->receive(d, n);
        });
    }
    std::vector<uint8_t> flash()
    {
        std::lock_guard<std::mutex> held(lock);
        return sim->flash();
    }
    // The serial number the chip holds; -1 when it holds none.
    long long serial()
    {
        const std::vector<uint8_t> chip = flash();
        const std::string text(chip.begin() + kSerialAt, chip.begin() + kSerialAt + kSerialSize);
        if (text.compare(0, 3, "ZT-") != 0 || text.find_first_not_of("0123456789", 3) != std::string::npos)
            return -1;
        return std::stoll(text.substr(3));
    }
};

// A value of a log line: the text of a string field, the digits of a number, "null".
std::string jsonField(const std::string& line, const std::string& name)
{
    const std::regex pattern("\"" + name + "\":(\"((?:[^\"\\\\]|\\\\.)*)\"|[-0-9.]+|null)");
    std::smatch match;
    if (!std::regex_search(line, match, pattern))
        return "<missing>";
    return match[2].matched ? match[2].str() : match[1].str();
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// The log's lines are whole: each an object on one line (blanks before it allowed), the file
// ending with a line end (or the blanks a run killed before its line left).
::testing::AssertionResult logIsWhole(std::string text)
{
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    if (!text.empty() && text.back() != '\n')
        return ::testing::AssertionFailure() << "the log ends inside a line";
    for (std::string line : linesOf(text)) {
        line.erase(0, line.find_first_not_of(' '));
        if (line.size() < 2 || line.front() != '{' || line.back() != '}' || jsonField(line, "seconds") == "<missing>")
            return ::testing::AssertionFailure() << "not a whole line: " << line;
    }
    return ::testing::AssertionSuccess();
}

class ProductionBatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!zentrimBuilt())
            GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
        if (system("command -v avrdude >/dev/null") != 0)
            GTEST_SKIP() << "needs avrdude";
        program.resize(64);
        for (size_t i = 0; i < program.size(); ++i)
            program[i] = uint8_t(i * 7 + 3);
        work.write("prog.hex", intelHex(program));
        work.write("counter.txt", "1000\n");
    }

    // A production burn on the ports: by default through the light programmer's STK500
    // firmware (our own driver, no avrdude: the many runs of these tests stay short).
    std::vector<std::string> production(const std::vector<std::string>& ports,
                                        const std::string& board = "-p=TobrixLight") const
    {
        std::vector<std::string> args = {"-burn", "-b", "-k", board, "-m=ATmega8", "-f=prog.hex",
                                         "-sn=counter.txt", "-sna=flash:0x1F00", "-snf=ZT-%06d", "-log=burns.jsonl",
                                         "-o=result.ini"};
        for (const std::string& port : ports)
            args.push_back("-c=" + port);
        return args;
    }
    ProgramRun run(const std::vector<std::string>& args, const std::vector<std::string>& more = {}) const
    {
        std::vector<std::string> env = {"LC_ALL=C.UTF-8", "TMPDIR=" + temp.path()};
        env.insert(env.end(), more.begin(), more.end());
        return runZentrimArgs(args, home.path(), work.path(), 120, env);
    }
    std::string log() const { return TempFolder::read(work.file("burns.jsonl")); }

    TempFolder home;
    TempFolder work;
    TempFolder temp;
    std::vector<uint8_t> program;
};

// The runs of several ports at once: a suite of their own, so that they go side by side with
// the single runs.
class ProductionGang : public ProductionBatch {};

TEST_F(ProductionGang, FourPortsAtOnceGangAfterGangGiveEveryBoardANumberOfItsOwn)
{
    std::vector<std::unique_ptr<SimulatedProgrammer>> programmers;
    std::vector<std::string> ports;
    for (int i = 0; i < 4; ++i) {
        programmers.push_back(std::make_unique<SimulatedProgrammer>());
        ASSERT_TRUE(programmers.back()->start());
        ports.push_back(programmers.back()->device.path());
    }
    std::set<long long> serials;
    size_t logged = 0;
    // In a sanitizer build the leak check at the end of each of these processes costs as much
    // as its run: it is left to the other tests of this suite, which run the same code.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string noLeakCheck =
        std::string("ASAN_OPTIONS=") + (sanitizer && *sanitizer ? std::string(sanitizer) + ":" : "") + "detect_leaks=0";
    for (int gang = 0; gang < kGangBurns; ++gang) {
        SCOPED_TRACE("gang burn " + std::to_string(gang + 1));
        const ProgramRun burn = run(production(ports), {noLeakCheck});
        ASSERT_FALSE(burn.timedOut) << burn.output;
        ASSERT_EQ(burn.exitCode, 0) << burn.output;
        // What each chip holds now, by its port.
        std::map<std::string, std::pair<long long, std::vector<uint8_t>>> chips;
        for (auto& programmer : programmers) {
            const std::vector<uint8_t> flash = programmer->flash();
            ASSERT_TRUE(std::equal(program.begin(), program.end(), flash.begin()));
            const long long serial = programmer->serial();
            ASSERT_GE(serial, 1000);
            EXPECT_TRUE(serials.insert(serial).second) << "the serial number " << serial << " is on two chips";
            chips[programmer->device.path()] = {serial, flash};
            // One line for the port says how it ended, with the number.
            char number[16];
            std::snprintf(number, sizeof number, "ZT-%06lld", serial);
            EXPECT_NE(burn.output.find(programmer->device.path() + ": OK, serial number " + number), std::string::npos)
                << burn.output;
        }
        // The gang's lines of the log: one per port, matching that port's chip.
        const std::vector<std::string> lines = linesOf(log());
        ASSERT_EQ(lines.size(), logged + 4);
        for (size_t i = logged; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            const auto chip = chips.find(jsonField(line, "port"));
            ASSERT_NE(chip, chips.end()) << line;
            EXPECT_EQ(jsonField(line, "serial"), std::to_string(chip->second.first)) << line;
            EXPECT_EQ(jsonField(line, "result"), "ok");
            EXPECT_EQ(jsonField(line, "exitCode"), "0");
            EXPECT_EQ(jsonField(line, "signature"), "1E9307");
            EXPECT_EQ(jsonField(line, "controller"), "ATmega8");
            EXPECT_EQ(jsonField(line, "programmer"), "TobrixLight");
            const size_t bytes = size_t(std::stoul(jsonField(line, "flashBytes")));
            ASSERT_EQ(bytes, kSerialAt + kSerialSize);
            EXPECT_EQ(jsonField(line, "flashSha256"), BurnLog::sha256(chip->second.second.data(), bytes)) << line;
            chips.erase(chip);
        }
        logged = lines.size();
    }
    EXPECT_EQ(serials.size(), size_t(4 * kGangBurns));
    EXPECT_EQ(*serials.begin(), 1000);
    EXPECT_EQ(*serials.rbegin(), 1000 + 4 * kGangBurns - 1);
    EXPECT_EQ(TempFolder::read(work.file("counter.txt")), std::to_string(1000 + 4 * kGangBurns) + "\n");
    const std::string result = TempFolder::read(work.file("result.ini"));
    EXPECT_NE(result.find("[result]\nexitCode=0"), std::string::npos) << result;
    for (int i = 1; i <= 4; ++i)
        EXPECT_NE(result.find("[port" + std::to_string(i) + "]\nport=" + ports[size_t(i - 1)]), std::string::npos)
            << result;
}

// Processes whose command line names the port as one of its arguments, or in -c=port.
int processesOn(const std::string& port)
{
    int found = 0;
    for (const std::vector<std::string>& argv : everyProcessArguments())
        found += std::any_of(argv.begin(), argv.end(),
                             [&](const std::string& argument) { return argument == port || argument == "-c=" + port; });
    return found;
}

// SIGTERM to the gang goes on to every port's run: each ends as a single run ends on it, and
// the gang ends by the signal, its result file saying "failed".
TEST_F(ProductionGang, SigtermEndsEveryPortsRun)
{
    // Programmers that never answer: avrdude waits on them.
    std::vector<std::unique_ptr<PtyDevice>> silent;
    std::vector<std::string> ports;
    for (int i = 0; i < 2; ++i) {
        silent.push_back(std::make_unique<PtyDevice>());
        ASSERT_TRUE(silent.back()->start());
        ports.push_back(silent.back()->path());
    }
    std::vector<std::string> all = zentrimArgv(production(ports, "-p=stk500v2"));
    std::vector<char*> argv = pointersOf(all);
    std::vector<std::string> env = toolEnvironment(home.path(), {"LC_ALL=C.UTF-8", "TMPDIR=" + temp.path()});
    std::vector<char*> envp = pointersOf(env);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 || chdir(work.path().c_str()) != 0)
            _exit(126);
        execve(all[0].c_str(), argv.data(), envp.data());
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // Both runs have begun to talk to their programmers.
    for (int waited = 0; waited < 600 && !(silent[0]->received().size() && silent[1]->received().size()); ++waited)
        usleep(50000);
    ASSERT_FALSE(silent[0]->received().empty());
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    for (const std::string& port : ports)
        EXPECT_EQ(processesOn(port), 0) << port;
    EXPECT_NE(TempFolder::read(work.file("result.ini")).find("[result]\nexitCode=1"), std::string::npos);
}

// Through avrdude: the good port's line names the signature avrdude read and the hash of what
// the chip holds; the failed port's line says why it failed.
TEST_F(ProductionGang, AFailedPortTakesItsNumberAndIsLoggedAsFailed)
{
    SimulatedProgrammer programmer;
    ASSERT_TRUE(programmer.start());
    const std::string missing = temp.file("no-such-port");
    const ProgramRun burn = run(production({programmer.device.path(), missing}, "-p=stk500v2"));
    ASSERT_FALSE(burn.timedOut) << burn.output;
    EXPECT_EQ(burn.exitCode, 1) << burn.output;
    const long long serial = programmer.serial();
    EXPECT_TRUE(serial == 1000 || serial == 1001) << burn.output;
    EXPECT_EQ(TempFolder::read(work.file("counter.txt")), "1002\n");
    // Each port's line: the good one's number, the failed one's reason.
    EXPECT_NE(burn.output.find("[" + missing + "] "), std::string::npos) << burn.output;
    EXPECT_NE(burn.errors.find(missing + ": FAILED: "), std::string::npos) << burn.errors;
    EXPECT_NE(burn.errors.find("1 of 2 ports succeeded."), std::string::npos) << burn.errors;
    const std::vector<std::string> lines = linesOf(log());
    ASSERT_EQ(lines.size(), 2u) << log();
    for (const std::string& line : lines) {
        const bool failed = jsonField(line, "port") == missing;
        EXPECT_EQ(jsonField(line, "exitCode"), failed ? "1" : "0") << line;
        EXPECT_EQ(jsonField(line, "serial"), std::to_string(failed ? 2001 - serial : serial)) << line;
        if (failed) {
            EXPECT_NE(jsonField(line, "result").find("does not exist"), std::string::npos) << line;
            EXPECT_EQ(jsonField(line, "signature"), "null") << line;
        } else {
            EXPECT_EQ(jsonField(line, "signature"), "1E9307") << line;
            EXPECT_EQ(jsonField(line, "programmer"), "stk500v2") << line;
            const std::vector<uint8_t> chip = programmer.flash();
            EXPECT_EQ(jsonField(line, "flashSha256"), BurnLog::sha256(chip.data(), kSerialAt + kSerialSize)) << line;
        }
    }
    const std::string result = TempFolder::read(work.file("result.ini"));
    EXPECT_NE(result.find("[result]\nexitCode=1\nerror=" + missing + ": "), std::string::npos) << result;
    EXPECT_NE(result.find("[port2]\nport=" + missing + "\nexitCode=1"), std::string::npos) << result;
}

TEST_F(ProductionBatch, ANumberOverTheProgramsBytesIsRefusedBeforeAnyByteIsSent)
{
    SimulatedProgrammer programmer;
    ASSERT_TRUE(programmer.start());
    std::vector<std::string> args = production({programmer.device.path()});
    for (std::string& arg : args)
        if (arg.rfind("-sna=", 0) == 0)
            arg = "-sna=flash:0x3A";
    const ProgramRun burn = run(args);
    EXPECT_EQ(burn.exitCode, 1) << burn.output;
    EXPECT_NE(burn.errors.find("The serial number (flash 0x3A to 0x42) overlaps bytes of the file"), std::string::npos)
        << burn.errors;
    EXPECT_TRUE(programmer.device.received().empty()) << "the programmer was contacted";
    EXPECT_EQ(TempFolder::read(work.file("counter.txt")), "1000\n");
    const std::vector<std::string> lines = linesOf(log());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(jsonField(lines[0], "serial"), "null");
    EXPECT_NE(jsonField(lines[0], "result").find("overlaps"), std::string::npos) << lines[0];

    // A place the controller does not have: refused the same way.
    for (std::string& arg : args)
        if (arg.rfind("-sna=", 0) == 0)
            arg = "-sna=userrow:0";
    const ProgramRun noRow = run(args);
    EXPECT_EQ(noRow.exitCode, 1);
    EXPECT_NE(noRow.errors.find("The ATmega8 has no user row"), std::string::npos) << noRow.errors;
    EXPECT_TRUE(programmer.device.received().empty()) << "the programmer was contacted";
}

// A run that cannot write the counter's next number (a full disk, as the program sees it: no
// file may grow) burns nothing and says why.
TEST_F(ProductionBatch, ARunThatCannotAdvanceTheCounterBurnsNothing)
{
    SimulatedProgrammer programmer;
    ASSERT_TRUE(programmer.start());
    std::vector<std::string> all = zentrimArgv(production({programmer.device.path()}));
    std::vector<char*> argv = pointersOf(all);
    std::vector<std::string> env = toolEnvironment(home.path(), {"LC_ALL=C.UTF-8", "TMPDIR=" + temp.path()});
    std::vector<char*> envp = pointersOf(env);
    int out[2];
    int err[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(err), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit none {0, 0};
        const int null = open("/dev/null", O_RDONLY);
        if (null < 0 || dup2(null, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0 ||
            chdir(work.path().c_str()) != 0 || setrlimit(RLIMIT_FSIZE, &none) != 0)
            _exit(126);
        execve(all[0].c_str(), argv.data(), envp.data());
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    close(out[1]);
    close(err[1]);
    const ProgramRun burn = collectRun(pid, out[0], err[0], 120);
    EXPECT_EQ(burn.exitCode, 1) << burn.output;
    EXPECT_NE(burn.errors.find("could not be advanced"), std::string::npos) << burn.errors;
    EXPECT_NE(burn.errors.find("Nothing was burnt."), std::string::npos) << burn.errors;
    EXPECT_EQ(TempFolder::read(work.file("counter.txt")), "1000\n");
    EXPECT_TRUE(programmer.device.received().empty()) << "the programmer was contacted";
}

TEST_F(ProductionBatch, RunsKilledAtRandomMomentsNeverPutOneNumberOnTwoChips)
{
    std::vector<std::string> env = toolEnvironment(home.path(), {"LC_ALL=C.UTF-8", "TMPDIR=" + temp.path()});
    auto start = [&](const std::string& port) {
        std::vector<std::string> all = zentrimArgv(production({port}));
        std::vector<char*> argv = pointersOf(all);
        std::vector<char*> envp = pointersOf(env);
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_RDWR);
            if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 ||
                chdir(work.path().c_str()) != 0)
                _exit(126);
            execve(all[0].c_str(), argv.data(), envp.data());
            _exit(127);
        }
        return pid;
    };
    // An undisturbed run: when its first byte reaches the programmer and when it ends. The
    // kills fall from a while before the first byte (the number is taken just before it) to
    // the end (the burn, the log line, the exit).
    auto fresh = std::make_unique<SimulatedProgrammer>();
    ASSERT_TRUE(fresh->start());
    const auto started = std::chrono::steady_clock::now();
    auto since = [&] {
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
    };
    const pid_t measured = start(fresh->device.path());
    ASSERT_GT(measured, 0);
    long long first = -1;
    int status = 0;
    while (waitpid(measured, &status, WNOHANG) == 0) {
        if (first < 0 && !fresh->device.received().empty())
            first = since();
        usleep(1000);
    }
    const long long whole = since();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    ASSERT_GE(first, 0);
    std::set<long long> onChips = {fresh->serial()};
    std::mt19937 random(87);
    for (int round = 0; round < kKilledRuns; ++round) {
        SCOPED_TRACE("kill " + std::to_string(round + 1));
        // A fresh chip on a fresh programmer for every run: a killed run leaves its
        // programmer inside a command.
        fresh = std::make_unique<SimulatedProgrammer>();
        ASSERT_TRUE(fresh->start());
        const pid_t pid = start(fresh->device.path());
        ASSERT_GT(pid, 0);
        usleep(useconds_t(std::uniform_int_distribution<long long>(first * 3 / 4, whole)(random)));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        const long long serial = fresh->serial();
        if (serial >= 0) {
            EXPECT_TRUE(onChips.insert(serial).second) << "the serial number " << serial << " is on two chips";
        }
        // The counter is whole and past every number a chip holds; the log is whole.
        const std::string counter = TempFolder::read(work.file("counter.txt"));
        ASSERT_TRUE(std::regex_match(counter, std::regex("[0-9]+\n"))) << "counter: " << counter;
        EXPECT_GT(std::stoll(counter), *onChips.rbegin());
        EXPECT_TRUE(logIsWhole(log()));
    }
    // The numbers the log names are each on one line only.
    std::set<std::string> logged;
    for (const std::string& line : linesOf(log()))
        EXPECT_TRUE(logged.insert(jsonField(line, "serial")).second) << line;
}

// The log says why a burn failed in the words the user read, whatever the port's name holds:
// no markup, no entity of the page's.
TEST_F(ProductionBatch, TheLogSaysTheReasonAsTheUserReadIt)
{
    const std::string missing = temp.file("no <such> & 'port'");
    const ProgramRun burn = run(production({missing}));
    ASSERT_FALSE(burn.timedOut) << burn.output;
    EXPECT_EQ(burn.exitCode, 1) << burn.output;
    const std::vector<std::string> lines = linesOf(log());
    ASSERT_EQ(lines.size(), 1u) << log();
    const std::string result = jsonField(lines[0], "result");
    EXPECT_NE(result.find(missing), std::string::npos) << result << "\n" << burn.output;
    EXPECT_EQ(result.find_first_of(">&;"), result.find(missing) + missing.find_first_of(">&;")) << result;
}

TEST_F(ProductionBatch, WhatTakesOnePortOnlySaysSo)
{
    struct Case {
        std::vector<std::string> args;
        const char* said;
    };
    const Case cases[] = {
        {{"-burn", "-b", "-p=Wendak", "-c=/dev/ttyS70", "-c=/dev/ttyS71", "-f=prog.hex"}, "takes one port only"},
        {{"-burn", "-b", "-p=QueltBoard1", "-c=lpt1", "-c=lpt2", "-f=prog.hex"}, "The parallel port takes one port only"},
        {{"-burn", "-b", "-p=QueltBoard1", "-c=/dev/ttyS70", "-c=/dev/ttyS71", "-f=prog.hex"},
         "The parallel port takes one port only"},
        {{"-burn", "-b", "-p=sonst", "-ps=sp12", "-c=/dev/ttyS70", "-c=/dev/ttyS71", "-f=prog.hex"},
         "The parallel port takes one port only"},
        {{"-burn", "-b", "-p=stk500v2", "-c=/dev/parport0", "-c=/dev/ttyS71", "-f=prog.hex"},
         "The parallel port takes one port only"},
        {{"-burn", "-p=stk500v2", "-c=/dev/ttyS70", "-c=/dev/ttyS71", "-f=prog.hex"}, "only unattended"},
        {{"-burn", "-b", "-p=stk500v2", "-c=/dev/ttyS70", "-c=/dev/ttyS70", "-f=prog.hex"}, "is given twice"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("-o=refused.ini");
        const ProgramRun refused = run(args);
        EXPECT_EQ(refused.exitCode, 1) << refused.output;
        EXPECT_NE(refused.errors.find(c.said), std::string::npos) << refused.errors;
        EXPECT_NE(TempFolder::read(work.file("refused.ini")).find("exitCode=1"), std::string::npos);
    }
}

} // namespace
