// The fuse editor reading an AT90S8535 through the light programmer and the MK2, each in its
// STK500 and its AVR911 firmware, against simulators whose controller answers the serial
// read instructions as its data sheet gives them: the one "Read Lock and Fuse Bits"
// instruction, the lock bits in bits 7 and 6 of the answer. The editor shows the bits the
// chip holds, and no instruction the chip lacks was sent.
#include "FuseEditorFixture.h"

#include "Avr910Sim.h"
#include "PtyDevice.h"
#include "Stk500v2Sim.h"
#include "Tobrix2Sim.h"
#include "TobrixMk3Sim.h"
#include "TobrixXX.h"

#include <memory>

using fuseeditor::EditorTest;

namespace {

// The chip: FSTRT (bit 0) and SPIEN (bit 5) programmed, lock bit 1 programmed, lock bit 2 not,
// in the places the fuse model keeps them; the editor keeps the lock byte's three bits.
constexpr uint8_t kFuse = 0xDE;
constexpr uint8_t kLock = 0xFD;
constexpr uint8_t kLockShown = 0x05;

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
        EXPECT_NE(output.find("(lock): 0x05\r\n"), std::string::npos) << output;
    }
}
