// The family programmer MK2 (board type "Tobrix2") against its simulator: the mode question
// answered as AVR911, kaMode or STK500 and the burn, read and fuse jobs going the matching
// way, with what the simulator holds compared with the files; a plain MK2 always going over
// AVR911; a mode letter nobody knows; the USB bridge driver's lines; the target's signature
// checked on every way; and the STK500 signature probe of the search.
#include "DudeWorkerSupport.h"
#include "SearchTestSupport.h"

#include "../avr/AvrTestSupport.h"
#include "AvrMcuXml.h"
#include "Cp210x.h"
#include "PtyDevice.h"
#include "SMapStringToMem.h"
#include "ServiceRegistry.h"
#include "Tobrix2Sim.h"
#include "TobrixXX.h"
#include "SMemBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace {

using Bytes = std::vector<uint8_t>;
namespace svc = platform::svc;

Bytes tobrix2Pattern(size_t size, uint8_t seed)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 7 + seed);
    return bytes;
}

Bytes tobrix2Head(const Bytes& bytes, size_t n)
{
    return Bytes(bytes.begin(), bytes.begin() + long(std::min(n, bytes.size())));
}

// The memories of the simulator behind the mode.
struct Memories {
    Bytes flash;
    Bytes eeprom;
    uint8_t lfuse = 0;
    uint8_t hfuse = 0;
};

Memories memoriesOf(Tobrix2Sim& sim, const std::string& mode)
{
    if (mode == "m")
        return {sim.kaMode.flash(), sim.kaMode.eeprom(), sim.kaMode.lfuse(), sim.kaMode.hfuse()};
    if (mode == "s")
        return {sim.stk500.flash(), sim.stk500.eeprom(), sim.stk500.lfuse(), sim.stk500.hfuse()};
    return {sim.avr911.flash(), sim.avr911.eeprom(), sim.avr911.lfuse(), sim.avr911.hfuse()};
}

void fillMemories(Tobrix2Sim& sim, const Bytes& flash, const Bytes& eeprom)
{
    sim.avr911.setFlash(flash);
    sim.avr911.setEeprom(eeprom);
    sim.kaMode.setFlash(flash);
    sim.kaMode.setEeprom(eeprom);
    sim.stk500.setFlash(flash);
    sim.stk500.setEeprom(eeprom);
}

// The smart commands the MK2 got, a command repeated at the next baud rate (its answer came
// late on a busy machine) counted once.
std::string questions(const Tobrix2Sim& sim)
{
    std::string asked = sim.smartCommands();
    asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
    return asked;
}

const char* const kActiveDriver = "USB-Treiber installiert, aktiv (V 6.1.2.0), Port: ";

class WorkerTobrix2 : public ::testing::Test {
protected:
    void SetUp() override
    {
        TobrixXX::resetLastGoodBaud();
        t.env.dir.write("prog/Qox-Resourcen/avr.cxf", avrtest::partsDatabase({"ATmega8", "ATmega168"}));
        bench.kernel.write("sys/module/cp210x/version", "6.1.2");
        t.set("board", "Tobrix2");
        t.set("mcu", "ATmega8");
        t.set("chkFuseDontAsk", "TRUE");
        // The simulator answers at once: waits it never reaches, long enough for a busy machine.
        t.worker.mk3Waits.smartReply = 1000;
        t.worker.mk3Waits.single = 2000;
    }
    void TearDown() override
    {
        if (device)
            device->stop();
        TobrixXX::resetLastGoodBaud();
    }

    // A fresh MK2 in this mode on a new pseudo-terminal, chosen as the board's port.
    Tobrix2Sim& plugIn(const std::string& mode)
    {
        if (device)
            device->stop();
        TobrixXX::resetLastGoodBaud();
        sim = std::make_unique<Tobrix2Sim>(mode);
        device = std::make_unique<PtyDevice>();
        Tobrix2Sim* s = sim.get();
        EXPECT_TRUE(device->start([s](const uint8_t* d, size_t n, const platform::SerialLine& line) {
            return s->receive(d, n, line.baud);
        }));
        t.set("portTBX2", device->path());
        t.recorder.states.clear();
        t.lines();
        t.progress();
        return *sim;
    }

