// Under openbox, with real keys: Tab from the last control of the page (Quit) goes straight
// on to the first one, and Shift+Tab from there back to Quit; there is no stop in between at
// which nothing on the page has the keyboard.
#include "../AppTestHarness.h"
#include "DesktopHarness.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

namespace {

using apptest::AppRun;
using desktop::evaluate;

void settleTabs(int ms = 400)
{
    platform::RunLoop::pumpFor(ms);
}

// What has the keyboard on the page: its id, else its tag name and text.
const char* const kFocused = "(function () { var e = document.activeElement;"
                             " return e ? (e.id || e.tagName + ':' + (e.textContent || '').trim()) : ''; })()";

} // namespace

TEST(TabRoundDesktop, TabAfterQuitGoesToTheFirstControlAndShiftTabBack)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display";
    apptest::HomeFolder home;
    TempFolder programFolder;
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({"-p=stk500v2", "-c=/dev/zentrim-no-such-port", "-m=ATmega8"}, programFolder.path(), false);
    Fenster window;

    std::string first, afterQuit, back;
    int ready = 0;
    bool done = false;
    run.run(window, [&] {
        if (done || !AppRun::pageReady(window) || ++ready < 20)
            return;
        done = true;
        first = evaluate(window.view, "(function () { var e = focusableControls()[0];"
                                      " return e.id || e.tagName + ':' + (e.textContent || '').trim(); })()");
        evaluate(window.view, "document.getElementById('btnClose').focus(); 1");
        settleTabs();
        desktop::pressKey("Tab");
        settleTabs();
        afterQuit = evaluate(window.view, kFocused);
        desktop::pressKey("shift+Tab");
        settleTabs();
        back = evaluate(window.view, kFocused);
        window.worker.closeMainWindow();
    });
    ASSERT_FALSE(run.timedOut);
    EXPECT_NE(first, "");
    EXPECT_EQ(afterQuit, first);
    EXPECT_EQ(back, "btnClose");
}
