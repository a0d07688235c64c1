// Under the window manager openbox, with real clicks and keys: the window keeps what the user
// chose. A card ticked and a port typed are in the settings file at once and there after a
// restart, as is "Write fuses and lock bits" ticked with its flash file; a board key
// of the command line ticks its card; a configuration that cannot be
// saved (a read-only settings folder) is said once and ends with exit code 1, the old file
// intact; a window that closes after another saved keeps the other's keys; a run as root in
// another user's home leaves nothing there owned by root, and that user saves afterwards.
#include "../AppTestHarness.h"
#include "DesktopHarness.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using apptest::AppRun;
using desktop::evaluate;

const std::string kProgram = std::string(ZENTRIM_BINARY_DIR) + "/src/app/zentrim";

void letSettle(int ms = 400)
{
    platform::RunLoop::pumpFor(ms);
}

bool toolsThere()
{
    return std::system("command -v xdotool >/dev/null") == 0;
}

// A real click on the middle of the page's element, brought into view first.
bool clickOn(Fenster& window, const std::string& id)
{
    evaluate(window.view, "document.getElementById('" + id + "').scrollIntoView({block: 'center'}); 1");
    letSettle(200);
    GtkWidget* main = desktop::shownWindow("Quelt Zentrim");
    // The window is brought to the front first: another program's window may lie over it.
    if (desktop::activeWindow() != desktop::xidOf(main)) {
        std::system(("xdotool windowactivate --sync " + std::to_string(desktop::xidOf(main)) + " >/dev/null 2>&1").c_str());
        letSettle(300);
    }
    int x = 0, y = 0;
    if (!desktop::pagePointOnScreen(main, evaluate(window.view, desktop::middleScript(id)), x, y))
        return false;
    return desktop::clickAt(x, y);
}

// Text typed on the keyboard, key by key, to the window with the focus.
bool typeText(const std::string& text)
{
    return std::system(("xdotool type --delay 40 '" + text + "'").c_str()) == 0;
}

std::string checked(Fenster& window, const std::string& id)
{
    return evaluate(window.view, "String(document.getElementById('" + id + "').checked)");
}

std::string valueOf(Fenster& window, const std::string& id)
{
    return evaluate(window.view, "document.getElementById('" + id + "').value");
}

// Serves the window until what the step needs has come (a loaded machine may take long);
// false when it never came.
bool waitFor(const std::function<bool()>& come, int ceilingMs = 120000)
{
    return platform::RunLoop::pumpWhile([&] { return !come(); }, 20, ceilingMs);
}

// A card ticked by a click, the port field clicked and the port typed into it, each step
// once the one before has shown on the page.
void chooseCardAndPort(Fenster& window, const std::string& card, const std::string& field, const std::string& port)
{
    clickOn(window, card);
    waitFor([&] { return checked(window, card) == "true"; });
    clickOn(window, field);
    waitFor([&] { return evaluate(window.view, "document.activeElement ? document.activeElement.id : ''") == field; });
    typeText(port);
    waitFor([&] { return valueOf(window, field) == port; });
}

class SettingsDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
            GTEST_SKIP() << "needs a display (runs on its own Xvfb under openbox)";
        if (!toolsThere())
            GTEST_SKIP() << "needs xdotool";
        settingsPath = home.folder.file("config/Qox/zentrim.cfg");
    }

    apptest::HomeFolder home;
    TempFolder programFolder;
    ScriptedPresenter presenter;
    ScopedPresenter scopedPresenter{presenter};
    std::string settingsPath;
};

} // namespace

