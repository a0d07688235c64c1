// One avrdude run as every part of the program makes it, against stand-in programs: each
// argument arrives as it was given; a run of nothing but time-outs is ended after ten in a
// row, and time-out lines do not keep a silent run alive; other lines between time-outs
// do; a line that hangs up ends the run at once; avrdude's own error line and a job it
// skipped, from its real output; the port check and the claim on the port.
#include "Cp1252.h"
#include "DudeDevice.h"
#include "DudeRunner.h"
#include "PtyDevice.h"
#include "SerialUpdiSim.h"
#include "PtyPair.h"
#include "SApplicationBasic.h"
#include "TempFolder.h"
#include "SStringText.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

class DudeRunnerTest : public ::testing::Test {
protected:
    DudeRunnerTest() { app.setProgramFolder(tmp.path().c_str()); }

    // A stand-in program made of the shell text; its path.
    std::string program(const std::string& name, const std::string& body)
    {
        const std::string path = tmp.write(name, "#!/bin/sh\n" + body);
        chmod(path.c_str(), 0755);
        return path;
    }

    DudeRunner::End run(DudeRunner& runner, const std::string& path, const SStringList& arguments = SStringList())
    {
        lines.clear();
        return runner.run(path.c_str(), arguments, SString(), [this](const SString& line) { lines.push_back(str(line)); });
    }

    TempFolder tmp;
    SApplicationBasic app;
    std::vector<std::string> lines;
};

