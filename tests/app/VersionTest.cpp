// `zentrim --version` as a user types it (the real program, no display): one line with the
// version project() carries, exit code 0, nothing else read or made; the window's version and
// --help's option list say the same.
#include "Fenster.h"
#include "TempFolder.h"

#include "../workflow/ZentrimProgramRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

TEST(Version, VersionPrintsTheOneVersionAndEndsWithZero)
{
    if (!zentrimBuilt())
        GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
    TempFolder home;
    TempFolder work;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"},
                                                 std::vector<std::string>{"-burn", "-b", "-p=nonsense", "--version"}}) {
        SCOPED_TRACE(args.front());
        const ProgramRun run = runZentrimArgs(args, home.path(), work.path(), 60);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(run.output, "zentrim " ZENTRIM_VERSION "\n");
        EXPECT_EQ(run.errors, "");
        EXPECT_TRUE(std::filesystem::is_empty(home.path()));
        EXPECT_TRUE(std::filesystem::is_empty(work.path()));
    }
    EXPECT_EQ(std::string(Fenster::VERSION), "V " ZENTRIM_VERSION);
    const ProgramRun help = runZentrimArgs({"--help"}, home.path(), work.path(), 60, {"LC_ALL=", "LC_MESSAGES=", "LANG=en_US.UTF-8"});
    EXPECT_NE(help.output.find("  --version                  show the version"), std::string::npos) << help.output;
}

} // namespace
