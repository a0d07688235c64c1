// The search for the family programmer MK2 against the AVR910 simulator that answers the
// smart commands: the lines and links of a programmer found in AVR911 mode, and the scan of
// every other port, which leaves no port open behind it.
#include "SearchTestSupport.h"

#include "AvrMcuXml.h"
#include "Avr910Sim.h"
#include "ProcessState.h"
#include "PtyDevice.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

Avr910Sim::Config smart()
{
    Avr910Sim::Config config;
    config.smartCommands = true;
    return config;
}

TEST(Tobrix2Search, AProgrammerInAvr911ModeIsShownWithItsLinks)
{
    AvrMcuXml database;
    SearchWorker s;
    Avr910Sim sim(smart());   // mode "a", version "Tobrix MK2 V3.8"
    PtyDevice device;
    ASSERT_TRUE(device.start([&](const uint8_t* d, size_t n, const platform::SerialLine&) { return sim.receive(d, n); }));
    s.t.set("portTBX2", device.path());
    s.t.set("mcu", "ATmega8");
    s.ports = {{device.path(), "Tobrix2 0001"}};

    const std::string tbx = "<a href=\"qox:cmd:tbxCmd:TobrixMk2:";
    const std::vector<std::string> expected = {
        "<b>Info:</b><hr>",
        "Port: " + device.path() + "",
        "Firmware: MK2 V3.8",
        "Mode: AVR911",
        "Controller: ATmega8",
        "<hr>",
        "Mode: " + tbx + "p\">AVR911</a> " + tbx + "d\">Daten</a>",
        "Board-Power: " + tbx + "+\">on</a> " + tbx + "-\">off</a>",
        "Board-Reset: " + tbx + "r\">reset</a>",
        "Rescue-Clock: " + tbx + "C\">on</a> " + tbx + "c\">off</a>",
    };
    const std::vector<std::string> lines = s.search("Tobrix2", 1);
    EXPECT_EQ(lines, expected) << joinLines(lines);
    EXPECT_EQ(s.states, (std::vector<int>{2, 1}));
    EXPECT_EQ(s.helpCode(), "");

    // The typed port is tried first also when the port list does not hold it and the bridge
    // module is not loaded: no module hint, the same findings.
    std::filesystem::remove_all(s.kernel.file("sys/module/cp210x"));
    s.ports = {};
    const std::vector<std::string> unlisted = s.search("Tobrix2", 1);
    EXPECT_EQ(unlisted, expected) << joinLines(unlisted);
    std::filesystem::create_directories(s.kernel.file("sys/module/cp210x"));
    s.ports = {{device.path(), "Tobrix2 0001"}};

    // Another controller chosen: offered, and no success.
    s.t.set("mcu", "ATmega16");
    const std::vector<std::string> other = s.search("Tobrix2", 0);
    EXPECT_TRUE(inOrder(other, {"Controller: <a href=\"qox:cmd:setMcu:ATmega8\">ATmega8</a>", "<hr>"}));
    EXPECT_FALSE(anyLineHas(other, "Keinen Tobrix MK2"));
}

TEST(Tobrix2Search, TheScanOverTenPortsClosesEveryOne)
{
    SearchWorker s;
    // Nothing answers: each rate of each port waits briefly for its smart answer.
    const ScopedReplyWait briefly(20);
    std::vector<std::unique_ptr<PtyDevice>> devices;
    for (int i = 0; i < 10; ++i) {
        devices.push_back(std::make_unique<PtyDevice>());
        ASSERT_TRUE(devices.back()->start());   // nothing answers
        s.ports.push_back({devices.back()->path(), "serial port"});
    }
    const std::string typed = s.kernel.file("dev/zentrim-not-listed");   // never made
    s.t.set("portTBX2", typed);
    // A first search opens what the process keeps once (the run loop's wake-up descriptors);
    // every further search must give back what it opened.
    s.search("Tobrix2", 0);
    const size_t before = ownDescriptorCount();
    const std::vector<std::string> lines = s.search("Tobrix2", 0);
    EXPECT_EQ(ownDescriptorCount(), before);
    EXPECT_EQ(lines.back(), "Keinen Tobrix MK2 gefunden.") << joinLines(lines);
    // The typed port, tried first, says why it does not open.
    ASSERT_EQ(lines.size(), 3u) << joinLines(lines);
    EXPECT_NE(lines[1].find("Der Port " + typed + " kann nicht ge\xF6" "ffnet werden: es gibt ihn nicht."),
              std::string::npos)
        << joinLines(lines);

    // A port named by the bridge is offered without being opened; several in text order.
    s.ports.push_back({"/dev/zentrim-b", "Tobrix2 0002"});
    s.ports.push_back({"/dev/zentrim-a", "tobrix2 0001"});
    const std::vector<std::string> offered = s.search("Tobrix2", 0);
    EXPECT_EQ(std::vector<std::string>(offered.end() - 3, offered.end()),
              (std::vector<std::string>{
                  "<hr>Mehrere m\xF6gliche Ports gefunden. Bitte ausw\xE4hlen:",
                  "<a href=\"qox:cmd:setPort:/dev/zentrim-a\">/dev/zentrim-a - tobrix2 0001</a>",
                  "<a href=\"qox:cmd:setPort:/dev/zentrim-b\">/dev/zentrim-b - Tobrix2 0002</a>",
              }));
    EXPECT_EQ(ownDescriptorCount(), before);
}

} // namespace
