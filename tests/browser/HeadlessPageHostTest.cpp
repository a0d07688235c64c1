// The headless page host: the page-host contract, and what only it offers (the record of
// scripts, event objects, comments for the page's own tags, no leaked handles).
#include "HeadlessPageHost.h"
#include "PageHostContract.h"
#include "SHtmlEventObj.h"

INSTANTIATE_TEST_SUITE_P(Headless, PageHostContract,
                         ::testing::Values(PageHostFactory {"headless",
                                                            [] { return std::make_unique<HeadlessPageHost>(); }}),
                         pageHostFactoryName);

namespace {

class HeadlessPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.setListener(&listener);
        IDispatch* raw = host.getDocument();
        document.queryFrom(raw);
        raw->Release();
    }
    void show(const SString& html)
    {
        document.clear();
        document.write(html);
        document.close();
    }
    SHtmlElement element(const SString& id)
    {
        IDispatch* raw = document.getElementById(id, 0);
        SHtmlElement wrapper(raw);
        if (raw)
            raw->Release();
        return wrapper;
    }

    HeadlessPageHost host;
    RecordingListener listener;
    SHtmlDocument2 document;
};

TEST_F(HeadlessPage, ScriptsAreRecordedInOrder)
{
    show("<html><body></body></html>");
    IHTMLWindow2* raw = document.getParentWindow();
    SHtmlWindow2 window(raw);
    raw->Release();
    window.execScript("clearOutput();", "javascript", nullptr);
    window.execScript("outputFertig(1);", "javascript", nullptr);
    ASSERT_EQ(host.getScripts().size(), 2u);
    EXPECT_EQ(host.getScripts()[0], "clearOutput();");
    EXPECT_EQ(host.getScripts()[1], "outputFertig(1);");
    host.clearScripts();
    EXPECT_TRUE(host.getScripts().empty());
}

TEST_F(HeadlessPage, HandlesAreGivenBackWhenTheWrappersGo)
{
    show("<html><body><div id='a'><input id='b'></div></body></html>");
    size_t before = host.getHandleCount();
    {
        SHtmlElement a = element("a");
        SHtmlStyle style;
        a.get_style(style.getInterfaceAddress2());
        style.put_display("none");
        SHtmlElementCollection all;
        document.get_all(all.getInterfaceAddress2());
        IDispatch* item = all.itemAt(4);   // html, head, body, div, input
        SHtmlInputElement input(item);
        item->Release();
        EXPECT_TRUE(input.isValid());
        EXPECT_GT(host.getHandleCount(), before);
    }
    EXPECT_EQ(host.getHandleCount(), before);
}

TEST_F(HeadlessPage, ThePagesOwnTagsAreComments)
{
    show("<html><body><div id='d'><!!qox_switchableStyle=tab|display|block|none|2>text</div></body></html>");
    SString text;
    element("d").get_innerText(text);
    EXPECT_EQ(text, "text");
}

TEST_F(HeadlessPage, JavascriptLinksWithALocationNavigate)
{
    show("<html><body><a id='l' href=\"javascript:location.href='qox:cmd:search'\">x</a>"
         "<a id='n' href='javascript:void(0)'>y</a><a id='h' href='#top'>z</a></body></html>");
    element("l").click();
    element("n").click();
    element("h").click();
    ASSERT_EQ(listener.asked.size(), 1u);
    EXPECT_EQ(listener.asked[0], "qox:cmd:search");
}

TEST_F(HeadlessPage, EventObjectsCarryTheirSourceAndResult)
{
    show("<html><body><textarea id='t'></textarea></body></html>");
    SHtmlElement area = element("t");
    IDispatch* raw = host.createEvent("contextmenu", area.getInterface());
    SHtmlEventObj event;
    event.queryFrom(raw);
    raw->Release();
    ASSERT_TRUE(event.isValid());
    SHtmlElement source;
    EXPECT_TRUE(event.get_srcElement(source.getInterfaceAddress2()));
    SString tag;
    source.get_tagName(tag);
    EXPECT_EQ(tag, "TEXTAREA");
    EXPECT_TRUE(event.put_returnValue(SVariant(1)));
    SVariant value;
    event.get_returnValue(value);
    EXPECT_EQ(value.toInt(), 1);

    IHTMLEventObj* current = document.getEvent();
    ASSERT_NE(current, nullptr) << "the window's current event";
    current->Release();
}

TEST_F(HeadlessPage, Cp1252FilesAreRead)
{
    char path[] = "/tmp/zentrim_cp1252_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char page[] = "<html><body><div id='d'>Gr\xF6\xDF" "e</div></body></html>";
    ASSERT_EQ(write(fd, page, sizeof page - 1), static_cast<ssize_t>(sizeof page - 1));
    close(fd);
    ASSERT_TRUE(host.navigate(path));
    SString text;
    element("d").get_innerText(text);
    EXPECT_EQ(text, "Gr\xF6\xDF" "e");
    unlink(path);
    EXPECT_FALSE(host.navigate("/nonexistent/page.htm"));
    element("d").get_innerText(text);
    EXPECT_EQ(text, "Gr\xF6\xDF" "e") << "a page that cannot be read leaves the document";
}

} // namespace
