#include "SFile.h"

#include "Presenter.h"
#include "SFileSystem.h"
#include "SMem.h"
#include "TempFolder.h"
#include "SStringText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(SFileTest, OpensReadsWritesAndSeeks)
{
    TempFolder dir;
    std::string path = dir.write("data.bin", std::string("0123456789\0AB", 13));
    SFile f;
    ASSERT_TRUE(f.open(path.c_str(), "r"));
    EXPECT_EQ(str(f.getPath()), path);
    EXPECT_EQ(str(f.getFileName()), "data.bin");
    EXPECT_EQ(f.getSize(), 13);

    EXPECT_TRUE(f.seek(5, 2));
    EXPECT_EQ(f.tell(), 8);
    EXPECT_TRUE(f.seek(-5, 2));
    EXPECT_EQ(f.tell(), 8);
    EXPECT_EQ(f.getSize(), 13);
    EXPECT_EQ(f.tell(), 8);   // getSize keeps the position
    EXPECT_EQ(str(f.readText(4)), std::string("89\0A", 4));
    char buf[8];
    EXPECT_EQ(f.read(buf, 8), 1);
    f.close();
    EXPECT_FALSE(f.isOpen());
    EXPECT_TRUE(f.getPath().isEmpty());

    ASSERT_TRUE(f.openWrite(dir.file("out.bin").c_str()));
    EXPECT_TRUE(f.write("hello world"));
    EXPECT_TRUE(f.setLength(5));
    EXPECT_TRUE(f.seek(0, 0));
    EXPECT_EQ(str(f.readText()), "hello");
    EXPECT_TRUE(f.reopenEmpty());
    EXPECT_EQ(f.getSize(), 0);
    f.close();
    EXPECT_EQ(TempFolder::read(dir.file("out.bin")), "");

    // Text mode is asked for with "t" and still opens.
    ASSERT_TRUE(f.open(path.c_str(), "rt"));
    EXPECT_EQ(f.getSize(), 13);
}

TEST(SFileTest, FailuresLeaveTextsAndBoxesAsAsked)
{
    TempFolder dir;
    ScriptedPresenter presenter;
    ScopedPresenter scope(presenter);
    std::string missing = dir.file("missing.txt");
    SFile f;
    EXPECT_FALSE(f.open(missing.c_str(), "r", true));
    EXPECT_EQ(presenter.callCount(), 0u);
    EXPECT_EQ(str(f.errorText).rfind("Fehler beim \xF6" "ffnen der Datei '" + missing + "'\r\n", 0), 0u);

    EXPECT_FALSE(f.open(missing.c_str(), "r"));
    ASSERT_EQ(presenter.callCount(), 1u);
    EXPECT_EQ(presenter.lastCall().caption, "Fehler SFile::open(..)");
    EXPECT_EQ(presenter.lastCall().flags, UINT(MB_ICONHAND));

    EXPECT_FALSE(f.open("", "r", true));
    EXPECT_EQ(str(f.errorText), "Fehler beim \xF6" "ffnen der Datei, es wurde kein Dateiname \xFC" "bergeben.");
    EXPECT_FALSE(f.open(dir.path().c_str(), "r", true));   // a folder is no file

    char buf[4];
    EXPECT_EQ(f.read(buf, 4), 0);
    EXPECT_EQ(presenter.lastCall().caption, "Fehler SFile::read(..)");
    EXPECT_EQ(f.getSize(), 0);
    EXPECT_EQ(presenter.lastCall().caption, "Fehler !");
    EXPECT_FALSE(f.write("x"));
    EXPECT_EQ(str(f.readText()), "");
    EXPECT_EQ(presenter.callCount(), 3u);
}

