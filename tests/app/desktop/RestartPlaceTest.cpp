// The zentrim program, started again and again with its settings in a home folder of the
// test, opens where it was left each time: under the window manager openbox with the frame
// around it, and on a display without a window manager; a maximized window comes back
// maximized. It is closed as a person closes it.
#include "DesktopHarness.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

const std::string kZentrim = std::string(ZENTRIM_BINARY_DIR) + "/src/app/zentrim";

// One start of the program: what the window manager showed, and how the program ended.
struct Start {
    std::string output;   // what the program printed
    unsigned long window = 0;
    desktop::Box client;
    std::vector<long> frame;
    std::string states;
    int exitCode = -1;
};

Start startAndClose(const TempFolder& home, bool windowManager)
{
    Start start;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_CONFIG_HOME=", 0) != 0 && entry.rfind("TMPDIR=", 0) != 0)
            env.push_back(entry);
    }
    env.push_back("HOME=" + home.path());
    env.push_back("XDG_CONFIG_HOME=" + home.file("config"));
    env.push_back("TMPDIR=" + home.file("tmp"));
    mkdir(home.file("tmp").c_str(), 0700);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = kZentrim;
    char* argv[] = {program.data(), nullptr};
    // What the program says goes to a file of the test, shown when it fails.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, home.file("output.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &files, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0)
        return start;

    // The main window once it is shown, then a moment for the window manager. One xdotool
    // search can end early and empty (an X error when some window vanishes while it walks the
    // tree), so it is asked again until the time is up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    const auto running = [pid] {
        siginfo_t info{};
        return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    };
    while (!start.window && std::chrono::steady_clock::now() < deadline && running()) {
        const std::string id = desktop::output("timeout 5 xdotool search --onlyvisible --pid " + std::to_string(pid) +
                                               " --name 'Quelt Zentrim' 2>/dev/null | head -n 1");
        start.window = std::strtoul(id.c_str(), nullptr, 10);
        if (!start.window)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (start.window) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        start.client = desktop::geometry(start.window);
        start.frame = desktop::numbers(desktop::property(start.window, "_NET_FRAME_EXTENTS"));
        start.states = desktop::property(start.window, "_NET_WM_STATE");
        // Closed as a person closes it: the window manager's Alt+F4, or without one the
        // page's Quit (Tab from the page's start reaches it last).
        if (windowManager)
            std::system(("xdotool windowactivate --sync " + std::to_string(start.window) + " key alt+F4").c_str());
        else
            std::system("xdotool key shift+Tab Return");
    }
    // Ended within a minute, else it is ended here.
    int status = 0;
    for (int i = 0; i < 600; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            start.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            start.output = TempFolder::read(home.file("output.txt"));
            return start;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    start.output = TempFolder::read(home.file("output.txt"));
    return start;
}

std::string settingsOf(const TempFolder& home)
{
    return TempFolder::read(home.file("config/Qox/zentrim.cfg"));
}

void fourRestartsOpenWhereTheWindowWasLeft(bool windowManager)
{
    struct stat st;
    if (stat(kZentrim.c_str(), &st) != 0)
        GTEST_SKIP() << "the zentrim program is not built: " << kZentrim;
    TempFolder home;
    home.write("config/Qox/zentrim.cfg", "[Fenster]\nwinpos=200,120,840,680\nwinpostype=std\n");
    for (int round = 1; round <= 4; ++round) {
        SCOPED_TRACE("start " + std::to_string(round));
        Start start = startAndClose(home, windowManager);
        ASSERT_NE(start.window, 0u) << "no window shown; exit code " << start.exitCode << ":\n" << start.output;
        EXPECT_EQ(start.exitCode, 0) << start.output;
        // The window manager framed it (when there is one), and its client area lies where
        // it was.
        if (windowManager) {
            ASSERT_EQ(start.frame.size(), 4u);
            EXPECT_GT(start.frame[2], 0);
        }
        EXPECT_EQ(desktop::text(start.client), "200,120 840x680");
        EXPECT_NE(settingsOf(home).find("winpos=200,120,840,680"), std::string::npos) << settingsOf(home);
    }
}

} // namespace

TEST(RestartPlace, FourRestartsOpenWhereTheWindowWasLeft)
{
    fourRestartsOpenWhereTheWindowWasLeft(true);
}

TEST(RestartPlace, FourRestartsOpenWhereTheWindowWasLeftWithoutAWindowManager)
{
    if (desktop::onOwnScreen("1280x1024", 1, false))
        fourRestartsOpenWhereTheWindowWasLeft(false);
}

TEST(RestartPlace, AMaximizedWindowComesBackMaximized)
{
    struct stat st;
    if (stat(kZentrim.c_str(), &st) != 0)
        GTEST_SKIP() << "the zentrim program is not built: " << kZentrim;
    TempFolder home;
    home.write("config/Qox/zentrim.cfg", "[Fenster]\nwinpos=200,120,840,680\nwinpostype=max\n");
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("start " + std::to_string(round));
        Start start = startAndClose(home, true);
        ASSERT_NE(start.window, 0u) << "no window shown; exit code " << start.exitCode << ":\n" << start.output;
        EXPECT_EQ(start.exitCode, 0) << start.output;
        EXPECT_NE(start.states.find("_NET_WM_STATE_MAXIMIZED_VERT"), std::string::npos) << start.states;
        EXPECT_NE(start.states.find("_NET_WM_STATE_MAXIMIZED_HORZ"), std::string::npos) << start.states;
        const std::string settings = settingsOf(home);
        EXPECT_NE(settings.find("winpostype=max"), std::string::npos) << settings;
        // The place it had before it was maximized stays for when it is restored.
        EXPECT_NE(settings.find("winpos=200,120,840,680"), std::string::npos) << settings;
    }
}
