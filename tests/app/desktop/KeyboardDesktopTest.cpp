// Under the window manager openbox, with real key presses: the keyboard never leaves the
// main window. Tab and Shift+Tab go round its controls as often as pressed, and F5 starts
// the run after them; Ctrl+PageDown, Ctrl+PageUp and Ctrl+Tab switch the tab wherever the
// keyboard is (a select list, a text field, a button, a tab head, the page), and Space
// opens a tab head as Enter does.
#include "../AppTestHarness.h"
#include "DesktopHarness.h"

#include "WebKitPageHost.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace {

using apptest::AppRun;

std::string evaluate(Fenster& window, const std::string& code)
{
    auto* host = dynamic_cast<WebKitPageHost*>(window.view.getPageHost());
    SString result;
    if (!host || !host->evaluate(code.c_str(), result))
        return "(no answer)";
    return std::string(result.c_str(), size_t(result.getLength()));
}

GtkWidget* mainWindow()
{
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* l = windows; l; l = l->next) {
        GtkWidget* widget = GTK_WIDGET(l->data);
        const char* title = gtk_window_get_title(GTK_WINDOW(widget));
        if (gtk_widget_get_visible(widget) && title && std::string(title).rfind("Quelt Zentrim", 0) == 0)
            found = widget;
    }
    g_list_free(windows);
    return found;
}

// Whether the window's keyboard is in its web view.
bool keyboardOnPage(GtkWidget* window)
{
    GtkWidget* focus = window ? gtk_window_get_focus(GTK_WINDOW(window)) : nullptr;
    return focus && std::string(G_OBJECT_TYPE_NAME(focus)).find("WebKitWebView") != std::string::npos;
}

// Lets the keys pressed meanwhile reach the page and its commands run.
void settle(int ms = 400)
{
    platform::RunLoop::pumpFor(ms);
}

// What has the keyboard on the page: its id, else its tag name.
const char* const kFocused = "(function () { var e = document.activeElement;"
                             " return e ? (e.id || e.tagName) : ''; })()";

// A burn starts: the output tab is shown with the run's lines.
bool runStarted(Fenster& window)
{
    return !apptest::innerText(window, "protokoll").empty();
}

} // namespace

TEST(KeyboardDesktop, FortyTabsAndFortyShiftTabsKeepTheKeyboardAndF5StillStartsTheRun)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display";
    apptest::HomeFolder home;
    TempFolder programFolder;
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({"-p=stk500v2", "-c=/dev/zentrim-no-such-port", "-m=ATmega8"}, programFolder.path(), false);
    Fenster window;

    struct Round {
        const char* key = "";
        bool onPage = false;
        std::string focused;
        std::vector<std::string> seen;
        bool started = false;
    };
    std::vector<Round> rounds(2);
    rounds[0].key = "Tab";
    rounds[1].key = "shift+Tab";
    int ready = 0;
    bool done = false;
    run.run(window, [&] {
        if (done || !AppRun::pageReady(window) || ++ready < 20)
            return;
        done = true;
        GtkWidget* main = mainWindow();
        for (Round& round : rounds) {
            // Each key in turn, noting where the keyboard went.
            for (int i = 0; i < 40; ++i) {
                desktop::pressKey(round.key);
                settle(60);
                round.seen.push_back(evaluate(window, kFocused));
            }
            settle();
            round.onPage = keyboardOnPage(main);
            round.focused = evaluate(window, kFocused);
            evaluate(window, "clearOutput(); 1");
            desktop::pressKey("F5");
            for (int i = 0; i < 100 && !runStarted(window); ++i)
                settle(50);
            round.started = runStarted(window);
            for (int i = 0; i < 200 && !window.view.isIdle(); ++i)
                settle(50);
            // Back at the tab heads for the next round.
            evaluate(window, "document.getElementById('mytab_tab_' + tabSets.mytab.current).focus(); 1");
        }
        window.worker.closeMainWindow();
    });
    ASSERT_FALSE(run.timedOut);
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.key);
        std::string seen;
        for (const std::string& s : round.seen)
            seen += s + " ";
        EXPECT_TRUE(round.onPage) << seen;
        EXPECT_NE(round.focused, "") << seen;
        EXPECT_NE(round.focused, "BODY") << seen;
        // The keys went round the controls, Burn and Quit among them, and came back.
        size_t burn = 0, quit = 0, first = 0;
        for (const std::string& s : round.seen) {
            burn += s == "btnBurn";
            quit += s == "btnClose";
            first += s == round.seen.front();
        }
        EXPECT_GE(burn, 1u) << seen;
        EXPECT_GE(quit, 1u) << seen;
        EXPECT_GE(first, 2u) << seen;
        EXPECT_TRUE(round.started) << seen;
    }
}

