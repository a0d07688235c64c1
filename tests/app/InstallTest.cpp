// cmake --install into a prefix of the test's own (with a blank and the characters a desktop
// entry must escape, under a strict umask), then the installed program called by its name on
// the PATH, as the README shows: it carries its resource pack, finds what it needs under the
// prefix and nothing in the current folder, has its desktop entry, icon, metainfo and man page,
// and, stripped, burns a file through the real avrdude into the STK500v2 simulator.
#include "HtmlView.h"
#include "IntelHexText.h"
#include "PtyDevice.h"
#include "ResourcePackFormat.h"
#include "Stk500v2Sim.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kBuilt = std::string(ZENTRIM_BINARY_DIR) + "/src/app/zentrim";

struct ShellRun {
    int exitCode = -1;
    std::string output;
};

// A shell command line with its output (stdout and stderr) and exit code.
ShellRun shell(const std::string& command)
{
    ShellRun run;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The resource pack in a program file's section; "" when it has none.
std::string packOf(const std::string& image)
{
    size_t offset = 0;
    size_t size = 0;
    return respack::elfSection(image, respack::kSectionName, offset, size) ? image.substr(offset, size) : std::string();
}

// Installs from this build tree, and what changes the build's outputs for a while, one at a
// time: installs side by side share its install_manifest.txt and the files it writes at
// install time.
class InstallLock {
public:
    InstallLock() : m_fd(::open(ZENTRIM_BINARY_DIR "/install-test.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0644))
    {
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    ~InstallLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    InstallLock(const InstallLock&) = delete;
    InstallLock& operator=(const InstallLock&) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd;
};

class Install : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(kBuilt))
            GTEST_SKIP() << "the zentrim program is not built: " << kBuilt;
        root = base.path() + "/pre fix \"%$";
        ShellRun install;
        {
            // Each install keeps its own list of files.
            const InstallLock lock;
            ASSERT_TRUE(lock.held());
            const mode_t before = ::umask(077);
            install = shell("'" + std::string(ZENTRIM_CMAKE_COMMAND) + "' --install '" + ZENTRIM_BINARY_DIR +
                            "' --prefix '" + root + "'");
            ::umask(before);
            manifest = TempFolder::read(ZENTRIM_BINARY_DIR "/install_manifest.txt");
        }
        ASSERT_EQ(install.exitCode, 0) << install.output;
        program = at("bin/zentrim");
    }

    std::string at(const std::string& relative) const { return root + "/" + relative; }

    TempFolder base;
    std::string root;   // the prefix
    std::string manifest;
    std::string program;
};

// The lines of a text.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Runs of blanks made one blank, none at either end.
std::string oneBlank(const std::string& text)
{
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\t';
        if (blank && (out.empty() || out.back() == ' '))
            continue;
        out += blank ? ' ' : c;
    }
    if (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// The program a desktop entry's Exec value starts: the string value's escapes undone, then the
// first argument's quoting, then the doubled '%'.
std::string execProgram(const std::string& value)
{
    std::string unescaped;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            unescaped += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
        } else {
            unescaped += value[i];
        }
    }
    std::string argument;
    if (unescaped.empty() || unescaped[0] != '"')
        return unescaped.substr(0, unescaped.find(' '));
    for (size_t i = 1; i < unescaped.size() && unescaped[i] != '"'; ++i) {
        if (unescaped[i] == '\\' && i + 1 < unescaped.size())
            ++i;
        argument += unescaped[i];
    }
    std::string program;
    for (size_t i = 0; i < argument.size(); ++i) {
        program += argument[i];
        if (argument[i] == '%' && i + 1 < argument.size() && argument[i + 1] == '%')
            ++i;
    }
    return program;
}

TEST_F(Install, TheProgramKeepsItsPackAndFindsItsLibrariesUnderThePrefix)
{
    struct stat st;
    ASSERT_EQ(stat(program.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);

    const std::string pack = packOf(TempFolder::read(kBuilt));
    ASSERT_FALSE(pack.empty());
    EXPECT_TRUE(packOf(TempFolder::read(program)) == pack) << "the installed program's resource pack differs";

    // Every library of our own that the program loads comes from the prefix.
    const ShellRun ldd = shell("ldd '" + program + "'");
    ASSERT_EQ(ldd.exitCode, 0) << ldd.output;
    std::istringstream lines(ldd.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("libzentrim") == std::string::npos)
            continue;
        EXPECT_NE(line.find(root + "/"), std::string::npos) << line;
        EXPECT_EQ(line.find("not found"), std::string::npos) << line;
    }

    // The program knows no folder of the build machine to fall back on.
    EXPECT_EQ(TempFolder::read(program).find(ZENTRIM_SOURCE_DIR "/resources"), std::string::npos);

    // A copy whose pack is damaged (its end mark overwritten) says so in one line, in the
    // user's language, naming its file, and ends.
    const std::string damaged = at("bin/zentrim-damaged");
    std::string image = TempFolder::read(program);
    size_t offset = 0;
    size_t size = 0;
    ASSERT_TRUE(respack::elfSection(image, respack::kSectionName, offset, size));
    ASSERT_GE(size, respack::kTrailerLength);
    image[offset + size - respack::kTrailerLength] ^= 0x55;
    std::ofstream(damaged, std::ios::binary) << image;
    fs::permissions(damaged, fs::perms::owner_all);
    TempFolder home;
    struct Case {
        const char* lang;
        const char* said;
    };
    for (const Case& c : {Case{"en_US.UTF-8", "is damaged"}, Case{"de_DE.UTF-8", "ist beschädigt"}}) {
        SCOPED_TRACE(c.lang);
        const ShellRun run = shell("env -u LC_ALL -u LC_MESSAGES LANG=" + std::string(c.lang) + " HOME='" + home.path() +
                                   "' XDG_CONFIG_HOME='" + home.path() + "/config' '" + damaged + "' --help");
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
        EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(damaged), std::string::npos) << run.output;
    }
}

