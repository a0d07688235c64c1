// Production runs of the zentrim program, without a display, through the real avrdude into
// STK500v2 simulators on pseudo-terminals: four ports burnt at once, again and again, each
// board with a serial number no other board holds, each burn a line of the log that matches
// the chip; a port that fails takes its number and is logged as failed; a number that would
// cover the program's bytes is refused before the programmer hears a byte; runs killed at
// random moments never put one number on two chips and leave counter and log whole; and what
// takes one port only. Everything a burn needs to finish is checked before the first byte (a log
// that cannot be written, a lot that is done, options that would burn without numbers); a
// torn last line of the log is followed by whole records; two operators of one group share a
// counter and a log in a setgid folder.
#include "BurnLog.h"
#include "ProcessState.h"
#include "ProductionTestSupport.h"
#include "Tobrix2Sim.h"
#include "TobrixMk3Sim.h"
#include "WendakLineSim.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/sysmacros.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using prodtest::kSerialAt;
using prodtest::kSerialSize;
using prodtest::linesOf;
using prodtest::SimulatedProgrammer;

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

// A value of a log line: the text of a string field, the digits of a number, "null".
std::string jsonField(const std::string& line, const std::string& name)
{
    const std::regex pattern("\"" + name + "\":(\"((?:[^\"\\\\]|\\\\.)*)\"|[-0-9.]+|null)");
    std::smatch match;
    if (!std::regex_search(line, match, pattern))
        return "<missing>";
    return match[2].matched ? match[2].str() : match[1].str();
}

// The arguments with the option that begins with prefix ("-log=") given value instead.
std::vector<std::string> withOption(std::vector<std::string> args, const std::string& prefix, const std::string& value)
{
    for (std::string& arg : args)
        if (arg.rfind(prefix, 0) == 0)
            arg = prefix + value;
    return args;
}

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The log's lines are whole: each an object on one line (blanks before it allowed), the file
// ending with a line end (or the blanks a run killed before its line left): an intent record
// ("result":"started") or a result record (with its duration).
::testing::AssertionResult logIsWhole(std::string text)
{
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    if (!text.empty() && text.back() != '\n')
        return ::testing::AssertionFailure() << "the log ends inside a line";
    for (std::string line : linesOf(text)) {
        line.erase(0, line.find_first_not_of(' '));
        const bool record = jsonField(line, "result") == "started" ? jsonField(line, "serial") != "null"
                                                                    : jsonField(line, "seconds") != "<missing>";
        if (line.size() < 2 || line.front() != '{' || line.back() != '}' || !record)
            return ::testing::AssertionFailure() << "not a whole line: " << line;
    }
    return ::testing::AssertionSuccess();
}

// The result records of the log (each burn's last line); intent records left out.
std::vector<std::string> resultsOf(const std::string& text)
{
    std::vector<std::string> results;
    for (const std::string& line : linesOf(text))
        if (jsonField(line, "result") != "started")
            results.push_back(line);
    return results;
}

// The intent record of a serial number, "" when the log has none. A run killed after its
// record and before the counter moved leaves one for a number the next run takes again: the
// last is the number's.
std::string intentOf(const std::string& text, long long serial)
{
    std::string found;
    for (const std::string& line : linesOf(text))
        if (jsonField(line, "result") == "started" && jsonField(line, "serial") == std::to_string(serial))
            found = line;
    return found;
}

