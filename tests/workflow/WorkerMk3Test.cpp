// The Worker's runs over the MK3 programmer in kaMode against its simulator: a burn whose
// result on the chip equals the files, the reasons a burn fails (another controller, a
// refusal, a file that cannot be read, no programmer), reading a memory, the fuse jobs, the
// kaMode read of the family programmer and the speed operations.
#include "DudeWorkerSupport.h"

#include "AvrMcuXml.h"
#include "PtyDevice.h"
#include "SMapStringToMem.h"
#include "TobrixMk3Sim.h"

#include <gtest/gtest.h>

namespace {

// Byte i is i * 13 + seed, of which the mask keeps the low eight bits: seed 1 gives 1, 14, 27. The
// values repeat after 256 bytes, so a block written to the wrong place inside that span is
// noticed.
std::vector<uint8_t> mk3Pattern(size_t size, unsigned seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t((i * 13 + seed) & 0xFF);
    return bytes;
}

// Copies the first n bytes for a comparison with an image shorter than the chip's memory. With n
// beyond the end it gives all the bytes there are and does not read past them.
std::vector<uint8_t> mk3Head(const std::vector<uint8_t>& bytes, size_t n)
{
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(std::min(n, bytes.size())));
}

// There is no TearDown: members are destroyed in reverse order, so the device ends first, while
// the simulator its callback uses still exists. The database is built before the worker and
// outlives it.
class WorkerMk3 : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The baud rate goes to the simulator with the data. A test can set the simulator to
        // another rate and so stand for a port with no programmer that answers.
        ASSERT_TRUE(device.start([this](const uint8_t* d, size_t n, const platform::SerialLine& line) {
            return sim.receive(d, n, line.baud);
        }));
        t.set("board", "TobrixMk3");
        t.set("portTBX3", device.path());
        t.set("mcu", "ATmega8");
        t.set("chkFuseDontAsk", "TRUE");
        // No test waits through a real time-out; the simulator's answers come in time also on
        // a busy machine.
        t.worker.mk3Waits.smartReply = 1000;
        t.worker.mk3Waits.single = 2000;
    }

    // Ticks the flash and stores the image as an Intel HEX file. Without this call the flash is
    // not part of the burn; the same holds for the EEPROM below.
    void flashFile(const std::vector<uint8_t>& image)
    {
        t.set("chkFlash", "TRUE");
        t.set("dateiFlash", t.env.dir.write("files/prog.hex", intelHex(image)));
    }
    void eepromFile(const std::vector<uint8_t>& image)
    {
        t.set("chkEEprom", "TRUE");
        t.set("dateiEEprom", t.env.dir.write("files/data.eep", intelHex(image)));
    }

    AvrMcuXml database;
    BurnWorker t;
    TobrixMk3Sim sim;
    PtyDevice device;
};

TEST_F(WorkerMk3, ABurnLeavesTheFilesOnTheChip)
{
    sim.setEraseOnFlashWrite(true);
    const std::vector<uint8_t> flash = mk3Pattern(1500, 1);
    const std::vector<uint8_t> eeprom = mk3Pattern(64, 7);
    flashFile(flash);
    eepromFile(eeprom);
    t.set("chkFuse", "TRUE");
    t.set("chkFuseLow", "TRUE");
    t.set("fuseLow", "e4");

    EXPECT_EQ(t.burn(), 1);
    EXPECT_EQ(mk3Head(sim.flash(), 1500), flash);
    // The image covers indexes 0 to 1499, so the next byte must still be erased. The length is
    // even and nothing is filled up: the lines and the progress give 1500 as the total.
    EXPECT_EQ(sim.flash()[1500], 0xFF);
    EXPECT_EQ(mk3Head(sim.eeprom(), 64), eeprom);
    EXPECT_EQ(sim.lfuse(), 0xE4);
    EXPECT_EQ(t.recorder.states, (std::vector<int>{2, 1}));
    const std::vector<std::string> lines = t.lines();
    EXPECT_TRUE(inOrder(lines, {"brennen", "schreibe Flash: 1500 Bytes", "schreibe EEPROM: 64 Bytes", "OK"}));
    EXPECT_TRUE(inOrder(t.progress(), {"flash|ok|1500|1500", "eeprom|ok|64|64", "lfuse|ok"}));
}