TEST_F(Install, TheDisplayModulesLieBesideTheProgramWhichLinksNoDisplayLibrary)
{
    const ShellRun ldd = shell("ldd '" + program + "'");
    ASSERT_EQ(ldd.exitCode, 0) << ldd.output;
#ifndef ZENTRIM_PROGRAM_LINKS_MODULES
    for (const char* library : {"libgtk", "libgdk", "libcairo", "libpango", "libwebkit", "libjavascriptcore", "libX11"})
        EXPECT_EQ(ldd.output.find(library), std::string::npos) << library << "\n" << ldd.output;
#endif
    // Both modules are installed where the program looks, and find all they need there.
    const ShellRun found = shell("find '" + root + "' -name 'libzentrim-*.so'");
    for (const char* module :
         {"/zentrim/libzentrim-display.so", "/zentrim/libzentrim-webkit.so", "/zentrim/libzentrim-report.so"}) {
        const std::string::size_type at = found.output.find(module);
        ASSERT_NE(at, std::string::npos) << module << "\n" << found.output;
        const std::string::size_type begin = found.output.rfind('\n', at) + 1;
        const std::string path = found.output.substr(begin, found.output.find('\n', at) - begin);
        const ShellRun needs = shell("ldd '" + path + "'");
        EXPECT_EQ(needs.output.find("not found"), std::string::npos) << needs.output;
        EXPECT_NE(needs.output.find(root + "/"), std::string::npos) << needs.output;
    }
}

// Every file the install makes is in install_manifest.txt and readable by every user, in
// folders every user may enter, although the installer's umask was 077.
TEST_F(Install, EveryFileIsListedAndReadableByAll)
{
    std::set<std::string> listed;
    for (const std::string& line : linesOf(manifest))
        listed.insert(line);
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat st;
        ASSERT_EQ(lstat(entry.path().c_str(), &st), 0);
        if (S_ISDIR(st.st_mode)) {
            EXPECT_EQ(st.st_mode & 07777, 0755u) << entry.path();
            continue;
        }
        found.insert(entry.path().string());
        EXPECT_EQ(st.st_mode & 0644, 0644u) << entry.path();
        EXPECT_EQ(st.st_mode & 022, 0u) << entry.path();
    }
    EXPECT_EQ(found, listed);
    for (const char* file : {"bin/zentrim", "share/applications/zentrim.desktop", "share/icons/hicolor/scalable/apps/zentrim.svg",
                             "share/mime/packages/zentrim.xml", "share/metainfo/de.quelt.zentrim.metainfo.xml",
                             "share/man/man1/zentrim.1", "share/man/de/man1/zentrim.1", "share/man/fr/man1/zentrim.1",
                             "share/man/pl/man1/zentrim.1", "share/doc/zentrim/README.md", "share/doc/zentrim/COPYING"})
        EXPECT_TRUE(listed.count(at(file))) << file;
    struct stat st;
    ASSERT_EQ(stat(program.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(Install, TheDesktopEntryStartsTheInstalledProgramAndHasItsIcon)
{
    const std::string file = at("share/applications/zentrim.desktop");
    const std::string entry = TempFolder::read(file);
    ASSERT_FALSE(entry.empty());
    const std::string::size_type exec = entry.find("\nExec=");
    ASSERT_NE(exec, std::string::npos) << entry;
    const std::string value = entry.substr(exec + 6, entry.find('\n', exec + 1) - exec - 6);
    EXPECT_EQ(execProgram(value), program) << value;
    EXPECT_EQ(value.substr(value.size() - 3), " %f") << value;
    EXPECT_NE(entry.find("\nIcon=zentrim\n"), std::string::npos) << entry;
    // The program's version, the one --version prints; "Version" is the entry format's.
    EXPECT_NE(entry.find("\nX-Zentrim-Version=" ZENTRIM_VERSION "\n"), std::string::npos) << entry;
    for (const char* key : {"\nName=", "\nComment=", "\nComment[de]=", "\nGenericName=", "\nGenericName[de]="})
        EXPECT_NE(entry.find(key), std::string::npos) << key;
    EXPECT_TRUE(fs::is_regular_file(at("share/icons/hicolor/scalable/apps/zentrim.svg")));
    if (std::system("command -v desktop-file-validate >/dev/null") != 0) {
        ADD_FAILURE() << "desktop-file-validate is not installed (tools/setup-debian.sh --test installs it)";
    } else {
        const ShellRun valid = shell("desktop-file-validate '" + file + "'");
        EXPECT_EQ(valid.exitCode, 0) << valid.output;
        EXPECT_EQ(valid.output, "");
    }

    // A file manager offers Zentrim for Intel HEX and ELF files: the installed file type names
    // *.hex, and shared-mime-info, with it in its database, gives an AVR program's ELF file
    // and a HEX file types the entry lists.
    const std::string::size_type mime = entry.find("\nMimeType=");
    ASSERT_NE(mime, std::string::npos) << entry;
    const std::string types = entry.substr(mime + 10, entry.find('\n', mime + 1) - mime - 10);
    TempFolder data;
    fs::create_directories(data.file("mime/packages"));
    fs::copy_file(at("share/mime/packages/zentrim.xml"), data.file("mime/packages/zentrim.xml"));
    const ShellRun database = shell("update-mime-database '" + data.file("mime") + "'");
    ASSERT_EQ(database.exitCode, 0) << database.output;
    // An ELF header as avr-gcc writes it for a program: 32-bit, little-endian, executable, AVR.
    std::string elf = std::string("\x7f" "ELF\x01\x01\x01", 7) + std::string(9, '\0');
    elf += std::string("\x02\x00\x53\x00\x01\x00\x00\x00", 8) + std::string(28, '\0');
    TempFolder files;
    for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"blink.hex", ":00000001FF\n"}, {"blink.elf", elf}}) {
        SCOPED_TRACE(name);
        const ShellRun type = shell("XDG_DATA_HOME='" + data.path() + "' XDG_DATA_DIRS=/usr/share gio info -a "
                                    "standard::content-type '" + files.write(name, bytes) + "'");
        ASSERT_EQ(type.exitCode, 0) << type.output;
        const std::string::size_type at = type.output.find("standard::content-type: ");
        ASSERT_NE(at, std::string::npos) << type.output;
        const std::string found = type.output.substr(at + 24, type.output.find('\n', at) - at - 24);
        EXPECT_NE((";" + types).find(";" + found + ";"), std::string::npos) << found << " is not in " << types;
    }
    // Not every program on the system: a program for the PC (machine 62) is no type it lists.
    EXPECT_EQ(types.find("application/x-executable"), std::string::npos) << types;
    std::string pc = elf;
    pc[18] = 62;
    const ShellRun other = shell("XDG_DATA_HOME='" + data.path() + "' XDG_DATA_DIRS=/usr/share gio info -a "
                                 "standard::content-type '" + files.write("tool", pc) + "'");
    ASSERT_EQ(other.exitCode, 0) << other.output;
    const std::string::size_type typed = other.output.find("standard::content-type: ");
    ASSERT_NE(typed, std::string::npos) << other.output;
    const std::string pcType = other.output.substr(typed + 24, other.output.find('\n', typed) - typed - 24);
    EXPECT_EQ((";" + types).find(";" + pcType + ";"), std::string::npos) << pcType << " is in " << types;

    // The metainfo, the changelog and the program name one version.
    const std::string metainfo = TempFolder::read(at("share/metainfo/de.quelt.zentrim.metainfo.xml"));
    EXPECT_NE(metainfo.find("<id>de.quelt.zentrim</id>"), std::string::npos);
    EXPECT_NE(metainfo.find("<release version=\"" ZENTRIM_VERSION "\""), std::string::npos) << metainfo;
    EXPECT_NE(metainfo.find("<launchable type=\"desktop-id\">zentrim.desktop</launchable>"), std::string::npos);
    const std::string changelog = TempFolder::read(ZENTRIM_SOURCE_DIR "/debian/changelog");
    // The package's version is the program's with a Debian revision.
    EXPECT_EQ(changelog.rfind("zentrim (" ZENTRIM_VERSION "-", 0), 0u) << changelog.substr(0, 80);
}

