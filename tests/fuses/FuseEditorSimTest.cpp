// The fuse editor reading and writing through the Worker, Debian's avrdude and the
// STK500v2 simulator with its ATmega8 on a pseudo-terminal.
#include "FuseEditorFixture.h"

#include "PtyDevice.h"
#include "Stk500v2Sim.h"

using fuseeditor::EditorTest;

namespace {

Stk500v2Sim::Target target()
{
    Stk500v2Sim::Target t;
    t.lfuse = 0xE4;
    t.hfuse = 0xC9;
    t.lock = 0x3C;
    t.calibration = {0xA1, 0xA2, 0xA3, 0xA4};
    return t;
}

class EditorSim : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        if (std::system("command -v avrdude >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "avrdude is not installed";
        ASSERT_TRUE(device.start([this](const uint8_t* d, size_t n, const platform::SerialLine&) {
            return sim.receive(d, n);
        }));
        worker.real = true;
        set("board", "stk500v2");
        set("portStk500", device.path());
    }
    void TearDown() override
    {
        device.stop();
        EditorTest::TearDown();
    }

    Stk500v2Sim sim{target()};
    PtyDevice device;
};

} // namespace

TEST_F(EditorSim, ReadFillsBytesAndCalibration)
{
    set("fuseLow", "E1");
    set("chkFuseLow", "TRUE");
    set("chkLock", "TRUE");
    open("ATmega8");
    putMarker();
    EXPECT_EQ(link("qox:cmd:fuse:readHW"), 1);
    pumpUntilRefilled();
    EXPECT_EQ(presenter.callCount(), 0u) << presenter.lastCall().text;
    EXPECT_EQ(byteValue("lfuse"), 0xE4);
    EXPECT_EQ(byteValue("hfuse"), 0xC9);
    EXPECT_EQ(byteValue("lock"), 0x3C);
    Fuses& fuses = dialog.control.fuses;
    ASSERT_EQ(fuses.calibrations.getCount(), 4);
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(fuses.calibrations.getItem(j).value, 0xA1 + j) << j;
    EXPECT_NE(innerHtml("Low Fuse").find("(0xE4)"), std::string::npos);
    EXPECT_FALSE(checked("low_fuse_chk_id"));
    EXPECT_FALSE(checked("lockbits_chk_id"));
    EXPECT_EQ(display("pleaseWait"), "none");
    // The output names the bytes read, not avrdude's lines with its temporary files.
    std::string output = takeOutput();
    EXPECT_NE(output.find("Vom Controller gelesen:\r\nLow Fuse (lfuse): 0xE4\r\nHigh Fuse (hfuse): 0xC9\r\n"
                          "Lockbits (lock): 0x3C\r\nOscCal 0: 0xA1\r\n"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("avrdude"), std::string::npos) << output;
    EXPECT_EQ(output.find("/tmp"), std::string::npos) << output;
}

TEST_F(EditorSim, WriteChangesOnlyTickedBytes)
{
    set("fuseLow", "E2");
    set("fuseHigh", "D8");
    set("lock", "00");
    set("chkFuseLow", "TRUE");
    open("ATmega8");
    EXPECT_EQ(link("qox:cmd:fuse:writeFuses"), 1);
    EXPECT_EQ(presenter.callCount(), 0u) << presenter.lastCall().text;
    EXPECT_EQ(sim.lfuse(), 0xE2);
    EXPECT_EQ(sim.hfuse(), 0xC9);
    EXPECT_EQ(sim.lock(), 0x3C);   // the lock byte was not ticked
    EXPECT_EQ(display("pleaseWait"), "none");
    std::string output = takeOutput();
    EXPECT_EQ(output, "Auf den Controller geschrieben:\r\nLow Fuse (lfuse): 0xE2\r\n");
}

TEST_F(EditorSim, NoProgrammerOnThePort)
{
    set("fuseLow", "E2");
    set("chkFuseLow", "TRUE");
    open("ATmega8");
    // A port with no programmer behind it (a stopped pty's name may go to another
    // process, a silent one keeps avrdude retrying for minutes).
    set("portStk500", "/dev/zentrim-no-such-port");
    std::string before = innerHtml("BYTETABS");
    EXPECT_EQ(link("qox:cmd:fuse:readHW"), 1);
    EXPECT_EQ(presenter.lastCall().text, "Die Fuses konnten nicht ausgelesen werden.");
    EXPECT_EQ(display("pleaseWait"), "none");
    // A failure keeps avrdude's lines: they say why.
    std::string output = takeOutput();
    EXPECT_NE(output.find("zentrim-no-such-port"), std::string::npos) << output;
    EXPECT_EQ(output.find("gelesen:"), std::string::npos) << output;
    EXPECT_EQ(link("qox:cmd:fuse:writeFuses"), 1);
    EXPECT_EQ(presenter.lastCall().text, "Die Fuses konnten nicht geschrieben werden.");
    EXPECT_EQ(display("pleaseWait"), "none");
    pump(100);
    EXPECT_EQ(innerHtml("BYTETABS"), before);
    EXPECT_TRUE(checked("low_fuse_chk_id"));
}

namespace {

// A chip as it comes: nothing locked, the lock byte's unused bits read as 1 (0xFF).
class EditorSimUnlocked : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        if (std::system("command -v avrdude >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "avrdude is not installed";
        ASSERT_TRUE(device.start([this](const uint8_t* d, size_t n, const platform::SerialLine&) {
            return sim.receive(d, n);
        }));
        worker.real = true;
        set("board", "stk500v2");
        set("portStk500", device.path());
    }
    void TearDown() override
    {
        device.stop();
        EditorTest::TearDown();
    }

    Stk500v2Sim sim;
    PtyDevice device;
};

} // namespace

TEST_F(EditorSimUnlocked, TheLockByteShowsWhatTheChipSaid)
{
    open("ATmega8");
    EXPECT_EQ(byteValue("lock"), 0x3F);   // the six lock bits of the ATmega8, none programmed
    putMarker();
    EXPECT_EQ(link("qox:cmd:fuse:readHW"), 1);
    pumpUntilRefilled();
    EXPECT_EQ(presenter.callCount(), 0u) << presenter.lastCall().text;
    // Header, cells and result file say the byte the chip gave: its unused bits read 1.
    EXPECT_EQ(byteValue("lock"), 0xFF);
    EXPECT_NE(innerHtml("Lockbits").find("(0xFF)"), std::string::npos) << innerHtml("Lockbits");
    EXPECT_EQ(innerHtml("Lockbits").find(">0<"), std::string::npos) << innerHtml("Lockbits");
    SMapStringToMem values;
    dialog.control.fuses.getValueMap(values);
    EXPECT_NE(fuseeditor::str(FusesIEControl::resultText(values)).find("LOCKBITS = { 0xFF };"), std::string::npos);
    const std::string output = takeOutput();
    EXPECT_NE(output.find("Lockbits (lock): 0xFF\r\n"), std::string::npos) << output;
}
