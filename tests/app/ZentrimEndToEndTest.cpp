// The zentrim program itself, started without a display (as a calling program or a build
// script would), burning through the real avrdude into the STK500v2 simulator (a controller without
// flash pages into the AVR910 one) on a pseudo-terminal; exit codes, the simulators' memories and
// what the terminal shows.
#include "Avr910Sim.h"
#include "PtyDevice.h"
#include "Stk500v2Sim.h"
#include "TempFolder.h"

#include "ProcessState.h"
#include "../workflow/ZentrimProgramRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/resource.h>
#include <time.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs the built zentrim as a child process with home and work folders of the test's own, then
// compares its exit code, its messages and the simulated chip's memory with what the call should
// leave. Most burns start with startSimulator, which ties the pseudo-terminal to the STK500v2
// simulator; the pty's path then goes to the program as -c. Tests that only need the outcome wait
// inside runZentrimArgs. Tests that signal the program while it works use startZentrim, watch it
// through eventually, and must reap it themselves.
extern char** environ;

namespace {

// Built from the build's own binary directory and not looked up in PATH, so an installed zentrim
// cannot be tested by mistake. SetUp checks that it exists and startZentrim spawns it.
const std::string kProgram = std::string(ZENTRIM_BINARY_DIR) + "/src/app/zentrim";

using ToolRun = ProgramRun;

// GoogleTest makes a new fixture object for each test, so folders, simulator and pty start afresh
// and no settings or chip contents pass from one test to the next. Inside a test that loops over
// cases they are shared, which is why such loops reset or remove what an earlier case left.
class ZentrimEndToEnd : public ::testing::Test {
protected:
    // A skip raised here keeps the test body from running at all, so the bodies may take the
    // program's presence for granted.
    void SetUp() override
    {
        struct stat st;
        if (stat(kProgram.c_str(), &st) != 0)
            GTEST_SKIP() << "the zentrim program is not built: " << kProgram;
    }
    // The simulator on a pty; false when none could be made or avrdude is missing.
    bool startSimulator()
    {
        if (system("command -v avrdude >/dev/null") != 0)
            return false;
        // The callback hands what avrdude writes to the simulator and sends its answer back. It
        // holds this, so it is valid only as long as the fixture lives.
        return device.start(
            [this](const uint8_t* d, size_t n, const platform::SerialLine&) { return sim.receive(d, n); });
    }
    // The checksum makes the record add up to zero in its low byte: length 0x10 plus the data
    // bytes gives 0x396, and 0x100 - 0x96 = 0x6A. Change a data byte and the 6A must change too.
    // The tests look for 0x0C at flash address 0, the first data byte, and some for 0xFF at 16,
    // the first address past the record.
    std::string writeHex(const std::string& name)
    {
        // 16 bytes at 0: a jump table fragment.
        return work.write(name, ":100000000C9434000C9446000C9446000C9446006A\r\n:00000001FF\r\n");
    }

    TempFolder home;
    TempFolder work;
    Stk500v2Sim sim;
    // Declared after sim and therefore destroyed before it: the callback set in startSimulator
    // uses sim.
    PtyDevice device;
};

TEST_F(ZentrimEndToEnd, BatchBurnWritesTheFlashAndEndsWithZero)
{
    if (!startSimulator())
        GTEST_SKIP() << "needs avrdude and a pseudo-terminal";
    writeHex("prog.hex");
    TempFolder temp;
    // The file is given by its bare name and is found in the work folder. TMPDIR points into a
    // folder only this run uses, so anything left there afterwards is the run's own.
    ToolRun run = runZentrimArgs({"-burn", "-b", "-k", "-p=stk500v2", "-c=" + device.path(), "-m=ATmega8", "-f=prog.hex"},
                         home.path(), work.path(), 240, {"TMPDIR=" + temp.path()});
    // The copy of the file for avrdude went with the run's temporary folder.
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
    // Checked before the exit code, which says nothing about the burn when the run was cut off at
    // its limit.
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::vector<uint8_t> flash = sim.flash();
    const std::vector<uint8_t> expected = {0x0C, 0x94, 0x34, 0x00, 0x0C, 0x94, 0x46, 0x00,
                                           0x0C, 0x94, 0x46, 0x00, 0x0C, 0x94, 0x46, 0x00};
    // Must stop the test when it fails: std::equal below takes only the start of flash and would
    // read past the end of a shorter one.
    ASSERT_GE(flash.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), flash.begin()));
    // Address 16 is the first one the file does not cover; it has to stay erased.
    EXPECT_EQ(flash[16], 0xFF);
    EXPECT_NE(run.output.find("OK"), std::string::npos) << run.output;
}

