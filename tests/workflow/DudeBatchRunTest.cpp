// The zentrim program started from the command line in batch mode, burning through a
// stand-in avrdude that records every argument it gets: a port text or a file name with
// blanks, quotes or a final backslash is one argument; a port that is no device never
// reaches avrdude; a port another burn holds is reported busy; an avrdude that prints
// nothing but time-outs is ended. And the result file: it says "failed" from the start of
// a run until the run has ended, and one that cannot be written is an error (exit code 1)
// after the burn's own outcome. An ELF file's .fuse section of megabytes is read in passing.
#include "../avr/AvrTestSupport.h"
#include "DudeWorkerSupport.h"
#include "FaultWays.h"

#include "TempFolder.h"
#include "ZentrimProgramRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <sys/stat.h>
#include <thread>

namespace {

class DudeBatchRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!zentrimBuilt())
            GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
        const char* path = std::getenv("PATH");
        // The stand-in is the avrdude found on PATH.
        searchPath = dude.folder() + ":" + (path ? path : "/usr/bin:/bin");
        prog = work.write("prog.bin", std::string("\x0C\x94\x34\x00", 4));
    }

    // A batch burn of the flash file through the STK500v2 way on the port.
    ProgramRun burn(const std::string& port, const std::string& flash, const std::vector<std::string>& more = {})
    {
        std::vector<std::string> args = {"-burn", "-b", "-p=stk500v2", "-c=" + port, "-m=ATmega8", "-f=" + flash};
        args.insert(args.end(), more.begin(), more.end());
        return runZentrimArgs(args, home.path(), work.path(), 120, {"PATH=" + searchPath});
    }

    // Waits (without a time limit of its own: the runs end themselves) until the stand-in
    // has recorded a run.
    void waitForRun()
    {
        while (dude.runs().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    std::string resultText(const std::string& path) { return TempFolder::read(path); }

    TempFolder home;
    TempFolder work;
    FakeDude dude;
    FakeLine serial;
    std::string searchPath;
    std::string prog;
};

TEST_F(DudeBatchRun, EveryTextReachesAvrdudeAsOneArgument)
{
    // A port path with blanks and an option text in it (a link to the line).
    const std::string port = work.path() + "/my port -U lfuse:w:0x00:m";
    std::filesystem::create_symlink(serial.path(), port);
    // Whatever the name, avrdude reads a file of our own holding the loaded image.
    struct Case {
        const char* name;
    };
    const Case cases[] = {
        {"prog.bin"},
        {"my \"quoted\" prog.bin"},
        {"ends in a backslash\\"},
        {"x.bin\" -U lfuse:w:0x00:m \""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dude.dir.file("log"));
        const std::string file = work.write(c.name, std::string("\x0C\x94\x34\x00", 4));
        const ProgramRun run = burn(port, c.name);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        auto runs = dude.runs();
        ASSERT_EQ(runs.size(), 1u) << run.output;
        // Nobody sees this run's progress: avrdude is asked for its messages without bars (-q).
        ASSERT_EQ(runs[0].size(), 9u);
        // The loaded image goes in a HEX file of our own (gone with the run), never the user's file.
        const std::string given = runs[0][7];
        EXPECT_EQ(given.find(c.name), std::string::npos) << given;
        EXPECT_EQ(given.rfind("flash:w:", 0), 0u) << given;
        EXPECT_EQ(given.substr(given.size() - 2), ":i") << given;
        runs[0][7] = "flash:w:" + file + ":r";
        EXPECT_EQ(runs[0], args({"-p", "ATmega8", "-c", "stk500v2", "-P", port, "-U", "flash:w:" + file + ":r", "-q"}));
    }
}

// Every avrdude run of one burn talks to the chip alike: the erase, the flash, each fuse
// byte and the lock go with the same part, programmer and port, and the JTAG ICE's slower
// bit clock in each, not only in some.
TEST_F(DudeBatchRun, EveryRunOfABurnTalksToTheChipAlike)
{
    const ProgramRun run = runZentrimArgs({"-burn", "-b", "-p=jtag2isp", "-c=USB", "-m=ATmega8", "-f=prog.bin",
                                           "-fl=E4", "-fh=D9", "-l=3F", "-ce", "-log=burn.log"},
                                          home.path(), work.path(), 120, {"PATH=" + searchPath});
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const std::vector<std::string> head = {"-p", "ATmega8", "-c", "jtag2isp", "-P", "usb", "-B", "10"};
    const auto runs = dude.runs();
    // The erase, the flash (its run reads the signature for the log), two fuse bytes and the lock.
    ASSERT_EQ(runs.size(), 5u) << run.output;
    std::vector<std::string> jobs;
    for (const auto& one : runs) {
        ASSERT_GT(one.size(), head.size());
        EXPECT_EQ(std::vector<std::string>(one.begin(), one.begin() + long(head.size())), head);
        EXPECT_EQ(std::count(one.begin(), one.end(), "-P"), 1);
        EXPECT_EQ(std::count(one.begin(), one.end(), "-B"), 1);
        // What the run does: its last -U job's memory, or the erase.
        std::string job = one[head.size()];
        for (size_t i = head.size(); i + 1 < one.size(); ++i)
            if (one[i] == "-U")
                job = one[i + 1].substr(0, one[i + 1].find(':'));
        jobs.push_back(job);
    }
    EXPECT_EQ(jobs, (std::vector<std::string>{"-e", "flash", "lfuse", "hfuse", "lock"}));
}

// An ATtiny1614 program whose .fuse section is 4 MB: its first nine bytes are the part's
// configuration bytes, and what lies beyond them is passed over. The run burns them (the
// command line names one of them, so no question stops it) and ends, where reading the
// part's byte list again for every offset of the section took minutes.
TEST_F(DudeBatchRun, AFourMegabyteFuseSectionIsPassedOver)
{
    std::string fuse("\x00\x54\x02\xFF\x00\xF6\x07\x00\x02", 9);
    fuse.resize(size_t(4) << 20, '\xFF');
    work.write("big.elf", avrtest::makeElf({{".text", 1, 0x6, 0, std::string("\x0C\x94\x34\x00", 4)},
                                            {".fuse", 1, 0x3, 0x820000, fuse}}));
    const ProgramRun run = runZentrimArgs({"-burn", "-b", "-p=sonst", "-ps=serialupdi", "-c=" + serial.path(),
                                           "-m=ATtiny1614", "-f=big.elf", "-F=bodcfg:54"},
                                          home.path(), work.path(), 120, {"PATH=" + searchPath});
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::vector<std::string> given;
    for (const auto& one : dude.runs())
        given.insert(given.end(), one.begin(), one.end());
    EXPECT_NE(std::find(given.begin(), given.end(), "bodcfg:w:0x54:m"), given.end()) << run.output;
    EXPECT_NE(std::find(given.begin(), given.end(), "bootend:w:0x02:m"), given.end()) << run.output;
}

TEST_F(DudeBatchRun, APortThatIsNoDeviceNeverReachesAvrdude)
{
    struct Case {
        std::string port;
        std::string reason;
    };
    const Case cases[] = {
        {"/dev/ttyUSB0 -U lfuse:w:0x00:m", "Der Port /dev/ttyUSB0 -U lfuse:w:0x00:m kann nicht ge\xF6" "ffnet werden: es "
                                           "gibt ihn nicht."},
        {prog, "Der Port " + prog + " kann nicht ge\xF6" "ffnet werden: er ist keine serielle Schnittstelle."},
        {"usb:1 -U lfuse:w:0x00:m", "Fehler: Der Port 'usb:1 -U lfuse:w:0x00:m' ist weder ein Ger\xE4tepfad noch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        const ProgramRun run = burn(c.port, "prog.bin");
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.errors.find(terminalText(c.reason)), std::string::npos) << run.errors;
        EXPECT_EQ(run.output.find("\nOK\n"), std::string::npos) << run.output;
        EXPECT_TRUE(dude.runs().empty());
    }
}

// A parallel port for a programmer that avrdude.conf (the one of the avrdude on PATH, here
// Debian's) names a serial one: one line that says so, in the user's language, and avrdude
// never runs.
TEST_F(DudeBatchRun, AParallelPortForASerialProgrammerIsRefusedWithWhatItNeeds)
{
    if (!std::filesystem::exists("/etc/avrdude.conf"))
        GTEST_SKIP() << "/etc/avrdude.conf is not there (Debian's avrdude package)";
    struct Case {
        const char* language;   // LC_MESSAGES
        const char* port;
        std::string line;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", "lpt1", "lpt1 ist eine parallele Schnittstelle; dieser Programmer braucht eine serielle Schnittstelle."},
        {"en_US.UTF-8", "lpt1", "lpt1 is a parallel port; this programmer needs a serial port."},
        {"en_US.UTF-8", "LPT2", "LPT2 is a parallel port; this programmer needs a serial port."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.port);
        const ProgramRun run =
            runZentrimArgs({"-burn", "-b", "-p=stk500v2", std::string("-c=") + c.port, "-m=ATmega8", "-f=prog.bin"},
                           home.path(), work.path(), 120, {"PATH=" + searchPath, std::string("LC_MESSAGES=") + c.language});
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.errors.find(c.line), std::string::npos) << run.errors;
        EXPECT_EQ(run.output.find("giveio"), std::string::npos) << run.output;
        EXPECT_TRUE(dude.runs().empty());
    }
}

