// A shared file is looked at and opened in its folder, opened before the look: what another
// user puts in the way after it (a link for the file, a link for the folder) is not followed.
#include "SharedFile.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string folderFileOf(int fd)
{
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)).string();
}

// After the folder of team/log was opened, the way to it changes; whatever is there then,
// the log is opened or replaced in the folder that was opened, and the outside file stays.
TEST(SharedFileFolder, WhatIsPutInTheWayAfterTheFolderWasOpenedIsNotFollowed)
{
    struct Case {
        const char* name;
        std::function<void(TempFolder&)> swap;
        bool opens;   // whether the log still opens (in the opened folder)
    };
    const Case cases[] = {
        {"the log becomes a link",
         [](TempFolder& t) {
             ASSERT_EQ(unlink(t.file("team/log").c_str()), 0);
             ASSERT_EQ(symlink(t.file("outside").c_str(), t.file("team/log").c_str()), 0);
         },
         false},
        {"the folder becomes a link",
         [](TempFolder& t) {
             ASSERT_EQ(rename(t.file("team").c_str(), t.file("team.old").c_str()), 0);
             ASSERT_EQ(mkdir(t.file("elsewhere").c_str(), 0755), 0);
             t.write("elsewhere/log", "elsewhere\n");
             ASSERT_EQ(symlink(t.file("elsewhere").c_str(), t.file("team").c_str()), 0);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        ASSERT_EQ(mkdir(temp.file("team").c_str(), 0775), 0);
        temp.write("team/log", "team\n");
        const std::string outside = temp.write("outside", "outside\n");
        SharedFile::Folder folder;
        ASSERT_TRUE(folder.open(temp.file("team/log"), true)) << std::strerror(errno);
        c.swap(temp);
        const int fd = folder.openFile(O_WRONLY | O_APPEND | O_CLOEXEC, 0644);
        if (c.opens) {
            ASSERT_GE(fd, 0) << std::strerror(errno);
            EXPECT_EQ(folderFileOf(fd), temp.file("team.old/log"));
            close(fd);
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(errno, ELOOP);
        }
        EXPECT_EQ(folder.replace("1001\n"), 0);
        EXPECT_EQ(TempFolder::read(outside), "outside\n");
        if (std::filesystem::exists(temp.file("elsewhere/log"))) {
            EXPECT_EQ(TempFolder::read(temp.file("elsewhere/log")), "elsewhere\n");
        }
        const std::string replaced = c.opens ? temp.file("team.old/log") : temp.file("team/log");
        EXPECT_EQ(TempFolder::read(replaced), "1001\n");
        EXPECT_FALSE(std::filesystem::is_symlink(replaced));
    }
}

// A link of our own leads to its file; a link another user put in a folder others may write
// to is not followed, even where the caller's look came before it was put there.
TEST(SharedFileFolder, OnlyALinkOfOurOwnIsResolved)
{
    TempFolder temp;
    const std::string target = temp.write("target", "5000\n");
    ASSERT_EQ(mkdir(temp.file("team").c_str(), 0775), 0);
    ASSERT_EQ(symlink(target.c_str(), temp.file("team/ours").c_str()), 0);
    SharedFile::Folder ours;
    ASSERT_TRUE(ours.open(temp.file("team/ours"), true)) << std::strerror(errno);
    EXPECT_EQ(ours.path(), target);
    ASSERT_EQ(ours.replace("5001\n"), 0);
    EXPECT_EQ(TempFolder::read(target), "5001\n");
    EXPECT_TRUE(std::filesystem::is_symlink(temp.file("team/ours")));

    if (geteuid() != 0)
        GTEST_SKIP() << "links of other users can only be made as root";
    ASSERT_EQ(chmod(temp.file("team").c_str(), 02775), 0);
    ASSERT_EQ(symlink(target.c_str(), temp.file("team/theirs").c_str()), 0);
    ASSERT_EQ(lchown(temp.file("team/theirs").c_str(), 40302, 40300), 0);
    SharedFile::Folder theirs;
    EXPECT_FALSE(theirs.open(temp.file("team/theirs"), true));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(TempFolder::read(target), "5001\n");
}

} // namespace
