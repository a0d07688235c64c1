// The settings: the sixteen defaults, priority overrides, the setting events 10000-10008,
// and loading and saving the section "Data" of the user settings file; no value of a run
// alone is kept there; a save another program holds off is written by the next one; a root
// run in another user's home follows no link of it out of it.
#include "ZentrimConfig.h"

#include "HomeOwner.h"
#include "SEvent.h"
#include "SFileIni.h"
#include "WorkflowTestEnv.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Sends one event straight to the settings; returns the handler's result.
int sendLine(ZentrimConfig& config, SEvent& event, int kind, const char* text = "", int target = 90000)
{
    event.target = target;
    event.kind = kind;
    event.text = text;
    return config.onEvent(&event);
}

TEST(ZentrimConfigTest, DefaultsAreTheSeventeenInTheirOrder)
{
    ZentrimConfig config;
    EXPECT_EQ(str(config.sectionName), "Data");
    config.setValue("board", "Wendak");
    config.setValue("extra", "x");
    config.setDefaults();
    // Existing keys keep their place and get the default; others stay.
    EXPECT_EQ(str(config.toString("=", ";")),
              "board=Tobrix;extra=x;chkFlash=FALSE;dateiFlash=;chkEEprom=FALSE;dateiEEprom=;chkFuse=FALSE;"
              "chkFuseDontAsk=FALSE;chkFuseLow=FALSE;fuseLow=;chkFuseHigh=FALSE;fuseHigh=;chkFuseExt=FALSE;"
              "fuseExt=;chkLock=FALSE;lock=;mcu=ATmega8;fusesByName=;");

    ZentrimConfig fresh;
    fresh.setDefaults();
    EXPECT_EQ(fresh.getMap().getCount(), 17);
    SString key, value;
    ASSERT_TRUE(fresh.getMap().getAt(0, key, value));
    EXPECT_EQ(str(key), "chkFlash");
    ASSERT_TRUE(fresh.getMap().getAt(15, key, value));
    EXPECT_EQ(str(key), "mcu");
    ASSERT_TRUE(fresh.getMap().getAt(16, key, value));
    EXPECT_EQ(str(key), "fusesByName");
    EXPECT_EQ(str(fresh.getValue("board")), "Tobrix");
    EXPECT_EQ(str(fresh.getValue("mcu")), "ATmega8");
    EXPECT_EQ(str(fresh.getValue("absent")), "");
    EXPECT_FALSE(fresh.getMap().hasKey("absent"));
}

TEST(ZentrimConfigTest, OnlyTrueIsTrue)
{
    ZentrimConfig config;
    struct Case {
        const char* value;
        bool expected;
    };
    for (Case c : {Case{"TRUE", true}, Case{"true", false}, Case{"1", false}, Case{"FALSE", false}, Case{"", false}}) {
        config.setValue("chkFlash", c.value);
        EXPECT_EQ(config.isTrue("chkFlash"), c.expected) << c.value;
    }
}

TEST(ZentrimConfigTest, PriorityKeysOverrideWhenNotEmpty)
{
    ZentrimConfig config;
    EXPECT_EQ(str(ZentrimConfig::getPriorityKey("port")), "priorityPort");
    EXPECT_EQ(str(ZentrimConfig::getPriorityKey("mcu")), "priorityMcu");
    config.setValue("port", "/dev/ttyUSB0");
    EXPECT_EQ(str(config.getPriorityValue("port")), "/dev/ttyUSB0");
    config.setValue("priorityPort", "");
    EXPECT_EQ(str(config.getPriorityValue("port")), "/dev/ttyUSB0");
    config.setValue("priorityPort", "/dev/ttyACM1");
    EXPECT_EQ(str(config.getPriorityValue("port")), "/dev/ttyACM1");
    EXPECT_EQ(str(config.getValue("port")), "/dev/ttyUSB0");
}

