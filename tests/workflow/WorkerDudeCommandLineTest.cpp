// The avrdude command lines of burning and reading, as a fake avrdude receives them: the
// format of each program file, fuse and lock values, the port forms, -B 10 for the JTAG
// ICE, -u only for an old avrdude; and how the runs go when avrdude fails, hangs or is
// not there at all.
#include "DudeWorkerSupport.h"

#include "../avr/AvrTestSupport.h"
#include "SHexFile.h"
#include "SMapStringToMem.h"

#include "ParPortIo.h"
#include "ServiceRegistry.h"

#include <gtest/gtest.h>

namespace {

namespace svc = platform::svc;
using Bytes = std::vector<uint8_t>;

class WorkerDudeCommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        t.set("dudePath", dude.folder());
        t.set("board", "stk500v2");
        t.set("portStk500", serial.path());
        t.set("mcu", mcu);
        t.set("chkFuseDontAsk", "TRUE");
    }

    std::string mcu = "ATmega8";

    std::string file(const std::string& name, const std::string& bytes = std::string("\x0C\x94\x34\x00", 4))
    {
        return t.env.dir.write("files/" + name, bytes);
    }
    void flash(const std::string& path)
    {
        t.set("chkFlash", "TRUE");
        t.set("dateiFlash", path);
    }
    void eeprom(const std::string& path)
    {
        t.set("chkEEprom", "TRUE");
        t.set("dateiEEprom", path);
    }

    // The arguments every run begins with, for the board set up above.
    std::vector<std::string> head() const { return {"-p", mcu, "-c", "stk500v2", "-P", serial.path()}; }
    // A quiet run (the fuse bytes); a flash or EEPROM run has no -q, so that avrdude draws
    // the progress bars the window follows.
    std::vector<std::string> line(std::vector<std::string> operation, bool quiet = true) const
    {
        std::vector<std::string> all = head();
        all.insert(all.end(), operation.begin(), operation.end());
        if (!quiet)
            return all;
        all.push_back("-q");
        all.push_back("-q");
        return all;
    }

    FakeLine serial;
    BurnWorker t;
    FakeDude dude;
};

TEST_F(WorkerDudeCommandLine, ProgramFilesGoToAvrdudeAsTheImagesTheyHold)
{
    // Every file goes as an Intel HEX file of our own, never as itself: written from the
    // image every way burns, naming only the addresses the file gives, so that avrdude burns
    // what was loaded even when the file changes meanwhile.
    struct Case {
        const char* flash;    // file name, or "" for none
        const char* eeprom;
    };
    const Case cases[] = {
        {"prog.hex", ""}, {"PROG.HEX", ""}, {"prog.bin", ""}, {"prog.elf", ""}, {"prog.srec", ""},
        {"", "data.eep"}, {"", "data.bin"}, {"", "gap.eep"}, {"my prog.hex", "my data.eep"},
    };
    const Bytes image = {0x0C, 0x94, 0x34, 0x00};
    using Spans = std::vector<std::pair<uint32_t, uint32_t>>;
    // HEX and EEP files hold Intel HEX, ELF files an ELF program, the others a raw image.
    auto content = [&image](const std::string& name) {
        std::string ext = name.substr(name.rfind('.') + 1);
        if (name == "gap.eep")
            return std::string(":0100000011EE\r\n:0100020022DB\r\n:00000001FF\r\n");
        if (ext == "hex" || ext == "HEX" || ext == "eep")
            return intelHex(image);
        if (ext == "elf")
            return avrtest::makeElf({{".text", 1, 0x6, 0, std::string(image.begin(), image.end())}});
        return std::string("\x01\x02");
    };
    // The image each file holds and the addresses it gives.
    auto imageOf = [&image](const std::string& name) -> std::pair<Bytes, Spans> {
        std::string ext = name.substr(name.rfind('.') + 1);
        if (name == "gap.eep")
            return {Bytes{0x11, 0xFF, 0x22}, Spans{{0, 1}, {2, 3}}};
        if (ext == "hex" || ext == "HEX" || ext == "eep" || ext == "elf")
            return {image, Spans{{0, 4}}};
        return {Bytes{1, 2}, Spans{{0, 2}}};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.flash) + " " + c.eeprom);
        std::filesystem::remove(dude.dir.file("log"));
        t.set("chkFlash", "FALSE");
        t.set("chkEEprom", "FALSE");
        std::vector<std::pair<std::string, std::string>> burnt;   // memory, file name
        if (*c.flash) {
            flash(file(c.flash, content(c.flash)));
            burnt.emplace_back("flash", c.flash);
        }
        if (*c.eeprom) {
            eeprom(file(c.eeprom, content(c.eeprom)));
            burnt.emplace_back("eeprom", c.eeprom);
        }

        EXPECT_EQ(t.burn(), 1);
        auto runs = dude.runs();
        ASSERT_EQ(runs.size(), burnt.size());
        for (size_t i = 0; i < runs.size(); ++i) {
            const auto& [memory, name] = burnt[i];
            const std::string userFile = t.env.dir.path() + "/files/" + name;
            const auto [bytes, spans] = imageOf(name);
            ASSERT_EQ(runs[i].size(), line({"-U", ""}, false).size());
            const std::string given = runs[i][7];
            ASSERT_EQ(given.rfind(memory + ":w:", 0), 0u) << given;
            EXPECT_EQ(given.find(t.env.dir.path() + "/files/"), std::string::npos) << given;
            std::string operation = given;
            EXPECT_TRUE(ownImageFile(operation, userFile, bytes));
            EXPECT_EQ(runs[i], line({"-U", given}, false));
            // It names only the bytes the file gives: a gap stays a gap, for avrdude to leave alone.
            SMem loaded;
            SHexFile hex;
            ASSERT_TRUE(hex.load(given.substr(memory.size() + 3, given.size() - memory.size() - 5).c_str(), loaded));
            Spans named;
            for (const ImageSpans::Span& span : hex.getSpans().get())
                named.emplace_back(span.begin, span.end);
            EXPECT_EQ(named, spans);
        }
    }
}

