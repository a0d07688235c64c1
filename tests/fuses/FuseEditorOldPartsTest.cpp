// The fuse editor reading an AT90S8535 through the light programmer and the MK2, each in its
// STK500 and its AVR911 firmware, against simulators whose controller answers the serial
// read instructions as its data sheet gives them: the one "Read Lock and Fuse Bits"
// instruction, the lock bits in bits 7 and 6 of the answer. The editor shows the bits the
// chip holds, and no instruction the chip lacks was sent. The lock byte's header, cells and
// result file say the byte the chip gave. A byte no serial instruction reads (AT90S8515) is
// said the same on every way before the port is used; one that avrdude.conf reads otherwise
// than the data sheet (AT90S4434) is not shown.
#include "FuseEditorFixture.h"

#include "Avr910Sim.h"
#include "PtyDevice.h"
#include "Stk500v2Sim.h"
#include "Tobrix2Sim.h"
#include "TobrixMk3Sim.h"
#include "TobrixXX.h"

#include <cstdlib>
#include <memory>

using fuseeditor::EditorTest;

namespace {

// The chip: FSTRT (bit 0) and SPIEN (bit 5) programmed, lock bit 1 programmed, lock bit 2 not,
// in the places the fuse model keeps them; the editor shows the lock byte as the chip gave it.
constexpr uint8_t kFuse = 0xDE;
constexpr uint8_t kLock = 0xFD;
constexpr uint8_t kLockShown = 0xFD;

Stk500v2Sim::Target stk500Chip()
{
    Stk500v2Sim::Target t = Stk500v2Sim::targetOf("AT90S8535");
    t.lfuse = kFuse;
    t.lock = kLock;
    t.calibration.clear();
    return t;
}

Avr910Sim::Config avr911Chip()
{
    Avr910Sim::Config c;
    c.name = "AT90S8535";
    c.signature[1] = 0x93;
    c.signature[2] = 0x03;
    c.flashSize = 8192;
    c.eepromSize = 512;
    c.lfuse = kFuse;
    c.lock = kLock;
    c.calibration.clear();
    c.smartCommands = true;
    return c;
}

// One way to the chip: the board, its port setting and the simulator on a pty.
struct Way {
    virtual ~Way() { device.stop(); }
    virtual const char* board() const = 0;
    virtual const char* portKey() const = 0;
    virtual int unknownReads() const = 0;
    PtyDevice device;
};

struct LightStk500 : Way {
    LightStk500()
    {
        EXPECT_TRUE(device.start([this](const uint8_t* d, size_t n, const platform::SerialLine& line) {
            return sim.receive(d, n, line.baud);
        }));
    }
    const char* board() const override { return "TobrixLight"; }
    const char* portKey() const override { return "portTBXL"; }
    int unknownReads() const override { return sim.unknownReads(); }
    Stk500v2Sim sim{stk500Chip()};
};

struct LightAvr911 : Way {
    LightAvr911()
    {
        sim.setSmartAnswer('t', "\x7F\xB1" "a");
        EXPECT_TRUE(device.start([this](const uint8_t* d, size_t n, const platform::SerialLine&) {
            return sim.receive(d, n);
        }));
    }
    const char* board() const override { return "TobrixLight"; }
    const char* portKey() const override { return "portTBXL"; }
    int unknownReads() const override { return sim.unknownReads(); }
    Avr910Sim sim{avr911Chip()};
};

struct Mk2 : Way {
    explicit Mk2(const char* mode) : sim(mode, avr911Chip(), TobrixMk3Sim::Target{}, stk500Chip())
    {
        EXPECT_TRUE(device.start([this](const uint8_t* d, size_t n, const platform::SerialLine& line) {
            return sim.receive(d, n, line.baud);
        }));
    }
    const char* board() const override { return "Tobrix2"; }
    const char* portKey() const override { return "portTBX2"; }
    int unknownReads() const override { return sim.stk500.unknownReads() + sim.avr911.unknownReads(); }
    Tobrix2Sim sim;
};

class OldPartRead : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        TobrixXX::resetLastGoodBaud();
        worker.real = true;
    }
    void TearDown() override
    {
        TobrixXX::resetLastGoodBaud();
        EditorTest::TearDown();
    }
    void readUnlockedChip(const char* mcu);
};

} // namespace

