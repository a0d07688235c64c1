// Why a batch run failed is read once where standard output and standard error lead to one
// place: a terminal, or one pipe (2>&1). Where they lead apart, each failure line stays on
// both, as scripts may read either. A value that cuts off ISP refused before any byte, a port
// where nothing answers, and a gang of two ports, one of them silent.
#include "IntelHexText.h"
#include "PtyDevice.h"
#include "Stk500v2Sim.h"
#include "TempFolder.h"
#include "ZentrimProgramRun.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <vector>

namespace {

enum class Streams { apart, pipe, terminal };

// The program with stdout and stderr into one pipe, or onto one terminal (a pty of the
// test's own); what it wrote there (without the terminal's carriage returns) and its exit code.
ProgramRun mergedRun(const std::vector<std::string>& args, Streams streams, const std::string& home,
                     const std::string& folder)
{
    ProgramRun run;
    int reader = -1;
    int writer = -1;
    if (streams == Streams::pipe) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            return run;
        reader = ends[0];
        writer = ends[1];
    } else {
        reader = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (reader < 0 || grantpt(reader) != 0 || unlockpt(reader) != 0)
            return run;
        writer = open(ptsname(reader), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    std::vector<std::string> env = toolEnvironment(home, {"LC_ALL=C.UTF-8"});
    std::vector<char*> envp = pointersOf(env);
    std::vector<std::string> all = zentrimArgv(args);
    std::vector<char*> argv = pointersOf(all);
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        if (in < 0 || dup2(in, 0) < 0 || dup2(writer, 1) < 0 || dup2(writer, 2) < 0 || chdir(folder.c_str()) != 0)
            _exit(126);
        execve(all[0].c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(writer);
    // Read to the end: the pipe's, or the terminal's once the program's side is closed (EIO).
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(reader, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            if (buffer[i] != '\r')
                run.output += buffer[i];
    }
    close(reader);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

size_t countOf(const std::string& text, const std::string& line)
{
    size_t count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size()))
        count += (at == 0 || text[at - 1] == '\n') && (at + line.size() == text.size() || text[at + line.size()] == '\n');
    return count;
}

std::vector<std::string> nonEmptyLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        if (end > begin)
            lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

TEST(FailureLines, AreReadOnceWhereStdoutAndStderrLeadToOnePlace)
{
    if (!zentrimBuilt())
        GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
    Stk500v2Sim mega(Stk500v2Sim::Target::atmega328p());
    PtyDevice megaLine;
    ASSERT_TRUE(megaLine.start([&](const uint8_t* d, size_t n, const platform::SerialLine&) { return mega.receive(d, n); }));
    Stk500v2Sim chip;
    PtyDevice chipLine;
    ASSERT_TRUE(chipLine.start([&](const uint8_t* d, size_t n, const platform::SerialLine&) { return chip.receive(d, n); }));
    PtyDevice silent;
    ASSERT_TRUE(silent.start());
    TempFolder home;
    TempFolder work;
    work.write("prog.hex", intelHex(std::vector<uint8_t>(64, 0x5A)));

    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* said;   // a word of the reason
        bool gang;          // the gang's own lines stand on stderr only
    };
    const Case cases[] = {
        {"a value that cuts off ISP",
         {"-burn", "-b", "-k", "-p=TobrixLight", "-m=ATmega328P", "-f=prog.hex", "-fh=59", "-c=" + megaLine.path()},
         "RSTDISBL", false},
        {"a port where nothing answers", {"-burn", "-b", "-k", "-p=TobrixLight", "-m=ATmega8", "-f=prog.hex",
                                          "-c=" + silent.path()}, silent.path().c_str(), false},
        {"a gang with a silent port", {"-burn", "-b", "-k", "-p=TobrixLight", "-m=ATmega8", "-f=prog.hex",
                                       "-c=" + chipLine.path(), "-c=" + silent.path()}, "FAILED", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun apart = runZentrimArgs(c.args, home.path(), work.path(), 240, {"LC_ALL=C.UTF-8"});
        ASSERT_FALSE(apart.timedOut);
        EXPECT_EQ(apart.exitCode, 1) << apart.output;
        EXPECT_NE(apart.errors.find(c.said), std::string::npos) << apart.errors;
        // Apart, a single run's failure lines stand on both streams.
        if (!c.gang) {
            for (const std::string& line : nonEmptyLines(apart.errors))
                EXPECT_EQ(countOf(apart.standard, line), 1u) << line << "\n" << apart.standard;
        }
        for (const Streams streams : {Streams::pipe, Streams::terminal}) {
            SCOPED_TRACE(streams == Streams::pipe ? "2>&1 into a pipe" : "on a terminal");
            const ProgramRun merged = mergedRun(c.args, streams, home.path(), work.path());
            EXPECT_EQ(merged.exitCode, 1) << merged.output;
            // Each line said on stderr apart is read once.
            for (const std::string& line : nonEmptyLines(apart.errors))
                EXPECT_EQ(countOf(merged.output, line), 1u) << line << "\n" << merged.output;
        }
    }
}

} // namespace
