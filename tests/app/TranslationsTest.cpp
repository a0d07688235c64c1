// The translations in po/ as a translator and a user meet them: every PO file passes gettext's
// check; a language chosen by the settings or by the locale speaks its own letters, valid
// UTF-8, in the help and in a refusal, with no German beside it and English for what it lacks;
// a text whose English changed shows English (msgmerge marks it fuzzy) until it is translated
// again; a translation that reads other values than its English fails the build, naming it;
// the desktop entry carries the translations.
#include "Cp1252.h"
#include "TempFolder.h"

#include "../workflow/ZentrimProgramRun.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> translations()
{
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(std::string(ZENTRIM_SOURCE_DIR) + "/po"))
        if (entry.path().extension() == ".po")
            files.push_back(entry.path().string());
    return files;
}

// A gettext program (found on PATH, as the build finds it).
ProgramRun gettextTool(const std::string& name, const std::vector<std::string>& args, const std::string& folder)
{
    std::vector<std::string> all{name};
    all.insert(all.end(), args.begin(), args.end());
    return runProgramArgs("/usr/bin/env", all, folder, folder, 120);
}

TEST(Translations, EveryPoFilePassesGettextsCheck)
{
    const std::vector<std::string> files = translations();
    ASSERT_GE(files.size(), 2u);
    TempFolder folder;
    for (const std::string& file : files) {
        const ProgramRun run = gettextTool("msgfmt", {"--check", "-o", "/dev/null", file}, folder.path());
        EXPECT_EQ(run.exitCode, 0) << file << "\n" << run.output;
    }
}

struct TranslatedCase {
    const char* setting;   // nullptr: no settings file
    const char* lang;
    const char* usage;     // the help's first line
    const char* refusal;   // the refusal of a flash file that does not exist
    const char* letters;   // a word with the language's own letters, in the help
};

const TranslatedCase kPolish = {nullptr, "", "U\xC5\xBCycie: zentrim [opcje] [plik flash]",
                              "Nie znaleziono pliku flash", "wymaż układ"};
const TranslatedCase kFrench = {nullptr, "", "Usage : zentrim [options] [fichier flash]", "Fichier flash introuvable",
                              "hexadécimaux"};

TranslatedCase translatedCase(TranslatedCase c, const char* setting, const char* lang)
{
    c.setting = setting;
    c.lang = lang;
    return c;
}

const TranslatedCase kTranslatedCases[] = {
    translatedCase(kPolish, "pl", "en_US.UTF-8"),   // the setting wins over the locale
    translatedCase(kPolish, nullptr, "pl_PL.UTF-8"),
    translatedCase(kPolish, nullptr, "pl"),
    translatedCase(kFrench, "fr", "de_DE.UTF-8"),
    translatedCase(kFrench, nullptr, "fr_FR.UTF-8"),
    translatedCase(kFrench, nullptr, "fr_CA.UTF-8"),   // no fr_CA shipped: French
    translatedCase(kFrench, "fr_BE", "en_US.UTF-8"),
};

class TranslatedLanguage : public ::testing::TestWithParam<TranslatedCase> {};

TEST_P(TranslatedLanguage, SpeaksItsLettersInTheHelpAndARefusal)
{
    if (!zentrimBuilt())
        GTEST_SKIP() << "the zentrim program is not built";
    const TranslatedCase& c = GetParam();
    TempFolder home;
    TempFolder work;
    if (c.setting)
        home.write("config/Qox/zentrim.cfg", std::string("[setup]\nlanguage=") + c.setting + "\n");
    const std::vector<std::string> env = {"LC_ALL=", "LC_MESSAGES=", std::string("LANG=") + c.lang};

    const ProgramRun help = runZentrimArgs({"--help"}, home.path(), work.path(), 60, env);
    ASSERT_FALSE(help.timedOut);
    EXPECT_EQ(help.exitCode, 0) << help.output;
    EXPECT_TRUE(cp1252::isUtf8(help.output));
    EXPECT_EQ(help.output.rfind(c.usage, 0), 0u) << help.output;
    EXPECT_NE(help.output.find(c.letters), std::string::npos) << help.output;
    EXPECT_EQ(help.output.find("Optionen"), std::string::npos) << help.output;

    const ProgramRun refusal = runZentrimArgs({"-burn", "-b", "-p=stk500v2", "-c=/dev/zentrim-no-such-port",
                                               "-m=ATmega8", "-f=" + work.file("missing.hex")},
                                              home.path(), work.path(), 60, env);
    ASSERT_FALSE(refusal.timedOut);
    EXPECT_NE(refusal.exitCode, 0) << refusal.output;
    EXPECT_TRUE(cp1252::isUtf8(refusal.output));
    EXPECT_NE(refusal.output.find(c.refusal), std::string::npos) << refusal.output;
    for (const char* german : {"Fehler", "Datei", "nicht"})
        EXPECT_EQ(refusal.output.find(german), std::string::npos) << german << "\n" << refusal.output;
}

