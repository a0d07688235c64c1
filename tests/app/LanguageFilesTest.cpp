// Zentrim's texts in both languages. Every key the source uses ("~~key~~German~~English"
// literals) has a German and an English text in the language files the built program carries
// and loads, the very text its literal gives; both files have the same keys and the same printf
// arguments; the hand-written files hold only texts that no literal gives, each of a key the
// program uses. The build's text tool, which makes the carried files, refuses a key a language
// lacks, a key with two texts or texts that read other printf arguments (or, with both texts
// in one literal, read them unnumbered), naming it, and lists what a language lacks.
#include "FormatArguments.h"
#include "ResourcePackFormat.h"
#include "SFileIni.h"
#include "SLanguage.h"
#include "SResources.h"
#include "SString.h"
#include "SourceTexts.h"
#include "TempFolder.h"

#include "../workflow/ZentrimProgramRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string handWrittenPath(const std::string& code)
{
    return std::string(ZENTRIM_SOURCE_DIR) + "/resources/zentrim_" + code + ".lng";
}

std::string shownText(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::vector<sourcetexts::Literal> sourceLiterals()
{
    std::vector<sourcetexts::Literal> literals;
    std::string error;
    EXPECT_TRUE(sourcetexts::collectLiterals(std::string(ZENTRIM_SOURCE_DIR) + "/src", "src", literals, error)) << error;
    return literals;
}

// The language files as the built program loads them from its own pack: one table per
// language, each filled by the program's loader.
class PackedLanguages {
public:
    PackedLanguages() : tmpEnv("TMPDIR", tmp.path())
    {
        const std::string image = TempFolder::read(zentrimProgram());
        size_t offset = 0;
        size_t size = 0;
        if (!respack::elfSection(image, respack::kSectionName, offset, size))
            return;
        pack = image.substr(offset, size);
        resources.setProgramFolder(folder.path().c_str());
        resources.setProgramPath(folder.file("zentrim").c_str());
        resources.setPack(pack.data(), pack.size());
        resources.init();
        for (const char* code : {"de", "en"}) {
            tables[code] = std::make_unique<SLanguage>();
            resources.loadLanguage(code);
            SString content;
            if (resources.getContent((std::string("zentrim_") + code + ".lng").c_str(), content))
                files[code].assign(content.getBuffer(), size_t(content.getLength()));
        }
    }
    bool loaded() const { return resources.isPackLoaded() && files.size() == 2; }

    // The language's text of the key; false when its file has none.
    bool find(const std::string& code, const std::string& key, std::string& text)
    {
        const char* found = key.c_str();
        int length = static_cast<int>(key.size());
        if (!tables[code]->findKey(&found, &length) || found == key.c_str() + 3)
            return false;   // the "obj" rule finds every key that starts so; not a file entry
        text.assign(found, static_cast<size_t>(length));
        return true;
    }
    SLanguage& table(const std::string& code) { return *tables[code]; }
    // The entries of the carried file, in their written form.
    std::map<std::string, std::string> entries(const std::string& code)
    {
        std::vector<std::string> problems;
        std::map<std::string, std::string> out;
        for (const sourcetexts::FileEntry& entry : sourcetexts::fileEntries(files[code], problems))
            out[entry.key] = entry.written;
        EXPECT_TRUE(problems.empty()) << problems.front();
        return out;
    }

private:
    TempFolder folder;
    TempFolder tmp;
    ScopedEnv tmpEnv;
    std::string pack;
    SResources resources;
    std::map<std::string, std::unique_ptr<SLanguage>> tables;
    std::map<std::string, std::string> files;
};

// The ids of the boards that have a card on the start page (processor.ini).
std::vector<std::string> cardBoards()
{
    SFileIni ini;
    EXPECT_TRUE(ini.open((std::string(ZENTRIM_SOURCE_DIR) + "/resources/processor.ini").c_str(), false, true));
    SStringList sections;
    ini.findSections(sections, "Board_*");
    std::vector<std::string> ids;
    for (int i = 0; i < sections.getCount(); ++i)
        if (ini.getValue(sections.getAt(i), "card", "1") != "0")
            ids.push_back(ini.getValue(sections.getAt(i), "id", "").c_str());
    return ids;
}

// ---- the files the program carries ------------------------------------------------------------

// Every key of the source has a text in both languages, and where the literal gives one, the
// program shows its words.
TEST(LanguageFiles, EveryKeyTheSourceUsesHasATextInBothCarriedFiles)
{
    if (!zentrimBuilt())
        GTEST_SKIP() << "the zentrim program is not built";
    PackedLanguages packed;
    ASSERT_TRUE(packed.loaded());
    const auto literals = sourceLiterals();
    ASSERT_GT(literals.size(), 600u);
    std::set<std::string> keys;
    std::string lacking;
    for (const sourcetexts::Literal& literal : literals) {
        keys.insert(literal.key);
        const std::string where = literal.file + ":" + std::to_string(literal.line) + " ~~" + literal.key + "~~";
        for (const char* code : {"de", "en"}) {
            const bool german = code == std::string("de");
            const std::string& own = german ? literal.german : literal.english;
            std::string text;
            if (!packed.find(code, literal.key, text) || text.empty())
                lacking += "\n  " + where + " has no " + (german ? "German" : "English") + " text";
            else if (!own.empty() && text != own)
                lacking += "\n  " + where + " shows \"" + shownText(text) + "\" for its own \"" + shownText(own) + "\"";
        }
    }
    // The cards' texts, made from the board's key at run time.
    for (const std::string& board : cardBoards())
        for (const std::string& key : {"boardTitle_" + board, "boardHint_" + board})
            for (const char* code : {"de", "en"}) {
                keys.insert(key);
                std::string text;
                if (!packed.find(code, key, text) || text.empty())
                    lacking += "\n  the card text " + key + " has no text in zentrim_" + code + ".lng";
            }
    EXPECT_GT(keys.size(), 600u);
    EXPECT_TRUE(lacking.empty()) << "Texts the program lacks or shows otherwise than its literal:" << lacking;
}

TEST(LanguageFiles, GermanAndEnglishHaveTheSameKeysAndArguments)
{
    if (!zentrimBuilt())
        GTEST_SKIP() << "the zentrim program is not built";
    PackedLanguages packed;
    ASSERT_TRUE(packed.loaded());
    auto de = packed.entries("de");
    auto en = packed.entries("en");
    ASSERT_GT(de.size(), 600u);
    EXPECT_EQ(de.size(), en.size());
    for (const auto& [key, text] : de) {
        auto other = en.find(key);
        ASSERT_NE(other, en.end()) << key;
        EXPECT_FALSE(other->second.empty()) << key;
        std::vector<std::string> germanArguments, englishArguments;
        const bool germanFormat = formatargs::read(text, germanArguments);
        const bool englishFormat = formatargs::read(other->second, englishArguments);
        EXPECT_EQ(germanFormat, englishFormat) << key;
        EXPECT_EQ(germanArguments, englishArguments) << key;
    }
    for (const char* code : {"de", "en"})
        EXPECT_TRUE(packed.table(code).loadMessages.isEmpty()) << packed.table(code).loadMessages.c_str();
}

// ---- the hand-written files -------------------------------------------------------------------

// A line without "=" (a merge's conflict marker, a text broken over two lines) or with
// an empty key would be loaded as a key of its own, or reported and dropped.
TEST(LanguageFiles, EveryLineIsAKeyWithAText)
{
    for (const char* code : {"de", "en"}) {
        std::istringstream lines(TempFolder::read(handWrittenPath(code)));
        std::string line;
        int number = 0;
        while (std::getline(lines, line)) {
            number++;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty() || line[0] == ';')
                continue;
            const size_t eq = line.find('=');
            EXPECT_TRUE(eq != std::string::npos && eq > 0 && eq + 1 < line.size())
                << "zentrim_" << code << ".lng line " << number << ": " << line;
        }
    }
}