class ProductionBatch : public prodtest::ProgramTest {
protected:
    void SetUp() override
    {
        if (!prepare(64))
            return;
        if (system("command -v avrdude >/dev/null") != 0)
            GTEST_SKIP() << "needs avrdude";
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
    std::string log() const { return TempFolder::read(work.file("burns.jsonl")); }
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
        // The gang's result records: one per port, matching that port's chip, each after the
        // intent record of its number.
        const std::vector<std::string> lines = resultsOf(log());
        ASSERT_EQ(lines.size(), logged + 4);
        for (size_t i = logged; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            const auto chip = chips.find(jsonField(line, "port"));
            ASSERT_NE(chip, chips.end()) << line;
            EXPECT_EQ(jsonField(line, "serial"), std::to_string(chip->second.first)) << line;
            const std::string intent = intentOf(log(), chip->second.first);
            EXPECT_EQ(jsonField(intent, "port"), chip->first) << intent;
            EXPECT_EQ(jsonField(intent, "firmwareSha256"), BurnLog::sha256(program.data(), program.size())) << intent;
            EXPECT_EQ(jsonField(line, "firmwareSha256"), jsonField(intent, "firmwareSha256")) << line;
            EXPECT_EQ(jsonField(line, "result"), "ok");
            EXPECT_EQ(jsonField(line, "exitCode"), "0");
            EXPECT_EQ(jsonField(line, "signature"), "1E9307");
            EXPECT_EQ(jsonField(line, "controller"), "ATmega8");
            EXPECT_EQ(jsonField(line, "programmer"), "TobrixLight");
            // The bytes written; the hash over the image from address 0 to its last byte.
            EXPECT_EQ(jsonField(line, "flashBytes"), std::to_string(program.size() + kSerialSize)) << line;
            EXPECT_EQ(jsonField(line, "flashSha256"), BurnLog::sha256(chip->second.second.data(), kSerialAt + kSerialSize))
                << line;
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
    const pid_t pid = startRun(production(ports, "-p=stk500v2"));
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
// the chip holds; the failed port's line says why it failed. Its programmer never answered:
// it took no number.
TEST_F(ProductionGang, AFailedPortIsLoggedAsFailedWithoutTakingANumber)
{
    SimulatedProgrammer programmer;
    ASSERT_TRUE(programmer.start());
    const std::string missing = temp.file("no-such-port");
    const ProgramRun burn = run(production({programmer.device.path(), missing}, "-p=stk500v2"));
    ASSERT_FALSE(burn.timedOut) << burn.output;
    EXPECT_EQ(burn.exitCode, 1) << burn.output;
    const long long serial = programmer.serial();
    EXPECT_EQ(serial, 1000) << burn.output;
    EXPECT_EQ(TempFolder::read(work.file("counter.txt")), "1001\n");
    // Each port's line: the good one's number, the failed one's reason.
    EXPECT_NE(burn.output.find("[" + missing + "] "), std::string::npos) << burn.output;
    EXPECT_NE(burn.errors.find(missing + ": FAILED: "), std::string::npos) << burn.errors;
    EXPECT_NE(burn.errors.find("1 of 2 ports succeeded."), std::string::npos) << burn.errors;
    const std::vector<std::string> lines = resultsOf(log());
    ASSERT_EQ(lines.size(), 2u) << log();
    EXPECT_EQ(linesOf(log()).size(), 3u) << log();
    EXPECT_EQ(jsonField(intentOf(log(), serial), "port"), programmer.device.path()) << log();
    for (const std::string& line : lines) {
        const bool failed = jsonField(line, "port") == missing;
        EXPECT_EQ(jsonField(line, "exitCode"), failed ? "1" : "0") << line;
        EXPECT_EQ(jsonField(line, "serial"), failed ? "null" : std::to_string(serial)) << line;
        if (failed) {
            EXPECT_NE(jsonField(line, "result").find("does not exist"), std::string::npos) << line;
            EXPECT_EQ(jsonField(line, "signature"), "null") << line;
            // Nothing was burnt: no image.
            EXPECT_EQ(jsonField(line, "flashSha256"), "null") << line;
            EXPECT_EQ(jsonField(line, "flashBytes"), "null") << line;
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
    const std::vector<std::string> args = withOption(production({programmer.device.path()}), "-sna=", "flash:0x3A");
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
    // A refused run burnt nothing: no image hash, no byte count.
    EXPECT_EQ(jsonField(lines[0], "flashSha256"), "null") << lines[0];
    EXPECT_EQ(jsonField(lines[0], "flashBytes"), "null") << lines[0];

    // A place the controller does not have: refused the same way.
    const ProgramRun noRow = run(withOption(args, "-sna=", "userrow:0"));
    EXPECT_EQ(noRow.exitCode, 1);
    EXPECT_NE(noRow.errors.find("The ATmega8 has no user row"), std::string::npos) << noRow.errors;
    EXPECT_TRUE(programmer.device.received().empty()) << "the programmer was contacted";
}

// The program started from folder with our environment and extraEnv; prepare runs in the child
// before the program starts (plain system calls only) and says whether it could.
ProgramRun runPrepared(const std::vector<std::string>& args, const std::string& home, const std::string& folder,
                       const std::vector<std::string>& extraEnv, const std::function<bool()>& prepare)
{
    std::vector<std::string> env = toolEnvironment(home, extraEnv);
    std::vector<char*> envp = pointersOf(env);
    std::vector<std::string> all = zentrimArgv(args);
    std::vector<char*> argv = pointersOf(all);
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        return ProgramRun();
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (in < 0 || dup2(in, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0 || chdir(folder.c_str()) != 0 ||
            !prepare())
            _exit(126);
        execve(all[0].c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    return collectRun(pid, out[0], err[0], 120);
}

// A run whose files may not grow past limit bytes (a full disk, as the program sees it).
ProgramRun runWithFileSizeLimit(const std::vector<std::string>& args, rlim_t limit, const std::string& home,
                                const std::string& folder, const std::string& tempFolder)
{
    return runPrepared(args, home, folder, {"LC_ALL=C.UTF-8", "TMPDIR=" + tempFolder}, [limit] {
        signal(SIGXFSZ, SIG_IGN);
        const struct rlimit most {limit, limit};
        return setrlimit(RLIMIT_FSIZE, &most) == 0;
    });
}

// A run that cannot write the counter's next number (no file may grow) burns nothing and
// says why.
TEST_F(ProductionBatch, ARunThatCannotAdvanceTheCounterBurnsNothing)
{
    SimulatedProgrammer programmer;
    ASSERT_TRUE(programmer.start());
    const ProgramRun burn =
        runWithFileSizeLimit(production({programmer.device.path()}), 0, home.path(), work.path(), temp.path());
    EXPECT_EQ(burn.exitCode, 1) << burn.output;
    EXPECT_NE(burn.errors.find("could not be advanced"), std::string::npos) << burn.errors;
    EXPECT_NE(burn.errors.find("Nothing was burnt."), std::string::npos) << burn.errors;
    EXPECT_EQ(TempFolder::read(work.file("counter.txt")), "1000\n");
    EXPECT_TRUE(programmer.device.received().empty()) << "the programmer was contacted";
}

// A record the disk takes only half of is cut back off the log: the log stays as it was, and
// the chip gets nothing.
TEST_F(ProductionBatch, AShortWriteOfTheLogIsCutBack)
{
    SimulatedProgrammer programmer;
    ASSERT_TRUE(programmer.start());
    const std::string before = "{\"result\":\"ok\",\"pad\":\"" + std::string(2000, 'x') + "\"}\n";
    work.write("burns.jsonl", before);
    const ProgramRun burn = runWithFileSizeLimit(production({programmer.device.path()}), before.size() + 100,
                                                 home.path(), work.path(), temp.path());
    EXPECT_EQ(burn.exitCode, 1) << burn.output;
    EXPECT_NE(burn.errors.find("could not be written"), std::string::npos) << burn.errors;
    EXPECT_NE(burn.errors.find("Nothing was burnt."), std::string::npos) << burn.errors;
    EXPECT_EQ(log(), before);
    EXPECT_EQ(programmer.serial(), -1);
}

TEST_F(ProductionBatch, RunsKilledAtRandomMomentsNeverPutOneNumberOnTwoChips)
{
    auto start = [&](const std::string& port) { return startRun(production({port})); };
    // An undisturbed run: when its first byte reaches the programmer and when it ends. The
    // kills fall from a while before the first byte to the end (the programmer's answer, the
    // number taken, its intent record, the burn, the result record, the exit).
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
            // The log says which number went to which port, whatever the moment of the kill.
            EXPECT_EQ(jsonField(intentOf(log(), serial), "port"), fresh->device.path()) << log();
        }
        // The counter is whole and past every number a chip holds; the log is whole, and every
        // number the counter went past has its intent record.
        const std::string counter = TempFolder::read(work.file("counter.txt"));
        ASSERT_TRUE(std::regex_match(counter, std::regex("[0-9]+\n"))) << "counter: " << counter;
        EXPECT_GT(std::stoll(counter), *onChips.rbegin());
        EXPECT_TRUE(logIsWhole(log()));
        for (long long taken = 1000; taken < std::stoll(counter); ++taken)
            EXPECT_NE(intentOf(log(), taken), "") << "the number " << taken << " has no record\n" << log();
    }
    // The numbers the log names are each in at most one result record, after an intent record.
    std::set<std::string> intents;
    std::set<std::string> results;
    for (const std::string& line : linesOf(log())) {
        if (jsonField(line, "result") == "started")
            intents.insert(jsonField(line, "serial"));
        else
            EXPECT_TRUE(results.insert(jsonField(line, "serial")).second) << line;
    }
    for (const std::string& serial : results)
        EXPECT_TRUE(serial == "null" || intents.count(serial)) << serial;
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

// The program as another user: uid with the primary group gid and the further groups given,
// the umask a login gives, from folder.
ProgramRun runAsUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups, const std::vector<std::string>& args,
                     const std::string& home, const std::string& folder, const std::vector<std::string>& extraEnv)
{
    return runPrepared(args, home, folder, extraEnv, [&] {
        umask(022);
        return setgroups(groups.size(), groups.data()) == 0 && setgid(gid) == 0 && setuid(uid) == 0;
    });
}

// A folder and its contents handed to a user.
void giveTo(const std::string& folder, uid_t uid, gid_t gid)
{
    ASSERT_EQ(chown(folder.c_str(), uid, gid), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        ASSERT_EQ(lchown(entry.path().c_str(), uid, gid), 0) << entry.path();
}

// Every way a log cannot take a line refuses the burn before the programmer hears a byte: the
// counter keeps its number, and the run says why. As a user, for whom a read-only folder is one.
TEST_F(ProductionBatch, ALogThatCannotBeWrittenRefusesBeforeAnyByte)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can run the program as another user";
    constexpr uid_t kUser = 40100;
    ASSERT_EQ(mkfifo(work.file("fifo.jsonl").c_str(), 0666), 0);
    ASSERT_EQ(mkdir(work.file("folder.jsonl").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(work.file("readonly").c_str(), 0555), 0);
    giveTo(work.path(), kUser, kUser);
    giveTo(home.path(), kUser, kUser);
    giveTo(temp.path(), kUser, kUser);
    ASSERT_EQ(chown(work.file("readonly").c_str(), 0, 0), 0);
    struct Case {
        std::string log;
        const char* said;
    };
    const Case cases[] = {
        {"fifo.jsonl", "is no regular file"},
        {"/dev/full", "is no regular file"},
        {"folder.jsonl", "cannot be opened for appending"},
        {"missing/burns.jsonl", "cannot be opened for appending"},
        {"readonly/burns.jsonl", "cannot be opened for appending"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        SimulatedProgrammer programmer;
        ASSERT_TRUE(programmer.start());
        ASSERT_EQ(chmod(programmer.device.path().c_str(), 0666), 0);
        const std::vector<std::string> args = withOption(production({programmer.device.path()}), "-log=", c.log);
        const ProgramRun refused =
            runAsUser(kUser, kUser, {kUser}, args, home.path(), work.path(), {"LC_ALL=C.UTF-8", "TMPDIR=" + temp.path()});
        ASSERT_NE(refused.exitCode, 126) << "the child could not become the user";
        EXPECT_EQ(refused.exitCode, 1) << refused.output;
        EXPECT_NE(refused.errors.find(c.said), std::string::npos) << refused.errors;
        EXPECT_NE(refused.errors.find("Nothing was burnt."), std::string::npos) << refused.errors;
        // The reason once, on standard error and in the result file.
        EXPECT_EQ(occurrences(refused.errors, c.said), 1u) << refused.errors;
        EXPECT_EQ(occurrences(TempFolder::read(work.file("result.ini")), c.said), 1u)
            << TempFolder::read(work.file("result.ini"));
        EXPECT_TRUE(programmer.device.received().empty()) << "the programmer was contacted";
        EXPECT_EQ(TempFolder::read(work.file("counter.txt")), "1000\n");
    }
}

// A log that cannot be opened is said in the user's language, the system's reason too.
TEST_F(ProductionBatch, ALogThatCannotBeOpenedIsSaidInTheUsersLanguage)
{
    SimulatedProgrammer programmer;
    ASSERT_TRUE(programmer.start());
    ASSERT_EQ(mkdir(work.file("folder.jsonl").c_str(), 0755), 0);
    home.write("config/Qox/zentrim.cfg", "[setup]\nlanguage=de\n");
    const std::vector<std::string> args = withOption(production({programmer.device.path()}), "-log=", "folder.jsonl");
    const ProgramRun refused = run(args);
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    const std::string line = terminalText("Das Brennprotokoll '" + work.file("folder.jsonl") +
                                          "' kann nicht zum Anh\xE4ngen ge\xF6" "ffnet werden: Ist ein Ordner");
    EXPECT_EQ(occurrences(refused.errors, line), 1u) << refused.errors;
    EXPECT_EQ(refused.errors.find("Is a directory"), std::string::npos) << refused.errors;
    EXPECT_TRUE(programmer.device.received().empty()) << "the programmer was contacted";
}

// A log held by a run that does not let its lock go refuses the burn before the first byte;
// its line is never written without the lock.
TEST_F(ProductionBatch, ALogWhoseLockCannotBeHadRefusesBeforeAnyByte)
{
    SimulatedProgrammer programmer;
    ASSERT_TRUE(programmer.start());
    work.write("burns.jsonl", "");
    const int held = open(work.file("burns.jsonl").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const ProgramRun refused = run(production({programmer.device.path()}));
    close(held);
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_NE(refused.errors.find("is locked by another run"), std::string::npos) << refused.errors;
    EXPECT_TRUE(programmer.device.received().empty()) << "the programmer was contacted";
    EXPECT_EQ(TempFolder::read(work.file("counter.txt")), "1000\n");
    EXPECT_EQ(log(), "");
}

// A last line without its end (a full disk, a hand edit) does not swallow the next record.
TEST_F(ProductionBatch, ATornLastLineIsFollowedByWholeRecords)
{
    SimulatedProgrammer programmer;
    ASSERT_TRUE(programmer.start());
    const std::string torn = "{\"time\":\"2024-05-03T14:02:11.250+02:00\",\"host\":\"bench1\",\"result\":\"o";
    work.write("burns.jsonl", torn);
    const ProgramRun burn = run(production({programmer.device.path()}));
    EXPECT_EQ(burn.exitCode, 0) << burn.output;
    const std::vector<std::string> lines = linesOf(log());
    ASSERT_EQ(lines.size(), 3u) << log();
    EXPECT_EQ(lines[0], torn);
    EXPECT_EQ(jsonField(lines[1], "result"), "started") << lines[1];
    EXPECT_EQ(jsonField(lines[1], "serial"), "1000") << lines[1];
    EXPECT_EQ(jsonField(lines[2], "result"), "ok") << lines[2];
    EXPECT_EQ(lines[2].front(), '{');
    EXPECT_EQ(lines[2].back(), '}');
}

// A lot of five numbers: five boards, each record with the lot and the operator; the fifth
// says the lot is done, and the station then refuses the next board before its first byte.
TEST_F(ProductionBatch, ALotOfFiveStopsAfterTheFifthBoard)
{
    SimulatedProgrammer programmer;
    ASSERT_TRUE(programmer.start());
    std::vector<std::string> args = production({programmer.device.path()});
    args.insert(args.end(), {"-snlast=1004", "-lot=L-7 \"spring\"", "-operator=Ann"});
    for (int board = 0; board < 5; ++board) {
        SCOPED_TRACE("board " + std::to_string(board + 1));
        const ProgramRun burn = run(args);
        ASSERT_EQ(burn.exitCode, 0) << burn.output;
        EXPECT_EQ(programmer.serial(), 1000 + board);
        EXPECT_EQ(burn.output.find("The lot is done") != std::string::npos, board == 4) << burn.output;
    }
    SimulatedProgrammer next;
    ASSERT_TRUE(next.start());
    args = production({next.device.path()});
    args.insert(args.end(), {"-snlast=1004", "-lot=L-7 \"spring\"", "-operator=Ann"});
    const ProgramRun refused = run(args);
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_NE(refused.errors.find("The lot is done: its last number 1004 has been given"), std::string::npos)
        << refused.errors;
    EXPECT_TRUE(next.device.received().empty()) << "the programmer was contacted";
    EXPECT_EQ(TempFolder::read(work.file("counter.txt")), "1005\n");
    const std::vector<std::string> lines = linesOf(log());
    ASSERT_EQ(lines.size(), 11u) << log();
    for (const std::string& line : lines) {
        EXPECT_EQ(jsonField(line, "lot"), "L-7 \\\"spring\\\"") << line;
        EXPECT_EQ(jsonField(line, "operator"), "Ann") << line;
    }
}

// A number too large to count on is refused as such, naming it, before any byte: the counter
// at the largest number (the next could not be written) and a lot's last number past it.
TEST_F(ProductionBatch, ANumberTooLargeIsRefusedAsSuchNamingIt)
{
    struct Case {
        const char* counter;
        const char* last;
        std::string said;
    };
    const Case cases[] = {
        {"18446744073709551615\n", nullptr,
         "The counter file '" + work.file("counter.txt") + "' holds 18446744073709551615: the number is too large"},
        {"1000\n", "12345678901234567890123", "The last number of the lot '12345678901234567890123' is too large"},
        {"1000\n", "18446744073709551616", "The last number of the lot '18446744073709551616' is too large"},
        {"1000\n", "12a", "The last number of the lot '12a' is no decimal number"},
        {"12a\n", nullptr, "The counter file '" + work.file("counter.txt") + "' holds no number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        work.write("counter.txt", c.counter);
        SimulatedProgrammer programmer;
        ASSERT_TRUE(programmer.start());
        std::vector<std::string> args = production({programmer.device.path()});
        if (c.last)
            args.push_back(std::string("-snlast=") + c.last);
        const ProgramRun refused = run(args);
        EXPECT_EQ(refused.exitCode, 1) << refused.output;
        EXPECT_EQ(occurrences(refused.errors, c.said), 1u) << refused.errors;
        EXPECT_TRUE(programmer.device.received().empty()) << "the programmer was contacted";
        EXPECT_EQ(TempFolder::read(work.file("counter.txt")), c.counter);
    }
}

// Options that would burn something else than asked are refused with one line, before any byte.
TEST_F(ProductionBatch, OptionsThatWouldBurnOtherwiseThanAskedAreRefused)
{
    SimulatedProgrammer programmer;
    ASSERT_TRUE(programmer.start());
    const std::string port = "-c=" + programmer.device.path();
    struct Case {
        std::vector<std::string> args;
        const char* said;
    };
    const Case cases[] = {
        {{"-burn", "-b", "-p=TobrixLight", "-m=ATmega8", "-f=prog.hex", "-sna=flash:0x1F00", port},
         "-sna, -snf and -snlast need -sn (the counter file)"},
        {{"-burn", "-b", "-p=TobrixLight", "-m=ATmega8", "-f=prog.hex", "-snf=ZT-%06d", port, "-c=/dev/ttyS70"},
         "-sna, -snf and -snlast need -sn (the counter file)"},
        {{"-burn", "-b", "-p=TobrixLight", "-p=stk500v2", "-m=ATmega8", "-f=prog.hex", port, "-c=/dev/ttyS70"},
         "-p is given more than once"},
        {{"-burn", "-b", "-p=TobrixLight", "-m=ATmega8", "-m=ATmega88", "-f=prog.hex", port}, "-m is given more than once"},
        {{"-burn", "-b", "-p=TobrixLight", "-m=ATmega8", "-f=prog.hex", "-sn=counter.txt", "-snfirst=5",
          "-sna=flash:0x1F00", port},
         "-snfirst needs -db and -sn"},
        {{"-burn", "-b", "-p=TobrixLight", "-m=ATmega8", "-f=prog.hex", "-pdf=report.pdf", port}, "-pdf needs -report"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        std::vector<std::string> args = c.args;
        args.push_back("-o=refused.ini");
        const ProgramRun refused = run(args);
        EXPECT_EQ(refused.exitCode, 1) << refused.output;
        EXPECT_NE(refused.errors.find(c.said), std::string::npos) << refused.errors;
        EXPECT_EQ(refused.errors.find("Options ("), std::string::npos) << refused.errors;
        EXPECT_NE(TempFolder::read(work.file("refused.ini")).find("exitCode="), std::string::npos);
    }
    EXPECT_TRUE(programmer.device.received().empty()) << "the programmer was contacted";
}

// A team's counter in a setgid folder of mode 2775: root's first run, then two operators of
// the group, each with a primary group of their own, take numbers one after the other and
// append to one log. The lock file, the new counter and the log are the group's and writable
// by it.
TEST_F(ProductionBatch, TwoOperatorsOfOneGroupShareACounterAndALogInASetgidFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can run the program as other users";
    constexpr gid_t kTeam = 40200;
    constexpr uid_t kAnn = 40201;
    constexpr uid_t kBob = 40202;
    ASSERT_EQ(chown(work.path().c_str(), 0, kTeam), 0);
    ASSERT_EQ(chmod(work.path().c_str(), 02775), 0);
    ASSERT_EQ(chmod(work.file("counter.txt").c_str(), 0644), 0);
    ASSERT_EQ(chmod(temp.path().c_str(), 01777), 0);
    TempFolder annHome;
    TempFolder bobHome;
    giveTo(annHome.path(), kAnn, kAnn);
    giveTo(bobHome.path(), kBob, kBob);
    SimulatedProgrammer programmer;
    ASSERT_TRUE(programmer.start());
    ASSERT_EQ(chmod(programmer.device.path().c_str(), 0666), 0);
    const std::vector<std::string> env = {"LC_ALL=C.UTF-8", "TMPDIR=" + temp.path()};
    auto args = [&](const char* name) {
        std::vector<std::string> all = production({programmer.device.path()});
        all.push_back(std::string("-operator=") + name);
        return all;
    };

    const ProgramRun first = runAsUser(0, 0, {0}, args("root"), home.path(), work.path(), env);
    ASSERT_EQ(first.exitCode, 0) << first.output;
    for (const auto& [uid, name, serial] : {std::tuple<uid_t, const char*, int>{kAnn, "ann", 1001},
                                            std::tuple<uid_t, const char*, int>{kBob, "bob", 1002}}) {
        SCOPED_TRACE(name);
        const std::string& own = uid == kAnn ? annHome.path() : bobHome.path();
        const ProgramRun burn = runAsUser(uid, uid, {uid, kTeam}, args(name), own, work.path(), env);
        ASSERT_NE(burn.exitCode, 126) << "the child could not become the user";
        EXPECT_EQ(burn.exitCode, 0) << burn.output;
        EXPECT_EQ(programmer.serial(), serial);
    }
    EXPECT_EQ(TempFolder::read(work.file("counter.txt")), "1003\n");
    for (const char* file : {"counter.txt.lock", "burns.jsonl"}) {
        struct stat st {};
        ASSERT_EQ(stat(work.file(file).c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_gid, kTeam) << file;
        EXPECT_EQ(st.st_mode & 0060, 0060u) << file;
    }
    struct stat counter {};
    ASSERT_EQ(stat(work.file("counter.txt").c_str(), &counter), 0);
    EXPECT_EQ(counter.st_gid, kTeam);
    std::vector<std::string> operators;
    for (const std::string& line : resultsOf(log())) {
        EXPECT_EQ(jsonField(line, "result"), "ok") << line;
        operators.push_back(jsonField(line, "operator"));
    }
    EXPECT_EQ(operators, (std::vector<std::string>{"root", "ann", "bob"}));
}

// A small tmpfs of its own on a folder (as root), taken away with the object.
struct SmallTmpfs {
    std::string path;
    bool mounted = false;
    SmallTmpfs(const std::string& at, const char* size) : path(at)
    {
        mounted = mkdir(at.c_str(), 0755) == 0 &&
                  mount("tmpfs", at.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    }
    ~SmallTmpfs()
    {
        if (mounted)
            umount2(path.c_str(), MNT_DETACH);
    }
    // Fills it up to its last block.
    bool fill() const
    {
        const int fd = open((path + "/fill").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const std::string block(512, 'x');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        const bool full = errno == ENOSPC;
        close(fd);
        return full;
    }
};

// The log on a full disk: the burn is refused before any byte goes to the chip, the counter
// keeps its number and the log stays as it was, again at the next attempt.
TEST_F(ProductionBatch, ALogOnAFullDiskUsesUpNoNumber)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    SmallTmpfs disk(work.file("disk"), "64k");
    if (!disk.mounted)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    // A log of one whole page: the next line needs a block of its own.
    const std::string head = "{\"result\":\"ok\",\"pad\":\"";
    const std::string before = head + std::string(4096 - head.size() - 3, 'x') + "\"}\n";
    work.write("disk/burns.jsonl", before);
    ASSERT_TRUE(disk.fill());
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        SimulatedProgrammer programmer;
        ASSERT_TRUE(programmer.start());
        const ProgramRun burn = run(withOption(production({programmer.device.path()}), "-log=", "disk/burns.jsonl"));
        EXPECT_EQ(burn.exitCode, 1) << burn.output;
        EXPECT_NE(burn.errors.find("No space left on device"), std::string::npos) << burn.errors;
        EXPECT_NE(burn.errors.find("Nothing was burnt."), std::string::npos) << burn.errors;
        EXPECT_EQ(TempFolder::read(work.file("counter.txt")), "1000\n");
        EXPECT_EQ(TempFolder::read(work.file("disk/burns.jsonl")), before);
        const std::vector<uint8_t> chip = programmer.flash();
        EXPECT_TRUE(std::all_of(chip.begin(), chip.end(), [](uint8_t b) { return b == 0xFF; }))
            << "the chip was written";
    }
}

// A reader that goes away early (zentrim ... | head -1) does not end the burn: it burns to the
// end, the exit code and the result file are the burn's, and nothing is left in TMPDIR.
TEST_F(ProductionBatch, AReaderThatGoesAwayDoesNotEndTheBurn)
{
    SimulatedProgrammer programmer;
    ASSERT_TRUE(programmer.start());
    const ProgramRun burn = runPrepared(production({programmer.device.path()}, "-p=stk500v2"), home.path(),
                                        work.path(), {"LC_ALL=C.UTF-8", "TMPDIR=" + temp.path()}, [] {
                                            // Standard output a pipe whose reader has gone.
                                            int reader[2];
                                            if (pipe(reader) != 0)
                                                return false;
                                            close(reader[0]);
                                            return dup2(reader[1], 1) == 1;
                                        });
    EXPECT_EQ(burn.exitCode, 0) << burn.output;
    const std::vector<uint8_t> chip = programmer.flash();
    EXPECT_TRUE(std::equal(program.begin(), program.end(), chip.begin()));
    EXPECT_EQ(programmer.serial(), 1000);
    const std::string result = TempFolder::read(work.file("result.ini"));
    EXPECT_NE(result.find("exitCode=0"), std::string::npos) << result;
    EXPECT_TRUE(std::filesystem::is_empty(temp.path())) << "left in TMPDIR: "
                                                        << std::filesystem::directory_iterator(temp.path())->path();
    EXPECT_EQ(jsonField(resultsOf(log()).back(), "result"), "ok");
}

// A link a member of the group planted in the team's setgid folder (not sticky, owned by yet
// another user) is not followed by root's run, neither for the counter nor for the log:
// nothing is written through it.
TEST_F(ProductionBatch, ALinkAGroupMemberPlantedInTheTeamFolderIsNotFollowed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "links of other users can only be made as root";
    constexpr gid_t kTeam = 40300;
    constexpr uid_t kOwner = 40301;
    constexpr uid_t kMember = 40302;
    const std::string team = work.file("team");
    ASSERT_EQ(mkdir(team.c_str(), 0755), 0);
    ASSERT_EQ(chown(team.c_str(), kOwner, kTeam), 0);
    ASSERT_EQ(chmod(team.c_str(), 02775), 0);
    const std::string secret = work.write("secret", "root's own\n");
    const std::string ownCounter = work.write("own-counter.txt", "5000\n");
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    ASSERT_EQ(chmod(ownCounter.c_str(), 0600), 0);
    auto plant = [&](const std::string& to, const std::string& name) {
        ASSERT_EQ(symlink(to.c_str(), (team + "/" + name).c_str()), 0);
        ASSERT_EQ(lchown((team + "/" + name).c_str(), kMember, kTeam), 0);
    };
    plant(secret, "burns.jsonl");
    plant(ownCounter, "counter.txt");
    struct Case {
        const char* option;
        const char* value;
    };
    const Case cases[] = {{"-log=", "team/burns.jsonl"}, {"-sn=", "team/counter.txt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        SimulatedProgrammer programmer;
        ASSERT_TRUE(programmer.start());
        const std::vector<std::string> args = withOption(production({programmer.device.path()}), c.option, c.value);
        const ProgramRun refused = run(args);
        EXPECT_EQ(refused.exitCode, 1) << refused.output;
        EXPECT_NE(refused.errors.find("the link is not followed"), std::string::npos) << refused.errors;
        EXPECT_NE(refused.errors.find(work.file(c.value)), std::string::npos) << refused.errors;
        EXPECT_TRUE(programmer.device.received().empty()) << "the programmer was contacted";
        EXPECT_EQ(TempFolder::read(secret), "root's own\n");
        EXPECT_EQ(TempFolder::read(ownCounter), "5000\n");
        EXPECT_FALSE(std::filesystem::exists(ownCounter + ".lock"));
    }
}

// A counter or log that is a device is refused as such: nothing is made beside it (no lock
// file) and the device is not written. The device is one of the test's own (as /dev/null).
TEST_F(ProductionBatch, NothingIsMadeBesideADevice)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making a device node needs root";
    ASSERT_EQ(mknod(work.file("device").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    struct Case {
        const char* option;
        std::string said;
    };
    const Case cases[] = {{"-sn=", "The counter file '" + work.file("device") + "' is no regular file."},
                          {"-log=", "The burn log '" + work.file("device") + "' is no regular file."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        SimulatedProgrammer programmer;
        ASSERT_TRUE(programmer.start());
        const std::vector<std::string> args = withOption(production({programmer.device.path()}), c.option, "device");
        const ProgramRun refused = run(args);
        EXPECT_EQ(refused.exitCode, 1) << refused.output;
        EXPECT_EQ(occurrences(refused.errors, c.said), 1u) << refused.errors;
        EXPECT_TRUE(programmer.device.received().empty()) << "the programmer was contacted";
        for (const auto& entry : std::filesystem::directory_iterator(work.path())) {
            const std::string name = entry.path().filename();
            EXPECT_TRUE(name == "device" || name.rfind("device", 0) != 0) << "made beside the device: " << name;
        }
    }
}

// Through avrdude, with only the serial number going into the EEPROM: the protocol names the
// EEPROM image the number makes, as it names every memory burnt.
TEST_F(ProductionBatch, AnEepromOnlyTheSerialNumberFillsHasItsLine)
{
    SimulatedProgrammer programmer;
    ASSERT_TRUE(programmer.start());
    const std::vector<std::string> args =
        withOption(production({programmer.device.path()}, "-p=stk500v2"), "-sna=", "eeprom:0x20");
    const ProgramRun burn = run(args);
    ASSERT_EQ(burn.exitCode, 0) << burn.output;
    EXPECT_NE(burn.output.find("EEPROM: 'serial number' 41 Bytes"), std::string::npos) << burn.output;
    EXPECT_NE(burn.output.find("prog.hex' 64 Bytes"), std::string::npos) << burn.output;
    std::vector<uint8_t> eeprom;
    {
        std::lock_guard<std::mutex> held(programmer.lock);
        eeprom = programmer.sim->eeprom();
    }
    ASSERT_GE(eeprom.size(), 0x20 + kSerialSize);
    EXPECT_EQ(std::string(eeprom.begin() + 0x20, eeprom.begin() + 0x20 + kSerialSize), "ZT-001000");
}

// A programmer of one of the ways on a pty of its own, behind it a simulated chip whose flash
// can be read back. The device goes before the simulator that answers on it.
struct CutBench {
    std::mutex lock;
    std::shared_ptr<void> sim;
    std::function<std::vector<uint8_t>()> flash;
    PtyDevice device;

    template <class Sim, class Answer, class Flash>
    bool start(std::shared_ptr<Sim> own, Answer answer, Flash flashOf)
    {
        sim = own;
        flash = [this, own, flashOf] {
            std::lock_guard<std::mutex> held(lock);
            return flashOf(*own);
        };
        return device.start([this, own, answer](const uint8_t* d, size_t n, const platform::SerialLine& line) {
            std::lock_guard<std::mutex> held(lock);
            return answer(*own, d, n, line.baud);
        });
    }
};

// The programmer a board option burns through, on a bench of its own.
std::unique_ptr<CutBench> cutBench(const std::string& board)
{
    auto bench = std::make_unique<CutBench>();
    bool started = false;
    if (board == "-p=TobrixMk3") {
        started = bench->start(
            std::make_shared<TobrixMk3Sim>(),
            [](TobrixMk3Sim& sim, const uint8_t* d, size_t n, unsigned baud) { return sim.receive(d, n, baud); },
            [](TobrixMk3Sim& sim) { return sim.flash(); });
    } else if (board == "-p=Tobrix2") {
        // The MK2 in its AVR911 firmware mode.
        started = bench->start(
            std::make_shared<Tobrix2Sim>("a"),
            [](Tobrix2Sim& sim, const uint8_t* d, size_t n, unsigned baud) { return sim.receive(d, n, baud); },
            [](Tobrix2Sim& sim) { return sim.avr911.flash(); });
    } else if (board == "-p=Wendak") {
        std::vector<std::string> fields = WendakLineSim::defaultFields();
        fields[4] = "ATmega8";
        fields[7] = "8192";
        started = bench->start(
            std::make_shared<WendakLineSim>(fields),
            [](WendakLineSim& sim, const uint8_t* d, size_t n, unsigned baud) { return sim.receive(d, n, baud); },
            [](WendakLineSim& sim) { return sim.flash(); });
    } else {
        started = bench->start(
            std::make_shared<Stk500v2Sim>(),
            [](Stk500v2Sim& sim, const uint8_t* d, size_t n, unsigned) { return sim.receive(d, n); },
            [](Stk500v2Sim& sim) { return sim.flash(); });
    }
    EXPECT_TRUE(started);
    return bench;
}

// Whether the chip's flash begins with the first count bytes of image.
bool chipBegins(const std::vector<uint8_t>& chip, const std::vector<uint8_t>& image, size_t count)
{
    return chip.size() >= count && std::equal(image.begin(), image.begin() + long(count), chip.begin());
}

// A line cut in the middle of the flash: the record of the failed board claims no more than
// was confirmed written (avrdude's lines, or what our own drivers' programmers acknowledged):
// not the whole flash, and nothing of the EEPROM whose write never began.
TEST_F(ProductionBatch, ALineCutMidFlashClaimsOnlyWhatWasConfirmed)
{
    std::vector<uint8_t> big(3000);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = uint8_t(i * 13 + 1);
    work.write("big.hex", intelHex(big));
    work.write("data.eep", intelHex(std::vector<uint8_t>(9, 0x42)));
    for (const char* board : {"-p=stk500v2", "-p=TobrixLight", "-p=TobrixMk3", "-p=Tobrix2", "-p=Wendak"}) {
        SCOPED_TRACE(board);
        work.write("burns.jsonl", "");
        auto args = [&](const std::string& port) {
            std::vector<std::string> all = production({port}, board);
            for (std::string& arg : all) {
                if (arg == "-f=prog.hex")
                    arg = "-f=big.hex";
                if (arg.rfind("-sna=", 0) == 0)
                    arg = "-sna=flash:0x1800";
            }
            all.push_back("-e=data.eep");
            return all;
        };
        // What the programmer hears in a whole burn; the cut falls a third into it, in the flash.
        const std::unique_ptr<CutBench> whole = cutBench(board);
        const ProgramRun full = run(args(whole->device.path()));
        ASSERT_EQ(full.exitCode, 0) << full.output;
        const size_t heard = whole->device.received().size();
        const std::unique_ptr<CutBench> programmer = cutBench(board);
        programmer->device.injectLineFault(PtyDevice::LineFault::HangUp, heard / 3);
        const ProgramRun cut = run(args(programmer->device.path()));
        ASSERT_FALSE(cut.timedOut) << cut.output;
        EXPECT_EQ(cut.exitCode, 1) << cut.output;
        const std::vector<uint8_t> chip = programmer->flash();
        ASSERT_FALSE(chipBegins(chip, big, big.size())) << "the whole flash was written";
        ASSERT_TRUE(chipBegins(chip, big, 128)) << "the cut came before the flash";
        const std::string record = resultsOf(log()).back();
        EXPECT_NE(jsonField(record, "result"), "ok") << record;
        const std::string bytes = jsonField(record, "flashBytes");
        EXPECT_TRUE(bytes == "null" || std::stoll(bytes) < 3000) << record;
        EXPECT_EQ(jsonField(record, "eepromBytes"), "null") << record;
        EXPECT_EQ(jsonField(record, "eepromSha256"), "null") << record;
        // A whole burn's record claims both.
        const std::string good = resultsOf(log()).front();
        EXPECT_EQ(jsonField(good, "flashBytes"), std::to_string(big.size() + kSerialSize)) << good;
        EXPECT_EQ(jsonField(good, "eepromBytes"), "9") << good;
    }
}

} // namespace
