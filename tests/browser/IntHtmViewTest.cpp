// The page preprocessor and page loading: the tag commands, placeholders, translation and
// entities, the write into the document, and pages shown while another is written.
#include "FakeDomBackend.h"
#include "HeadlessPageHost.h"
#include "IntHtmView.h"
#include "Presenter.h"
#include "SLanguage.h"
#include "SResources.h"
#include "TempFolder.h"
#include "SStringText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

// A host whose document is a recording backend: every write's text is kept.
class RecordingHost : public PageHost {
public:
    IDispatch* getDocument() override { return DomObject::create(backend, 1, HtmlIface::Dispatch); }
    bool navigate(const SString&) override { return true; }
    SString getUrl() override { return "about:blank"; }
    void setListener(PageHostListener*) override {}

    // The document calls in order: "clear", "write:<text>", "close", ...
    std::vector<std::string> documentCalls() const
    {
        std::vector<std::string> calls;
        for (const auto& r : backend->requests) {
            if (r.iface != HtmlIface::Document2 || r.kind != "call")
                continue;
            calls.push_back(r.name == "write" ? "write:" + r.argTexts[0] : r.name);
        }
        return calls;
    }

    std::shared_ptr<FakeDomBackend> backend = std::make_shared<FakeDomBackend>();
};

class TestView : public IntHtmView {
public:
    explicit TestView(std::unique_ptr<PageHost> host) { setPageHost(std::move(host)); }
    int messageBox(const SString& text, const SString& caption, UINT flags) override
    {
        boxes.push_back(str(caption) + ": " + str(text));
        return IDOK;
    }
    void onPageShown() override
    {
        shown++;
        if (whenShown)
            whenShown();
    }

    std::vector<std::string> boxes;
    int shown = 0;
    std::function<void()> whenShown;
};

class Preprocessor : public ::testing::Test {
protected:
    Preprocessor() : tmpEnv("TMPDIR", tmp.path())
    {
        dir.write("prog", "no pack here");
        dir.write("Qox-Resourcen/part.htm", "<b>Teil</b>");
        dir.write("Qox-Resourcen/part.js", "var teil = 1;");
        dir.write("Qox-Resourcen/empty.htm", "");
        dir.write("Qox-Resourcen/outer.htm", "[<!!qox_loadFromResFile=\"part.htm\">]");
        dir.write("Qox-Resourcen/loop.htm", "+<!!qox_loadFromResFile=\"loop.htm\">");
        dir.write("Qox-Resourcen/data.ini", "[mcu_a]\r\nx=1\r\n[mcu_b]\r\ny= 2 \r\n[other]\r\nz=3\r\n");
        dir.write("Qox-Resourcen/quote.ini", "[q]\r\nsay \"hi\" it's\ta\\b\r\nline2\r\n");
        dir.write("Qox-Resourcen/look.sty", "[style_main]\r\nback=#f0f0ff\r\n[css_box]\r\nborder: 1px;\r\n");
        resources.setProgramFolder(dir.path().c_str());
        resources.setProgramPath(dir.file("prog").c_str());
        resources.init();
        language.language = "de";
    }

    SString expand(const char* page, const char* list = "")
    {
        SMapStringToString map;
        map.parse(list, ";", "=");
        return view.expandTags(page, map);
    }

    TempFolder dir;
    TempFolder tmp;
    ScopedEnv tmpEnv;
    ScriptedPresenter presenter;
    ScopedPresenter scoped {presenter};
    SResources resources;
    SLanguage language;
    TestView view {std::make_unique<HeadlessPageHost>()};
};