TEST_F(OldPartRead, TheEditorShowsTheFuseAndLockBitsTheAt90s8535Holds)
{
    struct Case {
        const char* name;
        std::unique_ptr<Way> (*make)();
    };
    const Case cases[] = {
        {"light programmer, STK500", [] { return std::unique_ptr<Way>(new LightStk500); }},
        {"light programmer, AVR911", [] { return std::unique_ptr<Way>(new LightAvr911); }},
        {"MK2, STK500", [] { return std::unique_ptr<Way>(new Mk2("s")); }},
        {"MK2, AVR911", [] { return std::unique_ptr<Way>(new Mk2("a")); }},
    };
    bool opened = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TobrixXX::resetLastGoodBaud();
        std::unique_ptr<Way> way = c.make();
        set("board", way->board());
        set(way->portKey(), way->device.path());
        if (!opened) {
            open("AT90S8535");
            opened = true;
        }
        // A state the chip does not hold, so that each way's read shows.
        for (const char* key : {"fuse", "lock"})
            dialog.control.fuses.bytes.setOrgData(key, 0x00, SString());
        putMarker();
        EXPECT_EQ(link("qox:cmd:fuse:readHW"), 1);
        pumpUntilRefilled();

        EXPECT_EQ(presenter.callCount(), 0u) << presenter.lastCall().text << "\n" << takeOutput();
        EXPECT_EQ(byteValue("fuse"), kFuse);
        EXPECT_EQ(byteValue("lock"), kLockShown);
        EXPECT_EQ(way->unknownReads(), 0);
        const std::string output = takeOutput();
        EXPECT_NE(output.find("(fuse): 0xDE\r\n"), std::string::npos) << output;
        EXPECT_NE(output.find("(lock): 0xFD\r\n"), std::string::npos) << output;
    }
}

// The light programmer reads an unlocked chip (lock byte 0xFF): header, cells and result file
// say 0xFF.
void OldPartRead::readUnlockedChip(const char* mcu)
{
    Stk500v2Sim::Target chip = Stk500v2Sim::targetOf(mcu);
    chip.lock = 0xFF;
    chip.calibration.clear();
    Stk500v2Sim sim(chip);
    PtyDevice device;
    ASSERT_TRUE(device.start([&sim](const uint8_t* d, size_t n, const platform::SerialLine& line) {
        return sim.receive(d, n, line.baud);
    }));
    set("board", "TobrixLight");
    set("portTBXL", device.path());
    open(mcu);
    putMarker();
    EXPECT_EQ(link("qox:cmd:fuse:readHW"), 1);
    pumpUntilRefilled();
    EXPECT_EQ(presenter.callCount(), 0u) << presenter.lastCall().text << "\n" << takeOutput();
    EXPECT_EQ(byteValue("lock"), 0xFF);
    const std::string table = innerHtml("Lockbits");
    EXPECT_NE(table.find("(0xFF)"), std::string::npos) << table;
    EXPECT_EQ(table.find(">0<"), std::string::npos) << table;
    SMapStringToMem values;
    dialog.control.fuses.getValueMap(values);
    const std::string file = fuseeditor::str(FusesIEControl::resultText(values));
    EXPECT_NE(file.find("LOCKBITS = { 0xFF };"), std::string::npos) << file;
    device.stop();
}

TEST_F(OldPartRead, HeaderCellsAndResultFileSayTheLockByteOfAnAt90s8535)
{
    readUnlockedChip("AT90S8535");
}

