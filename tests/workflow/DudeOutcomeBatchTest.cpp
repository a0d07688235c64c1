// Batch burns through avrdude as a user starts them (the real program, a home and a
// temporary folder of the test's own): a fuse byte the part's avrdude.conf entry lacks is
// refused before the programmer hears a byte; a failing avrdude run ends with avrdude's own
// error line, in the output and in the result file; avrdude's version is asked once and
// kept in the cache folder until the program changes, and a cache that cannot be written
// changes nothing else.
#include "PtyDevice.h"
#include "Stk500v2Sim.h"
#include "TempFolder.h"
#include "ZentrimProgramRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const char* const kProgram = ":100000000C9434000C9446000C9446000C9446006A\n:00000001FF\n";

bool avrdudeThere()
{
    return std::system("command -v avrdude >/dev/null 2>&1") == 0;
}

// The last line of the text that holds more than blanks.
std::string lastLine(const std::string& text)
{
    const size_t end = text.find_last_not_of(" \r\n\t");
    if (end == std::string::npos)
        return std::string();
    const size_t newline = text.find_last_of('\n', end);
    const size_t start = newline == std::string::npos ? 0 : newline + 1;
    return text.substr(start, end + 1 - start);
}

// The value of error= in the [result] section.
std::string resultError(const std::string& result)
{
    const size_t at = result.find("\nerror=");
    if (at == std::string::npos)
        return std::string();
    const size_t end = result.find('\n', at + 1);
    return result.substr(at + 7, end == std::string::npos ? std::string::npos : end - at - 7);
}

class DudeOutcomeBatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!zentrimBuilt())
            GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
        work.write("prog.hex", kProgram);
    }
    ProgramRun run(std::vector<std::string> args, const std::vector<std::string>& env = {})
    {
        std::vector<std::string> all = env;
        all.push_back("TMPDIR=" + tmp.path());
        return runZentrimArgs(args, home.path(), work.path(), 240, all);
    }

    TempFolder home;
    TempFolder work;
    TempFolder tmp;
};

// The own ways refuse these bytes before the port is opened; avrdude would contact the
// programmer, then pass over the job ("skipping -U lfuse") and end with 0.
TEST_F(DudeOutcomeBatch, AFuseByteThePartLacksIsRefusedBeforeTheProgrammerHearsAByte)
{
    if (!avrdudeThere())
        GTEST_SKIP() << "avrdude is not installed";
    struct Case {
        const char* mcu;
        std::vector<std::string> more;
    };
    const Case cases[] = {
        {"AT90S8515", {"-fl=FF"}},
        {"AT90S8515", {"-fl=FF", "-f=prog.hex"}},
        {"AT90S2313", {"-fl=FF", "-l=FC"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mcu) + " " + c.more.front());
        Stk500v2Sim sim(Stk500v2Sim::targetOf(c.mcu));
        PtyDevice device;
        ASSERT_TRUE(device.start([&](const uint8_t* d, size_t n, const platform::SerialLine&) {
            return sim.receive(d, n);
        }));
        std::vector<std::string> args = {"-burn", "-b", "-k", "-p=stk500v2", "-c=" + device.path(),
                                         std::string("-m=") + c.mcu, "-o=result.ini"};
        args.insert(args.end(), c.more.begin(), c.more.end());
        const ProgramRun r = run(args);
        ASSERT_FALSE(r.timedOut) << r.output;
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.errors.find("hat kein Fuse-Byte lfuse"), std::string::npos) << r.output;
        EXPECT_NE(r.errors.find("Es wurde nichts gebrannt."), std::string::npos) << r.output;
        EXPECT_FALSE(hasOkLine(r.output)) << r.output;
        EXPECT_TRUE(sim.sequencesReceived().empty());
        EXPECT_EQ(sim.framesAnswered(), 0);
        EXPECT_NE(resultError(TempFolder::read(work.file("result.ini"))).find("lfuse"), std::string::npos);
        device.stop();
    }
}

