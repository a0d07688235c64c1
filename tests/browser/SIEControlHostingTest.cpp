// The browser control's creation, events, keys and context menu over the headless page
// host (no display): the same OLE path the WebKit host takes, with the browser object's
// window in the parent window.
#include "../gui/GuiTestSupport.h"
#include "HeadlessPageHost.h"
#include "SHtmlElement.h"
#include "SHtmlEventObj.h"
#include "SIEControl.h"
#include "WebBrowserObject.h"

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Notes each navigation callback in the order it arrives, so a test can compare whole lists and
// not just counts. Two switches let a test refuse navigations or read the page in the middle of
// one.
class RecordingControl : public SIEControl {
public:
    int onBeforeNavigate2(IDispatch*, const SString& url, const SString&, const SVariant&, const SString&) override
    {
        before.push_back(url.c_str());
        // The read happens before the navigation is decided, so getValue works on the page that is
        // still shown.
        if (readDuringNavigation)
            readValue = getValue("field", 0).c_str();
        // The condition groups as (qox or cancelAll) ? 1 : 0, and 1 refuses the navigation.
        // "qox:cmd:burn" gives 1 with cancelAll off, while "about:blank" gives 0 until cancelAll
        // is set.
        return SString(url).startsWith("qox:") || cancelAll ? 1 : 0;
    }
    void onNavigateComplete2(IDispatch* browser, const SString& url) override
    {
        // The override replaces the base handler, so it passes the call on before it takes its own
        // note.
        SIEControl::onNavigateComplete2(browser, url);
        navigated.push_back(url.c_str());
    }
    void onDocumentComplete(IDispatch*, const SString& url) override { completed.push_back(url.c_str()); }

    // The cast gives nullptr for a missing host as well as for one of another kind, so one null
    // check covers both.
    HeadlessPageHost* headless() { return dynamic_cast<HeadlessPageHost*>(getPageHost()); }
    void show(const SString& html)
    {
        // Writing into the open document is no navigation: the completed list keeps its single
        // creation entry after a call to show.
        SHtmlDocument2& doc = getDocument();
        doc.clear();
        doc.write(html);
        doc.close();
    }
    WebBrowserObject* object() { return WebBrowserObject::from(getOleObject()); }

    std::vector<std::string> before, navigated, completed;
    bool cancelAll = false;
    bool readDuringNavigation = false;
    std::string readValue;
};

class Hosting : public GuiTest {
protected:
    void SetUp() override
    {
        // The rectangle has to be set before create. The control's own window is left to each
        // test, because some install a host maker first or need no window at all.
        mainWindow.rect = SRect(0, 0, 640, 480);
        ASSERT_TRUE(mainWindow.create(nullptr));
        app.setMainWindow(&mainWindow);
        // Left, top, width and height, relative to the parent's client area. The creation test
        // expects the corner at 10,20 and a size of 300 by 200.
        control.rect = SRect(10, 20, 300, 200);
    }
    // The maker is static and outlives the fixture. Without this reset the maker that returns no
    // host would spoil the tests that run later.
    void TearDown() override { WebBrowserObject::setHostMaker(nullptr); }

    // Declared before the control, so the control is destroyed first, while its parent window
    // object still exists.
    SWindow mainWindow;
    RecordingControl control;
};

