// The program as a newcomer starts it from a terminal (the real binary, no display): without
// a language setting it speaks the language of the locale (LC_ALL, then LC_MESSAGES, then
// LANG: German for "de...", another shipped language for its code, else English), a setting
// wins over the locale; -h and --help print the options in that language, end with 0 and
// leave no file behind.
#include "TempFolder.h"

#include "../workflow/ZentrimProgramRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Every file and folder under root, relative to it.
std::vector<std::string> filesUnder(const std::string& root)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        found.push_back(std::filesystem::relative(it->path(), root).string());
    return found;
}

// The locale variables as the case gives them; "" leaves one unset (empty).
std::vector<std::string> localeEnv(const char* all, const char* messages, const char* lang)
{
    return {std::string("LC_ALL=") + all, std::string("LC_MESSAGES=") + messages, std::string("LANG=") + lang};
}

const char* const kGermanNothing = "Fehler: Es ist nichts zum Brennen gew";
const char* const kEnglishNothing = "Error: nothing is chosen to burn";

struct LanguageCase {
    const char* all;
    const char* messages;
    const char* lang;
    const char* setting;   // nullptr: no settings file
    bool german;
};

const LanguageCase kLanguageCases[] = {
    {"", "", "en_US.UTF-8", nullptr, false},
    {"", "", "de_DE.UTF-8", nullptr, true},
    {"", "", "de_AT", nullptr, true},
    {"", "", "", nullptr, false},                       // no locale at all
    {"", "", "C.UTF-8", nullptr, false},
    {"", "", "sv_SE.UTF-8", nullptr, false},            // a language not shipped: English
    {"", "de_DE.UTF-8", "en_US.UTF-8", nullptr, true},  // LC_MESSAGES before LANG
    {"", "en_GB.UTF-8", "de_DE.UTF-8", nullptr, false},
    {"de_DE.UTF-8", "en_US.UTF-8", "en_US.UTF-8", nullptr, true},   // LC_ALL before both
    {"C", "de_DE.UTF-8", "de_DE.UTF-8", nullptr, false},
    {"", "", "de_DE.UTF-8", "en", false},               // the setting wins
    {"", "", "en_US.UTF-8", "de", true},
    {"de_DE.UTF-8", "", "", "en", false},
    {"", "", "de_DE.UTF-8", "", true},                  // an empty setting is none
};

class LanguageFromLocale : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(LanguageFromLocale, DecidesTheLanguageOfABatchRun)
{
    if (!zentrimBuilt())
        GTEST_SKIP() << "the zentrim program is not built";
    const LanguageCase& c = GetParam();
    TempFolder home;
    TempFolder work;
    if (c.setting)
        home.write("config/Qox/zentrim.cfg", std::string("[setup]\nlanguage=") + c.setting + "\n");
    // Nothing chosen to burn: the run ends at once and says so.
    const ProgramRun run = runZentrimArgs({"-burn", "-b", "-p=stk500v2", "-c=/dev/zentrim-no-such-port", "-m=ATmega8"},
                                          home.path(), work.path(), 60, localeEnv(c.all, c.messages, c.lang));
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(run.errors.find(c.german ? kGermanNothing : kEnglishNothing) != std::string::npos, true) << run.errors;
    EXPECT_EQ(run.errors.find(c.german ? kEnglishNothing : kGermanNothing), std::string::npos) << run.errors;
}

INSTANTIATE_TEST_SUITE_P(Cases, LanguageFromLocale, ::testing::ValuesIn(kLanguageCases),
                         [](const ::testing::TestParamInfo<LanguageCase>& info) { return std::to_string(info.index); });

struct HelpCase {
    std::vector<std::string> args;
    const char* lang;
    const char* usage;   // the first line
    const char* option;  // a line of the option list
};

TEST(CommandLineHelp, PrintsTheOptionsEndsWithZeroAndWritesNoFile)
{
    if (!zentrimBuilt())
        GTEST_SKIP() << "the zentrim program is not built";
    const HelpCase cases[] = {
        {{"--help"}, "en_US.UTF-8", "Usage: zentrim [options] [flash file]", "only edit fuse and lock bytes"},
        {{"-h"}, "en_US.UTF-8", "Usage: zentrim [options] [flash file]", "  -h, --help"},
        {{"--help"}, "de_DE.UTF-8", "Aufruf: zentrim [Optionen] [Flash-Datei]", "nur Fuse- und Lock-Bytes bearbeiten"},
        {{"-h"}, "de_DE.UTF-8", "Aufruf: zentrim [Optionen] [Flash-Datei]", "  -burn "},
        // Among other options the help wins: nothing is burnt, no window asked for.
        {{"-burn", "-b", "-p=stk500v2", "-c=/dev/zentrim-no-such-port", "-f=none.hex", "-o=result.ini", "--help"},
         "en_US.UTF-8", "Usage: zentrim", "  -o, -outfile <file>"},
    };
    for (const HelpCase& c : cases) {
        SCOPED_TRACE(c.args.back() + " " + c.lang);
        TempFolder home;
        TempFolder work;
        const ProgramRun run = runZentrimArgs(c.args, home.path(), work.path(), 60, localeEnv("", "", c.lang));
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.output.rfind(c.usage, 0), 0u) << run.output;
        EXPECT_NE(run.output.find(c.option), std::string::npos) << run.output;
        EXPECT_EQ(filesUnder(home.path()), std::vector<std::string>{});
        EXPECT_EQ(filesUnder(work.path()), std::vector<std::string>{});
    }
}

// The help as it is printed, byte for byte, in both languages: the options' lines come from
// beside their rules, the board keys from the board list.
TEST(CommandLineHelp, IsTheHelpOfItsFixture)
{
    if (!zentrimBuilt())
        GTEST_SKIP() << "the zentrim program is not built";
    for (const char* language : {"en", "de"}) {
        SCOPED_TRACE(language);
        TempFolder home;
        TempFolder work;
        const std::string lang = std::string(language) + (language[0] == 'd' ? "_DE.UTF-8" : "_US.UTF-8");
        const ProgramRun run = runZentrimArgs({"--help"}, home.path(), work.path(), 60, localeEnv("", "", lang.c_str()));
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, TempFolder::read(std::string(ZENTRIM_FIXTURES_DIR) + "/help/help." + language + ".txt"));
    }
}

} // namespace