TEST_F(WorkerDudeCommandLine, FuseAndLockBytesRunOneByOneInTheirOrder)
{
    mcu = "ATmega168";   // a controller with all three fuse bytes
    t.set("mcu", mcu);
    t.set("chkFuse", "TRUE");
    t.set("chkLock", "TRUE");
    t.set("lock", "3c");
    t.set("chkFuseExt", "TRUE");
    t.set("fuseExt", "Ff");
    t.set("chkFuseLow", "TRUE");
    t.set("fuseLow", "e1");
    t.set("chkFuseHigh", "TRUE");
    t.set("fuseHigh", "D9");
    // The lock 0x3C forbids reading the chip back: its own question is answered Yes.
    t.env.presenter.setDefaultAnswer(IDYES);

    EXPECT_EQ(t.burn(), 1);
    auto runs = dude.runs();
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0], line({"-U", "lfuse:w:0xE1:m"}));
    EXPECT_EQ(runs[1], line({"-U", "hfuse:w:0xD9:m"}));
    EXPECT_EQ(runs[2], line({"-U", "efuse:w:0xFF:m"}));
    EXPECT_EQ(runs[3], line({"-U", "lock:w:0x3C:m"}));

    // Only fuse bytes: no memory result, and the total duration still closes the output.
    EXPECT_EQ(t.progress(), args({"lfuse|ok|0|0", "hfuse|ok|0|0", "efuse|ok|0|0", "lock|ok|0|0"}));
    auto lines = t.lines();
    EXPECT_TRUE(inOrder(lines, {"Fuse lfuse ... erfolgreich (", "Fuse lock ... erfolgreich (", "Gesamtdauer: (",
                                "OK</font>"}));
    EXPECT_FALSE(anyLineHas(lines, "vorbereiten"));
}

