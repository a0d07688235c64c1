// What the AVR910/AVR911 simulator answers beyond what avrdude asks: the smart-command
// preamble of the maker's firmware (or '?' for every byte of it from a plain programmer),
// and page programming that keeps nothing without its page write.
#include "Avr910Sim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

const std::string kPreamble = "\xD3\xC1\xA8\xB4\xE2\xAF\xBB";

} // namespace

TEST(Avr910Sim, SmartCommandsAnsweredOrRefused)
{
    Avr910Sim::Config config;
    config.smartCommands = true;
    Avr910Sim tobrix(config);
    EXPECT_EQ(tobrix.receive(bytes(kPreamble + "i")), bytes("\x7F\xB1" "a\r\n"));
    EXPECT_EQ(tobrix.receive(bytes(kPreamble + "v")), bytes("\xF7" "Tobrix MK2 V3.8\xF7\x7F\xB1v\r\n"));
    // Split across reads, and followed by a plain command.
    EXPECT_TRUE(tobrix.receive(bytes(kPreamble.substr(0, 3))).empty());
    EXPECT_EQ(tobrix.receive(bytes(kPreamble.substr(3) + "xS")), bytes("\x7F\xB1x\r\nAVR ISP"));
    EXPECT_EQ(tobrix.smartCommandsReceived(), "ivx");

    Avr910Sim plain;
    EXPECT_EQ(plain.receive(bytes(kPreamble + "i")), bytes("????????"));
    EXPECT_TRUE(plain.smartCommandsReceived().empty());
}

TEST(Avr910Sim, PageProgrammingNeedsThePageWrite)
{
    using V = std::vector<uint8_t>;
    Avr910Sim sim;
    // Words loaded into the page buffer only.
    EXPECT_EQ(sim.receive(V{'A', 0, 0, 'c', 0x11, 'C', 0x22, 'c', 0x33, 'C', 0x44}), V(5, '\r'));
    EXPECT_EQ(sim.flash()[0], 0xFF);
    EXPECT_EQ(sim.receive(V{'A', 0, 0, 'm'}), V(2, '\r'));
    const V flash = sim.flash();
    EXPECT_EQ(V(flash.begin(), flash.begin() + 5), (V{0x11, 0x22, 0x33, 0x44, 0xFF}));
    // Programming only clears bits: writing again without an erase keeps the old zeros.
    sim.receive(V{'A', 0, 0, 'c', 0xF0, 'C', 0xFF, 'A', 0, 0, 'm'});
    EXPECT_EQ(sim.flash()[0], 0x10);
    EXPECT_EQ(sim.receive(V{'e'}), V{'\r'});
    EXPECT_EQ(sim.flash()[0], 0xFF);
    EXPECT_EQ(sim.pageWrites(), 2);
}