TEST_F(Hosting, CreationShowsTheEmptyDocumentWithBothSinksAdvised)
{
    ASSERT_EQ(control.createWindow(&mainWindow), 1);
    EXPECT_TRUE(control.hasBrowser());
    ASSERT_NE(control.headless(), nullptr) << "without a display the headless host is the browser";
    HWND window = control.getHandle();
    ASSERT_TRUE(IsWindow(window));
    EXPECT_EQ(GetParent(window), mainWindow.getHandle());
    RECT area;
    GetWindowRect(window, &area);
    // GetWindowRect answers in screen coordinates, so the corner is converted to the parent's
    // client area before it is compared. The size is a difference and needs no conversion.
    POINT corner {area.left, area.top};
    ScreenToClient(mainWindow.getHandle(), &corner);
    EXPECT_EQ(corner.x, 10);
    EXPECT_EQ(corner.y, 20);
    EXPECT_EQ(area.right - area.left, 300);
    EXPECT_EQ(area.bottom - area.top, 200);

    EXPECT_TRUE(control.getDocument().isValid());
    EXPECT_EQ(control.getPageHost()->getUrl(), "about:blank");
    // Creation itself loads about:blank, and the load is over when createWindow returns, so no
    // loop has to be pumped here.
    EXPECT_EQ(control.completed, std::vector<std::string>({"about:blank"}));
    EXPECT_EQ(control.before, std::vector<std::string>({"about:blank"}));
    EXPECT_EQ(control.object()->getContainerName(), mainWindow.getWindowText());
    // Each sink base keeps its own count and the cast chooses which one is asked. The 1 is the
    // reference taken by the connection, and releaseBrowser must bring it back to 0.
    EXPECT_EQ(static_cast<SWebBrowserEvents2&>(control).getRefCount(), 1u);
    EXPECT_EQ(static_cast<SDocumentEvents2&>(control).getRefCount(), 1u);
    EXPECT_TRUE(presenter.calls().empty());

    control.releaseBrowser();
    EXPECT_FALSE(control.hasBrowser());
    EXPECT_EQ(static_cast<SWebBrowserEvents2&>(control).getRefCount(), 0u) << "unadvised";
    EXPECT_EQ(static_cast<SDocumentEvents2&>(control).getRefCount(), 0u);
    control.sendJS("nichts();");   // no browser: quietly nothing
    EXPECT_EQ(control.getPageHost(), nullptr);
}

TEST_F(Hosting, MadeAsAControlOfTheMainWindow)
{
    SRect client = mainWindow.getClientRect();
    // The size comes from the rectangle passed in and not from the 300 by 200 that the fixture put
    // into control.rect. The return value is the control's id.
    int id = control.createCtrl(&mainWindow, "Html View", client, 1);
    EXPECT_EQ(id, control.getId());
    ASSERT_TRUE(control.hasBrowser());
    EXPECT_TRUE(GetWindowLongA(control.getHandle(), GWL_STYLE) & WS_VISIBLE);
    RECT area;
    GetClientRect(control.getHandle(), &area);
    EXPECT_EQ(area.right, client.width);
    EXPECT_EQ(area.bottom, client.height);
    EXPECT_EQ(control.completed, std::vector<std::string>({"about:blank"}));
}

TEST_F(Hosting, AFailingStepLeavesTheControlWithoutBrowser)
{
    // An empty pointer stands for a host that could not be made. The maker has to be in place
    // before createWindow, which then returns 0.
    WebBrowserObject::setHostMaker([] { return std::unique_ptr<PageHost>(); });
    EXPECT_EQ(control.createWindow(&mainWindow), 0);
    EXPECT_FALSE(control.hasBrowser());
    EXPECT_EQ(control.getOleObject(), nullptr);
    EXPECT_FALSE(control.getDocument().isValid());
    EXPECT_EQ(control.updateElement("x", "y"), 0);
    EXPECT_TRUE(presenter.calls().empty()) << "no document box for a control that has no browser";
}

TEST_F(Hosting, AControlNeverCreatedReleasesNothing)
{
    {
        // The inner block makes the destructor run before the presenter is checked, so a message
        // box shown during destruction would be noticed.
        RecordingControl unused;
        EXPECT_FALSE(unused.hasBrowser());
        // 'C' is a key the browser would normally get, so the 0 here comes from the missing
        // browser and not from the key table.
        EXPECT_EQ(unused.handleAccelerator(nullptr, WM_KEYDOWN, 'C', 0), 0);
    }
    EXPECT_TRUE(presenter.calls().empty());
}