TEST_F(WorkerDudeCommandLine, ATpiPartsLockIsAvrdudesMemoryLockbits)
{
    // avrdude.conf names a TPI part's lock "lockbits" and has no "lock": the burn and the fuse
    // editor's read and write use that name (the system's avrdude.conf judges the names).
    if (!std::filesystem::exists("/etc/avrdude.conf"))
        GTEST_SKIP() << "/etc/avrdude.conf is not there (Debian's avrdude package)";
    mcu = "ATtiny10";
    t.set("mcu", mcu);
    t.set("chkFuse", "TRUE");
    t.set("fusesByName", "fuse=0xFE");
    t.set("chkLock", "TRUE");
    t.set("lock", "FE");
    // RSTDISBL programmed and the lock each ask their own question first, "without asking"
    // or not.
    t.env.presenter.setDefaultAnswer(IDYES);

    EXPECT_EQ(t.burn(), 1) << ::testing::PrintToString(t.lines());
    std::vector<std::string> asked;
    for (const ScriptedPresenter::Call& call : t.env.presenter.calls())
        if (call.caption == "Warnung")
            asked.push_back(call.text.substr(0, call.text.find(':')));
    EXPECT_EQ(asked, args({"CONFIG = 0xFE", "Lockbits = 0xFE"}));
    auto runs = dude.runs();
    ASSERT_EQ(runs.size(), 2u) << ::testing::PrintToString(t.lines());
    ASSERT_GE(runs[0].size(), 8u);
    EXPECT_EQ(runs[0][7], "fuse:w:0xFE:m");
    ASSERT_GE(runs[1].size(), 8u);
    EXPECT_EQ(runs[1][7], "lockbits:w:0xFE:m");
    EXPECT_TRUE(anyLineHas(t.lines(), "Fuse lock ... erfolgreich ("));

    struct Job {
        const char* operation;
        const char* option;   // how the lock's -U begins
    };
    for (const Job& job : {Job{"read", "lockbits:r:"}, Job{"write", "lockbits:w:"}}) {
        SCOPED_TRACE(job.operation);
        std::filesystem::remove(dude.dir.file("log"));
        dude.readData("\xFF");
        SMapStringToMem map;
        SMem one(1u);
        one.setAt(0, 0xFF);
        map.set("lock", one);
        EXPECT_EQ(t.worker.executeFuses(job.operation, map), 1) << ::testing::PrintToString(t.lines());
        runs = dude.runs();
        ASSERT_EQ(runs.size(), 1u);
        ASSERT_GE(runs[0].size(), 8u);
        EXPECT_EQ(runs[0][7].rfind(job.option, 0), 0u) << runs[0][7];
    }
}

TEST_F(WorkerDudeCommandLine, ALockIsBurntForTheControllerItWasChosenForOrRefusedBeforeAnyRun)
{
    // The lock 0x3F chosen for the ATmega8 stays the ATmega8's: the ATtiny10 chosen next burns
    // its own bytes alone, and the ATmega8's lock is there again when it is chosen again. A
    // lock chosen for the ATtiny10 itself is burnt as it was asked for.
    if (!std::filesystem::exists("/etc/avrdude.conf"))
        GTEST_SKIP() << "/etc/avrdude.conf is not there (Debian's avrdude package)";
    t.set("chkFuse", "TRUE");
    t.set("chkLock", "TRUE");
    t.set("lock", "3F");
    mcu = "ATtiny10";
    t.set("mcu", mcu);
    EXPECT_EQ(str(t.worker.config.getValue("chkLock")), "FALSE");
    t.set("chkFuse", "TRUE");
    t.set("fusesByName", "fuse=0xFE");
    t.env.presenter.setDefaultAnswer(IDYES);   // the questions before RSTDISBL and a lock

    EXPECT_EQ(t.burn(), 1) << ::testing::PrintToString(t.lines());
    auto runs = dude.runs();
    ASSERT_EQ(runs.size(), 1u) << ::testing::PrintToString(t.lines());
    ASSERT_GE(runs[0].size(), 8u);
    EXPECT_EQ(runs[0][7], "fuse:w:0xFE:m");

    t.set("mcu", "ATmega8");
    EXPECT_EQ(str(t.worker.config.getValue("chkLock")), "TRUE");
    EXPECT_EQ(str(t.worker.config.getValue("lock")), "3F");
    EXPECT_EQ(str(t.worker.config.getValue("fusesByName")), "");
    t.set("mcu", mcu);
    EXPECT_EQ(str(t.worker.config.getValue("fusesByName")), "fuse=0xFE");

    std::filesystem::remove(dude.dir.file("log"));
    t.set("fusesByName", "");
    t.set("chkLock", "TRUE");
    t.set("lock", "3F");
    EXPECT_EQ(t.burn(), 1) << ::testing::PrintToString(t.lines());
    runs = dude.runs();
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_GE(runs[0].size(), 8u);
    EXPECT_EQ(runs[0][7], "lockbits:w:0x3F:m");

    // The AVR Dx lock is a key of four bytes: one byte of it, from the window or from -l, is
    // no lock value of theirs and is refused before any run.
    mcu = "AVR128DA48";
    t.set("mcu", mcu);
    t.set("chkFuse", "TRUE");
    t.set("chkLock", "TRUE");
    t.set("lock", "3A");
    for (const char* given : {"", "3A"}) {
        SCOPED_TRACE(given);
        std::filesystem::remove(dude.dir.file("log"));
        t.worker.commandLineLock = given;
        EXPECT_EQ(t.burn(), 0);
        EXPECT_TRUE(dude.runs().empty());
        EXPECT_TRUE(anyLineHas(t.errors(), "Fehler: 0x3A ist kein Lock-Wert des AVR128DA48: seine Sperre ist ein "
                                           "Schl\xFCssel aus 4 Bytes (entsperrt: 0x5CC5C55C)"))
            << ::testing::PrintToString(t.errors());
    }
}

