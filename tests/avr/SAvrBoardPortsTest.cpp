// SAvrBoard on its other ports: the parallel-port training board through a fake avrdude and
// the fake parallel port (signature finding, power and reset on the data lines), a USB
// programmer, the Wendak bootloader board on a pty, the serial port list and the USB bridge
// checks from a fake sysfs, and the search for a programmer on a serial port.
#include "SAvrBoard.h"

#include "Avr910Sim.h"
#include "AvrMcuXml.h"
#include "AvrTestSupport.h"
#include "ParPortIo.h"
#include "PtyDevice.h"
#include "SAvrProg.h"
#include "SError.h"
#include "SerialPortScan.h"
#include "ServiceRegistry.h"
#include "WendakBlockSim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
namespace svc = platform::svc;

using avrtest::bytes;
using avrtest::contains;
using avrtest::str;

namespace {

// A stand-in for avrdude: writes its arguments to args.txt, answers a signature read with
// the bytes of the file "sig" beside it (an ATmega8 when there is none), keeps written
// files as written-<memory> and ends with exit code 0.
std::string fakeDude(const TempFolder& folder)
{
    const std::string script =
        "#!/bin/sh\n"
        "dir=$(dirname \"$0\")\n"
        "if [ \"$1\" = \"-?\" ]; then echo \"avrdude version 7.1, URL: none\" >&2; exit 0; fi\n"
        "printf '%s\\n' \"$@\" > \"$dir/args.txt\"\n"
        "prev=\n"
        "for a in \"$@\"; do\n"
        "  if [ \"$prev\" = \"-U\" ]; then\n"
        "    mem=${a%%:*}; rest=${a#*:}; op=${rest%%:*}; rest=${rest#*:}; file=${rest%:*}\n"
        "    if [ \"$op\" = r ] && [ \"$mem\" = signature ]; then\n"
        "      if [ -f \"$dir/sig\" ]; then cp \"$dir/sig\" \"$file\"; else printf '\\036\\223\\007' > \"$file\"; fi\n"
        "    fi\n"
        "    if [ \"$op\" = w ]; then cp \"$file\" \"$dir/written-$mem\"; fi\n"
        "  fi\n"
        "  prev=$a\n"
        "done\n"
        "exit 0\n";
    const std::string path = folder.write("avrdude", script);
    ::chmod(path.c_str(), 0755);
    return folder.path();
}

class BoardPorts : public ::testing::Test {
protected:
    BoardPorts() : tmpEnv("TMPDIR", tmp.path()), configEnv("XDG_CONFIG_HOME", tmp.path())
    {
        folder.put("avr.cxf", avrtest::partsDatabase({"ATmega8", "ATmega16"}));
        registry.add("giveio", svc::SERVICE_KERNEL_DRIVER, svc::SERVICE_RUNNING);
    }

    std::vector<std::string> boxes() const
    {
        std::vector<std::string> texts;
        const auto calls = folder.presenter.calls();
        for (size_t i = baseline; i < calls.size(); ++i)
            texts.push_back(calls[i].text);
        return texts;
    }

    std::vector<std::string> dudeArguments() const
    {
        std::vector<std::string> lines;
        std::string all = TempFolder::read(dude.file("args.txt"));
        size_t start = 0;
        for (size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(all.substr(start, end - start));
        return lines;
    }

    avrtest::ResourceFolder folder;
    size_t baseline = folder.presenter.callCount();
    AvrMcuXml db;
    SError errors;
    TempFolder tmp;
    ScopedEnv tmpEnv;
    ScopedEnv configEnv;
    TempFolder dude;
    std::string dudePath = fakeDude(dude);
    svc::MemoryRegistry registry;
    svc::ScopedRegistry scopedRegistry{registry};
    platform::lpt::FakeBackend lpt;
    platform::lpt::ScopedBackend scopedLpt{lpt};
};

using Writes = std::vector<std::pair<uint16_t, uint8_t>>;

} // namespace

// ---- the parallel-port training board --------------------------------------------------------

TEST_F(BoardPorts, TheParallelBoardIsFoundByItsSignature)
{
    SAvrBoard board;
    ASSERT_TRUE(board.initProg("lpt1", "ATmega8", "sp12", dudePath.c_str(), ""));
    ASSERT_TRUE(board.connectProg()) << str(board.message);
    EXPECT_EQ(str(board.info), "Es wurde ein angeschlossener Prozessor mit der Signatur 0x1E9307 gefunden.\r\n");
    ASSERT_EQ(board.connectStack.getCount(), 1);
    EXPECT_EQ(str(board.connectStack.getAt(0)), "prog,LPT1");
    EXPECT_EQ(board.hwKind, 0);
    ASSERT_NE(board.backEnd, nullptr);
    EXPECT_STREQ(board.backEnd->getClassName(), "SAvrProgDude");

    const std::vector<std::string> args = dudeArguments();
    ASSERT_GE(args.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 6),
              (std::vector<std::string>{"-p", "ATmega8", "-c", "sp12", "-P", "/dev/parport0"}));
    // The signature read powered the board first.
    EXPECT_EQ(lpt.writes(), (Writes{{0x378, 0x7F}}));