TEST(SFileTest, WholeFilesAndTheirQuietRules)
{
    TempFolder dir;
    ScriptedPresenter presenter;
    ScopedPresenter scope(presenter);
    std::string path = dir.file("whole.txt");
    SString text;
    text.append("a\0b\r\n", 5);
    EXPECT_TRUE(SFile::writeAllText(path.c_str(), text));
    EXPECT_EQ(str(SFile::readAllText(path.c_str())), std::string("a\0b\r\n", 5));
    EXPECT_EQ(str(SFile::readAllText(dir.write("empty", "").c_str())), "");

    EXPECT_EQ(str(SFile::readAllText(dir.file("none").c_str())), "");
    EXPECT_EQ(presenter.callCount(), 0u);
    SString error;
    EXPECT_EQ(str(SFile::readAllText(dir.file("none").c_str(), &error)), "");
    EXPECT_EQ(presenter.callCount(), 1u);
    EXPECT_FALSE(error.isEmpty());

    error = SString();
    EXPECT_FALSE(SFile::writeAllText(dir.file("no/such/dir.txt").c_str(), "x", &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(SFileTest, WholeByteBlocks)
{
    TempFolder dir;
    ScriptedPresenter presenter;
    ScopedPresenter scope(presenter);
    SMem data;
    std::string path = dir.write("image.bin", std::string("\x00\xFF\x10", 3));
    ASSERT_TRUE(SFile::readAllBytes(path.c_str(), data));
    ASSERT_EQ(data.getSize(), 3);
    EXPECT_EQ(data.getBuffer()[1], 0xFF);
    EXPECT_TRUE(SFile::writeAllBytes(dir.file("copy.bin").c_str(), data));
    EXPECT_EQ(TempFolder::read(dir.file("copy.bin")), std::string("\x00\xFF\x10", 3));

    EXPECT_TRUE(SFile::readAllBytes(dir.write("empty.bin", "").c_str(), data));
    EXPECT_EQ(data.getSize(), 0);

    SString error;
    EXPECT_FALSE(SFile::readAllBytes(dir.file("none").c_str(), data, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(presenter.callCount(), 0u);   // quiet with an error text
    EXPECT_FALSE(SFile::readAllBytes(dir.file("none").c_str(), data));
    EXPECT_EQ(presenter.callCount(), 1u);   // a box without one
}

TEST(SFileTest, TemporaryFilesAreUnique)
{
    TempFolder dir;
    SFile a, b;
    ASSERT_TRUE(a.openTemp("qoxtemp", dir.path().c_str()));
    ASSERT_TRUE(b.openTemp("qoxtemp", dir.path().c_str()));
    EXPECT_NE(str(a.getPath()), str(b.getPath()));
    EXPECT_EQ(str(a.getFileName()).rfind("qox", 0), 0u);
    EXPECT_TRUE(a.write("data"));
    a.close();
    EXPECT_EQ(TempFolder::read(str(b.getPath())), "");
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        (void)e, ++files;
    EXPECT_EQ(files, 2);

    // Without a folder: in the run's own temporary folder.
    ScopedEnv tmp("TMPDIR", dir.path());
    SFile c;
    ASSERT_TRUE(c.openTemp("x"));
    EXPECT_EQ(str(c.getPath()).rfind(str(SFileSystem::getRunTempFolder()) + "x", 0), 0u) << str(c.getPath());
    EXPECT_EQ(str(c.getPath()).rfind(dir.path() + "/_tmpQoxRes", 0), 0u);
}

// A file is written only when it is a regular file or new, through a link only to a regular
// file; a pipe, a folder or a link to one is refused at once (never waited on), named in the
// error, and stays what it was. The same holds for a file opened for writing.
TEST(SFileTest, OnlyRegularFilesAreWritten)
{
    TempFolder dir;
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("folder"));
    dir.write("target", "old");
    std::filesystem::create_symlink(dir.file("pipe"), dir.file("to-pipe"));
    std::filesystem::create_symlink(dir.file("target"), dir.file("to-target"));
    struct Case {
        const char* name;
        bool written;
    };
    const Case cases[] = {
        {"pipe", false}, {"folder", false}, {"to-pipe", false}, {"to-target", true}, {"new", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SString error;
        EXPECT_EQ(SFile::writeReplacing(dir.file(c.name).c_str(), "new", 3, error), c.written);
        if (!c.written) {
            EXPECT_NE(str(error).find(dir.file(c.name)), std::string::npos) << str(error);
        }
        SFile file;
        EXPECT_EQ(file.open(dir.file(c.name).c_str(), "w+b", true), c.written) << str(file.getErrorText());
    }
    struct stat st;
    ASSERT_EQ(lstat(dir.file("pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(lstat(dir.file("to-target").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("folder")));
}

// In a folder that others may write to, a link is followed only when it belongs to us, or in
// a sticky folder (as /tmp) to the folder's owner, whether the link is the file itself, a
// folder on its way or a step of a chain: never written through, nor opened for writing, and
// named in the error. A team's setgid folder writable by its group is such a folder, whoever
// owns it. Elsewhere every link is followed.
TEST(SFileTest, AnotherUsersLinkInASharedFolderIsNotFollowed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a link of another user can only be made as root (lchown)";
    namespace fs = std::filesystem;
    TempFolder dir;
    const uid_t other = 4242;
    const uid_t third = 4343;
    const std::string target = dir.write("private/target", "old");
    fs::create_directories(dir.file("private/sub"));
    dir.write("private/sub/file", "old");
    // Folders: sticky for all (ours), sticky for all (another user's), writable for all
    // but not sticky, sticky but not writable for all.
    const struct {
        const char* name;
        mode_t mode;
        uid_t owner;
    } folders[] = {{"shared", 01777, 0},   {"theirs", 01777, other}, {"open", 0777, 0},
                   {"sticky", 01755, 0},   {"team", 02775, other},   {"own", 0755, other}};
    for (const auto& f : folders) {
        fs::create_directory(dir.file(f.name));
        ASSERT_EQ(chmod(dir.file(f.name).c_str(), f.mode), 0);
        ASSERT_EQ(chown(dir.file(f.name).c_str(), f.owner, 0), 0);
    }
    auto link = [&](const std::string& to, const std::string& at, uid_t owner) {
        fs::create_symlink(to, dir.file(at));
        ASSERT_EQ(lchown(dir.file(at).c_str(), owner, 0), 0);
    };
    link(target, "shared/planted", other);
    link(target, "shared/mine", 0);
    link(target, "theirs/owners", other);
    link(target, "theirs/planted", third);
    link(target, "open/link", other);
    link(target, "sticky/link", other);
    link(target, "team/planted", third);
    link(target, "team/owners", other);
    link(target, "team/mine", 0);
    link(target, "own/link", other);
    link(dir.file("private/sub"), "shared/folder", other);
    link(dir.file("shared/planted"), "private/chain", 0);
    link("planted", "shared/relative", 0);

    struct Case {
        const char* path;
        const char* refused;   // the link named, "" when followed
        const char* written;   // the file written when followed
    };
    const Case cases[] = {
        {"shared/planted", "shared/planted", ""},
        {"shared/mine", "", "private/target"},
        {"theirs/owners", "", "private/target"},
        {"theirs/planted", "theirs/planted", ""},
        {"open/link", "open/link", ""},
        {"sticky/link", "", "private/target"},
        {"team/planted", "team/planted", ""},
        {"team/owners", "team/owners", ""},
        {"team/mine", "", "private/target"},
        {"own/link", "", "private/target"},
        {"shared/folder/file", "shared/folder", ""},
        {"private/chain", "shared/planted", ""},
        {"shared/relative", "shared/planted", ""},
        {"shared/new", "", "shared/new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        dir.write("private/target", "old");
        const std::string refused = *c.refused ? dir.file(c.refused) : "";
        EXPECT_EQ(str(SFile::refusedLink(dir.file(c.path).c_str())), refused);
        SString error;
        EXPECT_EQ(SFile::writeReplacing(dir.file(c.path).c_str(), "new", 3, error), refused.empty()) << str(error);
        SFile file;
        EXPECT_EQ(file.open(dir.file(c.path).c_str(), "ab", true), refused.empty()) << str(file.getErrorText());
        if (refused.empty()) {
            EXPECT_EQ(TempFolder::read(dir.file(c.written)), "new");
            continue;
        }
        EXPECT_NE(str(error).find(refused), std::string::npos) << str(error);
        EXPECT_NE(str(file.getErrorText()).find(refused), std::string::npos) << str(file.getErrorText());
        EXPECT_EQ(TempFolder::read(target), "old");
        EXPECT_EQ(TempFolder::read(dir.file("private/sub/file")), "old");
    }
}

// A mapped file cut shorter by another program while it is read through (avrdude.conf
// replaced or truncated during a run): the view reads zero bytes where the text was and
// says it was cut, the process gets no bus error; another view is untouched.
TEST(SFileTest, AMappedFileCutShorterReadsAsZerosNotABusError)
{
    TempFolder dir;
    const long page = sysconf(_SC_PAGESIZE);
    const std::string text(size_t(page) * 3, 'a');
    const std::string path = dir.write("avrdude.conf", text);
    const std::string otherPath = dir.write("other.conf", text);
    SFileView view(path.c_str());
    SFileView other(otherPath.c_str());
    ASSERT_EQ(view.size(), int(text.size()));
    EXPECT_EQ(view.data()[0], 'a');
    // The pages leave the process, as after each question; then the file is cut.
    view.release();
    ASSERT_EQ(truncate(path.c_str(), 100), 0);
    const std::string seen(view.data(), size_t(view.size()));
    EXPECT_EQ(seen, std::string(100, 'a') + std::string(seen.size() - 100, '\0'));
    EXPECT_TRUE(view.wasCut());
    EXPECT_EQ(std::string(other.data(), size_t(other.size())), text);
    EXPECT_FALSE(other.wasCut());
}

} // namespace
