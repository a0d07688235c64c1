// The console program runner against small shell programs: lines from both streams, exit
// codes, the running state, argument quoting, the working folder, the environment, and
// terminate; the waits woken by the child's end itself and by a cancel from another thread.
#include "RunLoop.h"
#include "SApplicationBasic.h"
#include "SConsolenAgent.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// Collects every line the runner hands on, as a derived output channel does.
class Collector : public SConsolenAgent {
public:
    void onOutput() override
    {
        ++outputCalls;
        SString line;
        while (getOutput(line))
            got.push_back(line.c_str());
    }
    void onFinished() override { ++finishedCalls; }

    // Runs to the end and lets the last poll happen.
    bool run(const SString& program, const SString& args, const SString& folder = "")
    {
        bool ok = runAndWait(program, args, folder);
        if (ok)
            platform::RunLoop::pumpWhile([this] { return finishedCalls == 0; }, 5, 5000);
        return ok;
    }

    std::vector<std::string> got;
    int outputCalls = 0;
    int finishedCalls = 0;
};

class SConsolenAgentTest : public ::testing::Test {
protected:
    SConsolenAgentTest()
    {
        app.setProgramFolder(tmp.path().c_str());
        // Prints each argument in brackets, one a line.
        script = tmp.write("args.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
        chmod(script.c_str(), 0755);
    }

    TempFolder tmp;
    SApplicationBasic app;
    std::string script;
};

}  // namespace

TEST_F(SConsolenAgentTest, LinesFromBothStreamsAndTheExitCode)
{
    Collector agent;
    ASSERT_TRUE(agent.run("/bin/sh", "-c \"printf 'one\\r\\ntwo\\n'; printf 'bad\\n' >&2; exit 3\""));
    EXPECT_EQ(agent.getExitCode(), 3);
    EXPECT_EQ(agent.getState(), 3);
    EXPECT_TRUE(agent.isFinished());
    EXPECT_EQ(agent.finishedCalls, 1);
    std::vector<std::string> sorted = agent.got;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"bad", "one", "two"}));
}

TEST_F(SConsolenAgentTest, PartialLinesOfTheTwoStreamsStaySeparate)
{
    Collector agent;
    ASSERT_TRUE(agent.run("/bin/sh",
                          "-c \"printf out-par; sleep 0.5; printf 'err line\\n' >&2; sleep 0.5; printf 'tial\\n'\""));
    EXPECT_EQ(agent.got, (std::vector<std::string>{"err line", "out-partial"}));
}

TEST_F(SConsolenAgentTest, ZeroBytesAndAnUnfinishedLastLine)
{
    Collector agent;
    ASSERT_TRUE(agent.run("/bin/sh", "-c \"printf 'a\\000b\\nlast'\""));
    EXPECT_EQ(agent.got, (std::vector<std::string>{"ab", "last"}));
}

// Many lines read before any is taken, then taken one by one (the list gives the taken ones
// up in blocks on the way): each once, in order, with the line ends of a progress bar gone.
TEST_F(SConsolenAgentTest, ThousandsOfLinesTakenLaterComeEachOnceInOrder)
{
    SConsolenAgent agent;
    ASSERT_TRUE(agent.runAndWait("/bin/sh", "-c \"i=1; while [ $i -le 5000 ]; do printf '%d\\r\\r\\n' $i; "
                                            "i=$((i + 1)); done\"", ""));
    std::vector<std::string> got;
    SString line;
    while (agent.getOutput(line))
        got.push_back(line.c_str());
    ASSERT_EQ(got.size(), 5000u);
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], std::to_string(i + 1)) << i;
    EXPECT_FALSE(agent.getOutput(line));
}

// What the child prints reaches the caller as the program's text: UTF-8 made cp1252 (a
// character cp1252 lacks in its escaped form), bytes that are no UTF-8 as they are, the
// carriage returns of a progress bar left out.
TEST_F(SConsolenAgentTest, EachLineIsTheProgramsTextOfWhatWasPrinted)
{
    struct Case {
        const char* printed;   // a printf format
        std::string line;
    };
    const Case cases[] = {
        {"avrdude: plain", "avrdude: plain"},
        {"Datei \\303\\244\\303\\266.hex", "Datei \xE4\xF6.hex"},
        {"\\344\\270\\255 x", "\x81{4E2D} x"},
        {"bad \\377 byte", "bad \xFF byte"},
        {"\\342\\202\\254 and \\377", "\xE2\x82\xAC and \xFF"},
        {"50%%\\r100%%\\r", "50%100%"},
        {"", ""},
    };
    std::string script = "-c \"";
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        script += std::string("printf '") + c.printed + "\\n'; ";
        expected.push_back(c.line);
    }
    script += "\"";
    Collector agent;
    ASSERT_TRUE(agent.run("/bin/sh", script.c_str()));
    EXPECT_EQ(agent.got, expected);
}

