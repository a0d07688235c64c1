// Under the window manager openbox, with real key presses: the keyboard never leaves the
// main window. Tab and Shift+Tab go round its controls as often as pressed, and F5 starts
// the run after them, as it does from a select list and a text field; Ctrl+PageDown,
// Ctrl+PageUp and Ctrl+Tab switch the tab wherever the keyboard is (a select list, a text
// field, a button, a tab head, the page), and Space opens a tab head as Enter does.
#include "../AppTestHarness.h"
#include "DesktopHarness.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace {

using apptest::AppRun;
using desktop::evaluate;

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

TEST(KeyboardDesktop, FortyTabsAndFortyShiftTabsKeepTheKeyboardAndF5StartsTheRunFromAnywhere)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display";
    apptest::HomeFolder home;
    TempFolder programFolder;
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({"-p=stk500v2", "-c=/dev/zentrim-no-such-port", "-m=ATmega8"}, programFolder.path(), false);
    Fenster window;

    // Forty Tabs, forty Shift+Tabs; then the keyboard put on a select list and on a text
    // field of the page, where F5 must start the run as well.
    struct Round {
        const char* key = "";
        int presses = 40;
        const char* where = "";
        bool onPage = false;
        std::string focused;
        std::vector<std::string> seen;
        bool started = false;
    };
    std::vector<Round> rounds(4);
    rounds[0].key = "Tab";
    rounds[1].key = "shift+Tab";
    rounds[2].presses = rounds[3].presses = 0;
    rounds[2].where = "tabSelect('mytab', 'page_hardware'); $('mcu').focus()";
    rounds[3].where = "tabSelect('mytab', 'page_hardware'); $('portStk500').focus()";
    int ready = 0;
    bool done = false;
    run.run(window, [&] {
        if (done || !AppRun::pageReady(window) || ++ready < 20)
            return;
        done = true;
        GtkWidget* main = desktop::shownWindow("Quelt Zentrim ");
        for (Round& round : rounds) {
            if (*round.where) {
                evaluate(window.view, std::string(round.where) + "; 1");
                settle();
            }
            // Each key in turn, noting where the keyboard went.
            for (int i = 0; i < round.presses; ++i) {
                desktop::pressKey(round.key);
                settle(60);
                round.seen.push_back(evaluate(window.view, kFocused));
            }
            settle();
            round.onPage = keyboardOnPage(main);
            round.focused = evaluate(window.view, kFocused);
            evaluate(window.view, "clearOutput(); 1");
            desktop::pressKey("F5");
            for (int i = 0; i < 100 && !runStarted(window); ++i)
                settle(50);
            round.started = runStarted(window);
            for (int i = 0; i < 200 && !window.view.isIdle(); ++i)
                settle(50);
            // Back at the tab heads for the next round.
            evaluate(window.view, "document.getElementById('mytab_tab_' + tabSets.mytab.current).focus(); 1");
        }
        window.worker.closeMainWindow();
    });
    ASSERT_FALSE(run.timedOut);
    for (const Round& round : rounds) {
        SCOPED_TRACE(std::string(round.key) + round.where);
        std::string seen;
        for (const std::string& s : round.seen)
            seen += s + " ";
        EXPECT_TRUE(round.onPage) << seen;
        EXPECT_NE(round.focused, "") << seen;
        EXPECT_NE(round.focused, "BODY") << seen;
        EXPECT_TRUE(round.started) << seen;
        if (!round.presses)
            continue;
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
        evaluate(window.view, "window.keysSeen = []; document.addEventListener('keydown', function (e) {"
                         " window.keysSeen.push(e.key + '/' + e.keyCode + (e.ctrlKey ? '+c' : '') +"
                         " (e.shiftKey ? '+s' : '')); }, true); 1");
        const std::string list = evaluate(window.view, "tabPages('mytab').map(function (p) { return p.id; }).join(' ')");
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
            evaluate(window.view, "tabSelect('mytab', '" + tabs[0] + "'); 1");
            settle(200);
            evaluate(window.view, std::string(c.where) + "; 1");
            focused.push_back(evaluate(window.view, kFocused));
            int index = 0;
            if (c.step == 0) {
                const std::string head = evaluate(window.view, "document.activeElement.id");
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
                now = evaluate(window.view, "tabSets.mytab.current");
                if (now == expected.back())
                    break;
            }
            shown.push_back(now);
            settle(300);
        }
        keys = evaluate(window.view, "window.keysSeen.join(' ')");
        window.worker.closeMainWindow();
    });
    ASSERT_FALSE(run.timedOut);
    ASSERT_GE(tabs.size(), 3u);
    std::string where;
    for (const std::string& f : focused)
        where += f + " ";
    EXPECT_EQ(shown, expected) << "keyboard on: " << where << keys;
}