TEST(ZentrimConfigTest, SettingEventsAreHandledAndAnswered)
{
    ZentrimConfig config;
    SEvent event;

    // 10001 stores key=value (split at the first "="), 10000 answers with priority.
    EXPECT_EQ(sendLine(config, event, 10001, "dateiFlash=/tmp/a=b.hex"), 1);
    EXPECT_EQ(event.kind, 1);
    EXPECT_EQ(str(config.getValue("dateiFlash")), "/tmp/a=b.hex");
    sendLine(config, event, 10001, "lonely");
    EXPECT_TRUE(config.getMap().hasKey("lonely"));
    EXPECT_EQ(str(config.getValue("lonely")), "");
    sendLine(config, event, 10001, "mcu=ATmega168");
    sendLine(config, event, 10001, "priorityMcu=ATmega328P");
    EXPECT_EQ(sendLine(config, event, 10000, "mcu"), 1);
    EXPECT_EQ(event.kind, 1);
    EXPECT_EQ(str(event.result), "ATmega328P");

    // 10002 empties every priority override.
    sendLine(config, event, 10002);
    EXPECT_EQ(str(config.getValue("priorityMcu")), "");
    EXPECT_TRUE(config.getMap().hasKey("priorityMcu"));
    sendLine(config, event, 10000, "mcu");
    EXPECT_EQ(str(event.result), "ATmega168");

    // 10003 to 10007 switch the modes on and name the result file.
    EXPECT_FALSE(config.configMode || config.batchMode || config.closeOnOk || config.fusesMode);
    for (int kind : {10003, 10004, 10005, 10007})
        EXPECT_EQ(sendLine(config, event, kind), 1) << kind;
    EXPECT_TRUE(config.configMode && config.batchMode && config.closeOnOk && config.fusesMode);
    sendLine(config, event, 10006, "/tmp/result.ini");
    EXPECT_EQ(str(config.outFile), "/tmp/result.ini");

    // 10008 names the programming interface of a letter; another letter is still handled.
    struct Case {
        const char* letter;
        const char* answer;
    };
    for (Case c : {Case{"i", "ISP"}, Case{"p", "Parallel-HV"}, Case{"s", "Serial-HV"}, Case{"t", "TPI"},
                   Case{"T", "TPI-HV"}}) {
        event.result = "";
        EXPECT_EQ(sendLine(config, event, 10008, c.letter), 1);
        EXPECT_EQ(str(event.result), c.answer) << c.letter;
    }
    event.result = "before";
    EXPECT_EQ(sendLine(config, event, 10008, "x"), 1);
    EXPECT_EQ(event.kind, 1);
    EXPECT_EQ(str(event.result), "before");

    // Other kinds and targets pass on unchanged.
    EXPECT_EQ(sendLine(config, event, 20000), 0);
    EXPECT_EQ(event.kind, 20000);
    EXPECT_EQ(sendLine(config, event, 10001, "board=x", 10000), 0);
    EXPECT_EQ(event.kind, 10001);
    EXPECT_EQ(str(config.getValue("board")), "");
}

TEST(ZentrimConfigTest, LoadLaysTheSavedValuesOverTheDefaults)
{
    WorkflowEnv env;
    env.dir.write("config/Qox/zentrim.cfg",
                  "[setup]\r\nlanguage=de\r\n[Data]\r\nboard=TobrixMk3\r\nportTBX3=/dev/ttyACM0\r\n"
                  "dudePath=/opt/avrdude/bin\r\n");
    ZentrimConfig config;
    config.setDefaults();
    EXPECT_EQ(config.load(), 1);
    EXPECT_EQ(str(config.getValue("board")), "TobrixMk3");
    EXPECT_EQ(str(config.getValue("portTBX3")), "/dev/ttyACM0");
    // Keys the file lacks keep their defaults.
    EXPECT_EQ(str(config.getValue("mcu")), "ATmega8");
    EXPECT_EQ(str(config.getValue("chkFlash")), "FALSE");
    // No avrdude comes with the program: the saved folder stays.
    EXPECT_EQ(str(config.getValue("dudePath")), "/opt/avrdude/bin");
}

TEST(ZentrimConfigTest, LoadTakesTheFolderOfAnAvrdudeThatComesWithTheProgram)
{
    WorkflowEnv env;
    env.dir.write("prog/avrdude", "#!/bin/sh\n");
    ZentrimConfig config;
    config.setDefaults();
    config.load();   // no settings file yet
    EXPECT_EQ(str(config.getValue("dudePath")), env.programFolder());
    EXPECT_EQ(str(config.getValue("board")), "Tobrix");
}