TEST_F(SettingsDesktop, ATickedProgrammerAndItsTypedPortAreThereAfterQuitAndRestart)
{
    // "Write fuses and lock bits", ticked with its flash file, stays ticked through both starts.
    const std::string hex = home.folder.write("prog.hex", ":0400000001020304F2\n:00000001FF\n");
    home.folder.write("config/Qox/zentrim.cfg", "[Data]\ndateiFlash=" + hex + "\nchkFuse=TRUE\n");
    {
        AppRun run({}, programFolder.path(), false);
        Fenster window;
        int ready = 0;
        bool done = false;
        std::string savedAtOnce;
        const int exitCode = run.run(window, [&] {
            if (done || !AppRun::pageReady(window) || ++ready < 20)
                return;
            done = true;
            chooseCardAndPort(window, "board_stk500v2", "portStk500", "/dev/ttyUSB3");
            // The keyboard leaves the field: the port is a choice made.
            desktop::pressKey("Tab");
            // The card and the port are in the file as soon as they are chosen.
            waitFor([&] {
                savedAtOnce = TempFolder::read(settingsPath);
                return iniSection(savedAtOnce, "Data")["portStk500"] == "/dev/ttyUSB3";
            });
            clickOn(window, "btnClose");
        });
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(exitCode, 0);
        EXPECT_EQ(iniSection(savedAtOnce, "Data")["board"], "stk500v2") << savedAtOnce;
        // The port left with Tab is a choice made as well: in the file before Quit.
        EXPECT_EQ(iniSection(savedAtOnce, "Data")["portStk500"], "/dev/ttyUSB3") << savedAtOnce;
    }
    const std::string saved = TempFolder::read(settingsPath);
    EXPECT_EQ(iniSection(saved, "Data")["board"], "stk500v2") << saved;
    EXPECT_EQ(iniSection(saved, "Data")["portStk500"], "/dev/ttyUSB3") << saved;
    EXPECT_EQ(iniSection(saved, "Data")["chkFuse"], "TRUE") << saved;

    AppRun run({}, programFolder.path(), false);
    Fenster window;
    int ready = 0;
    bool done = false;
    std::string ticked, port, fuses;
    run.run(window, [&] {
        if (done || !AppRun::pageReady(window) || ++ready < 20)
            return;
        done = true;
        ticked = checked(window, "board_stk500v2");
        port = valueOf(window, "portStk500");
        fuses = checked(window, "chkFuse");
        clickOn(window, "btnClose");
    });
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(ticked, "true");
    EXPECT_EQ(port, "/dev/ttyUSB3");
    EXPECT_EQ(fuses, "true");
    EXPECT_EQ(presenter.callCount(), 0u);
}

TEST_F(SettingsDesktop, EachBoardKeyOfTheCommandLineTicksItsCard)
{
    struct Case {
        std::vector<std::string> args;
        const char* card;
        const char* portField;   // nullptr: no port given
        const char* port;
        const char* mcu;
    };
    const std::string result = home.folder.file("r.ini");
    const Case cases[] = {
        {{"-p=Tobrix2"}, "board_Tobrix", nullptr, "", "ATmega8"},
        {{"-p=Tobrix", "-c=/dev/ttyUSB4"}, "board_Tobrix", "portTBX2", "/dev/ttyUSB4", "ATmega8"},
        {{"-cfg", "-p=stk500v2", "-c=/dev/ttyUSB5", "-m=ATmega16", "-o=" + result}, "board_stk500v2", "portStk500",
         "/dev/ttyUSB5", "ATmega16"},
        {{"-p=sonst", "-ps=usbasp", "-c=usb", "-m=ATmega8"}, "board_sonst", "portSonst", "usb", "ATmega8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.card);
        // A saved setting of another card does not win over the command line.
        home.folder.write("config/Qox/zentrim.cfg", "[Data]\nboard=TobrixMk3\nportStk500=/dev/ttyS0\n");
        AppRun run(c.args, programFolder.path(), false);
        Fenster window;
        int ready = 0;
        bool done = false;
        std::string ticked, port, mcu, tickedCount;
        run.run(window, [&] {
            if (done || !AppRun::pageReady(window) || ++ready < 20)
                return;
            done = true;
            ticked = checked(window, c.card);
            tickedCount = evaluate(window.view, "String(document.querySelectorAll(\"input[name='board']:checked\").length)");
            if (c.portField)
                port = valueOf(window, c.portField);
            mcu = valueOf(window, "mcu");
            clickOn(window, "btnClose");
        });
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(ticked, "true");
        EXPECT_EQ(tickedCount, "1");
        if (c.portField) {
            EXPECT_EQ(port, c.port);
        }
        EXPECT_EQ(mcu, c.mcu);
    }
}

TEST_F(SettingsDesktop, AConfigurationThatCannotBeSavedIsSaidOnceAndEndsWithOne)
{
    const std::string before = "[Data]\nboard=stk500v2\nportStk500=/dev/ttyUSB7\nmcu=ATmega8\n";
    home.folder.write("config/Qox/zentrim.cfg", before);
    const std::string folder = home.folder.file("config/Qox");
    // A folder nobody may write to, root included (the immutable attribute); where that
    // cannot be set, one this user may not write to.
    bool immutable = std::system(("chattr +i '" + settingsPath + "' '" + folder + "' 2>/dev/null").c_str()) == 0;
    if (!immutable) {
        chmod(settingsPath.c_str(), 0444);
        chmod(folder.c_str(), 0555);
        if (access(folder.c_str(), W_OK) == 0)
            GTEST_SKIP() << "no folder can be made read-only here";
    }
    struct Unlock {
        std::string files;
        bool immutable;
        ~Unlock()
        {
            if (immutable)
                std::system(("chattr -i " + files + " 2>/dev/null").c_str());
        }
    } unlock{"'" + settingsPath + "' '" + folder + "'", immutable};

    testing::internal::CaptureStderr();
    AppRun run({"-cfg", "-o=" + home.folder.file("r.ini")}, programFolder.path(), false);
    Fenster window;
    int ready = 0;
    bool done = false;
    const int exitCode = run.run(window, [&] {
        if (done || !AppRun::pageReady(window) || ++ready < 20)
            return;
        done = true;
        clickOn(window, "board_avrispmkII");
        letSettle();
        clickOn(window, "btnSave");
    });
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(exitCode, 1);
    // One box, naming the file and the reason; the same on stderr.
    const auto calls = presenter.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].text.find(settingsPath), std::string::npos) << calls[0].text;
    EXPECT_NE(calls[0].text.find("("), std::string::npos) << calls[0].text;
    EXPECT_NE(errors.find(settingsPath), std::string::npos) << errors;
    EXPECT_EQ(TempFolder::read(settingsPath), before);
}