// A hand-written text is of a key the program uses: the source's, a card's or a board's shown
// name, one a page template names ({{key}} or {{key|...}} in pages/), or one the man page's
// tool names. A text left behind by a key that went would be carried and never shown.
TEST(LanguageFiles, EveryHandWrittenTextBelongsToAKeyTheProgramUses)
{
    std::set<std::string> used;
    for (const sourcetexts::Literal& literal : sourceLiterals())
        used.insert(literal.key);
    for (const std::string& board : cardBoards()) {
        used.insert("boardTitle_" + board);
        used.insert("boardHint_" + board);
        used.insert("boardName_" + board);
    }
    size_t pageKeys = 0;
    const std::regex marker(R"(\{\{([A-Za-z][A-Za-z0-9_.-]*)[|}])");
    for (const auto& file : std::filesystem::directory_iterator(ZENTRIM_SOURCE_DIR "/pages")) {
        const std::string page = TempFolder::read(file.path().string());
        for (std::sregex_iterator it(page.begin(), page.end(), marker), end; it != end; ++it, ++pageKeys)
            used.insert((*it)[1]);
    }
    EXPECT_GT(pageKeys, 50u);
    for (const auto& [line, text] :
         sourcetexts::stringLiterals(TempFolder::read(ZENTRIM_SOURCE_DIR "/tools/manpage/manpage.cpp")))
        if (text.rfind("man.", 0) == 0 && sourcetexts::isKey(text))
            used.insert(text);
    for (const char* code : {"de", "en"}) {
        std::vector<std::string> problems;
        const auto entries = sourcetexts::fileEntries(TempFolder::read(handWrittenPath(code)), problems);
        EXPECT_GT(entries.size(), 20u);
        for (const sourcetexts::FileEntry& entry : entries)
            EXPECT_TRUE(used.count(entry.key)) << "zentrim_" << code << ".lng line " << entry.line << ": " << entry.key;
    }
}