// Without a display a batch burn needs none of the display's libraries: GTK, the drawing
// libraries and the browser engine live in the display modules, opened only for a window.
TEST_F(ZentrimEndToEnd, ABurnWithoutADisplayLoadsNoDisplayLibrary)
{
#ifdef ZENTRIM_PROGRAM_LINKS_MODULES
    // With the modules linked in, the dynamic loader brings in their libraries before main runs,
    // so the check below could not hold.
    GTEST_SKIP() << "this build links the display modules into the program";
#endif
    if (!startSimulator())
        GTEST_SKIP() << "needs avrdude and a pseudo-terminal";
    writeHex("prog.hex");
    TempFolder trace;
    // glibc's loader adds the process id to the name in LD_DEBUG_OUTPUT, so zentrim and the
    // avrdude that inherits these variables each write a file of their own into trace.
    ToolRun run = runZentrimArgs({"-burn", "-b", "-k", "-p=stk500v2", "-c=" + device.path(), "-m=ATmega8", "-f=prog.hex"},
                                 home.path(), work.path(), 240,
                                 {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + trace.path() + "/ld"});
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // Shows that the burn went all the way: a run that ended early would also have loaded few
    // libraries and prove nothing.
    EXPECT_EQ(sim.flash().at(0), 0x0C);
    // The loader's trace of zentrim itself (avrdude, started by it, writes its own); the
    // loader names the program it starts.
    std::string loaded;
    for (const auto& entry : std::filesystem::directory_iterator(trace.path())) {
        const std::string text = TempFolder::read(entry.path().string());
        // The line break belongs to the search text, so a program whose path merely begins with
        // zentrim's is not taken for it.
        if (text.find("initialize program: " + zentrimProgram() + "\n") != std::string::npos)
            loaded = text;
    }
    // An empty text would let each search below find nothing and the test pass without having
    // looked at a trace.
    ASSERT_FALSE(loaded.empty()) << "no loader trace of zentrim";
    // The names are beginnings without version numbers: "file=libgtk-3" also matches a line with
    // "file=libgtk-3.so.0".
    for (const char* library : {"libgtk-3", "libgdk-3", "libcairo", "libpango", "libgdk_pixbuf", "libX11", "libwebkit2gtk",
                                "libzentrim-display", "libzentrim-webkit"})
        EXPECT_EQ(loaded.find(std::string("file=") + library), std::string::npos) << library << " was loaded";
}

TEST_F(ZentrimEndToEnd, WithoutCloseOnSuccessAnUnattendedRunEndsToo)
{
    if (!startSimulator())
        GTEST_SKIP() << "needs avrdude and a pseudo-terminal";
    writeHex("prog.hex");
    // The same call as in the first test but without -k. A program that stayed open after its
    // success would show as timedOut.
    ToolRun run = runZentrimArgs({"-burn", "-b", "-p=stk500v2", "-c=" + device.path(), "-m=ATmega8", "-f=prog.hex"},
                         home.path(), work.path());
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

TEST_F(ZentrimEndToEnd, ABurnForAnotherControllerEndsWithOne)
{
    if (!startSimulator())
        GTEST_SKIP() << "needs avrdude and a pseudo-terminal";
    writeHex("prog.hex");
    // The simulator keeps the target it starts with, while -m names an ATmega328P; the two must be
    // seen to differ before anything is written.
    ToolRun run = runZentrimArgs({"-burn", "-b", "-k", "-p=stk500v2", "-c=" + device.path(), "-m=ATmega328P", "-f=prog.hex"},
                         home.path(), work.path());
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitCode, 1) << run.output;
    // The file's first byte is 0x0C, so 0xFF here means that the flash was not touched.
    EXPECT_EQ(sim.flash()[0], 0xFF);
}

TEST_F(ZentrimEndToEnd, TheLowFuseOfTheCommandLineIsWritten)
{
    if (!startSimulator())
        GTEST_SKIP() << "needs avrdude and a pseudo-terminal";
    writeHex("prog.hex");
    // The fuse must not hold 0xE4 beforehand, or the check after the run would pass without a
    // write.
    ASSERT_NE(sim.lfuse(), 0xE4);
    ToolRun run = runZentrimArgs(
        {"-burn", "-b", "-k", "-p=stk500v2", "-c=" + device.path(), "-m=ATmega8", "-f=prog.hex", "-fl=E4"},
        home.path(), work.path());
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(sim.lfuse(), 0xE4) << run.output;
    EXPECT_EQ(sim.flash()[0], 0x0C);
}

