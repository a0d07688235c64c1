// SAvrProg911 against the AVR910/AVR911 simulator on a pseudo-terminal: the command bytes of
// a burn in block and byte mode, verification by checksum or read-back, the address
// threshold, EEPROM blocks, fuses, lock and calibration, progress and result events, the
// port settings put back, and the failures with their messages.
#include "SAvrProg911.h"

#include "Avr910Sim.h"
#include "AvrMcuXml.h"
#include "AvrTestSupport.h"
#include "PtyDevice.h"
#include "SComPort.h"
#include "SConsolenAgent.h"
#include "SEvent.h"
#include "SEventHandler.h"
#include "SEventManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

using avrtest::bytes;
using avrtest::memOf;
using avrtest::str;

std::vector<uint8_t> pattern911(size_t size, int seed)
{
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = uint8_t(i * 13 + seed);
    return data;
}

struct Event {
    int kind;
    std::string text;
};

class Prog911EventRecorder : public SEventHandler {
public:
    int onEvent(SEvent* event) override
    {
        events.push_back({event->kind, str(event->text)});
        return 1;
    }
    std::vector<Event> events;
};

// The generated database cut down to the ATmega8 (the whole file takes long to load).
std::string atmega8Database()
{
    static const std::string document = [] {
        const std::string all = TempFolder::read(ZENTRIM_SOURCE_DIR "/resources/avr.cxf");
        const size_t start = all.find("<AVRPART mcu=\"ATmega8\"");
        const size_t end = all.find("</AVRPART>", start);
        return "<AVR>\r\n" + all.substr(start, end + 10 - start) + "\r\n</AVR>\r\n";
    }();
    return document;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// A programmer simulator on a pseudo-terminal, the port opened at 9600 baud and the back end
// wired to it, the controller database set to the ATmega8.
class Bench911 {
public:
    explicit Bench911(const Avr910Sim::Config& config = Avr910Sim::Config()) : sim(config)
    {
        folder.put("avr.cxf", atmega8Database());
        EXPECT_TRUE(db.selectMcu("ATmega8"));
        EXPECT_TRUE(device.start([this](const uint8_t* d, size_t n, const platform::SerialLine& line) {
            {
                std::lock_guard<std::mutex> guard(baudLock);
                bauds.insert(line.baud);
            }
            return sim.receive(d, n);
        }));
        port.settings.fromString((device.path() + ",9600,N,8,1").c_str());
        EXPECT_TRUE(port.open()) << port.sLastError.c_str();
        data.comPort = &port;
        data.port = (device.path() + ",19200").c_str();
        data.processor = "ATmega8";
        data.programmer = "avr911";
        data.mcuXml = &db;
        data.events = &events;
        data.output = &agent;
        events.addHandler(&recorder);
        prog.init(&data);
        prog.timeoutLimit = 1000;   // a missing answer fails soon; a busy machine still answers in time
    }

    // Runs the jobs; the port's settings must be what they were before, success or not.
    int run(SMapStringToMem& jobs)
    {
        const std::string before = str(port.settings.toString());
        const int result = prog.execute(jobs);
        EXPECT_EQ(str(port.settings.toString()), before);
        EXPECT_EQ(device.line().baud, 9600u);
        return result;
    }

    std::vector<std::string> progress() const
    {
        std::vector<std::string> texts;
        for (const Event& e : recorder.events)
            if (e.kind == 2 && e.text.find('|') != std::string::npos)
                texts.push_back(e.text);
        return texts;
    }

    std::vector<std::string> lines()
    {
        std::vector<std::string> all;
        SString line;
        while (agent.getOutput(line))
            all.push_back(str(line));
        return all;
    }

    // The commands the simulator got after the identification ("P S V s a b").
    std::vector<std::string> jobCommands() const
    {
        std::vector<std::string> all = sim.commands();
        const std::vector<std::string> head = {"P", "S", "V", "s", "a", "b"};
        EXPECT_TRUE(all.size() >= head.size() && std::equal(head.begin(), head.end(), all.begin()));
        return std::vector<std::string>(all.begin() + std::min(all.size(), head.size()), all.end());
    }

    std::set<unsigned> lineBauds()
    {
        std::lock_guard<std::mutex> guard(baudLock);
        return bauds;
    }

    avrtest::ResourceFolder folder;
    AvrMcuXml db;
    Avr910Sim sim;
    std::mutex baudLock;
    std::set<unsigned> bauds;
    PtyDevice device;
    SComPort port;
    SConsolenAgent agent;
    SEventManager events;
    Prog911EventRecorder recorder;
    SAvrBoardData data;
    SAvrProg911 prog;
};

size_t count911(const std::vector<std::string>& commands, const std::string& prefix)
{
    return size_t(std::count_if(commands.begin(), commands.end(),
                                [&](const std::string& c) { return startsWith(c, prefix); }));
}

} // namespace