    // Another controller than the one set: both names, the found one as fourth piece.
    SAvrBoard other;
    ASSERT_TRUE(other.initProg("lpt1", "ATmega16", "sp12", dudePath.c_str(), ""));
    ASSERT_TRUE(other.connectProg());
    EXPECT_EQ(str(other.info), "Es wurde ein angeschlossener Prozessor mit der Signatur 0x1E9307 gefunden. Der angegebene "
                               "Prozessor 'ATmega16' stimmt nicht mit dem gefundenen 'ATmega8' \xFC" "berein.\r\n");

    // An unknown signature: found, but unnamed.
    dude.write("sig", "\x1E\x55\x66");
    SAvrBoard unnamed;
    ASSERT_TRUE(unnamed.initProg("lpt1", "ATmega8", "sp12", dudePath.c_str(), ""));
    ASSERT_TRUE(unnamed.connectProg());
    EXPECT_EQ(str(unnamed.info), "Es wurde ein angeschlossener Prozessor mit der Signatur 0x1E5566 gefunden.\r\n");

    // No controller: no connection.
    dude.write("sig", "\xFF\xFF\xFF");
    SAvrBoard none;
    ASSERT_TRUE(none.initProg("lpt1", "ATmega8", "sp12", dudePath.c_str(), ""));
    EXPECT_FALSE(none.connectProg());
    EXPECT_EQ(none.connectStack.getCount(), 0);
    EXPECT_TRUE(contains(str(none.message), "Es konnte keine Verbindung mit den aktuellen Einstellungen hergestellt werden."));
    EXPECT_TRUE(boxes().empty());
}

TEST_F(BoardPorts, PowerAndResetDriveTheDataLinesOfAnSp12Board)
{
    struct Case {
        const char* port;
        const char* programmer;
        uint16_t address;
        bool drives;
    };
    const Case cases[] = {
        {"lpt1", "sp12", 0x378, true},
        {"LPT2", "sp12", 0x278, true},
        {"lpt3", "sp12", 0x3BC, true},   // a /dev/parport path must exist: avrdude is not asked otherwise
        {"lpt1", "stk200", 0x378, false},
        {"usb", "sp12", 0, false},
    };
    for (const Case& c : cases) {
        SAvrBoard board;
        board.timeouts.resetPulse = 1;
        ASSERT_TRUE(board.initProg(c.port, "ATmega8", c.programmer, dudePath.c_str(), ""));
        ASSERT_TRUE(board.connectProg()) << c.port << ": " << str(board.message);
        platform::lpt::FakeBackend fresh;
        platform::lpt::ScopedBackend scoped(fresh);
        EXPECT_TRUE(board.powerOnOff(true));
        EXPECT_TRUE(board.powerOnOff(false));
        EXPECT_TRUE(board.reset());
        const Writes expected = c.drives ? Writes{{c.address, 0x7F}, {c.address, 0x00}, {c.address, 0x7E},
                                                  {c.address, 0x7D}, {c.address, 0x7E}}
                                         : Writes{};
        EXPECT_EQ(fresh.writes(), expected) << c.port << " " << c.programmer;
    }
    SAvrBoard::Timeouts defaults;
    EXPECT_EQ(defaults.resetPulse, 100);
}

TEST_F(BoardPorts, AUsbProgrammerRunsItsJobsThroughAvrdude)
{
    SAvrBoard board;
    ASSERT_TRUE(board.initProg("usb", "ATmega8", "avrispmkII", dudePath.c_str(), ""));
    ASSERT_TRUE(board.connectProg()) << str(board.message);
    EXPECT_EQ(str(board.info), "USB-Port wurde ausgew\xE4hlt.\r\n");
    EXPECT_EQ(str(board.connectStack.getAt(0)), "prog,USB");
    EXPECT_TRUE(dudeArguments().empty());   // nothing ran yet

    SString name;
    ASSERT_TRUE(board.getMcuName(name)) << str(board.message);
    EXPECT_EQ(str(name), "ATmega8");
    const std::vector<std::string> args = dudeArguments();
    ASSERT_GE(args.size(), 6u);
    EXPECT_EQ(args[3], "avrispmkii");   // avrdude takes its ids in any case
    EXPECT_EQ(args[5], "usb");

    SMapStringToMem jobs;
    jobs.setSorted(true);
    jobs.set("write-lfuse", SMem(SString("\xE4")));
    ASSERT_TRUE(board.executeJobs(jobs)) << str(board.message);
    EXPECT_EQ(TempFolder::read(dude.file("written-lfuse")), "\xE4");

    // Unconnected again, the kept avrdude back end runs nothing.
    board.disconnectAll();
    fs::remove(dude.file("args.txt"));
    EXPECT_FALSE(board.executeJobs(jobs));
    EXPECT_FALSE(fs::exists(dude.file("args.txt")));
}