TEST_F(DudeOutcomeBatch, AFailingAvrdudeRunEndsWithAvrdudesOwnErrorLine)
{
    if (!avrdudeThere())
        GTEST_SKIP() << "avrdude is not installed";
    struct Case {
        std::vector<std::string> args;
        const char* said;   // avrdude's words
        bool refusesProgrammingMode;   // the programmer on the line refuses to enter it
    };
    const Case cases[] = {
        // A programmer that answers, but never enters programming mode: its refusal, not what
        // avrdude tried as it gave up ("unable to leave programming mode").
        {{"-p=stk500v2"}, "error: command failed", true},
        // A programmer avrdude does not take on that port (a serial line, no SPI device).
        {{"-p=sonst", "-ps=linuxspi"}, "avrdude", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        Stk500v2Sim sim(Stk500v2Sim::targetOf("ATmega8"));
        if (c.refusesProgrammingMode)
            sim.injectFaultOn(0x10, Stk500v2Sim::Fault::StatusFailed, 0, true);
        PtyDevice device;
        ASSERT_TRUE(device.start([&](const uint8_t* d, size_t n, const platform::SerialLine&) {
            return sim.receive(d, n);
        }));
        std::vector<std::string> args = {"-burn", "-b", "-k", "-m=ATmega8", "-f=prog.hex", "-o=result.ini",
                                         "-c=" + device.path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramRun r = run(args);
        device.stop();
        ASSERT_FALSE(r.timedOut) << r.output;
        EXPECT_EQ(r.exitCode, 1) << r.output;
        const std::string last = lastLine(r.output);
        EXPECT_EQ(last.rfind("avrdude", 0), 0u) << r.output;
        EXPECT_NE(last.find(" error"), std::string::npos) << r.output;
        EXPECT_NE(last.find(c.said), std::string::npos) << r.output;
        EXPECT_EQ(lastLine(r.errors), last) << r.errors;
        const std::string error = resultError(TempFolder::read(work.file("result.ini")));
        EXPECT_NE(error.find("Fehler: avrdude hat mit dem Fehlercode 1 geendet."), std::string::npos) << error;
        EXPECT_NE(error.find(last), std::string::npos) << error;
    }
}

class DudeVersionCache : public DudeOutcomeBatch {
protected:
    void SetUp() override
    {
        DudeOutcomeBatch::SetUp();
        if (IsSkipped())
            return;
        standIn("7.1");
    }
    // A stand-in avrdude on PATH: it notes each time it is asked its version, and the
    // arguments of every other run, and ends with 0.
    void standIn(const std::string& version)
    {
        const std::string path = bin.write("avrdude",
                                           "#!/bin/sh\n"
                                           "if [ \"$1\" = \"-?\" ]; then echo asked >> '" + bin.file("asked") + "';\n"
                                           "  echo 'avrdude version " + version + ", URL: none' >&2; exit 0; fi\n"
                                           "echo \"$*\" >> '" + bin.file("runs") + "'\n"
                                           "exit 0\n");
        ::chmod(path.c_str(), 0755);
    }
    int asked() const
    {
        const std::string text = TempFolder::read(bin.file("asked"));
        return int(std::count(text.begin(), text.end(), '\n'));
    }
    std::string lastRun() const { return lastLine(TempFolder::read(bin.file("runs"))); }
    // Whether avrdude's last run had -u among its arguments (a word of its own: the
    // temporary folder's random name may hold "-u" too).
    bool lastRunOverridesFuseChecks() const
    {
        std::istringstream words(lastRun());
        std::string word;
        while (words >> word)
            if (word == "-u")
                return true;
        return false;
    }
    // A burn through the stand-in, on a serial line nobody answers on (the stand-in does not
    // open it).
    ProgramRun burn()
    {
        const char* path = std::getenv("PATH");
        if (line.path().empty()) {
            EXPECT_TRUE(line.start());
        }
        return run({"-burn", "-b", "-k", "-p=stk500v2", "-c=" + line.path(), "-m=ATmega8", "-f=prog.hex"},
                   {"PATH=" + bin.path() + ":" + (path ? path : "/usr/bin:/bin")});
    }

    TempFolder bin;
    PtyDevice line;
};

TEST_F(DudeVersionCache, AvrdudeIsAskedItsVersionOnceUntilItChanges)
{
    const std::string cache = home.file(".cache/Qox/avrdude-versions");
    for (int i = 0; i < 2; ++i) {
        const ProgramRun r = burn();
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(asked(), 1) << "run " << i;
        EXPECT_FALSE(lastRunOverridesFuseChecks()) << lastRun();
    }
    EXPECT_NE(TempFolder::read(cache).find(bin.file("avrdude")), std::string::npos);

    // Another avrdude in the same place: asked again, and its answer counts (-u only below 7).
    standIn("6.3");
    ProgramRun r = burn();
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(asked(), 2);
    EXPECT_TRUE(lastRunOverridesFuseChecks()) << lastRun();
    r = burn();
    EXPECT_EQ(asked(), 2);
    EXPECT_TRUE(lastRunOverridesFuseChecks()) << lastRun();

    // A batch run writes no settings file.
    EXPECT_FALSE(std::filesystem::exists(home.file("config/Qox/zentrim.cfg")));
    // And leaves nothing in its temporary folder.
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

TEST_F(DudeVersionCache, ACacheThatCannotBeWrittenChangesNothingElse)
{
    home.write(".cache", "a file where the cache folder would be\n");
    for (int i = 1; i <= 2; ++i) {
        const ProgramRun r = burn();
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_TRUE(hasOkLine(r.output)) << r.output;
        EXPECT_EQ(asked(), i);
    }
    EXPECT_EQ(TempFolder::read(home.file(".cache")), "a file where the cache folder would be\n");
}

} // namespace