TEST(ZentrimConfigTest, SaveDropsEmptyValuesAndWritesUnlessInBatchMode)
{
    WorkflowEnv env;
    {
        ZentrimConfig config;
        config.setDefaults();
        config.setValue("portTBX2", "/dev/ttyUSB1");
        EXPECT_EQ(config.save(), 1);
        EXPECT_FALSE(config.getMap().hasKey("dateiFlash"));
        EXPECT_FALSE(config.getMap().hasKey("lock"));
        EXPECT_EQ(config.getMap().getCount(), 11);   // ten non-empty defaults and the port
    }
    std::string saved = TempFolder::read(env.userConfigPath());
    EXPECT_NE(saved.find("[Data]"), std::string::npos);
    EXPECT_NE(saved.find("portTBX2=/dev/ttyUSB1"), std::string::npos);
    EXPECT_NE(saved.find("board=Tobrix"), std::string::npos);
    EXPECT_EQ(saved.find("dateiFlash"), std::string::npos);

    // Read back into fresh settings.
    {
        ZentrimConfig config;
        config.load();
        EXPECT_EQ(str(config.getValue("portTBX2")), "/dev/ttyUSB1");
    }

    // Batch mode: the map still loses its empty values, the file is not touched.
    {
        ZentrimConfig config;
        config.setDefaults();
        config.batchMode = true;
        config.setValue("portTBX2", "/dev/other");
        config.save();
        EXPECT_FALSE(config.getMap().hasKey("fuseLow"));
    }
    EXPECT_EQ(TempFolder::read(env.userConfigPath()), saved);
}

// The fuse and lock choices of a controller: each chosen key with its value.
std::string choices(const ZentrimConfig& config, const char* mcu)
{
    static const char* const keys[] = {"chkFuse", "chkFuseLow", "fuseLow", "chkFuseHigh", "fuseHigh",
                                       "chkFuseExt", "fuseExt", "chkLock", "lock", "fusesByName"};
    std::string text;
    for (const char* key : keys) {
        const std::string value = str(config.getChoice(key, mcu));
        if (value != "FALSE" && !value.empty())
            text += std::string(key) + "=" + value + " ";
    }
    return text;
}