// Two burns on one port: the second finds the port held by the first and says so; only the
// first reaches avrdude, and ends well once avrdude does.
TEST_F(DudeBatchRun, ASecondBurnOnTheSamePortFindsItBusy)
{
    dude.waitWhen("flash:w:");
    std::future<ProgramRun> first = std::async(std::launch::async, [&] { return burn(serial.path(), "prog.bin"); });
    waitForRun();

    const ProgramRun second = burn(serial.path(), "prog.bin");
    EXPECT_EQ(second.exitCode, 1) << second.output;
    EXPECT_NE(second.errors.find("Fehler: Der Port " + serial.path() + " ist belegt"), std::string::npos)
        << second.errors;
    EXPECT_EQ(second.output.find("\nOK\n"), std::string::npos) << second.output;

    dude.release();
    const ProgramRun done = first.get();
    EXPECT_EQ(done.exitCode, 0) << done.output;
    EXPECT_EQ(dude.runs().size(), 1u);
}

// avrdude on a line that only times out prints its time-out line again and again: it is
// ended after ten in a row, the programmer named as silent.
TEST_F(DudeBatchRun, AnAvrdudeThatOnlyTimesOutIsEnded)
{
    dude.timeoutsWhen("flash:w:");
    const ProgramRun run = burn(serial.path(), "prog.bin");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.errors.find(terminalText("Fehler: avrdude meldete 10 Zeit\xFC" "berschreitungen in Folge und wurde beendet.")),
              std::string::npos)
        << run.errors;
    EXPECT_NE(run.errors.find("Fehler: Der Programmer an " + serial.path() + " antwortet nicht."), std::string::npos)
        << run.errors;
    EXPECT_EQ(run.output.find("\nOK\n"), std::string::npos) << run.output;
}

