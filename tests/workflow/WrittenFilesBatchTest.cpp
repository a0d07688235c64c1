// The files a batch burn writes and reads, as a calling script meets them: a result file
// (-o) that is a device node, a pipe, a link to a node or a folder is never opened for
// writing nor replaced, the run says so and ends with 1; a settings file that is a pipe, a
// link to a node or far too large is passed over with one line and the defaults; an
// ordinary settings file is left byte for byte as it was. No run hangs or grows large. And
// the result file is UTF-8 with Linux line ends: a caller's own section keeps its text, and
// the error line names a missing file as the user wrote it. A result file that is the flash
// or EEPROM file is refused before anything is burnt; a run that ends at its command line
// or for want of a display still says exit code 1 and why in it; a replaced result file
// keeps its owner, group and mode. A byte-order mark at the start of the result or the
// settings file hides none of its sections; another user's link in a shared folder is
// never written through; a settings file that cannot be read is said once, in the user's
// language; sections stand one blank line apart; a start refused makes no settings file.
#include "DudeWorkerSupport.h"

#include "TempFolder.h"
#include "ZentrimProgramRun.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A run is ended after this (a hang is what the test looks for; the runs take seconds).
constexpr int kRunLimitSeconds = 60;
// The most memory a run may take; a build with the address sanitizer adds its own share,
// measured on an ordinary run.
constexpr long kMemoryLimitKb = 100 * 1024;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// What a path is, to compare before and after a run.
struct Node {
    bool exists = false;
    mode_t mode = 0;
    dev_t rdev = 0;
    off_t size = 0;
    time_t mtime = 0;
    std::string content;   // of a small regular file
    bool operator==(const Node&) const = default;
};

Node nodeOf(const std::string& path)
{
    Node n;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return n;
    n.exists = true;
    n.mode = st.st_mode;
    n.rdev = st.st_rdev;
    n.size = st.st_size;
    n.mtime = st.st_mtime;
    if (S_ISREG(st.st_mode) && st.st_size < 65536)
        n.content = TempFolder::read(path);
    return n;
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

bool validUtf8(const std::string& s)
{
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 4;
        if (extra == 4 || i + extra >= s.size() + (extra == 0))
            return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

class WrittenFilesBatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!zentrimBuilt())
            GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
        const char* path = std::getenv("PATH");
        searchPath = dude.folder() + ":" + (path ? path : "/usr/bin:/bin");
        work.write("prog.bin", std::string("\x0C\x94\x34\x00", 4));
        fs::create_directories(home.path() + "/config/Qox");
    }

    ProgramRun burn(const std::vector<std::string>& more, const std::string& flash = "prog.bin")
    {
        std::vector<std::string> args = {"-burn", "-b", "-p=stk500v2", "-c=" + serial.path(), "-m=ATmega8",
                                         "-f=" + flash};
        args.insert(args.end(), more.begin(), more.end());
        return runZentrimArgs(args, home.path(), work.path(), kRunLimitSeconds, {"PATH=" + searchPath});
    }

    // kMemoryLimitKb, plus what an ordinary run takes in a sanitized build.
    long memoryLimitKb()
    {
        if (!kSanitized)
            return kMemoryLimitKb;
        if (ordinaryPeakKb == 0) {
            TempFolder quiet;
            ProgramRun run = runZentrimArgs({"-burn", "-b", "-p=stk500v2", "-c=" + serial.path(), "-m=ATmega8",
                                             "-f=" + work.file("prog.bin")},
                                            quiet.path(), work.path(), kRunLimitSeconds, {"PATH=" + searchPath});
            EXPECT_EQ(run.exitCode, 0) << run.output;
            ordinaryPeakKb = run.maxResidentKb;
        }
        return kMemoryLimitKb + ordinaryPeakKb;
    }

    // A character device node like the system's own (null: 1,3; full: 1,7), made in the
    // test's folder; false when this user may not make one.
    static bool makeNode(const std::string& path, unsigned minor)
    {
        return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0;
    }

    std::string settingsPath() const { return home.path() + "/config/Qox/zentrim.cfg"; }

    TempFolder home;
    TempFolder work;
    TempFolder nodes;
    FakeDude dude;
    FakeLine serial;
    std::string searchPath;
    long ordinaryPeakKb = 0;
};

