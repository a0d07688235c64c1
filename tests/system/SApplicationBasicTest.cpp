/*
 * Checks where the application object finds, creates and saves its settings files, how it reads
 * its arguments, and how it hands out temporary files, waits and tracks the current instance. Home
 * points HOME and the machine-wide root into a temporary folder before a settings file is opened.
 * The tests then compare what the object holds in memory with what lies on disk, because a fresh
 * user file appears only with a save or at the object's end.
 */
#include "SApplicationBasic.h"

#include "Presenter.h"
#include "Process.h"
#include "RunLoop.h"
#include "SFileSystem.h"
#include "TempFolder.h"
#include "SStringText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A temporary HOME with XDG_CONFIG_HOME unset (or pointed somewhere), machine settings
// under the same folder, and a program called "tool".
struct Home {
    // The order of the members matters: HOME needs dir's path, and app, declared last, is
    // destroyed first. Whatever it saves at its end still goes into the temporary folder, not into
    // the real home.
    TempFolder dir;
    ScopedEnv home{"HOME", dir.path()};
    ScopedEnv xdg{"XDG_CONFIG_HOME", std::nullopt};
    SApplicationBasic app;
    Home()
    {
        // The last part of this path names the settings file: /opt/zentrim/tool gives tool.cfg.
        app.setProgramPath("/opt/zentrim/tool");
        SApplicationBasic::setComputerConfigRoot((dir.path() + "/etc-xdg").c_str());
    }
    // The root is set through a static call and outlives app, so it must be put back or the next
    // test would inherit a deleted folder.
    ~Home() { SApplicationBasic::setComputerConfigRoot(""); }
};

TEST(SApplicationBasicTest, SettingsFilesLiveInTheXdgFolders)
{
    Home h;
    EXPECT_EQ(str(h.app.getUserConfigPath()), h.dir.path() + "/.config/Qox/tool.cfg");
    EXPECT_EQ(str(h.app.getComputerConfigPath()), h.dir.path() + "/etc-xdg/Qox/tool.cfg");
    {
        // Hides the member of the same name; at the end of the block the variable is unset again,
        // so the next block starts from the default.
        ScopedEnv xdg("XDG_CONFIG_HOME", h.dir.path() + "/cfg");
        EXPECT_EQ(str(h.app.getUserConfigPath()), h.dir.path() + "/cfg/Qox/tool.cfg");
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "relative/cfg");   // not absolute: ignored
        EXPECT_EQ(str(h.app.getUserConfigPath()), h.dir.path() + "/.config/Qox/tool.cfg");
    }
    SApplicationBasic::setComputerConfigRoot("");
    EXPECT_EQ(str(h.app.getComputerConfigPath()), "/etc/xdg/Qox/tool.cfg");
}

TEST(SApplicationBasicTest, UserFileIsMadeAndTheOlderFileCopiedInOnce)
{
    Home h;
    std::string older = h.dir.write(".config/tool.cfg", "[setup]\r\nlanguage=en\r\n");
    ASSERT_TRUE(h.app.openUserConfigFile());
    std::string path = h.dir.path() + "/.config/Qox/tool.cfg";
    EXPECT_EQ(str(h.app.userConfig.getPath()), path);
    EXPECT_EQ(str(h.app.userConfig.getValue("setup", "language")), "en");
    EXPECT_TRUE(std::filesystem::exists(older));   // the older file stays
    // Its settings go into the new file when settings are saved.
    EXPECT_FALSE(std::filesystem::exists(path));
    h.app.userConfig.setValue("Data", "mcu", "ATmega8");
    ASSERT_TRUE(h.app.userConfig.save());
    // The copied text had CRLF line ends; the saved file has LF alone and a blank line between the
    // sections.
    EXPECT_EQ(TempFolder::read(path), "[setup]\nlanguage=en\n\n[Data]\nmcu=ATmega8\n");

    // A second call neither reopens nor rereads.
    h.dir.write(".config/Qox/tool.cfg", "[setup]\r\nlanguage=fr\r\n");
    EXPECT_TRUE(h.app.openUserConfigFile());
    EXPECT_EQ(str(h.app.userConfig.getValue("setup", "language")), "en");

    // Once the new file exists, the older one is not copied again.
    h.app.userConfig.close();
    h.dir.write(".config/tool.cfg", "[setup]\r\nlanguage=it\r\n");
    ASSERT_TRUE(h.app.openUserConfigFile());
    // The three languages tell the sources apart: en was the value already in memory, fr stands in
    // the new file and it in the older one.
    EXPECT_EQ(str(h.app.userConfig.getValue("setup", "language")), "fr");
}

