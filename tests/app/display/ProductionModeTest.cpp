// On a display (Xvfb), in WebKit: the window's production mode through our driver into the
// STK500v2 simulator, a lot of two numbers. While the lot runs the files page is locked; the
// box counts done and failed boards and their yield, shows the numbers left in the lot, and
// a failed run's mark carries its reason (a silent programmer touched no board: no failed one). When the lot is done the box says so and the
// files page is free again; a board refused then was not touched: no failure, no mark. The
// station's launcher starts the window again with its options: production mode, operator and
// counts are still there.
#include "ProductionWindowSteps.h"
#include "PtyDevice.h"
#include "Stk500v2Sim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

using apptest::AppRun;
using apptest::evaluate;
using apptest::innerText;

// What the page shows at one moment.
struct Shown {
    std::string done, failed, yield, remaining, mark, reason, lotDone, filesLocked, flashField;
};

Shown shownOf(Fenster& window)
{
    Shown shown;
    shown.done = innerText(window, "prodDone");
    shown.failed = innerText(window, "prodFailed");
    shown.yield = innerText(window, "prodYield");
    shown.remaining = innerText(window, "prodRemaining");
    shown.mark = innerText(window, "prodMark");
    shown.reason = innerText(window, "prodReason");
    shown.lotDone = innerText(window, "prodLotDone");
    shown.filesLocked = evaluate(window, "getComputedStyle(document.getElementById('filesLocked')).display");
    shown.flashField = evaluate(window, "String(document.getElementById('dateiFlash').disabled)");
    return shown;
}

TEST(ProductionMode, TheLotLocksTheFilesPageCountsItsBoardsAndMarksAFailureWithItsReason)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    Stk500v2Sim sim;
    std::atomic<bool> silent{false};
    PtyDevice device;
    ASSERT_TRUE(device.start([&](const uint8_t* d, size_t n, const platform::SerialLine&) {
        return silent ? std::vector<uint8_t>() : sim.receive(d, n);
    }));

    apptest::HomeFolder home;
    TempFolder programFolder;
    TempFolder work;
    const std::string hex = work.write("prog.hex", apptest::countingHex(4));
    const std::string counter = work.write("counter.txt", "1000\n");
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({"-p=TobrixLight", "-c=" + device.path(), "-m=ATmega8", "-sn=" + counter,
                "-sna=flash:0x1F00", "-snf=ZT-%06d", "-snlast=1001", "-lot=L1", "-log=" + work.file("burns.jsonl")},
               programFolder.path(), false);
    Fenster window;

    // The steps after production mode is on: a good board; a board whose programmer is silent;
    // a good board, the last of the lot.
    ProductionWindowSteps steps(window, hex, "Ada");
    Shown before, afterGood, afterFail, afterLast, afterRefused;
    int exitCode = run.run(window, steps.followedBy([&](int step) {
        switch (step) {
        case 0:
            before = shownOf(window);
            steps.burn();
            return;
        case 1:
            afterGood = shownOf(window);
            silent = true;
            steps.burn();
            return;
        case 2:
            afterFail = shownOf(window);
            silent = false;
            steps.burn();
            return;
        case 3:
            // One board more than the lot has numbers.
            afterLast = shownOf(window);
            steps.burn();
            return;
        case 4:
            afterRefused = shownOf(window);
            window.view.getElement("btnClose").click();
            return;
        default:
            return;
        }
    }));
    ASSERT_FALSE(run.timedOut);
    // The window's last run was the refused one.
    EXPECT_EQ(exitCode, 1);
    ASSERT_TRUE(steps.webkit);

    EXPECT_EQ(before.filesLocked, "block");
    EXPECT_EQ(before.flashField, "true");
    EXPECT_EQ(before.remaining, "2");

    EXPECT_EQ(afterGood.done, "1");
    EXPECT_EQ(afterGood.failed, "0");
    EXPECT_EQ(afterGood.yield, "100.0 %");
    EXPECT_EQ(afterGood.remaining, "1");
    EXPECT_EQ(afterGood.mark, "OK");
    EXPECT_EQ(afterGood.reason, "");

    // The silent programmer reached no board: a station's fault, no failed board. It took no
    // number.
    EXPECT_EQ(afterFail.failed, "0");
    EXPECT_EQ(afterFail.yield, "100.0 %");
    EXPECT_EQ(afterFail.remaining, "1");
    EXPECT_EQ(afterFail.mark, "FEHLER");
    EXPECT_FALSE(afterFail.reason.empty());
    EXPECT_EQ(afterFail.filesLocked, "block");

    EXPECT_EQ(afterLast.done, "2");
    EXPECT_EQ(afterLast.yield, "100.0 %");
    EXPECT_EQ(afterLast.remaining, "0");
    EXPECT_NE(afterLast.lotDone.find("1001"), std::string::npos) << afterLast.lotDone;
    // The lot is done: the files page is free again.
    EXPECT_EQ(afterLast.filesLocked, "none");
    EXPECT_EQ(afterLast.flashField, "false");
    EXPECT_EQ(TempFolder::read(counter), "1002\n");

    EXPECT_EQ(afterRefused.done, "2");
    EXPECT_EQ(afterRefused.failed, "0");
    EXPECT_EQ(afterRefused.yield, "100.0 %");
    EXPECT_EQ(afterRefused.mark, "");
    EXPECT_EQ(afterRefused.reason, "");
    EXPECT_NE(afterRefused.lotDone.find("1001"), std::string::npos) << afterRefused.lotDone;
    EXPECT_EQ(TempFolder::read(counter), "1002\n");

    // The launcher starts the station again, with the same options.
    AppRun again({"-p=TobrixLight", "-c=" + device.path(), "-m=ATmega8", "-sn=" + counter, "-sna=flash:0x1F00",
                  "-snf=ZT-%06d", "-snlast=1001", "-lot=L1", "-log=" + work.file("burns.jsonl")},
                 programFolder.path(), false);
    Fenster restarted;
    Shown restored;
    std::string production, operatorName;
    exitCode = again.run(restarted, [&] {
        if (!production.empty() || !AppRun::pageReady(restarted))
            return;
        restored = shownOf(restarted);
        production = evaluate(restarted, "String(document.getElementById('chkProduction').checked)");
        operatorName = evaluate(restarted, "document.getElementById('operator').value");
        restarted.view.getElement("btnClose").click();
    });
    ASSERT_FALSE(again.timedOut);
    EXPECT_EQ(production, "true");
    EXPECT_EQ(operatorName, "Ada");
    EXPECT_EQ(restored.done, "2");
    EXPECT_EQ(restored.failed, "0");
    EXPECT_EQ(restored.yield, "100.0 %");
}

} // namespace