TEST_F(WorkerDudeCommandLine, PortForms)
{
    // COM3 is the line the machine settings map it to; a device path reached through a
    // link keeps its case.
    t.env.dir.write("etc/Qox/zentrim.cfg", "[PortMap]\r\nCOM3=" + serial.path() + "\r\n");
    SApplicationBasic::setComputerConfigRoot((t.env.dir.path() + "/etc").c_str());
    const std::string byId = t.env.dir.path() + "/by-id/Usb-ABC";
    std::filesystem::create_directories(t.env.dir.path() + "/by-id");
    std::filesystem::create_symlink(serial.path(), byId);
    struct Case {
        const char* board;
        const char* portKey;
        std::string port;
        std::vector<std::string> portArgs;   // what follows -c <programmer>
        const char* programmer;
    };
    const Case cases[] = {
        // The JTAG ICE gets its bit clock inside the port part, before the operation.
        {"jtag2isp", "portJtagice", "usb", {"-P", "usb", "-B", "10"}, "jtag2isp"},
        {"avrispmkII", "portAvrIspII", "USB:12:34", {"-P", "usb:12:34"}, "avrispmkII"},
        {"avrispmkII", "portAvrIspII", "net:localhost:4242", {"-P", "net:localhost:4242"}, "avrispmkII"},
        {"stk500v2", "portStk500", "COM3", {"-P", serial.path()}, "stk500v2"},
        {"stk500v2", "portStk500", byId, {"-P", byId}, "stk500v2"},
    };
    std::string prog = file("prog.bin");
    flash(prog);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        std::filesystem::remove(dude.dir.file("log"));
        t.set("board", c.board);
        t.set(c.portKey, c.port);
        EXPECT_EQ(t.burn(), 1);
        std::vector<std::string> expected = {"-p", "ATmega8", "-c", c.programmer};
        expected.insert(expected.end(), c.portArgs.begin(), c.portArgs.end());
        for (const char* a : {"-U", ""})
            expected.push_back(a);
        expected[expected.size() - 1] = "flash:w:" + prog + ":r";
        auto runs = dude.runs();
        ASSERT_EQ(runs.size(), 1u);
        ASSERT_EQ(runs[0].size(), expected.size());
        EXPECT_TRUE(ownImageFile(runs[0][runs[0].size() - 1], prog, Bytes{0x0C, 0x94, 0x34, 0x00}));
        EXPECT_EQ(runs[0], expected);
    }
    SApplicationBasic::setComputerConfigRoot("");
}

