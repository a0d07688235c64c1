// On a display (Xvfb), in WebKit: the window's production mode through our driver into the
// STK500v2 simulator.
// - A lot of two numbers. While the lot runs the files page is locked; the box counts done
//   and failed boards and their yield, shows the numbers left in the lot, and a failed
//   board's mark carries its reason (a silent programmer touched no board: no failed one).
//   When the lot is done the box says so and the files page is free again; a board refused
//   then was not touched: no failure, no mark. The station's
//   launcher starts the window again with its options: production mode, operator and counts
//   are still there.
// - A lot of five with one board whose verify fails: a sixth board, refused after the lot's
//   end, leaves the counts, the yield (80 %) and the saved counts as the five made them.
// - A launcher that names the lot's flash file without -burn: in production mode the file
//   stands on the Files page and the operator's burn writes it.
// - Through avrdude, with the serial number alone in the EEPROM: the bars count the bytes
//   written, as the burn log does.
#include "ProductionWindowSteps.h"
#include "PtyDevice.h"
#include "Stk500v2Sim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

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

// A station: the programmer on a pseudo-terminal with the board on it now (a good one, one
// whose flash keeps 0x5A at address 0 so that its verify fails, or none answering), the lot's
// firmware, a counter file and a burn log.
struct Station {
    Stk500v2Sim good;
    Stk500v2Sim faulty;
    std::atomic<Stk500v2Sim*> board{&good};
    std::atomic<bool> silent{false};
    PtyDevice device;
    bool started = false;
    apptest::HomeFolder home;
    TempFolder programFolder;
    TempFolder work;
    std::string hex = work.write("prog.hex", apptest::countingHex(4));
    std::string counter = work.write("counter.txt", "1000\n");
    ScriptedPresenter presenter;
    ScopedPresenter scoped{presenter};

    Station()
    {
        faulty.setStuckFlashByte(0, 0x5A);
        started = device.start([this](const uint8_t* d, size_t n, const platform::SerialLine&) {
            return silent ? std::vector<uint8_t>() : board.load()->receive(d, n);
        });
    }
    // The launcher's command line of a lot up to the number last, and what it adds.
    std::vector<std::string> lot(const std::string& last, const std::vector<std::string>& more = {}) const
    {
        std::vector<std::string> args = {"-p=TobrixLight", "-c=" + device.path(), "-m=ATmega8", "-sn=" + counter,
                                          "-sna=flash:0x1F00", "-snf=ZT-%06d", "-snlast=" + last, "-lot=L1",
                                          "-log=" + work.file("burns.jsonl")};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    // The settings file as the window left it.
    std::string settings() const { return TempFolder::read(home.folder.file("config/Qox/zentrim.cfg")); }
};

TEST(ProductionMode, TheLotLocksTheFilesPageCountsItsBoardsAndMarksAFailureWithItsReason)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    Station station;
    ASSERT_TRUE(station.started);
    std::atomic<bool>& silent = station.silent;
    const std::string& counter = station.counter;
    AppRun run(station.lot("1001"), station.programFolder.path(), false);
    Fenster window;

    // The steps after production mode is on: a good board; a board whose programmer is silent;
    // a good board, the last of the lot.
    ProductionWindowSteps steps(window, station.hex, "Ada");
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
    AppRun again(station.lot("1001"), station.programFolder.path(), false);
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

TEST(ProductionMode, ALotOfFiveWithOneFailedBoardYieldsEightyPercentAlsoAfterASixthIsRefused)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    Station station;
    ASSERT_TRUE(station.started);
    AppRun run(station.lot("1004"), station.programFolder.path(), false);
    Fenster window;

    // Six boards: two good, one whose verify fails (it took its number), two good, and a sixth
    // after the lot's last number.
    ProductionWindowSteps steps(window, station.hex, "Ada");
    Shown afterFail, afterFifth, afterSixth;
    std::string savedAfterFifth;
    int exitCode = run.run(window, steps.followedBy([&](int step) {
        if (step == 3)
            afterFail = shownOf(window);
        if (step == 5) {
            afterFifth = shownOf(window);
            savedAfterFifth = station.settings();
        }
        if (step == 6) {
            afterSixth = shownOf(window);
            window.view.getElement("btnClose").click();
            return;
        }
        if (step > 6)
            return;
        station.board = step == 2 ? &station.faulty : &station.good;
        steps.burn();
    }));
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(exitCode, 1);
    ASSERT_TRUE(steps.webkit);

    EXPECT_EQ(afterFail.done, "2");
    EXPECT_EQ(afterFail.failed, "1");
    EXPECT_EQ(afterFail.mark, "FEHLER");
    EXPECT_FALSE(afterFail.reason.empty());
    // The failed board used its number.
    EXPECT_EQ(afterFail.remaining, "2");

