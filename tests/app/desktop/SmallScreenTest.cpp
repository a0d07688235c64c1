// Under the window manager openbox on small screens: a 1024x600 screen (a netbook's), and
// a 1600x1000 screen at GDK_SCALE=2 (800x500 in the program's own pixels). The main window
// opens whole on the screen, frame included, and the window manager may make it no smaller
// than fits there; Burn and Quit are in view below the page, which scrolls inside, and a
// real click on Burn starts the run.
#include "../AppTestHarness.h"
#include "DesktopHarness.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace {

using apptest::AppRun;
using desktop::evaluate;

// The smallest size the window manager was told, in the screen's pixels.
bool minimumSize(unsigned long xid, long& width, long& height)
{
    const std::string hints = desktop::output("xprop -id " + desktop::hex(xid) + " WM_NORMAL_HINTS 2>/dev/null");
    size_t at = hints.find("minimum size:");
    return at != std::string::npos && std::sscanf(hints.c_str() + at, "minimum size: %ld by %ld", &width, &height) == 2;
}

void wholeWindowOnTheScreenAndBurnClickable()
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display";
    apptest::HomeFolder home;
    TempFolder programFolder;
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({"-p=stk500v2", "-c=/dev/zentrim-no-such-port", "-m=ATmega8"}, programFolder.path(), false);
    Fenster window;

    desktop::Box screen, framed;
    std::vector<long> frame;
    long minWidth = -1, minHeight = -1;
    std::string buttons;
    bool clicked = false, started = false;
    int ready = 0;
    bool done = false;
    run.run(window, [&] {
        if (done || !AppRun::pageReady(window) || ++ready < 20)
            return;
        done = true;
        GtkWidget* main = desktop::shownWindow("Quelt Zentrim ");
        const unsigned long id = desktop::xidOf(main);
        // The window manager frames the window in its own time (a loaded machine's).
        platform::RunLoop::pumpWhile(
            [&] { return desktop::numbers(desktop::property(id, "_NET_FRAME_EXTENTS")).size() != 4; }, 50, 120000);
        screen = desktop::screen();
        framed = desktop::framed(id);
        frame = desktop::numbers(desktop::property(id, "_NET_FRAME_EXTENTS"));
        minimumSize(id, minWidth, minHeight);
        // Burn and Quit lie inside the page's view; Burn gets a person's click.
        buttons = evaluate(window.view, "['btnBurn', 'btnClose'].map(function (id) { var r = $(id).getBoundingClientRect();"
                                   " return r.top >= 0 && r.bottom <= window.innerHeight && r.left >= 0 &&"
                                   " r.right <= window.innerWidth ? 'in view' : id + ' out of view'; }).join(', ')");
        int x = 0, y = 0;
        clicked = desktop::pagePointOnScreen(main, evaluate(window.view, desktop::middleScript("btnBurn")), x, y) &&
                  desktop::clickAt(x, y);
        // The run shows in the protocol, and ends (its port is none).
        platform::RunLoop::pumpWhile(
            [&] { return clicked && apptest::innerText(window, "protokoll").empty(); }, 50, 120000);
        started = !apptest::innerText(window, "protokoll").empty();
        platform::RunLoop::pumpWhile([&] { return !window.view.isIdle(); }, 50, 120000);
        window.worker.closeMainWindow();
    });
    ASSERT_FALSE(run.timedOut);
    // Framed by the window manager, frame and all on the screen.
    ASSERT_EQ(frame.size(), 4u);
    EXPECT_GT(frame[2], 0);
    EXPECT_TRUE(desktop::inside(framed, screen)) << desktop::text(framed) << " on " << desktop::text(screen);
    // The window manager may make it small enough for the screen, frame included.
    ASSERT_GT(minWidth, 0);
    EXPECT_LE(minWidth + frame[0] + frame[1], screen.width);
    EXPECT_LE(minHeight + frame[2] + frame[3], screen.height);
    EXPECT_EQ(buttons, "in view, in view");
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(started);
}

} // namespace

TEST(SmallScreen, OnA1024x600ScreenTheWholeWindowIsOnItAndBurnCanBeClicked)
{
    if (desktop::onOwnScreen("1024x600", 1))
        wholeWindowOnTheScreenAndBurnClickable();
}

TEST(SmallScreen, AtDoubleScaleOnA1600x1000ScreenTheWholeWindowIsOnItAndBurnCanBeClicked)
{
    if (desktop::onOwnScreen("1600x1000", 2))
        wholeWindowOnTheScreenAndBurnClickable();
}
