// cmake --install into a prefix of the test's own, then the installed program called by its
// name on the PATH, as the README shows: it carries its resource pack, finds what it needs
// under the prefix, has its desktop entry and icon, and, stripped, burns a file through the
// real avrdude into the STK500v2 simulator.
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
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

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

class Install : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(kBuilt))
            GTEST_SKIP() << "the zentrim program is not built: " << kBuilt;
        const ShellRun install = shell("'" + std::string(ZENTRIM_CMAKE_COMMAND) + "' --install '" + ZENTRIM_BINARY_DIR +
                                  "' --prefix '" + prefix.path() + "'");
        ASSERT_EQ(install.exitCode, 0) << install.output;
        program = prefix.file("bin/zentrim");
    }

    TempFolder prefix;
    std::string program;
};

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
        EXPECT_NE(line.find(prefix.path() + "/"), std::string::npos) << line;
        EXPECT_EQ(line.find("not found"), std::string::npos) << line;
    }

    // The program knows no folder of the build machine to fall back on.
    EXPECT_EQ(TempFolder::read(program).find(ZENTRIM_SOURCE_DIR "/resources"), std::string::npos);

    // A copy whose pack is damaged (its end mark overwritten) says so in one line, in the
    // user's language, naming its file, and ends.
    const std::string damaged = prefix.file("bin/zentrim-damaged");
    std::string image = TempFolder::read(program);
    size_t offset = 0;
    size_t size = 0;
    ASSERT_TRUE(respack::elfSection(image, respack::kSectionName, offset, size));
    ASSERT_GE(size, respack::kTrailerLength);
    image[offset + size - respack::kTrailerLength] ^= 0x55;
    prefix.write("bin/zentrim-damaged", image);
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
    const ShellRun found = shell("find '" + prefix.path() + "' -name 'libzentrim-*.so'");
    for (const char* module : {"/zentrim/libzentrim-display.so", "/zentrim/libzentrim-webkit.so"}) {
        const std::string::size_type at = found.output.find(module);
        ASSERT_NE(at, std::string::npos) << module << "\n" << found.output;
        const std::string::size_type begin = found.output.rfind('\n', at) + 1;
        const std::string path = found.output.substr(begin, found.output.find('\n', at) - begin);
        const ShellRun needs = shell("ldd '" + path + "'");
        EXPECT_EQ(needs.output.find("not found"), std::string::npos) << needs.output;
        EXPECT_NE(needs.output.find(prefix.path() + "/"), std::string::npos) << needs.output;
    }
}

TEST_F(Install, TheDesktopEntryStartsTheInstalledProgramAndHasItsIcon)
{
    const std::string entry = TempFolder::read(prefix.file("share/applications/zentrim.desktop"));
    ASSERT_FALSE(entry.empty());
    EXPECT_NE(entry.find("\nExec=\"" + program + "\" %f\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=zentrim\n"), std::string::npos) << entry;
    // The program's version, the one --version prints; "Version" is the entry format's.
    EXPECT_NE(entry.find("\nX-Zentrim-Version=" ZENTRIM_VERSION "\n"), std::string::npos) << entry;
    for (const char* key : {"\nName=", "\nComment=", "\nComment[de]=", "\nGenericName=", "\nGenericName[de]="})
        EXPECT_NE(entry.find(key), std::string::npos) << key;
    EXPECT_TRUE(fs::is_regular_file(prefix.file("share/icons/hicolor/scalable/apps/zentrim.svg")));
}

TEST_F(Install, TheHelpLiesWhereTheWindowsHelpLinksLookForIt)
{
    const std::string help = prefix.file("share/doc/zentrim/README.md");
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
                          "' XDG_CONFIG_HOME='" + home.path() + "/config' PATH='" + prefix.path() +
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
                                   prefix.path() + "/bin':\"$PATH\" timeout -s KILL 120 zentrim -burn -b -k "
                                   "-p=stk500v2 -c=" + device.path() + " -m=ATmega8 -f=blink.hex </dev/null");
        EXPECT_EQ(run.exitCode, 0) << run.output;
        const std::vector<uint8_t> flash = sim.flash();
        ASSERT_GE(flash.size(), bytes.size());
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), flash.begin())) << run.output;
        EXPECT_EQ(run.output.find("Fehler"), std::string::npos) << run.output;
    }
}

} // namespace
