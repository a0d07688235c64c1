// The light programmer in its AVR911 firmware: the firmware question answered "a", then the
// burn, read and fuse ways through the board library's AVR911 back end against the
// AVR910/AVR911 simulator; what the simulator holds afterwards is compared with the files.
#include "DudeWorkerSupport.h"

#include "../drivers/DebugLines.h"
#include "../avr/AvrTestSupport.h"
#include "Avr910Sim.h"
#include "KernelPaths.h"
#include "PtyDevice.h"
#include "SMapStringToMem.h"
#include "TobrixXX.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using Bytes = std::vector<uint8_t>;

// Byte i is i * 3 + seed cut to eight bits: seed 1 gives 1, 4, 7 and so on. Because 3 is odd, the
// values repeat only after 256 bytes, so a shifted or shortened copy shows in a comparison.
Bytes pattern911(size_t size, uint8_t seed)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 3 + seed);
    return bytes;
}

Avr910Sim::Config tobrix()
{
    Avr910Sim::Config c;
    c.smartCommands = true;
    return c;
}

// How often the run opened and closed a serial port, from its debug lines.
int portLinesWith(const std::vector<std::string>& lines, const std::string& start)
{
    // rfind with position 0 can match only at the start of the line, so a line that has the text
    // further on is not counted.
    int n = 0;
    for (const std::string& line : lines)
        n += line.rfind(start, 0) == 0 ? 1 : 0;
    return n;
}

// The callback given to the device reaches into sim through this. sim is declared first, so it is
// built before the device and destroyed after it.
class WorkerLightAvr911 : public ::testing::Test {
protected:
    WorkerLightAvr911() : sim(tobrix()) {}

    void SetUp() override
    {
        // The last good baud rate outlives the fixture object. It is cleared before and after each
        // test, so that no test depends on the ones run before it.
        TobrixXX::resetLastGoodBaud();
        // Both controllers are in the parts database, so choosing ATmega168 leads to a mismatch
        // with the chip and not to an unknown part.
        t.env.dir.write("prog/Qox-Resourcen/avr.cxf", avrtest::partsDatabase({"ATmega8", "ATmega168"}));
        // The literal is split because the hex escape would otherwise take the letter a as one
        // more digit.
        sim.setSmartAnswer('t', "\x7F\xB1" "a");
        // The callback leaves the serial line's settings out, so the baud rate plays no part in
        // what this simulator answers. device.path() is needed below, hence the assertion.
        ASSERT_TRUE(device.start([this](const uint8_t* d, size_t n, const platform::SerialLine&) {
            return sim.receive(d, n);
        }));
        t.set("board", "TobrixLight");
        t.set("portTBXL", device.path());
        t.set("mcu", "ATmega8");
    }
    void TearDown() override
    {
        device.stop();
        TobrixXX::resetLastGoodBaud();
    }

    Avr910Sim sim;
    PtyDevice device;
    BurnWorker t;
};

TEST_F(WorkerLightAvr911, BurnsFlashEepromAndALowFuse)
{
    const Bytes program = pattern911(300, 1);
    const Bytes data = pattern911(20, 5);
    t.set("chkFlash", "TRUE");
    t.set("dateiFlash", t.env.dir.write("files/prog.hex", intelHex(program)));
    t.set("chkEEprom", "TRUE");
    t.set("dateiEEprom", t.env.dir.write("files/data.eep", intelHex(data)));
    t.set("chkFuse", "TRUE");
    t.set("chkFuseLow", "TRUE");
    t.set("fuseLow", "e4");
    t.set("chkFuseDontAsk", "TRUE");

    EXPECT_EQ(t.burn(), 1);

    EXPECT_EQ(t.recorder.states, std::vector<int>({2, 1}));
    const Bytes flash = sim.flash();
    // The image is shorter than the chip's flash, so only its 300 bytes are compared.
    EXPECT_TRUE(std::equal(program.begin(), program.end(), flash.begin()));
    const Bytes eeprom = sim.eeprom();
    EXPECT_TRUE(std::equal(data.begin(), data.end(), eeprom.begin()));
    // The setting is hexadecimal text: "e4" must arrive as the byte 0xE4.
    EXPECT_EQ(sim.lfuse(), 0xE4);
    EXPECT_TRUE(inOrder(t.lines(), {"Brennmodus AVR911", "Prozessor: ATmega8", "OK</font>"}));
}

