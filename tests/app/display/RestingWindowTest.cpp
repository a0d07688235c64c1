// On a display (Xvfb), in WebKit: a window left alone asks its web process nothing. Two
// seconds of its 200 ms refresh go by without a single call that waits for the page; a
// program file's name typed into its field afterwards still shows that file's preview.
#include "../AppTestHarness.h"

#include "IntelHexText.h"
#include "WebKitPageHost.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using apptest::AppRun;
using apptest::evaluate;

TEST(RestingWindow, TicksWithNothingNewCallNothingInThePageAndATypedFileStillShows)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    apptest::HomeFolder home;
    TempFolder programFolder;
    TempFolder files;
    const std::string hex = files.write("blink.hex", intelHex({0x0C, 0x94, 0x34, 0x00, 0xAB, 0xCD}));
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({}, programFolder.path(), false);
    Fenster window;

    int steps = 0;
    int phase = 0;
    unsigned long before = 0;
    unsigned long restingCalls = 0;
    std::string preview;
    int exitCode = run.run(window, [&] {
        ++steps;
        if (phase == 0) {
            // The page is there, filled, and has had a second to settle.
            if (!AppRun::pageReady(window))
                return;
            phase = 1;
            steps = 0;
            return;
        }
        if (phase == 1) {
            if (steps < 20)
                return;
            before = WebKitPageHost::roundTrips();
            phase = 2;
            steps = 0;
            return;
        }
        if (phase == 2) {
            // Ten ticks of the refresh, the window left alone.
            if (steps < 40)
                return;
            restingCalls = WebKitPageHost::roundTrips() - before;
            std::string code = "tabSelect('mytab','filesearch'); var e = document.getElementById('dateiFlash'); "
                               "e.focus(); e.value = '" + hex + "'; e.dispatchEvent(new Event('input')); 'ok'";
            evaluate(window, code);
            phase = 3;
            steps = 0;
            return;
        }
        preview = evaluate(window, "document.getElementById('viewFileFlash').innerText.replace(/\\u00a0/g, ' ')");
        if (preview.find("0C 94 34 00") == std::string::npos && steps < 100)
            return;
        window.view.getElement("btnClose").click();
    });
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(restingCalls, 0u);
    EXPECT_NE(preview.find("0C 94 34 00"), std::string::npos) << preview;
}

} // namespace
