// The fuse model's own device access over a board object connected to the AVR911
// simulator with its ATmega8 on a pseudo-terminal.
#include "Fuses.h"

#include "Avr910Sim.h"
#include "AvrMcuXml.h"
#include "FuseTestSupport.h"
#include "Presenter.h"
#include "PtyDevice.h"
#include "SAvrBoard.h"
#include "SResources.h"
#include "TempFolder.h"
#include "SourceResources.h"

#include <gtest/gtest.h>

namespace {

class FusesBoardSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        SResources::buildMarker[10] = '0';
        programFolder.write("Qox-Resourcen/resource.ini", "[StandardResourcePath]\r\n[Build]\r\nCount=7\r\n");
        resources.setProgramFolder(programFolder.path().c_str());
        useSourceResources(resources);
        resources.init();
        Avr910Sim::Config config;
        config.lfuse = 0xE4;
        config.hfuse = 0xC9;
        config.lock = 0x3C;
        config.calibration = {0xA1, 0xA2, 0xA3, 0xA4};
        sim = std::make_unique<Avr910Sim>(config);
        ASSERT_TRUE(device.start([this](const uint8_t* d, size_t n, const platform::SerialLine&) {
            return sim->receive(d, n);
        }));
        fuses.init(fusetest::shippedPart("ATmega8"));
        ASSERT_TRUE(board.initProg(device.path().c_str(), "ATmega8", "avr911", "", "")) << board.message.c_str();
        ASSERT_TRUE(board.connectProg()) << board.message.c_str();
    }
    void TearDown() override { device.stop(); }

    TempFolder programFolder;
    ScriptedPresenter presenter;
    ScopedPresenter scoped{presenter};
    SResources resources;
    AvrMcuXml database;
    std::unique_ptr<Avr910Sim> sim;
    PtyDevice device;
    SAvrBoard board;
    Fuses fuses;
};

} // namespace

TEST_F(FusesBoardSim, ReadAllThenWriteSome)
{
    fuses.bytes.getItem(0).checked = "TRUE";
    ASSERT_TRUE(fuses.readFromBoard(board, "all")) << board.message.c_str();
    EXPECT_EQ(fuses.bytes.getValue("lfuse"), 0xE4);
    EXPECT_EQ(fuses.bytes.getValue("hfuse"), 0xC9);
    EXPECT_EQ(fuses.bytes.getValue("lock"), 0x3C);
    EXPECT_EQ(fusetest::s(fuses.bytes.getItem(0).checked), "");
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(fuses.calibrations.getItem(j).value, 0xA1 + j) << j;

    fuses.setValue("lfuse", "E1");
    fuses.setValue("hfuse", "D9");
    EXPECT_FALSE(fuses.writeToBoard(board, "all"));
    ASSERT_TRUE(fuses.writeToBoard(board, "lfuse,hfuse")) << board.message.c_str();
    EXPECT_EQ(sim->lfuse(), 0xE1);
    EXPECT_EQ(sim->hfuse(), 0xD9);
    EXPECT_EQ(sim->lock(), 0x3C);
    ASSERT_TRUE(fuses.readFromBoard(board, "hfuse"));
    EXPECT_EQ(fuses.bytes.getValue("hfuse"), 0xD9);

    Fuses empty;
    EXPECT_FALSE(empty.writeAll(board));
    EXPECT_EQ(fusetest::s(empty.getErrorText()), "Es sind keine \xC4nderungen der Fuse-Bits vorhanden.");
}