INSTANTIATE_TEST_SUITE_P(Cases, TranslatedLanguage, ::testing::ValuesIn(kTranslatedCases),
                         [](const ::testing::TestParamInfo<TranslatedCase>& info) { return std::to_string(info.index); });

// An Intel HEX file whose first line gives 64 bytes at 0 and whose next lines each give another
// byte for one of them: the burn notes the first ten and counts the others.
std::string overlappingHex(int lines)
{
    auto record = [](int address, const std::vector<int>& bytes) {
        int sum = int(bytes.size()) + (address >> 8) + (address & 0xFF);
        char head[16];
        std::snprintf(head, sizeof head, ":%02X%04X00", unsigned(bytes.size()), unsigned(address));
        std::string line = head;
        for (int byte : bytes) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02X", unsigned(byte));
            line += hex;
            sum += byte;
        }
        char check[4];
        std::snprintf(check, sizeof check, "%02X", unsigned((0x100 - (sum & 0xFF)) & 0xFF));
        return line + check + "\n";
    };
    std::string hex = record(0, std::vector<int>(64, 0));
    for (int i = 0; i < lines; ++i)
        hex += record(i, {1});
    return hex + ":00000001FF\n";
}

// A text that counts takes the form Polish gives the count, in what the program prints.
TEST(Translations, PolishCountsTakeTheirForms)
{
    if (!zentrimBuilt())
        GTEST_SKIP() << "the zentrim program is not built";
    struct Case {
        int more;
        const char* note;
    } cases[] = {
        {1, "... i jeszcze 1 wiersz, który podaje"},
        {2, "... i jeszcze 2 wiersze, które podają"},
        {5, "... i jeszcze 5 wierszy, które podają"},
        {22, "... i jeszcze 22 wiersze, które podają"},
        {25, "... i jeszcze 25 wierszy, które podają"},
    };
    TempFolder home;
    home.write("config/Qox/zentrim.cfg", "[setup]\nlanguage=pl\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.more);
        TempFolder work;
        work.write("overlap.hex", overlappingHex(10 + c.more));
        const ProgramRun run = runZentrimArgs({"-burn", "-b", "-p=stk500v2", "-c=/dev/zentrim-no-such-port",
                                               "-m=ATmega8", "-f=" + work.file("overlap.hex")},
                                              home.path(), work.path(), 60, {"LC_ALL=", "LANG=en_US.UTF-8"});
        ASSERT_FALSE(run.timedOut);
        EXPECT_TRUE(cp1252::isUtf8(run.output));
        EXPECT_NE(run.output.find(c.note), std::string::npos) << run.output;
    }
}