// The sizes of the chosen files are the run's own: they are not written into the settings,
// and a stale one an older program left there goes at the next save.
// Fuse and lock choices belong to a controller: a file saved before they did reads as the
// choices of the controller it names; another controller chosen starts with none of them and
// gets its own back when it is chosen again, also after a save and a load; a run asks for
// the choices of the controller it burns.
TEST(ZentrimConfigTest, FuseAndLockChoicesBelongToTheirController)
{
    WorkflowEnv env;
    env.dir.write("config/Qox/zentrim.cfg", "[Data]\r\nmcu=ATtiny1614\r\nchkFuse=TRUE\r\nchkLock=TRUE\r\nlock=00\r\n"
                                            "fusesByName=bodcfg=0x54\r\nchkFuseDontAsk=TRUE\r\n");
    const std::string tiny = "chkFuse=TRUE chkLock=TRUE lock=00 fusesByName=bodcfg=0x54 ";
    {
        ZentrimConfig config;
        config.setDefaults();
        config.load();
        config.saveOnlyChangesFromNow();
        EXPECT_EQ(choices(config, "ATtiny1614"), tiny);
        EXPECT_EQ(choices(config, "ATmega328P"), "");

        config.setValue("mcu", "ATmega328P");
        EXPECT_EQ(choices(config, "ATmega328P"), "");
        EXPECT_EQ(choices(config, "ATtiny1614"), tiny);
        EXPECT_EQ(str(config.getValue("ATtiny1614.lock")), "00");
        EXPECT_FALSE(config.getMap().hasKey("ATtiny1614.fuseLow"));   // nothing chosen: nothing kept
        // Not a choice: the same for every controller.
        EXPECT_EQ(str(config.getValue("chkFuseDontAsk")), "TRUE");

        config.setValue("chkFuse", "TRUE");
        config.setValue("chkLock", "TRUE");
        config.setValue("lock", "3F");
        // The controller's name as the command line may write it is the same controller.
        config.setValue("mcu", "atmega328p");
        EXPECT_EQ(str(config.getValue("lock")), "3F");
        config.setValue("mcu", "ATmega328P");
        config.setValue("mcu", "ATtiny1614");
        EXPECT_EQ(choices(config, "ATtiny1614"), tiny);
        EXPECT_EQ(choices(config, "ATmega328P"), "chkFuse=TRUE chkLock=TRUE lock=3F ");
        // A run burns the choices of its controller.
        config.setValue("priorityMcu", "ATmega328P");
        EXPECT_EQ(str(config.getRunChoice("lock")), "3F");
        config.setValue("priorityMcu", "ATmega8");
        EXPECT_EQ(str(config.getRunChoice("chkLock")), "FALSE");
        EXPECT_EQ(str(config.getRunChoice("lock")), "");
        config.setValue("priorityMcu", "");
        EXPECT_EQ(config.save(), 1);
    }
    const std::string saved = TempFolder::read(env.userConfigPath());
    EXPECT_NE(saved.find("ATmega328P.lock=3F"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("ATtiny1614."), std::string::npos) << saved;
    ZentrimConfig again;
    again.setDefaults();
    again.load();
    EXPECT_EQ(choices(again, "ATtiny1614"), tiny);
    EXPECT_EQ(choices(again, "ATmega328P"), "chkFuse=TRUE chkLock=TRUE lock=3F ");
    again.setValue("mcu", "ATmega328P");
    EXPECT_EQ(str(again.getValue("lock")), "3F");
    EXPECT_EQ(str(again.getValue("fusesByName")), "");
}

// A window started with a command line (-m=ATtiny1614 -l=00 ...) shows the command line's
// values, not the saved ones. What it saves keeps every controller's choices its own: the
// file's plain choices stay the ATmega328P's it names, what the window chose goes to the
// controller it was chosen for, a controller chosen in the window shows its saved choices,
// and the command line's values are saved as nobody's choices.
TEST(ZentrimConfigTest, AWindowOfACommandLineKeepsEachControllersSavedChoicesItsOwn)
{
    const std::string file = "[Data]\nmcu=ATmega328P\nchkFuse=TRUE\nchkFuseLow=TRUE\nfuseLow=E2\nchkFuseHigh=TRUE\n"
                             "fuseHigh=DA\nchkFuseExt=TRUE\nfuseExt=FD\nchkLock=TRUE\nlock=2F\n"
                             "AVR128DA48.chkFuse=TRUE\nAVR128DA48.fusesByName=bodcfg=0x54\n";
    const std::string mega = "chkFuse=TRUE chkFuseLow=TRUE fuseLow=E2 chkFuseHigh=TRUE fuseHigh=DA chkFuseExt=TRUE "
                             "fuseExt=FD chkLock=TRUE lock=2F ";
    const std::string da = "chkFuse=TRUE fusesByName=bodcfg=0x54 ";
    struct Case {
        const char* what;
        std::function<void(ZentrimConfig&)> window;   // what the user does in the window
        std::string shown;                            // the window's choices after that
        const char* mcu;                              // the controller a plain restart shows
        std::string megaAfter, daAfter, tinyAfter;    // each one's saved choices then
    };
    const Case cases[] = {
        {"nothing changed", [](ZentrimConfig&) {}, "chkFuse=TRUE chkLock=TRUE lock=00 ", "ATmega328P", mega, da, ""},
        {"the tiny's lock changed",
         [](ZentrimConfig& c) { c.setValue("lock", "3C"); },
         // The tick was the command line's: only the value the user changed is the tiny's.
         "chkFuse=TRUE chkLock=TRUE lock=3C ", "ATmega328P", mega, da, "lock=3C "},
        {"the AVR128DA48 chosen and its lock ticked",
         [](ZentrimConfig& c) {
             c.setValue("mcu", "AVR128DA48");
             c.setValue("chkLock", "TRUE");
         },
         "chkFuse=TRUE chkLock=TRUE fusesByName=bodcfg=0x54 ", "AVR128DA48", mega, "chkFuse=TRUE chkLock=TRUE fusesByName=bodcfg=0x54 ", ""},
        {"the ATmega328P chosen and its lock changed",
         [](ZentrimConfig& c) {
             c.setValue("mcu", "atmega328p");
             c.setValue("lock", "3F");
         },
         "chkFuse=TRUE chkFuseLow=TRUE fuseLow=E2 chkFuseHigh=TRUE fuseHigh=DA chkFuseExt=TRUE fuseExt=FD "
         "chkLock=TRUE lock=3F ",
         "atmega328p",
         "chkFuse=TRUE chkFuseLow=TRUE fuseLow=E2 chkFuseHigh=TRUE fuseHigh=DA chkFuseExt=TRUE fuseExt=FD "
         "chkLock=TRUE lock=3F ",
         da, ""},
        {"away and back to the tiny",
         [](ZentrimConfig& c) {
             c.setValue("chkFuseLow", "TRUE");
             c.setValue("fuseLow", "C1");
             c.setValue("mcu", "AVR128DA48");
             c.setValue("mcu", "ATtiny1614");
         },
         "chkFuseLow=TRUE fuseLow=C1 ", "ATmega328P", mega, da, "chkFuseLow=TRUE fuseLow=C1 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorkflowEnv env;
        env.dir.write("config/Qox/zentrim.cfg", file);
        {
            // As the window starts with a command line: the defaults, the controller first,
            // then its values, each noted as the command line's.
            ZentrimConfig config;
            config.setDefaults();
            const char* const given[][2] = {{"mcu", "ATtiny1614"}, {"lock", "00"}, {"chkLock", "TRUE"}, {"chkFuse", "TRUE"}};
            for (const auto& value : given) {
                config.noteGiven(value[0], value[1]);
                config.setValue(value[0], value[1]);
            }
            config.keepChoicesOfFile();
            config.saveOnlyChangesFromNow();
            c.window(config);
            EXPECT_EQ(choices(config, str(config.getValue("mcu")).c_str()), c.shown);
            EXPECT_EQ(config.save(), 1);
        }
        const std::string saved = TempFolder::read(env.userConfigPath());
        if (std::string(c.what) == "nothing changed") {
            EXPECT_EQ(saved, file);
        }
        ZentrimConfig again;
        again.setDefaults();
        again.load();
        EXPECT_EQ(str(again.getValue("mcu")), c.mcu) << saved;
        EXPECT_EQ(choices(again, "ATmega328P"), c.megaAfter) << saved;
        EXPECT_EQ(choices(again, "AVR128DA48"), c.daAfter) << saved;
        EXPECT_EQ(choices(again, "ATtiny1614"), c.tinyAfter) << saved;
    }
}

TEST(ZentrimConfigTest, TheSizesOfTheChosenFilesAreNotKept)
{
    WorkflowEnv env;
    env.dir.write("config/Qox/zentrim.cfg", "[Data]\nboard=stk500v2\nFlashBinSize=0\nEEpromBinSize=12\n");
    ZentrimConfig config;
    config.setDefaults();
    config.load();
    EXPECT_EQ(str(config.getValue("FlashBinSize")), "");
    config.saveOnlyChangesFromNow();
    config.setValue("FlashBinSize", "3000");
    config.setValue("mcu", "ATmega16");
    EXPECT_EQ(config.save(), 1);
    EXPECT_EQ(TempFolder::read(env.userConfigPath()), "[Data]\nboard=stk500v2\nmcu=ATmega16\n");
    EXPECT_EQ(str(config.getValue("FlashBinSize")), "3000");
}

// While another program holds the settings lock, a save waits only a moment, says that the
// settings are in use and writes nothing; the change stays and the next save writes it.
TEST(ZentrimConfigTest, ASaveWhileAnotherProgramHoldsTheLockWritesTheChangeNextTime)
{
    WorkflowEnv env;
    env.dir.write("config/Qox/zentrim.cfg", "[Data]\nboard=stk500v2\n");
    ZentrimConfig config;
    config.setDefaults();
    config.load();
    config.saveOnlyChangesFromNow();
    const std::string lockPath = env.dir.file("config/Qox/.zentrim.cfg.lock");
    const int held = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    config.setValue("mcu", "ATmega16");
    EXPECT_EQ(config.save(), 0);
    EXPECT_NE(str(config.saveError()).find("von einem anderen Programm gespeichert"), std::string::npos)
        << str(config.saveError());
    EXPECT_EQ(TempFolder::read(env.userConfigPath()), "[Data]\nboard=stk500v2\n");
    close(held);
    EXPECT_EQ(config.save(), 1) << str(config.saveError());
    EXPECT_EQ(TempFolder::read(env.userConfigPath()), "[Data]\nboard=stk500v2\nmcu=ATmega16\n");
}

namespace {

// What a folder holds, each entry with its owner, group, mode, link target and content.
std::map<std::string, std::string> treeOf(const std::string& folder)
{
    std::map<std::string, std::string> tree;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::string path = it->path().string();
        struct stat st {};
        lstat(path.c_str(), &st);
        std::string entry = std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " + std::to_string(st.st_mode);
        if (S_ISLNK(st.st_mode))
            entry += " -> " + std::filesystem::read_symlink(path, ec).string();
        else if (S_ISREG(st.st_mode))
            entry += " " + TempFolder::read(path);
        tree[path] = entry;
    }
    return tree;
}

} // namespace

// Run as root (sudo keeps HOME) in the home of user 12345, which holds a link out of it to a
// file or folder only root may read or write: the settings file, the older settings file
// read at the first start, the folder Qox, the folder .config itself, a result file. Every
// target stays byte for byte with its owner and mode, nothing outside the home changes
// owner, nothing of root's comes into the home; a result file made new in the home is the
// user's. Each case in a process of its own: the home's owner is the process's state.
TEST(ZentrimConfigTest, ARootRunInAnotherUsersHomeFollowsNoLinkOutOfIt)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: only root can make a home of another user and files only root may read";
    constexpr uid_t kUser = 12345;
    WorkflowEnv env;
    ASSERT_EQ(chmod(env.dir.path().c_str(), 0755), 0);
    const std::string home = env.dir.file("home");
    const std::string outside = env.dir.file("root");
    const std::string secret = env.dir.write("root/secret.cfg", "[Data]\nmcu=ROOTSECRET\n");
    const std::string older = env.dir.write("root/older.cfg", "[Data]\nboard=ROOTSECRET\n");
    const std::string result = env.dir.write("root/result.ini", "[root]\nkeep=1\n");
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    ASSERT_EQ(chmod(older.c_str(), 0600), 0);
    ASSERT_EQ(chmod(result.c_str(), 0644), 0);
    std::filesystem::create_directories(outside + "/xdg");
    std::filesystem::create_directories(outside + "/qox");
    const std::map<std::string, std::string> before = treeOf(outside);

    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;   // in the home, to
        const char* outFile;   // the result file written (in the home); nullptr: the settings
        const char* made;      // a file the run makes in the home, the user's; nullptr: none
    };
    const Case cases[] = {
        {"the settings file", {{".config/Qox/zentrim.cfg", secret}}, nullptr, nullptr},
        {"the older settings file", {{".config/zentrim.cfg", older}}, nullptr, ".config/Qox/zentrim.cfg"},
        {"the folder Qox", {{".config/Qox", outside + "/qox"}}, nullptr, nullptr},
        {"the folder .config", {{".config", outside + "/xdg"}}, nullptr, nullptr},
        {"a result file", {{"result.ini", result}}, "result.ini", nullptr},
        {"a new result file", {}, "new.ini", "new.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        for (const auto& [link, target] : c.links) {
            const std::string path = home + "/" + link;
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            std::filesystem::create_symlink(target, path);
        }
        for (const auto& entry : treeOf(home))
            ASSERT_EQ(lchown(entry.first.c_str(), kUser, kUser), 0);
        ASSERT_EQ(chown(home.c_str(), kUser, kUser), 0);
        const std::map<std::string, std::string> links = treeOf(home);

        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setenv("HOME", home.c_str(), 1);
            unsetenv("XDG_CONFIG_HOME");
            HomeOwner::settle();
            if (!HomeOwner::active())
                _exit(2);
            ZentrimConfig config;
            config.setDefaults();
            config.load();
            config.setValue("board", "stk500v2");
            if (!c.outFile) {
                config.save();
                _exit(0);
            }
            config.outFile = (home + "/" + c.outFile).c_str();
            SString error;
            config.editOutFile([](SFileIni& ini) { ini.setValue("setup", "board", "stk500v2"); }, error);
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

        EXPECT_EQ(treeOf(outside), before);
        // The links themselves are as they were; what the run made in the home is the user's
        // and holds nothing of root's.
        std::map<std::string, std::string> now = treeOf(home);
        for (const auto& [path, entry] : links)
            EXPECT_EQ(now[path], entry) << path;
        for (const auto& [path, entry] : now) {
            struct stat st {};
            ASSERT_EQ(lstat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, kUser) << path;
            EXPECT_EQ(entry.find("ROOTSECRET"), std::string::npos) << path << " " << entry;
        }
        if (c.made) {
            const std::string made = home + "/" + c.made;
            EXPECT_NE(TempFolder::read(made).find("board=stk500v2"), std::string::npos) << made;
        }
    }
}

} // namespace
