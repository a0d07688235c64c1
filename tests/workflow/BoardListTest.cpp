// The board list (processor.ini) as the one description of each board: boards.xml names the
// same boards with the same ways, every board with a card has its picture and its card texts
// in both language files, the keys come in the file's order, and each card carries the port
// field and search button of its way.
#include "BoardList.h"

#include "SFileIni.h"
#include "SLanguage.h"
#include "SStringList.h"
#include "WorkflowTestEnv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>

namespace {

const std::string kResources = ZENTRIM_SOURCE_DIR "/resources";

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

BoardList shippedList()
{
    SFileIni ini;
    EXPECT_TRUE(ini.open((kResources + "/processor.ini").c_str(), false, true));
    BoardList list;
    EXPECT_TRUE(list.load(ini));
    return list;
}

// Loads a language file into the language table main() would make.
void loadLanguage(SLanguage& language, const char* code)
{
    const std::string text = readFile(kResources + "/zentrim_" + code + ".lng");
    SString loaded;
    loaded.append(text.data(), int(text.size()));
    language.clear();
    ASSERT_GT(language.load(loaded), 0);
}

TEST(BoardList, BoardsXmlNamesTheSameBoardsWithTheSameWays)
{
    // boards.xml: boardId -> progType.
    const std::string xml = readFile(kResources + "/boards.xml");
    std::map<std::string, std::string> inXml;
    const std::regex board(R"(<board>\s*<boardId>([^<]*)</boardId>[\s\S]*?<progType>([^<]*)</progType>)");
    for (std::sregex_iterator i(xml.begin(), xml.end(), board), e; i != e; ++i)
        inXml[(*i)[1]] = (*i)[2];
    std::map<std::string, std::string> inList;
    const BoardList list = shippedList();
    for (const BoardList::Board& b : list.getBoards()) {
        // A board whose programmer is chosen from avrdude's list has no type of its own in
        // the board list; boards.xml names its way, avrdude.
        const std::string type = str(b.progType);
        inList[str(b.id)] = type.empty() ? "dude" : type;
    }
    EXPECT_FALSE(inList.empty());
    EXPECT_EQ(inXml, inList);
}

TEST(BoardList, TheKeysComeInTheFilesOrder)
{
    EXPECT_EQ(str(shippedList().keys(",", " or ")), "Tobrix,Tobrix2,TobrixMk3,TobrixLight,Wendak,QueltBoard1,stk500v2,"
                                                   "avrispmkII,dragon_isp,jtag2isp,serialupdi or sonst");
}

TEST(BoardList, AnEntryWhoseIdCouldBreakAPageOrAnOptionListIsLeftOut)
{
    TempFolder dir;
    const std::string path = dir.write("processor.ini", "[Board_a]\nid=good_1.x\nprogType=dude\n"
                                                        "[Board_b]\nid=bad,comma\n[Board_c]\nid=bad\"quote\n"
                                                        "[Board_d]\nid=\n[Board_e]\nid=  spaced-ok  \ncard=0\n");
    SFileIni ini;
    ASSERT_TRUE(ini.open(path.c_str(), false, true));
    BoardList list;
    ASSERT_TRUE(list.load(ini));
    EXPECT_EQ(str(list.keys(",", ",")), "good_1.x,spaced-ok");
    EXPECT_TRUE(list.getBoards().at(0).card);
    EXPECT_FALSE(list.getBoards().at(1).card);
}

// The sections are read in one pass over the text: each one's name and every value are those
// the INI reader itself finds, for the shipped file and for heads and lines written oddly.
TEST(BoardList, TheSectionsAreThoseTheIniReaderFinds)
{
    const std::string shipped = readFile(kResources + "/processor.ini");
    const char* const texts[] = {
        shipped.c_str(),
        "[Board_a]\nid=1\n[Board_a]\nid=2\n[Board_b]  \nid=3\n",
        "[Board_a]\n[Board_b]\nid=b\n[other]\nid=o\n[Board_c]",
        " [Board_x]\nid=x\n[Board_y\nid=y\n]\n[board_z]\nid=z\n[Board_]\nk=v=w\n=empty\nplain\n",
        "[Board_*]\nid=star\n[Board_a]x\nid=a\nid=again\n[Board_b]\r\n\r\nid=b",
        "[Board_a]\nid=~~boardKey~~Text\n[Board_b]\nid=b\n",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        SFileIni ini;
        SString bytes;
        bytes.append(text, int(std::strlen(text)));
        ASSERT_TRUE(ini.openText("processor.ini", bytes));
        SStringList names;
        ini.findSections(names, "Board_*");
        const std::vector<BoardList::Section> sections = BoardList::sectionsOf(ini);
        ASSERT_EQ(int(sections.size()), names.getCount());
        for (size_t i = 0; i < sections.size(); ++i) {
            EXPECT_EQ(str(sections[i].name), str(names.getAt(int(i))));
            for (const char* key : {"id", "k", "plain", "progType", "text"})
                EXPECT_EQ(str(sections[i].value(key, "<none>")), str(ini.getValue(names.getAt(int(i)), key, "<none>")))
                    << str(names.getAt(int(i))) << " " << key;
        }
    }
}

// Every board with a card has its picture and both card texts in both languages, and its
// card has the port field of its way and, for a way with a search of its own, its button.
TEST(BoardList, EachCardHasItsPictureTextsPortFieldAndSearch)
{
    WorkflowEnv env;
    struct Case {
        const char* id;
        const char* portField;
        const char* search;   // the way the search button names; "" for none
    };
    const Case cases[] = {
        {"Tobrix", "portTBX2", "Tobrix2"},       {"TobrixMk3", "portTBX3", "TobrixMk3"},
        {"TobrixLight", "portTBXL", "TobrixLight"}, {"Wendak", "portBoot", "Wendak"},
        {"QueltBoard1", "portLpt", ""},          {"stk500v2", "portStk500", ""},
        {"avrispmkII", "portAvrIspII", ""},      {"dragon_isp", "portDragon", ""},
        {"jtag2isp", "portJtagice", ""},         {"serialupdi", "portSerialUpdi", ""},
        {"sonst", "portSonst", ""},
    };
    BoardList list;
    ASSERT_TRUE(list.load());
    SLanguage language;
    for (const char* code : {"de", "en"}) {
        SCOPED_TRACE(code);
        loadLanguage(language, code);
        const std::string cards = str(list.cardsHtml());
        size_t count = 0;
        for (size_t at = cards.find("<div class=\"board\">"); at != std::string::npos;
             at = cards.find("<div class=\"board\">", at + 1))
            ++count;
        EXPECT_EQ(count, std::size(cases)) << cards;   // Tobrix2 shares the card of Tobrix
        for (const Case& c : cases) {
            SCOPED_TRACE(c.id);
            const std::string id = c.id;
            EXPECT_TRUE(std::filesystem::exists(kResources + "/" + id + ".png"));
            for (const char* kind : {"boardTitle_", "boardHint_"}) {
                const std::string key = kind + id;
                const char* text = key.c_str();
                int length = int(key.size());
                EXPECT_TRUE(language.findKey(&text, &length)) << key;
            }
            BoardList::Board board;
            for (const BoardList::Board& b : list.getBoards())
                if (str(b.id) == id)
                    board = b;
            const std::string card = str(list.cardHtml(board));
            EXPECT_NE(card.find("<input type=\"radio\" name=\"board\" value=\"" + id + "\" id=\"board_" + id + "\">"),
                      std::string::npos) << card;
            EXPECT_NE(card.find("<img src=\"" + id + ".png\""), std::string::npos) << card;
            EXPECT_NE(card.find(std::string("<input type=\"text\" id=\"") + c.portField + "\""), std::string::npos)
                << card;
            EXPECT_EQ(card.find("data-search=") != std::string::npos, *c.search != 0) << card;
            if (*c.search) {
                EXPECT_NE(card.find(std::string("data-search=\"") + c.search + "\""), std::string::npos) << card;
            }
            EXPECT_EQ(card.find("<select id=\"progSonst\">") != std::string::npos, id == "sonst") << card;
        }
        const std::string search = std::string(code) == "de" ? ">Suchen</button>" : ">Search</button>";
        EXPECT_NE(cards.find(search), std::string::npos);
        const std::string hint = std::string(code) == "de" ? "aus der Liste von avrdude" : "from avrdude&#39;s list";
        EXPECT_NE(cards.find(hint), std::string::npos) << cards;
    }
}

} // namespace