// The result file cannot be written: the burn's outcome is printed all the same, then the
// failure to write it, and the program ends with 1.
TEST_F(DudeBatchRun, AResultFileThatCannotBeWrittenIsAnError)
{
    const std::string folderInItsPlace = work.path() + "/result-folder";
    std::filesystem::create_directories(folderInItsPlace);
    const std::string readOnly = work.write("read-only.ini", "[result]\r\nexitCode=0\r\n");
    chmod(readOnly.c_str(), 0444);
    const std::string readOnlyFolder = work.path() + "/locked";
    std::filesystem::create_directories(readOnlyFolder);
    chmod(readOnlyFolder.c_str(), 0555);
    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {work.path() + "/no-such-folder/result.ini", "(Datei oder Ordner nicht gefunden)"},
        {folderInItsPlace, "(Ist ein Ordner)"},
        {readOnly, terminalText("(Die Datei ist schreibgesch\xFCtzt.)")},
        {readOnlyFolder + "/result.ini", terminalText("(Der Ordner ist schreibgesch\xFCtzt.)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const ProgramRun run = burn(serial.path(), "prog.bin", {"-o=" + c.path});
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find("\nOK\n"), std::string::npos) << run.output;
        const std::string error = "Die Ergebnisdatei konnte nicht geschrieben werden: " + c.path + " " + c.reason;
        EXPECT_NE(run.errors.find(error), std::string::npos) << run.errors;
        // After the burn's own outcome.
        EXPECT_GT(run.output.find(error), run.output.find("\nOK\n")) << run.output;
    }
    EXPECT_EQ(resultText(readOnly), "[result]\r\nexitCode=0\r\n");
    EXPECT_FALSE(std::filesystem::exists(readOnlyFolder + "/result.ini"));
    chmod(readOnlyFolder.c_str(), 0755);
}