TEST_F(WrittenFilesBatch, AResultFileThatIsNoRegularFileIsNeitherWrittenNorReplaced)
{
    const bool root = makeNode(nodes.file("null"), 3) && makeNode(nodes.file("full"), 7);
    ASSERT_EQ(mkfifo(nodes.file("fifo").c_str(), 0600), 0);
    fs::create_symlink(root ? nodes.file("null") : nodes.file("fifo"), nodes.file("link"));
    fs::create_directory(nodes.file("folder"));

    struct Case {
        const char* name;
        std::string outFile;
        std::string watched;   // what must be unchanged afterwards
        bool needsRoot;
        int exitCode;
    };
    const Case cases[] = {
        {"full device", nodes.file("full"), nodes.file("full"), true, 1},
        {"null device", nodes.file("null"), nodes.file("null"), true, 1},
        {"fifo", nodes.file("fifo"), nodes.file("fifo"), false, 1},
        {"link to a node", nodes.file("link"), root ? nodes.file("null") : nodes.file("fifo"), false, 1},
        {"folder", nodes.file("folder"), nodes.file("folder"), false, 1},
        {"regular file", work.file("result.ini"), "", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root) {
            std::printf("(%s left out: device nodes need root)\n", c.name);
            continue;
        }
        const Node before = nodeOf(c.watched);
        const Node link = nodeOf(nodes.file("link"));
        ProgramRun run = burn({"-o=" + c.outFile});
        EXPECT_FALSE(run.timedOut) << run.output;
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_LT(run.maxResidentKb, memoryLimitKb());
        if (!c.watched.empty()) {
            EXPECT_TRUE(nodeOf(c.watched) == before) << "changed: " << c.watched;
            EXPECT_TRUE(nodeOf(nodes.file("link")) == link);
            // The program names the file it could not write, on stderr.
            EXPECT_NE(run.errors.find(c.outFile), std::string::npos) << run.errors;
        } else {
            EXPECT_NE(TempFolder::read(c.outFile).find("[result]\nexitCode=0\n"), std::string::npos);
        }
        EXPECT_TRUE(fs::is_empty(nodes.file("folder")));
    }
}