// Block mode, firmware 3.8: erase once, flash in blocks of the programmer's size verified by
// checksum, EEPROM in blocks of 32 read back in one block, and the EEPROM written in the same
// run survives the erase (the simulator's 'e' clears both, as a real ATmega8 does).
TEST(SAvrProg911, BlockModeBurnOfFlashAndEeprom)
{
    Bench911 b;
    const std::vector<uint8_t> program = pattern911(300, 1);
    const std::vector<uint8_t> eeprom = pattern911(100, 7);
    SMapStringToMem jobs;
    jobs.setAt("write-eeprom", memOf(eeprom));
    jobs.setAt("write-flash", memOf(program));

    ASSERT_EQ(b.run(jobs), 1) << str(b.prog.message);

    std::vector<uint8_t> flash = b.sim.flash();
    EXPECT_TRUE(std::equal(program.begin(), program.end(), flash.begin()));
    EXPECT_EQ(flash[300], 0xFF);
    std::vector<uint8_t> ee = b.sim.eeprom();
    EXPECT_TRUE(std::equal(eeprom.begin(), eeprom.end(), ee.begin()));
    EXPECT_EQ(b.sim.chipErases(), 1);
    EXPECT_FALSE(b.sim.inProgramMode());
    EXPECT_EQ(b.lineBauds(), std::set<unsigned>{19200});

    EXPECT_EQ(b.jobCommands(), (std::vector<std::string>{
                                   "e", "A 00 00", "B 00 80 F", "B 00 80 F", "B 00 2C F",  // flash
                                   "A 00 00", "g 01 2C f",                                  // checksum
                                   "A 00 00", "B 00 20 E", "B 00 20 E", "B 00 20 E", "B 00 04 E",
                                   "A 00 00", "g 00 64 E",                                  // read back
                                   "L"}));
    EXPECT_EQ(b.progress(), (std::vector<std::string>{
                                "flash|write|0|300", "flash|write|128|300", "flash|write|256|300",
                                "flash|write|300|300", "flash|verify|300|300", "flash|ok|300|300",
                                "eeprom|write|0|100", "eeprom|write|32|100", "eeprom|write|64|100",
                                "eeprom|write|96|100", "eeprom|write|100|100", "eeprom|verify|100|100",
                                "eeprom|ok|100|100"}));
    const std::vector<Event>& events = b.recorder.events;
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2].kind, 2);
    EXPECT_EQ(events[events.size() - 2].text, "Fertig");
    EXPECT_EQ(events.back().kind, 1);
    EXPECT_EQ(events.back().text, "OK");

    const std::vector<std::string> out = b.lines();
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], "schreibe 300 Bytes in Flash-Memory ...");
    EXPECT_TRUE(startsWith(out[1], " ... erfolgreich (")) << out[1];
    EXPECT_EQ(out[2], "schreibe 100 Bytes in EEPROM-Memory ...");
}