// A port that is no device avrdude can open never reaches it: not a path pasted together
// with options, not a file, not a name without a device.
TEST_F(WorkerDudeCommandLine, PortsThatAreNoDeviceAreRefusedBeforeAnyRun)
{
    const std::string plainFile = t.env.dir.write("not-a-device", "x");
    struct Case {
        std::string port;
        std::string reason;
    };
    const Case cases[] = {
        {"/dev/ttyUSB0 -U lfuse:w:0x00:m", "Der Port /dev/ttyUSB0 -U lfuse:w:0x00:m kann nicht ge\xF6" "ffnet werden: es "
                                           "gibt ihn nicht."},
        {serial.path() + " -U lfuse:w:0x00:m", "Der Port " + serial.path() + " -U lfuse:w:0x00:m kann nicht ge\xF6" "ffnet"},
        {plainFile, "Der Port " + plainFile + " kann nicht ge\xF6" "ffnet werden: er ist keine serielle Schnittstelle."},
        {"usb:12 -U lfuse:w:0x00:m", "Fehler: Der Port 'usb:12 -U lfuse:w:0x00:m' ist weder ein Ger\xE4tepfad noch"},
        {"usb -U lfuse:w:0x00:m", "Der Port usb -U lfuse:w:0x00:m ("},
        {"?" "?", "Fehler: Der Port '?" "?' ist weder ein Ger\xE4tepfad noch"},
        // A text without a leading '/' is a path from the current folder, not a name in /dev.
        {"-Ulfuse:w:0x00:m", "Der Port -Ulfuse:w:0x00:m (" + std::filesystem::current_path().string() +
                                 "/-Ulfuse:w:0x00:m) kann nicht ge\xF6" "ffnet werden: es gibt ihn nicht."},
    };
    flash(file("prog.bin"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        t.set("portStk500", c.port);
        EXPECT_EQ(t.burn(), 0);
        std::vector<std::string> errors = t.errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind(c.reason, 0), 0u) << errors[0];
        EXPECT_EQ(t.recorder.states.back(), 0);
        SMem buffer(0u);
        EXPECT_EQ(t.read(buffer, "flash"), 0);
        errors = t.errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind(c.reason, 0), 0u) << errors[0];
        EXPECT_EQ(t.recorder.states.back(), 0);
        EXPECT_TRUE(dude.runs().empty());
    }
}

// Every text the user chose reaches avrdude as one argument, whatever it holds: a port path
// with blanks, file names with blanks, double quotes, an option text or a final backslash.
TEST_F(WorkerDudeCommandLine, EveryTextIsOneArgumentWhateverItHolds)
{
    const std::string port = t.env.dir.path() + "/my port -U lfuse:w:0x00:m";
    std::filesystem::create_symlink(serial.path(), port);
    t.set("portStk500", port);
    const std::string names[] = {"my \"quoted\" prog.bin", "ends in a backslash\\", "a\\\"b.bin",
                                 "x.bin\" -U lfuse:w:0x00:m \""};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::filesystem::remove(dude.dir.file("log"));
        const std::string path = file(name, std::string("\x01\x02\x03", 3));
        flash(path);
        EXPECT_EQ(t.burn(), 1);
        auto runs = dude.runs();
        ASSERT_EQ(runs.size(), 1u);
        // The loaded raw image, in a HEX file of our own.
        ASSERT_EQ(runs[0].size(), 8u);
        EXPECT_EQ(runs[0][7].find(name), std::string::npos) << runs[0][7];
        EXPECT_TRUE(ownImageFile(runs[0][7], path, Bytes{1, 2, 3}));
        EXPECT_EQ(runs[0], args({"-p", "ATmega8", "-c", "stk500v2", "-P", port, "-U", "flash:w:" + path + ":r"}));
    }
}

TEST_F(WorkerDudeCommandLine, OnlyAnAvrdudeOlderThanSevenGetsU)
{
    FakeDude old("6.3");
    t.set("dudePath", old.folder());
    t.set("chkFuse", "TRUE");
    t.set("chkFuseLow", "TRUE");
    t.set("fuseLow", "e4");
    EXPECT_EQ(t.burn(), 1);
    auto runs = old.runs();
    ASSERT_EQ(runs.size(), 1u);
    std::vector<std::string> expected = head();
    for (const char* a : {"-U", "lfuse:w:0xE4:m", "-u", "-q", "-q"})
        expected.push_back(a);
    EXPECT_EQ(runs[0], expected);
}

