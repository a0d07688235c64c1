// The SerialUPDI simulator is only worth its tests if a real tool programs through it:
// Debian's avrdude (-c serialupdi) writes, verifies and reads back flash, EEPROM,
// configuration bytes and the lock of a simulated ATtiny1614 and ATmega4809, erases a
// locked part with its chip-erase key, and finds a wrong part by its signature.
#include "PtyDevice.h"
#include "SerialUpdiSim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct ToolRun
{
    int exitCode = -1;
    std::string output;
};

ToolRun avrdude(const std::string& args)
{
    ToolRun run;
    std::string cmd = "avrdude " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return run;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        run.output.append(buf, n);
    int status = pclose(p);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

void writeFile(const std::string& path, const std::vector<uint8_t>& data)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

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
};

class SerialUpdiSimAvrdude : public ::testing::TestWithParam<Part>
{
protected:
    void SetUp() override
    {
        if (system("command -v avrdude >/dev/null") != 0)
            GTEST_SKIP() << "avrdude is not installed";
        ASSERT_TRUE(device.start([this](const uint8_t* d, size_t n, const platform::SerialLine&) {
            return sim.receive(d, n);
        }));
        char tmpl[] = "/tmp/updisimXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        device.stop();
        if (!dir.empty())
            system(("rm -rf '" + dir + "'").c_str());
    }
    std::string programmer() const
    {
        return std::string(" -p ") + GetParam().id + " -c serialupdi -P " + device.path() + " ";
    }

    SerialUpdiSim sim{GetParam().target()};
    PtyDevice device;
    std::string dir;
};

TEST_P(SerialUpdiSimAvrdude, WritesVerifiesAndReadsEveryMemory)
{
    std::vector<uint8_t> program(GetParam().programSize);
    for (size_t i = 0; i < program.size(); ++i)
        program[i] = uint8_t(i * 7 + 3);
    std::vector<uint8_t> data = {1, 2, 3, 4, 5, 0x55, 0xAA, 0};
    writeFile(dir + "/p.bin", program);
    writeFile(dir + "/e.bin", data);

    ToolRun w = avrdude(programmer() + "-U flash:w:" + dir + "/p.bin:r -U eeprom:w:" + dir +
                        "/e.bin:r -U bodcfg:w:0x54:m -U syscfg0:w:0xF7:m -U osccfg:w:0x01:m -U lock:w:0xC5:m");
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
    EXPECT_EQ(sim.lock(), 0xC5);
    EXPECT_EQ(sim.chipErases(), 1);
    EXPECT_FALSE(sim.inProgramMode());

    ToolRun r = avrdude(programmer() + "-U flash:r:" + dir + "/back.bin:r -U eeprom:r:" + dir +
                        "/eback.bin:r -U bodcfg:r:" + dir + "/bod.bin:r");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::vector<uint8_t> back = readFile(dir + "/back.bin");
    ASSERT_GE(back.size(), program.size());
    EXPECT_TRUE(std::equal(program.begin(), program.end(), back.begin()));
    std::vector<uint8_t> eback = readFile(dir + "/eback.bin");
    ASSERT_GE(eback.size(), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), eback.begin()));
    EXPECT_EQ(readFile(dir + "/bod.bin"), std::vector<uint8_t>{0x54});
    EXPECT_EQ(sim.protocolErrors(), 0) << joined(sim.errorLog());
}

TEST_P(SerialUpdiSimAvrdude, FlashWrittenWithoutEraseOnlyClearsBits)
{
    sim.setFlash(std::vector<uint8_t>(256, 0x0F));
    writeFile(dir + "/p.bin", std::vector<uint8_t>(256, 0xF0));
    ToolRun w = avrdude(programmer() + "-D -V -U flash:w:" + dir + "/p.bin:r");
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
    ToolRun plain = avrdude(programmer() + "-U flash:r:" + dir + "/back.bin:r");
    EXPECT_NE(plain.exitCode, 0) << plain.output;
    EXPECT_EQ(sim.lock(), 0x00);

    ToolRun erase = avrdude(programmer() + "-F -e");
    EXPECT_EQ(erase.exitCode, 0) << erase.output;
    EXPECT_EQ(sim.lock(), SerialUpdiSim::Unlocked);
    EXPECT_EQ(sim.flash()[0], 0xFF);
    EXPECT_EQ(sim.protocolErrors(), 0) << joined(sim.errorLog());
}

TEST_P(SerialUpdiSimAvrdude, WrongPartIsRefusedByItsSignature)
{
    sim.setSignature(0x1E, 0x93, 0x0B);
    writeFile(dir + "/p.bin", std::vector<uint8_t>(64, 0x00));
    ToolRun w = avrdude(programmer() + "-U flash:w:" + dir + "/p.bin:r");
    EXPECT_NE(w.exitCode, 0) << w.output;
    EXPECT_NE(w.output.find("signature"), std::string::npos) << w.output;
    EXPECT_EQ(sim.flash()[0], 0xFF);
}

INSTANTIATE_TEST_SUITE_P(Parts, SerialUpdiSimAvrdude,
                         ::testing::Values(Part{"t1614", &SerialUpdiSim::Target::attiny1614, 1000},
                                           Part{"m4809", &SerialUpdiSim::Target::atmega4809, 3000}),
                         [](const auto& info) { return std::string(info.param.id); });

}   // namespace
