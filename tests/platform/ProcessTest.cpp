#include "Process.h"

#include "ProcessState.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

using platform::Process;
using platform::splitCommandLine;

namespace {

struct SplitCase {
    const char* text;
    std::vector<std::string> expected;
};

TEST(ProcessTest, SplitsCommandLinesLikeTheCRuntime)
{
    const SplitCase cases[] = {
        {"", {}},
        {"   ", {}},
        {"a b\tc", {"a", "b", "c"}},
        {"  -p m8  -c stk500v2 ", {"-p", "m8", "-c", "stk500v2"}},
        {"\"a b\" c", {"a b", "c"}},
        {"-U flash:w:\"my file.hex\":i", {"-U", "flash:w:my file.hex:i"}},
        {"\"\" x", {"", "x"}},
        {"a\\\\b", {"a\\\\b"}},                 // backslashes not before a quote stay
        {"a\\\"b", {"a\"b"}},                   // \" is a literal quote
        {"a\\\\\"b c\"", {"a\\b c"}},           // \\" gives one backslash and opens quotes
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}}, // "" inside quotes
        {"\"open end", {"open end"}},
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(splitCommandLine(c.text), c.expected) << c.text;
}

TEST(ProcessTest, ReportsExitCodesAndOutput)
{
    Process p;
    Process::Options o;
    o.argv = {"/bin/sh", "-c", "echo out; echo err >&2; exit 3"};
    o.redirect = true;
    ASSERT_TRUE(p.start(o));
    ASSERT_TRUE(p.waitFor(10000));
    EXPECT_EQ(p.exitCode(), 3);
    std::string out, err;
    p.readOutput(out);
    p.readError(err);
    EXPECT_EQ(out, "out\n");
    EXPECT_EQ(err, "err\n");
}

TEST(ProcessTest, RunsInTheGivenFolderAndEnvironment)
{
    Process p;
    Process::Options o;
    std::vector<std::string> env = {"ZT_VALUE=42"};
    o.argv = {"sh", "-c", "pwd; echo $ZT_VALUE"};   // found on PATH of this process
    o.workingDirectory = "/";
    o.environment = &env;
    o.redirect = true;
    ASSERT_TRUE(p.start(o));
    ASSERT_TRUE(p.waitFor(10000));
    std::string out;
    p.readOutput(out);
    EXPECT_EQ(out, "/\n42\n");
}

TEST(ProcessTest, MissingProgramOrFolderFailsToStart)
{
    Process p;
    Process::Options o;
    o.argv = {"/nonexistent/zentrim-no-such-program"};
    EXPECT_FALSE(p.start(o));
    EXPECT_EQ(p.lastError(), ENOENT);
    EXPECT_EQ(p.exitCode(), -1);

    o.argv = {"zentrim-no-such-program-on-path"};
    EXPECT_FALSE(p.start(o));
    EXPECT_EQ(p.lastError(), ENOENT);

    o.argv = {"/bin/true"};
    o.workingDirectory = "/nonexistent-folder";
    EXPECT_FALSE(p.start(o));
}

TEST(ProcessTest, TerminateEndsARunningChild)
{
    Process p;
    Process::Options o;
    o.argv = {"/bin/sleep", "30"};
    ASSERT_TRUE(p.start(o));
    EXPECT_FALSE(p.waitFor(50));
    EXPECT_EQ(p.exitCode(), Process::STILL_RUNNING);
    EXPECT_TRUE(p.terminate());
    EXPECT_FALSE(p.isRunning());
    EXPECT_EQ(p.exitCode(), 128 + SIGTERM);
}

TEST(ProcessTest, WritesToTheChildsInput)
{
    Process p;
    Process::Options o;
    o.argv = {"/bin/cat"};
    o.redirect = true;
    ASSERT_TRUE(p.start(o));
    EXPECT_TRUE(p.write("hello\n"));
    p.closeInput();
    ASSERT_TRUE(p.waitFor(10000));
    std::string out;
    p.readOutput(out);
    EXPECT_EQ(out, "hello\n");
    EXPECT_EQ(p.exitCode(), 0);
}

TEST(ProcessTest, WritingToAChildThatHasGoneFails)
{
    Process p;
    Process::Options o;
    o.argv = {"/bin/true"};
    o.redirect = true;
    ASSERT_TRUE(p.start(o));
    ASSERT_TRUE(p.waitFor(10000));
    EXPECT_FALSE(p.write(std::string(100000, 'x')));   // no SIGPIPE ends this test
}