// Only a run that has ended leaves exit code 0 in the result file: from its start the file
// says "failed", and a run killed on the way leaves it so; other sections stay.
// A file system that takes nothing of a write (write returns 0, as a full one may): the
// result file's write gives up at once with the reason, it does not try again for ever.
TEST_F(DudeBatchRun, AWriteThatTakesNothingEndsTheWriteNotTheProgram)
{
    const std::string shim = std::string(ZENTRIM_BINARY_DIR) + "/tests/libzentrim_zero_write.so";
    if (!std::filesystem::exists(shim))
        GTEST_SKIP() << "the write shim is not built: " << shim;
    std::filesystem::create_directories(work.path() + "/full");
    const std::string result = work.path() + "/full/result.ini";
    const std::string count = work.path() + "/zero-writes";
    const char* asan = std::getenv("ASAN_OPTIONS");
    const ProgramRun run = runZentrimArgs(
        {"-burn", "-b", "-p=stk500v2", "-c=" + serial.path(), "-m=ATmega8", "-f=prog.bin", "-o=" + result},
        home.path(), work.path(), 120,
        {"PATH=" + searchPath, "LD_PRELOAD=" + shim, "ZERO_WRITE_PATH=/full/", "ZERO_WRITE_COUNT=" + count,
         // The shim comes before the sanitizer's runtime.
         std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"});
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("\nOK\n"), std::string::npos) << run.output;
    EXPECT_NE(run.errors.find("Die Ergebnisdatei konnte nicht geschrieben werden: " + result), std::string::npos)
        << run.errors;
    // Each write was tried once: at the run's start and at its end.
    const std::string tried = TempFolder::read(count);
    EXPECT_GE(tried.size(), 2u);
    EXPECT_LE(tried.size(), 8u) << tried.size() / 2 << " writes";
    // Nothing in it claims the run a success.
    EXPECT_EQ(TempFolder::read(result).find("exitCode=0"), std::string::npos);
}

TEST_F(DudeBatchRun, TheResultFileSaysFailedUntilTheRunHasEnded)
{
    const std::string result = work.write("result.ini", "[setup]\r\nboard=stk500v2\r\n\r\n[result]\r\nexitCode=0\r\nerror=\r\n");

    // Ended well: 0 and no error.
    ProgramRun run = burn(serial.path(), "prog.bin", {"-o=" + result});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(resultText(result).find("exitCode=0"), std::string::npos) << resultText(result);

    // While avrdude runs, the file already says the run failed.
    std::filesystem::remove(dude.dir.file("log"));
    dude.waitWhen("flash:w:");
    std::future<ProgramRun> waiting = std::async(std::launch::async, [&] {
        return burn(serial.path(), "prog.bin", {"-o=" + result});
    });
    waitForRun();
    EXPECT_NE(resultText(result).find("exitCode=1"), std::string::npos) << resultText(result);
    dude.release();
    EXPECT_EQ(waiting.get().exitCode, 0);
    EXPECT_NE(resultText(result).find("exitCode=0"), std::string::npos) << resultText(result);

    // Killed in the middle of the burn: the failure stays, with the reason.
    std::filesystem::remove(dude.dir.file("wait"));
    dude.killParentWhen("flash:w:");
    run = burn(serial.path(), "prog.bin", {"-o=" + result});
    EXPECT_NE(run.exitCode, 0);
    const std::string text = resultText(result);
    EXPECT_NE(text.find("exitCode=1"), std::string::npos) << text;
    EXPECT_NE(text.find("error=Der Lauf ist nicht zu Ende gegangen."), std::string::npos) << text;
    EXPECT_NE(text.find("[setup]\nboard=stk500v2\n"), std::string::npos) << text;
}

} // namespace

namespace {

using namespace faultcases;

// The real avrdude into the STK500v2 simulator, which is killed (its line closed) or floods
// the line with noise in the middle of the flash data: the run ends with 1, no "OK", and a
// line that says what happened to the programmer. (A simulator that stops answering makes
// avrdude print a time-out every 5 s, so ten of them take most of a minute here; the
// in-process fault table runs that one with a short silence time.)
class DudeLineFaultBatch : public ::testing::TestWithParam<Fault> {};

TEST_P(DudeLineFaultBatch, TheBurnEndsWithOneAndNamesTheProgrammer)
{
    if (!zentrimBuilt())
        GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
    if (!avrdudeInstalled())
        GTEST_SKIP() << "avrdude is not installed";
    const Fault fault = GetParam();
    TempFolder home;
    TempFolder work;
    work.write("prog.hex", intelHex(program()));
    DudeWay way;
    PtyDevice device;
    ASSERT_TRUE(device.start(way.build(fault)));
    device.injectLineFault(caseOf(fault).line, kTrigger);

    const ProgramRun run = runZentrimArgs({"-burn", "-b", "-p=stk500v2", "-c=" + device.path(), "-m=ATmega8", "-f=prog.hex"},
                                          home.path(), work.path());
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(run.output.find("\nOK\n"), std::string::npos) << run.output;
    const std::string said = fault == Fault::HangUp ? "Fehler: Der Programmer an " + device.path() + " wurde getrennt"
                                                    : "Fehler: Der Programmer an " + device.path() + " antwortet nicht.";
    EXPECT_NE(run.errors.find(said), std::string::npos) << run.output;
    EXPECT_TRUE(device.lineFaultHit());
}

INSTANTIATE_TEST_SUITE_P(Avrdude, DudeLineFaultBatch, ::testing::Values(Fault::HangUp, Fault::Flood),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                             std::string name = caseOf(info.param).name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

} // namespace
