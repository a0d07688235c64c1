// The SerialUPDI simulator is only worth its tests if a real tool programs through it:
// Debian's avrdude (-c serialupdi) writes, verifies and reads back flash, EEPROM,
// configuration bytes and the lock of a simulated ATtiny1614, ATmega4809 and AVR128DA48 (its
// NVM controller of version 2, 24-bit addresses and a 32-bit lock key), erases a locked part
// with its chip-erase key, and finds a wrong part by its signature.
#include "SerialUpdiSim.h"
#include "SimAvrdudeTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

struct Part
{
    const char* id;
    SerialUpdiSim::Target (*target)();
    size_t programSize;   // not a whole number of pages
    const char* unlockedText;   // the unlocked lock as avrdude writes it
    uint32_t unlocked;
};

class SerialUpdiSimAvrdude : public SimAvrdudeTest<SerialUpdiSim, ::testing::TestWithParam<Part>>
{
protected:
    SerialUpdiSimAvrdude() : SimAvrdudeTest(GetParam().target()) {}

    std::string programmer() const
    {
        return std::string(" -p ") + GetParam().id + " -c serialupdi -P " + device.path() + " ";
    }
};

TEST_P(SerialUpdiSimAvrdude, WritesVerifiesAndReadsEveryMemory)
{
    std::vector<uint8_t> program(GetParam().programSize);
    for (size_t i = 0; i < program.size(); ++i)
        program[i] = uint8_t(i * 7 + 3);
    std::vector<uint8_t> data = {1, 2, 3, 4, 5, 0x55, 0xAA, 0};
    writeBytes(dir + "/p.bin", program);
    writeBytes(dir + "/e.bin", data);

    AvrdudeRun w = runAvrdude(programmer() + "-U flash:w:" + dir + "/p.bin:r -U eeprom:w:" + dir +
                              "/e.bin:r -U bodcfg:w:0x54:m -U syscfg0:w:0xF7:m -U osccfg:w:0x01:m -U lock:w:" +
                              GetParam().unlockedText + ":m");
    ASSERT_EQ(w.exitCode, 0) << w.output;
    EXPECT_NE(w.output.find(std::to_string(program.size()) + " bytes of flash verified"), std::string::npos)
        << w.output;
    EXPECT_EQ(sim.protocolErrors(), 0) << joined(sim.errorLog());

    std::vector<uint8_t> flash = sim.flash();
    EXPECT_TRUE(std::equal(program.begin(), program.end(), flash.begin()));
    EXPECT_EQ(flash[program.size()], 0xFF);
    std::vector<uint8_t> eeprom = sim.eeprom();
    EXPECT_TRUE(std::equal(data.begin(), data.end(), eeprom.begin()));
    EXPECT_EQ(sim.fuses()[1], 0x54);
    EXPECT_EQ(sim.fuses()[5], 0xF7);
    EXPECT_EQ(sim.fuses()[2], 0x01);
    EXPECT_EQ(sim.lockValue(), GetParam().unlocked);
    EXPECT_EQ(sim.chipErases(), 1);
    EXPECT_FALSE(sim.inProgramMode());

    AvrdudeRun r = runAvrdude(programmer() + "-U flash:r:" + dir + "/back.bin:r -U eeprom:r:" + dir +
                              "/eback.bin:r -U bodcfg:r:" + dir + "/bod.bin:r");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::vector<uint8_t> back = readBytes(dir + "/back.bin");
    ASSERT_GE(back.size(), program.size());
    EXPECT_TRUE(std::equal(program.begin(), program.end(), back.begin()));
    std::vector<uint8_t> eback = readBytes(dir + "/eback.bin");
    ASSERT_GE(eback.size(), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), eback.begin()));
    EXPECT_EQ(readBytes(dir + "/bod.bin"), std::vector<uint8_t>{0x54});
    EXPECT_EQ(sim.protocolErrors(), 0) << joined(sim.errorLog());
}

TEST_P(SerialUpdiSimAvrdude, FlashWrittenWithoutEraseOnlyClearsBits)
{
    sim.setFlash(std::vector<uint8_t>(256, 0x0F));
    writeBytes(dir + "/p.bin", std::vector<uint8_t>(256, 0xF0));
    AvrdudeRun w = runAvrdude(programmer() + "-D -V -U flash:w:" + dir + "/p.bin:r");
    ASSERT_EQ(w.exitCode, 0) << w.output;
    std::vector<uint8_t> flash = sim.flash();
    EXPECT_TRUE(std::all_of(flash.begin(), flash.begin() + 256, [](uint8_t b) { return b == 0x00; }));
    EXPECT_EQ(sim.chipErases(), 0);
    EXPECT_EQ(sim.protocolErrors(), 0) << joined(sim.errorLog());
}

TEST_P(SerialUpdiSimAvrdude, LockedPartNeedsItsChipErase)
{
    sim.setFlash(std::vector<uint8_t>(64, 0x12));
    sim.setLock(0x00);
    AvrdudeRun plain = runAvrdude(programmer() + "-U flash:r:" + dir + "/back.bin:r");
    EXPECT_NE(plain.exitCode, 0) << plain.output;
    EXPECT_NE(plain.output.find("device is locked"), std::string::npos) << plain.output;
    EXPECT_TRUE(sim.isLocked());

    AvrdudeRun erase = runAvrdude(programmer() + "-F -e");
    EXPECT_EQ(erase.exitCode, 0) << erase.output;
    EXPECT_EQ(sim.lockValue(), GetParam().unlocked);
    EXPECT_EQ(sim.flash()[0], 0xFF);
    EXPECT_EQ(sim.protocolErrors(), 0) << joined(sim.errorLog());
}

TEST_P(SerialUpdiSimAvrdude, WrongPartIsRefusedByItsSignature)
{
    sim.setSignature(0x1E, 0x93, 0x0B);
    writeBytes(dir + "/p.bin", std::vector<uint8_t>(64, 0x00));
    AvrdudeRun w = runAvrdude(programmer() + "-U flash:w:" + dir + "/p.bin:r");
    EXPECT_NE(w.exitCode, 0) << w.output;
    EXPECT_NE(w.output.find("signature"), std::string::npos) << w.output;
    EXPECT_EQ(sim.flash()[0], 0xFF);
}

INSTANTIATE_TEST_SUITE_P(Parts, SerialUpdiSimAvrdude,
                         ::testing::Values(Part{"t1614", &SerialUpdiSim::Target::attiny1614, 1000, "0xC5", 0xC5},
                                           Part{"m4809", &SerialUpdiSim::Target::atmega4809, 3000, "0xC5", 0xC5},
                                           Part{"avr128da48", &SerialUpdiSim::Target::avr128da48, 3000,
                                                "0x5C,0xC5,0xC5,0x5C", 0x5CC5C55C}),
                         [](const auto& info) { return std::string(info.param.id); });

}   // namespace