    void chooseFiles(const Bytes& flash, const Bytes& eeprom)
    {
        t.set("chkFlash", "TRUE");
        t.set("dateiFlash", t.env.dir.write("files/prog.hex", intelHex(flash)));
        t.set("chkEEprom", "TRUE");
        t.set("dateiEEprom", t.env.dir.write("files/data.eep", intelHex(eeprom)));
    }
    void chooseLowFuse(const char* value)
    {
        t.set("chkFuse", "TRUE");
        t.set("chkFuseLow", "TRUE");
        t.set("fuseLow", value);
    }

    // A Worker with the USB bridge driver installed and running.
    SearchWorker bench;
    BurnWorker& t = bench.t;
    std::unique_ptr<Tobrix2Sim> sim;
    std::unique_ptr<PtyDevice> device;
};

TEST_F(WorkerTobrix2, TheBurnGoesTheWayOfTheModeAndTheChipHoldsTheFiles)
{
    struct Case {
        const char* mode;
        const char* smart;           // the smart commands the MK2 got first
        const char* flashProgress;   // an odd image goes out over STK500 with one 0xFF more
    };
    const Case cases[] = {
        {"a", "ivi", "schreibe 1001 Bytes in Flash-Memory"},
        {"m", "ivim", "flash|ok|1001|1001"},
        {"s", "ivi", "flash|write|1002|1002"},
    };
    const Bytes program = tobrix2Pattern(1001, 3);
    const Bytes data = tobrix2Pattern(40, 9);
    chooseFiles(program, data);
    chooseLowFuse("e4");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Tobrix2Sim& mk2 = plugIn(c.mode);
        mk2.kaMode.setEraseOnFlashWrite(true);

        EXPECT_EQ(t.burn(), 1);

        EXPECT_EQ(t.recorder.states, std::vector<int>({2, 1}));
        EXPECT_EQ(questions(mk2).substr(0, std::string(c.smart).size()), c.smart);
        const Memories chip = memoriesOf(mk2, c.mode);
        EXPECT_EQ(tobrix2Head(chip.flash, program.size()), program);
        EXPECT_EQ(chip.flash[program.size()], 0xFF);
        EXPECT_EQ(tobrix2Head(chip.eeprom, data.size()), data);
        EXPECT_EQ(chip.lfuse, 0xE4);
        const std::vector<std::string> lines = t.lines();
        EXPECT_TRUE(inOrder(lines, {"<b>brennen ...</b>", "OK</font>"}));
        EXPECT_FALSE(anyLineHas(lines, "Treiber"));
        std::vector<std::string> progress = t.progress();
        progress.insert(progress.end(), lines.begin(), lines.end());
        EXPECT_TRUE(anyLineHas(progress, c.flashProgress));
    }
}

TEST_F(WorkerTobrix2, APlainMk2GoesOverAvr911WhateverItsModeLetter)
{
    const Bytes program = tobrix2Pattern(300, 5);
    t.set("chkFlash", "TRUE");
    t.set("dateiFlash", t.env.dir.write("files/prog.hex", intelHex(program)));
    for (const char* letter : {"m", "s", "x"}) {
        SCOPED_TRACE(letter);
        Tobrix2Sim& mk2 = plugIn(letter);
        mk2.setVersion("Tobrix MK2 V3.8");
        mk2.setProtocol(Tobrix2Sim::Protocol::Avr911);

        EXPECT_EQ(t.burn(), 1);

        EXPECT_EQ(questions(mk2).substr(0, 2), "iv");
        EXPECT_EQ(mk2.smartCommands().find('i', 1), std::string::npos);   // no mode question
        EXPECT_EQ(tobrix2Head(mk2.avr911.flash(), program.size()), program);
        EXPECT_TRUE(inOrder(t.lines(), {"Prozessor: ATmega8", "OK</font>"}));

        SMem buffer(0u);
        EXPECT_EQ(t.read(buffer, "flash"), 1);
        EXPECT_EQ(memBytes(buffer), mk2.avr911.flash());
        SMapStringToMem fuses;
        fuses.set("hfuse", SMem(1u));
        EXPECT_EQ(t.worker.executeFuses("read", fuses), 1);
        EXPECT_EQ(fuses.getValue("hfuse")->getAt(0), 0xD9);
        EXPECT_EQ(mk2.smartCommands().find("vi"), std::string::npos);   // never asked for its mode
    }
}

