// A user who chose English (key "language" of section "setup" in the settings) and burns
// from the command line: every way of burning, with a sound device, a device that holds
// another controller, a HEX file with a bad checksum and a port where nothing answers. The
// program's whole output is English: no German word of a short list appears in it.
#include "FaultWays.h"
#include "TempFolder.h"
#include "ZentrimProgramRun.h"

#include <gtest/gtest.h>

namespace {

using namespace faultcases;

enum class Scenario { Good, OtherController, BadHexFile, SilentPort };

struct ScenarioCase {
    Scenario scenario;
    const char* name;
};

const ScenarioCase kScenarios[] = {
    {Scenario::Good, "good_burn"},
    {Scenario::OtherController, "other_controller"},
    {Scenario::BadHexFile, "bad_hex_file"},
    {Scenario::SilentPort, "silent_port"},
};

// Words of the German texts that English never uses (case as written; "Flash", "Port",
// "Bytes" and the like are the same in both).
const char* const kGermanWords[] = {
    "Fehler", "FEHLER", "nicht", "Datei", "brenne", "brennen", "Dauer", "benutze", "gefunden", "Prozessor",
    "erfolgreich", "warte", "Abbruch", "konnte", "wurde", "fehlgeschlagen", "vorbereiten", "auslesen",
    "berein", "Zeile", "keine", "Bitte", "Niemand", "Antwort", "Warnung", "Zugriff", "bestückt",
    "Kommunikation", "Prüfsumme", "geschrieben", "gelesen", "Unterschied", "Zielsystem", "Verbindung",
};

// A line fault only: without it injected, the way's device is sound.
constexpr Fault kSound = Fault::Late;

std::string germanWordsIn(const std::string& output)
{
    std::string found;
    for (const char* word : kGermanWords)
        if (output.find(word) != std::string::npos)
            found += std::string(found.empty() ? "" : ", ") + word;
    return found;
}

// The program file with the checksum of its second record broken.
std::string badHexFile()
{
    std::string hex = intelHex(program());
    size_t second = hex.find('\n', hex.find(':')) + 1;
    size_t end = hex.find_first_of("\r\n", second);
    char& last = hex[end - 1];
    last = last == '0' ? '1' : '0';
    return hex;
}

class EnglishBatchRun : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(EnglishBatchRun, SaysEverythingInEnglish)
{
    if (!zentrimBuilt())
        GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
    const int id = std::get<0>(GetParam());
    if (id == Avrdude && !avrdudeInstalled())
        GTEST_SKIP() << "avrdude is not installed";
    const Scenario scenario = kScenarios[std::get<1>(GetParam())].scenario;
    std::unique_ptr<Way> way = makeWay(id);

    TempFolder home;
    home.write("config/Qox/zentrim.cfg", "[setup]\nlanguage=en\n");
    TempFolder work;
    work.write("prog.hex", scenario == Scenario::BadHexFile ? badHexFile() : intelHex(program()));
    PtyDevice device;
    if (scenario == Scenario::SilentPort)
        ASSERT_TRUE(device.start());
    else
        ASSERT_TRUE(device.start(way->build(scenario == Scenario::OtherController ? Fault::Signature : kSound)));

    // avrdude keeps asking a silent port for minutes on its own; no programmer at all is
    // its quick way of not answering.
    const std::string port =
        id == Avrdude && scenario == Scenario::SilentPort ? work.file("no-programmer") : device.path();
    std::string arguments = std::string("-burn -b -k -p=") + way->programmerType() + " -c=" + port +
                            " -m=" + way->mcu() + " -f=prog.hex -o=result.ini";
    const ProgramRun run = runZentrim(arguments, home.path(), work.path());

    EXPECT_EQ(run.exitCode, scenario == Scenario::Good ? 0 : 1) << run.output;
    EXPECT_EQ(germanWordsIn(run.output), "") << run.output;
    // The result file a calling program reads says the same.
    const std::string result = TempFolder::read(work.file("result.ini"));
    EXPECT_NE(result.find("exitCode"), std::string::npos) << result;
    EXPECT_EQ(germanWordsIn(result), "") << result;
    if (scenario == Scenario::Good) {
        EXPECT_TRUE(hasOkLine(run.output)) << run.output;
    }
    way->finish();
}

std::string englishBatchRunCaseName(const ::testing::TestParamInfo<std::tuple<int, int>>& info)
{
    std::string name = makeWay(std::get<0>(info.param))->name();
    name += std::string("_") + kScenarios[std::get<1>(info.param)].name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryWay, EnglishBatchRun,
                         ::testing::Combine(::testing::Range(0, int(WayCount)),
                                            ::testing::Range(0, int(std::size(kScenarios)))),
                         englishBatchRunCaseName);

} // namespace
