// Resource folders, the record of used resources, the style table and the order in
// which language files are loaded.
#include "SResources.h"

#include "Presenter.h"
#include "ResourcePackFormat.h"
#include "SLanguage.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// A program folder; the program carries no pack unless a test gives it one.
class FolderTest : public ::testing::Test {
protected:
    FolderTest() : tmpEnv("TMPDIR", tmp.path()) { dir.write("prog", "no pack here"); }

    void init(SResources& res, const std::string& pack = std::string())
    {
        res.setProgramFolder(dir.path().c_str());
        res.setProgramPath(dir.file("prog").c_str());
        if (!pack.empty())
            res.setPack(pack.data(), pack.size());
        res.init();
    }

    TempFolder dir;
    TempFolder tmp;
    ScopedEnv tmpEnv;
    ScriptedPresenter presenter;
    ScopedPresenter scoped {presenter};
};

}  // namespace

TEST_F(FolderTest, LookupsBeforeInitShowTheProgrammersBox)
{
    SResources res;
    res.getFile("a.txt");
    res.getStyle("x");
    SStringList list;
    res.findFiles("*.sty", list, false);
    auto calls = presenter.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].text, "Die Funktion SResources::getFile(\"a.txt\") kann erst nach der Initialisierung des "
                             "globalResources-Objektes verwendet werden.\r\nSie sollten sie z.B. nicht im Konstrukor "
                             "des Main-Fensters sondern besser in onPreCreateWindow() verwenden.");
    EXPECT_EQ(calls[1].text, "Die Funktion SResources::getStyle(\"x\") kann erst nach der Initialisierung des "
                             "globalResources-Objektes verwendet werden.\r\nSie sollten sie z.B. nicht im Konstrukor "
                             "des Main-Fensters, sondern besser in onPreCreateWindow() verwenden.");
    EXPECT_EQ(calls[2].text.rfind("Die Funktion SResources::findFiles(..) kann erst", 0), 0u);
    EXPECT_EQ(calls[0].caption, "Fehler !");
    EXPECT_EQ(calls[0].flags, static_cast<UINT>(MB_ICONERROR));
}

TEST_F(FolderTest, FolderModeSearchesAndWritesNothingBesideTheProgram)
{
    dir.write("Qox-Resourcen/avr.cxf", "qox");
    dir.write("resources/boards.xml", "further");
    dir.write("extra/boards.xml", "extra");
    dir.write("extra/only-extra.txt", "x");
    const std::string list = "[StandardResourcePath]\r\npath1=" + dir.file("extra") + "\r\n";
    dir.write("Qox-Resourcen/resource.ini", list);
    dir.write("beside.txt", "beside");
    {
        SResources res;
        init(res);
        EXPECT_TRUE(res.isFolderMode());
        // The program says a missing pack itself; the resources show no box for it.
        EXPECT_STREQ(res.getPackError().c_str(), "Kein Ressourcenpaket vorhanden.");
        EXPECT_EQ(presenter.callCount(), 0u);

        EXPECT_EQ(std::string(res.getFile("avr.cxf").c_str()), dir.file("Qox-Resourcen/avr.cxf"));
        // Search folders (Qox-Resourcen, then resource.ini's) before further folders.
        EXPECT_EQ(std::string(res.getFile("boards.xml").c_str()), dir.file("extra/boards.xml"));
        SString content;
        ASSERT_TRUE(res.getContent("boards.xml", content));
        EXPECT_STREQ(content.c_str(), "extra");
        ASSERT_TRUE(res.getContent("avr.cxf", 1, 5, content));
        EXPECT_STREQ(content.c_str(), "ox");
        EXPECT_EQ(res.getContentSize("avr.cxf"), 3);
        EXPECT_EQ(std::string(res.getFile("beside.txt").c_str()), dir.file("beside.txt"));
        EXPECT_TRUE(res.getFile("missing.txt").isEmpty());
        EXPECT_FALSE(res.getContent("missing.txt", content));
        EXPECT_EQ(std::string(res.getFile("resource.ini").c_str()), dir.file("Qox-Resourcen/resource.ini"));
        EXPECT_EQ(presenter.callCount(), 0u);
        // The record of used resources is kept, but only in memory: the two lists are
        // read-only.
        EXPECT_EQ(res.getResourceList().getValue("usedResources", "avr.cxf").getLength(), 19);
        EXPECT_TRUE(res.getResourceList().isReadOnly());
        EXPECT_TRUE(res.getControlPositions().isReadOnly());
    }
    EXPECT_EQ(TempFolder::read(dir.file("Qox-Resourcen/resource.ini")), list);
}

