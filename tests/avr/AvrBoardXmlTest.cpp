// Board descriptions: the board list, options with the user's saved values, the HTML made
// from a template with each board's picture, a second load, and the shipped boards.xml.
#include "AvrBoardXml.h"

#include "AvrTestSupport.h"
#include "SApplicationBasic.h"
#include "SFileSystem.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string s(const SString& text)
{
    return text.c_str();
}

const char* const kBoards = R"(<?xml version="1.0"?>
<list>
<boards>
  <board>
    <boardId>alpha</boardId>
    <displayName>Alpha Board</displayName>
    <progType>dude</progType>
    <options>
      <option><optId>port</optId><aktWert>/dev/ttyUSB0</aktWert></option>
      <speed><optId>baud</optId><aktWert>19200</aktWert></speed>
      <option><optId></optId><aktWert>nameless</aktWert></option>
    </options>
  </board>
  <note>not a board</note>
  <board>
    <boardId>beta</boardId>
    <displayName>Beta</displayName>
    <options><option><optId>port</optId><aktWert>usb</aktWert></option></options>
  </board>
  <board><boardId>gamma</boardId><displayName>Gamma</displayName></board>
  <board><boardId>delta</boardId><displayName>Delta</displayName></board>
</boards>
</list>
)";

class BoardTest : public ::testing::Test {
protected:
    BoardTest() : config("XDG_CONFIG_HOME", folder.dir.file("config"))
    {
        folder.put("boards.xml", kBoards);
        folder.put("alpha.png", "png");
        folder.put("beta.jpg", "jpg");
        folder.put("beta.png", "png");
        folder.put("gamma.gif", "gif");
    }

    // The user's settings file with a [boardoptions] section.
    void saveOptions(const std::string& lines)
    {
        const std::string path = application.getUserConfigPath().c_str();
        ASSERT_FALSE(path.empty());
        SFileSystem::createDirectory(SFileSystem::getDirectory(path.c_str()));
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::string text = "[boardoptions]\r\n" + lines;
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

    avrtest::ResourceFolder folder;
    ScopedEnv config;
    SApplicationBasic application;
    AvrBoardXml boards;
};

} // namespace

TEST_F(BoardTest, ListsBoardsInDocumentOrder)
{
    ASSERT_NE(boards.loadBoardData(), 0);
    SStringList ids;
    SStringList names;
    EXPECT_EQ(boards.getBoardList(ids, names), 4);
    EXPECT_EQ(s(ids.join(",")), "alpha,beta,gamma,delta");
    EXPECT_EQ(s(names.join(",")), "Alpha Board,Beta,Gamma,Delta");
    EXPECT_EQ(boards.getBoardIds(ids), 4);

    EXPECT_EQ(boards.findBoard("beta"), 1);
    EXPECT_EQ(boards.findBoard("Beta"), -1);
    EXPECT_EQ(boards.findBoard("note"), -1);
    EXPECT_EQ(s(boards.getBoardValue("alpha", "progType")), "dude");
    EXPECT_EQ(s(boards.getBoardValue("alpha", "missing")), "");
    EXPECT_EQ(s(boards.getBoardValue("omega", "displayName")), "");
}

TEST_F(BoardTest, SavedOptionValuesReplaceTheFileValues)
{
    saveOptions("alpha_port=/dev/ttyACM3\r\n_baud=1\r\nalpha_=x\r\n");
    ASSERT_NE(boards.loadBoardData(), 0);
    SMapStringToString options;
    boards.getOptions("alpha", options);
    EXPECT_EQ(s(options.toText("=", ";")), "port=/dev/ttyACM3;baud=19200");
    options.removeAll();
    boards.getOptions("beta", options);
    EXPECT_EQ(s(options.toText("=", ";")), "port=usb");
    options.removeAll();
    boards.getOptions("omega", options);
    EXPECT_EQ(options.getCount(), 0);
}

TEST_F(BoardTest, HtmlFromTheTemplateWithEachBoardsPicture)
{
    ASSERT_NE(boards.loadBoardData(), 0);
    const SString templ("<a id='%NAME%' title='%NAME%'>%DISPLAYNAME% (%BOARDID%) <img src='%BILD%'></a>");
    SMapStringToString html;
    boards.getBoardHtml(templ, html);
    ASSERT_EQ(html.getCount(), 4);
    EXPECT_EQ(s(*html.getValue("alpha")), "<a id='alpha' title='alpha'>Alpha Board (alpha) <img src='alpha.png'></a>");
    EXPECT_EQ(s(*html.getValue("beta")), "<a id='beta' title='beta'>Beta (beta) <img src='beta.jpg'></a>");
    EXPECT_EQ(s(*html.getValue("gamma")), "<a id='gamma' title='gamma'>Gamma (gamma) <img src='gamma.gif'></a>");
    EXPECT_EQ(s(*html.getValue("delta")), "<a id='delta' title='delta'>Delta (delta) <img src='nopic.jpg'></a>");

    // Given keys: only those are filled; a key that names no board keeps its value.
    SMapStringToString some;
    some.set("gamma", "");
    some.set("omega", "kept");
    boards.getBoardHtml("%BILD%", some);
    EXPECT_EQ(s(some.toText("=", ";")), "gamma=gamma.gif;omega=kept");
}

TEST_F(BoardTest, ASecondLoadReplacesTheList)
{
    ASSERT_NE(boards.loadBoardData(), 0);
    ASSERT_NE(boards.loadBoardData(), 0);
    EXPECT_EQ(boards.getCount(), 4);

    folder.put("boards.xml", "<list><boards><board><boardId>only</boardId></board></boards></list>");
    ASSERT_NE(boards.loadBoardData(), 0);
    SStringList ids;
    EXPECT_EQ(boards.getBoardIds(ids), 1);
    EXPECT_EQ(s(ids.join(",")), "only");
    EXPECT_EQ(boards.findBoard("alpha"), -1);

    SFileSystem::deleteFile(folder.dir.file("Qox-Resourcen/boards.xml").c_str(), true);
    EXPECT_EQ(boards.loadBoardData(), 0);
    EXPECT_EQ(boards.getCount(), 0);
}

// The shipped list: every board key of the command line, each with a name, a port option
// and a picture of its own.
TEST(ShippedBoards, EveryCommandLineBoardWithItsPicture)
{
    avrtest::ResourceFolder folder;
    folder.resources.addDirectory(ZENTRIM_SOURCE_DIR "/resources", true);
    ScopedEnv config("XDG_CONFIG_HOME", folder.dir.file("config"));
    SApplicationBasic application;
    AvrBoardXml boards;
    ASSERT_NE(boards.loadBoardData(), 0);
    SStringList ids;
    boards.getBoardIds(ids);
    EXPECT_EQ(s(ids.join(",")),
              "Tobrix,Tobrix2,TobrixMk3,TobrixLight,Wendak,QueltBoard1,avrispmkII,stk500v2,dragon_isp,jtag2isp,serialupdi,"
              "sonst");
    SMapStringToString html;
    boards.getBoardHtml("%BILD%", html);
    for (int i = 0; i < ids.getCount(); ++i) {
        const SString id = ids.getAt(i);
        SCOPED_TRACE(id.c_str());
        EXPECT_FALSE(boards.getBoardValue(id, "displayName").isEmpty());
        SMapStringToString options;
        boards.getOptions(id, options);
        EXPECT_TRUE(options.hasKey("port"));
        EXPECT_EQ(s(*html.getValue(id)), s(id) + ".png");
    }
    EXPECT_FALSE(folder.resources.getFile("nopic.jpg").isEmpty());
}