TEST_F(Hosting, QoxLinksAreRefusedAtOnceAndReachTheSinkFromTheLoop)
{
    ASSERT_EQ(control.createWindow(&mainWindow), 1);
    // Three ways to a command: a plain link, and two onclick scripts that set location.href.
    control.show("<html><body><a id='a' href='qox:cmd:burn'>Brennen</a>"
                 "<input type='radio' name='r' id='r' onclick=\"location.href='qox:cmd:setPort:com1'\">"
                 "<input type='checkbox' id='c' onclick=\"location.href='qox:cmd:chk:fuse'\">"
                 "<div id='stay'>x</div></body></html>");
    // Creation has already recorded about:blank, which would otherwise count as a command.
    control.before.clear();
    for (const char* id : {"a", "r", "c"})
        control.getElement(id).click();
    EXPECT_TRUE(control.before.empty()) << "the command does not run inside the browser's callback";
    // Runs the queued commands. They must arrive in the order of the clicks: link, radio button,
    // checkbox.
    platform::RunLoop::pumpPending();
    std::vector<std::string> expected = {"qox:cmd:burn", "qox:cmd:setPort:com1", "qox:cmd:chk:fuse"};
    EXPECT_EQ(control.before, expected);
    EXPECT_TRUE(control.getElement("stay").isValid()) << "the page stays";
    // The one entry is the about:blank of creation, since a refused navigation never completes.
    EXPECT_EQ(control.completed.size(), 1u);
}

TEST_F(Hosting, NavigationToAFileRunsThroughTheSinksAndRefreshesTheDocument)
{
    ASSERT_EQ(control.createWindow(&mainWindow), 1);
    SHtmlDocument2& before = control.getDocument();
    ASSERT_TRUE(before.isValid());
    // mkstemp replaces the X characters in place, so this must be a writable array. Afterwards it
    // holds the real file name.
    char path[] = "/tmp/zentrim_sinks_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char page[] = "<html><body><input id='field' value='gelesen'></body></html>";
    // The length leaves out the string's terminating zero, which does not belong in the page.
    ASSERT_EQ(write(fd, page, sizeof page - 1), static_cast<ssize_t>(sizeof page - 1));
    close(fd);

    control.before.clear();
    control.navigated.clear();
    control.completed.clear();
    // The headless host has finished when navigate returns. All three callbacks report the plain
    // path just as it was passed in.
    control.navigate(path);
    EXPECT_EQ(control.before, std::vector<std::string>({path}));
    EXPECT_EQ(control.navigated, std::vector<std::string>({path}));
    EXPECT_EQ(control.completed, std::vector<std::string>({path}));
    EXPECT_EQ(control.getValue("field", 0), "gelesen") << "the control's document is the new one";

    // A handler that cancels keeps the page; it may read the page while it decides.
    control.cancelAll = true;
    control.readDuringNavigation = true;
    control.navigate("about:blank");
    // This value was fetched inside the refused navigation, the next one after it. Both must come
    // from the file's page.
    EXPECT_EQ(control.readValue, "gelesen");
    EXPECT_EQ(control.getValue("field", 0), "gelesen");
    unlink(path);
}

TEST_F(Hosting, VersionRule)
{
    // Major and minor are compared as numbers: 2.4.1 is too old because 4 is less than 40, and
    // 10.2 passes although it sorts before 2.40 as text. Both parts must be present and numeric,
    // while a third is optional.
    struct Case {
        const char* version;
        bool accepted;
    } cases[] = {{"2.40.0", true}, {"2.50.6", true}, {"2.40", true}, {"3.0.1", true}, {"10.2", true},
                 {"2.38.5", false}, {"2.4.1", false}, {"1.99", false}, {"2", false}, {"", false},
                 {"x.40", false}, {"2.x", false}, {".40", false}};
    for (const Case& c : cases)
        EXPECT_EQ(SIEControl::browserVersionAcceptable(c.version), c.accepted) << c.version;
    EXPECT_TRUE(control.checkBrowserVersion()) << "the headless host is always recent enough";
}

