// A line of stations on one PostgreSQL database, as the stations run it: real zentrim
// processes burning into STK500v2 simulators, numbers and rows in a cluster of the test's own.
// Three stations at once with runs killed mid-burn; what refuses a run before any byte (the
// server down, a role without rights, a schema too new, the lot's end, a spool that cannot be
// written); the server stopped during a slow burn and started again; the lot report against
// the rows, as text and as a PDF.
#include "PgCluster.h"
#include "ProductionDb.h"
#include "ProductionTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using prodtest::linesOf;
using prodtest::SimulatedProgrammer;

// Waits for a condition, at most the ceiling; whether it came.
template <typename Condition> bool waitUntil(Condition condition, int ceilingSeconds = 120)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(ceilingSeconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class ProductionDatabase : public prodtest::ProgramTest {
protected:
    void SetUp() override
    {
        if (!prepare(1024))
            return;
        ASSERT_FALSE(PgCluster::binaries().empty()) << "PostgreSQL's server (package postgresql) is not installed";
        ASSERT_TRUE(cluster.create()) << TempFolder::read(cluster.path() + "/initdb.log")
                                      << TempFolder::read(cluster.path() + "/server.log");
        ASSERT_EQ(cluster.sql("CREATE DATABASE line"), "");
    }

    // A station's burn of one board into the series of the line's database.
    std::vector<std::string> burn(const std::string& port, const std::vector<std::string>& more = {},
                                  const std::string& role = "admin") const
    {
        std::vector<std::string> args = {"-burn", "-b", "-k", "-p=TobrixLight", "-m=ATmega8", "-f=prog.hex",
                                         "-db=" + cluster.connection("line", role), "-sn=L7-series",
                                         "-sna=flash:0x1F00", "-snf=ZT-%06d", "-lot=L7", "-operator=ann",
                                         "-c=" + port};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    // The spool in the test's home, unless the case gives another place.
    std::vector<std::string> environment(const std::vector<std::string>& more) const override
    {
        std::vector<std::string> env = ProgramTest::environment(more);
        if (std::none_of(more.begin(), more.end(), [](const std::string& e) { return e.rfind("XDG_STATE_HOME=", 0) == 0; }))
            env.push_back("XDG_STATE_HOME=" + home.file("state"));
        return env;
    }
    std::string rows(const std::string& query) const { return cluster.sql(query, "line"); }

    PgCluster cluster;
};

// Three stations burn ten boards each at once from one series; on each, two runs are killed
// while they write the chip. Every chip's number is unique and has its row with lot, operator
// and stop word; every killed run has its row, without an end; the report counts the rows.
TEST_F(ProductionDatabase, ThreeStationsAtOnceWithKilledRunsLoseNoNumberAndNoRow)
{
    constexpr int kStations = 3;
    constexpr int kBoards = 10;
    struct Burnt {
        std::string port;
        long long serial = -1;
        bool killed = false;
        int exitCode = -1;
        std::string output;
    };
    std::vector<std::vector<Burnt>> burnt(kStations);
    std::vector<std::thread> stations;
    for (int s = 0; s < kStations; ++s)
        stations.emplace_back([&, s] {
            for (int b = 0; b < kBoards; ++b) {
                SimulatedProgrammer station;
                Burnt board;
                if (!station.start()) {
                    board.output = "the simulator did not start";
                    burnt[size_t(s)].push_back(board);
                    continue;
                }
                board.port = station.device.path();
                if (b == 3 || b == 7) {
                    // Killed once the chip has taken its first bytes: the number was taken.
                    station.paced = true;
                    const pid_t pid = startRun(burn(board.port), "killed-" + std::to_string(s) + "-" +
                                                                     std::to_string(b) + ".txt");
                    int status = 0;
                    waitUntil([&] { return station.written.load() || waitpid(pid, &status, WNOHANG) == pid; });
                    kill(pid, SIGKILL);
                    waitpid(pid, &status, 0);
                    board.killed = WIFSIGNALED(status);
                    board.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                } else {
                    const ProgramRun done = run(burn(board.port));
                    board.exitCode = done.exitCode;
                    board.output = done.output;
                }
                board.serial = station.serial();
                burnt[size_t(s)].push_back(board);
            }
        });
    for (std::thread& station : stations)
        station.join();

    // serial|lot|operator|stop|port of every row of the series.
    std::map<long long, std::vector<std::string>> table;
    for (const std::string& line : linesOf(rows("SELECT serial, lot, operator, coalesce(stop, '-'), port, "
                                                "ended_at IS NULL FROM zentrim.burns WHERE series = 'L7-series'"))) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        std::string field;
        while (std::getline(split, field, '|'))
            fields.push_back(field);
        ASSERT_EQ(fields.size(), 6u) << line;
        EXPECT_TRUE(table.emplace(std::stoll(fields[0]), fields).second) << "the number " << fields[0] << " twice";
    }
    std::set<long long> onChips;
    int killed = 0;
    for (const auto& station : burnt)
        for (const Burnt& board : station) {
            SCOPED_TRACE(board.port + "\n" + board.output);
            if (board.killed)
                ++killed;
            else
                EXPECT_EQ(board.exitCode, 0);
            if (board.serial < 0) {
                EXPECT_TRUE(board.killed) << "a board that was not killed has no number";
                continue;
            }
            EXPECT_TRUE(onChips.insert(board.serial).second) << "the number " << board.serial << " is on two chips";
            const auto row = table.find(board.serial);
            ASSERT_NE(row, table.end()) << "the chip's number " << board.serial << " has no row";
            EXPECT_EQ(row->second[1], "L7");
            EXPECT_EQ(row->second[2], "ann");
            EXPECT_EQ(row->second[4], board.port);
            EXPECT_EQ(row->second[3], board.killed ? "-" : "none");
        }
    // Every run took a number and has its row; a killed run's row has no end.
    EXPECT_EQ(table.size(), size_t(kStations * kBoards));
    int withoutEnd = 0;
    for (const auto& row : table)
        withoutEnd += row.second[5] == "t";
    EXPECT_EQ(withoutEnd, killed);
    EXPECT_GT(killed, 0);
    // The numbers are those of a new series: 1 upwards, each once.
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(table.begin()->first, 1);
    EXPECT_EQ(table.rbegin()->first, kStations * kBoards);

    // The report names the rows' counts, as text and in its PDF.
    const std::string good = rows("SELECT count(*) FROM zentrim.burns WHERE series = 'L7-series' AND stop = 'none'");
    const std::string failed =
        rows("SELECT count(*) FROM zentrim.burns WHERE series = 'L7-series' AND stop IS NOT NULL AND stop <> 'none'");
    const ProgramRun report =
        run({"-report", "-db=" + cluster.connection("line"), "-sn=L7-series", "-pdf=report.pdf"});
    ASSERT_EQ(report.exitCode, 0) << report.output;
    EXPECT_NE(report.standard.find("Boards started: 30\n"), std::string::npos) << report.standard;
    EXPECT_NE(report.standard.find("Good: " + good + "\n"), std::string::npos) << report.standard;
    EXPECT_NE(report.standard.find("Failed: " + failed + "\n"), std::string::npos) << report.standard;
    EXPECT_NE(report.standard.find("Numbers taken without a result: " + std::to_string(killed) + "\n"),
              std::string::npos)
        << report.standard;
    const ProgramRun byLot = run({"-report", "-db=" + cluster.connection("line"), "-lot=L7"});
    EXPECT_NE(byLot.standard.find("Boards started: 30\n"), std::string::npos) << byLot.output;
    FILE* pdf = popen(("pdftotext -layout '" + work.file("report.pdf") + "' - 2>&1").c_str(), "r");
    ASSERT_NE(pdf, nullptr);
    std::string shown;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pdf)) > 0)
        shown.append(buffer, n);
    EXPECT_EQ(pclose(pdf), 0) << shown;
    for (const std::string& figure : {std::string("Boards started: 30"), "Good: " + good, "Failed: " + failed,
                                      "Numbers taken without a result: " + std::to_string(killed)})
        EXPECT_TRUE(std::regex_search(shown, std::regex(figure + "(?![0-9])"))) << figure << "\n" << shown;
    EXPECT_NE(shown.find("Good and failed boards per hour"), std::string::npos) << shown;
}

