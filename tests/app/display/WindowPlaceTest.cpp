// On a display (Xvfb, 1280x1024), in WebKit: where and how small the main window can be.
// A saved place off the screen opens with the title bar on the screen; the window does
// not get smaller than its minimum, and at that size the start page lays out whole in
// either language: no word broken in two, no tab, button, label or field beyond the
// window's edge; squeezed narrower still, its lines break between words only.
#include "../AppTestHarness.h"

#include "WebKitPageHost.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

namespace {

using apptest::AppRun;
using apptest::evaluate;

GtkWindow* mainGtkWindow()
{
    GtkWindow* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* item = all; item; item = item->next) {
        GtkWindow* candidate = GTK_WINDOW(item->data);
        const char* title = gtk_window_get_title(candidate);
        if (title && std::string(title).rfind("Quelt Zentrim", 0) == 0 && gtk_widget_get_visible(GTK_WIDGET(candidate)))
            found = candidate;
    }
    g_list_free(all);
    return found;
}

// A function of the page: every word of the start page's labels, tabs and buttons (a part
// up to a hyphen counts as a word) that stands on more than one line, and with edges every
// one of them and of the board rows reaching out of the window; "" when none.
const char* const kBrokenWords = R"((function (edges) {
    var found = [];
    var width = document.documentElement.clientWidth;
    var items = document.querySelectorAll('#kopf .name, .tab, h2, .board label span, .mculine b, .mculine .hint, #fuss button');
    for (var i = 0; i < items.length; i++) {
        var item = items[i];
        var box = item.getBoundingClientRect();
        if (box.width == 0 || getComputedStyle(item).display == 'none')
            continue;
        if (edges && box.right > width + 0.5)
            found.push('beyond the edge: ' + item.textContent.trim());
        var walker = document.createTreeWalker(item, NodeFilter.SHOW_TEXT, null);
        for (var node = walker.nextNode(); node; node = walker.nextNode()) {
            var pattern = /[^\s\-]+-?/g;
            var match;
            while ((match = pattern.exec(node.data)) !== null) {
                var range = document.createRange();
                range.setStart(node, match.index);
                range.setEnd(node, match.index + match[0].length);
                var lines = {};
                var rects = range.getClientRects();
                var count = 0;
                for (var r = 0; r < rects.length; r++) {
                    if (rects[r].width == 0)
                        continue;
                    var top = Math.round(rects[r].top);
                    if (!lines[top]) {
                        lines[top] = true;
                        count++;
                    }
                }
                if (count > 1)
                    found.push('broken: ' + match[0]);
            }
        }
    }
    var parts = edges ? document.querySelectorAll('.board, .board > *, .tabhead, #fuss') : [];
    for (var p = 0; p < parts.length; p++) {
        var part = parts[p].getBoundingClientRect();
        if (part.width > 0 && part.right > width + 0.5)
            found.push('beyond the edge: ' + (parts[p].id || parts[p].className || parts[p].tagName));
    }
    return found.join(' | ');
}))";

TEST(WindowPlace, ASavedPlaceOffTheScreenOpensWithTheTitleBarOnIt)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    apptest::HomeFolder home;
    TempFolder programFolder;
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    struct Case {
        const char* winpos;
    };
    for (const Case& c : {Case{"3000,2000,840,680"}, Case{"-2000,-900,840,680"}, Case{"100,1010,840,680"},
                          Case{"200,100,3000,2500"}}) {
        SCOPED_TRACE(c.winpos);
        home.folder.write("config/Qox/zentrim.cfg",
                          std::string("[Fenster]\r\nwinpos=") + c.winpos + "\r\nwinpostype=std\r\n");
        AppRun run({}, programFolder.path(), false);
        Fenster window;
        GdkRectangle screen{};
        int x = -1, y = -1, width = 0, height = 0;
        int ready = 0;
        int exitCode = run.run(window, [&] {
            if (!AppRun::pageReady(window) || ++ready < 10)
                return;
            GtkWindow* shell = mainGtkWindow();
            if (shell) {
                gdk_monitor_get_workarea(gdk_display_get_primary_monitor(gdk_display_get_default()), &screen);
                gtk_window_get_position(shell, &x, &y);
                gtk_window_get_size(shell, &width, &height);
            }
            window.view.getElement("btnClose").click();
        });
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(exitCode, 0);
        ASSERT_GT(screen.width, 0);
        // The title bar (along the top edge) lies on the screen, the window no larger than it.
        EXPECT_GE(x, screen.x);
        EXPECT_GE(y, screen.y);
        EXPECT_LE(x + width, screen.x + screen.width);
        EXPECT_LE(y + 23, screen.y + screen.height);
        EXPECT_LE(width, screen.width);
        EXPECT_LE(height, screen.height);
    }
}

TEST(WindowPlace, AtItsSmallestTheStartPageLaysOutWholeInEitherLanguage)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    for (const char* language : {"de", "en"}) {
        SCOPED_TRACE(language);
        apptest::HomeFolder home;
        TempFolder programFolder;
        ScriptedPresenter presenter;
        ScopedPresenter scoped(presenter);
        // Saved far smaller than the page can be shown.
        home.folder.write("config/Qox/zentrim.cfg", std::string("[setup]\r\nlanguage=") + language +
                                                        "\r\n[Fenster]\r\nwinpos=50,40,420,300\r\nwinpostype=std\r\n");
        AppRun run({}, programFolder.path(), false);
        Fenster window;
        int ready = 0;
        int width = 0, height = 0;
        int shrunkWidth = 0, shrunkHeight = 0;
        std::string broken = "(not checked)";
        std::string squeezed = "(not checked)";
        GtkWindow* shell = nullptr;
        int exitCode = run.run(window, [&] {
            if (!AppRun::pageReady(window))
                return;
            ++ready;
            if (ready == 10) {
                shell = mainGtkWindow();
                if (shell) {
                    gtk_window_get_size(shell, &width, &height);
                    // The user drags it smaller still.
                    gtk_window_resize(shell, 200, 150);
                }
                return;
            }
            // Let GTK apply the size and WebKit lay out the page anew.
            if (ready < 30)
                return;
            if (shell)
                gtk_window_get_size(shell, &shrunkWidth, &shrunkHeight);
            broken = evaluate(window, (std::string(kBrokenWords) + "(true)").c_str());
            // Squeezed narrower than the window lets it be, a line still breaks between words.
            evaluate(window, "document.body.style.width = '520px'; 'ok'");
            squeezed = evaluate(window, (std::string(kBrokenWords) + "(false)").c_str());
            window.view.getElement("btnClose").click();
        });
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(exitCode, 0);
        ASSERT_TRUE(shell);
        EXPECT_EQ(width, Fenster::MIN_WIDTH);
        EXPECT_EQ(height, Fenster::MIN_HEIGHT);
        EXPECT_EQ(shrunkWidth, width);
        EXPECT_EQ(shrunkHeight, height);
        EXPECT_EQ(broken, "");
        EXPECT_EQ(squeezed, "");
    }
}

} // namespace