TEST_F(WorkerMk3, ABurnFailsWithAVisibleReason)
{
    // An empty answerTo means that no command is refused. Each row departs from a working setup in
    // one point: the controller, the answer to burnFlash or the rate.
    struct Case {
        const char* name;
        const char* mcu;
        const char* answerTo;   // command refused with a 0xBB line
        unsigned baud;          // the programmer's rate
        const char* reason;
    };
    const Case cases[] = {
        {"another controller", "ATmega328P", "", 500000,
         "Fehler: der eingestellte ATmega328P stimmt nicht mit dem erkannten ATmega8 Prozessor \xFC" "berein."},
        {"a refusal", "ATmega8", "burnFlash", 500000, "Der Tobrix konnte das Kommando nicht ausf\xFChren '\xBB" "keine Spannung'"},
        {"no programmer", "ATmega8", "", 9600, "Es konnte keine Verbindung zum Programmer hergestellt werden."},
    };
    flashFile(mk3Pattern(600, 3));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Simulator, settings and recorder live on through the loop, so each round clears or sets
        // them again before its burn. A refusal or a state left by one case would otherwise count
        // in the next.
        sim.clearFaults();
        sim.clearCommands();
        sim.setBaud(c.baud);
        // The refusal is one line that starts with 0xBB. The expected reason quotes it with that
        // byte but without the line end.
        if (*c.answerTo)
            sim.setAnswer(c.answerTo, "\xBB" "keine Spannung\n");
        t.set("mcu", c.mcu);
        t.recorder.states.clear();
        EXPECT_EQ(t.burn(), 0);
        EXPECT_EQ(t.recorder.states, (std::vector<int>{2, 0}));
        const std::vector<std::string> lines = t.lines();
        EXPECT_TRUE(anyLineHas(lines, c.reason));
        EXPECT_FALSE(anyLineHas(lines, "OK</font>"));
        // No image data may reach the programmer in any of the three cases. The pattern starts
        // with the byte 3, so 0xFF in the flash confirms it.
        EXPECT_EQ(sim.rawBytesReceived(), 0u);
        EXPECT_EQ(sim.flash()[0], 0xFF);
        // Takes the progress entries away, so they do not pile up for the next case.
        t.progress();
    }
}

TEST_F(WorkerMk3, AProgramFileThatCannotBeReadFailsTheRun)
{
    t.set("chkFlash", "TRUE");
    t.set("dateiFlash", t.env.dir.write("files/broken.hex", ":10000000ZZ\r\n"));
    EXPECT_EQ(t.burn(), 0);
    EXPECT_TRUE(anyLineHas(t.lines(), "Fehler in der Flash-Datei '"));
    // An empty command list shows that the file is loaded before the programmer is spoken to.
    EXPECT_TRUE(sim.commands().empty());
}

TEST_F(WorkerMk3, ReadingAMemory)
{
    const std::vector<uint8_t> flash = mk3Pattern(8192, 5);
    sim.setFlash(flash);
    sim.setEeprom(mk3Pattern(512, 9));
    SMem buffer(0u);
    EXPECT_EQ(t.read(buffer, "flash"), 1);
    EXPECT_EQ(std::vector<uint8_t>(buffer.getBuffer(), buffer.getBuffer() + buffer.getSize()), flash);
    EXPECT_TRUE(inOrder(t.progress(), {"flash|read|8192|8192", "flash|ok|8192|8192"}));
    EXPECT_EQ(t.recorder.states, (std::vector<int>{2, 1}));

    SMem eeprom(0u);
    EXPECT_EQ(t.read(eeprom, "eeprom"), 1);
    EXPECT_EQ(eeprom.getSize(), 512);
    // One byte is checked as a sample: 1 * 13 + 9 is 22. An erased EEPROM would give 0xFF here.
    EXPECT_EQ(eeprom.getAt(1), mk3Pattern(512, 9)[1]);

    // Another controller on the programmer: its sizes would not fit, nothing is read.
    t.set("mcu", "ATmega328P");
    // Four bytes go in and four must remain, so a refused read neither empties nor resizes the
    // caller's buffer.
    SMem untouched(SString("keep"));
    EXPECT_EQ(t.read(untouched, "flash"), 0);
    EXPECT_EQ(untouched.getSize(), 4);
    EXPECT_TRUE(anyLineHas(t.lines(), "stimmt nicht mit dem erkannten ATmega8"));
}