// A language the program does not ship speaks English, never German beside English.
TEST(Translations, AnUnknownLanguageSpeaksEnglish)
{
    if (!zentrimBuilt())
        GTEST_SKIP() << "the zentrim program is not built";
    for (const char* setting : {"xx", "sv_SE"}) {
        SCOPED_TRACE(setting);
        TempFolder home;
        TempFolder work;
        home.write("config/Qox/zentrim.cfg", std::string("[setup]\nlanguage=") + setting + "\n");
        const ProgramRun run = runZentrimArgs({"-burn", "-b", "-p=stk500v2", "-c=/dev/zentrim-no-such-port",
                                               "-m=ATmega8", "-f=" + work.file("missing.hex")},
                                              home.path(), work.path(), 60, {"LC_ALL=", "LANG=de_DE.UTF-8"});
        ASSERT_FALSE(run.timedOut);
        EXPECT_NE(run.output.find("Flash file not found"), std::string::npos) << run.output;
        for (const char* german : {"Fehler", "Datei", "nicht"})
            EXPECT_EQ(run.output.find(german), std::string::npos) << german << "\n" << run.output;
    }
}

// The desktop entry the install writes carries each shipped translation.
TEST(Translations, TheDesktopEntryCarriesTheTranslations)
{
    const std::string entry = readWhole(std::string(ZENTRIM_BINARY_DIR) + "/texts/zentrim.desktop.in");
    if (entry.empty())
        GTEST_SKIP() << "the desktop entry is not built";
    for (const char* line : {"Comment[pl]=Zapis, weryfikacja", "GenericName[pl]=Programator AVR", "Comment[fr]=",
                             "GenericName[fr]=Programmateur AVR", "Comment[de]=AVR-Mikrocontroller"})
        EXPECT_NE(entry.find(line), std::string::npos) << line << "\n" << entry;
    const std::string metainfo = readWhole(std::string(ZENTRIM_BINARY_DIR) + "/texts/de.quelt.zentrim.metainfo.xml");
    EXPECT_NE(metainfo.find("<summary xml:lang=\"pl\">"), std::string::npos) << metainfo;
    EXPECT_NE(metainfo.find("<summary xml:lang=\"fr\">"), std::string::npos) << metainfo;
}

// ---- the build's steps, as a translator meets them ----------------------------------------

class TranslationBuild : public ::testing::Test {
protected:
    void SetUp() override
    {
        tool = std::string(ZENTRIM_BINARY_DIR) + "/tools/zentrim_texts";
        if (!fs::exists(tool))
            GTEST_SKIP() << "the text tool is not built: " << tool;
        templateText = readWhole(std::string(ZENTRIM_SOURCE_DIR) + "/po/zentrim.pot");
        ASSERT_FALSE(templateText.empty());
    }
    // The translation merged with a template (as the build does), then the language's file.
    ProgramRun build(const std::string& po, const std::string& templateFile)
    {
        const ProgramRun check = gettextTool("msgfmt", {"--check", "-o", "/dev/null", po}, folder.path());
        if (check.exitCode != 0)
            return check;
        const ProgramRun merge =
            gettextTool("msgmerge", {"--quiet", "--no-wrap", "-o", folder.file("merged.po"), po, templateFile},
                        folder.path());
        EXPECT_EQ(merge.exitCode, 0) << merge.output;
        return runProgramArgs(tool, {"lng", "pl", folder.file("merged.po"), "po/pl.po", folder.file("out")},
                              folder.path(), folder.path(), 60);
    }
    // The count of fuzzy texts the build says of the language ("…, 3 fuzzy, …"); -1 without.
    static int fuzzyCount(const std::string& output)
    {
        const size_t at = output.find(" fuzzy");
        if (at == std::string::npos)
            return -1;
        size_t begin = at;
        while (begin > 0 && std::isdigit(static_cast<unsigned char>(output[begin - 1])))
            --begin;
        return begin == at ? -1 : std::stoi(output.substr(begin, at - begin));
    }
    std::string lineOf(const std::string& key)
    {
        const std::string file = readWhole(folder.file("out/zentrim_pl.lng"));
        const size_t at = file.find("\n" + key + "=");
        return at == std::string::npos ? std::string() : file.substr(at + 1, file.find('\n', at + 1) - at - 1);
    }

    std::string tool;
    std::string templateText;
    TempFolder folder;
};

