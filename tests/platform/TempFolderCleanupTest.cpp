// The run's own temporary folder: made on first use in $TMPDIR (in /tmp when $TMPDIR cannot be
// used), held by a lock, gone however the process ends (return, exit, SIGTERM, SIGINT, SIGHUP),
// and, after SIGKILL, removed by the next start's clean-up while the folders of running
// processes stay.
#include "TempFolder.h"
#include "TempFolderCleanup.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> entries(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    return names;
}

// True when another open file may take the folder's lock (nobody holds it).
bool lockable(const std::string& folder)
{
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

class RunTempFolder : public ::testing::Test {
protected:
    RunTempFolder() : tmpEnv("TMPDIR", tmp.path()) {}
    ~RunTempFolder() override { platform::removeRunTempFolder(); }

    TempFolder tmp;
    ScopedEnv tmpEnv;
};

} // namespace

TEST_F(RunTempFolder, MadeOnFirstUseHeldAndRemovedOnRequest)
{
    EXPECT_TRUE(entries(tmp.path()).empty());
    platform::TempBase used;
    const std::string folder = platform::runTempFolder(&used);
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(used.error, 0);
    EXPECT_EQ(fs::path(folder).parent_path(), fs::path(tmp.path()));
    EXPECT_EQ(fs::path(folder).filename().string().rfind("_tmpQoxRes", 0), 0u);
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_FALSE(lockable(folder));
    EXPECT_EQ(platform::runTempFolder(), folder);

    // Not empty: it stays; empty: it goes, and the next use makes a new one.
    const std::string file = folder + "/qox123456.tmp";
    close(open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    platform::removeRunTempFolderIfEmpty();
    EXPECT_TRUE(fs::exists(file));
    unlink(file.c_str());
    platform::removeRunTempFolderIfEmpty();
    EXPECT_TRUE(entries(tmp.path()).empty());

    const std::string again = platform::runTempFolder();
    ASSERT_FALSE(again.empty());
    close(open((again + "/a").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    fs::create_directories(again + "/sub/deeper");
    platform::removeRunTempFolder();
    EXPECT_TRUE(entries(tmp.path()).empty());
}

TEST_F(RunTempFolder, ANameTakenIsPassedOverAndAFolderTakenAwayIsMadeAgain)
{
    const time_t now = time(nullptr);
    for (time_t t = now - 1; t <= now + 3; ++t)
        fs::create_directories(tmp.path() + "/_tmpQoxRes0_" + std::to_string(t));
    const std::string folder = platform::runTempFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(fs::path(folder).filename().string().rfind("_tmpQoxRes1_", 0), 0u) << folder;

    // Removed behind its back (a test's clean-up, a user): the next use makes a new one.
    fs::remove_all(folder);
    const std::string again = platform::runTempFolder();
    ASSERT_FALSE(again.empty());
    EXPECT_TRUE(fs::is_directory(again));
    EXPECT_FALSE(lockable(again));
}

TEST_F(RunTempFolder, AStartRemovesFoldersOfEndedRunsNotThoseOfRunningOnes)
{
    const std::string own = platform::runTempFolder();
    ASSERT_FALSE(own.empty());
    // A run killed a moment ago: its folder is young, but nobody holds it.
    const std::string killed = tmp.path() + "/_tmpQoxRes7_" + std::to_string(time(nullptr));
    fs::create_directories(killed + "/sub");
    close(open((killed + "/qox000000.tmp").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    const std::string other = tmp.path() + "/somebody-elses";
    fs::create_directories(other);

    EXPECT_EQ(platform::removeStaleTempFolders(tmp.path(), "_tmpQoxRes"), 1);
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(fs::is_directory(own));
    EXPECT_TRUE(fs::is_directory(other));
}

TEST_F(RunTempFolder, AnUnusableTmpdirGivesWayToTmpAndSaysWhy)
{
    const std::string file = tmp.write("a-file", "x");
    struct Case {
        std::string tmpdir;
        int error;
    };
    for (const Case& c : {Case{tmp.path() + "/missing", ENOENT}, Case{file, ENOTDIR}}) {
        SCOPED_TRACE(c.tmpdir);
        ScopedEnv env("TMPDIR", c.tmpdir);
        platform::TempBase base = platform::tempBase();
        EXPECT_EQ(base.path, "/tmp");
        EXPECT_EQ(base.tmpdir, c.tmpdir);
        EXPECT_EQ(base.error, c.error);
        platform::TempBase used;
        const std::string folder = platform::runTempFolder(&used);
        ASSERT_FALSE(folder.empty());
        EXPECT_EQ(fs::path(folder).parent_path(), fs::path("/tmp"));
        EXPECT_EQ(used.error, c.error);
        platform::removeRunTempFolder();
        EXPECT_FALSE(fs::exists(folder));
    }
    EXPECT_FALSE(fs::exists(tmp.path() + "/missing"));
    ScopedEnv unset("TMPDIR", std::nullopt);
    EXPECT_EQ(platform::tempBase().path, "/tmp");
    EXPECT_EQ(platform::tempBase().error, 0);
}

TEST_F(RunTempFolder, GoneHoweverTheProcessEndsButAKill)
{
    struct Case {
        const char* how;
        int signal;   // 0: exit()
    };
    for (const Case& c : {Case{"exit", 0}, Case{"SIGTERM", SIGTERM}, Case{"SIGINT", SIGINT}, Case{"SIGHUP", SIGHUP},
                          Case{"SIGKILL", SIGKILL}}) {
        SCOPED_TRACE(c.how);
        int ready[2];
        int go[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(go), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            close(go[1]);
            platform::installTerminationCleanup();
            const std::string folder = platform::runTempFolder();
            close(open((folder + "/qox000001.tmp").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
            char byte = 1;
            if (write(ready[1], &byte, 1) != 1)
                _exit(3);
            // Told to end (exit), or waiting for the signal.
            if (read(go[0], &byte, 1) == 1 && c.signal == 0)
                std::exit(0);
            for (;;)
                pause();
        }
        close(ready[1]);
        close(go[0]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        ASSERT_EQ(entries(tmp.path()).size(), 1u);
        if (c.signal != 0)
            kill(child, c.signal);
        else
            EXPECT_EQ(write(go[1], &byte, 1), 1);
        close(go[1]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (c.signal == 0) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        } else {
            // Ended by the very signal, as the shell sees it.
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        }
        if (c.signal == SIGKILL) {
            // Nothing runs after SIGKILL: the next start's clean-up takes it.
            ASSERT_EQ(entries(tmp.path()).size(), 1u);
            EXPECT_EQ(platform::removeStaleTempFolders(tmp.path(), "_tmpQoxRes"), 1);
        }
        EXPECT_TRUE(entries(tmp.path()).empty());
    }
}

// A signal that comes while the thread works as another user (a root run's file in that
// user's home) still removes the run's folder: the handler removes it as the program itself.
TEST_F(RunTempFolder, ASignalWhileTheThreadWorksAsAnotherUserStillRemovesTheFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: only root works as another user";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::installTerminationCleanup();
        const std::string folder = platform::runTempFolder();
        close(open((folder + "/qox000001.tmp").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
        setfsgid(12345);
        setfsuid(12345);
        raise(SIGTERM);
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_TRUE(entries(tmp.path()).empty());
}