// Long lines held before any is taken, then taken one by one (the bytes of the taken ones
// given up on the way): each whole and in order.
TEST_F(SConsolenAgentTest, LongLinesTakenLaterComeWholeInOrder)
{
    SConsolenAgent agent;
    std::vector<std::string> expected;
    std::string all;
    for (int i = 0; i < 12; ++i) {
        const std::string number = std::to_string(i);
        expected.push_back(std::string(200000 - number.size(), ' ') + number);
        all += (i ? "\r\n" : "") + expected.back();
    }
    agent.addOutput(all.c_str());
    SString line;
    for (const std::string& want : expected) {
        ASSERT_TRUE(agent.getOutput(line)) << want.substr(want.size() - 2);
        ASSERT_EQ(std::string(line.c_str()), want);
    }
    EXPECT_FALSE(agent.getOutput(line));
}

TEST_F(SConsolenAgentTest, RunningStateWhileTheChildSleepsAndTerminate)
{
    SConsolenAgent agent;
    EXPECT_EQ(agent.getState(), 0);
    EXPECT_EQ(agent.getExitCode(), -1);
    ASSERT_TRUE(agent.start("/bin/sh", "-c \"printf 'abc\\r\\ndef'; sleep 30\"", ""));
    EXPECT_EQ(agent.getState(), 2);
    EXPECT_FALSE(agent.isFinished());
    EXPECT_EQ(agent.getExitCode(), 259);
    // While it runs, the piece after the last line end waits for its line end.
    SString line;
    ASSERT_TRUE(platform::RunLoop::pumpWhile([&] { return !agent.getOutput(line); }, 5, 5000));
    EXPECT_STREQ(line.c_str(), "abc");
    EXPECT_FALSE(agent.getOutput(line));
    EXPECT_STREQ(agent.sOutput.c_str(), "def");
    EXPECT_FALSE(agent.start("/bin/true", "", ""));   // one child at a time

    EXPECT_TRUE(agent.terminate());
    EXPECT_TRUE(agent.isFinished());
    EXPECT_NE(agent.getExitCode(), 0);   // ended by a signal
    EXPECT_NE(agent.getExitCode(), 259);
    EXPECT_TRUE(agent.terminate());      // nothing left to end
}

TEST_F(SConsolenAgentTest, SignalEndsGiveNonZeroCodes)
{
    Collector agent;
    ASSERT_TRUE(agent.run("/bin/sh", "-c \"kill -9 $$\""));
    EXPECT_EQ(agent.getExitCode(), 128 + 9);
}

TEST_F(SConsolenAgentTest, ArgumentsFollowTheCRuntimeQuotingRules)
{
    struct Case {
        const char* args;
        std::vector<std::string> argv;
    };
    const Case cases[] = {
        {"-U flash:w:\"/tmp/a b.hex\":i", {"[-U]", "[flash:w:/tmp/a b.hex:i]"}},
        {"\"a b\" c", {"[a b]", "[c]"}},
        {"  x \t y  ", {"[x]", "[y]"}},
        {"a\\\\b", {"[a\\\\b]"}},
        {"a\\\"b", {"[a\"b]"}},
        {"a\\\\\"b c\"", {"[a\\b c]"}},
        {"\"a\"\"b\"", {"[a\"b]"}},
        {"\"\" x", {"[]", "[x]"}},
        {"-p m8 -c stk500v2 -P /dev/ttyUSB0", {"[-p]", "[m8]", "[-c]", "[stk500v2]", "[-P]", "[/dev/ttyUSB0]"}},
    };
    for (const Case& c : cases) {
        Collector agent;
        ASSERT_TRUE(agent.run(script.c_str(), c.args)) << c.args;
        EXPECT_EQ(agent.got, c.argv) << c.args;
    }
}