TEST_F(WorkerDudeCommandLine, ARunNobodySeesAsksForMessagesWithoutBarsButAUpdiLineKeepsThem)
{
    // Without a window the bars are seen by no one: one -q keeps avrdude's messages (its
    // lines of bytes written and verified) and leaves the bars out. The fuse runs stay quiet.
    t.worker.progressSeen = false;
    flash(file("prog.bin", std::string(300, '\x11')));
    t.set("chkFuse", "TRUE");
    t.set("chkFuseLow", "TRUE");
    t.set("fuseLow", "e4");
    EXPECT_EQ(t.burn(), 1);
    auto runs = dude.runs();
    ASSERT_EQ(runs.size(), 2u);
    ASSERT_GE(runs[0].size(), 8u);
    std::vector<std::string> messages = line({"-U", runs[0][7]}, false);
    messages.push_back("-q");
    EXPECT_EQ(runs[0], messages);
    EXPECT_EQ(runs[1], line({"-U", "lfuse:w:0xE4:m"}));
    EXPECT_EQ(t.progress(), args({"flash|ok|300|300", "lfuse|ok|0|0"}));

    // On a UPDI line the bars are the run's signs of life: a write that shows none for a
    // while counts as a lost line. They stay, seen or not.
    dude.dir.write("avrdude.conf", "programmer\n  id = \"serialupdi\";\n  desc = \"SerialUPDI\";\n"
                                   "  prog_modes = PM_UPDI;\n;\n"
                                   "part\n  id = \"t1614\";\n  desc = \"ATtiny1614\";\n"
                                   "  prog_modes = PM_UPDI;\n;\n");
    std::filesystem::remove(dude.dir.file("log"));
    t.set("chkFuse", "FALSE");
    t.set("board", "serialupdi");
    t.set("portSerialUpdi", serial.path());
    t.set("mcu", "ATtiny1614");
    EXPECT_EQ(t.burn(), 1);
    runs = dude.runs();
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_GE(runs[0].size(), 8u);
    EXPECT_EQ(runs[0], args({"-p", "t1614", "-c", "serialupdi", "-P", serial.path(), "-U", runs[0][7]}));
}

TEST_F(WorkerDudeCommandLine, AFailingFlashRunStopsTheBurn)
{
    std::string prog = file("prog.bin", std::string(300, '\x11'));
    std::string data = file("data.bin", std::string(7, '\x22'));
    flash(prog);
    eeprom(data);
    t.set("chkFuse", "TRUE");
    t.set("chkFuseLow", "TRUE");
    t.set("fuseLow", "e4");
    dude.failWhen("flash:w:");

    EXPECT_EQ(t.burn(), 0);
    EXPECT_EQ(dude.runs().size(), 1u);   // no EEPROM run, no fuse run
    EXPECT_EQ(t.recorder.states, std::vector<int>({2, 0}));
    EXPECT_EQ(t.progress(), args({"flash|error|0|300"}));
    auto lines = t.lines();
    EXPECT_TRUE(inOrder(lines, {"Flash : '" + prog + "' 300 Bytes", "EEPROM: '" + data + "' 7 Bytes",
                                "fake failure", "Gesamtdauer: ("}));
    EXPECT_FALSE(anyLineHas(lines, "erfolgreich"));
    EXPECT_FALSE(anyLineHas(lines, "OK</font>"));
}

TEST_F(WorkerDudeCommandLine, FilesThatDoNotLoadStopTheBurnBeforeAnyRun)
{
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;   // what the failure line says after the file's name
    };
    const Case cases[] = {
        {"bad.hex", ":0400000001020304F0\r\n:00000001FF\r\n", "Zeile 1: die Pr\xFC" "fsumme stimmt nicht"},
        {"empty.bin", "", "die Datei ist leer"},
        {"text.elf", "no ELF at all", "der Name verspricht eine ELF-Datei"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = file(c.name, c.bytes);
        flash(path);
        EXPECT_EQ(t.burn(), 0);
        EXPECT_TRUE(dude.runs().empty());
        EXPECT_EQ(t.recorder.states.back(), 0);
        auto lines = t.lines();
        EXPECT_TRUE(inOrder(lines, {"Fehler in der Flash-Datei '" + path + "': " + c.reason}));
        EXPECT_FALSE(anyLineHas(lines, "Gesamtdauer"));
        EXPECT_FALSE(anyLineHas(lines, "OK</font>"));
    }
}