TEST_F(OldPartRead, HeaderCellsAndResultFileSayTheLockByteOfAnAttiny12)
{
    readUnlockedChip("ATtiny12");
}

TEST_F(OldPartRead, AnUnreadableByteIsSaidTheSameOnEveryWayBeforeThePortIsUsed)
{
    struct Case {
        const char* board;
        const char* portKey;
    };
    const Case cases[] = {
        {"TobrixLight", "portTBXL"}, {"Tobrix2", "portTBX2"}, {"TobrixMk3", "portTBX3"}, {"stk500v2", "portStk500"}};
    bool opened = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board);
        PtyDevice device;
        ASSERT_TRUE(device.start());   // nothing answers: whatever arrives is kept
        set("board", c.board);
        set(c.portKey, device.path());
        if (!opened) {
            open("AT90S8515");
            opened = true;
        }
        EXPECT_EQ(link("qox:cmd:fuse:readHW"), 1);
        EXPECT_EQ(presenter.lastCall().text, "Die Fuses konnten nicht ausgelesen werden.");
        const std::string output = takeOutput();
        EXPECT_NE(output.find("Der AT90S8515 hat keinen Befehl der seriellen Programmierung, der sein Fuse-Byte fuse "
                              "liest."),
                  std::string::npos)
            << output;
        EXPECT_EQ(output.find("AVR_OP_READ"), std::string::npos) << output;
        EXPECT_TRUE(device.received().empty()) << "the port was used";
        device.stop();
    }
}

TEST_F(OldPartRead, AByteAvrdudeReadsOtherwiseThanTheDataSheetIsNotShown)
{
    if (std::system("command -v avrdude >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "avrdude is not installed";
    PtyDevice device;
    ASSERT_TRUE(device.start());
    set("board", "stk500v2");
    set("portStk500", device.path());
    open("AT90S4434");
    const int before = byteValue("fuse");
    EXPECT_EQ(link("qox:cmd:fuse:readHW"), 1);
    EXPECT_EQ(presenter.lastCall().text, "Die Fuses konnten nicht ausgelesen werden.");
    const std::string output = takeOutput();
    EXPECT_NE(output.find("Die avrdude.conf liest das Byte fuse des AT90S4434 mit \"0101.0000--xxxx.xxxx--xxxx.xxxx--"
                          "xxoo.oooo\"; sein Datenblatt liest es mit 58 00 00 00 und gibt die Bits 5, 0 der Antwort."),
              std::string::npos)
        << output;
    EXPECT_EQ(byteValue("fuse"), before);
    EXPECT_TRUE(device.received().empty()) << "the port was used";
}

TEST_F(OldPartRead, AvrdudesBitsGoWhereTheEditorKeepsThem)
{
    if (std::system("command -v avrdude >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "avrdude is not installed";
    // The AT90S2343 gives fuse and lock bits in one answer (12Sx xxxR), which avrdude.conf
    // reads whole for both bytes: RCEN and SPIEN programmed, lock bit 1 programmed.
    Stk500v2Sim::Target chip = Stk500v2Sim::targetOf("AT90S2343");
    chip.lfuse = 0xDE;
    chip.lock = 0xFD;
    chip.calibration.clear();
    Stk500v2Sim sim(chip);
    PtyDevice device;
    ASSERT_TRUE(device.start([&sim](const uint8_t* d, size_t n, const platform::SerialLine&) {
        return sim.receive(d, n);
    }));
    set("board", "stk500v2");
    set("portStk500", device.path());
    open("AT90S2343");
    putMarker();
    EXPECT_EQ(link("qox:cmd:fuse:readHW"), 1);
    pumpUntilRefilled();
    EXPECT_EQ(presenter.callCount(), 0u) << presenter.lastCall().text << "\n" << takeOutput();
    EXPECT_EQ(byteValue("fuse"), 0xDE);
    EXPECT_EQ(byteValue("lock"), 0xFD);
    EXPECT_EQ(sim.unknownReads(), 0);
    device.stop();
}
