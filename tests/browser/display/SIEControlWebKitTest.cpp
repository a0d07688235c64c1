// On a display (Xvfb): the browser control with WebKit inside the main window. Page links
// reach the sinks (qox: refused at once, its command from the loop), a handler may read
// the page while WebKit waits for its decision, pages load their images and scripts, keys
// go to the application first, the context menu appears only on text fields, and a hung
// or gone web process makes calls fail instead of hanging.
#include "DisplayHost.h"
#include "Presenter.h"
#include "RunLoop.h"
#include "SApplication.h"
#include "SError.h"
#include "SHtmlWindow2.h"
#include "SIEControl.h"
#include "SResources.h"
#include "TempFolder.h"
#include "WebKitPageHost.h"
#include "WindowCore.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Records what the sinks report and plays the application's part: it refuses commands, can refuse
// file navigations, and takes F5 for itself.
class PageControl : public SIEControl {
public:
    int onBeforeNavigate2(IDispatch*, const SString& url, const SString&, const SVariant&, const SString&) override
    {
        before.push_back(url.c_str());
        // Reading the page here needs an answer from the web process while that process waits for
        // this very handler.
        if (readDuringDecision)
            readValue = getValue("field", 0).c_str();
        if (SString(url).startsWith("qox:"))
            return 1;
        // Groups as (cancelFiles and file:) ? 1 : 0, so file pages load normally until a test sets
        // the switch.
        return cancelFiles && SString(url).startsWith("file:") ? 1 : 0;
    }
    void onDocumentComplete(IDispatch*, const SString& url) override { completed.push_back(url.c_str()); }
    int onContextMenu(SHtmlEventObj& event) override
    {
        // Counted before the base handler decides, so a test can wait for the request whether or
        // not a menu appears.
        menuRequests++;
        return SIEControl::onContextMenu(event);
    }
    // F5 is the application's key, as the page controller has it.
    int handleAccelerator(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        // Just the key press is taken. The release of F5 follows the ordinary route through the
        // base class.
        if (msg == WM_KEYDOWN && wParam == VK_F5) {
            f5++;
            return 1;
        }
        return SIEControl::handleAccelerator(hwnd, msg, wParam, lParam);
    }

    WebKitPageHost* webkit() { return dynamic_cast<WebKitPageHost*>(getPageHost()); }
    void show(const SString& html)
    {
        SHtmlDocument2& doc = getDocument();
        doc.clear();
        doc.write(html);
        doc.close();
    }
    std::string eval(const char* code)
    {
        SString result;
        // The marker text keeps a failed call apart from a script that ran and returned an empty
        // string. A missing or different host counts as failed too.
        if (!webkit() || !webkit()->evaluate(code, result))
            return "(failed)";
        return result.c_str();
    }

    std::vector<std::string> before, completed;
    bool readDuringDecision = false;
    bool cancelFiles = false;
    std::string readValue;
    int menuRequests = 0;
    int f5 = 0;
};

class MainWindow : public SWindow {
public:
    MainWindow()
    {
        // Position and title are set in the constructor, so they are in place before SetUp calls
        // create.
        rect = SRect(40, 40, 640, 420);
        title = "Zentrim Browsertest";
    }
};

// Runs the event loop until done answers true or the time is up. Callers check the result, since a
// time-out comes back as a value and does not stop the test.
bool settle(const std::function<bool()>& done, int timeoutMs = 10000)
{
    return platform::RunLoop::pumpWhile([&] { return !done(); }, 5, timeoutMs);
}

GtkWidget* findView(GtkWidget* widget)
{
    // The type is looked up by its registered name. If no WebKit view type has been registered,
    // the lookup gives 0 and nothing matches. The widget must not be null.
    if (g_type_is_a(G_OBJECT_TYPE(widget), g_type_from_name("WebKitWebView")))
        return widget;
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    // Searches depth first and stops at the first view found.
    for (GList* c = children; c && !found; c = c->next)
        found = findView(GTK_WIDGET(c->data));
    // The list belongs to the caller but its widgets do not, so just the list is freed.
    g_list_free(children);
    return found;
}

class WebKitControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without GTK the test is skipped, not failed. TearDown still runs after a skip and must
        // cope with a control that was never created.
        if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
            GTEST_SKIP() << "needs a display (runs under xvfb-run)";
        SResources::buildMarker[10] = '0';
        // The folder has to be known before init is called.
        resources.setProgramFolder(SString(folder.path().c_str()));
        resources.init();
        ASSERT_TRUE(mainWindow.create(nullptr));
        app.setMainWindow(&mainWindow);
        mainWindow.show(SW_SHOW);
        // The control goes in after the main window is created, registered and shown, as it needs
        // the window as its parent. The ASSERT checks end SetUp at the first failure, so no test
        // body runs without a live web process.
        ASSERT_NE(control.createCtrl(&mainWindow, "Html View", mainWindow.getClientRect(), 1), 0);
        ASSERT_TRUE(control.hasBrowser());
        ASSERT_NE(control.webkit(), nullptr);
        ASSERT_TRUE(control.webkit()->isAlive());
    }
    void TearDown() override
    {
        // The browser goes first, while its parent window still exists. Then the windows are
        // destroyed, and the last pump lets whatever is still queued run before the next test.
        control.releaseBrowser();
        platform::destroyAllWindows();
        platform::RunLoop::pumpPending();
    }
    GtkWidget* view()
    {
        GtkWidget* found = nullptr;
        // The view sits somewhere below a top-level window, so each of them is searched in turn.
        // As above, the list alone is freed.
        GList* tops = gtk_window_list_toplevels();
        for (GList* t = tops; t && !found; t = t->next)
            found = findView(GTK_WIDGET(t->data));
        g_list_free(tops);
        return found;
    }
    // The centre of an element in the view, from the page's own layout.
    bool centreOf(const char* id, int& x, int& y)
    {
        // The script answers with two whole numbers and a comma. A box at left 20 and top 20, 100
        // wide and 20 high, gives "70,30".
        std::string code = std::string("(function(){var r=document.getElementById('") + id +
                           "').getBoundingClientRect();return Math.round(r.left+r.width/2)+','+"
                           "Math.round(r.top+r.height/2);})()";
        std::string at = control.eval(code.c_str());
        // Both numbers must be read. The "(failed)" text of eval yields none, so a page that does
        // not answer makes this false.
        return std::sscanf(at.c_str(), "%d,%d", &x, &y) == 2;
    }
    // Takes coordinates of the view, which are what centreOf delivers. The events are handed
    // straight to GTK, so the real pointer does not matter.
    void rightClick(int x, int y)
    {
        GtkWidget* widget = view();
        ASSERT_NE(widget, nullptr);
        GdkWindow* window = gtk_widget_get_window(widget);
        GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
        for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
            GdkEvent* event = gdk_event_new(type);
            // Freeing the event also drops its reference to the window, so it needs one of its
            // own.
            event->button.window = GDK_WINDOW(g_object_ref(window));
            event->button.button = 3;
            event->button.x = x;
            event->button.y = y;
            event->button.time = GDK_CURRENT_TIME;
            // A hand-made event has no device, so the seat's pointer is filled in.
            gdk_event_set_device(event, gdk_seat_get_pointer(seat));
            gtk_main_do_event(event);
            gdk_event_free(event);
        }
    }
    void pressKey(guint keyval)
    {
        // Keys go to the top-level window and from there to the focused widget, as real ones do.
        // That is the route on which the application gets its chance before the page.
        GtkWidget* top = gtk_widget_get_toplevel(view());
        GdkWindow* window = gtk_widget_get_window(top);
        GdkKeymapKey* keys = nullptr;
        gint count = 0;
        // A key value may sit on several hardware keys. The first one is used, or 0 when the
        // keymap has none.
        gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_window_get_display(window)), keyval, &keys,
                                          &count);
        GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
        for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
            GdkEvent* event = gdk_event_new(type);
            event->key.window = GDK_WINDOW(g_object_ref(window));
            event->key.keyval = keyval;
            event->key.hardware_keycode = count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
            event->key.time = GDK_CURRENT_TIME;
            gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
            gtk_main_do_event(event);
            gdk_event_free(event);
        }
        // Freeing is harmless when nothing was found, because g_free accepts a null pointer.
        g_free(keys);
    }

    // Members are destroyed from the bottom up: the control goes before its window, and both go
    // before the resources, the presenter and the folder.
    TempFolder folder;
    ScriptedPresenter presenter;
    ScopedPresenter scopedPresenter {presenter};
    SError error;
    SResources resources;
    SApplication app;
    MainWindow mainWindow;
    PageControl control;
};