TEST(SApplicationBasicTest, FreshUserFileIsCreatedAndSavedAtTheEnd)
{
    TempFolder dir;
    ScopedEnv home("HOME", dir.path());
    ScopedEnv xdg("XDG_CONFIG_HOME", dir.path() + "/x");
    {
        SApplicationBasic app;
        app.setProgramPath("tool");
        ASSERT_TRUE(app.openUserConfigFile());
        // In memory a fresh file is a single CRLF; the saved text below does not start with that
        // empty line.
        EXPECT_EQ(str(app.userConfig.getText()), "\r\n");
        // Made when first saved: a run that saves nothing leaves neither file nor folder.
        EXPECT_FALSE(std::filesystem::exists(dir.path() + "/x"));
        // There is no save() here: the end of app writes the change, so the file can be read only
        // after this block.
        app.userConfig.setValue("setup", "language", "de");
    }
    EXPECT_EQ(TempFolder::read(dir.path() + "/x/Qox/tool.cfg"), "[setup]\nlanguage=de\n");
}

TEST(SApplicationBasicTest, MachineFileIsMadeWhereItMayBeWritten)
{
    Home h;
    ASSERT_TRUE(h.app.openComputerConfigFile());
    EXPECT_EQ(str(h.app.computerConfig.getPath()), h.dir.path() + "/etc-xdg/Qox/tool.cfg");
    EXPECT_FALSE(h.app.computerConfig.isReadOnly());
}

TEST(SApplicationBasicTest, MachineFileOpensReadOnlyWhenLocked)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write every file";
    Home h;
    std::string path = h.dir.write("etc-xdg/Qox/tool.cfg", "[PortMap]\r\nCOM3=/dev/ttyUSB0\r\n");
    chmod(path.c_str(), 0444);
    ASSERT_TRUE(h.app.openComputerConfigFile());
    EXPECT_TRUE(h.app.computerConfig.isReadOnly());
    EXPECT_EQ(str(h.app.computerConfig.getValue("PortMap", "COM3")), "/dev/ttyUSB0");
}

TEST(SApplicationBasicTest, MissingProgramNameIsReported)
{
    Home h;
    ScriptedPresenter presenter;
    ScopedPresenter scope(presenter);
    h.app.setProgramPath("");
    EXPECT_FALSE(h.app.openUserConfigFile());
    EXPECT_FALSE(h.app.openComputerConfigFile());
    ASSERT_EQ(presenter.callCount(), 2u);
    EXPECT_EQ(presenter.calls()[0].caption, "Fehler !");
    // The message is UTF-8, with C3 9C for the capital U umlaut. The literal is split after it
    // because the b that follows is a hex digit and would be drawn into the escape.
    EXPECT_EQ(presenter.calls()[0].text,
              "Fehler in SApplication::openUserConfigFile(..): Der Dateiname der Anwendung konnte nicht "
              "ermittelt werden.\r\nEventuell haben Sie diese Funktion vor der Verarbeitung der "
              "\xC3\x9C" "bergabeparameter (z.B. in einem Konstruktor) aufgerufen.");
    // rfind with position 0 can match only at the start, so this is a test of the prefix.
    EXPECT_EQ(presenter.calls()[1].text.rfind("Fehler in SApplication::openComputerConfigFile(..): ", 0), 0u);
}

TEST(SApplicationBasicTest, ArgumentsComeFromArgvInCp1252)
{
    SApplicationBasic app;
    // A new object already holds the arguments of the running test program, before readCommandLine
    // is called.
    ASSERT_GT(app.arguments.getCount(), 0);
    EXPECT_NE(str(app.getProgramPath()).find("test_system"), std::string::npos);
    EXPECT_EQ(str(app.getProgramFolder()), std::filesystem::path(platform::ownExecutablePath()).parent_path().string());

    char a0[] = "/usr/bin/zentrim";
    char a1[] = "-f=/home/u/m\xC3\xBC" "ll.hex";
    char a2[] = "two words";
    char* argv[] = {a0, a1, a2};
    app.readCommandLine(3, argv);
    // The count includes the program's own name, and the new list replaces the earlier one instead
    // of adding to it.
    ASSERT_EQ(app.arguments.getCount(), 3);
    // The umlaut comes in as the two UTF-8 bytes C3 BC and is kept as the one cp1252 byte FC.
    EXPECT_EQ(str(app.arguments.getAt(1)), "-f=/home/u/m\xFCll.hex");
    EXPECT_EQ(str(app.arguments.getAt(2)), "two words");
    EXPECT_EQ(str(app.getProgramPath()), "/usr/bin/zentrim");
}

