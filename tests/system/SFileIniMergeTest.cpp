// Saving a settings file merges: what this process changed is laid over the file as it is on
// disk now, under a lock, so that keys another process saved meanwhile stay; a new file is
// laid out with one blank line between sections; a root run in another user's home leaves
// the files and folders it makes to that user. Nobody waits long for the lock, and no other
// user can hold it.
#include "SFileIni.h"

#include "HomeOwner.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

SString text(const std::string& s)
{
    SString out;
    out.append(s.c_str(), int(s.size()));
    return out;
}

std::string value(const std::string& path, const std::string& section, const std::string& key)
{
    SFileIni ini;
    if (!ini.open(text(path), false, true))
        return "(not read)";
    SString v = ini.getValue(text(section), text(key), "");
    return std::string(v.getBuffer(), size_t(v.getLength()));
}

TEST(SFileIniMerge, TwoHoldersOfOneFileKeepEachOthersKeys)
{
    TempFolder dir;
    const std::string path = dir.write("Qox/zentrim.cfg", "[Data]\nboard=Tobrix\nmcu=ATmega8\n\n[Fenster]\nwinpos=1,2,3,4\n");
    SFileIni a;
    SFileIni b;
    ASSERT_TRUE(a.open(text(path)));
    ASSERT_TRUE(b.open(text(path)));
    // B saves first; A, which read the file before, then saves keys of its own.
    b.setValue("Data", "board", "stk500v2");
    b.setValue("Data", "portStk500", "/dev/ttyUSB0");
    ASSERT_TRUE(b.save());
    a.setValue("Data", "portTBX2", "/dev/ttyUSB1");
    a.setValue("Fenster", "winpos", "5,6,7,8");
    a.setValue("Data", "mcu", "");   // a key A takes away
    ASSERT_TRUE(a.save()) << a.getErrorText().c_str();

    EXPECT_EQ(value(path, "Data", "board"), "stk500v2");
    EXPECT_EQ(value(path, "Data", "portStk500"), "/dev/ttyUSB0");
    EXPECT_EQ(value(path, "Data", "portTBX2"), "/dev/ttyUSB1");
    EXPECT_EQ(value(path, "Data", "mcu"), "");
    EXPECT_EQ(value(path, "Fenster", "winpos"), "5,6,7,8");
    // A holds the merged text now, and B's next save keeps A's keys in turn.
    EXPECT_EQ(std::string(a.getValue("Data", "board").c_str()), "stk500v2");
    b.setValue("Data", "portStk500", "/dev/ttyUSB2");
    ASSERT_TRUE(b.save());
    EXPECT_EQ(value(path, "Data", "portTBX2"), "/dev/ttyUSB1");
    EXPECT_EQ(value(path, "Data", "portStk500"), "/dev/ttyUSB2");
}

TEST(SFileIniMerge, ProcessesSavingAtOnceLoseNoKey)
{
    TempFolder dir;
    const std::string path = dir.write("Qox/zentrim.cfg", "[Data]\nboard=Tobrix\n");
    constexpr int kProcesses = 6;
    constexpr int kRounds = 20;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Each process reads the file once and saves a key of its own again and again. A
            // save that gives up because the others hold the lock keeps its change, and the
            // next save writes it; after the last round the process saves until it is written.
            // Any other failure is one.
            SFileIni ini;
            if (!ini.open(text(path)))
                _exit(1);
            bool saved = true;
            for (int round = 0; round < kRounds || !saved; ++round) {
                if (round < kRounds)
                    ini.setValue("Data", text("key" + std::to_string(p)), text(std::to_string(round)));
                saved = ini.save();
                if (!saved && std::string(ini.getErrorText().c_str()).find("anderen Programm") == std::string::npos)
                    _exit(2);
            }
            _exit(ini.isChanged() ? 3 : 0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int p = 0; p < kProcesses; ++p)
        EXPECT_EQ(value(path, "Data", "key" + std::to_string(p)), std::to_string(kRounds - 1)) << "process " << p;
    EXPECT_EQ(value(path, "Data", "board"), "Tobrix");
}

TEST(SFileIniMerge, ANewFileStandsSectionBySectionOneBlankLineApart)
{
    TempFolder dir;
    const std::string path = dir.file("config/Qox/zentrim.cfg");
    SFileIni ini;
    ASSERT_TRUE(ini.openOrStart(text(path)));
    ini.setValue("Fenster", "winpos", "200,120,840,680");
    ini.setValue("Data", "board", "stk500v2");
    ini.setValue("Fenster", "winpostype", "std");
    ini.setValue("Data", "mcu", "ATmega8");
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(TempFolder::read(path),
              "[Fenster]\nwinpos=200,120,840,680\nwinpostype=std\n\n[Data]\nboard=stk500v2\nmcu=ATmega8\n");
}