TEST_F(WebKitControl, QoxLinksFromAnchorRadioAndCheckboxReachTheSinkAndAreRefused)
{
    EXPECT_EQ(control.completed, std::vector<std::string>({"about:blank"}));
    control.show("<html><body><a id='a' href='qox:cmd:burn'>Brennen</a>"
                 "<input type='radio' name='r' id='r' onclick=\"location.href='qox:cmd:setPort:com1'\">"
                 "<input type='checkbox' id='c' onclick=\"location.href='qox:cmd:chk:fuse'\">"
                 "<div id='stay'>bleibt</div></body></html>");
    control.before.clear();
    for (const char* id : {"a", "r", "c"}) {
        control.getElement(id).click();
        // Refused at once: the command comes from the loop, one by one.
        size_t expected = control.before.size() + 1;
        // The count expected is taken after the click, so a command that ran inside the click
        // would already be in it and this wait would time out.
        EXPECT_TRUE(settle([&] { return control.before.size() == expected; })) << id;
    }
    std::vector<std::string> expected = {"qox:cmd:burn", "qox:cmd:setPort:com1", "qox:cmd:chk:fuse"};
    EXPECT_EQ(control.before, expected);
    // Refusing the navigation started by onclick must not undo the tick that the click itself set.
    EXPECT_EQ(control.getValue("c", 0), "1") << "the box's click ran";
    EXPECT_TRUE(control.getElement("stay").isValid()) << "the page stays";
    EXPECT_EQ(control.completed.size(), 1u);
}

TEST_F(WebKitControl, AHandlerReadsThePageWhileWebKitWaitsForItsDecision)
{
    // The umlaut is a single byte in the program's strings. It has to survive the way into the
    // page and back.
    control.show("<html><body><input id='field' value='Wert \xE4'><a id='other' href='file:///tmp/anderswo.htm'>x</a>"
                 "</body></html>");
    control.readDuringDecision = true;
    control.cancelFiles = true;
    control.before.clear();
    control.getElement("other").click();
    // Must be an ASSERT, because the next line reads the first entry of the list.
    ASSERT_TRUE(settle([&] { return !control.before.empty(); }));
    EXPECT_EQ(control.before[0], "file:///tmp/anderswo.htm");
    EXPECT_EQ(control.readValue, "Wert \xE4");
    EXPECT_TRUE(control.getElement("field").isValid()) << "the cancelled navigation kept the page";
}

TEST_F(WebKitControl, PagesLoadTheirImagesAndScripts)
{
    // Width and height differ on purpose: 24 and 16 are checked separately below, and an image
    // that did not load would report 0.
    GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 24, 16);
    gdk_pixbuf_fill(image, 0x3366ccff);
    std::string png = folder.file("bild.png");
    ASSERT_TRUE(gdk_pixbuf_save(image, png.c_str(), "png", nullptr, nullptr));
    g_object_unref(image);
    folder.write("skript.js", "var geladen = 'ja';\n");
    std::string page = folder.write("seite.htm", "<html><body><img id='i' src='bild.png'>"
                                                 "<script src='skript.js'></script></body></html>");

    control.navigate(SString(page.c_str()));
    // WebKit reports the file's URL and not the path passed in. The page and its files are loaded
    // when navigate returns, so no wait is needed.
    EXPECT_EQ(control.completed.back(), fileUrl(page));
    EXPECT_EQ(control.eval("document.getElementById('i').naturalWidth"), "24");
    // The typeof test gives a plain "nein" if the script did not run, where reading an undefined
    // variable would raise an error.
    EXPECT_EQ(control.eval("typeof geladen === 'undefined' ? 'nein' : geladen"), "ja");

    // A page written into the document, as the page loader does, reaches files too.
    std::string base = fileUrl(folder.path()) + "/";
    control.navigate("about:blank");
    // Gives the variable a known wrong value, so the "ja" below has to come from the script being
    // loaded again.
    control.eval("geladen = 'nein'");
    // The files are named by full URLs, because a page written into about:blank has no folder of
    // its own to resolve them against.
    control.show(SString(("<html><body><img id='j' src='" + base + "bild.png'><script src='" + base +
                          "skript.js'></script></body></html>")
                             .c_str()));
    EXPECT_EQ(control.eval("document.getElementById('j').naturalHeight"), "16");
    EXPECT_EQ(control.eval("geladen"), "ja");
}

TEST_F(WebKitControl, TheApplicationSeesKeysFirst)
{
    control.show("<html><body><input id='field'><script>var keys = '';"
                 "document.addEventListener('keydown', function (e) { keys += e.key + ';'; });</script></body></html>");
    // The keys go where the focus is once it is there: the view, and the field in the page
    // (a loaded machine takes its time for either).
    control.webkit()->focus();
    // The widget's focus and the focus inside the page are separate, so each is waited for. Keys
    // sent too early would go astray.
    ASSERT_TRUE(settle([&] { return gtk_widget_is_focus(view()); }, 120000));
    control.eval("document.getElementById('field').focus()");
    ASSERT_TRUE(settle([&] { return control.eval("document.activeElement ? document.activeElement.id : ''") == "field"; },
                       120000));
    pressKey(GDK_KEY_F5);
    pressKey(GDK_KEY_a);
    pressKey(GDK_KEY_Return);
    // Enter was sent last, so once it has arrived the earlier keys have been dealt with too, and a
    // missing F5 is a real result and not just a late one.
    ASSERT_TRUE(settle([&] { return control.eval("keys").find("Enter") != std::string::npos; }, 120000));
    EXPECT_EQ(control.f5, 1) << "F5 went to the application";
    EXPECT_EQ(control.eval("keys"), "a;Enter;") << "the page never saw F5";
    // The letter was typed into the field as well as seen by the listener, so the key had its
    // normal effect.
    EXPECT_EQ(control.getValue("field", 0), "a");
}

