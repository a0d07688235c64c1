// A window start on a desktop where the display's libraries cannot be loaded (an empty file
// put over them with bubblewrap): it ends with 1 and one line naming the library; with GTK
// working and only WebKitGTK missing, a message box says it as well.
#include "DisplayModules.h"
#include "TempFolder.h"

#include "../../workflow/ZentrimProgramRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// The lines of a text that the program wrote itself ("zentrim: ...").
std::vector<std::string> ownLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string::size_type from = 0;
    while (from < text.size()) {
        std::string::size_type end = text.find('\n', from);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(from, end - from);
        if (line.rfind("zentrim:", 0) == 0)
            lines.push_back(line);
        from = end + 1;
    }
    return lines;
}

class MissingDisplayLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        struct stat st;
        if (stat(kProgram.c_str(), &st) != 0)
            GTEST_SKIP() << "the zentrim program is not built: " << kProgram;
#ifdef ZENTRIM_PROGRAM_LINKS_MODULES
        GTEST_SKIP() << "this build links the display modules into the program";
#endif
        if (std::system("command -v bwrap >/dev/null && bwrap --dev-bind / / true 2>/dev/null") != 0)
            GTEST_SKIP() << "needs bubblewrap (bwrap) that may make a mount namespace";
        const char* display = std::getenv("DISPLAY");
        ASSERT_TRUE(display && *display);
        environment = {std::string("DISPLAY=") + display};
    }

    // The program under bwrap with an empty file over each of the libraries, on the display.
    ProgramRun start(const std::vector<std::string>& libraries)
    {
        std::vector<std::string> args = {"--dev-bind", "/", "/"};
        for (const std::string& name : libraries) {
            const std::string file = libraryFile(name);
            EXPECT_FALSE(file.empty()) << name << " not found";
            if (file.empty())
                continue;
            // Over the file the soname's link names: a newer bwrap mounts over no link.
            args.insert(args.end(), {"--ro-bind", "/dev/null", std::filesystem::canonical(file).string()});
        }
        args.push_back(kProgram);
        return runProgramArgs("/usr/bin/bwrap", args, home.path(), work.path(), 120, environment);
    }

    TempFolder home;
    TempFolder work;
    std::vector<std::string> environment;
};

TEST_F(MissingDisplayLibrary, WithoutGtkAndWebKitTheStartEndsWithOneAndNamesTheLibrary)
{
    ProgramRun run = start({"libgtk-3.so.0", "libwebkit2gtk-4.1.so.0"});
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitCode, 1) << run.output;
    const std::vector<std::string> lines = ownLines(run.errors);
    ASSERT_EQ(lines.size(), 1u) << run.errors;
    EXPECT_NE(lines[0].find("libgtk-3.so.0"), std::string::npos) << lines[0];
}

TEST_F(MissingDisplayLibrary, WithoutWebKitABoxSaysItAndTheStartEndsWithOne)
{
    if (std::system("command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "needs xdotool";
    auto running = std::async(std::launch::async, [this] { return start({"libwebkit2gtk-4.1.so.0"}); });
    // The box: a window of that caption; Return answers it.
    std::string box;
    for (int i = 0; i < 600 && box.empty(); ++i) {
        if (running.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready)
            break;
        box = commandOutput("xdotool search --name '^Quelt Zentrim$' 2>/dev/null | head -n 1");
    }
    EXPECT_FALSE(box.empty()) << "no message box";
    if (!box.empty()) {
        box.erase(box.find_last_not_of("\r\n") + 1);
        EXPECT_EQ(std::system(("xdotool windowactivate --sync " + box + " key --clearmodifiers Return").c_str()), 0);
    }
    ProgramRun run = running.get();
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitCode, 1) << run.output;
    const std::vector<std::string> lines = ownLines(run.errors);
    ASSERT_EQ(lines.size(), 1u) << run.errors;
    EXPECT_NE(lines[0].find("libwebkit2gtk-4.1.so.0"), std::string::npos) << lines[0];
}

} // namespace