// What the database cannot record refuses the run before the programmer hears a byte: the
// lot's end, a role without rights, a schema newer than the program's, a spool that cannot
// be written, the server stopped.
TEST_F(ProductionDatabase, WhatCannotBeRecordedIsRefusedBeforeAnyByte)
{
    // The schema and a series of two numbers, 5 and 6, taken by two good burns.
    for (int i = 0; i < 2; ++i) {
        SimulatedProgrammer station;
        ASSERT_TRUE(station.start());
        const ProgramRun done = run(burn(station.device.path(), {"-snfirst=5", "-snlast=6"}));
        ASSERT_EQ(done.exitCode, 0) << done.output;
        EXPECT_EQ(station.serial(), 5 + i);
    }
    EXPECT_EQ(cluster.sql("CREATE ROLE clerk LOGIN"), "");
    EXPECT_EQ(cluster.sql("CREATE DATABASE newer"), "");
    EXPECT_EQ(cluster.sql("CREATE SCHEMA zentrim; CREATE TABLE zentrim.meta (version integer, database_id text); "
                          "INSERT INTO zentrim.meta VALUES (2, 'x')",
                          "newer"),
              "");
    work.write("state-is-a-file", "");
    struct Case {
        const char* what;
        std::vector<std::string> more;   // further options
        std::string role;
        std::string database;
        std::vector<std::string> env;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"the lot's end", {"-snlast=6"}, "admin", "line", {}, "The lot is done: its last number 6 has been given"},
        {"a role without rights", {}, "clerk", "line", {}, "permission denied"},
        {"a schema too new", {}, "admin", "newer", {}, "schema zentrim is of version 2; this Zentrim knows up to version 1"},
        {"a spool that cannot be written", {}, "admin", "line", {"XDG_STATE_HOME=" + work.file("state-is-a-file")},
         "The spool file"},
        {"the server stopped", {}, "admin", "line", {}, "No connection to the database"},
    };
    for (const Case& refused : cases) {
        SCOPED_TRACE(refused.what);
        if (refused.said == "No connection to the database") {
            ASSERT_TRUE(cluster.stop());
        }
        SimulatedProgrammer station;
        ASSERT_TRUE(station.start());
        std::vector<std::string> args = burn(station.device.path(), refused.more, refused.role);
        for (std::string& arg : args)
            if (arg.rfind("-db=", 0) == 0)
                arg = "-db=" + cluster.connection(refused.database, refused.role);
        const ProgramRun done = run(args, refused.env);
        EXPECT_EQ(done.exitCode, 1) << done.output;
        EXPECT_NE(done.errors.find(refused.said), std::string::npos) << done.errors;
        EXPECT_NE(done.errors.find("Nothing was burnt."), std::string::npos) << done.errors;
        EXPECT_TRUE(station.device.received().empty()) << "the programmer was contacted";
        EXPECT_EQ(station.serial(), -1);
        // A refused run takes no number and writes no row.
        if (refused.said != "No connection to the database") {
            EXPECT_EQ(rows("SELECT count(*), max(serial) FROM zentrim.burns"), "2|6");
        }
    }
}