TEST(ProcessTest, AChildThatDiesWithItsParentStartsAsAnyOther)
{
    for (bool dies : {false, true}) {
        SCOPED_TRACE(dies);
        Process p;
        Process::Options o;
        std::vector<std::string> env = {"ZT_VALUE=42"};
        o.argv = {"sh", "-c", "pwd; echo $ZT_VALUE; read x; echo \"$x\" >&2; exit 3"};
        o.workingDirectory = "/";
        o.environment = &env;
        o.redirect = true;
        o.dieWithParent = dies;
        ASSERT_TRUE(p.start(o));
        EXPECT_TRUE(p.write("in\n"));
        p.closeInput();
        ASSERT_TRUE(p.waitFor(10000));
        EXPECT_EQ(p.exitCode(), 3);
        std::string out, err;
        p.readOutput(out);
        p.readError(err);
        EXPECT_EQ(out, "/\n42\n");
        EXPECT_EQ(err, "in\n");

        Process missing;
        o.redirect = false;
        o.workingDirectory.clear();
        o.environment = nullptr;
        for (const char* program : {"/nonexistent/zentrim-no-such-program", "zentrim-no-such-program-on-path"}) {
            o.argv = {program};
            EXPECT_FALSE(missing.start(o)) << program;
            EXPECT_EQ(missing.lastError(), ENOENT) << program;
        }
        o.argv = {"/bin/true"};
        o.workingDirectory = "/nonexistent-folder";
        EXPECT_FALSE(missing.start(o));
    }
}

// Starts "sleep 30" from a child process that then ends; the sleep's pid.
pid_t sleepOfAnEndedParent(bool dies)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t middle = fork();
    if (middle == 0) {
        close(fds[0]);
        Process p;
        Process::Options o;
        o.argv = {"/bin/sleep", "30"};
        o.dieWithParent = dies;
        pid_t pid = p.start(o) ? p.pid() : -1;
        ssize_t written = write(fds[1], &pid, sizeof pid);
        _exit(written == sizeof pid ? 0 : 1);
    }
    close(fds[1]);
    pid_t pid = -1;
    if (middle < 0 || read(fds[0], &pid, sizeof pid) != sizeof pid)
        pid = -1;
    close(fds[0]);
    int status = 0;
    if (middle > 0)
        waitpid(middle, &status, 0);
    return pid;
}

TEST(ProcessTest, AChildThatDiesWithItsParentIsNeverLeftAlone)
{
    pid_t orphan = sleepOfAnEndedParent(false);
    ASSERT_GT(orphan, 0);
    pid_t follower = sleepOfAnEndedParent(true);
    ASSERT_GT(follower, 0);
    // The kernel sends the signal as the parent ends; wait until it has arrived.
    for (int i = 0; i < 1000 && processState(follower) != 0 && processState(follower) != 'Z'; ++i) {
        timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    char followerState = processState(follower);
    EXPECT_TRUE(followerState == 0 || followerState == 'Z') << followerState;
    char orphanState = processState(orphan);
    EXPECT_TRUE(orphanState != 0 && orphanState != 'Z') << orphanState;
    kill(orphan, SIGKILL);
}

TEST(ProcessTest, KnowsItsOwnExecutable)
{
    EXPECT_NE(platform::ownExecutablePath().find("test_platform"), std::string::npos);
    std::vector<std::string> args = platform::ownArguments();
    ASSERT_FALSE(args.empty());
    EXPECT_NE(args[0].find("test_platform"), std::string::npos);
}

}  // namespace

// A whole file is read as it is; a FIFO or a device in its place is not waited on.
TEST(ProcessTest, ReadWholeFileTakesOnlyARegularFile)
{
    char folder[] = "/tmp/zentrim-readwhole.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/file";
    const std::string fifo = std::string(folder) + "/fifo";
    std::string bytes(70000, 'x');
    bytes[5] = '\0';
    std::ofstream(file, std::ios::binary) << bytes;
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string read;
    EXPECT_TRUE(platform::readWholeFile(file.c_str(), read));
    EXPECT_EQ(read, bytes);
    EXPECT_FALSE(platform::readWholeFile(fifo.c_str(), read));   // would block if opened to read
    EXPECT_EQ(read, "");
    EXPECT_FALSE(platform::readWholeFile((std::string(folder) + "/missing").c_str(), read));
    EXPECT_EQ(platform::readWholeFile("/proc/self/cmdline").empty(), false);
    unlink(file.c_str());
    unlink(fifo.c_str());
    rmdir(folder);
}