TEST_F(DudeRunnerTest, EveryArgumentArrivesAsItWasGiven)
{
    const std::string echo = program("echo.sh", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
    const std::vector<std::string> given = {"-P",
                                            "/dev/ttyUSB0 -U lfuse:w:0x00:m",
                                            "flash:w:my \"quoted\" file.hex:i",
                                            "flash:w:C:\\ends in a backslash\\",
                                            "a\\\"b",
                                            "",
                                            "-c",
                                            "  blanks around  "};
    SStringList arguments;
    for (const std::string& a : given)
        arguments.add(SString(a.c_str()));
    DudeRunner runner;
    ASSERT_EQ(run(runner, echo, arguments), DudeRunner::FINISHED);
    EXPECT_EQ(runner.exitCode, 0);
    std::vector<std::string> expected;
    for (const std::string& a : given)
        expected.push_back("[" + a + "]");
    EXPECT_EQ(lines, expected);
}

TEST_F(DudeRunnerTest, HowARunEnds)
{
    struct Case {
        const char* name;
        std::string body;
        int silenceMs;
        DudeRunner::End end;
        size_t timeoutLines;   // time-out lines passed on
    };
    const Case cases[] = {
        // avrdude's own words for a programmer that does not answer, forever.
        {"only time-outs", "while :; do echo 'avrdude error: timeout' >&2; sleep 0.02; done\n", 600000,
         DudeRunner::TIME_OUTS, 10},
        {"not responding", "while :; do echo 'avrdude: ser_recv(): programmer is not responding' >&2; sleep 0.02; done\n",
         600000, DudeRunner::TIME_OUTS, 10},
        // Time-outs are no sign of life: the silence runs on through them.
        {"slow time-outs", "while :; do printf 'avrdude: ' >&2; sleep 0.05; echo 'stk500v2_ReceiveMessage(): timeout' >&2; "
                           "sleep 0.3; done\n",
         1000, DudeRunner::SILENT, 0},
        {"silent", "exec sleep 30\n", 300, DudeRunner::SILENT, 0},
        // Nine time-outs, then progress, again and again: the programmer is still there.
        {"recovering", "i=0; while [ $i -lt 3 ]; do j=0; while [ $j -lt 9 ]; do echo 'avrdude error: timeout' >&2; "
                       "j=$((j+1)); done; echo 'avrdude: writing flash' >&2; i=$((i+1)); done; exit 3\n",
         600000, DudeRunner::FINISHED, 27},
        // Blank lines neither count nor break a series.
        {"blank lines", "i=0; while [ $i -lt 10 ]; do echo 'avrdude error: timeout' >&2; echo; i=$((i+1)); done; "
                        "exec sleep 30\n",
         600000, DudeRunner::TIME_OUTS, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = program("dude.sh", c.body);
        DudeRunner runner;
        runner.silenceMs = c.silenceMs;
        EXPECT_EQ(run(runner, path), c.end);
        if (c.end == DudeRunner::FINISHED) {
            EXPECT_EQ(runner.exitCode, 3);
        } else {
            EXPECT_FALSE(runner.agent.getState() == 2) << "the stand-in still runs";
        }
        size_t timeouts = 0;
        for (const std::string& line : lines)
            timeouts += DudeRunner::isTimeoutLine(line.c_str()) ? 1 : 0;
        if (c.end == DudeRunner::TIME_OUTS || c.end == DudeRunner::FINISHED) {
            EXPECT_EQ(timeouts, c.timeoutLines);
        } else {
            EXPECT_GE(timeouts, c.timeoutLines);
        }
    }
}

TEST_F(DudeRunnerTest, TheTextsSayWhyARunFailed)
{
    DudeRunner runner;
    runner.silenceMs = 2500;
    runner.port = "/dev/ttyUSB0";
    runner.startError = "No such file or directory";
    EXPECT_EQ(str(runner.failureText(DudeRunner::NOT_STARTED, "avrdude")),
              "Fehler: avrdude konnte nicht gestartet werden: avrdude (No such file or directory)");
    EXPECT_EQ(str(runner.failureText(DudeRunner::SILENT, "avrdude")),
              "Fehler: avrdude hat 3 s lang nichts ausgegeben und wurde beendet.");
    EXPECT_EQ(str(runner.failureText(DudeRunner::TIME_OUTS, "avrdude")),
              "Fehler: avrdude meldete 10 Zeit\xFC" "berschreitungen in Folge und wurde beendet.");
    EXPECT_EQ(str(runner.failureText(DudeRunner::DISCONNECTED, "avrdude")),
              "Fehler: Der Programmer an /dev/ttyUSB0 wurde getrennt; avrdude wurde beendet.");
    EXPECT_EQ(str(runner.failureText(DudeRunner::FINISHED, "avrdude")), "");
    for (DudeRunner::End end : {DudeRunner::SILENT, DudeRunner::TIME_OUTS})
        EXPECT_EQ(str(runner.programmerText(end)), "Fehler: Der Programmer an /dev/ttyUSB0 antwortet nicht.");
    for (DudeRunner::End end : {DudeRunner::NOT_STARTED, DudeRunner::DISCONNECTED, DudeRunner::FINISHED})
        EXPECT_EQ(str(runner.programmerText(end)), "");
}

// avrdude 7.1's own output (tests/fixtures/avrdude-7.1), printed by a stand-in with its exit
// code; and an older avrdude that words its errors without "error".
TEST_F(DudeRunnerTest, AvrdudesErrorLineAndASkippedJob)
{
    struct Case {
        const char* fixture;   // or, without a fixture, the output itself
        const char* output;
        std::string errorLine;
        std::string skipped;
    };
    // The first error line is the cause; those after it tell what failed as avrdude gave up.
    const Case cases[] = {
        {"no-port.out", nullptr, "avrdude OS error: cannot open port /dev/ttyNONE: No such file or directory", ""},
        {"port-not-serial.out", nullptr,
         "avrdude OS error: cannot set attributes for port /dev/null: Inappropriate ioctl for device", ""},
        {"missing-file.out", nullptr, "avrdude OS error: file /tmp/missing.hex is not readable: No such file or directory",
         ""},
        // An error that goes on in the indented line after it.
        {"burn-wrong-part.out", nullptr,
         "avrdude error: expected signature for ATmega168 is 1E 94 06 double check chip or use -F to override this check",
         ""},
        // The list of programmers that follows is no part of the error.
        {"unknown-programmer.out", nullptr, "avrdude error: cannot find programmer id nosuch", ""},
        {"skipped-fuse.out", nullptr, "", "avrdude warning: skipping -U lfuse:... as memory not defined for part AT90S8515"},
        // The note that -u is gone says nothing of a failure.
        {"burn-flash-ok.out", nullptr, "", ""},
        // A part found locked, and what fails as avrdude closes the line.
        {nullptr,
         "avrdude error: \"safemode\" feature no longer supported\navrdude error: unable to enter NVM programming mode: "
         "device is locked\navrdude error: unable to read signature data for part ATtiny1614, rc=-3\n"
         "avrdude OS error: ioctl(\"TIOCMGET\"): Inappropriate ioctl for device\nexit 1\n",
         "avrdude error: unable to enter NVM programming mode: device is locked", ""},
        {nullptr,
         "avrdude: ser_open(): can't open device \"/dev/ttyX\": No such file or directory\n\navrdude done.  Thank you.\n"
         "exit 1\n",
         "avrdude: ser_open(): can't open device \"/dev/ttyX\": No such file or directory", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture ? c.fixture : c.output);
        std::string text = c.output ? c.output : "";
        if (c.fixture) {
            std::ifstream in(std::string(ZENTRIM_FIXTURES_DIR) + "/avrdude-7.1/" + c.fixture);
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // The fixture's last line is avrdude's exit code.
        const size_t exitAt = text.rfind("exit ");
        ASSERT_NE(exitAt, std::string::npos);
        const int code = std::stoi(text.substr(exitAt + 5));
        tmp.write("output.txt", text.substr(0, exitAt));
        const std::string path = program("dude.sh", "cat '" + tmp.file("output.txt") + "' >&2\nexit " +
                                                        std::to_string(code) + "\n");
        DudeRunner runner;
        ASSERT_EQ(run(runner, path), DudeRunner::FINISHED);
        EXPECT_EQ(runner.exitCode, code);
        EXPECT_EQ(str(runner.errorLine()), c.errorLine);
        EXPECT_EQ(str(runner.skipped), c.skipped);
    }
    EXPECT_EQ(str(DudeRunner::skipText()), "Fehler: avrdude hat den Auftrag \xFC" "bersprungen, es wurde nichts davon "
                                          "geschrieben.");
}

// The programmer unplugged while avrdude waits on its line (which avrdude itself does not
// notice): the run ends at once, not after the silence time.
TEST_F(DudeRunnerTest, ALineThatHangsUpEndsTheRunAtOnce)
{
    platform::PtyPair line;
    ASSERT_TRUE(line.open());
    DudeDevice::Lock lock;
    SString error;
    ASSERT_TRUE(lock.take(line.slavePath().c_str(), error)) << str(error);
    ASSERT_GE(lock.descriptor(), 0);

    // The stand-in says it runs, then waits; the line is closed once it has said so.
    const std::string path = program("dude.sh", "echo 'avrdude: waiting' >&2\nexec sleep 30\n");
    DudeRunner runner;
    runner.silenceMs = 600000;
    runner.port = line.slavePath().c_str();
    runner.portFd = lock.descriptor();
    lines.clear();
    const DudeRunner::End end = runner.run(path.c_str(), SStringList(), SString(), [&](const SString& text) {
        lines.push_back(str(text));
        line.closeMaster();
    });
    EXPECT_EQ(end, DudeRunner::DISCONNECTED);
    EXPECT_EQ(lines, std::vector<std::string>{"avrdude: waiting"});
}

TEST_F(DudeRunnerTest, PortCheck)
{
    platform::PtyPair line;
    ASSERT_TRUE(line.open());
    const std::string plain = tmp.write("plain", "x");
    const std::string link = tmp.path() + "/link to my port";
    std::filesystem::create_symlink(line.slavePath(), link);
    // A name whose bytes are no UTF-8, as the program holds it (escaped): the device it names.
    const std::string oddLink = tmp.path() + "/port \xFF\xFE";
    std::filesystem::create_symlink(line.slavePath(), oddLink);
    const std::string odd = cp1252::fromOs(oddLink);
    const std::string here = std::filesystem::current_path().string();
    struct Case {
        std::string port;
        std::string device;   // deviceOf
        std::string error;    // "" when the port is taken; else the start of the error
    };
    const Case cases[] = {
        {"usb", "usb", ""},
        {"USB", "usb", ""},
        {"Usb:Ab:12", "usb:Ab:12", ""},
        {"net:localhost:4242", "net:localhost:4242", ""},
        {"lpt2", "/dev/parport1", ""},
        {"LPT1", "/dev/parport0", ""},
        {line.slavePath(), line.slavePath(), ""},
        {link, link, ""},
        {odd, odd, ""},
        // A character device that is no serial line would only make avrdude fail at its first
        // ioctl.
        {"/dev/null", "/dev/null", "Der Port /dev/null kann nicht ge\xF6" "ffnet werden: er ist keine serielle Schnittstelle."},
        {"/dev/zero", "/dev/zero", "Der Port /dev/zero kann nicht ge\xF6" "ffnet werden: er ist keine serielle Schnittstelle."},
        {"/dev/ptmx", "/dev/ptmx", ""},
        // A text that is no path of its own is taken from the current folder, never from /dev.
        {"null", here + "/null", "Der Port null (" + here + "/null) kann nicht ge\xF6" "ffnet werden: es gibt ihn nicht."},
        {"pts/0", here + "/pts/0", "Der Port pts/0 (" + here + "/pts/0) kann nicht ge\xF6" "ffnet werden: es gibt ihn nicht."},
        {"", "", "Fehler: Der Port '' ist weder ein Ger\xE4tepfad noch eine der Portangaben von avrdude"},
        {"?" "?", here + "/?" "?", "Fehler: Der Port '?" "?' ist weder"},
        {"usb:1 2", "usb:1 2", "Fehler: Der Port 'usb:1 2' ist weder"},
        {"net:host\t1", "net:host\t1", "Fehler: Der Port 'net:host\t1' ist weder"},
        {"/dev/ttyUSB0 -U lfuse:w:0x00:m", "/dev/ttyUSB0 -U lfuse:w:0x00:m",
         "Der Port /dev/ttyUSB0 -U lfuse:w:0x00:m kann nicht ge\xF6" "ffnet werden: es gibt ihn nicht."},
        {plain, plain, "Der Port " + plain + " kann nicht ge\xF6" "ffnet werden: er ist keine serielle Schnittstelle."},
        {tmp.path(), tmp.path(), "Der Port " + tmp.path() + " kann nicht ge\xF6" "ffnet werden: Ist ein Ordner."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(str(DudeDevice::deviceOf(c.port.c_str())), c.device);
        SString error;
        EXPECT_EQ(DudeDevice::check(c.port.c_str(), error), c.error.empty());
        EXPECT_EQ(str(error).rfind(c.error, 0), 0u) << str(error);
    }
}

// The kind of port a programmer takes, from the entries of an avrdude.conf: its own
// connection_type or its parent's; a parallel port for a serial or USB programmer is refused
// with what it needs, every other combination is left to avrdude.
TEST(DudeDeviceKind, AParallelPortIsRefusedForProgrammersOfOtherPorts)
{
    const SString conf("# programmers\n"
                       "programmer\n"
                       "    id                     = \"stk500v2\";\n"
                       "    desc                   = \"STK500 version 2\"; # a comment\n"
                       "    connection_type        = serial;\n"
                       ";\n"
                       "\n"
                       "programmer parent \"stk500v2\"\n"
                       "    id                     = \"mine\", \"also-mine\";\n"
                       ";\n"
                       "programmer\n"
                       "    id                     = \"usbasp\";\n"
                       "    connection_type        = usb;\n"
                       ";\n"
                       "programmer\n"
                       "    id                     = \"sp12\";\n"
                       "    type                   = \"par\";\n"
                       "    connection_type        = parallel;\n"
                       ";\n"
                       "part\n"
                       "    id                     = \"m8\";\n"
                       "    connection_type        = serial;\n"
                       ";\n");
    struct Case {
        const char* port;
        const char* programmer;
        const char* connection;
        std::string error;   // "" when the port is left to avrdude
    };
    const Case cases[] = {
        {"lpt1", "stk500v2", "serial",
         "lpt1 ist eine parallele Schnittstelle; dieser Programmer braucht eine serielle Schnittstelle."},
        {"/dev/parport0", "also-mine", "serial", "/dev/parport0 ist eine parallele Schnittstelle; dieser Programmer"},
        {"LPT2", "usbasp", "usb", "LPT2 ist eine parallele Schnittstelle; dieser Programmer braucht einen USB-Port"},
        {"lpt1", "sp12", "parallel", ""},
        {"lpt1", "unknown", "", ""},
        {"lpt1", "m8", "", ""},
        {"/dev/ttyUSB0", "stk500v2", "serial", ""},
        {"usb", "usbasp", "usb", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " " + c.programmer);
        EXPECT_EQ(str(DudeDevice::connectionOf(conf, c.programmer)), c.connection);
        const std::string error = str(DudeDevice::portKindError(c.port, c.programmer, conf));
        if (c.error.empty())
            EXPECT_EQ(error, "");
        else
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

// The claim on a serial line: a second claim and an own driver's claim meet a busy port;
// a port that is no terminal is left as it is; the claim ends with its object.
TEST_F(DudeRunnerTest, ThePortIsHeldForTheRun)
{
    platform::PtyPair line;
    ASSERT_TRUE(line.open());
    const SString port(line.slavePath().c_str());
    const std::string busy =
        "Fehler: Der Port " + line.slavePath() + " ist belegt: ein anderes Programm oder ein anderer Lauf benutzt ihn gerade.";
    SString error;
    {
        DudeDevice::Lock first;
        ASSERT_TRUE(first.take(port, error)) << str(error);
        EXPECT_TRUE(first.isHeld());
        DudeDevice::Lock second;
        EXPECT_FALSE(second.take(port, error));
        EXPECT_EQ(str(error), busy);
        EXPECT_FALSE(second.isHeld());
        // What the own drivers do when they open a port.
        const int driver = ::open(line.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(driver, 0);
        EXPECT_NE(flock(driver, LOCK_EX | LOCK_NB), 0);
        ::close(driver);
    }
    {
        // Free again; an own driver holding it makes it busy for avrdude.
        const int driver = ::open(line.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(driver, 0);
        ASSERT_EQ(flock(driver, LOCK_EX | LOCK_NB), 0);
        DudeDevice::Lock lock;
        EXPECT_FALSE(lock.take(port, error));
        EXPECT_EQ(str(error), busy);
        ::close(driver);
        EXPECT_TRUE(lock.take(port, error)) << str(error);
    }
    for (const char* other : {"usb", "net:localhost:1", "lpt1", "/dev/null"}) {
        SCOPED_TRACE(other);
        DudeDevice::Lock lock;
        EXPECT_TRUE(lock.take(other, error)) << str(error);
        EXPECT_FALSE(lock.isHeld());
    }
}

} // namespace

// On a UPDI line, avrdude 7.1 goes on for ever once the target falls silent mid-write: a
// page's wait ends in error lines every 10 s, and the next page is tried. Those lines and
// the bar closed short are no progress: the run is ended as a lost line. Progress (the bar
// growing) keeps a slow run alive, and a run that ends by itself is judged as before.
TEST_F(DudeRunnerTest, AUpdiLineWithoutProgressIsLost)
{
    const std::string stall = "printf 'Writing | #####' >&2; sleep 0.2; "
                              "printf -- '-------- | 10%% 10.07s\\n\\n' >&2; while :; do "
                              "echo 'avrdude error: wait NVM ready timed out' >&2; "
                              "echo 'avrdude error: updi_nvm_wait_ready() failed' >&2; echo ' ***failed;' >&2; "
                              "sleep 0.3; done\n";
    struct Case {
        const char* name;
        std::string body;
        int lineStallMs;
        DudeRunner::End end;
    };
    const Case cases[] = {
        {"stalled", stall, 1000, DudeRunner::LINE_LOST},
        // Longer than the limit, in steps well inside it (a loaded machine stretches each).
        {"growing slowly", "printf 'Writing | ' >&2; i=0; while [ $i -lt 10 ]; do printf '#' >&2; sleep 0.4; "
                           "i=$((i+1)); done; printf ' | 100%% 4.00s\\n' >&2; exit 3\n",
         2000, DudeRunner::FINISHED},
        {"ends by itself", "i=0; while [ $i -lt 4 ]; do echo 'avrdude error: wait NVM ready timed out' >&2; "
                           "sleep 0.3; i=$((i+1)); done; exit 3\n",
         20000, DudeRunner::FINISHED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DudeRunner runner;
        runner.silenceMs = 600000;
        runner.lineStallMs = c.lineStallMs;
        runner.port = "/dev/ttyUSB0";
        EXPECT_EQ(run(runner, program("dude.sh", c.body)), c.end);
        if (c.end == DudeRunner::FINISHED)
            EXPECT_EQ(runner.exitCode, 3);
        else
            EXPECT_NE(runner.agent.getState(), 2) << "the stand-in still runs";
    }
    EXPECT_EQ(str(DudeRunner(0, "/dev/ttyUSB0").failureText(DudeRunner::LINE_LOST, "avrdude")),
              "Fehler: Die Leitung zum Programmer oder zum Controller an /dev/ttyUSB0 ist abgerissen; avrdude wurde "
              "beendet.");
    for (const char* line : {"avrdude error: wait NVM ready timed out", " ***failed;",
                             "Writing | #####------------- | 10% 10.07s", ""})
        EXPECT_TRUE(DudeRunner::isStalled(line)) << line;
    for (const char* line : {"Writing | ################## | 100% 2.40s", "Writing | ###",
                             "avrdude: 16384 bytes of flash written"})
        EXPECT_FALSE(DudeRunner::isStalled(line)) << line;
}

// What each kind of avrdude line is taken for, in every wording avrdude 6 and 7 use, in any
// case, and the lines that look alike but are none.
TEST(DudeLines, EachKindOfLineIsKnownInEveryWording)
{
    struct Case {
        const char* line;
        bool error, timeout, skip, quiet, mismatch, locked;
    };
    const Case cases[] = {
        {"avrdude error: programmer is not responding", true, true, false, true, false, false},
        {"avrdude OS error: cannot open port /dev/ttyUSB9", true, false, false, false, false, false},
        {"avrdude main() error: unable to open programmer", true, false, false, false, false, false},
        {"  AVRDUDE.EXE: Error: timeout", true, true, false, true, false, false},
        {"avrdude: error: initialization failed", true, false, false, false, false, false},
        {"avrdude:error: no blank", false, false, false, false, false, false},
        {"avrdudeXexe error: a dot is a dot", false, false, false, false, false, false},
        {"avrdude warning: skipping -U lfuse:w:0xE4:m as memory not defined", false, false, true, false, false, false},
        {"avrdude warning: noskipping -U x", false, false, false, false, false, false},
        {"avrdude: ser_recv(): Time-Out", false, true, false, true, false, false},
        {"avrdude: ", false, false, false, true, false, false},
        {"avrdude error:   \n", true, false, false, true, false, false},
        {"   \r\n", false, false, false, true, false, false},
        {"avrdude: 7500 bytes of flash written", false, false, false, false, false, false},
        {"avrdude error: expected signature for ATmega8 is 1E 93 07", true, false, false, false, true, false},
        {"Expected Signature For m8 IS", false, false, false, false, true, false},
        {"expected signature for  is", false, false, false, false, false, false},
        {"avrdude error: Device is locked, chip erase required", true, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(DudeRunner::isErrorLine(c.line), c.error);
        EXPECT_EQ(DudeRunner::isTimeoutLine(c.line), c.timeout);
        EXPECT_EQ(DudeRunner::isSkipLine(c.line), c.skip);
        EXPECT_EQ(DudeRunner::isQuiet(c.line), c.quiet);
        EXPECT_EQ(DudeRunner::isSignatureMismatch(c.line), c.mismatch);
        EXPECT_EQ(DudeRunner::isLockedLine(c.line), c.locked);
    }
    for (const char* line : {"Writing | ### | 7% 1.2s ", "Reading | # | 2% 0.05s\n"})
        EXPECT_TRUE(DudeRunner::isStalled(line)) << line;
    for (const char* line : {"Writing | ### | 100% 1.2s", "Writing | ### | 7%1.2s", "Writing ### 7% 1.2s", "12% 3s"})
        EXPECT_FALSE(DudeRunner::isStalled(line)) << line;
}

// The same with Debian's avrdude writing 16 KB into the SerialUPDI simulator: the target falls
// silent mid-flash, or the adapter goes (its line hangs up). Either ends the run as a lost
// line, and no avrdude is left.
TEST_F(DudeRunnerTest, RealAvrdudeOnAPulledUpdiLine)
{
    if (system("command -v avrdude >/dev/null") != 0)
        GTEST_SKIP() << "avrdude is not installed";
    for (const bool hangUp : {false, true}) {
        SCOPED_TRACE(hangUp ? "adapter gone" : "target silent");
        SerialUpdiSim sim;
        PtyDevice device;
        ASSERT_TRUE(device.start([&](const uint8_t* d, size_t n, const platform::SerialLine&) { return sim.receive(d, n); }));
        if (hangUp)
            device.injectLineFault(PtyDevice::LineFault::HangUp, 6000);
        else
            sim.silenceTargetAfter(6000);
        const std::string image = tmp.write("p.bin", std::string(16384, '\x5A'));
        DudeDevice::Lock lock;
        SString error;
        ASSERT_TRUE(lock.take(device.path().c_str(), error)) << str(error);
        DudeRunner runner;
        runner.silenceMs = 600000;
        runner.lineStallMs = 2000;
        runner.port = device.path().c_str();
        runner.portFd = lock.descriptor();
        SStringList arguments;
        for (const std::string& a : {std::string("-p"), std::string("t1614"), std::string("-c"),
                                     std::string("serialupdi"), std::string("-P"), device.path(), std::string("-U"),
                                     "flash:w:" + image + ":r"})
            arguments.add(a.c_str());
        lines.clear();
        const DudeRunner::End end = runner.run("avrdude", arguments, SString(), [this](const SString& line) {
            lines.push_back(str(line));
        });
        EXPECT_EQ(end, DudeRunner::LINE_LOST);
        EXPECT_NE(runner.agent.getState(), 2) << "avrdude still runs";
        const std::vector<uint8_t> flash = sim.flash();
        EXPECT_EQ(flash[0], 0x5A);
        EXPECT_EQ(flash[16383], 0xFF);
        device.stop();
    }
}