// A name that avrdude's command line would not take whole (a double quote, a final
// backslash, a colon) is burnt all the same: avrdude reads a file of our own.
TEST_F(WorkerDudeCommandLine, NamesAvrdudeCannotTakeBurnThroughAFileOfOurOwn)
{
    const Bytes image = {1, 2, 3, 4, 5};
    for (const char* name : {"time 12:30.hex", "a:b.hex"}) {
        SCOPED_TRACE(name);
        std::filesystem::remove(dude.dir.file("log"));
        const std::string path = file(name, intelHex(image));
        flash(path);
        EXPECT_EQ(t.burn(), 1);
        auto runs = dude.runs();
        ASSERT_EQ(runs.size(), 1u);
        const std::string given = runs[0][7];
        EXPECT_EQ(given.find(name), std::string::npos) << given;
        ASSERT_EQ(given.rfind("flash:w:", 0), 0u) << given;
        SMem loaded;
        SHexFile hex;
        ASSERT_TRUE(hex.load(given.substr(8, given.size() - 10).c_str(), loaded)) << given;
        EXPECT_EQ(Bytes(loaded.getBuffer(), loaded.getBuffer() + loaded.getSize()), image);
        EXPECT_TRUE(inOrder(t.lines(), {"Flash : '" + path + "' 5 Bytes", "OK</font>"}));
    }
}

TEST_F(WorkerDudeCommandLine, AnAvrdudeThatCannotStartOrHangsFails)
{
    flash(file("prog.bin"));

    // Nothing to start: neither in dudePath nor on PATH.
    {
        TempFolder nowhere;
        t.set("dudePath", nowhere.path());
        ScopedEnv path("PATH", nowhere.path());
        EXPECT_EQ(t.burn(), 0);
        EXPECT_TRUE(inOrder(t.lines(), {"Gesamtdauer", "Fehler: avrdude konnte nicht gestartet werden: avrdude ("}));
        EXPECT_EQ(t.progress(), args({"flash|error|0|4"}));
    }

    // Started, but silent for longer than allowed: ended and failed.
    t.set("dudePath", dude.folder());
    dude.hangWhen("flash:w:");
    t.worker.dudeSilenceTimeout = 300;
    EXPECT_EQ(t.burn(), 0);
    EXPECT_TRUE(inOrder(t.lines(), {"fake run", "Gesamtdauer",
                                    "Fehler: avrdude hat 1 s lang nichts ausgegeben und wurde beendet."}));
    EXPECT_EQ(t.recorder.states.back(), 0);
}

TEST_F(WorkerDudeCommandLine, ReadingRunsAvrdudeIntoATemporaryFile)
{
    dude.readData(std::string("\x0C\x94\x2A\x00\xFF\x01", 6));
    SMem buffer(0u);
    EXPECT_EQ(t.read(buffer, "eeprom"), 1);
    ASSERT_EQ(buffer.getSize(), 6u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.getBuffer()), 6), std::string("\x0C\x94\x2A\x00\xFF\x01", 6));

    auto runs = dude.runs();
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].size(), 8u);
    const std::string op = runs[0][7];
    EXPECT_EQ(std::vector<std::string>(runs[0].begin(), runs[0].begin() + 7),
              args({"-p", "ATmega8", "-c", "stk500v2", "-P", serial.path(), "-U"}));
    // In the run's own temporary folder, which every ending of the program removes.
    ASSERT_EQ(op.rfind("eeprom:r:" + t.env.dir.path() + "/_tmpQoxRes", 0), 0u) << op;
    ASSERT_NE(op.find("/qox"), std::string::npos) << op;
    ASSERT_EQ(op.substr(op.size() - 6), ".tmp:r");
    // The temporary file is gone afterwards.
    EXPECT_FALSE(std::filesystem::exists(op.substr(9, op.size() - 11)));

    EXPECT_EQ(t.recorder.states, std::vector<int>({2, 1}));
    EXPECT_EQ(t.progress(), args({"eeprom|ok|512|512"}));
    EXPECT_TRUE(inOrder(t.lines(), {"auslesen ...", "benutze: <b>stk500v2", " ... erfolgreich (", "OK</font>"}));

    // A failed read leaves the buffer alone and removes its file too.
    dude.failWhen("flash:r:");
    std::filesystem::remove(dude.dir.file("log"));
    SMem untouched(0u);
    untouched.setSize(1);
    untouched.setAt(0, 0x42);
    EXPECT_EQ(t.read(untouched, "flash"), 0);
    EXPECT_EQ(untouched.getSize(), 1u);
    const std::string failedOp = dude.runs().at(0).at(7);
    EXPECT_FALSE(std::filesystem::exists(failedOp.substr(8, failedOp.size() - 10)));
    EXPECT_EQ(t.progress(), args({"flash|error|0|8192"}));
    EXPECT_EQ(t.recorder.states.back(), 0);
    EXPECT_FALSE(anyLineHas(t.lines(), "OK</font>"));
}

