// A burn ends alike on both roads: the same exit code, the same stop word in the result
// file and the burn log, the same chip afterwards, for a good burn, a flash file that is
// missing, a port where nothing answers, an ATmega328P where an ATmega8 is chosen and a lot
// whose last number is below the counter; the program without a display against the window
// on one.
//
// The same settings and command line give the same burn request on both roads: the batch road
// (the command line turned into the settings, as a run without a display does) and the
// window's (on a display, in WebKit: the page shows the settings, its values are saved, and
// the burn the command line asks for is made from them). Case by case: a controller spelt
// in lower case, "Other programmer" with avrdude's programmer spelt otherwise, an ELF file
// with EEPROM data, fuse and lock bytes, an ELF file beside bytes and an EEPROM file the
// command line gives, a UPDI part's bytes by name out of the part's order, -ps beside a board
// of the list with a chip erase, production choices.
#include "../AppTestHarness.h"

#include "../../avr/AvrTestSupport.h"
#include "../../workflow/ZentrimProgramRun.h"
#include "BatchRun.h"
#include "IntelHexText.h"
#include "PtyDevice.h"
#include "SFileIni.h"
#include "Stk500v2Sim.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

using apptest::AppRun;

struct RoadCase {
    const char* name;
    std::vector<std::string> args;   // {work} stands for the test's folder
    std::vector<std::string> expect; // lines of the request: what the case is there for
};

const char* const kRoadPort = "/dev/zentrim-no-such-port";

const RoadCase kRoadCases[] = {
    {"lower-case controller", {"-burn", "-b", "-p=stk500v2", "-m=atmega8", "-f={work}/prog.hex"},
     {"mcu=ATmega8"}},
    {"other programmer", {"-burn", "-b", "-p=sonst", "-ps=USBasp", "-m=ATmega8", "-f={work}/prog.hex"},
     {"board=usbasp", "otherProgrammer=TRUE", "programmer=usbasp"}},
    {"ELF file", {"-burn", "-b", "-p=stk500v2", "-m=ATmega8", "-f={work}/prog.elf"},
     {"writeEeprom=TRUE", "writeFuses=TRUE", "lfuse=chosen E4", "hfuse=chosen D9", "lock=chosen 3F"}},
    {"ELF file beside bytes and EEPROM given",
     {"-burn", "-b", "-p=stk500v2", "-m=ATmega8", "-f={work}/prog.elf", "-fl=E1", "-l=3C", "-e={work}/data.eep"},
     {"lfuse=chosen E1", "hfuse=chosen D9", "lock=chosen 3C", "givenLock=3C"}},
    {"UPDI bytes by name",
     {"-burn", "-b", "-p=serialupdi", "-m=ATtiny1614", "-f={work}/prog.hex", "-F=osccfg:01", "-F=bodcfg:54"},
     {"namedPart=TRUE", "namedBytes=bodcfg=0x54;osccfg=0x01"}},
    {"-ps beside a board", {"-burn", "-b", "-p=stk500v2", "-ps=usbasp", "-m=ATmega8", "-f={work}/prog.hex", "-ce"},
     {"board=stk500v2", "otherProgrammer=FALSE", "givenProgrammer=usbasp", "chipErase=TRUE"}},
    {"production",
     {"-burn", "-b", "-p=stk500v2", "-m=ATmega8", "-f={work}/prog.hex", "-sn={work}/serial.txt", "-sna=flash:0x1F00",
      "-snf=ZT-%06d", "-snlast=1200", "-log={work}/burns.jsonl", "-lot=L7", "-operator=ann"},
     {"serial=TRUE", "serialLast=1200", "log=TRUE", "lot=L7", "operator=ann"}},
};

std::vector<std::string> roadArgs(const RoadCase& c, const std::string& work)
{
    std::vector<std::string> args;
    for (std::string arg : c.args) {
        for (size_t at = arg.find("{work}"); at != std::string::npos; at = arg.find("{work}"))
            arg.replace(at, 6, work);
        args.push_back(arg);
    }
    args.push_back(std::string("-c=") + kRoadPort);
    return args;
}

