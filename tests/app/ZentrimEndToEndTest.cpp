// The zentrim program itself, started without a display (as a calling program or a build
// script would), burning through the real avrdude into the STK500v2 simulator on a
// pseudo-terminal; exit codes, the simulator's memories and what the terminal shows.
#include "PtyDevice.h"
#include "Stk500v2Sim.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const std::string kProgram = std::string(ZENTRIM_BINARY_DIR) + "/src/app/zentrim";

struct ToolRun {
    int exitCode = -1;
    bool timedOut = false;
    std::string output;   // stdout and stderr together
};

// Runs zentrim with the arguments, no display, the settings in home; ends it after
// timeoutSeconds.
ToolRun runZentrim(const std::vector<std::string>& args, const std::string& home, const std::string& folder,
               int timeoutSeconds = 240)
{
    ToolRun run;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        for (const char* drop : {"DISPLAY=", "WAYLAND_DISPLAY=", "HOME=", "XDG_CONFIG_HOME="})
            if (entry.rfind(drop, 0) == 0)
                entry.clear();
        if (!entry.empty())
            env.push_back(entry);
    }
    env.push_back("HOME=" + home);
    env.push_back("XDG_CONFIG_HOME=" + home + "/config");
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> all = {kProgram};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeFd[2];
    if (pipe(pipeFd) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipeFd[0]);
    posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFd[1]);
    if (spawned != 0) {
        close(pipeFd[0]);
        return run;
    }
    int waited = 0;
    char buffer[4096];
    for (;;) {
        pollfd p{pipeFd[0], POLLIN, 0};
        int ready = poll(&p, 1, 100);
        if (ready > 0) {
            ssize_t n = read(pipeFd[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            run.output.append(buffer, static_cast<size_t>(n));
            continue;
        }
        waited += 100;
        if (waited > timeoutSeconds * 1000) {
            run.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
    }
    close(pipeFd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class ZentrimEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        struct stat st;
        if (stat(kProgram.c_str(), &st) != 0)
            GTEST_SKIP() << "the zentrim program is not built: " << kProgram;
    }
    // The simulator on a pty; false when none could be made or avrdude is missing.
    bool startSimulator()
    {
        if (system("command -v avrdude >/dev/null") != 0)
            return false;
        return device.start(
            [this](const uint8_t* d, size_t n, const platform::SerialLine&) { return sim.receive(d, n); });
    }
    std::string writeHex(const std::string& name)
    {
        // 16 bytes at 0: a jump table fragment.
        return work.write(name, ":100000000C9434000C9446000C9446000C9446006A\r\n:00000001FF\r\n");
    }

    TempFolder home;
    TempFolder work;
    Stk500v2Sim sim;
    PtyDevice device;
};

TEST_F(ZentrimEndToEnd, BatchBurnWritesTheFlashAndEndsWithZero)
{
    if (!startSimulator())
        GTEST_SKIP() << "needs avrdude and a pseudo-terminal";
    writeHex("prog.hex");
    ToolRun run = runZentrim({"-burn", "-b", "-k", "-p=stk500v2", "-c=" + device.path(), "-m=ATmega8", "-f=prog.hex"},
                         home.path(), work.path());
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::vector<uint8_t> flash = sim.flash();
    const std::vector<uint8_t> expected = {0x0C, 0x94, 0x34, 0x00, 0x0C, 0x94, 0x46, 0x00,
                                           0x0C, 0x94, 0x46, 0x00, 0x0C, 0x94, 0x46, 0x00};
    ASSERT_GE(flash.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), flash.begin()));
    EXPECT_EQ(flash[16], 0xFF);
    EXPECT_NE(run.output.find("OK"), std::string::npos) << run.output;
}

TEST_F(ZentrimEndToEnd, WithoutCloseOnSuccessAnUnattendedRunEndsToo)
{
    if (!startSimulator())
        GTEST_SKIP() << "needs avrdude and a pseudo-terminal";
    writeHex("prog.hex");
    ToolRun run = runZentrim({"-burn", "-b", "-p=stk500v2", "-c=" + device.path(), "-m=ATmega8", "-f=prog.hex"},
                         home.path(), work.path());
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

TEST_F(ZentrimEndToEnd, ABurnForAnotherControllerEndsWithOne)
{
    if (!startSimulator())
        GTEST_SKIP() << "needs avrdude and a pseudo-terminal";
    writeHex("prog.hex");
    ToolRun run = runZentrim({"-burn", "-b", "-k", "-p=stk500v2", "-c=" + device.path(), "-m=ATmega328P", "-f=prog.hex"},
                         home.path(), work.path());
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(sim.flash()[0], 0xFF);
}

TEST_F(ZentrimEndToEnd, TheLowFuseOfTheCommandLineIsWritten)
{
    if (!startSimulator())
        GTEST_SKIP() << "needs avrdude and a pseudo-terminal";
    writeHex("prog.hex");
    ASSERT_NE(sim.lfuse(), 0xE4);
    ToolRun run = runZentrim(
        {"-burn", "-b", "-k", "-p=stk500v2", "-c=" + device.path(), "-m=ATmega8", "-f=prog.hex", "-fl=E4"},
        home.path(), work.path());
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(sim.lfuse(), 0xE4) << run.output;
    EXPECT_EQ(sim.flash()[0], 0x0C);
}

TEST_F(ZentrimEndToEnd, AFlashFileThatIsNotThereEndsWithOne)
{
    ToolRun run = runZentrim({"-burn", "-b", "-p=stk500v2", "-c=/dev/null", "-m=ATmega8", "-f=missing.hex"},
                         home.path(), work.path());
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("missing.hex"), std::string::npos) << run.output;
}

TEST_F(ZentrimEndToEnd, AParseErrorEndsWithOneAndTheParsersText)
{
    ToolRun run = runZentrim({"-p=NoSuchBoard"}, home.path(), work.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("Fehler: ung\xC3\xBCltiger Wert f\xC3\xBCr Kommandozeilenparameter: board"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Fehlerhafter Aufruf"), std::string::npos) << run.output;

    // With English chosen the caption is English.
    home.write("config/Qox/zentrim.cfg", "[setup]\r\nlanguage=en\r\n");
    ToolRun unknown = runZentrim({"--nothing"}, home.path(), work.path());
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_NE(unknown.output.find("wrong call"), std::string::npos) << unknown.output;
    EXPECT_NE(unknown.output.find("unbekannter Kommandozeilenparameter: nothing"), std::string::npos)
        << unknown.output;
}

TEST_F(ZentrimEndToEnd, ARunThatNeedsAPersonEndsWithOneWithoutADisplay)
{
    struct Case {
        std::vector<std::string> args;
    };
    const Case cases[] = {{{}}, {{"-burn", "-f=prog.hex"}}, {{"-cfg", "-o=r.ini"}}, {{"-cfg", "-b", "-o=r.ini"}}};
    for (const Case& c : cases) {
        ToolRun run = runZentrim(c.args, home.path(), work.path());
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find("-b"), std::string::npos) << run.output;
    }
    struct stat st;
    EXPECT_NE(stat(work.file("r.ini").c_str(), &st), 0);
}

} // namespace