// Without block mode ('b' refused, as a plain AVR910 does): flash word by word with each
// 64-byte page of the ATmega8 committed by 'A' + 'm', the odd last byte completed with 0,
// verified by reading back with 'R'; EEPROM byte by byte.
// A flash file with a gap: only the pages that hold its bytes go out (the rest stays as the
// chip erase left it), in byte mode and in block mode; an EEPROM file alone is written only
// where it names bytes, and the EEPROM's other bytes keep their values.
TEST(SAvrProg911, OnlyThePagesAndBytesTheFileGivesAreWritten)
{
    for (const bool blockMode : {false, true}) {
        SCOPED_TRACE(blockMode ? "block mode" : "byte mode");
        Avr910Sim::Config config;
        config.blockMode = blockMode;
        Bench911 b(config);
        std::vector<uint8_t> program(0x1010, 0xFF);
        const std::vector<uint8_t> head = pattern911(16, 1);
        const std::vector<uint8_t> tail = pattern911(16, 2);
        std::copy(head.begin(), head.end(), program.begin());
        std::copy(tail.begin(), tail.end(), program.begin() + 0x1000);
        b.data.flashSpans.add(0, 16);
        b.data.flashSpans.add(0x1000, 0x1010);
        SMapStringToMem jobs;
        jobs.setAt("write-flash", memOf(program));
        ASSERT_EQ(b.run(jobs), 1) << str(b.prog.message);
        std::vector<uint8_t> flash = b.sim.flash();
        flash.resize(program.size());
        EXPECT_EQ(flash, program);
        int flashBytes = 0;
        for (const std::string& c : b.sim.commands()) {
            if (startsWith(c, "c "))
                flashBytes += 2;
            if (startsWith(c, "B ") && c.size() > 8 && c[8] == 'F')
                flashBytes += std::stoi(c.substr(2, 2), nullptr, 16) << 8 | std::stoi(c.substr(5, 2), nullptr, 16);
        }
        EXPECT_EQ(flashBytes, 64 + 16) << "the first page and the written part of page 0x1000";
        if (!blockMode) {
            EXPECT_EQ(b.sim.pageWrites(), 2);
        }
        // The bar and the count of what the programmer took say the bytes that went out.
        EXPECT_EQ(b.progress().back(), "flash|ok|80|80");
        EXPECT_EQ(b.data.flashAcknowledged, 80);

        const std::vector<uint8_t> kept = pattern911(b.sim.eeprom().size(), 77);
        ASSERT_GE(kept.size(), 0x185u);
        b.sim.setEeprom(kept);
        std::vector<uint8_t> eeprom(0x185, 0xFF);
        std::vector<uint8_t> want = kept;
        for (uint32_t at : {0x100u, 0x101u, 0x180u, 0x184u}) {
            eeprom[at] = uint8_t(at);
            want[at] = uint8_t(at);
        }
        b.data.eepromSpans.add(0x100, 0x102);
        b.data.eepromSpans.add(0x180, 0x181);
        b.data.eepromSpans.add(0x184, 0x185);
        SMapStringToMem eepromJob;
        eepromJob.setAt("write-eeprom", memOf(eeprom));
        ASSERT_EQ(b.run(eepromJob), 1) << str(b.prog.message);
        EXPECT_EQ(b.sim.eeprom(), want);
        EXPECT_EQ(b.progress().back(), "eeprom|ok|4|4");
        EXPECT_EQ(b.data.eepromAcknowledged, 4);
    }
}

TEST(SAvrProg911, ByteModeCommitsEveryPage)
{
    Avr910Sim::Config config;
    config.blockMode = false;
    Bench911 b(config);
    const std::vector<uint8_t> program = pattern911(151, 3);
    SMapStringToMem jobs;
    jobs.setAt("write-flash", memOf(program));
    jobs.setAt("write-eeprom", memOf({1, 2, 3}));

    ASSERT_EQ(b.run(jobs), 1) << str(b.prog.message);

    std::vector<uint8_t> flash = b.sim.flash();
    EXPECT_TRUE(std::equal(program.begin(), program.end(), flash.begin()));
    EXPECT_EQ(flash[151], 0xFF) << "the high byte of the last word: past the file, erased";
    EXPECT_EQ(flash[152], 0xFF);
    EXPECT_EQ(b.sim.pageWrites(), 3);
    std::vector<uint8_t> ee = b.sim.eeprom();
    EXPECT_EQ(std::vector<uint8_t>(ee.begin(), ee.begin() + 3), (std::vector<uint8_t>{1, 2, 3}));

    std::vector<std::string> expected = {"e", "A 00 00"};
    for (int word = 0; word < 76; ++word) {
        char low[8], high[8];
        std::snprintf(low, sizeof low, "c %02X", program[size_t(2 * word)]);
        std::snprintf(high, sizeof high, "C %02X", 2 * word + 1 < 151 ? program[size_t(2 * word + 1)] : 0xFF);
        expected.push_back(low);
        expected.push_back(high);
        if (word == 31)
            expected.insert(expected.end(), {"A 00 00", "m", "A 00 20"});
        if (word == 63)
            expected.insert(expected.end(), {"A 00 20", "m", "A 00 40"});
    }
    expected.insert(expected.end(), {"A 00 40", "m", "A 00 00"});
    expected.insert(expected.end(), 76, "R");
    expected.insert(expected.end(), {"A 00 00", "D 01", "D 02", "D 03", "A 00 00", "d", "d", "d", "L"});
    EXPECT_EQ(b.jobCommands(), expected);
    EXPECT_EQ(b.progress().back(), "eeprom|ok|3|3");
}