// A source text whose English changes: its translation is marked fuzzy and English is shown.
TEST_F(TranslationBuild, AChangedEnglishTextIsFuzzyAndShownInEnglish)
{
    const std::string po = std::string(ZENTRIM_SOURCE_DIR) + "/po/pl.po";
    ProgramRun run = build(po, std::string(ZENTRIM_SOURCE_DIR) + "/po/zentrim.pot");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(lineOf("cmdLineUsage"), "cmdLineUsage=U\x81{17C}ycie: zentrim [opcje] [plik flash]") << run.output;
    const int fuzzyBefore = fuzzyCount(run.output);
    ASSERT_GE(fuzzyBefore, 0) << run.output;

    std::string changed = templateText;
    const std::string old = "msgctxt \"cmdLineUsage\"\nmsgid \"Usage: zentrim [options] [flash file]\"";
    const size_t at = changed.find(old);
    ASSERT_NE(at, std::string::npos);
    changed.replace(at, old.size(), "msgctxt \"cmdLineUsage\"\nmsgid \"Usage: zentrim [options] [flash or ELF file]\"");
    folder.write("zentrim.pot", changed);
    run = build(po, folder.file("zentrim.pot"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string merged = readWhole(folder.file("merged.po"));
    const size_t entry = merged.find("msgctxt \"cmdLineUsage\"");
    ASSERT_NE(entry, std::string::npos);
    EXPECT_NE(merged.rfind("#, fuzzy", entry), std::string::npos);
    EXPECT_GT(merged.rfind("#, fuzzy", entry), merged.rfind("msgstr", entry)) << "the fuzzy mark is the entry's own";
    EXPECT_EQ(lineOf("cmdLineUsage"), "cmdLineUsage=Usage: zentrim [options] [flash or ELF file]");
    EXPECT_NE(run.output.find("po/pl.po: "), std::string::npos) << run.output;
    EXPECT_EQ(fuzzyCount(run.output), fuzzyBefore + 1) << run.output;
}

// A translation that reads other values than its English ("%n", an unknown conversion, a value
// left out) fails the build with a line naming the text; a key the source dropped is to be
// deleted, which does not fail the build.
TEST_F(TranslationBuild, RefusesATranslationThatReadsOtherValuesAndNamesADroppedKey)
{
    const std::string header = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
    // Without the mark c-format gettext's tools leave the values alone: the build's own check
    // finds them.
    const std::string pot = header + "msgctxt \"gangTotal\"\nmsgid \"%1$d of %2$d ports succeeded.\"\nmsgstr \"\"\n";
    folder.write("t.pot", pot);
    struct Case {
        const char* translation;
        bool refused;
    };
    const Case cases[] = {
        {"%2$d z %1$d portów: %n", true},
        {"%1$d z %2$k portów", true},
        {"%1$d portów", true},
        {"%1$s z %2$d portów", true},
        {"Udało się na %1$d z %2$d portów.", false},
        {"%2$d portów, udanych %1$d.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.translation);
        folder.write("t.po", header + "msgctxt \"gangTotal\"\nmsgid \"%1$d of %2$d ports succeeded.\"\nmsgstr \"" +
                                 c.translation + "\"\n\n#~ msgctxt \"goneKey\"\n#~ msgid \"Gone\"\n#~ msgstr \"Nie ma\"\n");
        const ProgramRun run = build(folder.file("t.po"), folder.file("t.pot"));
        EXPECT_EQ(run.exitCode != 0, c.refused) << run.output;
        if (c.refused) {
            EXPECT_NE(run.errors.find("po/pl.po: the text gangTotal"), std::string::npos) << run.output;
        }
        EXPECT_NE(run.errors.find("no longer has the text goneKey: delete its entry"), std::string::npos) << run.output;
    }
    // With it (as the template gives every text that reads values), msgfmt --check refuses the
    // translator's file, naming its line.
    folder.write("t.po", header + "#, c-format\nmsgctxt \"gangTotal\"\nmsgid \"%1$d of %2$d ports succeeded.\"\n"
                                  "msgstr \"%2$d z %1$d port\xC3\xB3w: %n\"\n");
    const ProgramRun run = build(folder.file("t.po"), folder.file("t.pot"));
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.errors.find("t.po:7:"), std::string::npos) << run.output;
}

} // namespace