TEST_F(Preprocessor, CommandTable)
{
    struct Case {
        const char* name;
        const char* page;
        const char* list;
        const char* expected;
    } cases[] = {
        {"file", "A<!!qox_loadFromResFile=\"part.htm\">B", "", "A\r\n<b>Teil</b>B"},
        {"file with placeholder", "<!!qox_loadFromResFile=\"%name%.htm\" >", "name=part", "\r\n<b>Teil</b>"},
        {"file as script", "<!!qox_loadFromResFile=\"part.js\" type=\"js\">", "",
         "\r\n<script>\r\nvar teil = 1;\r\n</script>"},
        {"other type adds no wrapper", "<!!qox_loadFromResFile=\"part.htm\" type=\"txt\">", "", "\r\n<b>Teil</b>"},
        {"ini, every section", "<!!qox_loadFromResIni=\"data.ini:\">", "", "\r\nx=1\r\ny= 2\r\nz=3"},
        {"ini, wildcard", "<!!qox_loadFromResIni=\"data.ini:mcu_*\">", "", "\r\nx=1\r\ny= 2"},
        {"ini, alternatives", "<!!qox_loadFromResIni=\"data.ini:mcu_a:other\">", "", "\r\nx=1\r\nz=3"},
        {"ini, negation", "<!!qox_loadFromResIni=\"data.ini:!other\">", "", "\r\nx=1\r\ny= 2"},
        {"ini, file placeholder", "<!!qox_loadFromResIni=\"%f%:other\">", "f=data.ini", "\r\nz=3"},
        {"quoted", "<!!qox_loadFromResIni_Quoted=\"quote.ini:q\">", "",
         "\\nsay \\\"hi\\\" it\\'s\xB0" "a\\\\b\\nline2"},
        {"quoted as script", "<!!qox_loadFromResIni_Quoted=\"quote.ini:q\" type=\"js\">", "",
         "\\n<script>\\nsay \\\"hi\\\" it\\'s\xB0" "a\\\\b\\nline2\r\n</script>"},
        {"entry", "(<!!qox_loadFromResIni_Entry=\"data.ini:mcu_b:y\">)", "", "(2)"},
        {"entry, section placeholder", "<!!qox_loadFromResIni_Entry=\"data.ini:%s%:x\">", "s=mcu_a", "1"},
        {"entry missing", "<!!qox_loadFromResIni_Entry=\"data.ini:mcu_b:nope\">", "",
         "Fehler: Eintrag nope in Sektion mcu_b nicht gefunden."},
        {"global style", "<!!qox_loadGlobalStyle=\"back:whatever\">", "", "#f0f0ff"},
        {"global style as css", "<!!qox_loadGlobalStyle=\"css_box\" type=\"css\">", "",
         "<style type='text/css'>\r\nborder: 1px;\r\n</style>"},
        {"unknown command", "a<!!qox_nothing=\"x\">b", "", "a\r\nb"},
        {"unknown command as css", "<!!qox_nothing=\"x\" type=\"css\">", "",
         "\r\n<style type='text/css'>\r\n\r\n</style>"},
        {"tag split over two lines", "<!!qox_loadFromResFile=\"part.htm\" x\n>", "",
         "<!!qox_loadFromResFile=\"part.htm\" x\n>"},
        {"tag on a line of its own", "x\r\n<!!qox_loadFromResFile=\"part.htm\">\r\ny", "", "x\r\n\r\n<b>Teil</b>\r\ny"},
        {"duplicate tag", "<!!qox_loadFromResFile=\"part.htm\">-<!!qox_loadFromResFile=\"part.htm\">", "",
         "\r\n<b>Teil</b>-\r\n<b>Teil</b>"},
        {"nested include", "<!!qox_loadFromResFile=\"outer.htm\">", "", "\r\n[\r\n<b>Teil</b>]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(str(expand(c.page, c.list)), c.expected) << c.name;
    EXPECT_TRUE(view.boxes.empty());
}

TEST_F(Preprocessor, EmptyIncludeShowsOneBoxEvenWhenRepeated)
{
    EXPECT_EQ(str(expand("<!!qox_loadFromResFile=\"empty.htm\"><!!qox_loadFromResFile=\"empty.htm\">")), "\r\n\r\n");
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0], "Info: Fehler: Datei empty.htm ist leer oder nicht vorhanden.\r\n");
}

TEST_F(Preprocessor, AnIncludeOfItselfStopsAfterTheLastPass)
{
    std::string expanded = str(expand("<!!qox_loadFromResFile=\"loop.htm\">"));
    size_t pluses = std::count(expanded.begin(), expanded.end(), '+');
    EXPECT_EQ(pluses, static_cast<size_t>(IntHtmView::MAX_TAG_PASSES));
    EXPECT_NE(expanded.find("<!!qox_loadFromResFile"), std::string::npos);
}

TEST_F(Preprocessor, ShowPageLoadsTheFileAndAddsTheResourcePath)
{
    std::string page = dir.write("pages/page_de.htm",
                                 "<html><body><img id='i' src='%respfad%logo.png'><p id='p'>%who%</p></body></html>");
    view.showPage(page.c_str(), "who=Ich");
    EXPECT_EQ(view.shown, 1);
    IDispatch* raw = view.getDocument().getElementById("i", 0);
    SHtmlElement image(raw);
    raw->Release();
    SVariant value;
    image.getAttribute("src", 0, value);
    EXPECT_EQ(str(value.toString()), "file://" + dir.path() + "/pages/logo.png");
    SString text;
    view.getElement("p").get_innerText(text);
    EXPECT_EQ(str(text), "Ich");

    view.showPage((dir.path() + "/pages/missing.htm").c_str(), "");
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0], "Info: Die Datei " + dir.path() + "/pages/missing.htm existiert nicht.");
    EXPECT_EQ(view.shown, 1);
}