// A 'b' answer of 'Y' with block size 0 is no block mode (the block loops would never end).
TEST(SAvrProg911, BlockSizeZeroMeansByteMode)
{
    Avr910Sim::Config config;
    config.blockSize = 0;
    Bench911 b(config);
    SMapStringToMem jobs;
    jobs.setAt("write-flash", memOf(pattern911(4, 9)));
    ASSERT_EQ(b.run(jobs), 1) << str(b.prog.message);
    EXPECT_EQ(b.prog.blockMode, 0);
    EXPECT_EQ(count911(b.jobCommands(), "c "), 2u);
    EXPECT_EQ(count911(b.jobCommands(), "B "), 0u);
    EXPECT_EQ(b.sim.flash()[3], pattern911(4, 9)[3]);
}

// Checksum verification needs block mode and firmware 2.3 or later; otherwise read-back.
// A cell that does not keep its value is found either way.
TEST(SAvrProg911, VerifyByChecksumOrReadBackByFirmware)
{
    struct Case {
        char major, minor;
        bool blockMode;
        const char* verifyCommand;
        size_t verifyCount;
    };
    const Case cases[] = {
        {'2', '2', true, "g 00 28 F", 1}, {'2', '3', true, "g 00 28 f", 1}, {'3', '0', true, "g 00 28 f", 1},
        {'1', '9', true, "g 00 28 F", 1}, {'3', '8', false, "R", 20},
    };
    for (const Case& c : cases) {
        for (bool fault : {false, true}) {
            SCOPED_TRACE(std::string("V") + c.major + c.minor + (c.blockMode ? " block" : " byte") +
                         (fault ? " bad cell" : ""));
            Avr910Sim::Config config;
            config.swMajor = c.major;
            config.swMinor = c.minor;
            config.blockMode = c.blockMode;
            Bench911 b(config);
            if (fault)
                b.sim.setStuckFlashByte(5, 0x00);
            const std::vector<uint8_t> program(40, 0x5A);
            SMapStringToMem jobs;
            jobs.setAt("write-flash", memOf(program));
            EXPECT_EQ(b.run(jobs), fault ? 0 : 1) << str(b.prog.message);
            EXPECT_EQ(count911(b.jobCommands(), c.verifyCommand), c.verifyCount);
            if (!fault)
                continue;
            const bool checksum = std::string(c.verifyCommand).back() == 'f';
            EXPECT_EQ(str(b.prog.message),
                      checksum ? "Fehler: beim Vergleich der Pr\xFC" "fsumme.\r\n"
                               : "Fehler: beim \xDC" "berpr\xFC" "fen der geschriebenen Daten.\r\n"
                                 "\tErste Abweichung bei Byte 5 , '0x5A' != '0x00'\r\n");
            EXPECT_EQ(b.progress().back(), "flash|error|40|40");
            EXPECT_EQ(b.recorder.events.back().kind, 0);
            EXPECT_EQ(count911(b.jobCommands(), "L"), 0u) << "programming mode stays after a failure";
        }
    }
}