TEST_F(WorkerTobrix2, AnUnknownModeFailsWithItsLetterAndTouchesNothing)
{
    t.set("chkFlash", "TRUE");
    t.set("dateiFlash", t.env.dir.write("files/prog.hex", intelHex(tobrix2Pattern(100, 1))));
    for (const char* letter : {"x", ""}) {
        SCOPED_TRACE(letter);
        Tobrix2Sim& mk2 = plugIn(letter);
        mk2.setModeAnswer(letter);

        EXPECT_EQ(t.burn(), 0);

        EXPECT_EQ(t.recorder.states, std::vector<int>({2, 0}));
        EXPECT_TRUE(anyLineHas(t.lines(), std::string("ung\xFCltiger Mode: '") + letter + "'."));
        EXPECT_TRUE(mk2.avr911.commands().empty());
        EXPECT_EQ(mk2.avr911.flash()[0], 0xFF);

        SMem buffer(0u);
        EXPECT_EQ(t.read(buffer, "flash"), 0);
        EXPECT_TRUE(anyLineHas(t.lines(), std::string("ung\xFCltiger Mode: '") + letter + "'."));
        EXPECT_TRUE(anyLineHas(t.progress(), "flash|error|0|8192"));

        SMapStringToMem fuses;
        fuses.set("lfuse", SMem(1u));
        EXPECT_EQ(t.worker.executeFuses("read", fuses), 0);
        EXPECT_TRUE(anyLineHas(t.lines(), std::string("ung\xFCltiger Mode: '") + letter + "'."));
    }
}

TEST_F(WorkerTobrix2, AnotherControllerIsRefusedOnEveryWayBeforeAnythingIsWritten)
{
    struct Case {
        const char* mode;
        const char* reason;
    };
    const Case cases[] = {
        {"a", "Fehler: der eingestellte ATmega168 stimmt nicht mit dem erkannten ATmega8 Prozessor \xFC" "berein."},
        {"m", "Fehler: der eingestellte ATmega168 stimmt nicht mit dem erkannten ATmega8 Prozessor \xFC" "berein."},
        {"s", "Fehler: der eingestellte ATmega168 stimmt nicht mit dem erkannten ATmega8 Prozessor \xFC" "berein."},
    };
    chooseFiles(tobrix2Pattern(200, 2), tobrix2Pattern(10, 4));
    t.set("mcu", "ATmega168");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Tobrix2Sim& mk2 = plugIn(c.mode);

        EXPECT_EQ(t.burn(), 0);

        EXPECT_TRUE(anyLineHas(t.lines(), c.reason));
        const Memories chip = memoriesOf(mk2, c.mode);
        EXPECT_EQ(chip.flash[0], 0xFF);
        EXPECT_EQ(chip.eeprom[0], 0xFF);

        SMapStringToMem fuses;
        SMem low(1u);
        low.setAt(0, 0x00);
        fuses.set("lfuse", low);
        EXPECT_EQ(t.worker.executeFuses("write", fuses), 0);
        EXPECT_EQ(memoriesOf(mk2, c.mode).lfuse, 0xE1);
        const std::vector<std::string> lines = t.lines();
        EXPECT_TRUE(anyLineHas(lines, "stimmt nicht mit dem erkannten")) << joinLines(lines);
    }
}

TEST_F(WorkerTobrix2, ReadsEachMemoryInTheModeFound)
{
    struct Case {
        const char* mode;
        const char* memory;
        const char* result;
    };
    const Case cases[] = {
        {"a", "flash", "flash|ok|8192|8192"},  {"a", "eeprom", "eeprom|ok|512|512"},
        {"m", "flash", "flash|ok|8192|8192"},  {"m", "eeprom", "eeprom|ok|512|512"},
        {"s", "flash", "flash|ok|8192|8192"},  {"s", "eeprom", "eeprom|ok|512|512"},
    };
    const Bytes program = tobrix2Pattern(8192, 1);
    const Bytes data = tobrix2Pattern(512, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.memory);
        Tobrix2Sim& mk2 = plugIn(c.mode);
        fillMemories(mk2, program, data);

        SMem buffer(0u);
        EXPECT_EQ(t.read(buffer, c.memory), 1);

        EXPECT_EQ(memBytes(buffer), std::string(c.memory) == "flash" ? program : data);
        EXPECT_EQ(t.recorder.states, std::vector<int>({2, 1}));
        EXPECT_TRUE(anyLineHas(t.progress(), c.result));
        EXPECT_TRUE(inOrder(t.lines(), {"auslesen ...", "OK</font>"}));
        if (std::string(c.mode) == "m") {
            // kaMode at 500000 baud, then the mode letter again over the smart commands.
            EXPECT_EQ(mk2.kaMode.smartCommandsAnswered(), "mm");
            EXPECT_EQ(mk2.kaMode.smartRatesTried().back(), 500000u);
        }
    }
}