// The server stops while a station burns: the burn goes on, its result waits in the spool,
// and the next run that reaches the database writes it there before its own burn.
TEST_F(ProductionDatabase, TheServerStoppedDuringABurnLosesNoResult)
{
    SimulatedProgrammer slow;
    slow.paced = true;
    ASSERT_TRUE(slow.start());
    const pid_t pid = startRun(burn(slow.device.path()), "slow.txt");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitUntil([&] { return slow.written.load(); })) << TempFolder::read(work.file("slow.txt"));
    ASSERT_TRUE(cluster.stop());
    slow.paced = false;
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string output = TempFolder::read(work.file("slow.txt"));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("it is kept in the spool file"), std::string::npos) << output;
    const std::string spool = home.file("state/zentrim/spool.jsonl");
    EXPECT_EQ(linesOf(TempFolder::read(spool)).size(), 1u) << TempFolder::read(spool);
    EXPECT_EQ(slow.serial(), 1);

    ASSERT_TRUE(cluster.start());
    EXPECT_EQ(rows("SELECT ended_at IS NULL, stop IS NULL FROM zentrim.burns WHERE serial = 1"), "t|t");
    SimulatedProgrammer next;
    ASSERT_TRUE(next.start());
    const ProgramRun after = run(burn(next.device.path()));
    ASSERT_EQ(after.exitCode, 0) << after.output;
    EXPECT_NE(after.output.find("1 result from the spool file written to the database."), std::string::npos)
        << after.output;
    EXPECT_EQ(next.serial(), 2);
    EXPECT_EQ(rows("SELECT ended_at IS NOT NULL, stop, bytes_written > 0 FROM zentrim.burns ORDER BY serial"),
              "t|none|t\nt|none|t");
    EXPECT_EQ(TempFolder::read(spool), "");
}