// The texts of the application shell that carry no English of their own have one in the
// English file the program carries.
TEST(LanguageFiles, EveryTextOfTheShellIsTranslated)
{
    if (!zentrimBuilt())
        GTEST_SKIP() << "the zentrim program is not built";
    PackedLanguages packed;
    ASSERT_TRUE(packed.loaded());
    auto en = packed.entries("en");
    std::set<std::string> keys;
    for (const sourcetexts::Literal& literal : sourceLiterals())
        if (literal.file.rfind("src/app/", 0) == 0 && !literal.hasEnglish)
            keys.insert(literal.key);
    EXPECT_GT(keys.size(), 20u);
    for (const std::string& key : keys)
        EXPECT_TRUE(en.count(key)) << key;
}

// ---- the source's literals --------------------------------------------------------------------

TEST(LanguageLiterals, TheScannerReadsLiteralsAsTheCompilerJoinsThem)
{
    const std::string source = "// \"~~commented~~no\"\n"
                               "a(\"~~k1~~Gr\\xF6\" \"\\xDF\" \"e~~Size\");\n"
                               "b(\"~~k2~~zwei \"   // a comment between the pieces\n"
                               "  \"Zeilen\\r\\n\", 'x', L'\"', \"plain\");\n"
                               "c(R\"(~~k3~~roh)\", 1'000, u8\"~~k4~~\" R\"x(\"a\")x\");\n"
                               "/* \"~~k5~~no\" */ d(\"\\101\\x42\\\\\\\"\");\n";
    auto literals = sourcetexts::stringLiterals(source);
    ASSERT_EQ(literals.size(), 6u);
    EXPECT_EQ(literals[0].first, 2);
    EXPECT_EQ(literals[0].second, "~~k1~~Gr\xF6\xDF" "e~~Size");
    EXPECT_EQ(literals[1].first, 3);
    EXPECT_EQ(literals[1].second, "~~k2~~zwei Zeilen\r\n");
    EXPECT_EQ(literals[2].second, "plain");
    EXPECT_EQ(literals[3].second, "~~k3~~roh");
    EXPECT_EQ(literals[4].second, "~~k4~~\"a\"");
    EXPECT_EQ(literals[5].first, 6);
    EXPECT_EQ(literals[5].second, "AB\\\"");
    sourcetexts::Literal split = sourcetexts::splitLiteral(literals[0].second);
    EXPECT_EQ(split.key, "k1");
    EXPECT_EQ(split.german, "Gr\xF6\xDF" "e");
    EXPECT_TRUE(split.hasEnglish);
    EXPECT_EQ(split.english, "Size");
}