TEST_F(WorkerLightAvr911, AnotherControllerIsNotBurnt)
{
    t.set("chkFlash", "TRUE");
    t.set("dateiFlash", t.env.dir.write("files/prog.hex", intelHex(pattern911(100, 2))));
    t.set("mcu", "ATmega168");

    EXPECT_EQ(t.burn(), 0);

    EXPECT_TRUE(anyLineHas(t.lines(), "Fehler: der eingestellte ATmega168 stimmt nicht mit dem erkannten"));
    // The image would begin with the byte 2, so 0xFF here means that it was not written.
    EXPECT_EQ(sim.flash()[0], 0xFF);
}

TEST_F(WorkerLightAvr911, ReadsTheFlashAndTheFuses)
{
    // 8192 bytes fill the flash of the ATmega8. The comparison below therefore checks the size the
    // read gives the empty buffer as well as the content.
    const Bytes program = pattern911(8192, 7);
    sim.setFlash(program);
    SMem buffer(0u);
    EXPECT_EQ(t.read(buffer, "flash"), 1);
    EXPECT_EQ(Bytes(buffer.getBuffer(), buffer.getBuffer() + buffer.getSize()), program);

    SMapStringToMem fuses;
    fuses.setSorted(true);
    fuses.set("lfuse", SMem(1u));
    fuses.set("hfuse", SMem(1u));
    EXPECT_EQ(t.worker.fusesTobrixLight(FuseRequest::Operation::read, fuses), 1);
    EXPECT_TRUE(fuses.hasKey("lfuse"));   // the caller's keys come back
    // The test sets no fuses beforehand: these are the values the simulator starts with.
    EXPECT_EQ(fuses.getValue("lfuse")->getAt(0), 0xE1);
    EXPECT_EQ(fuses.getValue("hfuse")->getAt(0), 0xD9);
}

TEST_F(WorkerLightAvr911, TheReadSaysOnlyWhatTheKernelSaysOfItsPort)
{
    // The port is a pseudo-terminal: sysfs lists it only where the case puts it there. The
    // bridge's module is absent in every case.
    struct Case {
        const char* name;
        const char* portDriver;   // "" = no device behind the port
        const char* line;         // "" = no line about a driver
    };
    const Case cases[] = {
        {"no device", "", ""},
        {"bridge port", "cp210x", ", Treiber: cp210x"},
        {"other driver", "ftdi_sio", ", Treiber: ftdi_sio"},
    };
    sim.setFlash(pattern911(8192, 4));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh folder, so a driver link made for one case is not seen by the
        // next. It is declared before the scoped paths and so is removed only after they have
        // ended.
        TempFolder kernel;
        platform::KernelPaths paths;
        paths.dev = kernel.file("dev");
        paths.sys = kernel.file("sys");
        paths.modules = kernel.file("lib/modules");
        paths.release = "6.1.0-test";
        platform::ScopedKernelPaths scoped(paths);
        if (*c.portDriver) {
            // Only the last part of the port's path names the sysfs folder: /dev/pts/3 would give
            // sys/class/tty/3/device.
            const std::string tty = std::filesystem::path(device.path()).filename();
            const std::string folder = kernel.file("sys/class/tty/" + tty + "/device");
            std::filesystem::create_directories(folder);
            // Nothing creates the link's target, and making the link does not need it. The
            // driver's name is the last part of the target.
            std::filesystem::create_directory_symlink(std::string("../../../bus/usb-serial/drivers/") + c.portDriver,
                                                      folder + "/driver");
        }
        // Takes away the lines of the case before, so that the checks below see only this read.
        t.lines();

        SMem buffer(0u);
        EXPECT_EQ(t.read(buffer, "flash"), 1);

        const std::vector<std::string> lines = t.lines();
        if (*c.line)
            EXPECT_TRUE(anyLineHas(lines, std::string("Port ") + device.path() + c.line));
        else
            EXPECT_FALSE(anyLineHas(lines, "Treiber"));
        EXPECT_FALSE(anyLineHas(lines, "installiert"));
    }
}

} // namespace

TEST_F(WorkerLightAvr911, TheBurnOpensTheProgrammersPortOnce)
{
    // The firmware question and the burn go over one line: no second open, no close between.
    t.set("chkFlash", "TRUE");
    t.set("dateiFlash", t.env.dir.write("files/prog.hex", intelHex(pattern911(300, 9))));
    DebugLines debug;

    EXPECT_EQ(t.burn(), 1);

    const std::vector<std::string> lines = debug.take();
    // Split after the escape, since both letters f are hex digits and would be taken into it. The
    // debug lines are collected from before the burn, so an extra open for the firmware question
    // would make the count 2.
    EXPECT_EQ(portLinesWith(lines, " ### \xF6" "ffne Serial Port"), 1);
    EXPECT_EQ(portLinesWith(lines, " ### close Serial Port"), 1);
}