TEST_F(Install, TheHelpLiesWhereTheWindowsHelpLinksLookForIt)
{
    const std::string help = at("share/doc/zentrim/README.md");
    ASSERT_TRUE(fs::is_regular_file(help));
    EXPECT_EQ(TempFolder::read(help), TempFolder::read(ZENTRIM_SOURCE_DIR "/README.md"));
    // The place the program looks, from the folder of the installed program.
    const fs::path looked = fs::path(program).parent_path() / HtmlView::HELP_FILE;
    ASSERT_TRUE(fs::exists(looked)) << looked;
    EXPECT_TRUE(fs::equivalent(looked, help));
    // Every heading the links name is in it.
    const std::string text = TempFolder::read(help);
    for (const char* heading : {"### No programmer found", "### The controller does not answer",
                                "### No driver for the USB bridge"})
        EXPECT_NE(text.find(std::string("\n") + heading + "\n"), std::string::npos) << heading;
}

TEST_F(Install, TheInstalledProgramBurnsAFileThroughAvrdude)
{
    if (std::system("command -v avrdude >/dev/null") != 0)
        GTEST_SKIP() << "avrdude is not installed";
    Stk500v2Sim sim;
    PtyDevice device;
    ASSERT_TRUE(device.start([&sim](const uint8_t* d, size_t n, const platform::SerialLine&) { return sim.receive(d, n); }));
    TempFolder home;
    TempFolder work;
    // 16 bytes at 0: a jump table fragment.
    work.write("blink.hex", ":100000000C9434000C9446000C9446000C9446006A\r\n:00000001FF\r\n");

    // Stripped, as a packager strips it: the resource pack stays in the program.
    const ShellRun strip = shell("strip '" + program + "'");
    ASSERT_EQ(strip.exitCode, 0) << strip.output;
    ASSERT_FALSE(packOf(TempFolder::read(program)).empty());
    // As the README shows it: the program by its name, found on the PATH, no display.
    const ShellRun run = shell("cd '" + work.path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_CACHE_HOME HOME='" + home.path() +
                          "' XDG_CONFIG_HOME='" + home.path() + "/config' PATH='" + root +
                          "/bin':\"$PATH\" timeout -s KILL 120 zentrim -burn -b -k -p=stk500v2 -c=" + device.path() +
                          " -m=ATmega8 -f=blink.hex -o=result.ini </dev/null");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const std::vector<uint8_t> flash = sim.flash();
    const std::vector<uint8_t> expected = {0x0C, 0x94, 0x34, 0x00, 0x0C, 0x94, 0x46, 0x00,
                                           0x0C, 0x94, 0x46, 0x00, 0x0C, 0x94, 0x46, 0x00};
    ASSERT_GE(flash.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), flash.begin()));
    EXPECT_NE(run.output.find("OK"), std::string::npos) << run.output;
    EXPECT_TRUE(fs::is_regular_file(work.file("result.ini")));
}