    for (const Shown* shown : {&afterFifth, &afterSixth}) {
        EXPECT_EQ(shown->done, "4");
        EXPECT_EQ(shown->failed, "1");
        EXPECT_EQ(shown->yield, "80.0 %");
        EXPECT_EQ(shown->remaining, "0");
        EXPECT_NE(shown->lotDone.find("1004"), std::string::npos) << shown->lotDone;
    }
    EXPECT_EQ(afterFifth.mark, "OK");
    // The sixth board was not touched: no mark, no reason.
    EXPECT_EQ(afterSixth.mark, "");
    EXPECT_EQ(afterSixth.reason, "");
    EXPECT_EQ(TempFolder::read(station.counter), "1005\n");
    // The failed board got the lot's third number.
    const std::vector<uint8_t> failedFlash = station.faulty.flash();
    ASSERT_GE(failedFlash.size(), size_t(0x1F09));
    EXPECT_EQ(std::string(failedFlash.begin() + 0x1F00, failedFlash.begin() + 0x1F09), "ZT-001002");

    // What the station keeps for its next start: the counts the five boards made.
    for (const std::string& saved : {savedAfterFifth, station.settings()}) {
        EXPECT_NE(saved.find("prodDone=4\n"), std::string::npos) << saved;
        EXPECT_NE(saved.find("prodFailed=1\n"), std::string::npos) << saved;
    }
}

TEST(ProductionMode, ALauncherWithoutBurnPresetsTheLotsFlashFile)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    Station station;
    ASSERT_TRUE(station.started);
    // The station was left in production mode.
    station.home.folder.write("config/Qox/zentrim.cfg", "[Data]\nchkProduction=TRUE\noperator=Ada\n");
    AppRun run(station.lot("1001", {"-f=" + station.hex}), station.programFolder.path(), false);
    Fenster window;

    std::string production, field, ticked, locked;
    bool burnt = false;
    bool closing = false;
    int burnState = -1;
    run.run(window, [&] {
        if (!AppRun::pageReady(window) || !window.view.isIdle())
            return;
        if (!burnt) {
            production = evaluate(window, "String(document.getElementById('chkProduction').checked)");
            field = evaluate(window, "document.getElementById('dateiFlash').value");
            ticked = evaluate(window, "String(document.getElementById('chkFlash').checked)");
            locked = evaluate(window, "getComputedStyle(document.getElementById('filesLocked')).display");
            // The operator's burn.
            burnt = true;
            window.view.runBurn();
            burnState = window.view.lastRunState;
            return;
        }
        if (closing)
            return;
        closing = true;
        window.view.getElement("btnClose").click();
    });
    ASSERT_FALSE(run.timedOut);
    // The burn succeeded.
    EXPECT_EQ(burnState, 1);
    EXPECT_EQ(production, "true");
    EXPECT_EQ(field, station.hex);
    EXPECT_EQ(ticked, "true");
    EXPECT_EQ(locked, "block");
    // The firmware and the lot's first number are on the board.
    const std::vector<uint8_t> flash = station.good.flash();
    ASSERT_GE(flash.size(), size_t(0x1F09));
    EXPECT_EQ(flash[0x11], 0x02);
    EXPECT_EQ(std::string(flash.begin() + 0x1F00, flash.begin() + 0x1F09), "ZT-001000");
    EXPECT_EQ(TempFolder::read(station.counter), "1001\n");
}

TEST(ProductionMode, ThroughAvrdudeTheBarsCountTheBytesTheLogSaysWritten)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    if (std::system("command -v avrdude >/dev/null") != 0)
        GTEST_SKIP() << "needs avrdude";
    Station station;
    ASSERT_TRUE(station.started);
    // Only the serial number goes into the EEPROM, at 0x10: 9 bytes, not the 25 up to its end.
    const std::string log = station.work.file("burns.jsonl");
    AppRun run({"-burn", "-b", "-p=stk500v2", "-c=" + station.device.path(), "-m=ATmega8", "-f=" + station.hex,
                "-sn=" + station.counter, "-sna=eeprom:0x10", "-snf=ZT-%06d", "-log=" + log},
               station.programFolder.path(), false);
    Fenster window;

    std::string eepromBar, flashBar, output;
    int exitCode = run.run(window, [&] {
        if (!AppRun::pageReady(window) || !window.view.isIdle() || window.view.lastRunState != 1)
            return;
        if (!eepromBar.empty())
            return;
        eepromBar = innerText(window, "progressEepromDone") + "/" + innerText(window, "progressEepromTotal");
        flashBar = innerText(window, "progressFlashDone") + "/" + innerText(window, "progressFlashTotal");
        output = innerText(window, "output") + innerText(window, "protokoll");
        window.view.getElement("btnClose").click();
    });
    ASSERT_FALSE(run.timedOut) << output;
    EXPECT_EQ(exitCode, 0) << output;
    const std::vector<uint8_t> eeprom = station.good.eeprom();
    ASSERT_GE(eeprom.size(), size_t(0x19));
    EXPECT_EQ(std::string(eeprom.begin() + 0x10, eeprom.begin() + 0x19), "ZT-001000");

    EXPECT_EQ(eepromBar, "9/9") << output;
    EXPECT_EQ(flashBar, "64/64") << output;
    const std::string records = TempFolder::read(log);
    EXPECT_NE(records.find("\"eepromBytes\":9,"), std::string::npos) << records;
    EXPECT_NE(records.find("\"flashBytes\":64,"), std::string::npos) << records;
}

} // namespace
