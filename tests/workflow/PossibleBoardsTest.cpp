// The programmer and board list: the programmers of Debian's avrdude.conf (every one of
// them, as avrdude itself lists them), the reading rules of the configuration text, the
// boards of processor.ini with their override rules, lookups and the sorted mode; and
// avrdude.conf read only when an avrdude programmer is asked for.
#include "PossibleBoards.h"
#include "PossibleOptions.h"

#include "DudeLocator.h"
#include "SFileFind.h"
#include "SLanguage.h"
#include "WorkflowTestEnv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <sys/wait.h>

namespace {

const char* const kDebianConf = "/etc/avrdude.conf";
const std::string kProcessorIni = ZENTRIM_SOURCE_DIR "/resources/processor.ini";

// The programmers the installed avrdude lists for "-c ?": id -> description.
std::map<std::string, std::string> avrdudeProgrammers()
{
    std::map<std::string, std::string> list;
    FILE* p = popen("avrdude -C /etc/avrdude.conf -c '?' 2>&1", "r");
    if (!p)
        return list;
    char line[1024];
    while (fgets(line, sizeof line, p)) {
        std::string s(line);
        size_t eq = s.find(" = ");
        if (s.rfind("  ", 0) != 0 || eq == std::string::npos)
            continue;
        std::string id = s.substr(2, s.find(' ', 2) - 2);
        std::string desc = s.substr(eq + 3);
        while (!desc.empty() && (desc.back() == '\n' || desc.back() == '\r'))
            desc.pop_back();
        list[id] = desc;
    }
    pclose(p);
    return list;
}

PossibleBoards debianList()
{
    PossibleBoards boards;
    boards.setDudeConfigPath(kDebianConf);
    boards.setProcessorIniPath(kProcessorIni.c_str());
    EXPECT_EQ(boards.init(), 1);
    return boards;
}

TEST(PossibleBoardsTest, DebiansAvrdudeConfOffersEveryProgrammer)
{
    if (!SFileFind::exists(kDebianConf))
        GTEST_SKIP() << "needs Debian's avrdude (/etc/avrdude.conf)";
    PossibleBoards boards = debianList();

    for (const char* id : {"stk500v2", "avrispmkII", "dragon_isp", "jtag2isp"}) {
        PossibleBoard* entry = boards.getBoard(id);
        EXPECT_EQ(str(entry->id), id);
        EXPECT_EQ(str(entry->progType), "dude") << id;
        EXPECT_EQ(str(entry->progSubType), id);
    }
    // Derived entries and ids with "-" are there as well.
    EXPECT_EQ(str(boards.getBoard("avrisp2")->text), "avrisp2 - Atmel AVR ISP mkII");
    EXPECT_EQ(str(boards.getBoard("4232h")->text), "4232h - FT4232H based generic programmer");
    EXPECT_EQ(str(boards.getBoard("jtag2")->text), "jtag2 - Atmel JTAG ICE mkII");
    EXPECT_EQ(str(boards.getBoard("usbasp-clone")->inputFilter), "/^\\s*usbasp-clone\\s*$/i");

    std::map<std::string, std::string> listed = avrdudeProgrammers();
    if (listed.empty())
        GTEST_SKIP() << "avrdude did not list its programmers";
    int dude = 0;
    for (int i = 0; i < boards.getCount(); ++i)
        if (boards.getValueAt(i)->progType == "dude" && !(boards.getValueAt(i)->id == "QueltBoard1"))
            ++dude;
    EXPECT_EQ(dude, int(listed.size()));
    for (const auto& [id, desc] : listed) {
        PossibleBoard* entry = boards.getBoard(id.c_str());
        EXPECT_EQ(str(entry->progType), "dude") << id;
        EXPECT_EQ(str(entry->progSubType), id);
        EXPECT_EQ(str(entry->text), id + " - " + desc);
    }
}

TEST(PossibleBoardsTest, ConfigurationTextRules)
{
    PossibleBoards boards;
    int n = boards.readDudeConfig(
        "programmer\n  id = \"first\";\n  desc = \"at the very start\";\n;\n"
        "#\nprogrammer\n  id = \"plain\";\n  desc = \"Plain one\";\n  type = \"x\";\n;\n"
        "\nprogrammer\n  id = \"between\";\n  type = \"x\";\n  desc = \"not directly\";\n;\n"
        "\nprogrammer parent \"plain\"\n  id = \"child-1\";\n;\n"
        "\nprogrammer parent \"child-1\"\n  id = \"grandchild\";\n  baudrate = 9600;\n;\n"
        "\nprogrammer parent \"plain\"\n  id = \"own\";\n  desc = \"Own text\";\n;\n");
    EXPECT_EQ(n, 4);
    ASSERT_EQ(boards.getCount(), 4);
    EXPECT_FALSE(boards.hasKey("first"));     // no line end before it
    EXPECT_FALSE(boards.hasKey("between"));   // desc does not follow the id
    EXPECT_EQ(str(*boards.getKeyAt(0)), "plain");
    EXPECT_EQ(str(boards.getBoard("child-1")->text), "child-1 - Plain one");
    EXPECT_EQ(str(boards.getBoard("grandchild")->text), "grandchild - Plain one");
    EXPECT_EQ(str(boards.getBoard("own")->text), "own - Own text");

    PossibleBoard* plain = boards.getBoard("plain");
    EXPECT_EQ(str(plain->progType), "dude");
    EXPECT_EQ(str(plain->progSubType), "plain");
    EXPECT_EQ(str(plain->inputFilter), "/^\\s*plain\\s*$/i");
    for (const char* input : {"plain", "  PLAIN ", "Plain"})
        EXPECT_EQ(boards.findByInput(input), plain) << input;
}

TEST(PossibleBoardsTest, ProcessorIniBoardsOverrideAvrdudeEntries)
{
    TempFolder dir;
    std::string ini = dir.write("processor.ini",
                                "[Board_a]\r\nid=stk500v2\r\nprogType=Tobrix2\r\ntext=Mine\r\n"
                                "[Board_b]\r\nid=twice\r\nprogType=Wendak\r\ntext=first\r\ninputFilter=/^x/\r\n"
                                "[Board_c]\r\nprogType=Wendak\r\n"
                                "[ATmega8]\r\nfilename=m8def.xml\r\n"
                                "[Board_d]\r\nid=twice\r\nprogType=TobrixMk3\r\ntext=second\r\n");
    PossibleBoards boards;
    boards.readDudeConfig("\nprogrammer\n id = \"usbasp\";\n desc = \"USBasp\";\n;\n"
                          "\nprogrammer\n id = \"stk500v2\";\n desc = \"Atmel STK500 v2\";\n;\n");
    ASSERT_TRUE(boards.readBoards(ini.c_str()));

    // stk500v2 keeps its place; all five fields come from processor.ini.
    EXPECT_EQ(str(*boards.getKeyAt(1)), "stk500v2");
    PossibleBoard* stk = boards.getBoard("stk500v2");
    EXPECT_EQ(str(stk->progType), "Tobrix2");
    EXPECT_EQ(str(stk->text), "Mine");
    EXPECT_EQ(str(stk->progSubType), "");
    EXPECT_EQ(str(stk->inputFilter), "");
    // The second section of an id wins, at the first one's place.
    EXPECT_EQ(str(*boards.getKeyAt(2)), "twice");
    EXPECT_EQ(str(boards.getBoard("twice")->text), "second");
    EXPECT_EQ(str(boards.getBoard("twice")->inputFilter), "");
    // A section without id gives the entry of the empty id.
    EXPECT_TRUE(boards.hasKey(""));
    EXPECT_EQ(str(boards.getBoard("")->progType), "Wendak");
    EXPECT_EQ(boards.getCount(), 4);

    PossibleOptions options;
    options.boards = boards;
    SMapStringToString dude;
    EXPECT_EQ(options.getDudeProgrammers(dude), 1);
    EXPECT_EQ(str(dude.toText("=", ";")), "usbasp=usbasp - USBasp");

    EXPECT_EQ(str(boards.toText()),
              "usbasp: dude - usbasp # usbasp - USBasp\r\nstk500v2: Tobrix2 -  # Mine\r\n"
              "twice: TobrixMk3 -  # second\r\n: Wendak -  # \r\n");
}

// The parallel port board's name in the list of avrdude's programmers is shown in the loaded
// language; its key, which the settings store, and the board list's own text stay as they are.
TEST(PossibleBoardsTest, TheParallelBoardIsShownInTheLanguageUnderItsOwnKey)
{
    const struct {
        const char* language;
        const char* shown;
    } cases[] = {{"de", "QueltBoard1 (Parallelport)"}, {"en", "QueltBoard1 (parallel port)"}};
    PossibleBoards boards;
    boards.readDudeConfig("\nprogrammer\n id = \"usbasp\";\n desc = \"USBasp\";\n;\n");
    ASSERT_TRUE(boards.readBoards(kProcessorIni.c_str()));
    SLanguage language;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        std::ifstream in(std::string(ZENTRIM_SOURCE_DIR "/resources/zentrim_") + c.language + ".lng", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        SString loaded;
        loaded.append(text.str().data(), int(text.str().size()));
        language.clear();
        ASSERT_GT(language.load(loaded), 0);
        PossibleOptions options;
        options.boards = boards;
        SMapStringToString dude;
        options.getDudeProgrammers(dude);
        SString shown;
        EXPECT_TRUE(dude.lookup("QueltBoard1", shown));
        EXPECT_EQ(str(shown), c.shown);
        EXPECT_EQ(str(boards.getBoard("QueltBoard1")->text), "QueltBoard1 (Parallelport)");
    }
}

TEST(PossibleBoardsTest, OurProcessorIniKnowsEveryBoardKey)
{
    PossibleBoards boards;
    boards.setDudeConfigPath("/nonexistent/avrdude.conf");   // processor.ini alone
    boards.setProcessorIniPath(kProcessorIni.c_str());
    ASSERT_EQ(boards.init(), 1);
    struct Case {
        const char* key;
        const char* progType;
        const char* progSubType;
    };
    const Case cases[] = {
        {"Tobrix", "Tobrix2", ""},        {"Tobrix2", "Tobrix2", ""},       {"TobrixMk3", "TobrixMk3", ""},
        {"TobrixLight", "TobrixLight", ""}, {"Wendak", "Wendak", ""},     {"QueltBoard1", "dude", "sp12"},
        {"avrispmkII", "dude", "avrispmkII"}, {"stk500v2", "dude", "stk500v2"},
        {"dragon_isp", "dude", "dragon_isp"}, {"jtag2isp", "dude", "jtag2isp"}, {"sonst", "", ""},
    };
    for (const Case& c : cases) {
        PossibleBoard* entry = boards.getBoard(c.key);
        EXPECT_EQ(str(entry->id), c.key);
        EXPECT_FALSE(entry->text.isEmpty()) << c.key;
        EXPECT_EQ(str(entry->progType), c.progType) << c.key;
        EXPECT_EQ(str(entry->progSubType), c.progSubType) << c.key;
        EXPECT_EQ(boards.findByInput(c.key), entry) << c.key;
    }
}

TEST(PossibleBoardsTest, LookupsOfAbsentIdsAndBadIndexesGiveEmptyEntries)
{
    PossibleBoards boards;
    boards.readDudeConfig("\nprogrammer\n id = \"a\";\n desc = \"A\";\n;\n");
    for (PossibleBoard* entry : {boards.getBoard("nothere"), boards.getValueAt(-1), boards.getValueAt(1),
                                 boards.findByInput("nothing matches")}) {
        EXPECT_TRUE(entry->progType.isEmpty() && entry->text.isEmpty() && entry->progSubType.isEmpty() &&
                    entry->id.isEmpty() && entry->inputFilter.isEmpty());
    }
    EXPECT_TRUE(boards.getKeyAt(-1)->isEmpty());
    EXPECT_FALSE(boards.hasKey("nothere"));
    SString id;
    PossibleBoard entry;
    EXPECT_FALSE(boards.getAt(3, id, entry));
    ASSERT_TRUE(boards.getAt(0, id, entry));
    EXPECT_EQ(str(entry.text), "a - A");

    // getValue with create adds an empty entry; without, it adds nothing.
    boards.getValue("b", false);
    EXPECT_EQ(boards.getCount(), 1);
    boards.getValue("b", true);
    EXPECT_EQ(boards.getCount(), 2);
}

TEST(PossibleBoardsTest, FindByInputTakesTheLastMatchingEntry)
{
    PossibleBoards boards;
    PossibleBoard first;
    first.id = "first";
    first.inputFilter = "/^\\s*tob/i";
    PossibleBoard second;
    second.id = "second";
    second.inputFilter = "/^\\s*tobrix\\s*$/i";
    PossibleBoard unfiltered;
    unfiltered.id = "unfiltered";
    boards.setAt("first", first);
    boards.setAt("second", second);
    boards.setAt("unfiltered", unfiltered);
    EXPECT_EQ(str(boards.findByInput(" TOBRIX")->id), "second");
    EXPECT_EQ(str(boards.findByInput("tobrix light")->id), "first");
    EXPECT_EQ(str(boards.findByInput("x tobrix")->id), "");
}

TEST(PossibleBoardsTest, SortedListsAreSearchedInByteOrder)
{
    PossibleBoards boards;
    for (const char* id : {"usbasp", "Tobrix", "avrispmkII", "arduino", "B"}) {
        PossibleBoard entry;
        entry.id = id;
        boards.setAt(id, entry);
    }
    boards.setSorted(true);
    std::string order;
    for (int i = 0; i < boards.getCount(); ++i)
        order += str(*boards.getKeyAt(i)) + ",";
    EXPECT_EQ(order, "B,Tobrix,arduino,avrispmkII,usbasp,");
    EXPECT_EQ(boards.find("arduino"), 2);
    EXPECT_EQ(boards.find("C"), ~1);
    EXPECT_EQ(str(boards.getBoard("usbasp")->id), "usbasp");
    PossibleBoard added;
    added.id = "avr910";
    EXPECT_EQ(boards.setAt("avr910", added), 1);
    EXPECT_EQ(str(*boards.getKeyAt(3)), "avr910");
    EXPECT_EQ(boards.setAt("avr910", added), 0);
}

TEST(PossibleBoardsTest, WithoutProcessorIniOnlyTheAvrdudeProgrammersAreThere)
{
    TempFolder dir;
    std::string conf = dir.write("avrdude.conf", "#\nprogrammer\n id = \"usbasp\";\n desc = \"USBasp\";\n;\n");
    PossibleBoards boards;
    boards.setDudeConfigPath(conf.c_str());
    boards.setProcessorIniPath((dir.path() + "/missing.ini").c_str());
    EXPECT_EQ(boards.init(), 0);
    EXPECT_EQ(boards.getCount(), 1);
    EXPECT_EQ(str(boards.getBoard("usbasp")->progType), "dude");
}

// A run on one of processor.ini's boards never reads avrdude.conf; whatever asks for an
// avrdude programmer reads it, and then the list is the one read at once, in its order,
// with the entries handed out before still in place.
TEST(PossibleBoardsTest, AvrdudeConfIsReadOnlyWhenAnAvrdudeProgrammerIsAskedFor)
{
    TempFolder dir;
    const std::string conf = dir.write("avrdude.conf", "\nprogrammer\n id = \"usbasp\";\n desc = \"USBasp\";\n;\n"
                                                       "\nprogrammer\n id = \"stk500v2\";\n desc = \"STK500 v2\";\n;\n"
                                                       "\nprogrammer\n id = \"avr910\";\n desc = \"AVR910\";\n;\n");
    const std::string ini = dir.write("processor.ini",
                                      "[Board_a]\r\nid=Tobrix\r\nprogType=Tobrix2\r\ntext=Mine\r\n"
                                      "[Board_b]\r\nid=avr910\r\nprogType=dude\r\nprogSubType=avr910\r\n"
                                      "text=From the ini\r\ninputFilter=/^x$/\r\n");
    PossibleBoards eager;
    eager.readDudeConfig(SString(TempFolder::read(conf).c_str()));
    ASSERT_TRUE(eager.readBoards(ini.c_str()));

    const std::function<void(PossibleBoards&)> asks[] = {
        [](PossibleBoards& b) { b.getBoard("usbasp"); },
        [](PossibleBoards& b) { b.findByInput("nothing"); },
        [](PossibleBoards& b) { b.toText(); },
    };
    for (const auto& ask : asks) {
        PossibleBoards lazy;
        lazy.setDudeConfigPath(conf.c_str());
        lazy.setProcessorIniPath(ini.c_str());
        EXPECT_EQ(lazy.init(), 1);
        PossibleBoard* tobrix = lazy.getBoard("Tobrix");
        PossibleBoard* avr910 = lazy.getBoard("avr910");
        EXPECT_FALSE(lazy.hasDudeProgrammers());
        ask(lazy);
        EXPECT_TRUE(lazy.hasDudeProgrammers());
        EXPECT_EQ(str(lazy.toText()), str(eager.toText()));
        EXPECT_EQ(lazy.getBoard("Tobrix"), tobrix);
        EXPECT_EQ(lazy.getBoard("avr910"), avr910);
        EXPECT_EQ(str(avr910->text), "From the ini");
    }
    // The page's list of avrdude programmers.
    PossibleOptions options;
    options.boards.setDudeConfigPath(conf.c_str());
    options.boards.setProcessorIniPath(ini.c_str());
    EXPECT_EQ(options.init(), 1);
    EXPECT_FALSE(options.boards.hasDudeProgrammers());
    SMapStringToString list;
    options.getDudeProgrammers(list);
    EXPECT_EQ(str(list.toText("=", ";")), "usbasp=usbasp - USBasp;stk500v2=stk500v2 - STK500 v2;avr910=From the ini");
}

TEST(PossibleBoardsTest, TheListComesFromTheResourcesAndTheInstalledAvrdude)
{
    WorkflowEnv env;
    PossibleOptions options;
    EXPECT_EQ(options.init(), 1);
    EXPECT_EQ(str(options.boards.getBoard("Wendak")->progType), "Wendak");
    if (!DudeLocator::findProgram("").isEmpty()) {
        EXPECT_EQ(str(options.boards.getBoard("usbasp")->progType), "dude");
        EXPECT_EQ(str(DudeLocator::findConfigFor("")), kDebianConf);
    }
    SMapStringToString mcus;
    EXPECT_EQ(options.getMcus(mcus), 1);
    SString name;
    EXPECT_TRUE(mcus.lookup("ATmega8", name));
    EXPECT_EQ(str(name), "ATmega8");
}

} // namespace