// Called by its name from a folder that holds something named like the program (a clone
// in ~/zentrim, run from ~), the installed program still reads its own file and burns, in
// the language of its settings.
TEST_F(Install, TheInstalledProgramBurnsFromAFolderHoldingItsName)
{
    if (std::system("command -v avrdude >/dev/null") != 0)
        GTEST_SKIP() << "avrdude is not installed";
    Stk500v2Sim sim;
    PtyDevice device;
    ASSERT_TRUE(device.start([&sim](const uint8_t* d, size_t n, const platform::SerialLine&) { return sim.receive(d, n); }));
    TempFolder home;
    home.write("config/Qox/zentrim.cfg", "[setup]\r\nlanguage=en\r\n");
    struct Case {
        const char* name;
        std::function<void(TempFolder& work)> make;
    };
    const Case cases[] = {
        {"a folder named zentrim", [](TempFolder& work) { fs::create_directory(work.file("zentrim")); }},
        {"a file named zentrim", [](TempFolder& work) { work.write("zentrim", "not the program"); }},
    };
    uint8_t mark = 0x20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder work;
        c.make(work);
        const std::vector<uint8_t> bytes = {0x0C, 0x94, 0x34, 0x00, ++mark, 0x94, 0x46, 0x00};
        work.write("blink.hex", intelHex(bytes));
        const ShellRun run = shell("cd '" + work.path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_CACHE_HOME HOME='" +
                                   home.path() + "' XDG_CONFIG_HOME='" + home.path() + "/config' PATH='" +
                                   root + "/bin':\"$PATH\" timeout -s KILL 120 zentrim -burn -b -k "
                                   "-p=stk500v2 -c=" + device.path() + " -m=ATmega8 -f=blink.hex </dev/null");
        EXPECT_EQ(run.exitCode, 0) << run.output;
        const std::vector<uint8_t> flash = sim.flash();
        ASSERT_GE(flash.size(), bytes.size());
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), flash.begin())) << run.output;
        EXPECT_EQ(run.output.find("Fehler"), std::string::npos) << run.output;
    }
}

// The ELF files (programs and shared libraries, not objects) under a folder.
std::vector<std::string> elfFilesUnder(const std::string& folder)
{
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.is_symlink())
            continue;
        char head[18] = {};
        std::ifstream(entry.path(), std::ios::binary).read(head, sizeof head);
        // ELF magic, and a type of 2 (a program) or 3 (a shared object).
        if (std::string(head, 4) == "\x7f" "ELF" && (head[16] == 2 || head[16] == 3))
            files.push_back(entry.path());
    }
    return files;
}

// An empty entry of a RUNPATH is the current folder to the loader: whoever made the folder a
// program is started in could have it load a library of theirs. Neither the build tree's files
// nor the installed ones have one, and those of the program itself name only folders relative
// to where they lie.
TEST_F(Install, NoElfFileHasARunpathEntryThatIsTheCurrentFolder)
{
    // Every program and library the build links (the list CMake wrote), and those installed.
    std::vector<std::string> files;
    for (const std::string& file : linesOf(TempFolder::read(ZENTRIM_BINARY_DIR "/elf-files.txt")))
        if (fs::exists(file))
            files.push_back(file);
    EXPECT_GE(files.size(), 10u);
    const std::vector<std::string> installed = elfFilesUnder(root);
    EXPECT_GE(installed.size(), 3u);
    files.insert(files.end(), installed.begin(), installed.end());
    // One readelf for all: its listing names each file before its dynamic section.
    std::string command = "readelf -d";
    for (const std::string& file : files)
        command += " '" + file + "'";
    const ShellRun dynamic = shell(command);
    ASSERT_EQ(dynamic.exitCode, 0) << dynamic.output;
    std::string file;
    int runpaths = 0;
    for (const std::string& line : linesOf(dynamic.output)) {
        if (line.rfind("File: ", 0) == 0)
            file = line.substr(6);
        const std::string::size_type open = line.find("path: [");
        if (open == std::string::npos)
            continue;
        ++runpaths;
        const std::string list = line.substr(open + 7, line.rfind(']') - open - 7);
        std::string::size_type from = 0;
        while (true) {
            const std::string::size_type end = std::min(list.find(':', from), list.size());
            const std::string entry = list.substr(from, end - from);
            EXPECT_TRUE(entry.rfind('/', 0) == 0 || entry.rfind("$ORIGIN", 0) == 0) << file << ": " << line;
            if (file.rfind(root, 0) == 0) {
                EXPECT_EQ(entry.rfind("$ORIGIN", 0), 0u) << file << ": " << line;
            }
            if (end == list.size())
                break;
            from = end + 1;
        }
    }
    EXPECT_GE(runpaths, 3);
}

