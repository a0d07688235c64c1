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

namespace {

// The folder a path lies in, as the walk opened it: the path of the descriptor.
std::string parentOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

// The walk names the file and its folder without links, whatever form the path takes: a
// folder of our own behind a link, dots, a folder named with a trailing slash, a file yet to
// be made; a link of our own that leads nowhere or a file on the way is refused.
TEST(SharedFileFolder, TheWalkNamesTheFileAndItsFolderWithoutLinks)
{
    TempFolder temp;
    ASSERT_EQ(mkdir(temp.file("team").c_str(), 0775), 0);
    ASSERT_EQ(mkdir(temp.file("team/sub").c_str(), 0775), 0);
    temp.write("team/log", "team\n");
    ASSERT_EQ(symlink(temp.file("team").c_str(), temp.file("to-team").c_str()), 0);
    ASSERT_EQ(symlink("team/log", temp.file("to-log").c_str()), 0);
    ASSERT_EQ(symlink(temp.file("missing").c_str(), temp.file("nowhere").c_str()), 0);
    struct Case {
        const char* given;    // below the temporary folder
        const char* path;     // what the walk names, below it; nullptr: refused
        int error;            // errno of a refusal
    };
    const Case cases[] = {
        {"team/log", "team/log", 0},
        {"team/new", "team/new", 0},
        {"to-team/log", "team/log", 0},
        {"to-team/sub/../log", "team/log", 0},
        {"team/./sub/../log", "team/log", 0},
        {"team/", "team", 0},
        {"team/sub/..", "team", 0},
        {"to-log", "team/log", 0},
        {"nowhere", nullptr, ENOENT},
        {"team/missing/log", nullptr, ENOENT},
        {"team/log/x", nullptr, ENOTDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        SharedFile::Folder folder;
        const bool opened = folder.open(temp.file(c.given), true);
        if (!c.path) {
            EXPECT_FALSE(opened);
            EXPECT_EQ(errno, c.error);
            EXPECT_EQ(folder.fd(), -1);
            continue;
        }
        ASSERT_TRUE(opened) << std::strerror(errno);
        const std::string expected = temp.file(c.path);
        EXPECT_EQ(folder.path(), expected);
        EXPECT_EQ(folder.name(), expected.substr(expected.rfind('/') + 1));
        EXPECT_EQ(folderFileOf(folder.fd()), parentOf(expected));
        EXPECT_TRUE(folder.plantedLink().empty());
    }
    // The root is its own folder.
    SharedFile::Folder root;
    ASSERT_TRUE(root.open("/", true)) << std::strerror(errno);
    EXPECT_EQ(root.path(), "/");
    EXPECT_EQ(root.name(), ".");
    EXPECT_EQ(folderFileOf(root.fd()), "/");
}

// The walk decides about every link on the way from the descriptors it holds, with no look
// by path before it: a link another user put in a folder others may write to is refused
// wherever it lies, and named; one in a folder only its owner writes to, or the owner's own
// in a sticky folder, leads on.
TEST(SharedFileFolder, ALinkAnotherUserPlantedAnywhereOnTheWayIsRefusedByTheWalk)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "links of other users can only be made as root";
    constexpr uid_t kMember = 40302;
    constexpr gid_t kTeam = 40300;
    struct Case {
        const char* name;
        mode_t folderMode;    // of the folder that holds the link
        uid_t folderOwner;
        bool inTheMiddle;     // the link stands for a folder on the way, else for the file
        bool followed;
    };
    const Case cases[] = {
        {"a folder on the way, in a setgid team folder", 02775, 0, true, false},
        {"the file, in a setgid team folder", 02775, 0, false, false},
        {"a folder on the way, in a sticky folder of root", 01777, 0, true, false},
        {"a folder on the way, in a folder only its owner writes to", 0755, 0, true, true},
        {"a folder on the way, in a sticky folder of its owner", 01777, kMember, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        ASSERT_EQ(mkdir(temp.file("shared").c_str(), 0755), 0);
        ASSERT_EQ(chown(temp.file("shared").c_str(), c.folderOwner, kTeam), 0);
        ASSERT_EQ(chmod(temp.file("shared").c_str(), c.folderMode), 0);
        ASSERT_EQ(mkdir(temp.file("elsewhere").c_str(), 0700), 0);
        const std::string target = temp.write("elsewhere/log", "root's\n");
        const std::string link = temp.file("shared/planted");
        ASSERT_EQ(symlink(c.inTheMiddle ? temp.file("elsewhere").c_str() : target.c_str(), link.c_str()), 0);
        ASSERT_EQ(lchown(link.c_str(), kMember, kTeam), 0);
        SharedFile::Folder folder;
        const bool opened = folder.open(c.inTheMiddle ? link + "/log" : link, true);
        if (c.followed) {
            ASSERT_TRUE(opened) << std::strerror(errno);
            EXPECT_EQ(folder.path(), target);
            EXPECT_TRUE(folder.plantedLink().empty());
            continue;
        }
        EXPECT_FALSE(opened);
        EXPECT_EQ(errno, ELOOP);
        EXPECT_EQ(folder.plantedLink(), link);
        EXPECT_EQ(folder.fd(), -1);
        EXPECT_EQ(TempFolder::read(target), "root's\n");
    }
}
