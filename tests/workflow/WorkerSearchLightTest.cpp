// The search for the light programmer against the AVR910 simulator answering its smart
// commands: firmware, supply and voltage lines with their links and the controller read in
// AVR911 mode; a version answer that cannot be read.
#include "SearchTestSupport.h"

#include "AvrMcuXml.h"
#include "Avr910Sim.h"
#include "PtyDevice.h"

#include <gtest/gtest.h>

namespace {

class LightSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        Avr910Sim::Config config;
        config.smartCommands = true;
        sim = std::make_unique<Avr910Sim>(config);
        sim->setSmartAnswer('v', "\xF7Tobrix Light V1.2\xF7\x7F\xB1v");
        sim->setSmartAnswer('t', "\x7F\xB1" "a");
        sim->setSmartAnswer('%', "\x7F\xB1W");
        sim->setSmartAnswer('^', "\x7F\xB1" "5");
        ASSERT_TRUE(device.start([this](const uint8_t* d, size_t n, const platform::SerialLine&) {
            return sim->receive(d, n);
        }));
        s.t.set("portTBXL", device.path());
        s.t.set("mcu", "ATmega8");
        s.ports = {{device.path(), "TobrixLight 0007"}};
    }
    AvrMcuXml database;
    SearchWorker s;
    std::unique_ptr<Avr910Sim> sim;
    PtyDevice device;
};

TEST_F(LightSearch, AnAvr911ProgrammerIsShownWithItsLinks)
{
    const std::string link = "<a href=\"qox:cmd:tbxCmd:TobrixLight:";
    const std::vector<std::string> expected = {
        "<b>Info:</b><hr>",
        "Port: " + device.path(),
        "Firmware-Version: 1.2",
        "Firmware-Typ: AVR911 kompatibel",
        "Stromversorgung beim Brennen aktiv",
        "&nbsp;&nbsp;&nbsp;&nbsp;schalten auf " + link + "w\">inaktiv</a>&nbsp;&nbsp;" + link + "W\">aktiv</a>",
        "Spannung: 5 V",
        "&nbsp;&nbsp;&nbsp;&nbsp;schalten auf " + link + "3\">3V</a>&nbsp;&nbsp;" + link + "5\">5V</a>",
        "Stromversorgung&nbsp;" + link + "+\">aktivieren</a>&nbsp;" + link + "-\">deaktivieren</a>",
        "Controller: ATmega8",
    };
    const std::vector<std::string> lines = s.search("TobrixLight", 1);
    EXPECT_EQ(lines, expected) << joinLines(lines);
    EXPECT_EQ(s.states, (std::vector<int>{2, 1}));
}

TEST_F(LightSearch, AVersionWithoutItsMarksStopsTheQueries)
{
    sim->setSmartAnswer('v', "\x7F\xB1v");
    const std::vector<std::string> lines = s.search("TobrixLight", 0);
    EXPECT_TRUE(inOrder(lines, {"Firmware-Version: nicht erkannt",
                                "Stromversorgung beim Brennen nicht erkannt",
                                "Versorgungsspannung: nicht erkannt", "M\xF6glicher Port: "}))
        << joinLines(lines);
    EXPECT_FALSE(anyLineHas(lines, "Firmware-Typ"));
    EXPECT_FALSE(anyLineHas(lines, "Keinen Tobrix Light"));
}

// The controller the board connection is made for comes from the setting with its override,
// as in every other search: the override names the controller the database is set to.
TEST_F(LightSearch, TheControllerSettingIsTakenWithItsOverride)
{
    s.t.set("mcu", "ATmega168");
    s.t.set("priorityMcu", "ATmega8");
    const std::vector<std::string> lines = s.search("TobrixLight", 1);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Controller: ATmega8") << joinLines(lines);
    EXPECT_EQ(AvrMcuXml::instance().getFlashSize(""), 8192);
    EXPECT_EQ(s.states, (std::vector<int>{2, 1}));
}

} // namespace