TEST_F(WorkerTobrix2, TheDriverLineNamesTheDriverOfThePortUsed)
{
    // What sysfs holds for the port (a pseudo-terminal, which sysfs does not list unless the
    // case puts it there) and for the bridge; the line the read writes; the read works in
    // every case.
    struct Case {
        const char* name;
        const char* portDriver;   // bound to the port's tty; "" = the port has no device there
        bool moduleLoaded;        // the bridge's kernel module
        bool bridgePlugged;       // a CP210x on the USB
        const char* line;         // a line holding this ("" = no line about a driver at all)
    };
    const Case cases[] = {
        {"bridge port", "cp210x", true, true, kActiveDriver},
        {"other driver", "cdc_acm", false, true, ", Treiber: cdc_acm"},
        {"no device, module loaded", "", true, false, ""},
        {"no device, no module", "", false, false, ""},
        {"no device, bridge without module", "", false, true, ""},
    };
    const Bytes program = tobrix2Pattern(8192, 6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(bench.kernel.file("sys"));
        if (c.moduleLoaded)
            bench.kernel.write("sys/module/cp210x/version", "6.1.2");
        if (c.bridgePlugged) {
            bench.kernel.write("sys/bus/usb/devices/1-1/idVendor", "10c4");
            bench.kernel.write("sys/bus/usb/devices/1-1/idProduct", "ea60");
        }
        Tobrix2Sim& mk2 = plugIn("a");
        mk2.avr911.setFlash(program);
        if (*c.portDriver) {
            const std::string tty = std::filesystem::path(device->path()).filename();
            const std::string folder = bench.kernel.file("sys/class/tty/" + tty + "/device");
            std::filesystem::create_directories(folder);
            std::filesystem::create_directory_symlink(std::string("../../../bus/usb-serial/drivers/") + c.portDriver,
                                                      folder + "/driver");
        }

        SMem buffer(0u);
        EXPECT_EQ(t.read(buffer, "flash"), 1);

        EXPECT_EQ(memBytes(buffer), program);
        const std::vector<std::string> lines = t.lines();
        if (*c.line)
            EXPECT_TRUE(anyLineHas(lines, c.line + (c.line == kActiveDriver ? device->path() : ""))) << joinLines(lines);
        else
            EXPECT_FALSE(anyLineHas(lines, "Treiber")) << joinLines(lines);
        EXPECT_FALSE(anyLineHas(lines, "modprobe")) << joinLines(lines);
        EXPECT_FALSE(anyLineHas(lines, "nicht installiert")) << joinLines(lines);
    }
}

TEST_F(WorkerTobrix2, APortWithoutADeviceSaysWhy)
{
    // A missing bridge port: its module absent while a bridge is plugged in, or nothing there,
    // which the port's open says in the words of every way.
    struct Case {
        const char* name;
        bool bridgePlugged;
        const char* line;
    };
    const Case cases[] = {
        {"bridge without module", true, "(sudo modprobe cp210x)"},
        {"nothing plugged in", false, nullptr},
    };
    t.set("chkFlash", "TRUE");
    t.set("dateiFlash", t.env.dir.write("files/prog.hex", intelHex(tobrix2Pattern(10, 1))));
    const std::string port = bench.kernel.file("dev/ttyUSB0");   // never made
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(bench.kernel.file("sys"));
        if (c.bridgePlugged) {
            bench.kernel.write("sys/bus/usb/devices/1-1/idVendor", "10c4");
            bench.kernel.write("sys/bus/usb/devices/1-1/idProduct", "ea60");
        }
        t.set("portTBX2", port);

        EXPECT_EQ(t.burn(), 0);

        const std::vector<std::string> lines = t.lines();
        const std::string refusal = "Der Port " + port + " kann nicht ge\xF6" "ffnet werden: es gibt ihn nicht.";
        if (c.line)
            EXPECT_TRUE(inOrder(lines, {c.line, refusal})) << joinLines(lines);
        else
            EXPECT_TRUE(anyLineHas(lines, refusal)) << joinLines(lines);
        EXPECT_FALSE(anyLineHas(lines, "Kein Ger\xE4t")) << joinLines(lines);
        EXPECT_EQ(anyLineHas(lines, "modprobe"), c.bridgePlugged) << joinLines(lines);
    }
}