// Started in a folder that holds libraries and icons under the names the program and its
// display modules look for (junk: loaded, they would fail at once), neither the build tree's
// program nor the installed one opens any of them: the loader looks only in absolute folders,
// and the folder sees no file opened.
TEST_F(Install, NeitherProgramOpensAFileOfTheFolderItIsStartedIn)
{
    TempFolder home;
    TempFolder work;
    const std::vector<std::string> planted = {"libX11.so.6", "libgtk-3.so.0", "libglib-2.0.so.0", "libzentrim_platform.so",
                                              "libzentrim-display.so", "libzentrim-webkit.so", "app_big.ico",
                                              "app_smal.ico", "zentrim_logo.svg", "zentrim.svg", "zentrim.png"};
    for (const std::string& name : planted)
        work.write(name, "not what it is named\n");
    TempFolder traces;
    for (const std::string& started : {kBuilt, program}) {
        SCOPED_TRACE(started);
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, work.path().c_str(), IN_OPEN | IN_ACCESS), 0);
        // A window start on a display that is not there: the display modules and the
        // toolkit are loaded before the display is found missing.
        const std::string trace = traces.file(started == kBuilt ? "built" : "installed");
        const ShellRun run = shell("cd '" + work.path() + "' && env -u WAYLAND_DISPLAY DISPLAY=:65000 HOME='" +
                                   home.path() + "' XDG_CONFIG_HOME='" + home.path() + "/config' LD_DEBUG=libs LD_DEBUG_OUTPUT='" +
                                   trace + "' timeout -s KILL 120 '" + started + "' -m=ATmega8 </dev/null");
        EXPECT_EQ(run.exitCode, 1) << run.output;
        std::string opened;
        char buffer[4096];
        for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0)
                    opened += std::string(event->name) + " ";
                at += sizeof(inotify_event) + event->len;
            }
        close(watch);
        EXPECT_EQ(opened, "") << "opened in the current folder";
        // The loader's record (a file per process): every library tried by an absolute path.
        std::string tried;
        bool display = false;
        for (const auto& file : fs::directory_iterator(traces.path()))
            if (file.path().filename().string().rfind(fs::path(trace).filename().string() + ".", 0) == 0)
                for (const std::string& line : linesOf(TempFolder::read(file.path()))) {
                    const std::string::size_type at = line.find("trying file=");
                    display = display || line.find("find library=libgtk-3.so.0") != std::string::npos;
                    if (at != std::string::npos && line[at + 12] != '/')
                        tried += line.substr(at) + "\n";
                }
        EXPECT_TRUE(display) << "the toolkit was not loaded: the run showed nothing";
        EXPECT_EQ(tried, "");
    }
}

// The man page, made from the option table --help prints, shows each of its options with its
// text, in English, German, French and Polish, as man shows it.
TEST_F(Install, TheManPageShowsEveryOptionOfTheHelp)
{
    if (std::system("command -v man >/dev/null") != 0) {
        ADD_FAILURE() << "man is not installed (tools/setup-debian.sh --test installs it)";
        return;
    }
    TempFolder home;
    struct Case {
        const char* locale;
        const char* page;
        const char* heading;
        const char* next;
    };
    const Case cases[] = {{"C", "share/man/man1/zentrim.1", "OPTIONS", "EXIT STATUS"},
                          {"de_DE.UTF-8", "share/man/de/man1/zentrim.1", "OPTIONEN", "EXIT-STATUS"},
                          {"fr_FR.UTF-8", "share/man/fr/man1/zentrim.1", "OPTIONS", "CODE DE RETOUR"},
                          {"pl_PL.UTF-8", "share/man/pl/man1/zentrim.1", "OPCJE", "KOD WYJ\xC5\x9A" "CIA"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const ShellRun help = shell("env -u LANG -u LC_MESSAGES LC_ALL=" + std::string(c.locale) + " HOME='" + home.path() +
                                    "' XDG_CONFIG_HOME='" + home.path() + "/config' '" + program + "' --help");
        ASSERT_EQ(help.exitCode, 0) << help.output;
        const ShellRun man = shell("MANWIDTH=250 LC_ALL=C.UTF-8 man -l '" + at(c.page) + "'");
        ASSERT_EQ(man.exitCode, 0) << man.output;
        // The options as --help lists them: a line that begins with two blanks and a minus, its
        // text after the first gap of two blanks, continued by deeper lines.
        std::vector<std::pair<std::string, std::string>> options;
        for (const std::string& line : linesOf(help.output)) {
            if (line.rfind("  -", 0) == 0) {
                const std::string::size_type gap = line.find("  ", 2);
                options.emplace_back(line.substr(2, gap - 2), gap == std::string::npos ? "" : line.substr(gap));
            } else if (!options.empty() && line.rfind("    ", 0) == 0) {
                options.back().second += " " + line;
            }
        }
        ASSERT_GE(options.size(), 15u) << help.output;
        // The page's option section: each option's name line, then its text.
        const std::string page = man.output;
        const std::string::size_type from = page.find("\n" + std::string(c.heading) + "\n");
        const std::string::size_type to = page.find("\n" + std::string(c.next) + "\n");
        ASSERT_TRUE(from != std::string::npos && to != std::string::npos && from < to) << page;
        const std::string section = page.substr(from, to - from);
        std::vector<std::string> shownNames;
        for (const std::string& line : linesOf(section))
            if (line.rfind("       -", 0) == 0)
                shownNames.push_back(oneBlank(line.substr(0, line.find("  ", 7))));
        std::vector<std::string> helpNames;
        for (const auto& option : options) {
            helpNames.push_back(oneBlank(option.first));
            EXPECT_NE(oneBlank(section).find(oneBlank(option.first) + " " + oneBlank(option.second)), std::string::npos)
                << option.first << "\n" << section;
        }
        EXPECT_EQ(shownNames, helpNames);
    }
}

// Every man page names the README where this install put it, carry the date of this version's
// release, and show examples.
TEST_F(Install, TheManPagesNameTheInstalledReadmeAndAreDated)
{
    const std::string metainfo = TempFolder::read(ZENTRIM_SOURCE_DIR "/cmake/zentrim.metainfo.xml");
    const std::string release = "<release version=\"" ZENTRIM_VERSION "\" date=\"";
    const std::string::size_type dated = metainfo.find(release);
    ASSERT_NE(dated, std::string::npos) << metainfo;
    const std::string date = metainfo.substr(dated + release.size(), 10);
    const std::string readme = at("share/doc/zentrim/README.md");
    ASSERT_TRUE(fs::is_regular_file(readme));
    for (const auto& [page, examples] : {std::pair<std::string, std::string>{"share/man/man1/zentrim.1", "EXAMPLES"},
                                         {"share/man/de/man1/zentrim.1", "BEISPIELE"},
                                         {"share/man/fr/man1/zentrim.1", "EXEMPLES"},
                                         {"share/man/pl/man1/zentrim.1", "PRZYK\xC5\x81" "ADY"}}) {
        SCOPED_TRACE(page);
        const ShellRun man = shell("MANWIDTH=1000 LC_ALL=C.UTF-8 man -l '" + at(page) + "'");
        ASSERT_EQ(man.exitCode, 0) << man.output;
        EXPECT_NE(man.output.find(" " + readme + "."), std::string::npos) << man.output;
        const std::vector<std::string> lines = linesOf(man.output);
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find(date), std::string::npos) << lines.back();
        const std::string::size_type section = man.output.find("\n" + examples + "\n");
        ASSERT_NE(section, std::string::npos) << man.output;
        EXPECT_NE(man.output.find("\n              zentrim -burn -b -k -p=stk500v2 ", section), std::string::npos) << man.output;
    }
}