TEST_F(SConsolenAgentTest, WorkingFolderGivenOrTheApplicationFolder)
{
    std::filesystem::create_directories(tmp.file("work"));
    const std::string work = std::filesystem::canonical(tmp.file("work")).string();
    const std::string appFolder = std::filesystem::canonical(tmp.path()).string();
    Collector a;
    ASSERT_TRUE(a.run("pwd", "", work.c_str()));
    EXPECT_EQ(a.got, (std::vector<std::string>{work}));
    Collector b;
    ASSERT_TRUE(b.run("pwd", "", ""));
    EXPECT_EQ(b.got, (std::vector<std::string>{appFolder}));
    // A relative program path is taken from our own folder, not the child's.
    Collector c;
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(tmp.path());
    const bool ran = c.run("./args.sh", "x", work.c_str());
    std::filesystem::current_path(before);
    ASSERT_TRUE(ran);
    EXPECT_EQ(c.got, (std::vector<std::string>{"[x]"}));
}

TEST_F(SConsolenAgentTest, EnvironmentIsBuiltForTheChildOnly)
{
    const std::string ourPath = getenv("PATH");
    ScopedEnv unset("ZT_VALUE", std::nullopt);
    Collector agent;
    agent.setEnvironment("ZT_VALUE=1=2\r\nPATH+=:/zentrim/tools");
    for (int run = 0; run < 2; ++run) {
        agent.got.clear();
        agent.finishedCalls = 0;
        ASSERT_TRUE(agent.run("sh", "-c \"echo $ZT_VALUE; echo $PATH\""));
        EXPECT_EQ(agent.got, (std::vector<std::string>{"1", ourPath + ":/zentrim/tools"})) << run;
    }
    EXPECT_EQ(getenv("ZT_VALUE"), nullptr);
    EXPECT_EQ(std::string(getenv("PATH")), ourPath);

    // An append that is already there changes nothing; a program is found on the child's PATH.
    std::filesystem::create_directories(tmp.file("bin"));
    const std::string tool = tmp.write("bin/zentrim-tool", "#!/bin/sh\necho tool \"$PATH\"\n");
    chmod(tool.c_str(), 0755);
    Collector found;
    SString env("PATH=/usr/bin:/bin:");
    env += tmp.file("bin").c_str();
    env += "\r\nPATH+=";
    env += tmp.file("bin").c_str();
    found.setEnvironment(env);
    ASSERT_TRUE(found.run("zentrim-tool", ""));
    EXPECT_EQ(found.got, (std::vector<std::string>{"tool /usr/bin:/bin:" + tmp.file("bin")}));
}

TEST_F(SConsolenAgentTest, LineModeOffGivesEverythingAtOnce)
{
    SConsolenAgent agent;
    agent.bLineMode = false;
    ASSERT_TRUE(agent.runAndWait("/bin/sh", "-c \"printf 'a\\nb\\nc'\"", ""));
    SString text;
    ASSERT_TRUE(agent.getOutput(text));
    EXPECT_STREQ(text.c_str(), "a\nb\nc");
    EXPECT_FALSE(agent.getOutput(text));
}

TEST_F(SConsolenAgentTest, AddOutputAndClearOutput)
{
    Collector agent;
    agent.addOutput("a\r\nb");
    EXPECT_EQ(agent.outputCalls, 1);
    EXPECT_EQ(agent.got, (std::vector<std::string>{"a", "b"}));
    // A piece of the program's own is translated as any text of its own is; an empty text
    // is one empty line.
    agent.got.clear();
    agent.addOutput("x~~y\r\n~~userAbort~~Abbruch durch Nutzer\r\n\r\n");
    agent.addOutput("");
    const SString own("~~userAbort~~Abbruch durch Nutzer");
    ASSERT_STRNE(own.c_str(), "~~userAbort~~Abbruch durch Nutzer");
    EXPECT_EQ(agent.got, (std::vector<std::string>{"x~~y", own.c_str(), "", "", ""}));

    SConsolenAgent plain;
    plain.addOutput("x\r\ny");
    plain.clearOutput();
    SString text;
    EXPECT_FALSE(plain.getOutput(text));
}