TEST(PageUrl, FolderUrlIsAFileUrlEndingInASlash)
{
    EXPECT_EQ(str(IntHtmView::folderUrl("/opt/zentrim/page_de.htm")), "file:///opt/zentrim/");
    EXPECT_EQ(str(IntHtmView::folderUrl("/opt/my pages/\xFC.htm")), "file:///opt/my%20pages/");
    EXPECT_EQ(str(IntHtmView::folderUrl("/page.htm")), "file:///");
}

// ---- the whole page into the document -------------------------------------------------------------

class PageWrite : public ::testing::Test {
protected:
    PageWrite()
    {
        auto made = std::make_unique<RecordingHost>();
        host = made.get();
        view = std::make_unique<TestView>(std::move(made));
        language.language = "de";
    }

    SLanguage language;
    RecordingHost* host;
    std::unique_ptr<TestView> view;
};

TEST_F(PageWrite, PlaceholdersTranslationsAndEntitiesThenClearWriteClose)
{
    view->preprocessPage("<p title='%greet%'>%greet% <~~gruss~~Gr\xFC\xDF" "e> ~</p>"
                         "<script>var s = '\xE4 %greet%';</script><STYLE>/* \xF6 */</STYLE>",
                         "greet=Hallo \xC4");
    std::vector<std::string> expected = {
        "clear",
        "write:<p title='Hallo &Auml;'>Hallo &Auml; Gr&uuml;&szlig;e ~</p>"
        "<script>var s = '\xE4 Hallo \xC4';</script><STYLE>/* \xF6 */</STYLE>",
        "close"};
    EXPECT_EQ(host->documentCalls(), expected);
    EXPECT_EQ(view->shown, 1);
}

TEST_F(PageWrite, ChineseKeepsTheBytes)
{
    language.language = "cn";
    view->preprocessPage("<p>\xE4</p>", "");
    std::vector<std::string> expected = {"clear", "write:<p>\xE4</p>", "close"};
    EXPECT_EQ(host->documentCalls(), expected);
}

TEST_F(PageWrite, AnEmptyPageIsNotWritten)
{
    view->preprocessPage("", "a=b");
    EXPECT_TRUE(host->documentCalls().empty());
    EXPECT_EQ(view->shown, 0);
}

TEST_F(PageWrite, APageShownDuringAWriteFollowsIt)
{
    bool asked = false;
    host->backend->onRequest = [&](const FakeDomBackend::Request& r) {
        if (r.name == "write" && !asked) {
            asked = true;   // the browser calls back while the first page is written
            view->preprocessPage("<p>second %n%</p>", "n=2");
            EXPECT_EQ(view->shown, 0) << "the second page waits";
        }
    };
    view->preprocessPage("<p>first</p>", "");
    std::vector<std::string> expected = {"clear", "write:<p>first</p>", "close",
                                         "clear", "write:<p>second 2</p>", "close"};
    EXPECT_EQ(host->documentCalls(), expected);
    EXPECT_EQ(view->shown, 2);
}

TEST_F(PageWrite, ThePendingPageBelongsToItsControl)
{
    auto otherHost = std::make_unique<RecordingHost>();
    RecordingHost* other = otherHost.get();
    TestView second(std::move(otherHost));
    host->backend->onRequest = [&](const FakeDomBackend::Request& r) {
        if (r.name == "write")
            second.preprocessPage("<p>other</p>", "");
    };
    view->preprocessPage("<p>mine</p>", "");
    std::vector<std::string> mine = {"clear", "write:<p>mine</p>", "close"};
    std::vector<std::string> theirs = {"clear", "write:<p>other</p>", "close"};
    EXPECT_EQ(host->documentCalls(), mine);
    EXPECT_EQ(other->documentCalls(), theirs);
}

TEST_F(PageWrite, TheHookMayChangeThePage)
{
    struct HookView : TestView {
        using TestView::TestView;
        void onPagePreprocessed(SString& text) override { text += "<i>%x%</i>"; }
    };
    auto made = std::make_unique<RecordingHost>();
    RecordingHost* recording = made.get();
    HookView hooked(std::move(made));
    hooked.preprocessPage("<p/>", "x=1");
    std::vector<std::string> expected = {"clear", "write:<p/><i>1</i>", "close"};
    EXPECT_EQ(recording->documentCalls(), expected) << "placeholders come after the hook";
}

} // namespace
