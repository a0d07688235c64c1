// The light programmer's burn, read and fuse ways against the simulated programmer in its
// STK500 firmware: the firmware question, the settings given by events as the pages give
// them, the lines and progress the page gets, and what the simulator holds afterwards.
#include "DudeWorkerSupport.h"

#include "../drivers/DebugLines.h"
#include "../avr/AvrTestSupport.h"
#include "PtyDevice.h"
#include "SMapStringToMem.h"
#include "Stk500v2Sim.h"
#include "TobrixXX.h"
#include "SMemBytes.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Byte i is i * 11 + seed modulo 256, so seed 3 gives 3, 14, 25. The odd factor makes the sequence
// repeat only after 256 bytes, and different seeds keep flash and EEPROM contents apart.
Bytes workerLightPattern(size_t size, uint8_t seed)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 11 + seed);
    return bytes;
}

// The size is compared first, because std::equal would read past the end of a memory shorter than
// the image. A longer memory is fine, as the chip is larger than most files, and an empty image
// matches.
bool beginsWith(const Bytes& memory, const Bytes& image)
{
    return memory.size() >= image.size() && std::equal(image.begin(), image.end(), memory.begin());
}

// The end of the line for a programmer that does not say its firmware: what to check.
const char* const kNoProgrammerType = " konnte nicht ermittelt werden. Pr\xFC" "fen Sie den Port, den gew\xE4hlten "
                                      "Programmer, das Kabel und die Stromversorgung.";

// How often the run opened and closed a serial port, from its debug lines.
int linesStartingWith(const std::vector<std::string>& lines, const std::string& start)
{
    // Counts prefixes only: the search may match at position 0 and nowhere else.
    int n = 0;
    for (const std::string& line : lines)
        n += line.rfind(start, 0) == 0 ? 1 : 0;
    return n;
}

// The simulator stands before the device in the member order because the device's callback uses
// it. A derived fixture can pass another target chip; the default one is recognised as an ATmega8.
class WorkerLight : public ::testing::Test {
protected:
    explicit WorkerLight(const Stk500v2Sim::Target& target = {}) : sim(target) {}

    void SetUp() override
    {
        // This rate is kept outside the fixture and would carry over from one test to the next.
        // With a remembered rate, the firmware question could take another course than in a test
        // run alone.
        TobrixXX::resetLastGoodBaud();
        t.env.dir.write("prog/Qox-Resourcen/avr.cxf", avrtest::partsDatabase({"ATmega8", "ATmega168"}));
        // The line's baud rate is handed on, so the simulator can stay silent at a rate it does
        // not expect. The test of the silent programmer depends on this.
        ASSERT_TRUE(device.start([this](const uint8_t* d, size_t n, const platform::SerialLine& line) {
            return sim.receive(d, n, line.baud);
        }));
        t.set("board", "TobrixLight");
        t.set("portTBXL", device.path());
        t.set("mcu", "ATmega8");
    }
    void TearDown() override
    {
        // The device stops while the simulator its callback uses still exists.
        device.stop();
        TobrixXX::resetLastGoodBaud();
    }

    // An empty path leaves both the tick and the file name of that memory unset, so the burn
    // leaves this memory out. A test that burns only the flash passes "" for the EEPROM.
    void chooseFiles(const std::string& flashFile, const std::string& eepromFile)
    {
        if (!flashFile.empty()) {
            t.set("chkFlash", "TRUE");
            t.set("dateiFlash", flashFile);
        }
        if (!eepromFile.empty()) {
            t.set("chkEEprom", "TRUE");
            t.set("dateiEEprom", eepromFile);
        }
    }

    Stk500v2Sim sim;
    PtyDevice device;
    BurnWorker t;
};