TEST_F(ZentrimEndToEnd, TheLastIspPartsOfAvrdudeBurnByTheirNames)
{
    // The ISP controllers the database gained last, each behind the programmer with its own
    // signature: the flash and the low fuse arrive.
    if (!startSimulator())
        GTEST_SKIP() << "needs avrdude and a pseudo-terminal";
    writeHex("prog.hex");
    // sig1 and sig2 are the second and third signature bytes; the first stays as the simulator's
    // Target has it. The sizes are in bytes. lfuse is kept as hexadecimal text because it goes
    // onto the command line as it stands and is turned into a number only for the comparison.
    struct Case {
        const char* mcu;
        uint8_t sig1, sig2;
        size_t flash, eeprom;
        const char* lfuse;
    };
    // A signature need not be unique: the LGT8F328P's 0x95, 0x0F are also the last two bytes of
    // the ATmega328P's, so here the name given with -m has to select the part.
    const Case cases[] = {
        {"ATmega324PB", 0x95, 0x17, 32768, 1024, "E2"}, {"ATmega165A", 0x94, 0x10, 16384, 512, "E2"},
        {"ATtiny828R", 0x93, 0x14, 8192, 256, "6E"},    {"ATtiny1634R", 0x94, 0x12, 16384, 256, "E2"},
        {"LGT8F88P", 0x93, 0x0F, 8192, 512, "E2"},      {"LGT8F168P", 0x94, 0x0B, 16384, 512, "E2"},
        {"LGT8F328P", 0x95, 0x0F, 32768, 1024, "E2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mcu);
        // Made anew for each case, so a field not set below has its default and not the previous
        // case's value.
        Stk500v2Sim::Target target;
        target.name = c.mcu;
        target.signature[1] = c.sig1;
        target.signature[2] = c.sig2;
        target.flashSize = c.flash;
        target.eepromSize = c.eeprom;
        // Differs from both values the table burns, 0xE2 and 0x6E, so a fuse that was not written
        // is noticed.
        target.lfuse = 0x62;
        // Exchanges the chip behind the running pty; the port path given to zentrim stays the same
        // for all cases.
        sim.setTarget(target);
        ToolRun run = runZentrimArgs({"-burn", "-b", "-k", "-p=stk500v2", "-c=" + device.path(),
                                      std::string("-m=") + c.mcu, "-f=prog.hex", std::string("-fl=") + c.lfuse},
                                     home.path(), work.path());
        ASSERT_FALSE(run.timedOut) << run.output;
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(sim.flash().at(0), 0x0C) << run.output;
        EXPECT_EQ(sim.flash().at(16), 0xFF);
        // The text is read in base 16: "6E" becomes 110, which is 0x6E.
        EXPECT_EQ(sim.lfuse(), std::stoul(c.lfuse, nullptr, 16)) << run.output;
    }

    // The AT90S2333 has no flash pages: avrdude writes it a byte at a time, which an AVR910
    // programmer takes (the STK500v2 addresses words and cannot reach an odd byte alone).
    Avr910Sim::Config config;
    config.name = "AT90S2333";
    config.signature[1] = 0x91;
    config.signature[2] = 0x05;
    config.flashSize = 2048;
    // Zero stands for a chip without flash pages, the property this part of the test is about.
    config.pageSize = 0;
    config.eepromSize = 128;
    config.devices = {0x34};
    Avr910Sim old(config);
    // Declared after old, so that the line is gone before the simulator its callback refers to.
    PtyDevice line;
    ASSERT_TRUE(line.start([&old](const uint8_t* d, size_t n, const platform::SerialLine&) { return old.receive(d, n); }));
    // Four bytes at address 0. The checksum follows from 0x04 + 0x11 + 0x22 + 0x33 + 0x44 = 0xAE
    // and 0x100 - 0xAE = 0x52.
    work.write("data.eep", ":040000001122334452\r\n:00000001FF\r\n");
    // With -p=sonst the programmer is the one named by avrdude's id in -ps, here avr910. The port
    // is the second pty, not the fixture's.
    ToolRun run = runZentrimArgs({"-burn", "-b", "-k", "-p=sonst", "-ps=avr910", "-c=" + line.path(), "-m=AT90S2333",
                                  "-f=prog.hex", "-e=data.eep"},
                                 home.path(), work.path());
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const std::vector<uint8_t> flash = old.flash();
    EXPECT_EQ(flash.at(0), 0x0C) << run.output;
    // The byte at an odd address, the upper half of the first flash word: it arrives only if
    // single bytes can be written at odd addresses too.
    EXPECT_EQ(flash.at(1), 0x94);
    EXPECT_EQ(flash.at(16), 0xFF);
    EXPECT_EQ(old.eeprom().at(0), 0x11);
    EXPECT_EQ(old.eeprom().at(3), 0x44);
}

TEST_F(ZentrimEndToEnd, AFlashFileThatIsNotThereEndsWithOne)
{
    // No simulator is needed: the run has to end because of the file, and its message has to name
    // it.
    ToolRun run = runZentrimArgs({"-burn", "-b", "-p=stk500v2", "-c=/dev/null", "-m=ATmega8", "-f=missing.hex"},
                         home.path(), work.path());
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("missing.hex"), std::string::npos) << run.output;
}