TEST(SApplicationBasicTest, TemporaryNamesAreTakenAtomicallyAndDeletedAtTheEnd)
{
    TempFolder dir;
    ScopedEnv tmp("TMPDIR", dir.path());
    // In the run's own folder.
    const std::string run = str(SFileSystem::getRunTempFolder());
    ASSERT_EQ(run.rfind(dir.path() + "/_tmpQoxRes", 0), 0u) << run;
    // Occupies the first name, so numbering has to go on with qoxtmp1. substr cuts off the folder
    // and its slash because write() wants a relative path.
    const std::string taken = dir.write(run.substr(dir.path().size() + 1) + "qoxtmp0.hex", "taken");
    std::string first, second;
    {
        SApplicationBasic app;
        first = str(app.getTempFileName("hex"));
        second = str(app.getTempFileName("hex"));
        EXPECT_EQ(first, run + "qoxtmp1.hex");
        EXPECT_EQ(second, run + "qoxtmp2.hex");
        // The file exists as soon as its name is handed out, which keeps the name from being given
        // twice.
        EXPECT_TRUE(std::filesystem::exists(second));
        std::string own = dir.write("own.txt", "x");
        app.registerTempFile(own.c_str());
    }
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_FALSE(std::filesystem::exists(second));
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/own.txt"));
    // A file that was in the way but not made or registered by app must survive its end.
    EXPECT_EQ(TempFolder::read(taken), "taken");
}

TEST(SApplicationBasicTest, WaitKeepsTheLoopGoingUntilTimeOrFlag)
{
    SApplicationBasic app;
    // The result is 1 when the time runs out and 0 when the flag is cleared first.
    EXPECT_EQ(app.wait(20), 1);

    int goOn = 1;
    // The task is queued for this same thread, so it can run only if wait() keeps the loop going;
    // otherwise the flag would stay 1 until the ten seconds are over.
    platform::RunLoop::postTask(platform::RunLoop::currentThreadId(), [&goOn] { goOn = 0; });
    EXPECT_EQ(app.wait(10000, &goOn), 0);

    int stays = 1;
    EXPECT_EQ(app.wait(20, &stays), 1);
}

TEST(SApplicationBasicTest, InstanceIsTheNewestObject)
{
    SApplicationBasic& before = SApplicationBasic::instance();
    {
        SApplicationBasic mine;
        EXPECT_EQ(&SApplicationBasic::instance(), &mine);
    }
    // When the newest object goes, the one before it is the instance again.
    EXPECT_EQ(&SApplicationBasic::instance(), &before);
}

// A user file that is no regular file or is too large is not read (the defaults hold) and
// never written; a run that must keep the settings reads an ordinary file but writes
// nothing, and makes neither file nor folder.
TEST(SApplicationBasicTest, UserFilesThatCannotBeSettingsAndKeptSettingsStayAsTheyAre)
{
    struct Case {
        const char* name;
        bool readOnly;
        std::function<void(const std::string& path)> make;
        bool opens;
    };
    const std::string text = "[setup]\r\nlanguage=en\r\n";
    const Case cases[] = {
        {"pipe", false, [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, false},
        {"too large", false,
         [&](const std::string& p) {
             std::ofstream(p, std::ios::binary) << text;
             // One byte over the limit. The file still begins with valid settings, so reading it
             // in spite of its size would give en instead of the default de.
             ASSERT_EQ(truncate(p.c_str(), SApplicationBasic::kMaxConfigFileSize + 1), 0);
         },
         false},
        {"kept", true, [&](const std::string& p) { std::ofstream(p, std::ios::binary) << text; }, true},
        {"kept and missing", true, [](const std::string&) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        const std::string path = str(h.app.getUserConfigPath());
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        c.make(path);
        struct stat before {};
        // lstat looks at the entry without opening it; opening a pipe that has no writer would
        // block.
        const bool existed = lstat(path.c_str(), &before) == 0;
        h.app.setSettingsReadOnly(c.readOnly);
        EXPECT_EQ(h.app.openUserConfigFile(), c.opens);
        EXPECT_EQ(str(h.app.userConfig.getValue("setup", "language", "de")), c.opens ? "en" : "de");
        h.app.userConfig.setValue("setup", "language", "fr");
        // The result is not checked, because what counts is that the entry on disk stays the same.
        h.app.userConfig.save();
        EXPECT_EQ(h.app.openUserConfigFile(), c.opens);   // asked again: still the same answer
        struct stat after {};
        EXPECT_EQ(lstat(path.c_str(), &after) == 0, existed);
        if (existed) {
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_size, before.st_size);
            EXPECT_EQ(after.st_mtime, before.st_mtime);
        }
    }
}

} // namespace