// An install from a build that lacks a file it copies (the program built alone, without its
// man pages) installs nothing and says in one line what to build.
TEST_F(Install, AnInstallFromAnIncompleteBuildInstallsNothing)
{
    const std::string pages = ZENTRIM_BINARY_DIR "/man-template";
    TempFolder target;
    const std::string prefix = target.path() + "/prefix";
    ShellRun install;
    {
        const InstallLock lock;
        ASSERT_TRUE(lock.held());
        const std::string aside = pages + ".aside";
        fs::rename(pages, aside);
        install = shell("'" + std::string(ZENTRIM_CMAKE_COMMAND) + "' --install '" + ZENTRIM_BINARY_DIR + "' --prefix '" +
                        prefix + "'");
        fs::rename(aside, pages);
    }
    EXPECT_NE(install.exitCode, 0) << install.output;
    const std::string said = " Nothing was installed: " + pages + "/man1/zentrim.1 is not built; build everything first "
                             "with cmake --build '" ZENTRIM_BINARY_DIR "'\n";
    EXPECT_NE(install.output.find(said), std::string::npos) << install.output;
    EXPECT_FALSE(fs::exists(prefix));
}

// A display module that cannot serve is named with the folder or the file and why, in the
// user's language, and the window start ends with 1: none there, a link in a circle, one of
// another version.
TEST_F(Install, ADisplayModuleThatCannotServeIsNamed)
{
#ifdef ZENTRIM_PROGRAM_LINKS_MODULES
    GTEST_SKIP() << "this build links the display modules into the program";
#endif
    const std::string folder = at(ZENTRIM_PRIVATE_LIBDIR);
    const std::string module = folder + "/libzentrim-display.so";
    const std::string original = TempFolder::read(module);
    ASSERT_FALSE(original.empty());
    // The module as another version built it: its version string changed.
    std::string older = original;
    const std::string version = std::string("\0" ZENTRIM_VERSION "\0", sizeof(ZENTRIM_VERSION) + 1);
    std::string other = version;
    other.replace(1, sizeof(ZENTRIM_VERSION) - 1, std::string(sizeof(ZENTRIM_VERSION) - 1, '9'));
    int replaced = 0;
    for (std::string::size_type at = older.find(version); at != std::string::npos; at = older.find(version, at + 1), ++replaced)
        older.replace(at, version.size(), other);
    ASSERT_GE(replaced, 1);
    const std::string nines(sizeof(ZENTRIM_VERSION) - 1, '9');
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string german;
        std::string english;
    };
    const Case cases[] = {
        {"none", [&] { fs::remove(module); }, "libzentrim-display.so fehlt neben dem Programm, im Ordner " + folder + ".",
         "libzentrim-display.so is not found beside the program, in the folder " + folder + "."},
        {"a link in a circle", [&] { fs::create_symlink("libzentrim-display.so", module); },
         module + " ist eine Verkn\xC3\xBCpfung, die im Kreis f\xC3\xBChrt", module + " is a link that leads in a circle"},
        {"another version",
         [&] {
             fs::remove(module);
             std::ofstream(module, std::ios::binary) << older;
         },
         module + " geh\xC3\xB6rt zu Version " + nines + " von Zentrim, das Programm ist Version " ZENTRIM_VERSION ".",
         module + " belongs to version " + nines + " of Zentrim; the program is version " ZENTRIM_VERSION "."},
    };
    TempFolder home;
    TempFolder work;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        for (const char* locale : {"de_DE.UTF-8", "C"}) {
            const ShellRun run = shell("cd '" + work.path() + "' && env -u WAYLAND_DISPLAY -u LANG -u LC_MESSAGES DISPLAY=:65000 LC_ALL=" +
                                       locale + " HOME='" + home.path() + "' XDG_CONFIG_HOME='" + home.path() +
                                       "/config' timeout -s KILL 120 '" + program + "' </dev/null");
            EXPECT_EQ(run.exitCode, 1) << run.output;
            const std::string& expected = locale[0] == 'C' ? c.english : c.german;
            EXPECT_NE(run.output.find("zentrim: " + expected), std::string::npos) << run.output;
        }
    }
}