TEST_F(ZentrimEndToEnd, ARunThatCannotGoOnSaysWhyOnStderrAndInTheResultFile)
{
    writeHex("prog.hex");
    struct Case {
        std::vector<std::string> args;
        std::string said;   // in the failure lines
    };
    const Case cases[] = {
        // the default board, its programmer not there: whatever the reason, there is one
        {{"-burn", "-b", "-p=Tobrix", "-c=/dev/null", "-m=ATmega8", "-f=prog.hex", "-o=result.ini"}, ""},
        {{"-burn", "-b", "-p=stk500v2", "-c=/dev/null", "-m=ATmega9", "-f=prog.hex", "-o=result.ini"},
         "Fehler: Der Controller 'ATmega9' ist nicht bekannt."},
        // avrdude's short id: the line names the controller to give
        {{"-burn", "-b", "-p=stk500v2", "-c=/dev/null", "-m=m328p", "-f=prog.hex", "-o=result.ini"},
         "Fehler: Der Controller 'm328p' ist nicht bekannt. 'm328p' ist avrdudes Kurzname des ATmega328P: bitte "
         "-m=ATmega328P angeben."},
        {{"-burn", "-b", "-p=stk500v2", "-c=/dev/null", "-m=ATmega8", "-f=missing.hex", "-o=result.ini"},
         "missing.hex"},
        // without -burn the files of the command line are not taken: nothing to do
        {{"-b", "-p=stk500v2", "-c=/dev/null", "-m=ATmega8", "-f=prog.hex", "-o=result.ini"},
         "nichts zum Brennen"},
    };
    for (const Case& c : cases) {
        // The positions differ by case: where args begins with -burn this shows -b, the board and
        // the controller; in the last case, which lacks -burn, it shows the board, the port and
        // the file. A new case needs at least five arguments.
        SCOPED_TRACE(c.args[1] + " " + c.args[2] + " " + c.args[4]);
        // Removed first, or a run that writes no result file could pass on the one the previous
        // case left.
        std::remove(work.file("result.ini").c_str());
        ToolRun run = runZentrimArgs(c.args, home.path(), work.path());
        ASSERT_FALSE(run.timedOut) << run.output;
        EXPECT_EQ(run.exitCode, 1) << run.output;
        // At least one character other than blanks and line breaks must be on stderr. This is the
        // real check for the first case, whose expected text is empty.
        EXPECT_NE(run.errors.find_first_not_of(" \r\n"), std::string::npos) << run.output;
        // Searching for an empty text succeeds at once, so the first case passes here whatever its
        // reason is.
        EXPECT_NE(run.errors.find(c.said), std::string::npos) << run.errors;
        std::string result = TempFolder::read(work.file("result.ini"));
        EXPECT_NE(result.find("[result]"), std::string::npos) << result;
        EXPECT_NE(result.find("exitCode=1"), std::string::npos) << result;
        size_t error = result.find("error=");
        ASSERT_NE(error, std::string::npos) << result;
        // The search begins at "error=", so the text counts only from there on and not in an
        // earlier entry.
        EXPECT_NE(result.find(c.said, error), std::string::npos) << result;
        const size_t end = result.find_first_of("\r\n", error);
        // The 6 is the length of "error=". For "error=missing.hex" followed by a line break the
        // length works out as 11, the file name alone. Without a line break the rest of the text
        // is taken.
        EXPECT_FALSE(result.substr(error + 6, end == std::string::npos ? std::string::npos : end - error - 6).empty())
            << result;
    }
}

