#include "Process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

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

TEST(ProcessTest, KnowsItsOwnExecutable)
{
    EXPECT_NE(platform::ownExecutablePath().find("test_platform_ProcessTest"), std::string::npos);
    std::vector<std::string> args = platform::ownArguments();
    ASSERT_FALSE(args.empty());
    EXPECT_NE(args[0].find("test_platform_ProcessTest"), std::string::npos);
}

}  // namespace
