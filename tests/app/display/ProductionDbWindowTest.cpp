// On a display (Xvfb), in WebKit: the window's production mode with a line's PostgreSQL
// database (a cluster of the test's own) burns boards through our driver into the STK500v2
// simulator. After each burn the box counts the lot's boards as the database's rows count
// them: also the board another station (the zentrim program without a display, on the same
// series) burnt in between, not the board of another lot, and a failed board whose row has
// its stop word; a run that took no number (its programmer silent) has no row and adds
// nothing. A station started again shows the lot as the database has it before its first
// burn, the numbers left from the series' row, and at the lot's end its files page is free.
// A board no programmer reached is no failed board, with the database or a counter file.
#include "../../workflow/ZentrimProgramRun.h"
#include "PgCluster.h"
#include "ProductionWindowSteps.h"
#include "PtyDevice.h"
#include "Stk500v2Sim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace {

using apptest::AppRun;
using apptest::evaluate;
using apptest::innerText;

// The box's counts, and the same counted from the lot's rows.
struct Totals {
    std::string done, failed, yield, serial;
    std::string rows;   // good|failed of the lot's rows in the database
};

TEST(ProductionModeDatabase, TheLotsTotalsAreItsRowsAlsoThoseOfAnotherStation)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    ASSERT_TRUE(zentrimBuilt()) << "the zentrim program is not built: " << zentrimProgram();
    ASSERT_FALSE(PgCluster::binaries().empty()) << "PostgreSQL's server (package postgresql) is not installed";
    PgCluster cluster;
    ASSERT_TRUE(cluster.create()) << TempFolder::read(cluster.path() + "/initdb.log")
                                  << TempFolder::read(cluster.path() + "/server.log");
    ASSERT_EQ(cluster.sql("CREATE DATABASE line"), "");
    const std::string database = cluster.connection("line");

    // The window's programmer, and the other station's.
    Stk500v2Sim sim;
    std::atomic<bool> silent{false};
    PtyDevice device;
    ASSERT_TRUE(device.start([&](const uint8_t* d, size_t n, const platform::SerialLine&) {
        return silent ? std::vector<uint8_t>() : sim.receive(d, n);
    }));
    Stk500v2Sim otherSim;
    PtyDevice other;
    ASSERT_TRUE(other.start([&](const uint8_t* d, size_t n, const platform::SerialLine&) {
        return otherSim.receive(d, n);
    }));

    apptest::HomeFolder home;
    ScopedEnv state("XDG_STATE_HOME", home.folder.file("state"));
    TempFolder programFolder;
    TempFolder work;
    const std::string hex = work.write("prog.hex", apptest::countingHex(4));
    TempFolder otherHome;
    auto otherStation = [&](const std::string& lot) {
        return runZentrimArgs({"-burn", "-b", "-k", "-p=TobrixLight", "-m=ATmega8", "-f=prog.hex", "-db=" + database,
                               "-sn=L7-series", "-sna=flash:0x1F00", "-snf=ZT-%06d", "-lot=" + lot, "-operator=bo",
                               "-c=" + other.path()},
                              otherHome.path(), work.path(), 240,
                              {"LC_ALL=C.UTF-8", "XDG_STATE_HOME=" + otherHome.file("state")});
    };
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({"-p=TobrixLight", "-c=" + device.path(), "-m=ATmega8", "-db=" + database, "-sn=L7-series",
                "-sna=flash:0x1F00", "-snf=ZT-%06d", "-lot=L7"},
               programFolder.path(), false, true);
    Fenster window;

    auto totals = [&] {
        Totals shown;
        shown.done = innerText(window, "prodDone");
        shown.failed = innerText(window, "prodFailed");
        shown.yield = innerText(window, "prodYield");
        shown.serial = innerText(window, "prodSerial");
        shown.rows = cluster.sql("SELECT count(*) FILTER (WHERE stop = 'none'), "
                                 "count(*) FILTER (WHERE stop <> 'none') FROM zentrim.burns WHERE lot = 'L7'",
                                 "line");
        return shown;
    };
    // The steps after production mode is on: a good board; the other station's boards of this
    // lot and of another; a board whose flash write fails once its number is taken; a board
    // whose programmer is silent (no number, no row); a good board.
    ProductionWindowSteps steps(window, hex, "Ada");
    ProgramRun sameLot, otherLot;
    Totals first, failed, untouched, last;
    const int exitCode = run.run(window, steps.followedBy([&](int step) {
        switch (step) {
        case 0:
            steps.burn();
            return;
        case 1:
            first = totals();
            sameLot = otherStation("L7");
            otherLot = otherStation("L8");
            sim.injectFaultOn(0x13, Stk500v2Sim::Fault::StatusFailed);
            steps.burn();
            return;
        case 2:
            failed = totals();
            silent = true;
            steps.burn();
            return;
        case 3:
            untouched = totals();
            silent = false;
            steps.burn();
            return;
        case 4:
            last = totals();
            window.view.getElement("btnClose").click();
            return;
        default:
            return;
        }
    }));
    ASSERT_FALSE(run.timedOut);
    ASSERT_TRUE(steps.webkit);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(sameLot.exitCode, 0) << sameLot.output;
    EXPECT_EQ(otherLot.exitCode, 0) << otherLot.output;

    EXPECT_EQ(first.rows, "1|0");
    EXPECT_EQ(first.done, "1");
    EXPECT_EQ(first.failed, "0");
    EXPECT_EQ(first.serial, "ZT-000001");

    // The other station's board of this lot counts; its board of lot L8 does not.
    EXPECT_EQ(failed.rows, "2|1");
    EXPECT_EQ(failed.done, "2");
    EXPECT_EQ(failed.failed, "1");
    EXPECT_EQ(failed.yield, "66.7 %");
    EXPECT_EQ(failed.serial, "ZT-000004 (Board fehlgeschlagen)");

    // A run that took no number has no row: the lot's totals stay the database's.
    EXPECT_EQ(untouched.rows, "2|1");
    EXPECT_EQ(untouched.done, "2");
    EXPECT_EQ(untouched.failed, "1");

    EXPECT_EQ(last.rows, "3|1");
    EXPECT_EQ(last.done, "3");
    EXPECT_EQ(last.failed, "1");
    EXPECT_EQ(last.yield, "75.0 %");
    EXPECT_EQ(last.serial, "ZT-000005");

    // Every burn has its row with its end and stop word: the window's with its operator.
    EXPECT_EQ(cluster.sql("SELECT serial, lot, operator, stop FROM zentrim.burns ORDER BY serial", "line"),
              "1|L7|Ada|none\n2|L7|bo|none\n3|L8|bo|none\n4|L7|Ada|failed\n5|L7|Ada|none");
}