TEST_F(WorkerMk3, TheFamilyProgrammerInKaModeIsReadAndSetBackIntoItsMode)
{
    const std::vector<uint8_t> eeprom = mk3Pattern(512, 4);
    sim.setEeprom(eeprom);
    SMem buffer(0u);
    // The last argument is the mode to go back to. It is the same letter that kaMode uses, so only
    // the number of answered commands, two, shows that the mode was set again after the read.
    EXPECT_EQ(t.worker.auslesenQueltKaMode(buffer, ReadRequest::Memory::eeprom, device.path().c_str(), "m"), 1);
    EXPECT_EQ(std::vector<uint8_t>(buffer.getBuffer(), buffer.getBuffer() + buffer.getSize()), eeprom);
    EXPECT_EQ(sim.smartCommandsAnswered(), "mm");   // kaMode for the read, then the mode found
}

TEST_F(WorkerMk3, FuseJobs)
{
    SMapStringToMem fuses;
    fuses.set("lfuse", SMem(1u));
    fuses.set("hfuse", SMem(1u));
    // The entry's size says how many calibration bytes are wanted: with two, index 1 is filled as
    // well.
    fuses.set("calibration", SMem(2u));
    EXPECT_EQ(t.worker.fusesTobrixMk3(FuseRequest::Operation::read, fuses), 1);
    EXPECT_EQ(fuses.getValue("lfuse")->getAt(0), 0xE1);
    EXPECT_EQ(fuses.getValue("hfuse")->getAt(0), 0xD9);
    EXPECT_EQ(fuses.getValue("calibration")->getAt(1), 0xA6);

    // A separate map with one key: the write concerns only the fuses it lists, so the high fuse
    // and the lock stay out of it.
    SMapStringToMem write;
    SMem low(1u);
    low.setAt(0, 0xE4);
    write.set("lfuse", low);
    EXPECT_EQ(t.worker.fusesTobrixMk3(FuseRequest::Operation::write, write), 1);
    EXPECT_EQ(sim.lfuse(), 0xE4);

    // A refused read is a failed job.
    sim.setAnswer("readFuseLock", "error\n");
    EXPECT_EQ(t.worker.fusesTobrixMk3(FuseRequest::Operation::read, fuses), 0);
}

TEST_F(WorkerMk3, SpeedOperations)
{
    // Each rate is reported on its own line. One that fails is plain text, while one that works
    // becomes a link that sets it.
    EXPECT_EQ(t.worker.scanIsp(), 1);
    EXPECT_EQ(t.recorder.states, (std::vector<int>{2, 1}));
    std::vector<std::string> lines = t.lines();
    EXPECT_TRUE(inOrder(lines, {"Es werden einige m\xF6gliche Geschwindigkeiten getestet.",
                                "Zum Einstellen klicken Sie auf die gew\xFCnschte Geschwindigkeit.", "",
                                "ISP-Speed: 4000000 failed",
                                "ISP-Speed: <a href=\"qox:cmd:setIspSpeed:1000000\">1000000</a> ok",
                                "Die aktuelle ISP-Geschwindigkeit ist 1000000 Baud."}));

    // The recorder adds to its list with each run, so it is emptied before the next pair of states
    // is compared.
    t.recorder.states.clear();
    EXPECT_EQ(t.worker.setParSpeed(125000), 1);
    lines = t.lines();
    // The whole list is compared, which works because the lines of the scan were already taken
    // above.
    EXPECT_EQ(lines, (std::vector<std::string>{"Die neue Parallel-Geschwindigkeit ist 125000 Baud."}));
    EXPECT_EQ(t.recorder.states, (std::vector<int>{2, 1}));

    EXPECT_EQ(t.worker.scanPar(), 1);
    EXPECT_TRUE(anyLineHas(t.lines(), "qox:cmd:setParSpeed:125000"));
    EXPECT_EQ(t.worker.setIspSpeed(250000), 1);
    EXPECT_TRUE(anyLineHas(t.lines(), "Die neue ISP-Geschwindigkeit ist 250000 Baud."));

    // No programmer: the explanation still comes first, then the reason; state 0.
    sim.setBaud(9600);
    // Cleared again, as the scan and the speed change since the last comparison have added their
    // own states.
    t.recorder.states.clear();
    EXPECT_EQ(t.worker.scanIsp(), 0);
    EXPECT_EQ(t.recorder.states, (std::vector<int>{2, 0}));
    lines = t.lines();
    EXPECT_TRUE(inOrder(lines, {"Es werden einige", "Zum Einstellen", "",
                                "Es konnte keine Verbindung zum Programmer hergestellt werden."}));
}

} // namespace