namespace {

// One start of the real program, with the given environment changes, as the given user
// (0: as this process's user).
struct Started {
    pid_t pid = -1;
    unsigned long window = 0;
    Started() = default;
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    Started(Started&& other) noexcept : pid(other.pid), window(other.window) { other.pid = -1; }
    // A program a failed test left running is ended with it.
    ~Started()
    {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

Started startProgram(const std::map<std::string, std::string>& set, const std::string& output, uid_t user = 0)
{
    Started started;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        if (!set.count(name) && name != "XDG_CONFIG_HOME" && name != "XDG_CACHE_HOME" && name != "XDG_DATA_HOME" &&
            name != "GSETTINGS_BACKEND")
            env.push_back(entry);
    }
    for (const auto& [name, value] : set)
        if (!value.empty())
            env.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args;
    if (user != 0)
        args = {"/usr/bin/setpriv", "--reuid=" + std::to_string(user), "--regid=" + std::to_string(user),
                "--clear-groups", kProgram};
    else
        args = {kProgram};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    const int spawned = posix_spawn(&started.pid, argv[0], &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) {
        started.pid = -1;
        return started;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!started.window && std::chrono::steady_clock::now() < deadline) {
        const std::string id = desktop::output("timeout 5 xdotool search --onlyvisible --pid " +
                                               std::to_string(started.pid) + " --name 'Quelt Zentrim' 2>/dev/null | head -n 1");
        started.window = std::strtoul(id.c_str(), nullptr, 10);
        if (!started.window)
            letSettle(200);
        siginfo_t info{};
        if (waitid(P_PID, id_t(started.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0)
            break;
    }
    return started;
}

// Moves the program's window, closes it with the window manager's Alt+F4, and waits for its
// end; its exit code, -1 when it had to be killed.
int moveAndClose(Started& started, int x, int y, const std::string& settingsPath = "",
                 const std::string& placeBefore = "")
{
    if (started.window) {
        letSettle(1500);
        std::system(("xdotool windowmove --sync " + std::to_string(started.window) + " " + std::to_string(x) + " " +
                     std::to_string(y) + " >/dev/null 2>&1").c_str());
        // The place is written once the moving has stopped: the file says when the program saw it.
        if (settingsPath.empty())
            letSettle(2500);
        else
            waitFor([&] { return iniSection(TempFolder::read(settingsPath), "Fenster")["winpos"] != placeBefore; });
        std::system(("xdotool windowactivate --sync " + std::to_string(started.window) + " key alt+F4").c_str());
    }
    int status = 0;
    for (int i = 0; i < 600; ++i) {
        if (waitpid(started.pid, &status, WNOHANG) == started.pid) {
            started.pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        letSettle(100);
    }
    kill(started.pid, SIGKILL);
    waitpid(started.pid, &status, 0);
    started.pid = -1;
    return -1;
}

} // namespace

TEST_F(SettingsDesktop, AWindowClosingAfterAnotherSavedKeepsTheOthersKeys)
{
    struct stat st;
    if (stat(kProgram.c_str(), &st) != 0)
        GTEST_SKIP() << "the zentrim program is not built: " << kProgram;
    home.folder.write("config/Qox/zentrim.cfg", "[Data]\nboard=Tobrix\nportTBX2=/dev/ttyUSB1\n\n[Fenster]\n"
                                                "winpos=100,100,840,680\nwinpostype=std\n");
    // Window A: another process, started first; it read the file before B saved.
    TempFolder tmp;
    Started a = startProgram({{"HOME", home.folder.path()},
                              {"XDG_CONFIG_HOME", home.folder.file("config")},
                              {"TMPDIR", tmp.path()},
                              {"GSETTINGS_BACKEND", "memory"}},
                             home.folder.file("a.txt"));
    ASSERT_NE(a.window, 0u) << TempFolder::read(home.folder.file("a.txt"));

    // Window B, here: a card ticked and its port typed, then quit.
    {
        AppRun run({}, programFolder.path(), false);
        Fenster window;
        int ready = 0;
        bool done = false;
        run.run(window, [&] {
            if (done || !AppRun::pageReady(window) || ++ready < 20)
                return;
            done = true;
            chooseCardAndPort(window, "board_stk500v2", "portStk500", "/dev/ttyACM2");
            clickOn(window, "btnClose");
        });
        ASSERT_FALSE(run.timedOut);
    }
    // Window A is moved (its place is saved) and closed.
    EXPECT_EQ(moveAndClose(a, 300, 200, settingsPath, "100,100,840,680"), 0) << TempFolder::read(home.folder.file("a.txt"));
    const std::string saved = TempFolder::read(settingsPath);
    auto data = iniSection(saved, "Data");
    EXPECT_EQ(data["board"], "stk500v2") << saved;
    EXPECT_EQ(data["portStk500"], "/dev/ttyACM2") << saved;
    EXPECT_EQ(data["portTBX2"], "/dev/ttyUSB1") << saved;
    EXPECT_NE(iniSection(saved, "Fenster")["winpos"], "100,100,840,680") << saved;
}

TEST_F(SettingsDesktop, ARootRunInAnotherUsersHomeLeavesNothingOwnedByRootThere)
{
    struct stat st;
    if (stat(kProgram.c_str(), &st) != 0)
        GTEST_SKIP() << "the zentrim program is not built: " << kProgram;
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv";
    constexpr uid_t kUser = 12345;
    // The home of user 12345, in a folder that user may enter; its temporary files elsewhere.
    TempFolder base;
    chmod(base.path().c_str(), 0755);
    const std::string userHome = base.file("home");
    const std::string userTmp = base.file("tmp");
    std::filesystem::create_directories(userHome);
    std::filesystem::create_directories(userTmp);
    ASSERT_EQ(chown(userHome.c_str(), kUser, kUser), 0);
    ASSERT_EQ(chown(userTmp.c_str(), kUser, kUser), 0);
    const std::map<std::string, std::string> env = {{"HOME", userHome}, {"TMPDIR", userTmp}};

    // As root (sudo keeps HOME): the settings are made when the window's place is saved.
    Started root = startProgram(env, base.file("root.txt"));
    ASSERT_NE(root.window, 0u) << TempFolder::read(base.file("root.txt"));
    EXPECT_EQ(moveAndClose(root, 250, 150), 0) << TempFolder::read(base.file("root.txt"));
    const std::string settings = userHome + "/.config/Qox/zentrim.cfg";
    ASSERT_TRUE(std::filesystem::exists(settings)) << TempFolder::read(base.file("root.txt"));
    std::vector<std::string> rootOwned;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(userHome)) {
        struct stat es;
        if (lstat(entry.path().c_str(), &es) == 0 && es.st_uid == 0)
            rootOwned.push_back(entry.path().string());
    }
    EXPECT_TRUE(rootOwned.empty()) << rootOwned.size() << " owned by root, the first: " << rootOwned.front();
    const std::string afterRoot = TempFolder::read(settings);

    // The user's own run then saves its settings there.
    Started user = startProgram(env, base.file("user.txt"), kUser);
    ASSERT_NE(user.window, 0u) << TempFolder::read(base.file("user.txt"));
    EXPECT_EQ(moveAndClose(user, 350, 250), 0) << TempFolder::read(base.file("user.txt"));
    const std::string afterUser = TempFolder::read(settings);
    EXPECT_NE(iniSection(afterUser, "Fenster")["winpos"], iniSection(afterRoot, "Fenster")["winpos"]) << afterUser;
    EXPECT_EQ(TempFolder::read(base.file("user.txt")).find("could not be saved"), std::string::npos);
}