// Images of 131072 bytes and more are addressed with 'H', smaller ones with 'A'; the
// checksum goes in chunks of 16384 bytes.
TEST(SAvrProg911, ExtendedAddressFrom131072Bytes)
{
    for (int size : {131071, 131072}) {
        SCOPED_TRACE(size);
        Avr910Sim::Config config;
        config.flashSize = 262144;
        config.pageSize = 256;
        config.blockSize = 32768;
        Bench911 b(config);
        const std::vector<uint8_t> program = pattern911(size_t(size), 5);
        SMapStringToMem jobs;
        jobs.setAt("write-flash", memOf(program));
        ASSERT_EQ(b.run(jobs), 1) << str(b.prog.message);
        const std::vector<std::string> commands = b.jobCommands();
        const char* address = size > 131071 ? "H 00 00 00" : "A 00 00";
        EXPECT_EQ(commands[1], address);
        EXPECT_EQ(count911(commands, "H "), size > 131071 ? 2u : 0u);
        EXPECT_EQ(count911(commands, "B 80 00 F"), size_t(size / 32768));
        EXPECT_EQ(count911(commands, "B 7F FF F"), size_t(size % 2));
        EXPECT_EQ(count911(commands, "g 40 00 f"), size_t(size / 16384));
        EXPECT_EQ(count911(commands, "g 3F FF f"), size_t(size % 2));
        std::vector<uint8_t> flash = b.sim.flash();
        EXPECT_TRUE(std::equal(program.begin(), program.end(), flash.begin()));
    }
}

// Fuses and lock: the reads run before the writes (key order), each write ends with its
// event; no erase without a flash write. Calibration, signature and firmware version.
TEST(SAvrProg911, FusesLockCalibrationSignatureAndVersion)
{
    Bench911 b;
    SMapStringToMem jobs;
    SMem one(1u);
    for (auto [key, value] : {std::pair{"write-lfuse", 0xE4}, {"write-hfuse", 0xD1}, {"write-efuse", 0xFD},
                              {"write-lock", 0x3C}}) {
        one.setAt(0, uint8_t(value));
        jobs.setAt(key, one);
    }
    for (const char* key : {"read-lfuse", "read-hfuse", "read-efuse", "read-lock", "read-signature", "read-swVersion"})
        jobs.setAt(key, SMem(0u));
    jobs.setAt("read-calibration", SMem(3u));

    ASSERT_EQ(b.run(jobs), 1) << str(b.prog.message);

    EXPECT_EQ(b.sim.lfuse(), 0xE4);
    EXPECT_EQ(b.sim.hfuse(), 0xD1);
    EXPECT_EQ(b.sim.efuse(), 0xFD);
    EXPECT_EQ(b.sim.lock(), 0xFC);
    EXPECT_EQ(bytes(*jobs.getValue("read-lfuse")), std::vector<uint8_t>{0xE1});
    EXPECT_EQ(bytes(*jobs.getValue("read-hfuse")), std::vector<uint8_t>{0xD9});
    EXPECT_EQ(bytes(*jobs.getValue("read-efuse")), std::vector<uint8_t>{0xFF});
    EXPECT_EQ(bytes(*jobs.getValue("read-lock")), std::vector<uint8_t>{0xFF});
    EXPECT_EQ(bytes(*jobs.getValue("read-signature")), (std::vector<uint8_t>{0x07, 0x93, 0x1E}));
    EXPECT_EQ(bytes(*jobs.getValue("read-calibration")), (std::vector<uint8_t>{0xA5, 0xA6, 0xA7}));
    EXPECT_EQ(bytes(*jobs.getValue("read-swVersion")), (std::vector<uint8_t>{'3', '.', '8'}));

    // Each byte written is read back and compared; the lock byte's two top bits go out as 1.
    EXPECT_EQ(b.jobCommands(), (std::vector<std::string>{": 38 00 00", ": 38 00 01", ": 38 00 02", "Q", "N", "F", "r",
                                                         "0xA3 FD", "Q", "0xA2 D1", "N", "f E4", "F", "l FC", "r",
                                                         "L"}));
    EXPECT_EQ(b.progress(), (std::vector<std::string>{"efuse|ok", "hfuse|ok", "lfuse|ok", "lock|ok"}));
    EXPECT_EQ(b.lines(),
              (std::vector<std::string>{
                  "Extended-Fuse geschrieben", "efuse: 0xFD geschrieben, 0xFD zur\xFC" "ckgelesen: gepr\xFC" "ft.",
                  "High-Fuse geschrieben", "hfuse: 0xD1 geschrieben, 0xD1 zur\xFC" "ckgelesen: gepr\xFC" "ft.",
                  "Low-Fuse geschrieben", "lfuse: 0xE4 geschrieben, 0xE4 zur\xFC" "ckgelesen: gepr\xFC" "ft.",
                  "lock: Das Datenblatt des ATmega8 legt die Bits 7, 6 auf 1 fest: 0x3C wird als 0xFC geschrieben.",
                  "Lock-Bits geschrieben",
                  "lock: 0xFC geschrieben, 0xFC zur\xFC" "ckgelesen (verglichene Bits: 5, 4, 3, 2, 1, 0): gepr\xFC" "ft."}));

    // No calibration bytes asked for: nothing is read, and the job succeeds.
    Bench911 none;
    SMapStringToMem empty;
    empty.setAt("read-calibration", SMem(0u));
    EXPECT_EQ(none.run(empty), 1);
    EXPECT_EQ(none.jobCommands(), std::vector<std::string>{"L"});
}

