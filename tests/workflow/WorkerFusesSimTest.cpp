// The Worker's fuse jobs through Debian's avrdude and the STK500v2 simulator with its
// ATmega8 on a pseudo-terminal: reads come back under the caller's keys, writes change
// exactly the given bytes; a Wendak board and a port without a programmer fail with their
// lines.
#include "DudeWorkerSupport.h"

#include "PtyDevice.h"
#include "SMapStringToMem.h"
#include "Stk500v2Sim.h"

#include <gtest/gtest.h>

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

std::string keysAndBytes(SMapStringToMem& map)
{
    std::string text;
    SString key;
    SMem block;
    for (int i = 0; i < map.getCount(); ++i) {
        map.getAt(i, key, block);
        text += (text.empty() ? "" : " ") + str(key) + "=";
        for (int j = 0; j < block.getSize(); ++j) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02X", block.getAt(j));
            text += hex;
        }
    }
    return text;
}

class WorkerFusesSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::system("command -v avrdude >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "avrdude is not installed";
        ASSERT_TRUE(device.start([this](const uint8_t* d, size_t n, const platform::SerialLine&) {
            return sim.receive(d, n);
        }));
        t.set("board", "stk500v2");
        t.set("portStk500", device.path());
        t.set("mcu", "ATmega8");
    }
    void TearDown() override
    {
        device.stop();
    }

    SMapStringToMem jobMap(std::initializer_list<std::pair<const char*, std::vector<uint8_t>>> entries)
    {
        SMapStringToMem map;
        for (auto& [key, bytes] : entries) {
            SMem block(uint32_t(bytes.size()));
            for (size_t i = 0; i < bytes.size(); ++i)
                block.setAt(int(i), bytes[i]);
            map.set(key, block);
        }
        return map;
    }

    Stk500v2Sim sim{target()};
    PtyDevice device;
    BurnWorker t;
};

TEST_F(WorkerFusesSim, ReadsUnderTheCallersKeys)
{
    SMapStringToMem map = jobMap({{"lfuse", {0}}, {"hfuse", {0}}, {"lock", {0}}, {"calibration", {0, 0, 0, 0}}});
    EXPECT_EQ(t.worker.executeFuses("read", map), 1) << ::testing::PrintToString(t.lines());
    EXPECT_EQ(keysAndBytes(map), "lfuse=E4 hfuse=C9 lock=3C calibration=A1A2A3A4");
    // The run state is not the editor's business.
    EXPECT_TRUE(t.recorder.states.empty());
}

TEST_F(WorkerFusesSim, WritesExactlyTheGivenBytes)
{
    SMapStringToMem map = jobMap({{"lfuse", {0xE1}}, {"hfuse", {0xD9}}});
    EXPECT_EQ(t.worker.executeFuses("write", map), 1);
    EXPECT_EQ(sim.lfuse(), 0xE1);
    EXPECT_EQ(sim.hfuse(), 0xD9);
    EXPECT_EQ(sim.lock(), 0x3C);
    EXPECT_EQ(keysAndBytes(map), "lfuse=E1 hfuse=D9");
}

TEST_F(WorkerFusesSim, NoProgrammerOnThePort)
{
    // A port with no programmer behind it (a stopped pty's name may go to another
    // process, a silent one keeps avrdude retrying for minutes).
    t.set("portStk500", "/dev/zentrim-no-such-port");
    SMapStringToMem map = jobMap({{"lfuse", {0x12}}});
    EXPECT_EQ(t.worker.executeFuses("read", map), 0);
    EXPECT_EQ(keysAndBytes(map), "lfuse=12");
}

TEST_F(WorkerFusesSim, WendakIsRefused)
{
    t.set("board", "Wendak");
    SMapStringToMem map = jobMap({{"lfuse", {0}}});
    EXPECT_EQ(t.worker.executeFuses("read", map), 0);
    EXPECT_TRUE(anyLineHas(t.lines(), "Fehler: Der Bootloader des Wendak kann Fuse- und Lock-Bytes nicht lesen; das "
                                      "kann nur ein ISP-Programmer."));
    EXPECT_FALSE(t.worker.reachesFuses());
    EXPECT_EQ(t.worker.executeFuses("write", map), 0);
    EXPECT_TRUE(anyLineHas(t.lines(), "Fehler: Fuses k\xF6nnen im Wendak nicht gesetzt werden."));
}

} // namespace
