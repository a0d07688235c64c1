// The contract every page host keeps: the operations the program performs on its pages,
// through the SHtml wrappers, on a host made by a factory. A test file instantiates the
// suite for its host:
//
//     INSTANTIATE_TEST_SUITE_P(Headless, PageHostContract,
//         ::testing::Values(PageHostFactory {"headless", [] { return std::make_unique<HeadlessPageHost>(); }}),
//         pageHostFactoryName);
#pragma once

#include "PageHost.h"
#include "SHtmlDocument2.h"
#include "SHtmlElement.h"
#include "SHtmlElement2.h"
#include "SHtmlElementCollection.h"
#include "SHtmlInputElement.h"
#include "SHtmlRuleStyle.h"
#include "SHtmlSelectElement.h"
#include "SHtmlStyle.h"
#include "SHtmlStyleSheet.h"
#include "SHtmlStyleSheetRule.h"
#include "SHtmlStyleSheetRulesCollection.h"
#include "SHtmlStyleSheetsCollection.h"
#include "SHtmlWindow2.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

struct PageHostFactory {
    std::string name;
    std::function<std::unique_ptr<PageHost>()> make;
    // A host that needs a display: no host from the factory skips the test.
    bool needsDisplay = false;
};

inline std::string pageHostFactoryName(const ::testing::TestParamInfo<PageHostFactory>& info)
{
    return info.param.name;
}