void writeRoadFiles(TempFolder& work)
{
    std::vector<uint8_t> program(300);
    for (size_t i = 0; i < program.size(); ++i)
        program[i] = uint8_t(i * 7 + 3);
    work.write("prog.hex", intelHex(program));
    work.write("data.eep", intelHex({0x10, 0x20, 0x30}));
    work.write("prog.elf", avrtest::makeElf({{".text", 1, 0x6, 0, std::string("\x0C\x94\x34\x00\x11\x22\x33\x44", 8)},
                                             {".eeprom", 1, 0x3, 0x810000, std::string("\x01\x02\x03", 3)},
                                             {".fuse", 1, 0x3, 0x820000, std::string("\xE4\xD9", 2)},
                                             {".lock", 1, 0x3, 0x830000, std::string("\x3F", 1)}}));
    work.write("serial.txt", "1000\n");
}

std::string requestText(const BurnRequest& request)
{
    const SString text = request.text();
    return std::string(text.c_str(), size_t(text.getLength()));
}

class BurnRequestRoads : public ::testing::TestWithParam<RoadCase> {};

TEST_P(BurnRequestRoads, TheWindowAndTheBatchRoadMakeTheSameRequest)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    const RoadCase& c = GetParam();
    TempFolder work;
    writeRoadFiles(work);
    const std::vector<std::string> args = roadArgs(c, work.path());
    TempFolder programFolder;

    // One settings home for both roads: a process fixes it at its first use.
    apptest::HomeFolder home;

    // The batch road: the command line into the settings, then the request.
    std::string batch;
    {
        AppRun run(args, programFolder.path(), true);
        BatchRun road;
        batch = "\n" + requestText(road.prepare());
    }

    // The window's road: the page, then the burn the command line asks for.
    std::string window;
    {
        ScriptedPresenter presenter;
        presenter.setDefaultAnswer(IDNO);
        ScopedPresenter scoped(presenter);
        AppRun run(args, programFolder.path(), false);
        Fenster shown;
        // The window is closed once its burn has ended (unless it closed itself).
        run.run(shown, [&] {
            if (!AppRun::pageReady(shown) || !shown.view.isIdle())
                return;
            if (shown.view.lastRunState != 0 && shown.view.lastRunState != 1)
                return;
            shown.view.getElement("btnClose").click();
        });
        ASSERT_FALSE(run.timedOut) << c.name;
        window = "\n" + requestText(shown.worker.lastRequest);
    }
    EXPECT_EQ(window, batch) << c.name;
    EXPECT_NE(batch.find(std::string("\nport=") + kRoadPort + "\n"), std::string::npos) << batch;
    for (const std::string& line : c.expect)
        EXPECT_NE(batch.find("\n" + line + "\n"), std::string::npos) << c.name << ": " << line << batch;
}