TEST(SFileIniMerge, ASaveThatCannotWriteSaysWhyAndLeavesTheOldFile)
{
    TempFolder dir;
    const std::string before = "[Data]\nboard=Tobrix\n";
    const std::string path = dir.write("Qox/zentrim.cfg", before);
    SFileIni ini;
    ASSERT_TRUE(ini.open(text(path)));
    // Something that is no file in the way of the temporary file and of the file itself.
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    ini.setValue("Data", "board", "stk500v2");
    EXPECT_FALSE(ini.save());
    EXPECT_FALSE(ini.getErrorText().isEmpty());
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

// The lock of a save is a file beside the settings file: while another program holds it, a
// save waits only a moment, says the file is in use and keeps the change for the next save,
// and the holder takes the file away again. A link in its place is not followed, and a lock
// file of another user holds nobody up.
TEST(SFileIniMerge, ASaveNeverWaitsLongForItsLockAndNoOtherUserCanHoldIt)
{
    TempFolder dir;
    const std::string path = dir.write("Qox/zentrim.cfg", "[Data]\nboard=Tobrix\n");
    const std::string lockPath = dir.file("Qox/.zentrim.cfg.lock");
    SFileIni ini;
    ASSERT_TRUE(ini.open(text(path)));
    const int held = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    ini.setValue("Data", "board", "stk500v2");
    EXPECT_FALSE(ini.save());
    EXPECT_NE(std::string(ini.getErrorText().c_str()).find("anderen Programm"), std::string::npos)
        << ini.getErrorText().c_str();
    EXPECT_EQ(value(path, "Data", "board"), "Tobrix");
    close(held);
    EXPECT_TRUE(ini.save()) << ini.getErrorText().c_str();
    EXPECT_EQ(value(path, "Data", "board"), "stk500v2");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(lockPath)));

    const std::string elsewhere = dir.write("elsewhere", "keep");
    std::filesystem::create_symlink(elsewhere, lockPath);
    ini.setValue("Data", "mcu", "ATmega16");
    EXPECT_TRUE(ini.save()) << ini.getErrorText().c_str();
    EXPECT_EQ(TempFolder::read(elsewhere), "keep");
    EXPECT_TRUE(std::filesystem::is_symlink(lockPath));
    std::filesystem::remove(lockPath);

    if (geteuid() != 0)
        return;   // a lock file of another user can only be made as root
    const int others = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(others, 0);
    ASSERT_EQ(fchown(others, 4242, 4242), 0);
    ASSERT_EQ(fchmod(others, 0666), 0);
    ASSERT_EQ(flock(others, LOCK_EX), 0);
    ini.setValue("Data", "mcu", "ATmega32");
    EXPECT_TRUE(ini.save()) << ini.getErrorText().c_str();
    EXPECT_EQ(value(path, "Data", "mcu"), "ATmega32");
    close(others);
}

// A root run with HOME owned by another user: the folders and the file a save makes in the
// home are that user's, the toolkit's caches go elsewhere. Runs in a process of its own, as
// the ownership state is the process's.
TEST(SFileIniMerge, ARootRunInAnotherUsersHomeLeavesItsFilesToThatUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    TempFolder dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);   // the user reaches the home, as users do
    const std::string home = dir.file("home");
    std::filesystem::create_directory(home);
    ASSERT_EQ(chown(home.c_str(), 12345, 12345), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("HOME", home.c_str(), 1);
        unsetenv("XDG_CACHE_HOME");
        unsetenv("XDG_DATA_HOME");
        unsetenv("GSETTINGS_BACKEND");
        HomeOwner::settle();
        const char* cache = std::getenv("XDG_CACHE_HOME");
        const char* data = std::getenv("XDG_DATA_HOME");
        const char* backend = std::getenv("GSETTINGS_BACKEND");
        if (!HomeOwner::active() || !cache || std::string(cache).rfind(home, 0) == 0 || !data ||
            std::string(data).rfind(home, 0) == 0 || !backend || std::string(backend) != "memory")
            _exit(2);
        SFileIni ini;
        if (!ini.openOrStart(text(home + "/.config/Qox/zentrim.cfg")))
            _exit(3);
        ini.setValue("Data", "board", "stk500v2");
        _exit(ini.save() ? 0 : 4);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    for (const char* made : {"/.config", "/.config/Qox", "/.config/Qox/zentrim.cfg"}) {
        struct stat st {};
        ASSERT_EQ(lstat((home + made).c_str(), &st), 0) << made;
        EXPECT_EQ(st.st_uid, 12345u) << made;
        EXPECT_EQ(st.st_gid, 12345u) << made;
    }
}

} // namespace