// The lot report's PDF comes from the report module beside the program, which a run opens only
// for -pdf: the program itself needs no zlib. Without the module the report still prints and
// the PDF is refused in one line that names the module and its folder.
TEST_F(Install, TheReportPdfComesFromItsModuleAndWithoutItOneLineSaysSo)
{
#ifndef ZENTRIM_PROGRAM_LINKS_MODULES
    const ShellRun dynamic = shell("readelf -d '" + program + "'");
    ASSERT_EQ(dynamic.exitCode, 0) << dynamic.output;
    EXPECT_EQ(dynamic.output.find("libz."), std::string::npos) << dynamic.output;
#endif
    TempFolder home;
    TempFolder work;
    work.write("burns.jsonl",
               "{\"time\":\"2026-05-03T14:02:11.250+02:00\",\"lot\":\"L7\",\"flashSha256\":\"ab\",\"serial\":1,"
               "\"result\":\"ok\",\"exitCode\":0,\"seconds\":4.5}\n"
               "{\"time\":\"2026-05-03T15:06:00.000+02:00\",\"lot\":\"L7\",\"flashSha256\":\"ab\",\"serial\":2,"
               "\"result\":\"Verify failed\",\"stop\":\"verify\",\"exitCode\":1,\"seconds\":2}\n");
    const std::string report = "cd '" + work.path() + "' && env -u LANG -u LC_MESSAGES LC_ALL=C TZ=UTC HOME='" +
                               home.path() + "' XDG_CONFIG_HOME='" + home.path() + "/config' timeout -s KILL 120 '" +
                               program + "' -report -log=burns.jsonl -pdf=report.pdf </dev/null";
    const ShellRun written = shell(report);
    ASSERT_EQ(written.exitCode, 0) << written.output;
    const ShellRun text = shell("pdftotext -layout '" + work.file("report.pdf") + "' - 2>&1");
    for (const char* said : {"Report: burns.jsonl", "Boards started: 2", "Good and failed boards per hour", "13:00",
                             "Stop words by count", "verify"})
        EXPECT_NE(text.output.find(said), std::string::npos) << said << "\n" << text.output;
#ifdef ZENTRIM_PROGRAM_LINKS_MODULES
    GTEST_SKIP() << "this build links the report module into the program";
#endif
    const std::string folder = at(ZENTRIM_PRIVATE_LIBDIR);
    fs::remove(folder + "/libzentrim-report.so");
    fs::remove(work.file("report.pdf"));
    const ShellRun refused = shell(report);
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_NE(refused.output.find("Boards started: 2\n"), std::string::npos) << refused.output;
    const std::string line = "zentrim: libzentrim-report.so is not found beside the program, in the folder " + folder + ".\n";
    EXPECT_NE(refused.output.find(line), std::string::npos) << refused.output;
    EXPECT_FALSE(fs::exists(work.file("report.pdf")));
}

// The set-up script as a user whom sudo refuses (not in the sudoers file): it says so, and
// prints the missing packages with the commands to run as root, as it does without sudo; it
// runs nothing as root.
TEST(SetUpScript, WhenSudoRefusesItPrintsWhatToRunAsRoot)
{
    TempFolder tools;
    const std::string ran = tools.file("apt-get-ran");
    tools.write("bin/id", "#!/bin/sh\necho 1000\n");
    tools.write("bin/sudo", "#!/bin/sh\necho \"sudo: $(whoami) is not in the sudoers file.\" >&2\nexit 1\n");
    tools.write("bin/dpkg-query", "#!/bin/sh\nexit 1\n");
    tools.write("bin/apt-get", "#!/bin/sh\ntouch '" + ran + "'\n");
    for (const char* name : {"id", "sudo", "dpkg-query", "apt-get"})
        fs::permissions(tools.file(std::string("bin/") + name), fs::perms::owner_all);
    const ShellRun run = shell("PATH='" + tools.file("bin") + "':/usr/bin:/bin bash '" ZENTRIM_SOURCE_DIR "/tools/setup-debian.sh' </dev/null");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("is not in the sudoers file"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("needs root, and sudo refused. Run as root:\n  apt-get update\n  apt-get install -y "
                              "--no-install-recommends cmake make g++ pkgconf libpcre2-dev"),
              std::string::npos)
        << run.output;
    EXPECT_FALSE(fs::exists(ran));
}

// tools/build-deb.sh refuses at once, before it installs or builds anything, when the
// changelog's version and the program's (project() in CMakeLists.txt) differ; a Debian
// revision after the program's version is no difference.
TEST(BuildDeb, RefusesWhenTheChangelogAndTheProgramGiveDifferentVersions)
{
    struct Case {
        const char* changelog;
        bool refused;
    };
    // The program's version with a Debian revision; without one, or another version, refused.
    for (const Case& c : {Case{"1.5-1", true}, Case{"1.5", true}, Case{ZENTRIM_VERSION, true}, Case{ZENTRIM_VERSION "-1", false},
                          Case{ZENTRIM_VERSION "-2", false}}) {
        SCOPED_TRACE(c.changelog);
        TempFolder tree;
        tree.write("tools/build-deb.sh", TempFolder::read(ZENTRIM_SOURCE_DIR "/tools/build-deb.sh"));
        tree.write("CMakeLists.txt", TempFolder::read(ZENTRIM_SOURCE_DIR "/CMakeLists.txt"));
        tree.write("debian/changelog", "zentrim (" + std::string(c.changelog) + ") unstable; urgency=medium\n\n"
                                       "  * A release.\n\n -- Zentrim developers <zentrim@quelt.de>  Tue, 15 Dec 2026 "
                                       "12:00:00 +0100\n");
        // The next step, the set-up script, stands for everything after the check.
        tree.write("tools/setup-debian.sh", "echo set-up reached; exit 3\n");
        const ShellRun run = shell("bash '" + tree.file("tools/build-deb.sh") + "' </dev/null");
        if (c.refused) {
            EXPECT_EQ(run.exitCode, 1) << run.output;
            EXPECT_EQ(run.output, "build-deb: debian/changelog is at version " + std::string(c.changelog) +
                                      ", the program (project() in CMakeLists.txt) at " ZENTRIM_VERSION
                                      ": give the changelog the program's version with a Debian revision (" ZENTRIM_VERSION
                                      "-1)\n");
        } else {
            EXPECT_EQ(run.exitCode, 3) << run.output;
            EXPECT_EQ(run.output, "set-up reached\n");
        }
    }
}