TEST(KeyboardDesktop, TabKeysSwitchTheTabWhereverTheKeyboardIs)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display";
    apptest::HomeFolder home;
    TempFolder programFolder;
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({"-p=stk500v2", "-c=/dev/zentrim-no-such-port", "-m=ATmega8"}, programFolder.path(), false);
    Fenster window;

    struct Case {
        const char* where;   // script that puts the keyboard there, on the page shown first
        const char* key;
        int step;            // tabs to go on, -1 back; 0: the tab head focused opens
    };
    const Case cases[] = {
        {"document.activeElement.blur()", "ctrl+shift+Tab", -1},
        {"$('mcu').focus()", "ctrl+Next", 1},
        {"$('mcu').focus()", "ctrl+Prior", -1},
        {"$('portStk500').focus()", "ctrl+Next", 1},
        {"$('portStk500').focus()", "ctrl+Tab", 1},
        {"$('portStk500').focus()", "ctrl+Prior", -1},
        {"$('btnBurn').focus()", "ctrl+Next", 1},
        {"document.activeElement.blur()", "ctrl+Next", 1},
        {"document.activeElement.blur()", "ctrl+shift+Tab", -1},
        {"$('mytab_tab_' + tabPages('mytab')[1].id).focus()", "space", 0},
        {"$('mytab_tab_' + tabPages('mytab')[2].id).focus()", "Return", 0},
    };
    std::vector<std::string> tabs;
    std::vector<std::string> shown, expected, focused;
    std::string keys;
    int ready = 0;
    bool done = false;
    run.run(window, [&] {
        if (done || !AppRun::pageReady(window) || ++ready < 20)
            return;
        done = true;
        evaluate(window, "window.keysSeen = []; document.addEventListener('keydown', function (e) {"
                         " window.keysSeen.push(e.key + '/' + e.keyCode + (e.ctrlKey ? '+c' : '') + (e.shiftKey ? '+s' : '')); }, true); 1");
        const std::string list = evaluate(window, "tabPages('mytab').map(function (p) { return p.id; }).join(' ')");
        for (size_t at = 0; at < list.size();) {
            size_t end = list.find(' ', at);
            if (end == std::string::npos)
                end = list.size();
            tabs.push_back(list.substr(at, end - at));
            at = end + 1;
        }
        if (tabs.size() < 3)
            return window.worker.closeMainWindow();
        for (const Case& c : cases) {
            // Each case from the first tab, with the keyboard where the case puts it.
            evaluate(window, "tabSelect('mytab', '" + tabs[0] + "'); 1");
            settle(200);
            evaluate(window, std::string(c.where) + "; 1");
            focused.push_back(evaluate(window, kFocused));
            int index = 0;
            if (c.step == 0) {
                const std::string head = evaluate(window, "document.activeElement.id");
                for (size_t i = 0; i < tabs.size(); ++i)
                    if (head == "mytab_tab_" + tabs[i])
                        index = int(i);
            } else {
                index = (c.step + int(tabs.size())) % int(tabs.size());
            }
            expected.push_back(tabs[size_t(index)]);
            desktop::pressKey(c.key);
            std::string now;
            for (int i = 0; i < 40; ++i) {
                settle(50);
                now = evaluate(window, "tabSets.mytab.current");
                if (now == expected.back())
                    break;
            }
            shown.push_back(now);
            settle(300);
        }
        keys = evaluate(window, "window.keysSeen.join(' ')");
        window.worker.closeMainWindow();
    });
    ASSERT_FALSE(run.timedOut);
    ASSERT_GE(tabs.size(), 3u);
    std::string where;
    for (const std::string& f : focused)
        where += f + " ";
    EXPECT_EQ(shown, expected) << "keyboard on: " << where << keys;
}
