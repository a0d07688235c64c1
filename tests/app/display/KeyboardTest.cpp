// On a display (Xvfb), in WebKit: the keyboard alone reaches the main path. At start the page
// has the keyboard; Ctrl+Tab and Ctrl+PageDown show the next tab, Ctrl+PageUp the one before,
// and the keyboard stays on the page; Escape in the fuse editor cancels it as its Cancel
// button does.
// The keys go to the window as the toolkit hands a key press on (the display server's own
// synthetic presses would not reach a window without the input focus).
#include "../AppTestHarness.h"

#include "FusesDlg.h"
#include "WebKitPageHost.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace {

using apptest::AppRun;

std::string evaluate(SIEControl& control, const std::string& code)
{
    auto* host = dynamic_cast<WebKitPageHost*>(control.getPageHost());
    SString result;
    if (!host || !host->evaluate(code.c_str(), result))
        return "(no answer)";
    return std::string(result.c_str(), size_t(result.getLength()));
}

// The shown top-level window whose title holds the text.
GtkWidget* topLevel(const std::string& titlePart)
{
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* l = windows; l; l = l->next) {
        GtkWidget* widget = GTK_WIDGET(l->data);
        const char* title = gtk_window_get_title(GTK_WINDOW(widget));
        if (gtk_widget_get_visible(widget) && title && std::string(title).find(titlePart) != std::string::npos)
            found = widget;
    }
    g_list_free(windows);
    return found;
}

// Whether the window's keyboard goes to a web view.
bool keyboardOnPage(GtkWidget* window)
{
    GtkWidget* focus = window ? gtk_window_get_focus(GTK_WINDOW(window)) : nullptr;
    return focus && std::string(G_OBJECT_TYPE_NAME(focus)).find("WebKitWebView") != std::string::npos;
}

// A key pressed and released in the window, with the modifiers held.
void pressKey(GtkWidget* window, guint keyval, GdkModifierType modifiers)
{
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    guint16 code = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count) && count > 0)
        code = guint16(keys[0].keycode);
    g_free(keys);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
        event->key.send_event = TRUE;
        // Each key its own time, as a real key press has.
        static guint32 time = 1000;
        event->key.time = time += 10;
        event->key.state = modifiers;
        event->key.keyval = keyval;
        event->key.hardware_keycode = code;
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
}

struct TabKey {
    const char* what;
    guint keyval;
    GdkModifierType modifiers;
    int step;
};

} // namespace