TEST_F(WorkerLight, BurnsFlashEepromAndFusesAndTheChipHoldsTheFiles)
{
    // The odd length is deliberate: 1001 bytes have to be filled up to 1002, which the line and
    // the progress entries below show as the total.
    const Bytes program = workerLightPattern(1001, 3);
    const Bytes data = workerLightPattern(40, 7);
    chooseFiles(t.env.dir.write("files/prog.hex", intelHex(program)),
                t.env.dir.write("files/data.eep", intelHex(data)));
    t.set("chkFuse", "TRUE");
    t.set("chkFuseLow", "TRUE");
    t.set("fuseLow", "e4");
    t.set("chkLock", "TRUE");
    t.set("lock", "fc");
    t.set("chkFuseDontAsk", "TRUE");
    // The lock 0xFC forbids reading the chip back: it asks despite the tick, and is answered Yes.
    t.env.presenter.setDefaultAnswer(IDYES);

    EXPECT_EQ(t.burn(), 1);

    EXPECT_EQ(t.recorder.states, std::vector<int>({2, 1}));
    // Exactly one "t" means that the firmware was asked once and no other smart command was
    // answered during the burn.
    EXPECT_EQ(sim.smartCommandsAnswered(), "t");
    EXPECT_TRUE(beginsWith(sim.flash(), program));
    // The program ends at index 1000, so index 1001 holds the filling byte, which looks the same
    // as erased flash.
    EXPECT_EQ(sim.flash()[1001], 0xFF);
    EXPECT_TRUE(beginsWith(sim.eeprom(), data));   // the erase of the flash write came first
    EXPECT_EQ(sim.lfuse(), 0xE4);
    EXPECT_EQ(sim.lock(), 0xFC);
    // The burn has to end the programming session it began, also after the last step, the lock
    // byte.
    EXPECT_FALSE(sim.inProgramMode());

    auto progress = t.progress();
    // The odd image goes out with one 0xFF more.
    EXPECT_TRUE(inOrder(progress, {"flash|write|256|1002", "flash|write|1002|1002", "flash|read|1002|1002",
                                   "eeprom|write|40|40", "eeprom|verify|40|40", "eeprom|ok|40|40", "lfuse|ok",
                                   "lock|ok"}));
    EXPECT_TRUE(inOrder(t.lines(), {"<b>brennen ...</b>", "schreibe Flash: 1002 Bytes", "schreibe EEPROM: 40 Bytes",
                                    "OK</font>"}));
}

// The chip is recognised as an ATmega8 while the settings say ATmega168. The comparison must come
// before the erase, since an erase alone would already destroy what the chip holds.
TEST_F(WorkerLight, AnotherControllerFailsTheBurnBeforeAnythingIsWritten)
{
    chooseFiles(t.env.dir.write("files/prog.hex", intelHex(workerLightPattern(100, 1))), "");
    t.set("mcu", "ATmega168");

    EXPECT_EQ(t.burn(), 0);

    EXPECT_EQ(t.recorder.states, std::vector<int>({2, 0}));
    EXPECT_TRUE(anyLineHas(t.lines(), "Fehler: der eingestellte ATmega168 stimmt nicht mit dem erkannten ATmega8 "
                                      "Prozessor \xFC" "berein."));
    EXPECT_EQ(sim.flash()[0], 0xFF);
    // An erased chip also reads 0xFF, so the flash check alone would not notice an erase. The
    // count does.
    EXPECT_EQ(sim.chipErases(), 0);
}

TEST_F(WorkerLight, AFirmwareOtherThanAOrSIsNotProgrammed)
{
    chooseFiles(t.env.dir.write("files/prog.hex", intelHex(workerLightPattern(100, 1))), "");
    // The answer "m" is neither of the two firmware letters this board is programmed with, so
    // there is no back end to choose.
    sim.setSmartAnswer('t', "m");

    EXPECT_EQ(t.burn(), 0);

    auto lines = t.lines();
    EXPECT_TRUE(anyLineHas(lines, kNoProgrammerType));
    EXPECT_FALSE(anyLineHas(lines, "OK</font>"));
    // No STK500 frame may go out once the firmware question has failed.
    EXPECT_EQ(sim.framesAnswered(), 0);
    EXPECT_EQ(t.recorder.states, std::vector<int>({2, 0}));
}

TEST_F(WorkerLight, ASilentProgrammerFailsWithAVisibleReason)
{
    chooseFiles(t.env.dir.write("files/prog.hex", intelHex(workerLightPattern(100, 1))), "");
    sim.setSmartBaud(1234);   // no rate that is tried

    EXPECT_EQ(t.burn(), 0);

    // The line names the port.
    EXPECT_TRUE(anyLineHas(t.lines(), "Der Programmer-Typ an " + device.path() + kNoProgrammerType));
    EXPECT_EQ(t.recorder.states, std::vector<int>({2, 0}));
}