// ---- the text tool ----------------------------------------------------------------------------

class TextTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        tool = std::string(ZENTRIM_BINARY_DIR) + "/tools/zentrim_texts";
        if (!fs::exists(tool))
            GTEST_SKIP() << "the text tool is not built: " << tool;
    }
    ProgramRun run(const std::vector<std::string>& args)
    {
        return runProgramArgs(tool, args, home.path(), folder.path(), 60);
    }
    ProgramRun write()
    {
        return run({"write", folder.file("src"), folder.file("resources"), folder.file("out")});
    }

    std::string tool;
    TempFolder home;
    TempFolder folder;
};

// Each fault of the texts fails the build with a line that names the key and where it stands.
TEST_F(TextTool, RefusesEachFaultNamingTheKey)
{
    struct Case {
        const char* source;
        const char* german;    // resources/zentrim_de.lng
        const char* english;   // resources/zentrim_en.lng
        const char* said;
    };
    const Case cases[] = {
        {"f(\"~~onlyGerman~~Nur deutsch\");\n", "", "", "src/a.cpp:1: the key onlyGerman has no English text"},
        {"f(\"~~noText\");\n", "", "noText=No text\n", "src/a.cpp:1: the key noText has no German text"},
        {"f(\"~~twice~~Eins~~One\");\ng(\"~~twice~~Zwei~~One\");\n", "", "",
         "src/a.cpp:2: the key twice has two German texts: \"Zwei\" here and \"Eins\" at src/a.cpp:1"},
        {"f(\"~~both~~Beide~~Both\");\n", "", "; texts\nboth=Both\n",
         "resources/zentrim_en.lng:2: the English text of both stands at src/a.cpp:1 already"},
        {"f(\"~~format~~%s hat %d Bytes\");\n", "", "format=%d bytes in %s\n",
         "resources/zentrim_en.lng:1: the English text of format reads other printf arguments (\"%d bytes in %s\") "
         "than the German text at src/a.cpp:1 (\"%s hat %d Bytes\")"},
        {"f(\"~~numbered~~%1$s hat %3$d Bytes~~%1$s has %2$d bytes\");\n", "", "",
         "src/a.cpp:1: the German text of numbered (\"%1$s hat %3$d Bytes\") leaves a numbered argument out"},
        {"f(\"~~swapped~~%1$s hat %2$d Bytes~~%2$s has %1$d bytes\", name, size);\n", "", "",
         "src/a.cpp:1: the English text of swapped reads other printf arguments (\"%2$s has %1$d bytes\") than the "
         "German text at src/a.cpp:1 (\"%1$s hat %2$d Bytes\")"},
        {"f(\"~~plain~~von %s nach %s~~from %s to %s\", a, b, a, b);\n", "", "",
         "src/a.cpp:1: the German text of plain (\"von %s nach %s\") reads printf arguments without numbers"},
        {"f(\"~~card~~Karte~~Card\");\n", "boardTitle_x=Karte\n", "", "the key boardTitle_x has no English text"},
        {"f(\"~~ok~~Gut~~Good\");\n", "", "<<<<<<< HEAD\n", "resources/zentrim_en.lng: line 1 is no key=text line"},
        {"f(\"~~~~Ohne Schl\xFCssel~~Without a key\");\n", "", "", "src/a.cpp:1: the text \"~~\" has no key"},
    };
    for (const Case& c : cases) {
        folder.write("src/a.cpp", c.source);
        folder.write("resources/zentrim_de.lng", c.german);
        folder.write("resources/zentrim_en.lng", c.english);
        const ProgramRun refused = write();
        EXPECT_EQ(refused.exitCode, 1) << c.source << refused.output;
        EXPECT_NE(refused.errors.find(c.said), std::string::npos) << c.said << "\n" << refused.errors;
        EXPECT_FALSE(fs::exists(folder.file("out/zentrim_de.lng")));
    }
}