TEST_F(WorkerDudeCommandLine, ReadingRefusesAMemoryNameThatIsNoWordAndAWendakBoard)
{
    SMem buffer(0u);
    EXPECT_FALSE(ReadRequest::make(t.worker, "flash -U lock:w:0x00:m"));
    EXPECT_EQ(t.read(buffer, "flash -U lock:w:0x00:m"), 0);
    EXPECT_TRUE(dude.runs().empty());

    t.set("board", "Wendak");
    EXPECT_EQ(t.read(buffer, "flash"), 0);
    EXPECT_TRUE(dude.runs().empty());
    EXPECT_TRUE(anyLineHas(t.lines(), "Fehler: ein Auslesen per Quelt Bootloader ist nicht m\xF6glich."));
    EXPECT_EQ(t.progress(), args({"flash|error|0|8192"}));
    EXPECT_EQ(t.recorder.states.back(), 0);
}

TEST_F(WorkerDudeCommandLine, TheParallelPortBoardGetsItsDriverAndSupply)
{
    svc::MemoryRegistry registry;
    svc::ScopedRegistry scopedRegistry(registry);
    platform::lpt::FakeBackend ports;
    platform::lpt::ScopedBackend scopedPorts(ports);
    registry.add("giveio", svc::SERVICE_KERNEL_DRIVER, svc::SERVICE_STOPPED);

    t.set("board", "QueltBoard1");
    t.set("portLpt", "LPT1");
    t.set("chkFuse", "TRUE");
    t.set("chkFuseLow", "TRUE");
    t.set("fuseLow", "e4");
    t.set("chkFuseHigh", "TRUE");
    t.set("fuseHigh", "d9");
    EXPECT_EQ(t.burn(), 1);
    auto runs = dude.runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], args({"-p", "ATmega8", "-c", "sp12", "-P", "/dev/parport0", "-U", "lfuse:w:0xE4:m", "-q", "-q"}));
    // The supply is switched on before each run; the driver started for the burn is
    // stopped after it.
    int supplies = 0;
    for (const auto& write : ports.writes())
        if (write == std::make_pair(uint16_t(0x378), uint8_t(0x7F)))
            ++supplies;
    EXPECT_EQ(supplies, 2);
    EXPECT_EQ(registry.find("giveio")->status.state, svc::SERVICE_STOPPED);

    // Without the driver nothing runs; the reason is on the page.
    std::filesystem::remove(dude.dir.file("log"));
    registry.find("giveio")->startError = svc::ERROR_ACCESS_DENIED;
    EXPECT_EQ(t.burn(), 0);
    EXPECT_TRUE(dude.runs().empty());
    EXPECT_TRUE(anyLineHas(t.lines(), "FEHLER: Der ben\xF6tigte Treiber giveio.sys konnte nicht gestartet werden."));
    SMem buffer(0u);
    EXPECT_EQ(t.read(buffer, "flash"), 0);
    EXPECT_TRUE(dude.runs().empty());
}

} // namespace