TEST_F(WrittenFilesBatch, ASettingsFileIsOnlyReadWhenItIsAnOrdinaryFileAndABatchBurnLeavesItAsItWas)
{
    const bool root = makeNode(nodes.file("null"), 3);
    ASSERT_EQ(mkfifo(nodes.file("fifo").c_str(), 0600), 0);
    const std::string target = root ? nodes.file("null") : nodes.file("fifo");
    const std::string ordinary =
        "[setup]\r\nlanguage=de\r\n\r\n[Data]\r\nboard=Tobrix2\r\nmcu=ATmega16\r\n\r\n[Fenster]\r\nwinpos=1,2,3,4\r\n";

    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
        std::string watched;
        bool passedOver;   // one line names the file
    };
    const Case cases[] = {
        {"fifo", [&](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "", true},
        {"link to a node", [&](const std::string& p) { fs::create_symlink(target, p); }, target, true},
        {"200 MB",
         [&](const std::string& p) {
             writeFile(p, ordinary);
             ASSERT_EQ(truncate(p.c_str(), off_t(200) * 1024 * 1024), 0);
         },
         "", true},
        {"ordinary", [&](const std::string& p) { writeFile(p, ordinary); }, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = settingsPath();
        fs::remove(path);
        c.make(path);
        const Node before = nodeOf(path);
        const Node watchedBefore = nodeOf(c.watched);
        ProgramRun run = burn({"-k"});
        EXPECT_FALSE(run.timedOut) << run.output;
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_LT(run.maxResidentKb, memoryLimitKb());
        EXPECT_TRUE(nodeOf(path) == before) << "the settings file changed";
        if (!c.watched.empty()) {
            EXPECT_TRUE(nodeOf(c.watched) == watchedBefore);
        }
        EXPECT_EQ(run.errors.find(path) != std::string::npos, c.passedOver) << run.errors;
        // Nothing beside it either (no temporary file left, none made).
        EXPECT_EQ(std::distance(fs::directory_iterator(home.path() + "/config/Qox"), fs::directory_iterator()), 1);
    }
}

TEST_F(WrittenFilesBatch, TheResultFileIsUtf8AndKeepsTheCallersText)
{
    // The caller's section as a Windows editor leaves it: read with its CR LF, written with LF.
    const std::string result = work.write("result.ini", "[caller]\r\nname=Gr\xC3\xB6\xC3\x9F\x65\xE2\x82\xAC "
                                                       "\xD0\x96\xD1\x83\xD0\xBA\r\n");
    const std::string missing = "Gr\xC3\xB6\xC3\x9F\x65\xE2\x82\xAC missing.hex";
    ProgramRun run = burn({"-o=result.ini"}, missing);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    const std::string text = TempFolder::read(result);
    EXPECT_TRUE(validUtf8(text)) << text;
    EXPECT_EQ(text.rfind("[caller]\nname=Gr\xC3\xB6\xC3\x9F\x65\xE2\x82\xAC \xD0\x96\xD1\x83\xD0\xBA\n", 0), 0u)
        << text;
    const size_t error = text.find("\nerror=");
    ASSERT_NE(error, std::string::npos) << text;
    EXPECT_NE(text.find(missing, error), std::string::npos) << text;
    EXPECT_NE(text.find("\nexitCode=1\n"), std::string::npos) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos) << text;
    // The run's section stands one blank line after the caller's.
    EXPECT_NE(text.find("\n\n[result]\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("\n\n\n"), std::string::npos) << text;

    // A new result file starts with its first section.
    fs::remove(result);
    run = burn({"-o=result.ini"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(TempFolder::read(result).rfind("[result]\n", 0), 0u) << TempFolder::read(result);
    EXPECT_EQ(TempFolder::read(result).find('\r'), std::string::npos) << TempFolder::read(result);
}

TEST_F(WrittenFilesBatch, AResultFileThatIsAProgramFileIsRefusedBeforeAnythingIsBurnt)
{
    const std::string program = TempFolder::read(work.file("prog.bin"));
    const std::string data = ":0400000001020304F2\n:00000001FF\n";
    work.write("data.eep", data);
    fs::create_symlink(work.file("prog.bin"), work.file("link.bin"));
    fs::create_hard_link(work.file("data.eep"), work.file("hard.eep"));
    fs::create_directories(work.file("sub"));

    struct Case {
        const char* name;
        std::vector<std::string> args;   // beside -burn -b, the port, the controller
        std::string named;               // the file the refusal names
    };
    const Case cases[] = {
        {"the flash file", {"-f=prog.bin", "-o=prog.bin"}, "prog.bin"},
        {"the flash file spelled another way", {"-f=prog.bin", "-o=./sub/../prog.bin"}, "prog.bin"},
        {"the flash file by its full path", {"-f=prog.bin", "-o", work.file("prog.bin")}, "prog.bin"},
        {"a link to the flash file", {"-f=prog.bin", "-o=link.bin"}, "prog.bin"},
        {"the flash file given alone", {"prog.bin", "-o=prog.bin"}, "prog.bin"},
        {"the EEPROM file", {"-f=prog.bin", "-e=data.eep", "-o=data.eep"}, "data.eep"},
        {"a hard link to the EEPROM file", {"-f=prog.bin", "-e=data.eep", "--outfile=hard.eep"}, "data.eep"},
        // A command line that fails leaves the file alone as well.
        {"the flash file beside a wrong option", {"-zzz", "-f=prog.bin", "-o=prog.bin"}, "prog.bin"},
        {"the EEPROM file beside a missing value", {"-e=data.eep", "-o=data.eep", "-f="}, "data.eep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-burn", "-b", "-p=stk500v2", "-c=" + serial.path(), "-m=ATmega8"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const size_t dudeRuns = dude.runs().size();
        ProgramRun run = runZentrimArgs(args, home.path(), work.path(), kRunLimitSeconds, {"PATH=" + searchPath});
        EXPECT_FALSE(run.timedOut) << run.output;
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_EQ(TempFolder::read(work.file("prog.bin")), program);
        EXPECT_EQ(TempFolder::read(work.file("data.eep")), data);
        EXPECT_EQ(dude.runs().size(), dudeRuns) << "avrdude was started";
        EXPECT_NE(run.errors.find(c.named), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find("-o"), std::string::npos) << run.errors;
        // Nothing was left beside them.
        EXPECT_EQ(std::distance(fs::directory_iterator(work.path()), fs::directory_iterator()), 5) << run.output;
    }
}

TEST_F(WrittenFilesBatch, ARunThatEndsAtItsCommandLineOrForWantOfADisplaySaysSoInTheResultFile)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string why;   // a part of the error line
    };
    const Case cases[] = {
        {"an unknown option", {"-zzz", "-o=result.ini"}, "-zzz"},
        {"an unknown option before -o and its value", {"-burn", "-b", "-f=prog.bin", "-zzz", "-o", "result.ini"},
         "-zzz"},
        {"a missing flash file name", {"-o=result.ini", "-burn", "-b", "-f="}, "-f="},
        {"a file beside -f", {"-burn", "-b", "-f=prog.bin", "other.hex", "--outfile:result.ini"}, "other.hex"},
        {"a board that does not exist", {"-o=\"result.ini\"", "-p=nonsense"}, "nonsense"},
        {"no display and no -b", {"-burn", "-f=prog.bin", "-o=result.ini"}, "-b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // What an earlier run left: it must not stand for this one.
        const std::string result = work.write("result.ini", "[result]\nexitCode=0\nerror=\n");
        ProgramRun run = runZentrimArgs(c.args, home.path(), work.path(), kRunLimitSeconds, {"PATH=" + searchPath});
        EXPECT_EQ(run.exitCode, 1) << run.output;
        const std::string text = TempFolder::read(result);
        EXPECT_NE(text.find("[result]\nexitCode=1\n"), std::string::npos) << text;
        const size_t error = text.find("\nerror=");
        ASSERT_NE(error, std::string::npos) << text;
        EXPECT_NE(text.find(c.why, error), std::string::npos) << text;
        EXPECT_EQ(text.find('\r'), std::string::npos) << text;
        // A start that ends at once makes no settings file.
        EXPECT_TRUE(fs::is_empty(home.path() + "/config/Qox"));
    }
}

TEST_F(WrittenFilesBatch, AReplacedResultFileKeepsItsOwnerGroupAndMode)
{
    const bool root = geteuid() == 0;
    if (!root)
        std::printf("(the owner is left out: giving a file to another user needs root)\n");
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;
        gid_t group;
    };
    const Case cases[] = {
        {"another user's, 640", 0640, 1000, 1000},
        {"another group's, 604", 0604, 0, 1001},
        {"an ordinary one, 644", 0644, geteuid(), getegid()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string result = work.write("result.ini", "[caller]\nname=x\n");
        ASSERT_EQ(chmod(result.c_str(), c.mode), 0);
        if (root) {
            ASSERT_EQ(chown(result.c_str(), c.owner, c.group), 0);
        }
        struct stat before;
        ASSERT_EQ(stat(result.c_str(), &before), 0);
        // Held open through the run, so that its inode number cannot be given to a file the
        // run makes (a result written twice would otherwise look unreplaced).
        const int held = open(result.c_str(), O_RDONLY);
        ASSERT_GE(held, 0);
        ProgramRun run = burn({"-o=result.ini"});
        close(held);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(TempFolder::read(result).find("exitCode=0"), std::string::npos);
        struct stat after;
        ASSERT_EQ(stat(result.c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino) << "not replaced";
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(after.st_mode, before.st_mode);
    }
}

TEST_F(WrittenFilesBatch, AByteOrderMarkHidesNoSectionOfTheResultOrTheSettingsFile)
{
    const std::string mark = "\xEF\xBB\xBF";
    // A result file a Windows tool wrote, from a run that succeeded: the failed run's answer
    // stands in its section, in its place, the mark kept.
    const std::string result =
        work.write("result.ini", mark + "[result]\r\nexitCode=0\r\nerror=\r\n\r\n[caller]\r\nname=x\r\n");
    ProgramRun run = burn({"-o=result.ini"}, "missing.hex");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    std::string text = TempFolder::read(result);
    EXPECT_EQ(text.rfind(mark + "[result]\nexitCode=1\nerror=", 0), 0u) << text;
    EXPECT_EQ(text.find("[result]", text.find("[result]") + 1), std::string::npos) << text;
    EXPECT_NE(text.find("\n\n[caller]\nname=x\n"), std::string::npos) << text;

    // A settings file with a mark: its first section chooses the language, English over
    // the German locale of the test.
    const std::string settings = mark + "[setup]\nlanguage=en\n";
    writeFile(settingsPath(), settings);
    run = burn({"-o=result.ini"}, "missing.hex");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.errors.find("file not found"), std::string::npos) << run.errors;
    EXPECT_EQ(run.output.find("Datei"), std::string::npos) << run.output;
    EXPECT_EQ(TempFolder::read(settingsPath()), settings);
}

// As root (sudo zentrim ... -o=/tmp/res.ini), against a link that another user put into a
// folder everyone may write to: the link is not followed, whatever the run, and nothing is
// burnt; the file it points to stays byte for byte. A link of our own, or of the folder's
// owner, is followed as before.
TEST_F(WrittenFilesBatch, AnotherUsersLinkInASharedFolderIsNeverWrittenThrough)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a link of another user can only be made as root (lchown); this run is not root";
    const uid_t other = 4242;
    const std::string shared = nodes.file("shared");
    fs::create_directory(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string secret = nodes.write("secret.ini", "[secret]\nkey=1\n");
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    auto link = [&](const std::string& name, uid_t owner) {
        const std::string path = shared + "/" + name;
        fs::remove(path);
        fs::create_symlink(secret, path);
        EXPECT_EQ(lchown(path.c_str(), owner, owner), 0);
        return path;
    };
    const std::string planted = link("res.ini", other);

    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"a burn", {"-burn", "-b", "-p=stk500v2", "-c=" + serial.path(), "-m=ATmega8", "-f=prog.bin", "-o=" + planted}},
        {"a burn that fails at once", {"-burn", "-b", "-p=stk500v2", "-c=" + serial.path(), "-m=ATmega8",
                                       "-f=missing.hex", "-o=" + planted}},
        {"a wrong command line", {"-zzz", "-o=" + planted}},
        {"no display and no -b", {"-burn", "-f=prog.bin", "-o=" + planted}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Node before = nodeOf(secret);
        const Node linkBefore = nodeOf(planted);
        const size_t dudeRuns = dude.runs().size();
        ProgramRun run = runZentrimArgs(c.args, home.path(), work.path(), kRunLimitSeconds, {"PATH=" + searchPath});
        EXPECT_FALSE(run.timedOut) << run.output;
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_TRUE(nodeOf(secret) == before) << TempFolder::read(secret);
        EXPECT_TRUE(nodeOf(planted) == linkBefore);
        EXPECT_EQ(dude.runs().size(), dudeRuns) << "avrdude was started";
        EXPECT_NE(run.errors.find(planted), std::string::npos) << run.errors;
        EXPECT_EQ(std::distance(fs::directory_iterator(shared), fs::directory_iterator()), 1);
    }

    // The folder's owner's link, and our own, are followed.
    for (uid_t owner : {uid_t(0), other}) {
        SCOPED_TRACE(owner);
        ASSERT_EQ(chown(shared.c_str(), owner == 0 ? 0 : other, 0), 0);
        const std::string own = link("own.ini", owner);
        writeFile(secret, "[secret]\nkey=1\n");
        ProgramRun run = burn({"-o=" + own});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(TempFolder::read(secret).find("[result]\nexitCode=0\n"), std::string::npos);
    }

    // A settings file behind such a link is not read either: one line names it, and the
    // defaults hold (German, as the locale says, not the English the file chose).
    const std::string qox = home.path() + "/config/Qox";
    ASSERT_EQ(chmod(qox.c_str(), 01777), 0);
    const std::string english = nodes.write("english.cfg", "[setup]\nlanguage=en\n");
    fs::create_symlink(english, settingsPath());
    ASSERT_EQ(lchown(settingsPath().c_str(), other, other), 0);
    const Node settingsBefore = nodeOf(english);
    ProgramRun run = burn({});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.errors.find(settingsPath()), std::string::npos) << run.errors;
    EXPECT_NE(run.output.find("erfolgreich"), std::string::npos) << run.output;
    EXPECT_TRUE(nodeOf(english) == settingsBefore);
}

// A settings file the program cannot read: one line in the user's language names it (the
// defaults hold and the burn goes on); no error protocol follows.
TEST_F(WrittenFilesBatch, ASettingsFileThatCannotBeReadIsSaidOnceInTheUsersLanguage)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
        const char* locale;   // LC_MESSAGES
        const char* line;
        const char* reason;
    };
    const Case cases[] = {
        {"too large",
         [](const std::string& p) {
             writeFile(p, "[setup]\nlanguage=de\n");
             ASSERT_EQ(truncate(p.c_str(), off_t(2) * 1024 * 1024), 0);
         },
         "en_US.UTF-8", "The settings file is not read, the defaults are used: ", "too large"},
        {"a folder", [](const std::string& p) { fs::create_directory(p); }, "en_US.UTF-8",
         "The settings file is not read, the defaults are used: ", "directory"},
        {"a pipe", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "en_US.UTF-8",
         "The settings file is not read, the defaults are used: ", "FIFO"},
        {"a pipe, in German", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "de_DE.UTF-8",
         "Die Einstellungsdatei wird nicht gelesen, es gelten die Voreinstellungen: ", "FIFO"},
        // The line and its reason are made once the language's texts are there, though the
        // file is found while the settings are read for the language.
        {"too large, in Polish",
         [](const std::string& p) {
             writeFile(p, "[setup]\nlanguage=de\n");
             ASSERT_EQ(truncate(p.c_str(), off_t(2) * 1024 * 1024), 0);
         },
         "pl_PL.UTF-8", "Plik ustawie\u0144 nie zosta\u0142 odczytany, u\u017cywane s\u0105 warto\u015bci domy\u015blne: ",
         "plik jest za du\u017cy"},
        {"a pipe, in Polish", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "pl_PL.UTF-8",
         "Plik ustawie\u0144 nie zosta\u0142 odczytany, u\u017cywane s\u0105 warto\u015bci domy\u015blne: ",
         "to potok (FIFO), a nie zwyk\u0142y plik"},
        {"a pipe, in French", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "fr_FR.UTF-8",
         "Le fichier de r\u00e9glages n'est pas lu, les valeurs par d\u00e9faut sont utilis\u00e9es : ",
         "c'est un tube (FIFO), pas un fichier ordinaire"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = settingsPath();
        fs::remove_all(path);
        c.make(path);
        ProgramRun run = runZentrimArgs({"-burn", "-b", "-k", "-p=stk500v2", "-c=" + serial.path(), "-m=ATmega8",
                                         "-f=prog.bin"},
                                        home.path(), work.path(), kRunLimitSeconds,
                                        {"PATH=" + searchPath, std::string("LC_MESSAGES=") + c.locale});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        const size_t at = run.errors.find(c.line + path + " (");
        EXPECT_NE(at, std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find(c.reason, at), std::string::npos) << run.errors;
        EXPECT_EQ(run.output.find(path), run.output.rfind(path)) << "said more than once: " << run.output;
        for (const char* protocol : {"Error !", "Fehler !", "logged", "protokolliert"})
            EXPECT_EQ(run.output.find(protocol), std::string::npos) << protocol << ": " << run.output;
    }
}

} // namespace