// The report of a burn log file counts as the database's: a board per burn, killed ones
// without a result, the good ones and the failed ones by stop word.
TEST(LotReportOfALog, CountsItsBurnsAsTheDatabaseWould)
{
    if (!zentrimBuilt())
        GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
    TempFolder home;
    TempFolder work;
    work.write("burns.jsonl",
               "{\"time\":\"2026-05-03T14:02:11.250+02:00\",\"lot\":\"L7\",\"serial\":1,\"result\":\"started\"}\n"
               "{\"time\":\"2026-05-03T14:02:11.250+02:00\",\"lot\":\"L7\",\"flashSha256\":\"ab\",\"serial\":1,"
               "\"result\":\"ok\",\"exitCode\":0,\"seconds\":4.5}\n"
               "{\"time\":\"2026-05-03T14:05:00.000+02:00\",\"lot\":\"L7\",\"serial\":2,\"result\":\"started\"}\n"
               "{\"time\":\"2026-05-03T14:06:00.000+02:00\",\"lot\":\"L7\",\"serial\":3,\"result\":\"started\"}\n"
               "{\"time\":\"2026-05-03T14:06:00.000+02:00\",\"lot\":\"L7\",\"flashSha256\":\"ab\",\"serial\":3,"
               "\"result\":\"Verify failed\",\"stop\":\"verify\",\"exitCode\":1,\"seconds\":2}\n"
               "{\"time\":\"2026-05-03T14:07:00.000+02:00\",\"lot\":\"L7\",\"flashSha256\":null,\"serial\":null,"
               "\"result\":\"refused\",\"exitCode\":1,\"seconds\":0}\n"
               "{\"time\":\"2026-05-03T15:07:00.000+02:00\",\"lot\":\"L8\",\"flashSha256\":\"ab\",\"serial\":null,"
               "\"result\":\"ok\",\"exitCode\":0,\"seconds\":1}\n");
    const ProgramRun report =
        runZentrimArgs({"-report", "-log=burns.jsonl", "-lot=L7"}, home.path(), work.path(), 240,
                       {"LC_ALL=C.UTF-8", "TZ=UTC"});
    ASSERT_EQ(report.exitCode, 0) << report.output;
    EXPECT_EQ(report.standard, "Report: burns.jsonl, lot L7\nBoards started: 3\nGood: 1\nFailed: 1\n  verify: 1\n"
                               "Numbers taken without a result: 1\nYield: 50.0 % (good of the boards with a result)\n"
                               "First: 2026-05-03 12:02:11\nLast: 2026-05-03 12:06:02\n");
    // The same as a PDF page, drawn by the report module the program opens for it.
    const ProgramRun pdf = runZentrimArgs({"-report", "-log=burns.jsonl", "-lot=L7", "-pdf=lot.pdf"}, home.path(),
                                          work.path(), 240, {"LC_ALL=C.UTF-8", "TZ=UTC"});
    ASSERT_EQ(pdf.exitCode, 0) << pdf.output;
    EXPECT_EQ(pdf.standard, report.standard);
    FILE* text = popen(("pdftotext -layout '" + work.file("lot.pdf") + "' - 2>&1").c_str(), "r");
    ASSERT_NE(text, nullptr);
    std::string page;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, text)) > 0;)
        page.append(buffer, n);
    pclose(text);
    for (const char* said : {"Report: burns.jsonl, lot L7", "Boards started: 3", "Good and failed boards per hour",
                             "12:00", "Stop words by count", "verify"})
        EXPECT_NE(page.find(said), std::string::npos) << said << "\n" << page;
}

// A numbered run that reached no board (no programmer answered, refused, the lot done) is no
// failed board in the report, as in the window: the yield is that of the boards reached.
TEST(LotReportOfALog, ARunThatReachedNoBoardIsNoFailure)
{
    if (!zentrimBuilt())
        GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
    TempFolder home;
    TempFolder work;
    std::string log;
    const char* results[] = {
        "\"flashSha256\":\"ab\",\"result\":\"ok\",\"stop\":\"none\",\"exitCode\":0",
        "\"flashSha256\":null,\"result\":\"No programmer answered\",\"stop\":\"noAnswer\",\"exitCode\":1",
        "\"flashSha256\":null,\"result\":\"The lot is done\",\"stop\":\"lotDone\",\"exitCode\":1",
        "\"flashSha256\":\"ab\",\"result\":\"Verify failed\",\"stop\":\"verify\",\"exitCode\":1"};
    int serial = 0;
    for (const char* result : results) {
        ++serial;
        const std::string head = "{\"time\":\"2026-05-03T14:0" + std::to_string(serial) +
                                 ":00.000+02:00\",\"lot\":\"L7\",\"serial\":" + std::to_string(serial) + ",";
        log += head + "\"result\":\"started\"}\n" + head + result + ",\"seconds\":1}\n";
    }
    work.write("burns.jsonl", log);
    const ProgramRun report =
        runZentrimArgs({"-report", "-log=burns.jsonl", "-lot=L7"}, home.path(), work.path(), 240,
                       {"LC_ALL=C.UTF-8", "TZ=UTC"});
    ASSERT_EQ(report.exitCode, 0) << report.output;
    EXPECT_EQ(report.standard, "Report: burns.jsonl, lot L7\nBoards started: 4\nGood: 1\nFailed: 1\n  verify: 1\n"
                               "No board reached (no answer, refused, lot done): 2\n"
                               "Numbers taken without a result: 0\nYield: 50.0 % (good of the boards with a result)\n"
                               "First: 2026-05-03 12:01:00\nLast: 2026-05-03 12:04:01\n");
}

