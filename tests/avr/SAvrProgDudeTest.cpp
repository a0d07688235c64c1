// SAvrProgDude: the avrdude command line and temporary files of a job map, checked with a
// fake avrdude that records its arguments; the results of read jobs, failures, the silence
// limit; and one run of the real avrdude against the STK500v2 simulator.
#include "SAvrProgDude.h"

#include "PtyDevice.h"
#include "PtyPair.h"
#include "SConsolenAgent.h"
#include "SHexFile.h"
#include "Stk500v2Sim.h"
#include "TempFolder.h"
#include "SStringText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <vector>

namespace {

std::string dudeText(const SMem& mem)
{
    return std::string(reinterpret_cast<const char*>(mem.getBuffer()), size_t(mem.getSize()));
}

std::vector<std::string> linesOf(const std::string& all)
{
    std::vector<std::string> lines;
    std::istringstream in(all);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// A stand-in for avrdude: tells its version, writes its arguments to args.txt (one a line),
// gives every read option the text "read-<memory>", keeps a copy of every written file as
// written-<memory>, prints the file "say" and a line, and ends with the exit code in the
// file "exit".
// behaviour "silent" prints nothing and never ends.
std::string fakeAvrdude(const TempFolder& folder, const std::string& version, const std::string& behaviour = "")
{
    std::string script = "#!/bin/sh\n"
                         "dir=$(dirname \"$0\")\n"
                         "if [ \"$1\" = \"-?\" ]; then echo \"avrdude version " + version + ", URL: none\" >&2; exit 0; fi\n";
    if (behaviour == "silent")
        script += "exec sleep 30\n";
    script += "printf '%s\\n' \"$@\" > \"$dir/args.txt\"\n"
              "prev=\n"
              "for a in \"$@\"; do\n"
              "  if [ \"$prev\" = \"-U\" ]; then\n"
              "    mem=${a%%:*}; rest=${a#*:}; op=${rest%%:*}; rest=${rest#*:}; file=${rest%:*}\n"
              "    if [ \"$op\" = r ]; then printf 'read-%s' \"$mem\" > \"$file\"; fi\n"
              "    if [ \"$op\" = w ]; then cp \"$file\" \"$dir/written-$mem\"; fi\n"
              "  fi\n"
              "  prev=$a\n"
              "done\n"
              "if [ -f \"$dir/say\" ]; then cat \"$dir/say\" >&2; fi\n"
              "echo \"avrdude: fake done\" >&2\n"
              "exit $(cat \"$dir/exit\" 2>/dev/null || echo 0)\n";
    const std::string path = folder.write("avrdude", script);
    ::chmod(path.c_str(), 0755);
    return folder.path();
}

struct DudeBench {
    explicit DudeBench(const std::string& version = "7.1", const std::string& behaviour = "")
        : tmpEnv("TMPDIR", tmp.path())
    {
        data.dudePath = fakeAvrdude(folder, version, behaviour).c_str();
        data.processor = "ATmega8";
        data.programmer = "sp12";
        data.port = "LPT1";
        data.output = &agent;
        prog.init(&data);
    }
    std::vector<std::string> args() const { return linesOf(TempFolder::read(folder.file("args.txt"))); }
    std::vector<std::string> output()
    {
        std::vector<std::string> all;
        SString line;
        while (agent.getOutput(line))
            all.push_back(str(line));
        return all;
    }
    // Files left in the temporary folder (the run's own folder in it included).
    size_t tempFiles() const
    {
        size_t n = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp.path()))
            n += entry.is_directory() ? 0 : 1;
        return n;
    }

    TempFolder folder;
    TempFolder tmp;
    ScopedEnv tmpEnv;
    SConsolenAgent agent;
    SAvrBoardData data;
    SAvrProgDude prog;
};

// The option text of one job, with the quotes avrdude's argument splitting removes.
std::string readOption(const std::string& memory, const std::string& path, const char* format)
{
    return memory + ":r:" + path + ":" + format;
}

} // namespace

