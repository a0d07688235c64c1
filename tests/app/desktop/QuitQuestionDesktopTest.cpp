// Under the window manager openbox: the window closed with Alt+F4 while avrdude burns into
// the STK500v2 simulator asks whether to stop the burn in a plain modal box over the main
// window: a dialog of a fixed size that can be neither minimized nor maximized, which the
// window manager treats as it treats the program's other message boxes. Escape answers No: the burn goes
// on to its OK.
#include "../AppTestHarness.h"
#include "DesktopHarness.h"

#include "DudeLocator.h"
#include "PtyDevice.h"
#include "Stk500v2Sim.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using apptest::AppRun;

} // namespace

TEST(QuitQuestionDesktop, APlainModalBoxOverTheMainWindowThatEscapeAnswersNo)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display";
    if (DudeLocator::findProgram("").isEmpty())
        GTEST_SKIP() << "needs avrdude";
    apptest::HomeFolder home;
    TempFolder programFolder;
    // 1 KB of flash. The simulator answers in a moment, so an optimised build burns it in a
    // fraction of a second: from its 13th piece on the simulator holds its answers until the
    // question was answered (at most 3 s, well within avrdude's own wait), so the burn is
    // still going on when the window is closed.
    const std::string hex = home.folder.write("prog.hex", apptest::countingHex(64));
    Stk500v2Sim sim;
    PtyDevice device;
    std::atomic<int> chunks{0};
    std::atomic<bool> answered{false};
    ASSERT_TRUE(device.start([&](const uint8_t* d, size_t n, const platform::SerialLine&) {
        if (++chunks > 12)
            for (int waited = 0; !answered && waited < 3000; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return sim.receive(d, n);
    }));
    AppRun run({"-burn", "-p=stk500v2", "-c=" + device.path(), "-m=ATmega8", "-f=" + hex}, programFolder.path(), false);
    Fenster window;

    std::string text, type, state, actions, owner, mainId, plainActions, hintsLine;
    bool resizable = true;
    int phase = 0;
    int ready = 0;
    bool inside = false;
    run.run(window, [&] {
        // The step waits itself at times: not again from inside such a wait, but for the
        // plain box, which is looked at from inside its own wait.
        if (phase == 1 && plainActions.empty() && !inside) {
            if (GtkWidget* box = desktop::shownMessageBox()) {
                inside = true;
                platform::RunLoop::pumpFor(500);
                plainActions = desktop::property(desktop::xidOf(box), "_NET_WM_ALLOWED_ACTIONS");
                desktop::pressKey("Return");
                inside = false;
            }
            return;
        }
        if (inside)
            return;
        inside = true;
        struct Leave {
            bool& flag;
            ~Leave() { flag = false; }
        } leave{inside};
        if (phase == 0 && AppRun::pageReady(window) && ++ready == 20) {
            // The main window while its title is still the program's name (a burn puts its
            // progress in front).
            mainId = desktop::hex(desktop::xidOf(desktop::shownWindow("Quelt Zentrim ")));
            // A plain box first, to compare with.
            phase = 1;
            inside = false;
            window.messageBox("Hinweis", "Quelt Zentrim", MB_OK | MB_ICONINFORMATION);
            window.view.getElement("btnBurn").click();
        } else if (phase == 1 && chunks > 12) {
            // The person closes the window as the window manager lets them.
            phase = 2;
            desktop::pressKey("alt+F4");
        } else if (phase == 2 && desktop::shownMessageBox()) {
            phase = 3;
            platform::RunLoop::pumpFor(500);
            GtkWidget* box = desktop::shownMessageBox();
            gchar* shown = nullptr;
            g_object_get(box, "text", &shown, nullptr);
            text = shown ? shown : "";
            g_free(shown);
            resizable = gtk_window_get_resizable(GTK_WINDOW(box));
            const unsigned long id = desktop::xidOf(box);
            type = desktop::property(id, "_NET_WM_WINDOW_TYPE");
            state = desktop::property(id, "_NET_WM_STATE");
            actions = desktop::property(id, "_NET_WM_ALLOWED_ACTIONS");
            owner = desktop::property(id, "WM_TRANSIENT_FOR");
            hintsLine = desktop::property(id, "_MOTIF_WM_HINTS");
            desktop::pressKey("Escape");
            answered = true;
        } else if (phase == 3 && window.view.isIdle() && window.view.lastRunState != 3) {
            phase = 4;
            window.worker.closeMainWindow();
        }
    }, 180000);
    answered = true;
    ASSERT_FALSE(run.timedOut);
    const std::vector<long> hints = desktop::numbers(hintsLine);
    EXPECT_NE(text.find("Brennvorgang"), std::string::npos) << text;
    EXPECT_NE(type.find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos) << type;
    EXPECT_NE(state.find("_NET_WM_STATE_MODAL"), std::string::npos) << state;
    EXPECT_NE(owner.find(mainId), std::string::npos) << owner << " / " << mainId;
    EXPECT_FALSE(resizable);
    EXPECT_NE(actions.find("_NET_WM_ACTION_CLOSE"), std::string::npos) << actions;
    EXPECT_EQ(actions.find("_NET_WM_ACTION_MAXIMIZE"), std::string::npos) << actions;
    // Told so in its Motif hints (flags, functions, decorations): neither function, no
    // button for either in its frame, and a title bar. (openbox keeps offering to minimize
    // any window it manages, whatever the hints say.)
    ASSERT_GE(hints.size(), 3u) << hintsLine;
    EXPECT_EQ(hints[0] & 3, 3) << hintsLine;
    EXPECT_EQ(hints[1] & (1 | 8 | 16), 0) << hintsLine;
    EXPECT_EQ(hints[1] & 32, 32) << hintsLine;
    EXPECT_EQ(hints[2] & (1 | 32 | 64), 0) << hintsLine;
    EXPECT_EQ(hints[2] & 8, 8) << hintsLine;
    EXPECT_EQ(actions.find("_NET_WM_ACTION_RESIZE"), std::string::npos) << actions;
    EXPECT_FALSE(plainActions.empty());
    EXPECT_EQ(actions, plainActions);
    // No: the burn went on to its end.
    EXPECT_EQ(window.view.lastRunState, 1);
    EXPECT_EQ(sim.flash()[0x3F0], 0x3F);
}