#ifdef ZENTRIM_CONFIGURE_OPTIONS
// cmake --install from a build folder of 5 characters and from one of 60, each into a prefix
// with a blank: every file lands, and the installed program runs once the build folder is
// gone. Each folder is configured from these sources with this build's options and holds
// this build's outputs where its install rules look for them (compiling the program again
// in each would cost minutes and test nothing more of the install). Both folders lie under
// /s in a mount namespace whose root is a folder in memory, and go with it.
TEST(InstallFromAnyBuildFolder, FromAShortAndALongFolderTheInstalledProgramRunsWithoutIt)
{
    if (!fs::exists(kBuilt))
        GTEST_SKIP() << "the zentrim program is not built: " << kBuilt;
    if (std::system("command -v bwrap >/dev/null && bwrap --dev-bind / / true 2>/dev/null") != 0)
        GTEST_SKIP() << "needs bubblewrap (bwrap) that may make a mount namespace";
    std::string namespaceArgs;
    for (const auto& entry : fs::directory_iterator("/")) {
        const std::string name = entry.path();
        if (entry.is_symlink())
            namespaceArgs += " --symlink '" + fs::read_symlink(entry.path()).string() + "' '" + name + "'";
        else if (name == "/proc")
            namespaceArgs += " --proc /proc";
        else if (entry.is_directory())
            namespaceArgs += " --dev-bind '" + name + "' '" + name + "'";
    }
    TempFolder base;
    TempFolder home;
    // Configures the folder, fills in this build's outputs that its install rules name, installs.
    const std::string script = base.write("install-from.sh", R"sh(set -eu
build="$1"
prefix="$2"
')sh" + std::string(ZENTRIM_CMAKE_COMMAND) + "' -S '" ZENTRIM_SOURCE_DIR "' -B \"$build\"" ZENTRIM_CONFIGURE_OPTIONS R"sh( >/dev/null
grep -rhoE --include=cmake_install.cmake "$build/[^\" ;)]+" "$build" | sort -u | while read -r made; do
    built=')sh" ZENTRIM_BINARY_DIR R"sh('/"${made#"$build"/}"
    if [ ! -e "$made" ] && [ -e "$built" ]; then
        mkdir -p "$(dirname "$made")"
        cp -a "$built" "$made"
    fi
done
')sh" + std::string(ZENTRIM_CMAKE_COMMAND) + R"sh(' --install "$build" --prefix "$prefix"
)sh");
    // The build's outputs stay as they are while they are copied.
    const InstallLock lock;
    ASSERT_TRUE(lock.held());
    for (const std::string& build : {std::string("/s/bb"), "/s/" + std::string(57, 'b')}) {
        SCOPED_TRACE(build);
        ASSERT_TRUE(build.size() == 5 || build.size() == 60);
        const std::string prefix = base.path() + "/pre fix " + std::to_string(build.size());
        const ShellRun installed = shell("bwrap" + namespaceArgs + " --dir " + build + " --chdir / bash '" + script + "' " +
                                         build + " '" + prefix + "'");
        ASSERT_EQ(installed.exitCode, 0) << installed.output << TempFolder::read(script);
        EXPECT_FALSE(fs::exists(build));
        for (const char* file : {"bin/zentrim", ZENTRIM_PRIVATE_LIBDIR "/libzentrim_platform.so",
                                 ZENTRIM_PRIVATE_LIBDIR "/libzentrim-display.so", ZENTRIM_PRIVATE_LIBDIR "/libzentrim-webkit.so",
                                 ZENTRIM_PRIVATE_LIBDIR "/libzentrim-report.so",
                                 "share/applications/zentrim.desktop", "share/icons/hicolor/scalable/apps/zentrim.svg",
                                 "share/mime/packages/zentrim.xml", "share/metainfo/de.quelt.zentrim.metainfo.xml",
                                 "share/man/man1/zentrim.1", "share/man/de/man1/zentrim.1", "share/man/fr/man1/zentrim.1",
                                 "share/man/pl/man1/zentrim.1", "share/doc/zentrim/README.md", "share/doc/zentrim/COPYING"})
            EXPECT_TRUE(fs::is_regular_file(prefix + "/" + file)) << file;
        const ShellRun version = shell("cd '" + home.path() + "' && HOME='" + home.path() + "' '" + prefix + "/bin/zentrim' --version");
        EXPECT_EQ(version.exitCode, 0) << version.output;
        EXPECT_EQ(version.output, "zentrim " ZENTRIM_VERSION "\n");
        const ShellRun valid = shell("desktop-file-validate '" + prefix + "/share/applications/zentrim.desktop'");
        EXPECT_EQ(valid.exitCode, 0) << valid.output;
    }
}
#endif

} // namespace