// Records what the host tells; cancels the URLs it is asked to.
class RecordingListener : public PageHostListener {
public:
    bool onBeforeNavigate(const SString& url, bool userGesture) override
    {
        asked.push_back(url.c_str());
        gestures.push_back(userGesture);
        for (const std::string& prefix : cancelPrefixes)
            if (std::string(url.c_str()).rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    void onDocumentComplete(const SString& url) override { completed.push_back(url.c_str()); }

    std::vector<std::string> cancelPrefixes {"qox:"};
    std::vector<std::string> asked;
    std::vector<bool> gestures;
    std::vector<std::string> completed;
};

class PageHostContract : public ::testing::TestWithParam<PageHostFactory> {
protected:
    void SetUp() override
    {
        host = GetParam().make();
        if (!host && GetParam().needsDisplay)
            GTEST_SKIP() << "needs a display (runs under xvfb-run)";
        ASSERT_TRUE(host);
        host->setListener(&listener);
        ASSERT_TRUE(host->navigate("about:blank"));
        IDispatch* raw = host->getDocument();
        ASSERT_NE(raw, nullptr);
        document.queryFrom(raw);
        raw->Release();
        ASSERT_TRUE(document.isValid());
    }
    void TearDown() override
    {
        document.queryFrom(nullptr);
        if (host)
            host->setListener(nullptr);
        host.reset();
    }

    // Shows a page the way the page loader does: clear, write, close.
    void show(const SString& html)
    {
        document.clear();
        ASSERT_TRUE(document.write(html));
        document.close();
    }
    template <class W>
    W element(const SString& id, int index = 0)
    {
        IDispatch* raw = document.getElementById(id, index);
        W wrapper(raw);
        if (raw)
            raw->Release();
        return wrapper;
    }
    SString innerHtml(const SString& id)
    {
        SString html;
        element<SHtmlElement>(id).get_innerHTML(html);
        return html;
    }
    // The descendants of the body with a tag, through the element's second interface.
    SHtmlElementCollection byTag(const SString& tag)
    {
        SHtmlElement2 body;
        SHtmlElement bodyElement;
        document.get_body(bodyElement.getInterfaceAddress2());
        body.queryFrom(bodyElement.getInterface());
        SHtmlElementCollection list;
        body.getElementsByTagName(tag, list.getInterfaceAddress());
        return list;
    }
    // The sheet with that title, empty when there is none.
    SHtmlStyleSheet sheetTitled(const SString& title)
    {
        SHtmlStyleSheetsCollection sheets;
        document.get_styleSheets(sheets.getInterfaceAddress());
        long count = 0;
        sheets.get_length(&count);
        for (long i = 0; i < count; i++) {
            SVariant index;
            index.getVariantPtr()->vt = VT_I4;
            index.getVariantPtr()->lVal = static_cast<LONG>(i);
            SVariant result;
            sheets.item(index, result);
            if (result.getVariantPtr()->vt != VT_DISPATCH)
                continue;
            SHtmlStyleSheet sheet(result.getVariantPtr()->pdispVal);
            SString name;
            sheet.get_title(name);
            if (name == title)
                return sheet;
        }
        return SHtmlStyleSheet();
    }

    std::unique_ptr<PageHost> host;
    RecordingListener listener;
    SHtmlDocument2 document;
};

TEST_P(PageHostContract, AWrittenPageReplacesTheDocument)
{
    show("<html><body><div id='first'>one</div></body></html>");
    show("<html><body><div id='second'>two <b>bold</b></div></body></html>");
    EXPECT_FALSE(element<SHtmlElement>("first").isValid());
    SHtmlElement second = element<SHtmlElement>("second");
    ASSERT_TRUE(second.isValid());
    SString tag, text;
    second.get_tagName(tag);
    second.get_innerText(text);
    EXPECT_EQ(tag, "DIV");
    EXPECT_EQ(text, "two bold");
    EXPECT_FALSE(element<SHtmlElement>("nothing").isValid());
}

TEST_P(PageHostContract, ElementsByIdOrNameWithAnIndex)
{
    show("<html><body><input id='port' value='a'><input name='port' value='b'>"
         "<span id='other'></span></body></html>");
    struct Case {
        int index;
        const char* value;   // nullptr: no element
    } cases[] = {{0, "a"}, {1, "b"}, {2, nullptr}};
    for (const Case& c : cases) {
        SHtmlInputElement input = element<SHtmlInputElement>("port", c.index);
        ASSERT_EQ(input.isValid(), c.value != nullptr) << c.index;
        if (!c.value)
            continue;
        SString value;
        EXPECT_TRUE(input.get_value(value));
        EXPECT_EQ(value, c.value);
    }
}

// Lookups by id see every change of the page: elements put in front, taken out, ids set
// and removed (a host may keep an index of its elements, but never a stale one).
TEST_P(PageHostContract, LookupsByIdFollowEveryChangeOfThePage)
{
    show("<html><body><div id='box'><span id='s' class='one'></span></div><span id='x'></span></body></html>");
    auto classOf = [this](const char* id, int index) {
        SString cls = "-";
        SHtmlElement found = element<SHtmlElement>(id, index);
        if (found.isValid())
            found.get_className(cls);
        return cls;
    };
    EXPECT_EQ(classOf("s", 0), "one");
    SHtmlElement box = element<SHtmlElement>("box");
    EXPECT_TRUE(box.insertAdjacentHTML("afterBegin", "<b id='s' class='two'></b>"));
    EXPECT_EQ(classOf("s", 0), "two");
    EXPECT_EQ(classOf("s", 1), "one");
    EXPECT_TRUE(box.put_innerHTML("<i class='three'></i>"));
    EXPECT_EQ(classOf("s", 0), "-");
    SHtmlElement x = element<SHtmlElement>("x");
    EXPECT_TRUE(x.put_className("four"));
    EXPECT_TRUE(x.put_id("s"));
    EXPECT_EQ(classOf("s", 0), "four");
    EXPECT_EQ(classOf("x", 0), "-");
    EXPECT_TRUE(x.setAttribute("name", SVariant(SString("n")), 0));
    EXPECT_EQ(classOf("n", 0), "four");
    int removed = 0;
    EXPECT_TRUE(x.removeAttribute("name", 0, &removed));
    EXPECT_NE(removed, 0);
    EXPECT_EQ(classOf("n", 0), "-");
}

TEST_P(PageHostContract, TagQueriesListTheFieldsInPageOrder)
{
    show("<html><body><form><input id='a' type='text'><p><input id='b' type='checkbox'></p>"
         "<select id='c'></select><input id='d' type='radio' name='g'></form></body></html>");
    SHtmlElementCollection inputs = byTag("INPUT");
    ASSERT_TRUE(inputs.isValid());
    long length = 0;
    EXPECT_TRUE(inputs.get_length(&length));
    ASSERT_EQ(length, 3);
    const char* ids[] = {"a", "b", "d"};
    const char* types[] = {"text", "checkbox", "radio"};
    for (int i = 0; i < 3; i++) {
        IDispatch* raw = inputs.itemAt(i);
        SHtmlElement item(raw);
        SHtmlInputElement input(raw);
        if (raw)
            raw->Release();
        SString id, type, tag;
        item.get_id(id);
        item.get_tagName(tag);
        input.get_type(type);
        EXPECT_EQ(id, ids[i]);
        EXPECT_EQ(tag, "INPUT");
        EXPECT_EQ(type, types[i]);
    }
    SHtmlElementCollection selects = byTag("SELECT");
    EXPECT_TRUE(selects.get_length(&length));
    EXPECT_EQ(length, 1);
    SHtmlElementCollection none = byTag("TEXTAREA");
    EXPECT_TRUE(none.get_length(&length));
    EXPECT_EQ(length, 0);
    EXPECT_EQ(none.itemAt(0), nullptr);
}

TEST_P(PageHostContract, InputValuesAndCheckedStates)
{
    show("<html><body><input id='t' type='text' value='old'><input id='c' type='checkbox' checked>"
         "<input type='radio' name='g' id='r1' value='1' checked><input type='radio' name='g' id='r2' value='2'>"
         "</body></html>");
    SHtmlInputElement text = element<SHtmlInputElement>("t");
    SString value;
    EXPECT_TRUE(text.put_value("neu \xE4\xF6"));
    text.get_value(value);
    EXPECT_EQ(value, "neu \xE4\xF6");

    SHtmlInputElement box = element<SHtmlInputElement>("c");
    int checked = 0;
    EXPECT_TRUE(box.get_checked(&checked));
    EXPECT_EQ(checked, -1);
    EXPECT_TRUE(box.put_checked(0));
    box.get_checked(&checked);
    EXPECT_EQ(checked, 0);
    element<SHtmlElement>("c").click();
    box.get_checked(&checked);
    EXPECT_EQ(checked, -1) << "a click checks the box";

    SHtmlInputElement r2 = element<SHtmlInputElement>("r2");
    EXPECT_TRUE(r2.put_checked(1));
    element<SHtmlInputElement>("r1").get_checked(&checked);
    EXPECT_EQ(checked, 0) << "checking a radio button clears the others of its group";
    SString name;
    r2.get_name(name);
    EXPECT_EQ(name, "g");
}

// Each interface of an element answers its own properties: the form interfaces their
// state (which leaves the attribute behind once the program changes it), every element
// interface the attributes it mirrors, except IHTMLElement, which mirrors only a few and
// alone has the element's content and tag.
TEST_P(PageHostContract, EachInterfaceAnswersItsOwnProperties)
{
    show("<html><body><input id='cb' type='checkbox' checked tabindex='4'><input id='tx' value='txt'>"
         "<select id='sel'><option value='a'>A</option><option id='o2' value='b' selected>B</option></select>"
         "<button id='bt'>Go</button><p id='p' title='t'>Hi</p></body></html>");
    ASSERT_TRUE(element<SHtmlInputElement>("cb").put_checked(0));
    struct Case {
        const char* id;
        HtmlIface iface;
        const char* property;
        HRESULT hr;
        const char* value;
    };
    const Case cases[] = {
        {"cb", HtmlIface::InputElement, "checked", S_OK, "false"},
        {"cb", HtmlIface::InputElement, "defaultChecked", S_OK, "true"},
        {"cb", HtmlIface::Element, "defaultChecked", E_NOTIMPL, ""},
        {"cb", HtmlIface::Element, "id", S_OK, "cb"},
        {"cb", HtmlIface::InputElement, "tagName", E_NOTIMPL, ""},
        {"cb", HtmlIface::Element, "tagName", S_OK, "INPUT"},
        {"cb", HtmlIface::Element2, "tabIndex", S_OK, "4"},
        {"tx", HtmlIface::InputElement, "type", S_OK, "text"},
        {"tx", HtmlIface::InputElement, "value", S_OK, "txt"},
        {"sel", HtmlIface::SelectElement, "value", S_OK, "b"},
        {"sel", HtmlIface::SelectElement, "selectedIndex", S_OK, "1"},
        {"sel", HtmlIface::SelectElement, "length", S_OK, "2"},
        {"sel", HtmlIface::SelectElement, "type", S_OK, "select-one"},
        {"o2", HtmlIface::OptionElement, "index", S_OK, "1"},
        {"o2", HtmlIface::OptionElement, "text", S_OK, "B"},
        {"bt", HtmlIface::ButtonElement, "type", S_OK, "submit"},
        {"p", HtmlIface::Element, "title", S_OK, "t"},
        {"p", HtmlIface::Element, "innerHTML", S_OK, "Hi"},
        {"p", HtmlIface::Element2, "innerHTML", E_NOTIMPL, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + htmlIfaceName(c.iface) + " " + c.property);
        SHtmlElement found = element<SHtmlElement>(c.id);
        ASSERT_TRUE(found.isValid());
        void* raw = nullptr;
        ASSERT_EQ(found.getInterface()->QueryInterface(htmlIfaceIid(c.iface), &raw), S_OK);
        DomObject* object = DomObject::from(static_cast<IUnknown*>(raw));
        ASSERT_NE(object, nullptr);
        VARIANT value;
        VariantInit(&value);
        EXPECT_EQ(object->get(c.property, &value), c.hr);
        std::string text;
        if (value.vt == VT_BOOL)
            text = value.boolVal ? "true" : "false";
        else if (value.vt == VT_I4)
            text = std::to_string(value.lVal);
        else if (value.vt == VT_I2)
            text = std::to_string(value.iVal);
        else if (value.vt == VT_BSTR)
            text = SString(value.bstrVal).c_str();
        if (c.hr == S_OK) {
            EXPECT_EQ(text, c.value);
        }
        VariantClear(&value);
        object->Release();
    }
}

TEST_P(PageHostContract, SelectListsAreFilledInOrderAndTakeAValue)
{
    show("<html><body><select id='mcu'><option value='x'>old</option></select></body></html>");
    SHtmlElement list = element<SHtmlElement>("mcu");
    EXPECT_TRUE(list.put_innerHTML(""));
    SHtmlSelectElement select(list.getInterface());
    ASSERT_TRUE(select.isValid());
    const char* names[] = {"ATmega8", "ATmega16", "ATtiny13"};
    for (int i = 0; i < 3; i++) {
        SHtmlElement option = select.addOption(names[i], SString(names[i]) + "-v", i, 0, 0);
        EXPECT_TRUE(option.isValid());
    }
    long length = 0;
    select.get_length(&length);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(innerHtml("mcu").find("old"), -1);
    int at = -1;
    for (int i = 0; i < 3; i++) {
        int pos = innerHtml("mcu").find(names[i]);
        EXPECT_GT(pos, at) << names[i] << " keeps the order of the list";
        at = pos;
    }
    EXPECT_TRUE(select.put_value("ATmega16-v"));
    SString value;
    select.get_value(value);
    EXPECT_EQ(value, "ATmega16-v");
    long index = -1;
    select.get_selectedIndex(&index);
    EXPECT_EQ(index, 1);
}

TEST_P(PageHostContract, ContentIsReplacedAndAppended)
{
    show("<html><body><div id='out'>start</div><span id='ver'></span></body></html>");
    SHtmlElement out = element<SHtmlElement>("out");
    EXPECT_TRUE(out.put_innerHTML("<p id='p1'>eins</p>"));
    EXPECT_TRUE(out.insertAdjacentHTML("beforeEnd", "<p id='p2'>zwei</p>"));
    EXPECT_TRUE(element<SHtmlElement>("p1").isValid());
    EXPECT_TRUE(element<SHtmlElement>("p2").isValid());
    SString text;
    element<SHtmlElement>("p2").get_innerText(text);
    EXPECT_EQ(text, "zwei");
    EXPECT_TRUE(element<SHtmlElement>("ver").put_innerText("1.0 <b>"));
    element<SHtmlElement>("ver").get_innerText(text);
    EXPECT_EQ(text, "1.0 <b>") << "inner text is not markup";
    EXPECT_TRUE(element<SHtmlElement>("ver").scrollIntoView(SVariant()));
}

TEST_P(PageHostContract, ClassesAndAttributes)
{
    show("<html><body><input id='f' class='blue'></body></html>");
    SHtmlElement field = element<SHtmlElement>("f");
    SString cls;
    field.get_className(cls);
    EXPECT_EQ(cls, "blue");
    EXPECT_TRUE(field.put_className("red"));
    field.get_className(cls);
    EXPECT_EQ(cls, "red");
    EXPECT_TRUE(field.setAttribute("entryTemplate", SVariant(SString("[[x]]")), 0));
    SVariant value;
    EXPECT_TRUE(field.getAttribute("entryTemplate", 0, value));
    EXPECT_EQ(value.toString(), "[[x]]");
}

TEST_P(PageHostContract, InlineStylesShowHideAndSize)
{
    show("<html><body><div id='bar' style='display: none'></div></body></html>");
    SHtmlStyle style;
    element<SHtmlElement>("bar").get_style(style.getInterfaceAddress2());
    ASSERT_TRUE(style.isValid());
    SString display;
    EXPECT_TRUE(style.get_display(display));
    EXPECT_EQ(display, "none");
    EXPECT_TRUE(style.put_display(""));
    style.get_display(display);
    EXPECT_EQ(display, "");
    EXPECT_TRUE(style.put_width(SVariant(50)));
    SVariant width;
    style.get_width(width);
    EXPECT_EQ(width.toString(), "50px");
    EXPECT_TRUE(style.put_backgroundColor(SVariant(SString("#afa"))));
    SVariant colour;
    style.get_backgroundColor(colour);
    EXPECT_FALSE(colour.toString().isEmpty());
}

TEST_P(PageHostContract, StyleSheetsAndTheirRules)
{
    show("<html><head><style title='page'>.a { color: red; }</style></head><body>"
         "<div class='switchable_tab_1'></div></body></html>");
    EXPECT_TRUE(sheetTitled("page").isValid());
    EXPECT_FALSE(sheetTitled("switchableStyles").isValid());

    SHtmlStyleSheet created;
    IHTMLStyleSheet* raw = nullptr;
    EXPECT_TRUE(document.createStyleSheet("", -1, &raw));
    created.queryFrom(raw);
    if (raw)
        raw->Release();
    ASSERT_TRUE(created.isValid());
    EXPECT_TRUE(created.put_title("switchableStyles"));
    long index = -1;
    EXPECT_TRUE(created.addRule(".switchable_tab_1", "display: none;", -1, &index));
    EXPECT_TRUE(created.addRule(".switchable_tab_2", "display: ;", -1, &index));

    SHtmlStyleSheet sheet = sheetTitled("switchableStyles");
    ASSERT_TRUE(sheet.isValid());
    SHtmlStyleSheetRulesCollection rules;
    sheet.get_rules(rules.getInterfaceAddress());
    long count = 0;
    EXPECT_TRUE(rules.get_length(&count));
    ASSERT_EQ(count, 2);
    IHTMLStyleSheetRule* first = nullptr;
    EXPECT_TRUE(rules.item(0, &first));
    SHtmlStyleSheetRule rule(first);
    if (first)
        first->Release();
    SString selector;
    rule.get_selectorText(selector);
    EXPECT_EQ(selector, ".switchable_tab_1");
    IHTMLRuleStyle* rawStyle = nullptr;
    rule.get_style(&rawStyle);
    SHtmlRuleStyle style(rawStyle);
    if (rawStyle)
        rawStyle->Release();
    SString display;
    EXPECT_TRUE(style.get_display(display));
    EXPECT_EQ(display, "none");
    EXPECT_TRUE(style.setAttribute("display", SVariant(SString("block")), 1));
    style.get_display(display);
    EXPECT_EQ(display, "block");
}

TEST_P(PageHostContract, ClicksFollowLinksAndScriptLocations)
{
    show("<html><body><a id='burn' href='qox:cmd:burn'>Brennen</a>"
         "<input type='button' id='close' onclick=\"location.href='qox:cmd:close'\">"
         "<div id='stay'>x</div></body></html>");
    element<SHtmlElement>("burn").click();
    element<SHtmlElement>("close").click();
    ASSERT_EQ(listener.asked.size(), 3u);   // about:blank, then the two commands
    EXPECT_EQ(listener.asked[1], "qox:cmd:burn");
    EXPECT_EQ(listener.asked[2], "qox:cmd:close");
    // A click counts as the user's (in WebKit a script the program runs does); the
    // program's own navigation does not.
    EXPECT_EQ(listener.gestures, (std::vector<bool>{false, true, true}));
    EXPECT_TRUE(element<SHtmlElement>("stay").isValid()) << "a cancelled navigation keeps the page";
}

TEST_P(PageHostContract, ScriptRunsInThePageWindow)
{
    show("<html><body></body></html>");
    IHTMLWindow2* raw = document.getParentWindow();
    SHtmlWindow2 window(raw);
    if (raw)
        raw->Release();
    ASSERT_TRUE(window.isValid());
    EXPECT_TRUE(window.execScript("var zentrimTest = 1;", "javascript", nullptr));
}

TEST_P(PageHostContract, NavigationToAFileCompletes)
{
    char path[] = "/tmp/zentrim_page_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char page[] = "<html><body><div id='fromFile'>ok</div></body></html>";
    ASSERT_EQ(write(fd, page, sizeof page - 1), static_cast<ssize_t>(sizeof page - 1));
    close(fd);
    EXPECT_TRUE(host->navigate(path));
    ASSERT_FALSE(listener.completed.empty());
    EXPECT_NE(listener.completed.back().find("zentrim_page_"), std::string::npos);
    EXPECT_TRUE(element<SHtmlElement>("fromFile").isValid()) << "the control's document shows the new page";
    unlink(path);
}