TEST_F(WorkerLight, APortThatDoesNotOpenIsReported)
{
    chooseFiles(t.env.dir.write("files/prog.hex", intelHex(workerLightPattern(100, 1))), "");
    // file() gives a path in the test's folder without creating anything there, so opening it
    // fails.
    t.set("portTBXL", t.env.dir.file("no-such-tty"));

    EXPECT_EQ(t.burn(), 0);

    // The line names the port and why; no guess at the programmer's type follows.
    EXPECT_TRUE(anyLineHas(t.lines(), "Der Port " + t.env.dir.file("no-such-tty") +
                                          " kann nicht ge\xF6" "ffnet werden: es gibt ihn nicht."));
    EXPECT_FALSE(anyLineHas(t.lines(), kNoProgrammerType));
}

TEST_F(WorkerLight, AProgramFileThatDoesNotLoadFailsBeforeThePortOpens)
{
    const std::string flashFile = t.env.dir.write("files/prog.hex", ":10000000ZZ\r\n");
    chooseFiles(flashFile, "");

    EXPECT_EQ(t.burn(), 0);

    EXPECT_TRUE(anyLineHas(t.lines(), "Fehler in der Flash-Datei '" + flashFile + "': Zeile 1: "));
    EXPECT_EQ(sim.framesAnswered(), 0);
    EXPECT_EQ(t.recorder.states, std::vector<int>({2, 0}));
}

TEST_F(WorkerLight, ReadsTheFlashAndTheEeprom)
{
    // 8192 and 512 bytes are the whole flash and EEPROM of the ATmega8, so a read that stops early
    // or runs on gives another size and fails the comparison.
    const Bytes program = workerLightPattern(8192, 4);
    const Bytes data = workerLightPattern(512, 2);
    sim.setFlash(program);
    sim.setEeprom(data);

    SMem flash(0u);
    EXPECT_EQ(t.read(flash, "flash"), 1);
    EXPECT_EQ(memBytes(flash), program);
    EXPECT_EQ(t.recorder.states, std::vector<int>({2, 1}));
    auto progress = t.progress();
    EXPECT_EQ(progress.back(), "flash|ok|8192|8192");

    SMem eeprom(0u);
    EXPECT_EQ(t.read(eeprom, "eeprom"), 1);
    EXPECT_EQ(memBytes(eeprom), data);
    EXPECT_EQ(t.progress().back(), "eeprom|ok|512|512");
}

TEST_F(WorkerLight, AReadWithAnotherFirmwareOrMemoryReadsNothing)
{
    SMem buffer(0u);
    // A memory that is not read whole has no read request.
    EXPECT_FALSE(ReadRequest::make(t.worker, "signature"));
    EXPECT_EQ(t.read(buffer, "signature"), 0);

    sim.setSmartAnswer('t', "x");
    EXPECT_EQ(t.read(buffer, "flash"), 0);
    EXPECT_TRUE(anyLineHas(t.lines(), kNoProgrammerType));
    // The failed read still reports an end: 0 bytes done of the 8192 expected. The buffer keeps
    // its size of 0.
    EXPECT_EQ(t.progress().back(), "flash|error|0|8192");
    EXPECT_EQ(buffer.getSize(), 0);
    EXPECT_EQ(sim.framesAnswered(), 0);
}

// The ATmega168 has an extended fuse byte besides the low and high one, which the ATmega8 lacks.
class WorkerLightThreeFuses : public WorkerLight {
protected:
    WorkerLightThreeFuses() : WorkerLight(Stk500v2Sim::Target::atmega168()) {}
    void SetUp() override
    {
        // The base SetUp chooses ATmega8, so it has to run before the controller is changed here.
        WorkerLight::SetUp();
        t.set("mcu", "ATmega168");
    }
};