// A shell command's exit code.
int runShell(const std::string& command)
{
    // system returns a wait status, not the exit code: on Linux an exit with 1 comes back as 0x100
    // and has to be unpacked. A command ended by a signal, or a shell that could not be started,
    // gives -1, which no caller can mistake for success.
    int status = system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> fileBytesOf(const std::string& path)
{
    // The conversion from char brings bytes above 0x7F back into the range 0 to 255: where char is
    // signed, -1 becomes 0xFF.
    std::string text = TempFolder::read(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

TEST_F(ZentrimEndToEnd, AnElfProgramBurnsItsEepromOnlyWhenItHasOne)
{
    if (runShell("command -v avr-gcc >/dev/null && command -v avr-objcopy >/dev/null") != 0)
        GTEST_SKIP() << "needs avr-gcc and avr-objcopy";
    if (!startSimulator())
        GTEST_SKIP() << "needs avrdude and a pseudo-terminal";
    struct Case {
        const char* name;
        const char* source;
        bool eeprom;
    };
    // The program without EEPROM data must come first: its check expects an erased EEPROM, and the
    // second case writes the table into the same simulator.
    const Case cases[] = {
        {"plain", "volatile unsigned char x = 7;\nint main(void) { for (;;) ++x; }\n", false},
        {"eeprom",
         "__attribute__((section(\".eeprom\"))) unsigned char table[5] = {1, 2, 3, 4, 5};\n"
         "volatile unsigned char x = 7;\nint main(void) { for (;;) ++x; }\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = work.file(c.name);
        work.write(std::string(c.name) + ".c", c.source);
        // The paths are in single quotes because the command goes through a shell, and a temporary
        // folder's path may hold blanks.
        ASSERT_EQ(runShell("avr-gcc -mmcu=atmega8 -Os -o '" + base + ".elf' '" + base + ".c'"), 0);
        // .data belongs to the flash image too: the start values of variables such as x are stored
        // in flash and copied to RAM when the program starts.
        ASSERT_EQ(runShell("avr-objcopy -O binary -j .text -j .data '" + base + ".elf' '" + base + ".flash'"), 0);
        // avr-gcc gives the EEPROM section an address far outside the EEPROM's own range; setting
        // its load address to 0 makes the image begin at EEPROM byte 0.
        ASSERT_EQ(runShell("avr-objcopy -O binary -j .eeprom --change-section-lma .eeprom=0 '" + base + ".elf' '" +
                        base + ".eeprom'"),
                  0);
        const std::vector<uint8_t> flash = fileBytesOf(base + ".flash");
        const std::vector<uint8_t> eeprom = fileBytesOf(base + ".eeprom");
        // An empty expected image would make the comparison with the flash pass with nothing
        // compared.
        ASSERT_FALSE(flash.empty());
        // Checks the test's own input: the plain program must yield no EEPROM bytes and the other
        // one some, or the two cases would not differ.
        EXPECT_EQ(eeprom.empty(), !c.eeprom);

        // Only -f is given, no -e: the EEPROM bytes can come from the ELF file alone.
        ToolRun run = runZentrimArgs({"-burn", "-b", "-k", "-p=stk500v2", "-c=" + device.path(), "-m=ATmega8",
                                  "-f=" + std::string(c.name) + ".elf"},
                                 home.path(), work.path());
        ASSERT_FALSE(run.timedOut) << run.output;
        EXPECT_EQ(run.exitCode, 0) << run.output;
        std::vector<uint8_t> written = sim.flash();
        ASSERT_GE(written.size(), flash.size());
        EXPECT_TRUE(std::equal(flash.begin(), flash.end(), written.begin())) << run.output;
        // The first address after the program stays erased, so nothing else from the ELF file was
        // placed behind it.
        EXPECT_EQ(written[flash.size()], 0xFF);
        std::vector<uint8_t> memory = sim.eeprom();
        ASSERT_GE(memory.size(), 5u);
        if (c.eeprom)
            EXPECT_TRUE(std::equal(eeprom.begin(), eeprom.end(), memory.begin())) << run.output;
        else
            EXPECT_EQ(memory[0], 0xFF) << run.output;
    }
}

// The folders of the run's own temporary files in folder.
std::vector<std::string> resourceFolders(const std::string& folder)
{
    std::vector<std::string> out;
    // With an error code a folder that cannot be opened gives an empty list, where the plain form
    // would throw.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().filename().string().rfind("_tmpQoxRes", 0) == 0)
            out.push_back(entry.path().string());
    return out;
}

// True when the run's folder in folder holds the copy of the program file made for avrdude.
bool holdsCopyForAvrdude(const std::string& folder)
{
    // Looks one level deeper than resourceFolders. The program may remove its folder between the
    // two listings; the error code then makes this an empty folder and not an exception.
    for (const std::string& run : resourceFolders(folder)) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(run, error))
            if (entry.path().filename().string().rfind("qox", 0) == 0)
                return true;
    }
    return false;
}

// Polls until done() or about 60 s have passed.
template <class F>
bool eventually(F done)
{
    // 6000 pauses of 10 ms are 60 s, and the time done() itself takes comes on top. Once done()
    // has returned true it is not called again; the callers that reap a child with waitpid rely on
    // this, because a child can be reaped only once.
    for (int i = 0; i < 6000; ++i) {
        if (done())
            return true;
        timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    // A last look, since the final pause is followed by no check in the loop.
    return done();
}

// The program started without waiting for it, its output thrown away; 0 when it failed.
pid_t startZentrim(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                   const std::string& folder)
{
    // posix_spawn wants pointers to changeable text, so the strings are copied here. The pointers
    // are collected only when a vector is complete, because growing it could move the strings, and
    // both vectors must live until the spawn.
    std::vector<std::string> env = environment;
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // The program's own path goes first, as argv[0].
    std::vector<std::string> all = {kProgram};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Changes the folder in the child alone, so that a bare name such as prog.hex is found there;
    // the test process keeps its own working folder.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number directly, with 0 for success. The caller has to wait
    // for the returned process.
    return spawned == 0 ? pid : 0;
}

// Starts a batch burn into a programmer that never answers, and waits until avrdude runs
// with its copy of the program file in the run's folder in temp; the avrdude process, 0 when
// it did not come to that (the program is then ended).
pid_t startStoppedBurn(pid_t& pid, const std::string& port, const std::string& home, const std::string& work,
                       const std::string& temp)
{
    // pid is handed back by reference because the callers signal and reap zentrim, while the
    // return value is avrdude's process. Callers check the return value first: after a failure pid
    // still holds the number of a process already reaped.
    pid = startZentrim({"-burn", "-b", "-p=stk500v2", "-c=" + port, "-m=ATmega8", "-f=prog.hex"},
                       toolEnvironment(home, {"TMPDIR=" + temp}), work);
    if (pid <= 0)
        return 0;
    pid_t dude = 0;
    bool running = eventually([&] {
        // Linux lists there the children started by the main thread, whose id equals the process
        // id, and the first is taken. While there is none, nothing is read and dude stays 0.
        std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
        children >> dude;
        // Both must hold: with the child and the copy of the file present, the tests that follow
        // have something of each kind to clean up.
        return dude > 0 && holdsCopyForAvrdude(temp);
    });
    if (!running) {
        // Killed and reaped here, as the caller only sees the 0 and would leave the program
        // running.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return 0;
    }
    return dude;
}

TEST_F(ZentrimEndToEnd, EndedBySigtermSigintOrSighupItTakesAvrdudeAndItsTemporaryFolderAlong)
{
    if (system("command -v avrdude >/dev/null") != 0)
        GTEST_SKIP() << "needs avrdude";
    // A programmer that never answers: avrdude waits for it.
    PtyDevice silent;
    // Without a callback nothing answers on this line, so avrdude is still waiting when the signal
    // comes.
    if (!silent.start(nullptr))
        GTEST_SKIP() << "needs a pseudo-terminal";
    writeHex("prog.hex");
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        // A new folder for each signal: what is found in it can only come from this run.
        TempFolder temp;
        pid_t pid = 0;
        const pid_t dude = startStoppedBurn(pid, silent.path(), home.path(), work.path(), temp.path());
        ASSERT_GT(dude, 0);

        kill(pid, signalNumber);
        int status = 0;
        // WNOHANG makes waitpid return 0 while the program still runs and its pid once it has
        // ended, with status filled in.
        bool ended = eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; });
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        // Only checked after the program has been reaped, so a failure here leaves no process
        // behind.
        ASSERT_TRUE(ended);
        // The program must end by the signal itself and not by an ordinary exit, so that whoever
        // started it can tell it was interrupted.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
        EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
        // avrdude is zentrim's child and not the test's, so waitpid cannot be used on it. A zombie
        // ('Z') has ended too; it only waits to be reaped.
        EXPECT_TRUE(eventually([&] { return processState(dude) == 0 || processState(dude) == 'Z'; }));
    }
}