// The files it writes give the program each text as the literal or the hand-written line says
// it, whatever bytes it holds; a third language needs its file, and what it lacks is listed with
// the English texts to translate.
TEST_F(TextTool, WritesEveryTextAsTheProgramShowsItAndListsWhatALanguageLacks)
{
    folder.write("src/a.cpp", "f(\"~~blanks~~  zwei Leerzeichen  ~~  two blanks  \");\n"
                              "g(\"~~lines~~Zeile\\r\\nZeile\\t\\\\1 = \\xE4~~Line\\r\\nline\\t\\\\1 = a\");\n");
    folder.write("src/sub/b.h", "h(\"~~germanOnly~~Nur %s\"); h(\"~~lines\");\n");
    folder.write("resources/zentrim_de.lng", "boardTitle_x=Karte x\n");
    folder.write("resources/zentrim_en.lng", "; English\r\ngermanOnly=Only %s\r\nboardTitle_x=Card x\r\n");
    const ProgramRun written = write();
    ASSERT_EQ(written.exitCode, 0) << written.output;
    const std::map<std::string, std::map<std::string, std::string>> expected = {
        {"de", {{"blanks", "  zwei Leerzeichen  "}, {"lines", "Zeile\r\nZeile\t\\1 = \xE4"}, {"germanOnly", "Nur %s"},
                {"boardTitle_x", "Karte x"}}},
        {"en", {{"blanks", "  two blanks  "}, {"lines", "Line\r\nline\t\\1 = a"}, {"germanOnly", "Only %s"},
                {"boardTitle_x", "Card x"}}},
    };
    for (const auto& [code, texts] : expected) {
        SLanguage table;
        SString file;
        const std::string content = TempFolder::read(folder.file("out/zentrim_" + code + ".lng"));
        file.append(content.data(), int(content.size()));
        table.load(file);
        EXPECT_TRUE(table.loadMessages.isEmpty()) << table.loadMessages.c_str();
        for (const auto& [key, text] : texts) {
            const char* found = key.c_str();
            int length = int(key.size());
            ASSERT_TRUE(table.findKey(&found, &length)) << code << " " << key;
            EXPECT_EQ(std::string(found, size_t(length)), text) << code << " " << key;
        }
    }

    // A third language: its file must give every key.
    folder.write("resources/zentrim_fr.lng", "blanks=\\x20 deux blancs\n");
    const ProgramRun incomplete = write();
    EXPECT_EQ(incomplete.exitCode, 1);
    EXPECT_NE(incomplete.errors.find("src/a.cpp:2: the key lines has no \"fr\" text: give it in resources/zentrim_fr.lng"),
              std::string::npos)
        << incomplete.errors;
    const ProgramRun missing = run({"missing", folder.file("src"), folder.file("resources"), "fr"});
    EXPECT_EQ(missing.exitCode, 0) << missing.output;
    EXPECT_EQ(missing.output, "; The keys zentrim_fr.lng lacks, with their English text: translate each.\n"
                              "boardTitle_x=Card x\n"
                              "germanOnly=Only %s\n"
                              "lines=Line\\r\\nline\\t\\\\1 = a\n");
    // Translated from that list, the language is whole.
    folder.write("resources/zentrim_fr.lng", "blanks=\\x20 deux blancs\nboardTitle_x=Carte x\ngermanOnly=Seulement %s\n"
                                             "lines=Ligne\n");
    EXPECT_EQ(write().exitCode, 0);
    EXPECT_EQ(run({"missing", folder.file("src"), folder.file("resources"), "fr"}).output,
              "; The keys zentrim_fr.lng lacks, with their English text: translate each.\n");
}

} // namespace