// A connection's password never reaches a line the program writes: libpq's words, quoted or
// not, and a URI's user:password@ and ?password=.
TEST(ProductionDatabaseConnection, ItsPasswordIsNeverShown)
{
    const std::pair<const char*, const char*> cases[] = {
        {"host=db dbname=line user=station password=s3cret", "host=db dbname=line user=station password=***"},
        {"host=db password = 's3 cr\\'et' dbname=line", "host=db password = *** dbname=line"},
        {"-db=postgresql://station:s3cret@db:5432/line?sslmode=require", "-db=postgresql://station:***@db:5432/line?sslmode=require"},
        {"postgres://station@db/line?password=s3cret&sslmode=require", "postgres://station@db/line?password=***&sslmode=require"},
        {"host=db dbname=line user=station", "host=db dbname=line user=station"},
        {"postgresql://db/line", "postgresql://db/line"},
    };
    for (const auto& [given, shown] : cases)
        EXPECT_EQ(std::string(ProductionDb::withoutPassword(given).c_str()), shown) << given;
}

// libpq is opened only for a run with a database: with an empty file over it a burn without
// -db writes the chip, and one with -db says which package to install and burns nothing.
TEST(ProductionDatabaseLibrary, OnlyARunWithADatabaseNeedsLibpq)
{
    if (!zentrimBuilt())
        GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
    ASSERT_EQ(std::system("command -v bwrap >/dev/null && bwrap --dev-bind / / true 2>/dev/null"), 0)
        << "needs bubblewrap (bwrap) that may make a mount namespace";
    std::string library;
    for (const char* folder : {"/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib64", "/usr/lib"})
        if (library.empty() && access((std::string(folder) + "/libpq.so.5").c_str(), R_OK) == 0)
            library = std::string(folder) + "/libpq.so.5";
    ASSERT_FALSE(library.empty()) << "libpq.so.5 (package libpq5) is not installed";
    // The file the name leads to is hidden: Debian 13's bubblewrap mounts on no symlink.
    library = std::filesystem::canonical(library).string();
    TempFolder home;
    TempFolder work;
    std::vector<uint8_t> program(64, 0x5A);
    work.write("prog.hex", intelHex(program));
    const std::vector<std::string> hidden = {"--dev-bind", "/", "/", "--ro-bind", "/dev/null", library};
    std::vector<std::string> probe = hidden;
    probe.insert(probe.end(), {"/bin/sh", "-c", "test ! -s '" + library + "'"});
    ASSERT_EQ(runProgramArgs("/usr/bin/bwrap", probe, home.path(), work.path(), 60).exitCode, 0);
    for (const bool withDb : {false, true}) {
        SCOPED_TRACE(withDb ? "with -db" : "without -db");
        SimulatedProgrammer station;
        ASSERT_TRUE(station.start());
        std::vector<std::string> args = hidden;
        args.insert(args.end(), {zentrimProgram(), "-burn", "-b", "-k", "-p=TobrixLight", "-m=ATmega8", "-f=prog.hex",
                                 "-c=" + station.device.path()});
        if (withDb)
            args.insert(args.end(), {"-db=host=/nowhere dbname=line", "-sn=L7", "-sna=flash:0x1F00"});
        const ProgramRun run = runProgramArgs("/usr/bin/bwrap", args, home.path(), work.path(), 240,
                                              {"LC_ALL=C.UTF-8", "XDG_STATE_HOME=" + home.file("state")});
        std::lock_guard<std::mutex> held(station.lock);
        if (withDb) {
            EXPECT_EQ(run.exitCode, 1) << run.output;
            EXPECT_NE(run.output.find("Install the package libpq5."), std::string::npos) << run.output;
            EXPECT_TRUE(station.device.received().empty()) << "the programmer was contacted";
        } else {
            EXPECT_EQ(run.exitCode, 0) << run.output;
            EXPECT_EQ(station.sim->flash().at(0), 0x5A);
        }
    }
}

} // namespace