TEST_F(ZentrimEndToEnd, KilledItLeavesItsFolderAndTheNextStartTakesItAway)
{
    if (system("command -v avrdude >/dev/null") != 0)
        GTEST_SKIP() << "needs avrdude";
    PtyDevice silent;
    if (!silent.start(nullptr))
        GTEST_SKIP() << "needs a pseudo-terminal";
    writeHex("prog.hex");
    TempFolder temp;
    pid_t pid = 0;
    const pid_t dude = startStoppedBurn(pid, silent.path(), home.path(), work.path(), temp.path());
    ASSERT_GT(dude, 0);
    // SIGKILL cannot be caught, so the program gets no chance to tidy up, unlike in the test
    // before.
    kill(pid, SIGKILL);
    // Waits for the real end, because an open file's lock goes only with the process that holds
    // it.
    waitpid(pid, nullptr, 0);
    EXPECT_TRUE(eventually([&] { return processState(dude) == 0 || processState(dude) == 'Z'; }));
    // Makes sure there is something left behind; otherwise the empty folder at the end would prove
    // nothing.
    EXPECT_TRUE(holdsCopyForAvrdude(temp.path()));

    // Any start, even one that ends at once.
    ToolRun run = runZentrimArgs({"-p=NoSuchBoard"}, home.path(), work.path(), 240, {"TMPDIR=" + temp.path()});
    EXPECT_EQ(run.exitCode, 1);
    // The same TMPDIR was given to the second start: both the killed run's folder and its own must
    // be gone.
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

TEST_F(ZentrimEndToEnd, AnUnusableTmpdirGivesWayToTmpWithOneLineAndNothingBesideTheProgram)
{
    if (!startSimulator())
        GTEST_SKIP() << "needs avrdude and a pseudo-terminal";
    writeHex("prog.hex");
    // A copy of the program in a folder of its own: nothing may appear beside it.
    TempFolder installed;
    const std::string program = copyOfZentrim(installed.path());
    const std::string notAFolder = work.write("not-a-folder", "x");
    // Two ways for TMPDIR to be unusable: a path that does not exist, and one that is an ordinary
    // file.
    for (const std::string& tmpdir : {work.file("missing"), notAFolder}) {
        SCOPED_TRACE(tmpdir);
        // LC_ALL and LC_MESSAGES take precedence over LANG; emptied, they let LANG choose the
        // English text that is searched for below.
        ToolRun run = runProgramArgs(program,
                                     {"-burn", "-b", "-k", "-p=stk500v2", "-c=" + device.path(), "-m=ATmega8",
                                      "-f=prog.hex"},
                                     home.path(), work.path(), 240, {"TMPDIR=" + tmpdir, "LANG=en_US.UTF-8",
                                                                    "LC_ALL=", "LC_MESSAGES="});
        ASSERT_FALSE(run.timedOut) << run.output;
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(sim.flash()[0], 0x0C) << run.output;
        EXPECT_TRUE(hasOkLine(run.output)) << run.output;
        // One line names TMPDIR and where the files went instead.
        size_t lines = 0;
        // Counts the word, not line breaks. Neither tmpdir path contains it, so a single mention
        // gives 1.
        for (size_t at = run.errors.find("TMPDIR"); at != std::string::npos; at = run.errors.find("TMPDIR", at + 1))
            ++lines;
        EXPECT_EQ(lines, 1u) << run.errors;
        EXPECT_NE(run.errors.find("TMPDIR (" + tmpdir + ") cannot be used"), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find("/tmp"), std::string::npos) << run.errors;
        // Looks for a second mention in the output. If there is no first one, npos + 1 wraps to 0
        // and the whole text is searched in vain, so none or one is accepted.
        EXPECT_EQ(run.output.find("TMPDIR", run.output.find("TMPDIR") + 1), std::string::npos) << run.output;
        std::vector<std::string> beside;
        for (const auto& entry : std::filesystem::directory_iterator(installed.file("bin")))
            beside.push_back(entry.path().filename().string());
        EXPECT_EQ(beside, std::vector<std::string>{"zentrim"});
        // The missing folder must not be made by the program either.
        EXPECT_FALSE(std::filesystem::exists(work.file("missing")));
    }
}

TEST_F(ZentrimEndToEnd, WhenItsDisplayGoesItsTemporaryFolderGoesToo)
{
    if (system("command -v Xvfb >/dev/null") != 0)
        GTEST_SKIP() << "needs Xvfb";
    struct Case {
        const char* what;
        // A library of the display crashes on the lost connection before the toolkit learns
        // of the loss (as the browser's EGL set-up does at start in Debian 13): here the
        // program is held while its server ends and then gets the crash's signal.
        bool crashes;
    };
    for (const Case& c : {Case{"the toolkit learns of the loss", false}, Case{"a library crashes on it", true}}) {
        SCOPED_TRACE(c.what);
        // An X server of its own, which the test ends under the running window.
        int displayPipe[2];
        // With -displayfd Xvfb picks a free display number itself and writes it to this pipe with
        // a line break, so tests running side by side do not collide.
        ASSERT_EQ(pipe(displayPipe), 0);
        const std::string fd = std::to_string(displayPipe[1]);
        std::vector<std::string> serverArgs = {"Xvfb", "-displayfd", fd, "-screen", "0", "800x600x24", "-nolisten", "tcp"};
        std::vector<char*> serverArgv;
        for (std::string& a : serverArgs)
            serverArgv.push_back(a.data());
        serverArgv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t server = 0;
        // Looked up in PATH and given the test's whole environment. The pipe's write end is
        // inherited under the number passed as fd.
        ASSERT_EQ(posix_spawnp(&server, "Xvfb", &actions, nullptr, serverArgv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The test's own copy of the write end must be closed: while it is open, the loop below
        // would wait for ever if the server ended without writing.
        close(displayPipe[1]);
        std::string number;
        char digit = 0;
        // Reads up to the line break: "99" and a line break give number "99" and later
        // DISPLAY=:99. End of file ends the loop too and leaves number empty when nothing came.
        while (read(displayPipe[0], &digit, 1) == 1 && digit != '\n')
            number += digit;
        close(displayPipe[0]);
        ASSERT_FALSE(number.empty());

        // The window with its page: the page and what it loads are written for the browser.
        TempFolder temp;
        std::vector<std::string> env = toolEnvironment(home.path(), {"TMPDIR=" + temp.path()});
        env.push_back("DISPLAY=:" + number);
        // Without arguments the program opens its window and stays, so it is started without
        // waiting for it.
        const pid_t pid = startZentrim({}, env, work.path());
        ASSERT_GT(pid, 0);
        // Its crash writes no core file.
        const rlimit noCore{0, 0};
        // Sets the limit on the running child alone; the test process keeps its own.
        prlimit(pid, RLIMIT_CORE, &noCore, nullptr);
        // The style sheet in the run's folder serves as the sign that the page has been written.
        // The result is checked only after both processes have ended, so a failure does not leave
        // them running.
        const bool shown = eventually([&] {
            for (const std::string& run : resourceFolders(temp.path()))
                if (std::filesystem::exists(run + "/zentrim.css"))
                    return true;
            return false;
        });
        int status = 0;
        if (c.crashes) {
            kill(pid, SIGSTOP);
            // WUNTRACED makes waitpid report the stop. Only after that is it certain that the
            // program cannot react to the loss of its server by itself.
            EXPECT_EQ(waitpid(pid, &status, WUNTRACED), pid);
            EXPECT_TRUE(WIFSTOPPED(status));
        }
        kill(server, SIGTERM);
        // By the time the server is reaped its connections are closed, so the program meets a lost
        // display as soon as it goes on.
        waitpid(server, nullptr, 0);
        if (c.crashes) {
            // Sent while the program is stopped, the signal stays pending and takes effect when
            // SIGCONT lets it go on. In the other order the toolkit could notice the loss first.
            kill(pid, SIGSEGV);
            kill(pid, SIGCONT);
        }
        const bool ended = eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; });
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        EXPECT_TRUE(shown);
        EXPECT_TRUE(ended);
        // The crash is still one (the sanitizers report it and end the process with an error).
        if (c.crashes) {
            EXPECT_TRUE(WIFSIGNALED(status) ? WTERMSIG(status) == SIGSEGV : WEXITSTATUS(status) != 0) << status;
        }
        // The paths are gathered into a text so that a failure names what was left, not just that
        // something was.
        std::string left;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(temp.path()))
            left += entry.path().string() + "\n";
        EXPECT_EQ(left, "") << "status " << status;
    }
}

