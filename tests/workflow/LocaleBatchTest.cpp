// Burns from the terminal under the user's locale. An English run under a German or a
// Turkish locale (a decimal comma, a dotless i) writes its times with a point, on every way
// of burning; a German run under a locale in ISO-8859-1 writes to the terminal in that
// character set while its result file stays UTF-8; a locale that is not installed brings
// no warning of the toolkit into a run without a display.
#include "FaultWays.h"
#include "TempFolder.h"
#include "ZentrimProgramRun.h"

#include <gtest/gtest.h>

#include <clocale>
#include <langinfo.h>
#include <regex>

namespace {

using namespace faultcases;

// The character set of an installed locale, "" when it is not installed.
std::string charsetOf(const char* name)
{
    locale_t locale = newlocale(LC_ALL_MASK, name, nullptr);
    if (!locale)
        return "";
    const std::string set = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
    return set;
}

// A burn of the program file through the way's sound simulator, under the locale.
struct LocaleRun {
    TempFolder home;
    TempFolder work;
    PtyDevice device;
    std::unique_ptr<Way> way;
    ProgramRun run;

    LocaleRun(int id, const std::string& locale, const std::string& settings, const std::vector<std::string>& more = {})
        : way(makeWay(id))
    {
        if (!settings.empty())
            home.write("config/Qox/zentrim.cfg", settings);
        work.write("prog.hex", intelHex(program()));
        if (!device.start(way->build(Fault::Late)))
            ADD_FAILURE() << "the simulator did not start";
        std::vector<std::string> args = {"-burn", "-b", "-k", std::string("-p=") + way->programmerType(),
                                         "-c=" + device.path(), std::string("-m=") + way->mcu(), "-f=prog.hex",
                                         "-o=result.ini"};
        args.insert(args.end(), more.begin(), more.end());
        run = runZentrimArgs(args, home.path(), work.path(), 120, {"LC_ALL=" + locale});
        way->finish();
    }
};

class EnglishUnderLocale : public ::testing::TestWithParam<std::tuple<int, const char*>> {};

TEST_P(EnglishUnderLocale, WritesItsTimesWithAPoint)
{
    if (!zentrimBuilt())
        GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
    const int id = std::get<0>(GetParam());
    const char* locale = std::get<1>(GetParam());
    if (charsetOf(locale).empty())
        GTEST_SKIP() << "the locale " << locale << " is not installed (tools/setup-debian.sh makes it)";
    if (id == Avrdude && !avrdudeInstalled())
        GTEST_SKIP() << "avrdude is not installed";
    LocaleRun r(id, locale, "[setup]\nlanguage=en\n");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    EXPECT_TRUE(hasOkLine(r.run.output)) << r.run.output;
    // "Flash written in 0.003 s", "(0.60 s)": with a point, never a comma.
    EXPECT_TRUE(std::regex_search(r.run.output, std::regex("[0-9]\\.[0-9]+ s\\b"))) << r.run.output;
    EXPECT_FALSE(std::regex_search(r.run.output, std::regex("[0-9],[0-9]"))) << r.run.output;
}

std::string localeBatchCaseName(const ::testing::TestParamInfo<std::tuple<int, const char*>>& info)
{
    std::string name = makeWay(std::get<0>(info.param))->name();
    name += std::string("_") + std::get<1>(info.param);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryWay, EnglishUnderLocale,
                         ::testing::Combine(::testing::Range(0, int(WayCount)),
                                            ::testing::Values("de_DE.UTF-8", "tr_TR.UTF-8")),
                         localeBatchCaseName);

TEST(TerminalCharacterSet, AGermanRunUnderIso8859WritesThatSetAndItsResultFileInUtf8)
{
    if (!zentrimBuilt())
        GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
    if (charsetOf("de_DE") != "ISO-8859-1")
        GTEST_SKIP() << "the locale de_DE (ISO-8859-1) is not installed (tools/setup-debian.sh makes it)";
    // An extended fuse the ATmega8 lacks: refused with a line that holds an umlaut ("l\xE4sst").
    LocaleRun r(LightStk500, "de_DE", "", {"-fe=FF"});
    EXPECT_EQ(r.run.exitCode, 1) << r.run.output;
    const std::string word = "l\xE4sst";
    EXPECT_NE(r.run.output.find(word), std::string::npos) << r.run.output;
    EXPECT_NE(r.run.errors.find(word), std::string::npos) << r.run.errors;
    EXPECT_EQ(r.run.output.find("\xC3"), std::string::npos) << "UTF-8 on the terminal: " << r.run.output;
    const std::string result = TempFolder::read(r.work.file("result.ini"));
    EXPECT_NE(result.find("l\xC3\xA4sst"), std::string::npos) << result;
}

TEST(TerminalCharacterSet, ALocaleThatIsNotInstalledBringsNoToolkitWarning)
{
    if (!zentrimBuilt())
        GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
    const char* missing = "fr_FR.UTF-8";
    if (!charsetOf(missing).empty())
        GTEST_SKIP() << "the locale " << missing << " is installed here";
    LocaleRun r(LightStk500, missing, "");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    EXPECT_TRUE(hasOkLine(r.run.output)) << r.run.output;
    for (const char* noise : {"Gtk", "Locale not supported", "WARNING", "CRITICAL"})
        EXPECT_EQ(r.run.output.find(noise), std::string::npos) << noise << ": " << r.run.output;
}

} // namespace