TEST_F(Hosting, KeyTableDecidesWhatTheBrowserGets)
{
    ASSERT_EQ(control.createWindow(&mainWindow), 1);
    WebBrowserObject* object = control.object();
    ASSERT_NE(object, nullptr);
    // The refused keys are refused as WM_KEYDOWN; Return goes to the browser when it comes as
    // WM_KEYUP.
    struct Case {
        UINT msg;
        WPARAM key;
        int result;   // 1: handed to the browser, which took it
    } cases[] = {
        {WM_KEYDOWN, VK_RETURN, 0}, {WM_KEYDOWN, VK_BACK, 0},  {WM_KEYDOWN, VK_LEFT, 0},
        {WM_KEYDOWN, VK_UP, 0},     {WM_KEYDOWN, VK_RIGHT, 0}, {WM_KEYDOWN, VK_DOWN, 0},
        {WM_KEYDOWN, VK_F5, 0},     {WM_KEYDOWN, 'C', 1},      {WM_KEYDOWN, VK_TAB, 1},
        {WM_KEYDOWN, VK_F4, 1},     {WM_KEYUP, VK_RETURN, 1},  {WM_CHAR, 'a', 1},
    };
    for (const Case& c : cases) {
        // The counter runs on over all cases, so each case looks at its own difference: 0 for
        // Return, 1 for 'C'. That shows a result of 1 really means the key was handed over.
        int handed = object->getAcceleratorCount();
        EXPECT_EQ(control.handleAccelerator(control.getHandle(), c.msg, c.key, 0), c.result) << c.msg << " " << c.key;
        EXPECT_EQ(object->getAcceleratorCount() - handed, c.result) << c.msg << " " << c.key;
        EXPECT_EQ(SIEControl::keyGoesToBrowser(c.msg, c.key), c.result == 1);
    }
}

TEST_F(Hosting, ContextMenuOnlyOnTextFields)
{
    ASSERT_EQ(control.createWindow(&mainWindow), 1);
    // The input without a type attribute counts as a text field, unlike the checkbox.
    control.show("<html><body><textarea id='area'></textarea><input id='text' type='text'>"
                 "<input id='password' type='password'><input id='file' type='file'><input id='box' type='checkbox'>"
                 "<input id='untyped'><button id='button'>b</button><p id='plain'>Text</p><img id='image' src='x.png'>"
                 "</body></html>");
    struct Case {
        const char* id;   // nullptr: no source element
        int allowed;
    } cases[] = {{"area", 1}, {"text", 1}, {"password", 1}, {"file", 1}, {"untyped", 1}, {"box", 0},
                 {"button", 0}, {"plain", 0}, {"image", 0}, {nullptr, 0}};
    for (const Case& c : cases) {
        SHtmlElement source = c.id ? control.getElement(c.id) : SHtmlElement();
        IDispatch* event = control.headless()->createEvent("contextmenu", source.getInterface());
        VARIANT arg;
        VariantInit(&arg);
        // The argument borrows the event pointer without a reference of its own. The single
        // Release at the end of the loop gives back the one from createEvent.
        arg.vt = VT_DISPATCH;
        arg.pdispVal = event;
        DISPPARAMS params {&arg, nullptr, 1, 0};
        VARIANT result;
        VariantInit(&result);
        // The reference picks the document sink's Invoke, since the control is a sink for browser
        // events too.
        SDocumentEvents2& sink = control;
        EXPECT_EQ(sink.Invoke(1023, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
        SHtmlEventObj wrapped(event);
        SVariant decision;
        // The decision travels in the event's return value, not in the result of Invoke, which is
        // false for allowed and refused elements alike.
        wrapped.get_returnValue(decision);
        EXPECT_EQ(decision.toInt(), c.allowed) << (c.id ? c.id : "none");
        EXPECT_EQ(result.vt, VT_BOOL);
        EXPECT_EQ(result.boolVal, VARIANT_FALSE) << "the handler itself answers 0";
        event->Release();
    }
    // The filter itself: exact, case-sensitive names.
    EXPECT_FALSE(SIEControl::contextMenuAllowed("textarea", ""));
    EXPECT_FALSE(SIEControl::contextMenuAllowed("INPUT", "Text"));
    EXPECT_TRUE(SIEControl::contextMenuAllowed("INPUT", "file"));
}

} // namespace