TEST_F(SConsolenAgentTest, StdinReachesTheChild)
{
    Collector agent;
    ASSERT_TRUE(agent.start("/bin/sh", "-c \"read x; echo got $x\"", ""));
    EXPECT_TRUE(agent.write("hello\n"));
    ASSERT_TRUE(platform::RunLoop::pumpWhile([&] { return agent.finishedCalls == 0; }, 5, 5000));
    EXPECT_EQ(agent.got, (std::vector<std::string>{"got hello"}));
}

TEST_F(SConsolenAgentTest, MissingProgramFailsWithTheSystemText)
{
    SConsolenAgent agent;
    EXPECT_FALSE(agent.start("/nonexistent/zentrim-no-such-tool", "-x", ""));
    EXPECT_FALSE(agent.sLastError.isEmpty());
    EXPECT_EQ(agent.getState(), 0);
    EXPECT_FALSE(agent.start("zentrim-no-such-tool", "", ""));
}

TEST_F(SConsolenAgentTest, ManyLinesArriveWhole)
{
    // More than a pipe holds, and lines longer than one read chunk.
    Collector agent;
    ASSERT_TRUE(agent.run("/bin/sh", "-c \"i=0; while [ $i -lt 3000 ]; do printf '%0100d\\n' $i; i=$((i+1)); done\""));
    ASSERT_EQ(agent.got.size(), 3000u);
    EXPECT_EQ(agent.got.front(), std::string(100, '0'));
    EXPECT_EQ(agent.got.back(), std::string(96, '0') + "2999");
}

TEST_F(SConsolenAgentTest, CancelAllEndsRunningChildrenAndRefusesStartsUntilAllowed)
{
    SConsolenAgent first;
    SConsolenAgent second;
    ASSERT_TRUE(first.start("/bin/sleep", "30", ""));
    ASSERT_TRUE(second.start("/bin/sleep", "30", ""));
    SConsolenAgent::cancelAll();
    // Each child ends at its runner's next look.
    EXPECT_TRUE(first.isFinished());
    EXPECT_TRUE(second.isFinished());
    EXPECT_EQ(first.getExitCode(), 128 + 15);

    SConsolenAgent later;
    EXPECT_FALSE(later.start("/bin/true", "", ""));
    EXPECT_STREQ(later.sLastError.c_str(), "Abbruch durch Nutzer");
    SConsolenAgent::allowStart();
    ASSERT_TRUE(later.start("/bin/sleep", "30", ""));
    // A child started after the cancel is not ended by it.
    EXPECT_FALSE(later.isFinished());
    EXPECT_TRUE(later.terminate());
}

// The child ends while a program it started holds its pipes open: the end itself wakes the
// wait (a wait that only watched the pipes would sleep through it until its time-out).
TEST_F(SConsolenAgentTest, TheChildsEndWakesTheWaitWhilePipesStayOpen)
{
    SConsolenAgent agent;
    ASSERT_TRUE(agent.start("/bin/sh", "-c \"sleep 30 & echo $!; exit 3\"", ""));
    // Each wait ends on the output, on the child's end or on another event of the loop; the
    // end must be seen before the time-out, however many other wakes come first.
    bool woken = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (woken && !agent.isFinished() && std::chrono::steady_clock::now() < until)
        woken = agent.waitForOutput(20000);
    EXPECT_TRUE(woken) << "the wait ran into its time-out";
    EXPECT_TRUE(agent.isFinished());
    EXPECT_EQ(agent.getExitCode(), 3);
    SString line;
    ASSERT_TRUE(agent.getOutput(line));
    const int helper = line.toInt();
    ASSERT_GT(helper, 1);
    ::kill(helper, SIGKILL);
}

// Cancel on one thread while a runner waits on another: the runner wakes and ends its child.
TEST_F(SConsolenAgentTest, ACancelWakesARunnerWaitingOnAnotherThread)
{
    std::atomic<bool> started{false};
    bool woken = false;
    int exitCode = 0;
    std::thread runner([&] {
        platform::RunLoop::attachThread();
        SConsolenAgent agent;
        if (!agent.start("/bin/sleep", "30", "")) {
            started = true;
            return;
        }
        started = true;
        woken = agent.waitForOutput(20000);
        agent.isFinished();
        exitCode = agent.getExitCode();
    });
    while (!started)
        std::this_thread::yield();
    SConsolenAgent::cancelAll();
    runner.join();
    SConsolenAgent::allowStart();
    EXPECT_TRUE(woken) << "the wait ran into its time-out";
    EXPECT_EQ(exitCode, 128 + 15);
}