// A programmer without the maker's extensions answers '?' to a fuse write.
TEST(SAvrProg911, PlainProgrammerRefusesAFuseWrite)
{
    Avr910Sim::Config config;
    config.extensions = false;
    Bench911 b(config);
    SMapStringToMem jobs;
    SMem value(1u);
    value.setAt(0, 0xE4);
    jobs.setAt("write-lfuse", value);
    EXPECT_EQ(b.run(jobs), 0);
    EXPECT_EQ(str(b.prog.message), "Fehler: beim Schreiben von Low-Fuse.\r\n");
    EXPECT_EQ(b.progress(), std::vector<std::string>{"lfuse|error"});
    EXPECT_EQ(b.sim.lfuse(), 0xE1);
}

// Reads: flash into the value (as many bytes as the database gives), EEPROM into a HEX file
// without its trailing 0xFF bytes.
TEST(SAvrProg911, ReadsFlashAndSavesEepromAsHex)
{
    Bench911 b;
    b.sim.setFlash(pattern911(1000, 2));
    b.sim.setEeprom({0x10, 0x20, 0xFF, 0x30});
    const std::string hexFile = b.folder.tmp.file("back.hex");
    SMapStringToMem jobs;
    jobs.setAt("read-flash", SMem(0u));
    jobs.setAt("read-eeprom-file", SMem(SString(hexFile.c_str())));

    ASSERT_EQ(b.run(jobs), 1) << str(b.prog.message);

    std::vector<uint8_t> flash = bytes(*jobs.getValue("read-flash"));
    ASSERT_EQ(flash.size(), 8192u);
    EXPECT_EQ(flash, b.sim.flash());
    EXPECT_EQ(TempFolder::read(hexFile), ":020000020000FC\r\n:040000001020FF309D\r\n:00000001FF\r\n");
    EXPECT_EQ(count911(b.jobCommands(), "g 00 80 E"), 4u);
    EXPECT_EQ(count911(b.jobCommands(), "g 00 80 F"), 64u);
    const std::vector<std::string> progress = b.progress();
    EXPECT_EQ(progress.front(), "eeprom|read|0|512");
    EXPECT_EQ(progress.back(), "flash|read|8192|8192");
}

// A read whose size the database does not know fails (it used to succeed with nothing read).
TEST(SAvrProg911, ReadOfAnUnknownControllerFails)
{
    Bench911 b;
    b.db.selectMcu("ATmega8");
    AvrMcuXml other;   // no controller chosen: every size unknown
    b.data.mcuXml = &other;
    SMapStringToMem jobs;
    jobs.setAt("read-flash", SMem(0u));
    EXPECT_EQ(b.run(jobs), 0);
    EXPECT_NE(str(b.prog.message).find("nicht bekannt"), std::string::npos) << str(b.prog.message);
    EXPECT_EQ(b.recorder.events.back().kind, 0);
    EXPECT_EQ(b.jobCommands(), std::vector<std::string>{});
}