TEST_F(WebKitControl, ContextMenuOnlyOnTextFieldsAlsoAfterANavigation)
{
    // Fixed positions keep the two fields well apart, so a click at the centre of one cannot hit
    // the other.
    std::string page = folder.write("menu.htm", "<html><body style='margin:0'>"
                                                "<input id='text' style='position:absolute;left:20px;top:20px'>"
                                                "<input id='box' type='checkbox' style='position:absolute;left:20px;top:80px'>"
                                                "</body></html>");
    control.navigate(SString(page.c_str()));
    // The text field comes last, because its menu opens and would be in the way of a further
    // click.
    struct Case {
        const char* id;
        int shown;
    } cases[] = {{"box", 0}, {"text", 1}};
    for (const Case& c : cases) {
        int x = 0, y = 0;
        ASSERT_TRUE(centreOf(c.id, x, y)) << c.id;
        // The handler is asked some time after the click. Waiting for the counter to rise keeps
        // the decision of the case before from being read as this one's.
        int requests = control.menuRequests;
        rightClick(x, y);
        ASSERT_TRUE(settle([&] { return control.menuRequests > requests; })) << c.id;
        EXPECT_EQ(control.webkit()->getLastContextMenuDecision(), c.shown) << c.id;
    }
    // Close an open menu again.
    pressKey(GDK_KEY_Escape);
}

TEST_F(WebKitControl, HungAndGonePagesMakeCallsFail)
{
    control.show("<html><body><input id='field' value='da'></body></html>");
    ASSERT_EQ(control.getValue("field", 0), "da");
    // A short limit, so the endless script fails soon and does not hold up the test.
    control.webkit()->setTimeout(700);
    IHTMLWindow2* raw = control.getDocument().getParentWindow();
    SHtmlWindow2 window(raw);
    // getParentWindow hands over a reference, which is given back here. The wrapper is used
    // further on and so relies on its own.
    if (raw)
        raw->Release();
    ASSERT_TRUE(window.isValid());
    EXPECT_FALSE(window.execScript("while (true) {}", "javascript", nullptr)) << "time-out";
    // The endless loop still occupies the page, so even a simple lookup runs into the time limit.
    EXPECT_FALSE(control.getElement("field").isValid()) << "the page does not answer";

    control.webkit()->terminateWebProcess();
    EXPECT_FALSE(control.webkit()->isAlive());
    // Starts as true, so the check below shows that the failing call really clears it.
    bool found = true;
    EXPECT_EQ(control.getValue("field", 0, &found), "");
    EXPECT_FALSE(found);
    // The window wrapper was made before the process ended. A call through it has to fail in the
    // same way as a new lookup.
    EXPECT_FALSE(window.execScript("1", "javascript", nullptr));
    EXPECT_FALSE(control.getPageHost()->navigate("about:blank"));
    control.sendJS("nichts();");   // logged, no hang
    EXPECT_EQ(control.updateElement("field", "x"), 0);
    EXPECT_TRUE(presenter.calls().empty()) << "no box for each failing call";
}

TEST_F(WebKitControl, Screenshot)
{
    control.show("<html><body style='background:#f4f0e0;font-family:sans-serif'>"
                 "<h1 style='color:#2050a0'>Zentrim</h1><p>Brennen mit <b>WebKit</b>: \xE4\xF6\xFC \xDF</p>"
                 "<input id='t' value='ATmega8'> <input type='checkbox' checked> "
                 "<div style='width:200px;height:40px;background:#c03030'></div></body></html>");
    // The condition never becomes true, so this simply runs the loop for 800 milliseconds. The
    // result is ignored because the time-out is intended.
    settle([] { return false; }, 800);   // let it paint
    const char* target = std::getenv("ZENTRIM_SCREENSHOT");
    // An unset or empty variable puts the picture into the temporary folder.
    std::string path = target && *target ? target : folder.file("browser.png");
    EXPECT_TRUE(platform::saveScreenshotPng(mainWindow.getHandle(), path));
}

} // namespace
