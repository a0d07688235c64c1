// The program and the display's libraries: the program links none of them (they live in
// the display modules beside it), and a batch burn works where they cannot be loaded at all.
#include "DisplayModules.h"
#include "PtyDevice.h"
#include "Stk500v2Sim.h"
#include "TempFolder.h"

#include "../workflow/ZentrimProgramRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// The names of the display's libraries that a listing of ldd holds.
std::vector<std::string> displayLibrariesIn(const std::string& listing)
{
    std::vector<std::string> found;
    for (const char* library : {"libgtk", "libgdk", "libcairo", "libpango", "libwebkit", "libjavascriptcore", "libX11",
                                "libzentrim-display", "libzentrim-webkit"})
        if (listing.find(library) != std::string::npos)
            found.push_back(library);
    return found;
}

TEST(DisplayLibraries, TheBuiltProgramLinksNoneOfThem)
{
#ifdef ZENTRIM_PROGRAM_LINKS_MODULES
    GTEST_SKIP() << "this build links the display modules into the program";
#endif
    struct stat st;
    if (stat(kProgram.c_str(), &st) != 0)
        GTEST_SKIP() << "the zentrim program is not built: " << kProgram;
    const std::string listing = commandOutput("ldd '" + kProgram + "'");
    ASSERT_NE(listing.find("libzentrim_platform"), std::string::npos) << listing;
    EXPECT_EQ(displayLibrariesIn(listing), std::vector<std::string>{}) << listing;
    // The modules themselves are linked against them.
    EXPECT_NE(commandOutput("ldd '" + kModules + "/libzentrim-display.so'").find("libgtk-3.so.0"), std::string::npos);
    EXPECT_NE(commandOutput("ldd '" + kModules + "/libzentrim-webkit.so'").find("libwebkit2gtk-4.1.so.0"),
              std::string::npos);
}

class BatchWithoutDisplayLibraries : public ::testing::Test {
protected:
    void SetUp() override
    {
#ifdef ZENTRIM_PROGRAM_LINKS_MODULES
        GTEST_SKIP() << "this build links the display modules into the program";
#endif
        struct stat st;
        if (stat(kProgram.c_str(), &st) != 0)
            GTEST_SKIP() << "the zentrim program is not built: " << kProgram;
        if (std::system("command -v bwrap >/dev/null && bwrap --dev-bind / / true 2>/dev/null") != 0)
            GTEST_SKIP() << "needs bubblewrap (bwrap) that may make a mount namespace";
        if (std::system("command -v avrdude >/dev/null") != 0)
            GTEST_SKIP() << "needs avrdude";
    }

    // bwrap's arguments that put an empty file over each of the display's libraries.
    std::vector<std::string> hidden()
    {
        std::vector<std::string> args = {"--dev-bind", "/", "/"};
        for (const char* name : {"libgtk-3.so.0", "libgdk-3.so.0", "libcairo.so.2", "libpango-1.0.so.0",
                                 "libwebkit2gtk-4.1.so.0", "libjavascriptcoregtk-4.1.so.0", "libX11.so.6"}) {
            const std::string file = libraryFile(name);
            EXPECT_FALSE(file.empty()) << name << " not found";
            if (!file.empty()) {
                // The file the name leads to: Debian 13's bubblewrap mounts on no symlink.
                args.insert(args.end(), {"--ro-bind", "/dev/null", std::filesystem::canonical(file).string()});
            }
        }
        return args;
    }

    TempFolder home;
    TempFolder work;
    Stk500v2Sim sim;
    PtyDevice device;
};

TEST_F(BatchWithoutDisplayLibraries, ABatchBurnStillWritesTheFlash)
{
    ASSERT_TRUE(device.start(
        [this](const uint8_t* d, size_t n, const platform::SerialLine&) { return sim.receive(d, n); }));
    work.write("prog.hex", ":100000000C9434000C9446000C9446000C9446006A\r\n:00000001FF\r\n");
    std::vector<std::string> args = hidden();
    // The libraries are really gone inside: the module cannot be opened there.
    std::vector<std::string> probe = args;
    probe.insert(probe.end(), {"/bin/sh", "-c", "test ! -s '" + libraryFile("libgtk-3.so.0") + "'"});
    EXPECT_EQ(runProgramArgs("/usr/bin/bwrap", probe, home.path(), work.path(), 60).exitCode, 0);

    args.insert(args.end(), {kProgram, "-burn", "-b", "-k", "-p=stk500v2", "-c=" + device.path(), "-m=ATmega8",
                             "-f=prog.hex"});
    ProgramRun run = runProgramArgs("/usr/bin/bwrap", args, home.path(), work.path(), 240);
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(sim.flash().at(0), 0x0C);
    EXPECT_EQ(sim.flash().at(1), 0x94);
}

} // namespace