TEST_F(WorkerLightThreeFuses, FuseJobsReadAndWriteEachByte)
{
    SMapStringToMem fuses;
    fuses.setSorted(true);
    for (const char* key : {"lfuse", "hfuse", "efuse", "lock"})
        fuses.set(key, SMem(1u));
    fuses.set("calibration", SMem(1u));

    EXPECT_EQ(t.worker.fusesTobrixLight(FuseRequest::Operation::read, fuses), 1);
    EXPECT_EQ(memBytes(*fuses.getValue("lfuse")), Bytes{0x62});
    EXPECT_EQ(memBytes(*fuses.getValue("hfuse")), Bytes{0xDF});
    EXPECT_EQ(memBytes(*fuses.getValue("efuse")), Bytes{0xF9});
    EXPECT_EQ(memBytes(*fuses.getValue("lock")), Bytes{0x3F});
    EXPECT_EQ(memBytes(*fuses.getValue("calibration")), Bytes{0xA5});

    // The calibration byte can be read but not programmed, so its key must be gone before the same
    // map is used for writing.
    fuses.removeKey("calibration");
    // getValue gives access to the entry in the map itself, so the change goes into the write. The
    // low and extended fuse are written back as they were read.
    fuses.getValue("hfuse")->setAt(0, 0xD7);
    fuses.getValue("lock")->setAt(0, 0x3C);
    EXPECT_EQ(t.worker.fusesTobrixLight(FuseRequest::Operation::write, fuses), 1);
    EXPECT_EQ(sim.hfuse(), 0xD7);
    EXPECT_EQ(sim.lfuse(), 0x62);
    // The two upper bits come out set: 0x3C was given and the chip holds 0xFC, which is 0x3C |
    // 0xC0.
    EXPECT_EQ(sim.lock(), 0xFC);
    // The whole list is compared, so nothing else may be reported. The lock comes last because
    // programmed lock bits can keep the fuses from being changed.
    EXPECT_EQ(t.progress(), args({"lfuse|ok", "hfuse|ok", "efuse|ok", "lock|ok"}));
}

TEST_F(WorkerLightThreeFuses, FuseJobsFailWithTheirReason)
{
    SMapStringToMem fuses;
    fuses.set("lfuse", SMem(1u));
    // A marker value: after the failed read it must still be there, which shows that the caller's
    // entry was not overwritten.
    fuses.getValue("lfuse")->setAt(0, 0x55);

    sim.injectFaultOn(0x18, Stk500v2Sim::Fault::StatusFailed);
    EXPECT_EQ(t.worker.fusesTobrixLight(FuseRequest::Operation::read, fuses), 0);
    EXPECT_EQ(fuses.getValue("lfuse")->getAt(0), 0x55);
    EXPECT_TRUE(anyLineHas(t.lines(), "Timeout beim Lesen der Fuse-Bits."));

    t.set("mcu", "ATmega8");
    EXPECT_EQ(t.worker.fusesTobrixLight(FuseRequest::Operation::read, fuses), 0);
    EXPECT_TRUE(anyLineHas(t.lines(), "der eingestellte ATmega8 stimmt nicht mit dem erkannten ATmega168"));

    // The controller setting is still the wrong one from the step before, yet the reason is now
    // the firmware, since that question comes first.
    sim.setSmartAnswer('t', "q");
    EXPECT_EQ(t.worker.fusesTobrixLight(FuseRequest::Operation::write, fuses), 0);
    EXPECT_TRUE(anyLineHas(t.lines(), kNoProgrammerType));
}

} // namespace

TEST_F(WorkerLight, TheBurnOpensTheProgrammersPortOnce)
{
    // The firmware question and the burn go over one line: no second open, no close between.
    t.set("chkFlash", "TRUE");
    t.set("dateiFlash", t.env.dir.write("files/prog.hex", intelHex(workerLightPattern(300, 9))));
    // Collecting starts before the burn, so the open for the firmware question is among the lines.
    DebugLines debug;

    EXPECT_EQ(t.burn(), 1);

    const std::vector<std::string> lines = debug.take();
    // The literal is split because the two letters f would be read as part of the hex escape.
    EXPECT_EQ(linesStartingWith(lines, " ### \xF6" "ffne Serial Port"), 1);
    EXPECT_EQ(linesStartingWith(lines, " ### close Serial Port"), 1);
}