// Reads of the two fuse bytes on the parallel port: hfuse before lfuse (key order), each
// into its own temporary file "dud..." in raw format, the values read back, the files gone.
TEST(SAvrProgDude, ReadJobsOnTheParallelPort)
{
    DudeBench b;
    SMapStringToMem jobs;
    jobs.setAt("read-lfuse", SMem(0u));
    jobs.setAt("read-hfuse", SMem(0u));

    ASSERT_EQ(b.prog.execute(jobs), 1) << str(b.prog.message);

    const std::vector<std::string> args = b.args();
    ASSERT_EQ(args.size(), 10u);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 6),
              (std::vector<std::string>{"-p", "ATmega8", "-c", "sp12", "-P", "/dev/parport0"}));
    EXPECT_EQ(args[6], "-U");
    EXPECT_EQ(args[8], "-U");
    const std::string hfuseFile = args[7].substr(8, args[7].size() - 10);
    const std::string lfuseFile = args[9].substr(8, args[9].size() - 10);
    EXPECT_EQ(args[7], readOption("hfuse", hfuseFile, "r"));
    EXPECT_EQ(args[9], readOption("lfuse", lfuseFile, "r"));
    // In the run's own temporary folder.
    EXPECT_EQ(std::filesystem::path(hfuseFile).parent_path().parent_path(), std::filesystem::path(b.tmp.path()));
    EXPECT_EQ(std::filesystem::path(hfuseFile).parent_path().filename().string().rfind("_tmpQoxRes", 0), 0u);
    EXPECT_EQ(std::filesystem::path(hfuseFile).filename().string().rfind("dud", 0), 0u);
    EXPECT_NE(hfuseFile, lfuseFile);

    EXPECT_EQ(dudeText(*jobs.getValue("read-hfuse")), "read-hfuse");
    EXPECT_EQ(dudeText(*jobs.getValue("read-lfuse")), "read-lfuse");
    EXPECT_EQ(b.tempFiles(), 0u);
    EXPECT_EQ(b.prog.tempFiles.getCount(), 0);
    EXPECT_EQ(b.output(), std::vector<std::string>{"avrdude: fake done"});
}

// Writes: flash, then EEPROM (a flash write erases the chip first), then the fuse; HEX text
// for flash and EEPROM (format i), the fuse byte raw (format r); the files carry the data.
TEST(SAvrProgDude, WriteJobsCarryTheirDataInTemporaryFiles)
{
    DudeBench b;
    const std::string flashHex = ":0400000001020304F2\r\n:00000001FF\r\n";
    const std::string eepromHex = ":01000000AA55\r\n:00000001FF\r\n";
    SMapStringToMem jobs;
    jobs.setAt("write-lfuse", SMem(SString("\xE4")));
    jobs.setAt("write-eeprom", SMem(SString(eepromHex.c_str())));
    jobs.setAt("write-flash", SMem(SString(flashHex.c_str())));

    ASSERT_EQ(b.prog.execute(jobs), 1) << str(b.prog.message);

    const std::vector<std::string> args = b.args();
    ASSERT_EQ(args.size(), 12u);
    EXPECT_EQ(args[7].substr(0, 8), "flash:w:");
    EXPECT_EQ(args[7].substr(args[7].size() - 2), ":i");
    EXPECT_EQ(args[9].substr(0, 9), "eeprom:w:");
    EXPECT_EQ(args[9].substr(args[9].size() - 2), ":i");
    EXPECT_EQ(args[11].substr(0, 8), "lfuse:w:");
    EXPECT_EQ(args[11].substr(args[11].size() - 2), ":r");
    EXPECT_EQ(TempFolder::read(b.folder.file("written-flash")), flashHex);
    EXPECT_EQ(TempFolder::read(b.folder.file("written-eeprom")), eepromHex);
    EXPECT_EQ(TempFolder::read(b.folder.file("written-lfuse")), "\xE4");
    EXPECT_EQ(b.tempFiles(), 0u);
}