INSTANTIATE_TEST_SUITE_P(Cases, BurnRequestRoads, ::testing::ValuesIn(kRoadCases),
                         [](const ::testing::TestParamInfo<RoadCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// ---- how a burn ends on both roads ----------------------------------------------------------

enum class RoadLine { Stk500v2, Silent, Atmega328p };

struct RoadStopCase {
    const char* name;
    RoadLine line;
    std::vector<std::string> args;   // {work} and {port} as above
    const char* stop;
};

const RoadStopCase kRoadStopCases[] = {
    {"good burn", RoadLine::Stk500v2, {"-burn", "-b", "-p=stk500v2", "-m=ATmega8", "-f={work}/prog.hex"}, "none"},
    {"missing flash file", RoadLine::Stk500v2, {"-burn", "-b", "-p=stk500v2", "-m=ATmega8", "-f={work}/missing.hex"},
     "refused"},
    {"nothing answers", RoadLine::Silent, {"-burn", "-b", "-p=stk500v2", "-m=ATmega8", "-f={work}/prog.hex"}, "noAnswer"},
    {"another controller", RoadLine::Atmega328p, {"-burn", "-b", "-p=stk500v2", "-m=ATmega8", "-f={work}/prog.hex"},
     "wrongPart"},
    {"lot done", RoadLine::Stk500v2,
     {"-burn", "-b", "-p=stk500v2", "-m=ATmega8", "-f={work}/prog.hex", "-sn={work}/serial.txt", "-sna=flash:0x1F00",
      "-snlast=999"},
     "lotDone"},
};

// One burn's end: exit code, the result file's and the log's stop words, the chip's flash.
struct RoadEnding {
    int exitCode = -1;
    std::string resultStop;
    std::string logStop;
    std::vector<uint8_t> flash;
};

// The line's programmer for one road.
class RoadTestLine {
public:
    explicit RoadTestLine(RoadLine kind)
    {
        if (kind == RoadLine::Atmega328p)
            sim.setSignature(0x1E, 0x95, 0x0F);
        started = device.start([this, kind](const uint8_t* d, size_t n, const platform::SerialLine& line) {
            std::lock_guard<std::mutex> held(lock);
            return kind == RoadLine::Silent ? std::vector<uint8_t>() : sim.receive(d, n, line.baud);
        });
    }
    std::vector<uint8_t> flash()
    {
        std::lock_guard<std::mutex> held(lock);
        return sim.flash();
    }
    Stk500v2Sim sim;
    PtyDevice device;
    std::mutex lock;
    bool started = false;
};

std::vector<std::string> roadStopArgs(const RoadStopCase& c, const std::string& work, const std::string& port)
{
    std::vector<std::string> args;
    for (std::string arg : c.args) {
        for (size_t at = arg.find("{work}"); at != std::string::npos; at = arg.find("{work}"))
            arg.replace(at, 6, work);
        args.push_back(arg);
    }
    args.push_back("-c=" + port);
    args.push_back("-log=" + work + "/burns.jsonl");
    args.push_back("-o=" + work + "/result.ini");
    return args;
}

// The result file's stop word and the last log record's.
void readRoadEnding(TempFolder& work, RoadEnding& ending)
{
    SFileIni ini;
    if (ini.open(SString(work.file("result.ini").c_str()), false, true)) {
        const SString stop = ini.getValue("result", "stop", "");
        ending.resultStop = std::string(stop.c_str(), size_t(stop.getLength()));
    }
    std::ifstream log(work.file("burns.jsonl"));
    std::string line;
    std::string last;
    while (std::getline(log, line))
        last = line;
    const size_t at = last.find("\"stop\":\"");
    if (at != std::string::npos)
        ending.logStop = last.substr(at + 8, last.find('"', at + 8) - at - 8);
}

class StopWordRoads : public ::testing::TestWithParam<RoadStopCase> {};

TEST_P(StopWordRoads, WithAndWithoutADisplayARunEndsAlike)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    if (!zentrimBuilt())
        GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
    if (std::system("command -v avrdude >/dev/null") != 0)
        GTEST_SKIP() << "needs avrdude";
    const RoadStopCase& c = GetParam();

    // Without a display: the program itself.
    RoadEnding batch;
    {
        RoadTestLine line(c.line);
        ASSERT_TRUE(line.started);
        TempFolder work;
        writeRoadFiles(work);
        TempFolder home;
        const ProgramRun run =
            runZentrimArgs(roadStopArgs(c, work.path(), line.device.path()), home.path(), work.path(), 120, {"LC_ALL=C.UTF-8"});
        ASSERT_FALSE(run.timedOut) << run.output;
        batch.exitCode = run.exitCode;
        readRoadEnding(work, batch);
        batch.flash = line.flash();
    }
    // On a display: the window burns what the command line asks and is closed once it is done.
    RoadEnding window;
    {
        RoadTestLine line(c.line);
        ASSERT_TRUE(line.started);
        TempFolder work;
        writeRoadFiles(work);
        apptest::HomeFolder home;
        TempFolder programFolder;
        ScriptedPresenter presenter;
        presenter.setDefaultAnswer(IDNO);
        ScopedPresenter scoped(presenter);
        AppRun run(roadStopArgs(c, work.path(), line.device.path()), programFolder.path(), false);
        Fenster shown;
        window.exitCode = run.run(shown, [&] {
            if (!AppRun::pageReady(shown) || !shown.view.isIdle())
                return;
            if (shown.view.lastRunState != 0 && shown.view.lastRunState != 1)
                return;
            shown.view.getElement("btnClose").click();
        });
        ASSERT_FALSE(run.timedOut) << c.name;
        readRoadEnding(work, window);
        window.flash = line.flash();
    }
    EXPECT_EQ(batch.resultStop, c.stop) << c.name;
    EXPECT_EQ(batch.logStop, c.stop) << c.name;
    EXPECT_EQ(batch.exitCode, std::string(c.stop) == "none" ? 0 : 1) << c.name;
    EXPECT_EQ(window.exitCode, batch.exitCode) << c.name;
    EXPECT_EQ(window.resultStop, batch.resultStop) << c.name;
    EXPECT_EQ(window.logStop, batch.logStop) << c.name;
    EXPECT_EQ(window.flash, batch.flash) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, StopWordRoads, ::testing::ValuesIn(kRoadStopCases),
                         [](const ::testing::TestParamInfo<RoadStopCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

} // namespace