TEST_F(FolderTest, WithoutItsFoldersTheProgramMakesNone)
{
    {
        SResources res;
        init(res);
        EXPECT_TRUE(res.isFolderMode());
        EXPECT_TRUE(res.getResourceList().isOpen());
        EXPECT_TRUE(res.getControlPositions().isOpen());
        res.getControlPositions().setValue("Control-Styles", "x", "y");
        res.getResourceList().setValue("usedResources", "x", "y");
    }
    EXPECT_FALSE(fs::exists(dir.file("Qox-Resourcen")));
    EXPECT_FALSE(fs::exists(dir.file("resource.ini")));
    EXPECT_FALSE(fs::exists(dir.file("controlpos.ini")));
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST_F(FolderTest, EmptyPathSectionAddsNoFolders)
{
    // The section written at the first start, followed by the record of used resources.
    dir.write("Qox-Resourcen/resource.ini",
              "[StandardResourcePath]\r\n\r\n[usedResources]\r\navr.cxf=01.01.2026 10:00:00\r\n");
    SResources res;
    init(res);
    ASSERT_EQ(res.getSearchFolders().getCount(), 1);
    EXPECT_EQ(std::string(res.getSearchFolders().getData()[0]->c_str()), dir.file("Qox-Resourcen"));
}

TEST_F(FolderTest, BuiltInStyles)
{
    SResources res;
    init(res);
    EXPECT_STREQ(res.getStyle("SButton-normal").c_str(), "#f0f0ff,#a0a0ff,#a0a0ff,#5050ff;");
    EXPECT_STREQ(res.getStyle("SButton-selected").c_str(), "#d0d0ff;,#a0a0ff,#a0a0ff,#5050ff;");
    EXPECT_STREQ(res.getStyle("SButton-mouseover").c_str(), "#d0d0ff;,#a0a0ff,#a0a0ff,#5050ff;");
    EXPECT_STREQ(res.getStyle("SButton-disabled").c_str(), "#f0f0f0,#a0a0a0,#f0f0f0,#a0a0a0");
    EXPECT_STREQ(res.getStyle("SButton-form").c_str(), "0,0");
    EXPECT_STREQ(res.getStyle("qox_color_input_back").c_str(), "#ffffff");
    EXPECT_TRUE(res.getStyle("no-such-style").isEmpty());
}

TEST_F(FolderTest, StyleSourcesOverrideInOrder)
{
    dir.write("Qox-Resourcen/controlpos.ini",
              "[Standard-Styles]\r\nqox_color_win_back=#ffffff\r\nSButton-normal=mine\r\nSButton-disabled=std\r\n"
              "[Control-Styles]\r\nSButton-disabled=ctrl\r\nlabel={{qox_color_ctrl_text}}x\r\n");
    dir.write("Qox-Resourcen/styles/b.sty", "[style_main]\r\nshared=from b\r\n");
    dir.write("Qox-Resourcen/a.sty",
              "[style_main]\r\nshared=from a\r\nonlyA={{qox_color_win_back}}\r\n"
              "[css_box]\r\nborder: 1px;\r\ncolor: {{qox_color_input_text}};\r\n[other]\r\nignored=1\r\n");
    SResources res;
    init(res);
    // The changed colour reaches the button built after it; its own line is overwritten.
    EXPECT_STREQ(res.getStyle("SButton-normal").c_str(), "#ffffff,#a0a0ff,#a0a0ff,#5050ff;");
    EXPECT_STREQ(res.getStyle("SButton-disabled").c_str(), "ctrl");
    EXPECT_STREQ(res.getStyle("label").c_str(), "#5050ff;x");
    // Style files in ascending path order: .../a.sty before .../styles/b.sty.
    EXPECT_STREQ(res.getStyle("shared").c_str(), "from b");
    EXPECT_STREQ(res.getStyle("onlyA").c_str(), "#ffffff");
    EXPECT_STREQ(res.getStyle("css_box").c_str(), "border: 1px;\r\ncolor: #000000;\r\n");
    EXPECT_TRUE(res.getStyle("ignored").isEmpty());
}

TEST_F(FolderTest, LanguageFilesLoadInSearchOrder)
{
    // A program with a pack that carries one language file.
    const std::string pack = respack::buildPack({{"pack_en.lng", "a=pack\nb=pack\n"},
                                                 {"pack_de.lng", "b=packdeutsch\n"},
                                                 {"resource.ini", "[StandardResourcePath]\r\n"},
                                                 {"controlpos.ini", "\r\n"}});
    dir.write("prog_en.lng", "a=prog\n");
    dir.write("Qox-Resourcen/qox_en.lng", "a=qox\nb=qox\nc=qox\n");
    dir.write("Qox-Resourcen/sub/deep_en.lng", "d=deep\n");
    dir.write("Qox-Resourcen/other_de.lng", "a=deutsch\n");

    SLanguage language;
    SResources res;
    init(res, pack);
    ASSERT_TRUE(res.isPackLoaded());
    res.loadLanguage("en");
    EXPECT_STREQ(language.language.c_str(), "en");
    // The first file that holds a key wins: program folder, pack, Qox-Resourcen.
    EXPECT_STREQ(SString("~~a~~x").c_str(), "prog");
    EXPECT_STREQ(SString("~~b~~x").c_str(), "pack");
    EXPECT_STREQ(SString("~~c~~x").c_str(), "qox");
    EXPECT_STREQ(SString("~~d~~x").c_str(), "deep");

    // Switching starts from an empty table.
    res.loadLanguage("de");
    EXPECT_STREQ(SString("~~a~~x").c_str(), "deutsch");
    EXPECT_STREQ(SString("~~b~~Ja~~Yes").c_str(), "packdeutsch");
    EXPECT_STREQ(SString("~~c~~Ja~~Yes").c_str(), "Ja");
    // Nothing of the pack was written anywhere.
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST_F(FolderTest, TheSourceTreesResourcesServeOnlyAProgramWithoutAPack)
{
    // A test's own resources folder serves where there is no pack; with one it is not read.
    TempFolder source;
    source.write("zentrim_en.lng", "a=source\nonlySource=source\n");
    const std::string pack = respack::buildPack({{"zentrim_en.lng", "a=pack\n"}});
    struct Case {
        std::string pack;
        const char* a;
        const char* onlySource;
    };
    for (const Case& c : {Case{pack, "pack", "x"}, Case{"", "source", "source"}}) {
        SCOPED_TRACE(c.a);
        SLanguage language;
        SResources res;
        res.setSourceResourceFolder(source.path().c_str());
        init(res, c.pack);
        res.loadLanguage("en");
        EXPECT_STREQ(SString("~~a~~x").c_str(), c.a);
        EXPECT_STREQ(SString("~~onlySource~~x").c_str(), c.onlySource);
    }
}
