// Under the window manager openbox, with real clicks and keys: the fuse editor is a modal
// dialog of the main window (its type, its modal state and its owner as the window manager
// sees them). From the click on "Fuse editor" until its page is filled, the main window
// (and the editor, when shown before) shows the busy pointer. While it is open a click on
// the main window's Burn
// starts nothing and the editor keeps the keyboard. Enter takes a changed setting over into
// the main page (Apply is its default button); Escape leaves it without.
#include "../AppTestHarness.h"
#include "DesktopHarness.h"

#include "FusesDlg.h"
#include "SHtmlInputElement.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace {

using apptest::AppRun;
using desktop::evaluate;

// Whether the window shows the busy pointer over it.
bool showsBusy(GtkWidget* window)
{
    GdkWindow* gdkWindow = window ? gtk_widget_get_window(window) : nullptr;
    if (!gdkWindow)
        return false;
    GdkCursor* busy = gdk_cursor_new_from_name(gdk_window_get_display(gdkWindow), "wait");
    GdkCursor* shown = gdk_window_get_cursor(gdkWindow);
    bool same = shown && (shown == busy || gdk_cursor_get_cursor_type(shown) == gdk_cursor_get_cursor_type(busy));
    if (busy)
        g_object_unref(busy);
    return same;
}

bool filled(FusesDlg* dialog)
{
    if (!dialog)
        return false;
    SString pages;
    SHtmlElement element = dialog->control.getElement("pages");
    if (element.isValid())
        element.get_innerHTML(pages);
    return !pages.isEmpty();
}

} // namespace

TEST(FuseEditorDesktop, AModalDialogOfTheMainWindowThatEnterAppliesAndEscapeLeaves)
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
        bool applied = false;
        // What was seen.
        bool clicked = false;
        bool busyBefore = false;
        bool busyAfter = true;
        std::string type, state, owner, mainId;
        bool keptInput = false;
        bool burnStarted = true;
        bool closed = false;
        std::string fuseLow, fuseTicked;
        bool seenEditor = false;
    };
    std::vector<Round> rounds(2);
    rounds[0].key = "Return";
    rounds[0].applied = true;
    rounds[1].key = "Escape";
    size_t at = 0;
    int phase = 0;
    int ready = 0;
    bool inside = false;
    run.run(window, [&] {
        // The step waits itself at times: not again from inside such a wait.
        if (inside || at >= rounds.size())
            return;
        inside = true;
        struct Leave {
            bool& flag;
            ~Leave() { flag = false; }
        } leave{inside};
        Round& round = rounds[at];
        FusesDlg* dialog = FusesDlg::shown();
        GtkWidget* main = desktop::shownWindow("Quelt Zentrim ");
        if (phase == 0) {
            if (!AppRun::pageReady(window) || ++ready < 20)
                return;
            // The editor's button, on the files page, clicked as a person clicks it.
            evaluate(window.view, "tabSelect('mytab', 'filesearch'); document.getElementById('fuseEditorButton') || "
                                  "(document.querySelector(\"button[data-href*='setFuse']\").id = 'fuseEditorButton'); "
                                  "document.getElementById('fuseEditorButton').scrollIntoView(); 1");
            platform::RunLoop::pumpFor(300);
            int x = 0, y = 0;
            phase = 1;
            round.clicked =
                desktop::pagePointOnScreen(main, evaluate(window.view, desktop::middleScript("fuseEditorButton")), x, y) &&
                desktop::clickAt(x, y);
            return;
        }
        if (phase == 1) {
            // Until the editor's page is filled: busy.
            if (!dialog || !filled(dialog)) {
                // While the editor is being made, the main window shows it (and the editor
                // too, should it come on the screen before its page is filled).
                if (dialog && !round.seenEditor) {
                    round.seenEditor = true;
                    GtkWidget* editor = desktop::shownWindow("Fuse");
                    round.busyBefore = showsBusy(main) && (!editor || showsBusy(editor));
                }
                return;
            }
            phase = 2;
            platform::RunLoop::pumpFor(500);
            GtkWidget* editor = desktop::shownWindow("Fuse");
            round.busyAfter = showsBusy(main) || showsBusy(editor);
            const unsigned long id = desktop::xidOf(editor);
            round.type = desktop::property(id, "_NET_WM_WINDOW_TYPE");
            round.state = desktop::property(id, "_NET_WM_STATE");
            round.owner = desktop::property(id, "WM_TRANSIENT_FOR");
            round.mainId = desktop::hex(desktop::xidOf(main));
            // A click on the main window's Burn: the editor keeps the input.
            int x = 0, y = 0;
            if (desktop::pagePointOnScreen(main, evaluate(window.view, desktop::middleScript("btnBurn")), x, y))
                desktop::clickAt(x, y);
            platform::RunLoop::pumpFor(500);
            desktop::pressKey("F5");
            platform::RunLoop::pumpFor(500);
            round.keptInput = desktop::activeWindow() == id;
            round.burnStarted = !apptest::innerText(window, "protokoll").empty();
            // A setting changed and its byte ticked for writing, then the key.
            dialog->control.updateCheckboxes("Low Fuse|3");
            SHtmlInputElement(dialog->control.getElement("low_fuse_chk_id").getInterface()).put_checked(VARIANT_TRUE);
            desktop::pressKey(round.key);
            return;
        }
        if (phase == 2) {
            if (dialog)
                return;
            round.closed = true;
            platform::RunLoop::pumpFor(300);
            round.fuseLow = evaluate(window.view, "document.getElementById('fuseLow').value");
            round.fuseTicked = evaluate(window.view, "String(document.getElementById('chkFuseLow').checked)");
            phase = 0;
            ready = 20;
            if (++at == rounds.size())
                window.worker.closeMainWindow();
        }
    }, 180000);
    ASSERT_FALSE(run.timedOut);
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.key);
        EXPECT_TRUE(round.clicked);
        EXPECT_TRUE(round.seenEditor);
        EXPECT_TRUE(round.busyBefore);
        EXPECT_FALSE(round.busyAfter);
        EXPECT_NE(round.type.find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos) << round.type;
        EXPECT_NE(round.state.find("_NET_WM_STATE_MODAL"), std::string::npos) << round.state;
        EXPECT_NE(round.owner.find(round.mainId), std::string::npos) << round.owner << " / " << round.mainId;
        EXPECT_TRUE(round.keptInput);
        EXPECT_FALSE(round.burnStarted);
        EXPECT_TRUE(round.closed);
        if (round.applied) {
            EXPECT_EQ(round.fuseLow, "C1");
            EXPECT_EQ(round.fuseTicked, "true");
        }
    }
    // Escape left the values of the first round as they were.
    EXPECT_EQ(rounds[1].fuseLow, rounds[0].fuseLow);
}