TEST_F(WorkerTobrix2, FuseJobsGoTheWayOfTheModeAndGiveBackTheCallersKeys)
{
    for (const char* mode : {"a", "m", "s"}) {
        SCOPED_TRACE(mode);
        Tobrix2Sim& mk2 = plugIn(mode);

        SMapStringToMem fuses;
        fuses.setSorted(true);
        fuses.set("lfuse", SMem(1u));
        fuses.set("hfuse", SMem(1u));
        EXPECT_EQ(t.worker.executeFuses("read", fuses), 1);
        EXPECT_EQ(questions(mk2).substr(0, 2), "vi");   // no driver check, no first 'i'
        ASSERT_TRUE(fuses.hasKey("lfuse"));
        ASSERT_TRUE(fuses.hasKey("hfuse"));
        EXPECT_EQ(fuses.getValue("lfuse")->getAt(0), 0xE1);
        EXPECT_EQ(fuses.getValue("hfuse")->getAt(0), 0xD9);

        SMapStringToMem write;
        SMem low(1u);
        low.setAt(0, 0xE4);
        write.set("lfuse", low);
        EXPECT_EQ(t.worker.executeFuses("write", write), 1);
        EXPECT_TRUE(write.hasKey("lfuse"));
        EXPECT_EQ(memoriesOf(mk2, mode).lfuse, 0xE4);
        EXPECT_EQ(t.recorder.states, std::vector<int>());   // the run state is the editor's
    }
}

TEST_F(WorkerTobrix2, APortThatDoesNotOpenEndsEveryWay)
{
    t.set("portTBX2", "/dev/zentrim-no-such-port");
    t.set("chkFlash", "TRUE");
    t.set("dateiFlash", t.env.dir.write("files/prog.hex", intelHex(tobrix2Pattern(10, 1))));
    const std::string line =
        "Der Port /dev/zentrim-no-such-port kann nicht ge\xF6" "ffnet werden: es gibt ihn nicht.";
    EXPECT_EQ(t.burn(), 0);
    EXPECT_TRUE(anyLineHas(t.lines(), line));
    SMem buffer(0u);
    EXPECT_EQ(t.read(buffer, "flash"), 0);
    EXPECT_TRUE(anyLineHas(t.lines(), line));
    SMapStringToMem fuses;
    fuses.set("lfuse", SMem(1u));
    EXPECT_EQ(t.worker.executeFuses("read", fuses), 0);
    EXPECT_TRUE(anyLineHas(t.lines(), line));
}

// The search over an MK2 in STK500 mode reads the target's signature through the STK500
// driver, and says so when that driver does not connect.
TEST(Tobrix2SearchStk500, TheSignatureIsReadOverStk500)
{
    AvrMcuXml database;
    SearchWorker s;
    TobrixXX::resetLastGoodBaud();
    Tobrix2Sim sim("s");
    PtyDevice device;
    ASSERT_TRUE(device.start([&](const uint8_t* d, size_t n, const platform::SerialLine& line) {
        return sim.receive(d, n, line.baud);
    }));
    s.t.set("portTBX2", device.path());
    s.t.set("mcu", "ATmega8");
    s.ports = {{device.path(), "Tobrix2 0001"}};

    std::vector<std::string> lines = s.search("Tobrix2", 1);
    EXPECT_TRUE(inOrder(lines, {"Mode: STK500", "Controller: ATmega8"})) << joinLines(lines);
    EXPECT_EQ(s.helpCode(), "");

    sim.stk500.setSignOnName("AVRISP_2");   // not a programmer of the family
    lines = s.search("Tobrix2", 0);
    EXPECT_TRUE(inOrder(lines, {"Mode: STK500",
                                "Es konnte keine Verbindung zum Programmer hergestellt werden."}))
        << joinLines(lines);
    EXPECT_EQ(s.helpCode(), "noProg");
    device.stop();
    TobrixXX::resetLastGoodBaud();
}

} // namespace