// The fuse editor's jobs go with the head and tail of every other avrdude run: no -v for a
// port named "USB..." (verbose lines say nothing the jobs read), -B 10 for the JTAG ICE in
// ISP mode, -u only for an avrdude older than 7 (7.x refuses it).
TEST(SAvrProgDude, UsbPortAndOldAvrdude)
{
    // A serial line reached through a link whose name holds "USB".
    TempFolder links;
    platform::PtyPair line;
    ASSERT_TRUE(line.open());
    const std::string ttyUsb = links.path() + "/ttyUSB0";
    std::filesystem::create_symlink(line.slavePath(), ttyUsb);
    struct Case {
        const char* version;
        std::string port;
        std::vector<std::string> tail;
        const char* programmer = "sp12";
    };
    const Case cases[] = {
        {"7.1", "USB", {"-P", "usb"}},
        {"6.3", "USB", {"-P", "usb", "-u"}},
        {"5.10", "LPT2", {"-P", "/dev/parport1", "-u"}},
        {"7.1", ttyUsb + ",19200", {"-P", ttyUsb}},
        {"7.1", "usb", {"-P", "usb", "-B", "10"}, "jtag2isp"},
        {"6.3", "usb:12:34", {"-P", "usb:12:34", "-B", "10", "-u"}, "jtag2isp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.port + " " + c.programmer);
        DudeBench b(c.version);
        b.data.port = c.port.c_str();
        b.data.programmer = c.programmer;
        SMapStringToMem jobs;
        ASSERT_EQ(b.prog.execute(jobs), 1) << str(b.prog.message);
        const std::vector<std::string> args = b.args();
        ASSERT_GE(args.size(), 4 + c.tail.size());
        EXPECT_EQ(std::vector<std::string>(args.begin() + 4, args.end()), c.tail);
    }
}

// Failures: nothing is read back, the message says why; jobs that cannot be prepared stop
// the run before avrdude is started.
TEST(SAvrProgDude, FailuresLeaveReadValuesAndSayWhy)
{
    {
        DudeBench b;
        b.folder.write("exit", "1");
        SMapStringToMem jobs;
        jobs.setAt("read-lock", SMem(SString("old")));
        EXPECT_EQ(b.prog.execute(jobs), 0);
        // avrdude's own last words follow.
        EXPECT_EQ(str(b.prog.message), "Fehler: Abarbeitung der Befehlsliste fehlgeschlagen\r\navrdude: fake done\r\n");
        EXPECT_EQ(dudeText(*jobs.getValue("read-lock")), "old");
        EXPECT_EQ(b.tempFiles(), 0u);
    }
    {
        // avrdude 7 passes over a memory the part lacks and ends with 0.
        DudeBench b;
        b.folder.write("say", "avrdude warning: skipping -U lfuse:... as memory not defined for part AT90S8515\n");
        SMapStringToMem jobs;
        jobs.setAt("read-lfuse", SMem(SString("old")));
        EXPECT_EQ(b.prog.execute(jobs), 0);
        EXPECT_EQ(str(b.prog.message), "Fehler: avrdude hat den Auftrag \xFC" "bersprungen, es wurde nichts davon "
                                       "geschrieben.\r\navrdude warning: skipping -U lfuse:... as memory not defined "
                                       "for part AT90S8515\r\n");
        EXPECT_EQ(dudeText(*jobs.getValue("read-lfuse")), "old");
    }
    struct Case {
        const char* key;
        std::string value;
        const char* message;
    };
    const Case cases[] = {
        {"read-flash-file", "/nonexistent/back.hex",
         "Fehler: Die Datei '/nonexistent/back.hex' f\xFCr den Job 'read-flash-file' wurde nicht gefunden.\r\n"},
        {"write-flash", "no hex at all", "Fehler: Die Daten f\xFCr den Job 'write-flash' sind kein g\xFCltiges Intel-HEX: "},
        {"erase-flash", "", "Fehler: ung\xFCltiger Aufruf: erase-flash\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        DudeBench b;
        SMapStringToMem jobs;
        jobs.setAt(c.key, SMem(SString(c.value.c_str())));
        EXPECT_EQ(b.prog.execute(jobs), 0);
        EXPECT_EQ(str(b.prog.message).rfind(c.message, 0), 0u) << str(b.prog.message);
        EXPECT_TRUE(b.args().empty()) << "avrdude was started";
        EXPECT_EQ(b.tempFiles(), 0u);
    }
    {
        DudeBench b;
        SAvrProgDude unbound;
        SMapStringToMem jobs;
        EXPECT_EQ(unbound.execute(jobs), 0);
        EXPECT_EQ(str(unbound.message), "Fehler: Vor dem ersten Aufruf von SAvrProgDude::execute(..) muss die "
                                        "Initialisierung durchgef\xFChrt werden.\r\n");
    }
}

// The port is checked before avrdude runs and held while it runs: a port that is no device
// and one that another program holds never reach avrdude; a file name with blanks and
// quotes is one argument.
TEST(SAvrProgDude, PortIsCheckedAndHeldAndFileNamesStayWhole)
{
    platform::PtyPair line;
    ASSERT_TRUE(line.open());
    {
        DudeBench b;
        b.data.port = "/dev/zentrim-no-such-port";
        SMapStringToMem jobs;
        jobs.setAt("read-lfuse", SMem(SString("old")));
        EXPECT_EQ(b.prog.execute(jobs), 0);
        EXPECT_EQ(str(b.prog.message)
                      .rfind("Der Port /dev/zentrim-no-such-port kann nicht ge\xF6" "ffnet werden: es gibt ihn nicht.", 0),
                  0u)
            << str(b.prog.message);
        EXPECT_TRUE(b.args().empty()) << "avrdude was started";
        EXPECT_EQ(b.tempFiles(), 0u);
    }
    {
        // Another program holds the line as our own drivers do.
        const int other = ::open(line.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(other, 0);
        ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
        DudeBench b;
        b.data.port = line.slavePath().c_str();
        SMapStringToMem jobs;
        jobs.setAt("read-lfuse", SMem(SString("old")));
        EXPECT_EQ(b.prog.execute(jobs), 0);
        EXPECT_EQ(str(b.prog.message), "Fehler: Der Port " + line.slavePath() +
                                           " ist belegt: ein anderes Programm oder ein anderer Lauf benutzt ihn "
                                           "gerade.\r\n");
        EXPECT_TRUE(b.args().empty()) << "avrdude was started";
        EXPECT_EQ(dudeText(*jobs.getValue("read-lfuse")), "old");
        ::close(other);
    }
    {
        DudeBench b;
        b.data.port = line.slavePath().c_str();
        const std::string back = b.tmp.write("my \"back\" -U lfuse:w:0x00:m.hex", "");
        SMapStringToMem jobs;
        jobs.setAt("read-flash-file", SMem(SString(back.c_str())));
        ASSERT_EQ(b.prog.execute(jobs), 1) << str(b.prog.message);
        EXPECT_EQ(b.args(), (std::vector<std::string>{"-p", "ATmega8", "-c", "sp12", "-P", line.slavePath(), "-U",
                                                      "flash:r:" + back + ":i"}));
    }
}

// An avrdude that prints nothing for the silence limit is ended, and the run fails.
TEST(SAvrProgDude, SilentAvrdudeIsEnded)
{
    DudeBench b("7.1", "silent");
    b.prog.silenceTimeout = 300;
    SMapStringToMem jobs;
    jobs.setAt("read-lfuse", SMem(SString("old")));
    EXPECT_EQ(b.prog.execute(jobs), 0);
    EXPECT_EQ(str(b.prog.message), "Fehler: avrdude hat 1 s lang nichts ausgegeben und wurde beendet.\r\n");
    EXPECT_EQ(dudeText(*jobs.getValue("read-lfuse")), "old");
}

// The real avrdude against the STK500v2 simulator: flash written from HEX text, read back
// into a HEX file whose bytes equal what was written.
TEST(SAvrProgDude, RealAvrdudeWritesAndReadsBackFlash)
{
    if (system("command -v avrdude >/dev/null") != 0)
        GTEST_SKIP() << "avrdude is not installed";
    Stk500v2Sim sim;
    PtyDevice device;
    ASSERT_TRUE(device.start([&](const uint8_t* d, size_t n, const platform::SerialLine&) { return sim.receive(d, n); }));
    TempFolder tmp;
    ScopedEnv tmpEnv("TMPDIR", tmp.path());

    SMem program(0u);
    for (int i = 0; i < 700; ++i)
        program += uint8_t(i * 11 + 5);
    const std::string backFile = tmp.write("back.hex", "");

    SConsolenAgent agent;
    SAvrBoardData data;
    data.processor = "ATmega8";
    data.programmer = "stk500v2";
    data.port = device.path().c_str();
    data.output = &agent;
    SAvrProgDude prog(&data);

    SMapStringToMem write;
    write.setAt("write-flash", SMem(SHexFile::toText(program)));
    ASSERT_EQ(prog.execute(write), 1) << str(prog.message);
    const std::vector<uint8_t> flash = sim.flash();
    EXPECT_TRUE(std::equal(program.getBuffer(), program.getBuffer() + program.getSize(), flash.begin()));

    SMapStringToMem read;
    read.setAt("read-flash-file", SMem(SString(backFile.c_str())));
    ASSERT_EQ(prog.execute(read), 1) << str(prog.message);
    SMem back(0u);
    SHexFile hex;
    ASSERT_TRUE(hex.load(backFile.c_str(), back)) << str(hex.getErrorText());
    ASSERT_GE(back.getSize(), program.getSize());
    EXPECT_TRUE(std::equal(program.getBuffer(), program.getBuffer() + program.getSize(), back.getBuffer()));
}