// ---- the Wendak bootloader board ---------------------------------------------------------------

TEST_F(BoardPorts, TheWendakBoardTakesAHexFileThroughItsBootloader)
{
    WendakBlockSim sim;
    PtyDevice device;
    ASSERT_TRUE(device.start([&](const uint8_t* d, size_t n, const platform::SerialLine&) { return sim.receive(d, n); }));
    // Connected at 9600, the board is "reset" once the back end has switched it to 19200.
    std::atomic<bool> quit{false};
    std::thread resetter([&] {
        for (int i = 0; i < 1000 && !quit; ++i) {
            if (device.line().baud == 19200) {
                device.send(sim.reset());
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    SAvrBoard board;
    board.timeouts.control = {3000, 500, 500};
    ASSERT_TRUE(board.initProg((device.path() + ",9600").c_str(), "ATmega8", "wendak", "", ""));
    ASSERT_TRUE(board.connectProg()) << str(board.message);
    EXPECT_EQ(board.progKind, 4);
    EXPECT_EQ(board.hwKind, 2);
    ASSERT_NE(board.backEnd, nullptr);
    EXPECT_STREQ(board.backEnd->getClassName(), "SAvrProgControl");

    TempFolder files;
    const std::string hex = files.write("p.hex", ":0400000001020304F2\r\n:00000001FF\r\n");
    const bool burnt = board.burnHex(hex.c_str());
    quit = true;
    resetter.join();
    ASSERT_TRUE(burnt) << str(board.message);
    EXPECT_EQ(sim.flash(), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_TRUE(sim.faults().empty());
}

// ---- ports, the USB bridge and the search ------------------------------------------------------

namespace {

// A sysfs tree with a CP210x bridge port, a plain serial port and a virtual terminal.
class FakeSysfs {
public:
    FakeSysfs()
    {
        fs::create_directories(classTty());
        port("ttyS0", "devices/platform/ttyS0", "serial8250");
        tmp.write("class/tty/ttyS0/type", "4\n");
        tmp.write("devices/1-2/idVendor", "10c4\n");
        tmp.write("devices/1-2/idProduct", "ea60\n");
        port("ttyUSB3", "devices/1-2/1-2:1.0/ttyUSB3", "cp210x");
        fs::create_directories(classTty() + "/tty1");
        platform::setSerialPortScanFolder(classTty());
    }
    ~FakeSysfs() { platform::setSerialPortScanFolder(""); }
    FakeSysfs(const FakeSysfs&) = delete;
    FakeSysfs& operator=(const FakeSysfs&) = delete;

    std::string classTty() const { return tmp.path() + "/class/tty"; }

private:
    void port(const std::string& tty, const std::string& device, const std::string& driver)
    {
        const std::string root = tmp.path();
        fs::create_directories(root + "/" + device);
        fs::create_directories(root + "/drivers/" + driver);
        fs::create_symlink(root + "/drivers/" + driver, root + "/" + device + "/driver");
        fs::create_directories(classTty() + "/" + tty);
        fs::create_symlink(root + "/" + device, classTty() + "/" + tty + "/device");
    }

    TempFolder tmp;
};

} // namespace

TEST_F(BoardPorts, PortListAndBridgeChecksComeFromTheSystem)
{
    FakeSysfs sys;
    SStringList ports;
    ports.add("stale");
    ASSERT_TRUE(SAvrBoard::getComPortList(ports));
    ASSERT_EQ(ports.getCount(), 2);
    EXPECT_EQ(str(ports.getAt(0)), "/dev/ttyS0");
    EXPECT_EQ(str(ports.getAt(1)), "/dev/ttyUSB3");

    // Without the bridge's driver nothing is active and no port is the bridge's.
    EXPECT_FALSE(SAvrBoard::isCp210xInstalled());
    EXPECT_FALSE(SAvrBoard::isCp210xActive());
    EXPECT_EQ(str(SAvrBoard::getCp210xPort()), "");
    EXPECT_EQ(str(SAvrBoard::getCp210xDriverVersion()), "");

    // Installed but not running.
    registry.add("silabenm", svc::SERVICE_KERNEL_DRIVER, svc::SERVICE_STOPPED);
    registry.add("silabser", svc::SERVICE_KERNEL_DRIVER, svc::SERVICE_STOPPED);
    EXPECT_TRUE(SAvrBoard::isCp210xInstalled());
    EXPECT_FALSE(SAvrBoard::isCp210xActive());
    EXPECT_EQ(str(SAvrBoard::getCp210xPort()), "");

    registry.find("silabenm")->status.state = svc::SERVICE_RUNNING;
    registry.find("silabser")->status.state = svc::SERVICE_RUNNING;
    EXPECT_TRUE(SAvrBoard::isCp210xActive());
    EXPECT_EQ(str(SAvrBoard::getCp210xPort()), "/dev/ttyUSB3");

    // One of a pair is not enough.
    svc::MemoryRegistry half;
    svc::ScopedRegistry scoped(half);
    half.add("slabbus", svc::SERVICE_KERNEL_DRIVER, svc::SERVICE_RUNNING);
    EXPECT_FALSE(SAvrBoard::isCp210xInstalled());
}

TEST_F(BoardPorts, TheSearchFindsAnAvr910ProgrammerOnTheSerialPort)
{
    Avr910Sim::Config config;
    config.signature[2] = 0x03;   // an ATmega16: the search connects again with its name
    config.signature[1] = 0x94;
    Avr910Sim sim(config);
    PtyDevice device;
    ASSERT_TRUE(device.start([&](const uint8_t* d, size_t n, const platform::SerialLine&) { return sim.receive(d, n); }));

    SAvrBoard board;
    board.timeouts.smartAnswer = 100;
    board.timeouts.backEnd = 500;
    ASSERT_TRUE(board.searchAndConnect(device.path().c_str(), "avr910")) << str(board.message);
    EXPECT_EQ(str(board.data.processor), "ATmega16");
    EXPECT_EQ(str(board.data.programmer), "avr910");
    EXPECT_EQ(str(board.data.port), device.path() + ",19200");
    EXPECT_EQ(board.connectStack.getCount(), 1);
    // Already connected: nothing more is asked.
    const size_t asked = sim.commands().size();
    EXPECT_TRUE(board.searchAndConnect(device.path().c_str(), "avr910"));
    EXPECT_EQ(sim.commands().size(), asked);

    // A port whose device is no AVR ISP programmer: nothing found, the port closed.
    sim.setMute('S');
    SAvrBoard nothing;
    nothing.timeouts.searchIdentify = 100;
    nothing.timeouts.smartAnswer = 100;
    EXPECT_FALSE(nothing.searchAndConnect(device.path().c_str(), "avr910"));
    EXPECT_EQ(nothing.connectStack.getCount(), 0);
    EXPECT_FALSE(nothing.port.isOpen());
    EXPECT_EQ(nothing.progKind, 0);
}

TEST_F(BoardPorts, TheSearchFindsATobrixBehindTheUsbBridge)
{
    registry.add("silabenm", svc::SERVICE_KERNEL_DRIVER, svc::SERVICE_RUNNING);
    registry.add("silabser", svc::SERVICE_KERNEL_DRIVER, svc::SERVICE_RUNNING);
    Avr910Sim::Config config;
    config.smartCommands = true;
    Avr910Sim sim(config);
    PtyDevice device;
    ASSERT_TRUE(device.start([&](const uint8_t* d, size_t n, const platform::SerialLine&) { return sim.receive(d, n); }));

    SAvrBoard board;
    board.timeouts.backEnd = 500;
    ASSERT_TRUE(board.searchAndConnect(device.path().c_str(), "Tobrix")) << str(board.message);
    EXPECT_EQ(board.hwKind, 1);
    EXPECT_EQ(board.progKind, 3);
    EXPECT_EQ(str(board.data.programmer), "avr911");
    EXPECT_EQ(str(board.data.processor), "ATmega8");
    EXPECT_EQ(str(board.data.port), device.path() + ",19200");
    // Identified by the smart command, never asked for 'S' outside a job run.
    const std::vector<std::string> commands = sim.commands();
    EXPECT_EQ(commands.front(), "P");

    // Without the bridge's driver a Tobrix search finds nothing and touches no port.
    svc::MemoryRegistry empty;
    svc::ScopedRegistry scoped(empty);
    SAvrBoard none;
    const std::string smartBefore = sim.smartCommandsReceived();
    EXPECT_FALSE(none.searchAndConnect(device.path().c_str(), "tobrix"));
    EXPECT_EQ(sim.smartCommandsReceived(), smartBefore);
}