TEST(Keyboard, ThePageHasTheKeyboardAndCtrlTabAndCtrlPageKeysSwitchTabs)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    const TabKey keys[] = {
        {"Ctrl+Tab", GDK_KEY_Tab, GDK_CONTROL_MASK, 1},
        {"Ctrl+Tab again", GDK_KEY_Tab, GDK_CONTROL_MASK, 1},
        {"Ctrl+PageDown", GDK_KEY_Page_Down, GDK_CONTROL_MASK, 1},
        {"Ctrl+PageUp", GDK_KEY_Page_Up, GDK_CONTROL_MASK, -1},
        {"Ctrl+PageUp from the first tab: the last", GDK_KEY_Page_Up, GDK_CONTROL_MASK, -1},
        {"Ctrl+PageUp again", GDK_KEY_Page_Up, GDK_CONTROL_MASK, -1},
    };
    apptest::HomeFolder home;
    TempFolder programFolder;
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({"-p=stk500v2", "-c=/dev/zentrim-no-such-port", "-m=ATmega8"}, programFolder.path(), false);
    Fenster window;

    bool focusAtStart = false;
    std::vector<std::string> tabs;
    std::vector<std::string> shown;
    std::vector<std::string> expected;
    std::string seen;
    int settle = 0;
    run.run(window, [&] {
        if (!AppRun::pageReady(window) || ++settle < 20 || !tabs.empty())
            return;
        GtkWidget* main = topLevel("Quelt Zentrim");
        focusAtStart = keyboardOnPage(main);
        evaluate(window.view, "window.keysSeen = []; document.addEventListener('keydown', function (e) {"
                              " window.keysSeen.push(e.key + (e.ctrlKey ? '+c' : '') + (e.shiftKey ? '+s' : '')); }, true); 1");
        const std::string list = evaluate(window.view, "tabPages('mytab').map(p => p.id).join(' ')");
        for (size_t at = 0; at < list.size();) {
            size_t end = list.find(' ', at);
            if (end == std::string::npos)
                end = list.size();
            tabs.push_back(list.substr(at, end - at));
            at = end + 1;
        }
        std::string current = evaluate(window.view, "tabSets.mytab.current");
        int index = 0;
        for (size_t i = 0; i < tabs.size(); ++i)
            if (tabs[i] == current)
                index = int(i);
        for (const TabKey& key : keys) {
            index = (index + key.step + int(tabs.size())) % int(tabs.size());
            expected.push_back(tabs[size_t(index)]);
            pressKey(main, key.keyval, key.modifiers);
            std::string now;
            for (int i = 0; i < 100; ++i) {
                platform::RunLoop::pumpFor(20);
                now = evaluate(window.view, "tabSets.mytab.current");
                if (now == expected.back())
                    break;
            }
            shown.push_back(now);
            // The switch ends in the page's command, run from the loop after the tab shows; the
            // next key waits for it and for the keyboard back on the page (a key that never
            // reaches the page leaves its tab unshown).
            platform::RunLoop::pumpFor(250);
            for (int i = 0; i < 100 && !keyboardOnPage(main); ++i)
                platform::RunLoop::pumpFor(20);
        }
        seen = std::string(keyboardOnPage(main) ? "focus on page; " : "focus elsewhere; ") +
               (gtk_window_get_focus(GTK_WINDOW(main)) ? G_OBJECT_TYPE_NAME(gtk_window_get_focus(GTK_WINDOW(main))) : "none") + "; ";
        seen += evaluate(window.view, "window.keysSeen.join(' ') + ' / ' + (document.activeElement ? document.activeElement.id : '')");
        window.worker.closeMainWindow();
    });
    ASSERT_FALSE(run.timedOut);
    EXPECT_TRUE(focusAtStart);
    ASSERT_GE(tabs.size(), 3u);
    EXPECT_EQ(shown, expected) << seen;
}

TEST(Keyboard, EscapeCancelsTheFuseEditor)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    apptest::HomeFolder home;
    TempFolder programFolder;
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({"-p=stk500v2", "-c=/dev/zentrim-no-such-port", "-m=ATmega8"}, programFolder.path(), false, true);
    Fenster window;

    int settle = 0;
    int phase = 0;
    bool editorFocus = false;
    bool closed = false;
    std::string fieldBefore, fieldAfter;
    run.run(window, [&] {
        if (phase == 0) {
            if (!AppRun::pageReady(window) || ++settle < 20)
                return;
            fieldBefore = evaluate(window.view, "document.getElementById('fuseLow').value");
            phase = 1;
            window.view.sendJS("cmd('setFuse');");
            return;
        }
        FusesDlg* dialog = FusesDlg::shown();
        if (phase == 1) {
            SString pages;
            SHtmlElement element = dialog ? dialog->control.getElement("pages") : SHtmlElement();
            if (element.isValid())
                element.get_innerHTML(pages);
            if (pages.isEmpty())
                return;
            phase = 2;
            // A setting changed, then Escape: the change is not taken over.
            dialog->control.updateCheckboxes("Low Fuse|3");
            GtkWidget* editor = topLevel("Fuse");
            editorFocus = keyboardOnPage(editor);
            pressKey(editor, GDK_KEY_Escape, GdkModifierType(0));
            return;
        }
        if (phase == 2) {
            if (dialog)
                return;
            closed = true;
            phase = 3;
            fieldAfter = evaluate(window.view, "document.getElementById('fuseLow').value");
            window.worker.closeMainWindow();
        }
    }, 120000);
    ASSERT_FALSE(run.timedOut);
    EXPECT_TRUE(editorFocus);
    EXPECT_TRUE(closed);
    EXPECT_EQ(fieldAfter, fieldBefore);
}