// The window's box after the steps of one test, as one line.
std::string boxOf(Fenster& window)
{
    return innerText(window, "prodDone") + "/" + innerText(window, "prodFailed") + "/" +
           innerText(window, "prodYield") + "/" + innerText(window, "prodRemaining") + "/" +
           innerText(window, "prodMark") + "/" +
           evaluate(window, "getComputedStyle(document.getElementById('filesLocked')).display");
}

TEST(ProductionModeDatabase, AStationStartedAgainShowsTheDatabasesLotAndIsFreeAtItsEnd)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    ASSERT_TRUE(zentrimBuilt()) << "the zentrim program is not built: " << zentrimProgram();
    ASSERT_FALSE(PgCluster::binaries().empty()) << "PostgreSQL's server (package postgresql) is not installed";
    PgCluster cluster;
    ASSERT_TRUE(cluster.create()) << TempFolder::read(cluster.path() + "/initdb.log")
                                  << TempFolder::read(cluster.path() + "/server.log");
    ASSERT_EQ(cluster.sql("CREATE DATABASE line"), "");
    const std::string database = cluster.connection("line");

    Stk500v2Sim sim;
    PtyDevice device;
    ASSERT_TRUE(device.start(
        [&](const uint8_t* d, size_t n, const platform::SerialLine&) { return sim.receive(d, n); }));
    Stk500v2Sim otherSim;
    PtyDevice other;
    ASSERT_TRUE(other.start(
        [&](const uint8_t* d, size_t n, const platform::SerialLine&) { return otherSim.receive(d, n); }));

    apptest::HomeFolder home;
    ScopedEnv state("XDG_STATE_HOME", home.folder.file("state"));
    TempFolder programFolder;
    TempFolder work;
    const std::string hex = work.write("prog.hex", apptest::countingHex(4));
    TempFolder otherHome;
    // The other station makes the series, of three numbers, and burns a board of the lot.
    auto otherStation = [&] {
        return runZentrimArgs({"-burn", "-b", "-k", "-p=TobrixLight", "-m=ATmega8", "-f=prog.hex", "-db=" + database,
                               "-sn=L9-series", "-snlast=3", "-sna=flash:0x1F00", "-snf=ZT-%06d", "-lot=L9",
                               "-operator=bo", "-c=" + other.path()},
                              otherHome.path(), work.path(), 240,
                              {"LC_ALL=C.UTF-8", "XDG_STATE_HOME=" + otherHome.file("state")});
    };
    const ProgramRun made = otherStation();
    ASSERT_EQ(made.exitCode, 0) << made.output;

    // The window's station gives no last number: the series' row has it.
    const std::vector<std::string> args = {"-p=TobrixLight", "-c=" + device.path(), "-m=ATmega8", "-db=" + database,
                                           "-sn=L9-series", "-sna=flash:0x1F00", "-snf=ZT-%06d", "-lot=L9"};
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    std::string ticked, burnt;
    {
        AppRun run(args, programFolder.path(), false, true);
        Fenster window;
        ProductionWindowSteps steps(window, hex, "Ada");
        bool done = false;
        const int exitCode = run.run(window, steps.followedBy([&](int) {
            // Production mode switched on reads the lot: the other station's board is there.
            if (done || innerText(window, "prodDone") != "1")
                return;
            done = true;
            ticked = boxOf(window);
            steps.burn();
            burnt = boxOf(window);
            window.view.getElement("btnClose").click();
        }));
        ASSERT_FALSE(run.timedOut) << boxOf(window);
        ASSERT_TRUE(steps.webkit);
        EXPECT_EQ(exitCode, 0);
    }
    EXPECT_EQ(ticked, "1/0/100.0 %/2//block");
    EXPECT_EQ(burnt, "2/0/100.0 %/1/OK/block");

    // Meanwhile the other station burns the lot's last board.
    const ProgramRun last = otherStation();
    ASSERT_EQ(last.exitCode, 0) << last.output;

    // The station started again: the database's lot from the start, done; the files page is
    // free; a board more is refused untouched: no mark, no failure.
    std::string restored, lotDone, refused, flashField, reason;
    {
        AppRun again(args, programFolder.path(), false, true);
        Fenster restarted;
        bool done = false;
        const int exitCode = again.run(restarted, [&] {
            if (done || !AppRun::pageReady(restarted) || !restarted.view.isIdle())
                return;
            done = true;
            restored = boxOf(restarted);
            lotDone = innerText(restarted, "prodLotDone");
            flashField = evaluate(restarted, "String(document.getElementById('dateiFlash').disabled)");
            // The files page is free: the flash file is chosen again, as a person does.
            evaluate(restarted, "document.getElementById('dateiFlash').value = '" + hex +
                                    "'; var box = document.getElementById('chkFlash'); if (!box.checked) box.click(); 1");
            restarted.view.runBurn();
            refused = boxOf(restarted);
            reason = innerText(restarted, "prodReason");
            restarted.view.getElement("btnClose").click();
        });
        ASSERT_FALSE(again.timedOut);
        EXPECT_EQ(exitCode, 1);
    }
    EXPECT_EQ(restored, "3/0/100.0 %/0//none");
    EXPECT_NE(lotDone.find('3'), std::string::npos) << lotDone;
    EXPECT_EQ(flashField, "false");
    EXPECT_EQ(refused, "3/0/100.0 %/0//none") << reason;
    EXPECT_EQ(cluster.sql("SELECT serial, operator, stop FROM zentrim.burns ORDER BY serial", "line"),
              "1|bo|none\n2|Ada|none\n3|bo|none");
}