// Write files: a HEX file that cannot be parsed fails the run before the chip is erased
// (it used to erase the chip and end "OK"); a missing file likewise; a raw image is taken as
// it is.
TEST(SAvrProg911, WriteFilesAreLoadedBeforeAnythingIsErased)
{
    struct Case {
        const char* name;
        const char* contents;   // nullptr: no such file
        int result;
        const char* message;
    };
    const Case cases[] = {
        {"bad.hex", ":10000000FFFF\r\n", 0, "Fehler: Die Datei '%s' konnte nicht gelesen werden: "},
        {"gone.hex", nullptr, 0, "Fehler: Die Datei '%s' wurde nicht gefunden.\r\n"},
        {"good.hex", ":0400000001020304F2\r\n:00000001FF\r\n", 1, ""},
        {"image.bin", "\x01\x02\x03\x04", 1, ""},
        // Read by the loader every way uses: an ELF file's flash, not its raw bytes; a HEX
        // file past its byte-order mark; a HEX file cut short is refused.
        {"prog.elf", nullptr, 1, ""},
        {"bom.hex", "\xEF\xBB\xBF:0400000001020304F2\r\n:00000001FF\r\n", 1, ""},
        {"cut.hex", ":0400000001020304F2\r\n", 0, "Fehler: Die Datei '%s' konnte nicht gelesen werden: kein End-Datensatz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench911 b;
        b.sim.setFlash({0, 0, 0, 0});
        std::string path = b.folder.tmp.file(c.name);
        if (c.contents)
            path = b.folder.tmp.write(c.name, c.contents);
        if (std::string(c.name) == "prog.elf")
            path = b.folder.tmp.write(c.name, avrtest::makeElf({{".text", 1, 0x6, 0, "\x01\x02\x03\x04"},
                                                                {".eeprom", 1, 0x3, 0x810000, "\x07"}}));
        SMapStringToMem jobs;
        jobs.setAt("write-flash-file", SMem(SString(path.c_str())));
        jobs.setAt("write-eeprom", memOf({9}));
        EXPECT_EQ(b.run(jobs), c.result) << str(b.prog.message);
        char expected[512];
        std::snprintf(expected, sizeof expected, c.message, path.c_str());
        EXPECT_TRUE(startsWith(str(b.prog.message), expected)) << str(b.prog.message);
        if (c.result == 0) {
            EXPECT_EQ(b.sim.chipErases(), 0);
            EXPECT_EQ(b.sim.flash()[0], 0x00);
            EXPECT_EQ(b.jobCommands(), std::vector<std::string>{});
        } else {
            const std::vector<uint8_t> flash = b.sim.flash();
            EXPECT_EQ((std::vector<uint8_t>(flash.begin(), flash.begin() + 4)), (std::vector<uint8_t>{1, 2, 3, 4}));
            EXPECT_EQ(b.sim.eeprom()[0], 9);
        }
    }
}

// A command that gets no answer (or a wrong one) fails the run with its message; no 'L'
// follows, and the port settings are put back (checked by Bench911::run).
TEST(SAvrProg911, MissingAnswersFailWithTheirMessage)
{
    struct Case {
        uint8_t command;
        bool garble;
        const char* message;
    };
    const Case cases[] = {
        {'P', false, "Fehler: beim Starten des Programmierungs Modus.\r\n"},
        {'S', false, "Fehler: Timeout oder kein avr9xx Programmer.\r\n"},
        {'V', false, "Fehler: Timeout beim Lesen der Software-Version.\r\n"},
        {'s', false, "Fehler: Timeout beim Lesen der Signatur.\r\n"},
        {'a', false, "Fehler: Timeout beim Auslesen von Auto-Increment.\r\n"},
        {'e', false, "Fehler: Timeout oder Fehler beim L\xF6schen des Chips.\r\n"},
        {'e', true, "Fehler: Timeout oder Fehler beim L\xF6schen des Chips.\r\n"},
        {'A', false, "Fehler: beim Schreiben der Adresse.\r\n"},
        {'B', false, "Fehler: beim Schreiben der Daten.\r\n"},
        {'g', false, "Fehler: beim Lesen der Daten.\r\nFehler: beim Ermitteln der Pr\xFC" "fsumme.\r\n"},
        {'L', false, "Fehler: beim Verlassen des Programmierungs Modus.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, char(c.command)) + (c.garble ? " garbled" : " missing"));
        Bench911 b;
        if (c.garble)
            b.sim.setGarble(c.command);
        else
            b.sim.setMute(c.command);
        SMapStringToMem jobs;
        jobs.setAt("write-flash", memOf(pattern911(10, 1)));
        EXPECT_EQ(b.run(jobs), 0);
        EXPECT_EQ(str(b.prog.message), c.message);
        EXPECT_EQ(b.recorder.events.back().kind, 0);
        EXPECT_EQ(b.recorder.events.back().text, c.message);
        if (c.command != 'L') {
            const std::vector<std::string> commands = b.sim.commands();
            EXPECT_EQ(std::count(commands.begin(), commands.end(), "L"), 0);
        }
    }
}

// A missing 'b' answer is no failure: the run goes on in byte mode.
TEST(SAvrProg911, MissingBlockModeAnswerMeansByteMode)
{
    Bench911 b;
    b.sim.setMute('b');
    SMapStringToMem jobs;
    jobs.setAt("write-flash", memOf(pattern911(6, 1)));
    EXPECT_EQ(b.run(jobs), 1) << str(b.prog.message);
    EXPECT_EQ(count911(b.jobCommands(), "c "), 3u);
    EXPECT_EQ(count911(b.jobCommands(), "R"), 3u);
}

// Misuse and unknown jobs.
TEST(SAvrProg911, UnknownJobsAndMissingConnection)
{
    {
        SAvrProg911 prog;
        SMapStringToMem jobs;
        EXPECT_EQ(prog.execute(jobs), 0);
        EXPECT_EQ(str(prog.message), "Fehler: Vor dem ersten Aufruf von SAvrProg911::execute(..) muss die "
                                     "Initialisierung durchgef\xFChrt werden.\r\n");
    }
    {
        SAvrBoardData data;
        SAvrProg911 prog(&data);
        SMapStringToMem jobs;
        EXPECT_EQ(prog.execute(jobs), 0);
        EXPECT_EQ(str(prog.message), "Fehler: Es wurde kein Comport \xFC" "bergeben.\r\n");
        SComPort closed;
        data.comPort = &closed;
        EXPECT_EQ(prog.execute(jobs), 0);
        EXPECT_EQ(str(prog.message), "Fehler: Der Comport ist nicht ge\xF6" "ffnet.\r\n");
    }
    {
        // A memory nobody knows: a message box, and the run goes on.
        Bench911 b;
        SMapStringToMem jobs;
        jobs.setAt("write-nothing", SMem(1u));
        const size_t boxes = b.folder.presenter.calls().size();   // the resource folder may have shown one
        EXPECT_EQ(b.run(jobs), 1);
        const auto calls = b.folder.presenter.calls();
        ASSERT_EQ(calls.size(), boxes + 1);
        EXPECT_EQ(calls.back().text, "Fehler: unbekannter Aufruf: write-nothing");
        EXPECT_EQ(calls.back().caption, "Fehler !");
    }
    {
        // An operation nobody knows fails the run.
        Bench911 b;
        SMapStringToMem jobs;
        jobs.setAt("erase-flash", SMem(1u));
        EXPECT_EQ(b.run(jobs), 0);
        EXPECT_EQ(str(b.prog.message), "Fehler: SAvrProg911::execute(..) ung\xFCltiger Aufruf 'erase-flash'\r\n");
    }
}

// The protocol's own time-outs (no limit set): an erase and the start of programming mode
// may take their time, an answer to 'b' later than 200 ms is no block mode (its late bytes
// then spoil the next answer, as on a real line).
TEST(SAvrProg911, AnswersWithinTheirTimeOuts)
{
    {
        Bench911 b;
        b.prog.timeoutLimit = 0;
        b.sim.setDelay('P', 600);
        b.sim.setDelay('e', 600);
        SMapStringToMem jobs;
        jobs.setAt("write-flash", memOf(pattern911(8, 2)));
        EXPECT_EQ(b.run(jobs), 1) << str(b.prog.message);
        EXPECT_EQ(b.prog.blockMode, 1);
    }
    {
        Bench911 b;
        b.prog.timeoutLimit = 0;
        b.sim.setDelay('b', 400);
        SMapStringToMem jobs;
        jobs.setAt("read-swVersion", SMem(0u));
        EXPECT_EQ(b.run(jobs), 0);
        EXPECT_EQ(b.prog.blockMode, 0);
        EXPECT_EQ(str(b.prog.message), "Fehler: beim Verlassen des Programmierungs Modus.\r\n");
    }
}