TEST_F(ZentrimEndToEnd, FoldersLeftByEndedProcessesGoAtStartThoseOfRunningOnesStay)
{
    TempFolder temp;
    // Three folders, one for each rule: the right name and no lock, the right name with a lock,
    // and a name without the program's prefix.
    const std::string stale = temp.path() + "/_tmpQoxRes0_1000";
    const std::string held = temp.path() + "/_tmpQoxRes1_1000";
    const std::string other = temp.path() + "/_tmpOther0_1000";
    for (const std::string& folder : {stale, held, other}) {
        // The subfolder makes sure that a leftover has to be removed with its whole contents.
        std::filesystem::create_directories(folder + "/sub");
        std::ofstream(folder + "/page_de.htm") << "x";
        // Made long ago.
        timespec times[2] = {{1000, 0}, {1000, 0}};
        // Done after the file and subfolder are made, because adding entries sets the folder's
        // time anew. Both times become 1000 s after the start of 1970.
        utimensat(AT_FDCWD, folder.c_str(), times, 0);
    }
    // A running owner holds the lock on its folder.
    int lock = open(held.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(lock, 0);
    // The lock belongs to this open descriptor, so the program's own attempt on the same folder
    // conflicts with it. LOCK_NB reports a failure at once instead of waiting.
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);

    ToolRun run = runZentrimArgs({"-p=NoSuchBoard"}, home.path(), work.path(), 240, {"TMPDIR=" + temp.path()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(held + "/page_de.htm"));
    EXPECT_TRUE(std::filesystem::exists(other + "/page_de.htm"));
    // Its own folder went when it ended.
    EXPECT_EQ(resourceFolders(temp.path()).size(), 1u);
    // Closing releases the lock, so it comes after the last check.
    close(lock);
}

TEST_F(ZentrimEndToEnd, AWrongCallNamesTheArgumentAndListsTheOptionsInTheUsersLanguage)
{
    struct Case {
        const char* language;
        std::vector<std::string> args;
        std::vector<std::string> said;   // in the output, UTF-8
    };
    // \xC3\xA4 is the letter ä in UTF-8. The escape ends there only because the h that follows is
    // no hexadecimal digit; before a letter from a to f the text would have to be split.
    const Case cases[] = {
        {"de", {"-p=NoSuchBoard"},
         {"Fehlerhafter Aufruf", "Falsches Argument: -p=NoSuchBoard", "Der Wert fehlt oder ist nicht erlaubt.",
          "Optionen (der Wert folgt nach '=' oder ':'", "-m, -mcu <Controller>",
          "-cfg, -config              nur Programmer, Port und Controller w\xC3\xA4hlen"}},
        {"de", {"-burn", "--nothing"}, {"Falsches Argument: --nothing", "Diese Option gibt es nicht."}},
        {"de", {"-m", "ATmega8", "-p", "foo"}, {"Falsches Argument: -p foo"}},
        {"en", {"--nothing"},
         {"wrong call", "Wrong argument: --nothing", "There is no such option.",
          "Options (the value follows after '=' or ':'", "-f, -flash <file>", "-o, -outfile <file>        result file"}},
        {"en", {"-c!x"}, {"Wrong argument: -c!x", "An option's name is made of letters"}},
        // A file without an option is the flash file: beside -f it would be left out.
        {"de", {"-burn", "-b", "-f=a.hex", "b.hex"},
         {"Falsches Argument: b.hex", "Eine Datei ohne Option ist die Flash-Datei; neben -f ist sie nicht erlaubt."}},
        {"en", {"b.hex", "-f", "a.hex"},
         {"Wrong argument: b.hex", "A file without an option is the flash file; it is not allowed beside -f."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        // Written anew for each case: the language comes from the settings file in the home
        // folder, not from the environment.
        home.write("config/Qox/zentrim.cfg", std::string("[setup]\r\nlanguage=") + c.language + "\r\n");
        ToolRun run = runZentrimArgs(c.args, home.path(), work.path());
        EXPECT_EQ(run.exitCode, 1);
        // Each piece is searched for on its own, so their order in the output is not checked.
        for (const std::string& text : c.said)
            EXPECT_NE(run.output.find(text), std::string::npos) << text << "\n" << run.output;
    }
}

TEST_F(ZentrimEndToEnd, ARunThatNeedsAPersonEndsWithOneWithoutADisplay)
{
    struct Case {
        std::vector<std::string> args;
    };
    // No arguments at all, a burn without -b, and the choice of settings with -cfg, which needs a
    // person even when -b is given.
    const Case cases[] = {{{}}, {{"-burn", "-f=prog.hex"}}, {{"-cfg", "-o=r.ini"}}, {{"-cfg", "-b", "-o=r.ini"}}};
    for (const Case& c : cases) {
        // Removed first, so that the check for the file below speaks of this case alone. A file
        // that is not there is no error for remove.
        std::filesystem::remove(work.file("r.ini"));
        ToolRun run = runZentrimArgs(c.args, home.path(), work.path());
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find("-b"), std::string::npos) << run.output;
        // A result file named on the command line says so; nothing else is written to it.
        const bool named = std::find(c.args.begin(), c.args.end(), "-o=r.ini") != c.args.end();
        struct stat st;
        EXPECT_EQ(stat(work.file("r.ini").c_str(), &st) == 0, named);
        if (named) {
            const std::string text = TempFolder::read(work.file("r.ini"));
            // rfind with position 0 matches only at the very start, so the section, exit code and
            // error must be the first three lines, in this order.
            EXPECT_EQ(text.rfind("[result]\nexitCode=1\nerror=", 0), 0u) << text;
            EXPECT_NE(text.find("-b"), std::string::npos) << text;
            // No settings were chosen, so the file must not hold a section that a caller could
            // read as a choice.
            EXPECT_EQ(text.find("[setup]"), std::string::npos) << text;
        }
    }
}

} // namespace
