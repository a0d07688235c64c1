/*
 * Runs the path, file and process functions of SFileSystem against real files and programs and
 * checks both their results and what is left on disk. Tests that expect message boxes put their
 * own presenter in place for their scope, then count the boxes and compare caption and text. Error
 * texts are mostly compared by their beginning only, since rfind(text, 0) can match at position 0
 * alone. Process-wide state such as TMPDIR is changed for one test's scope, and the home's owner
 * is settled only in a forked child.
 */
#include "SFileSystem.h"

#include "HomeOwner.h"
#include "Presenter.h"
#include "TempFolder.h"
#include "TempFolderCleanup.h"
#include "SStringText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// stat follows links, so a link to a folder counts as one. A missing path gives false as well as a
// plain file does.
bool isDir(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A shell script in the folder that writes each argument in brackets to the file named by
// its first argument.
std::string argumentWriter(const TempFolder& dir)
{
    // The first argument is shifted away, so it does not appear in the output. The file is emptied
    // before the loop, and the working directory is written last, which lets a reader tell that
    // the arguments before it are complete.
    std::string path = dir.write("args.sh", "#!/bin/sh\nout=$1\nshift\n: > \"$out\"\n"
                                            "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$out\"; done\n"
                                            "pwd >> \"$out\"\n");
    chmod(path.c_str(), 0755);
    return path;
}

TEST(SFileSystemTest, SplitsPathTexts)
{
    struct Case {
        const char* path;
        const char* directory;
        const char* fileName;
        const char* baseName;
        const char* extension;
    };
    // The last dot splits base name and extension, so archive.tar.gz gives archive.tar and gz, and
    // .config is all extension. The extension comes back in lower case and without the trailing
    // space, which the file name keeps. Slashes before the name are dropped from the directory,
    // except for the root's own.
    const Case cases[] = {
        {"/home/a/prog.HEX", "/home/a", "prog.HEX", "prog", "hex"},
        {"/home/a/", "/home/a", "", "", ""},
        {"/prog.hex", "/", "prog.hex", "prog", "hex"},
        {"prog", "", "prog", "prog", ""},
        {"dir/archive.tar.gz", "dir", "archive.tar.gz", "archive.tar", "gz"},
        {"/a/.config", "/a", ".config", "", "config"},
        {"a//b.c ", "a", "b.c ", "b", "c"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(str(SFileSystem::getDirectory(c.path)), c.directory) << c.path;
        EXPECT_EQ(str(SFileSystem::getFileName(c.path)), c.fileName) << c.path;
        EXPECT_EQ(str(SFileSystem::getBaseName(c.path)), c.baseName) << c.path;
        EXPECT_EQ(str(SFileSystem::getExtension(c.path)), c.extension) << c.path;
    }
}

TEST(SFileSystemTest, FullAndRelativePaths)
{
    std::string cwd = str(SFileSystem::getCurrentDirectory());
    ASSERT_FALSE(cwd.empty());
    EXPECT_EQ(str(SFileSystem::getFullPath("x/y.txt")), cwd + "/x/y.txt");
    // Dot steps are resolved in the text, so none of these folders has to exist: b is taken back
    // by the step after it, leaving /a/c. A trailing slash is kept, a step above the root stays at
    // the root, and an empty path stays empty instead of becoming the current directory.
    EXPECT_EQ(str(SFileSystem::getFullPath("/a/./b/../c")), "/a/c");
    EXPECT_EQ(str(SFileSystem::getFullPath("/a/b/")), "/a/b/");
    EXPECT_EQ(str(SFileSystem::getFullPath("/..")), "/");
    EXPECT_EQ(str(SFileSystem::getFullPath("")), "");

    struct Case {
        const char* path;
        const char* base;
        const char* expected;
    };
    // A base matches only up to a whole folder name, with or without its trailing slash. A path
    // outside the base, or one with an empty base, comes back unchanged, while the base itself
    // gives an empty text.
    const Case cases[] = {
        {"/a/b/c.txt", "/a", "b/c.txt"},
        {"/a/b/c.txt", "/a/", "b/c.txt"},
        {"/ab/c.txt", "/a", "/ab/c.txt"},      // not below /a
        {"/A/b.txt", "/a", "/A/b.txt"},        // names compare case-sensitively
        {"/a", "/a", ""},
        {"/x/y", "", "/x/y"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(str(SFileSystem::getRelativePath(c.path, c.base)), c.expected) << c.path << " " << c.base;
}

TEST(SFileSystemTest, CreatesFoldersAndCountsExistingOnesAsMade)
{
    TempFolder dir;
    ScriptedPresenter presenter;
    ScopedPresenter scope(presenter);
    std::string deep = dir.file("one/two/three");
    EXPECT_TRUE(SFileSystem::createDirectory(deep.c_str()));
    EXPECT_TRUE(isDir(deep));
    EXPECT_TRUE(SFileSystem::createDirectory(deep.c_str()));
    EXPECT_TRUE(SFileSystem::createDirectory((deep + "/").c_str()));

    std::string file = dir.write("plain", "x");
    // The parent is a plain file, so nothing can be made below it. The second argument, true,
    // keeps the failure quiet, which the box count of 0 confirms.
    EXPECT_FALSE(SFileSystem::createDirectory((file + "/sub").c_str(), true));
    EXPECT_EQ(presenter.callCount(), 0u);
    // Only a folder counts as already made; a plain file of that name is a failure.
    EXPECT_FALSE(SFileSystem::createDirectory(file.c_str()));
    ASSERT_EQ(presenter.callCount(), 1u);
    EXPECT_EQ(presenter.lastCall().caption, "Fehler !");
    EXPECT_EQ(presenter.lastCall().text.rfind("Fehler beim Anlegen des Verzeichnisses:\r\n" + file + "\r\n", 0), 0u);

    // Deleting the top folder takes the nested ones with it. A second call fails because nothing
    // is there any more.
    EXPECT_TRUE(SFileSystem::deleteFolder(dir.file("one").c_str()));
    EXPECT_FALSE(isDir(dir.file("one")));
    EXPECT_FALSE(SFileSystem::deleteFolder(dir.file("one").c_str()));
}

TEST(SFileSystemTest, CopiesMovesAndDeletesFiles)
{
    TempFolder dir;
    ScriptedPresenter presenter;
    ScopedPresenter scope(presenter);
    std::string a = dir.write("a.txt", "alpha");
    std::string b = dir.file("b.txt");
    EXPECT_TRUE(SFileSystem::copyFile(a.c_str(), b.c_str()));
    EXPECT_EQ(TempFolder::read(b), "alpha");
    dir.write("a.txt", "beta");
    // The third argument allows overwriting and the fourth suppresses the box. Here the copy is
    // refused without a box and the target keeps its old content.
    EXPECT_FALSE(SFileSystem::copyFile(a.c_str(), b.c_str(), false, true));
    EXPECT_EQ(TempFolder::read(b), "alpha");
    EXPECT_TRUE(SFileSystem::copyFile(a.c_str(), b.c_str(), true));
    EXPECT_EQ(TempFolder::read(b), "beta");
    EXPECT_EQ(presenter.callCount(), 0u);

    std::string c = dir.file("c.txt");
    EXPECT_FALSE(SFileSystem::moveFile(a.c_str(), b.c_str()));   // never over an existing file
    ASSERT_EQ(presenter.callCount(), 1u);
    EXPECT_EQ(presenter.lastCall().caption, "Fehler !");
    EXPECT_EQ(presenter.lastCall().text.rfind("Fehler beim Umbenennen der Datei:\r\n" + a + "\r\nnach\r\n" + b, 0), 0u);
    EXPECT_TRUE(SFileSystem::moveFile(a.c_str(), c.c_str()));
    EXPECT_EQ(TempFolder::read(c), "beta");
    EXPECT_FALSE(std::filesystem::exists(a));

    EXPECT_TRUE(SFileSystem::deleteFile(c.c_str()));
    EXPECT_FALSE(SFileSystem::deleteFile(c.c_str(), true));
    EXPECT_EQ(presenter.callCount(), 1u);
    EXPECT_FALSE(SFileSystem::deleteFile(c.c_str()));
    EXPECT_EQ(presenter.callCount(), 2u);
    EXPECT_EQ(presenter.lastCall().text.rfind("Fehler beim L\xC3\xB6schen der Datei:\r\n" + c, 0), 0u);
}

// A root run in another user's home: the file operation there runs as that user, and its
// failure's box comes as the program itself (the main loop runs while it is shown). Runs in a
// process of its own, as the home's owner is the process's state.
TEST(SFileSystemTest, AFailureInAnotherUsersHomeIsShownAsTheProgramItself)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: only root makes a home of another user";
    TempFolder dir;
    // The other user has to pass through this folder to reach the home. Without that, the
    // operations would fail here and not at the closed folder.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string home = dir.file("home");
    std::filesystem::create_directory(home);
    ASSERT_EQ(chown(home.c_str(), 12345, 12345), 0);
    // A folder of root's in the home, which its owner may not write to.
    const std::string closed = home + "/closed";
    std::filesystem::create_directory(closed);
    ASSERT_EQ(chmod(closed.c_str(), 0755), 0);
    const std::string kept = dir.write("home/closed/kept.txt", "root's");
    const std::string own = dir.write("home/own.txt", "the user's");
    // The user owns both this file and the home around it, so a refused copy or move can only come
    // from the target folder.
    ASSERT_EQ(chown(own.c_str(), 12345, 12345), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child reports by exit code, because failed expectations in it would not reach the
    // parent's test result. It leaves with _exit so that destructors of objects duplicated by the
    // fork, dir among them, do not run twice.
    if (pid == 0) {
        setenv("HOME", home.c_str(), 1);
        HomeOwner::settle();
        // Each box notes the identity the thread works with on files when it is shown.
        struct Noting : Presenter {
            std::vector<uid_t> users;
            int messageBox(HWND, const std::string&, const std::string&, UINT) override
            {
                // An invalid id changes nothing, and setfsuid returns the previous id in any case,
                // so this only reads the current one.
                users.push_back(uid_t(setfsuid(uid_t(-1))));
                return IDOK;
            }
        } noting;
        ScopedPresenter scope(noting);
        const std::string made = closed + "/new", copy = closed + "/copy.txt", moved = closed + "/moved.txt";
        // A braced list is evaluated from left to right, so the copy still finds own.txt before
        // the move is tried. All four calls must fail and show one box each.
        const bool done[] = {SFileSystem::createDirectory(made.c_str()),
                             SFileSystem::copyFile(own.c_str(), copy.c_str()),
                             SFileSystem::moveFile(own.c_str(), moved.c_str()), SFileSystem::deleteFile(kept.c_str())};
        for (bool one : done)
            if (one)
                _exit(2);   // the owner could write where root alone may
        if (noting.users.size() != 4)
            _exit(3);
        for (uid_t user : noting.users)
            if (user != 0)
                _exit(4);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status, so this is checked before the status is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(TempFolder::read(kept), "root's");
}

TEST(SFileSystemTest, TemporaryNamesAreMadeInTheTemporaryFolder)
{
    TempFolder dir;
    ScopedEnv tmp("TMPDIR", dir.path());
    EXPECT_EQ(str(SFileSystem::getTempPath()), dir.path() + "/");
    // The run's own folder, made on first use.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    const std::string run = str(SFileSystem::getRunTempFolder());
    EXPECT_EQ(run.rfind(dir.path() + "/_tmpQoxRes", 0), 0u) << run;
    EXPECT_EQ(run.back(), '/');

    std::string a = str(SFileSystem::getTempFileName("qoxfile"));
    std::string b = str(SFileSystem::getTempFileName("qoxfile"));
    EXPECT_NE(a, b);
    // Only the first three characters of the prefix are used, so qoxfile becomes qox.
    EXPECT_EQ(a.rfind(run + "qox", 0), 0u) << a;
    EXPECT_TRUE(std::filesystem::exists(a));   // created, so no one else takes the name
    EXPECT_TRUE(std::filesystem::exists(b));

    // With a number given, the name is only put together and no file is made: abcdef is cut to
    // abc, and 0x1F follows as 1F in upper-case hex.
    std::string fixed = str(SFileSystem::getTempFileName("abcdef", 0x1F));
    EXPECT_EQ(fixed, run + "abc1F.tmp");
    EXPECT_FALSE(std::filesystem::exists(fixed));
}

TEST(SFileSystemTest, AnUnusableTmpdirIsPassedOverForTmpWithOneLine)
{
    TempFolder dir;
    const std::string missing = dir.path() + "/missing";
    ScopedEnv tmp("TMPDIR", missing);
    EXPECT_EQ(str(SFileSystem::getTempPath()), "/tmp/");
    // The capture has to start before the first temporary name is asked for, since that call
    // prints the line. The second call runs inside the capture too, to show that it adds nothing.
    testing::internal::CaptureStderr();
    const std::string first = str(SFileSystem::getTempFileName("qox"));
    const std::string second = str(SFileSystem::getTempFileName("qox"));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(first.rfind("/tmp/_tmpQoxRes", 0), 0u) << first;
    EXPECT_EQ(second.rfind("/tmp/_tmpQoxRes", 0), 0u) << second;
    // Said once, naming TMPDIR and its value.
    EXPECT_EQ(said, "TMPDIR (" + missing + ") ist nicht nutzbar (Datei oder Ordner nicht gefunden): Tempor\xC3\xA4re Dateien "
                    "kommen nach /tmp.\n");
    EXPECT_FALSE(std::filesystem::exists(missing));
    // This run folder lies in /tmp and not below dir, so the test removes it itself, with the
    // files in it.
    platform::removeRunTempFolder();
    EXPECT_FALSE(std::filesystem::exists(first));
}

TEST(SFileSystemTest, VersionsAndShortcutsHaveNoMeaningHere)
{
    TempFolder dir;
    std::string f = dir.write("driver.ko", "x");
    // An existing file gives a fixed version text, whereas a missing file or an empty path gives
    // an empty one.
    EXPECT_EQ(str(SFileSystem::getFileVersion(f.c_str())), "0.0.0.0");
    SString error;
    EXPECT_EQ(str(SFileSystem::getFileVersion(dir.file("none").c_str(), &error)), "");
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(str(SFileSystem::getFileVersion("")), "");
    EXPECT_FALSE(SFileSystem::createShortcut(dir.file("l").c_str(), f.c_str(), "", "", "", 0));
}

// ---- running programs ----------------------------------------------------------------------------

TEST(SFileSystemTest, RunWaitsForAProgramThatSucceeds)
{
    TempFolder dir;
    std::string script = argumentWriter(dir);
    std::string out = dir.file("out.txt");
    // Both variables start with leftover values, so the checks prove that a successful run clears
    // the error text and sets the exit code.
    SString error("old text");
    DWORD code = 1234;
    SString params;
    // Quotes inside a word hold it together and are then dropped, so flash:w:"my file.hex":i
    // arrives as the single argument flash:w:my file.hex:i. A backslash before a quote makes it a
    // literal character, giving a"b.
    params.format("\"%s\" -U flash:w:\"my file.hex\":i \"two words\" a\\\"b", out.c_str());
    EXPECT_TRUE(SFileSystem::run(script.c_str(), params, dir.path().c_str(), 0, &error, 60, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(TempFolder::read(out), "[-U]\n[flash:w:my file.hex:i]\n[two words]\n[a\"b]\n" + dir.path() + "\n");
}

TEST(SFileSystemTest, RunReportsTheExitCodeOfAProgramThatFails)
{
    SString error;
    DWORD code = 0;
    // True means that the program ran to its end, not that it succeeded. A caller has to look at
    // the exit code as well.
    EXPECT_TRUE(SFileSystem::run("/bin/sh", "-c \"exit 3\"", "", 0, &error, 60, &code));
    EXPECT_EQ(code, 3u);
    EXPECT_TRUE(error.isEmpty());
}

TEST(SFileSystemTest, RunFailsForAMissingProgram)
{
    SString error;
    DWORD code = 0;
    EXPECT_FALSE(SFileSystem::run("/nonexistent/avr-objcopy", "-O ihex a b", "", 0, &error, 60, &code));
    EXPECT_FALSE(error.isEmpty());
    // The code is overwritten with 259 when the program could not be started, just as after a
    // time-out.
    EXPECT_EQ(code, 259u);

    ScriptedPresenter presenter;
    ScopedPresenter scope(presenter);
    // With no error text to fill, the failure goes to a message box that also shows the command
    // line.
    EXPECT_FALSE(SFileSystem::run("zentrim-no-such-program", "x", "", 0, nullptr, 60));
    ASSERT_EQ(presenter.callCount(), 1u);
    EXPECT_EQ(presenter.lastCall().caption, "Fehler !");
    EXPECT_EQ(presenter.lastCall().text.rfind("Fehler bei SFileSystem:run(..)\r\n", 0), 0u);
    EXPECT_NE(presenter.lastCall().text.find("\r\nzentrim-no-such-program x"), std::string::npos);
}

TEST(SFileSystemTest, RunEndsAProgramPastItsTimeOut)
{
    TempFolder dir;
    std::string pidFile = dir.file("pid");
    SString params;
    // exec replaces the shell under the same process id, so the number in the file belongs to the
    // sleeping program itself.
    params.format("-c \"echo $$ > %s; exec sleep 60\"", pidFile.c_str());
    SString error;
    DWORD code = 0;
    EXPECT_FALSE(SFileSystem::run("/bin/sh", params, "", 0, &error, 1, &code));
    EXPECT_EQ(code, 259u);
    // The error text holds the umlaut as the single byte FC, while the texts that reach the
    // presenter are UTF-8.
    EXPECT_EQ(str(error).rfind("TimeOut-Fehler bei der Ausf\xFC" "hrung von \r\n/bin/sh -c", 0), 0u);
    pid_t pid = pid_t(std::stol(TempFolder::read(pidFile)));
    ASSERT_GT(pid, 0);
    // Signal 0 only asks whether the process exists. An ended child that nobody has waited for
    // would still be found, so ESRCH shows that run also collected it.
    EXPECT_NE(kill(pid, 0), 0);   // the child is gone
    EXPECT_EQ(errno, ESRCH);
}

TEST(SFileSystemTest, OpenFormStartsExecutablesAndReportsMissingFiles)
{
    TempFolder dir;
    std::string script = argumentWriter(dir);
    std::string out = dir.file("opened.txt");
    SString params;
    params.format("\"%s\" one", out.c_str());
    ASSERT_TRUE(SFileSystem::run(script.c_str(), params, dir.path().c_str(), SW_SHOW));
    // This form of run does not wait for the program, so the file is polled for up to 500 times 10
    // ms, about 5 seconds, until the working directory, the script's last output, appears.
    for (int i = 0; i < 500 && TempFolder::read(out).find(dir.path()) == std::string::npos; ++i)
        usleep(10000);
    EXPECT_EQ(TempFolder::read(out), "[one]\n" + dir.path() + "\n");

    // Here a text already in the error variable is left as it is, and only an empty one is filled.
    // The waiting form differs: it replaces old text.
    SString error("kept");
    EXPECT_FALSE(SFileSystem::run(dir.file("missing.pdf").c_str(), "", "", SW_SHOW, &error));
    EXPECT_EQ(str(error), "kept");
    SString empty;
    EXPECT_FALSE(SFileSystem::run(dir.file("missing.pdf").c_str(), "", "", SW_SHOW, &empty));
    EXPECT_FALSE(empty.isEmpty());
}

}  // namespace