// ---- the page tool ----------------------------------------------------------------------------

// A page is made from its template and a language's file: a text is text on the page (the
// characters of markup and every letter outside ASCII as references), the template's markup
// goes where the text names {{1}}, {{2}} ...; a text that leaves out one the page gives, or
// names one it does not give, and a key without a text fail the build naming the key.
TEST(PageTool, MakesTheTextsTextAndRefusesATextThatLosesAPieceOfThePage)
{
    const std::string tool = std::string(ZENTRIM_BINARY_DIR) + "/tools/zentrim_pages";
    if (!fs::exists(tool))
        GTEST_SKIP() << "the page tool is not built: " << tool;
    struct Case {
        const char* text;       // the language file's line of the key k (the program's written form)
        const char* page;       // the template
        const char* made;       // the page made, or nullptr when the build fails
        const char* said;       // in the failure's line
    };
    const Case cases[] = {
        {"k=<b>x</b> & \"y\" 'z'", "<p title=\"{{k}}\">{{k}}</p>",
         "<p title=\"&lt;b&gt;x&lt;/b&gt; &amp; &quot;y&quot; &#39;z&#39;\">&lt;b&gt;x&lt;/b&gt; &amp; &quot;y&quot; "
         "&#39;z&#39;</p>",
         nullptr},
        {"k=Wyj\x81{15B}cie \x85 gr\xFCn", "<a>{{k}}</a>", "<a>Wyj&#347;cie &#8230; gr&#252;n</a>", nullptr},
        {"k={{2}} vor {{1}}", "<li>{{k|<a href=\"#a\">{{o}}</a>|<code>-b</code>}}</li>",
         "<li><code>-b</code> vor <a href=\"#a\">&lt;O&gt;</a></li>", nullptr},
        {"k=ohne", "<li>{{k|<code>-b</code>}}</li>", nullptr, "text of k leaves out {{1}}"},
        {"k=mit {{2}}", "<li>{{k|<code>-b</code>}}</li>", nullptr, "text of k names {{2}}"},
        {"k=x", "<p>{{gone}}</p>", nullptr, "the key gone has no text in the language xx"},
        {"k=x", "<p>{{k</p>", nullptr, "not closed"},
        {"k=x", "<html lang=\"{{@lang}}\"><a href=\"qox:cmd:setLang:{{@otherLanguage}}\">{{@otherLanguageName}}</a>",
         "<html lang=\"xx\"><a href=\"qox:cmd:setLang:en\">English</a>", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        TempFolder folder;
        TempFolder home;
        folder.write("zentrim_xx.lng", std::string(c.text) + "\r\no=<O>\r\n");
        folder.write("templates/page.htm", c.page);
        const ProgramRun run = runProgramArgs(
            tool, {"xx", folder.file("zentrim_xx.lng"), folder.path(), folder.file("templates/page.htm")}, home.path(),
            folder.path(), 60);
        if (c.made) {
            EXPECT_EQ(run.exitCode, 0) << run.output;
            EXPECT_EQ(TempFolder::read(folder.file("page_xx.htm")), c.made);
        } else {
            EXPECT_NE(run.exitCode, 0) << run.output;
            EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
            EXPECT_NE(run.output.find("page.htm:1"), std::string::npos) << run.output;
            EXPECT_FALSE(fs::exists(folder.file("page_xx.htm")));
        }
    }
}