// The box after each of the same burns, on either road: a good board; a board whose
// programmer is silent (a station's fault, no board touched); a board whose flash write
// fails once its number is taken.
const std::vector<std::string> kSameBurns = {"1/0/100.0 %/\x96/OK/block", "1/0/100.0 %/\x96/FEHLER/block",
                                             "1/1/50.0 %/\x96/FEHLER/block"};

std::vector<std::string> boxesOfTheSameBurns(bool withDatabase)
{
    std::vector<std::string> boxes;
    std::optional<PgCluster> cluster;
    std::string database;
    if (withDatabase) {
        EXPECT_FALSE(PgCluster::binaries().empty()) << "PostgreSQL's server (package postgresql) is not installed";
        cluster.emplace();
        if (!cluster->create() || cluster->sql("CREATE DATABASE line") != "") {
            ADD_FAILURE() << TempFolder::read(cluster->path() + "/server.log");
            return boxes;
        }
        database = cluster->connection("line");
    }
    Stk500v2Sim sim;
    std::atomic<bool> silent{false};
    PtyDevice device;
    if (!device.start([&](const uint8_t* d, size_t n, const platform::SerialLine&) {
            return silent ? std::vector<uint8_t>() : sim.receive(d, n);
        })) {
        ADD_FAILURE() << "no simulator";
        return boxes;
    }
    apptest::HomeFolder home;
    ScopedEnv state("XDG_STATE_HOME", home.folder.file("state"));
    TempFolder programFolder;
    TempFolder work;
    const std::string hex = work.write("prog.hex", apptest::countingHex(4));
    const std::string series = withDatabase ? std::string("L5-series") : work.write("counter.txt", "1\n");
    std::vector<std::string> args = {"-p=TobrixLight", "-c=" + device.path(), "-m=ATmega8", "-sn=" + series,
                                     "-sna=flash:0x1F00", "-snf=ZT-%06d", "-lot=L5"};
    if (withDatabase)
        args.push_back("-db=" + database);
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run(args, programFolder.path(), false, true);
    Fenster window;
    ProductionWindowSteps steps(window, hex, "Ada");
    run.run(window, steps.followedBy([&](int step) {
        if (step > 0)
            boxes.push_back(boxOf(window));
        silent = step == 1;
        if (step == 2)
            sim.injectFaultOn(0x13, Stk500v2Sim::Fault::StatusFailed);
        if (step < 3)
            steps.burn();
        else
            window.view.getElement("btnClose").click();
    }));
    EXPECT_FALSE(run.timedOut);
    return boxes;
}

TEST(ProductionModeDatabase, ABoardNoProgrammerReachedIsNoFailureWithTheDatabase)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    EXPECT_EQ(boxesOfTheSameBurns(true), kSameBurns);
}

TEST(ProductionModeDatabase, ABoardNoProgrammerReachedIsNoFailureWithACounterFile)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    EXPECT_EQ(boxesOfTheSameBurns(false), kSameBurns);
}

} // namespace
