// The USB bridge interface: driver tests by service names (in-memory registry and the
// Linux answers from a fake sysfs tree), the driver version, the library wrappers over a
// fake sysfs tree and over a recording library, and the smart-command exchange on a pty.
#include "Cp210x.h"

#include "Cp210xLib.h"
#include "KernelPaths.h"
#include "NetSocket.h"
#include "PtyDevice.h"
#include "SComPort.h"
#include "SDebug.h"
#include "ServiceRegistry.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace svc = platform::svc;
namespace lib = platform::cp210x;
namespace fs = std::filesystem;

namespace {

// Exercises Cp210x at three levels: driver checks, calls into the bridge library, and the command
// exchange over a serial port. Scoped objects swap in a registry, kernel paths or a library for
// the length of a test, and the Cp210x object then draws its answers from them, so the replacement
// has to be declared before the scope that installs it. Debug output is read back through a
// loopback socket, and a pseudo-terminal plays the device. TempTree supplies the kernel paths and
// deletes its folder when it goes out of scope.
class TempTree {
public:
    TempTree()
    {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/zentrim-cp210x-XXXXXX";
        root = ::mkdtemp(pattern);
        paths.dev = root + "/dev";
        paths.sys = root + "/sys";
        paths.modules = root + "/lib/modules";
        // Names the folder below lib/modules, so the module lists in the tests have to be written
        // to lib/modules/6.1.0-test.
        paths.release = "6.1.0-test";
        fs::create_directories(paths.sys);
    }
    ~TempTree() { fs::remove_all(root); }
    // Adds a line end to the text, as sysfs files have one, so the code that reads them must strip
    // it.
    void write(const std::string& name, const std::string& text)
    {
        fs::create_directories(fs::path(root + "/" + name).parent_path());
        std::ofstream(root + "/" + name) << text << "\n";
    }
    void mkdir(const std::string& name) { fs::create_directories(root + "/" + name); }
    // An empty serial still creates the file, holding just a line end.
    void usbDevice(const std::string& name, const char* vendor, const char* product,
                   const char* productText, const char* serial, const char* bcd)
    {
        std::string d = "sys/bus/usb/devices/" + name + "/";
        write(d + "idVendor", vendor);
        write(d + "idProduct", product);
        write(d + "product", productText);
        write(d + "serial", serial);
        write(d + "bcdDevice", bcd);
    }
    std::string root;
    platform::KernelPaths paths;
};

const char* const kNotInstalled = "CP210x-Treiber ist nicht Installiert.";
// The umlaut is the single byte E4, not UTF-8. The escape ends there because the following t is no
// hex digit.
const char* const kInactive = "CP210x-Treiber ist nicht aktiv. Kein Ger\xE4t angeschlossen?";

// ---- driver tests against the in-memory registry ----

struct DriverCase {
    const char* what;
    std::vector<std::pair<const char*, uint32_t>> services;
    bool installed;
    bool running;
    const char* message;   // after isDriverRunning
};

// Installed means silabser alone or slabbus together with slabser; one of the older pair is not
// enough. Running needs one complete set running, so in the last row the stopped silabser does not
// hide the running pair.
TEST(Cp210xDriver, ServiceTable)
{
    const uint32_t on = svc::SERVICE_RUNNING;
    const uint32_t off = svc::SERVICE_STOPPED;
    const DriverCase cases[] = {
        {"nothing", {}, false, false, kNotInstalled},
        {"silabser running", {{"silabser", on}}, true, true, ""},
        {"silabser stopped", {{"silabser", off}}, true, false, kInactive},
        {"only slabbus", {{"slabbus", on}}, false, false, kNotInstalled},
        {"only slabser", {{"slabser", on}}, false, false, kNotInstalled},
        {"older pair running", {{"slabbus", on}, {"slabser", on}}, true, true, ""},
        {"older pair, one stopped", {{"slabbus", on}, {"slabser", off}}, true, false, kInactive},
        {"silabser stopped, older pair running", {{"silabser", off}, {"slabbus", on}, {"slabser", on}}, true, true, ""},
    };
    for (const DriverCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new registry for each case keeps services from leaking into the next one. It is
        // declared before the scope, so it is destroyed after the scope has ended.
        svc::MemoryRegistry registry;
        svc::ScopedRegistry scoped(registry);
        for (auto& s : c.services)
            registry.add(s.first, svc::SERVICE_KERNEL_DRIVER, s.second);
        Cp210x bridge;
        // The preset text proves that the message is overwritten, and emptied on success, rather
        // than left alone.
        SString message = "old";
        EXPECT_EQ(bridge.isDriverInstalled(&message), c.installed);
        EXPECT_STREQ(message.getBuffer(), c.installed ? "" : kNotInstalled);
        // The message pointer is optional.
        EXPECT_EQ(bridge.isDriverInstalled(nullptr), c.installed);
        message = "old";
        EXPECT_EQ(bridge.isDriverRunning(&message), c.running);
        EXPECT_STREQ(message.getBuffer(), c.message);
        // The object keeps the same text in its own member as it hands to the caller.
        EXPECT_STREQ(bridge.message.getBuffer(), c.message);
    }
}

// ---- the Linux answers: the kernel's cp210x driver ----

TEST(Cp210xDriver, LinuxKernelDriver)
{
    TempTree tree;
    platform::ScopedKernelPaths scopedPaths(tree.paths);
    Cp210x bridge;
    SString message;

    // The tree holds just an empty sys folder here, so neither a module list nor a driver is
    // found.
    EXPECT_FALSE(bridge.isDriverInstalled(&message));
    EXPECT_STREQ(message.getBuffer(), kNotInstalled);
    EXPECT_STREQ(bridge.getDriverVersion().getBuffer(), "");

    // A module of the running kernel, not loaded.
    tree.write("lib/modules/6.1.0-test/modules.dep",
               "kernel/drivers/usb/serial/usbserial.ko.xz:\n"
               "kernel/drivers/usb/serial/cp210x.ko.xz: kernel/drivers/usb/serial/usbserial.ko.xz");
    // The cp210x line in modules.dep is enough for installed, while running needs the driver
    // folder made in the next step.
    EXPECT_TRUE(bridge.isDriverInstalled(&message));
    EXPECT_FALSE(bridge.isDriverRunning(&message));
    EXPECT_STREQ(message.getBuffer(), kInactive);
    EXPECT_STREQ(bridge.getDriverVersion().getBuffer(), "");   // no version while not loaded

    // Loaded.
    tree.mkdir("sys/bus/usb-serial/drivers/cp210x");
    EXPECT_TRUE(bridge.isDriverRunning(&message));
    EXPECT_STREQ(message.getBuffer(), "");
    EXPECT_STREQ(bridge.getDriverVersion().getBuffer(), "");   // the module has no version

    // A three-part version is filled up to four parts: 6.1.2 becomes 6.1.2.0. Text that does not
    // start with a number, such as v1, gives an empty version.
    tree.write("sys/module/cp210x/version", "6.1.2");
    EXPECT_STREQ(bridge.getDriverVersion().getBuffer(), "6.1.2.0");
    tree.write("sys/module/cp210x/version", "v1");
    EXPECT_STREQ(bridge.getDriverVersion().getBuffer(), "");

    // Built into the kernel counts as running.
    TempTree builtin;
    // This tree has no usb-serial driver folder; the modules.builtin line and the folder under
    // sys/module have to suffice.
    builtin.write("lib/modules/6.1.0-test/modules.builtin", "kernel/drivers/usb/serial/cp210x.ko");
    builtin.mkdir("sys/module/cp210x");
    // Nested over the first scope. Destruction in reverse order ends this one before the outer
    // one.
    platform::ScopedKernelPaths scopedBuiltin(builtin.paths);
    EXPECT_TRUE(bridge.isDriverRunning(nullptr));
}

// ---- the library over a fake sysfs tree ----

class Cp210xLibraryTest : public ::testing::Test {
protected:
    // Two entries carry the bridge's vendor and product ids and get the indexes 0 for 1-1 and 1
    // for 2-1. The upper-case ids of 2-1 check that the comparison ignores case.
    Cp210xLibraryTest()
    {
        tree.usbDevice("1-1", "10c4", "ea60", "Tobrix2", "0001", "0123");
        tree.usbDevice("1-2", "1a86", "7523", "USB Serial", "", "0254");   // a CH340
        tree.usbDevice("2-1", "10C4", "EA60", "CP2102 USB to UART Bridge Controller", "XYZ", "0100");
        tree.mkdir("sys/bus/usb/devices/1-1:1.0");   // an interface, not a device
        tree.mkdir("sys/bus/usb/devices/usb1");
    }
    TempTree tree;
    // Has to stay below tree, because members are initialized in declaration order and this one
    // uses tree.paths.
    platform::ScopedKernelPaths scopedPaths{tree.paths};
};

TEST_F(Cp210xLibraryTest, AnswersFromSysfs)
{
    Cp210x bridge;
    EXPECT_TRUE(bridge.loadDll());
    EXPECT_EQ(bridge.getNumDevices(), 2);
    EXPECT_STREQ(bridge.getProductString(0, lib::RETURN_DESCRIPTION).getBuffer(), "Tobrix2");
    EXPECT_STREQ(bridge.getProductString(0, lib::RETURN_SERIAL_NUMBER).getBuffer(), "0001");
    EXPECT_STREQ(bridge.getProductString(1, lib::RETURN_DESCRIPTION).getBuffer(), "CP2102 USB to UART Bridge Controller");
    // With two devices, index 2 is the first one out of range and gives an empty string, as does
    // the unknown selector 7 on a valid index.
    EXPECT_STREQ(bridge.getProductString(2, lib::RETURN_DESCRIPTION).getBuffer(), "");
    EXPECT_STREQ(bridge.getProductString(0, 7).getBuffer(), "");

    // Without an open device the device operations fail.
    int major = -1;
    int minor = -1;
    EXPECT_STREQ(bridge.getDeviceSerialNumber().getBuffer(), "");
    EXPECT_FALSE(bridge.getDeviceVersion(major, minor));

    ASSERT_TRUE(bridge.open(0));
    EXPECT_STREQ(bridge.getDeviceSerialNumber().getBuffer(), "0001");
    ASSERT_TRUE(bridge.getDeviceVersion(major, minor));
    // bcdDevice is 0123: the first two digits give major 1, the last two give minor 23, read as
    // decimal digits and not as hex 0x23, which would be 35.
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 23);
    // Writing to the bridge is not offered here.
    EXPECT_FALSE(bridge.setSerialNumber("0002"));
    EXPECT_FALSE(bridge.setProductString("Tobrix3"));
    EXPECT_FALSE(bridge.setDeviceVersion(1, 24));
    EXPECT_FALSE(bridge.reset());

    ASSERT_TRUE(bridge.open(1));   // closes the first
    EXPECT_STREQ(bridge.getDeviceSerialNumber().getBuffer(), "XYZ");
    // A failed open does not keep the earlier device: the serial number is empty afterwards, and
    // close still returns true with nothing open.
    EXPECT_FALSE(bridge.open(2));
    EXPECT_STREQ(bridge.getDeviceSerialNumber().getBuffer(), "");
    EXPECT_TRUE(bridge.close());
}

TEST_F(Cp210xLibraryTest, WithoutTheLibraryEverythingFails)
{
    // A null library stands for one that cannot be loaded.
    lib::ScopedLibrary none(nullptr);
    Cp210x bridge;
    EXPECT_FALSE(bridge.loadDll());
    // -1 marks a failure, so it can be told from a count of 0.
    EXPECT_EQ(bridge.getNumDevices(), -1);
    EXPECT_FALSE(bridge.open(0));
    EXPECT_STREQ(bridge.getProductString(0, lib::RETURN_DESCRIPTION).getBuffer(), "");
    EXPECT_STREQ(bridge.getDeviceSerialNumber().getBuffer(), "");
    EXPECT_FALSE(bridge.setDeviceVersion(1, 23));
    EXPECT_TRUE(bridge.close());
}

// A library that records what it is asked and answers with a chosen status.
class RecordingLibrary : public lib::Library {
public:
    // The answer of every method except close, which succeeds regardless so that cleanup works
    // while other calls are made to fail.
    int status = lib::SUCCESS;
    uint16_t version = 0;
    std::string text;
    int closes = 0;
    // The outputs here and in the getters are filled in even when status is a failure, so a
    // wrapper that ignored the status would hand out 3, P or S and be caught.
    int getNumDevices(uint32_t& count) override { count = 3; return status; }
    int open(uint32_t n, lib::DeviceHandle& h) override { h = 100 + n; return status; }
    int close(lib::DeviceHandle) override { ++closes; return lib::SUCCESS; }
    int getProductString(uint32_t, std::string& t, uint32_t) override { t = "P"; return status; }
    int getDeviceSerialNumber(lib::DeviceHandle, std::string& t) override { t = "S"; return status; }
    int getDeviceVersion(lib::DeviceHandle, uint16_t& v) override { v = 0x0945; return status; }
    int setSerialNumber(lib::DeviceHandle, const std::string& t) override { text = t; return status; }
    int setProductString(lib::DeviceHandle, const std::string& t) override { text = t; return status; }
    int setDeviceVersion(lib::DeviceHandle, uint16_t v) override { version = v; return status; }
    int reset(lib::DeviceHandle) override { return status; }
};

TEST(Cp210xLibrary, WrappersPassTheirArguments)
{
    RecordingLibrary recording;
    lib::ScopedLibrary scoped(&recording);
    {
        // The inner block destroys the bridge before the close count is checked, while the
        // recording library is still alive.
        Cp210x bridge;
        ASSERT_TRUE(bridge.open(0));
        EXPECT_TRUE(bridge.setDeviceVersion(1, 23));
        // Each part is packed as two decimal digits in one byte: 1 and 23 give 0x01 and 0x23, and
        // 12 and 5 give 0x1205 below.
        EXPECT_EQ(recording.version, 0x0123);
        EXPECT_TRUE(bridge.setDeviceVersion(12, 5));
        EXPECT_EQ(recording.version, 0x1205);
        int major = 0;
        int minor = 0;
        EXPECT_TRUE(bridge.getDeviceVersion(major, minor));
        // The way back: the library reports 0x0945, which unpacks to 9 and 45.
        EXPECT_EQ(major, 9);
        EXPECT_EQ(minor, 45);
        // The text is 301 characters long and reaches the library cut to 255.
        EXPECT_TRUE(bridge.setSerialNumber(SString("A").appendRepeated("B", 300)));
        EXPECT_EQ(recording.text.size(), 255u);   // its length goes as one byte
        EXPECT_TRUE(bridge.setProductString("Tobrix3"));
        EXPECT_EQ(recording.text, "Tobrix3");
        EXPECT_TRUE(bridge.reset());
        EXPECT_EQ(bridge.getNumDevices(), 3);

        // Failure values for every status other than success.
        for (int status : {lib::INVALID_HANDLE, lib::INVALID_PARAMETER, lib::DEVICE_IO_FAILED, 0x22}) {
            SCOPED_TRACE(status);
            recording.status = status;
            // The library still sets the count to 3, but the status decides the result.
            EXPECT_EQ(bridge.getNumDevices(), -1);
            EXPECT_STREQ(bridge.getProductString(0, 1).getBuffer(), "");
            EXPECT_STREQ(bridge.getDeviceSerialNumber().getBuffer(), "");
            EXPECT_FALSE(bridge.getDeviceVersion(major, minor));
            EXPECT_FALSE(bridge.setSerialNumber("1"));
            EXPECT_FALSE(bridge.setDeviceVersion(1, 0));
            EXPECT_FALSE(bridge.reset());
            EXPECT_FALSE(bridge.setProductString("x"));
        }
        recording.status = lib::DEVICE_NOT_FOUND;
        // A device is open at this point, so this call closes it first and then fails; that close
        // counts in recording.closes as well.
        EXPECT_FALSE(bridge.open(4));
    }
    EXPECT_GE(recording.closes, 1);   // the destructor closed the device
}

// Collects the debug channel's lines on a loopback port of the system's choice.
class Cp210xDebugLines {
public:
    Cp210xDebugLines()
    {
        int error = 0;
        uint32_t loopback = 0;
        platform::net::parseIPv4("127.0.0.1", loopback);
        listener = platform::net::createSocket(1, error);
        // Port 0 lets the system pick a free port, which is read back below. The socket must be
        // listening before the debug channel is given that port.
        EXPECT_TRUE(platform::net::bindAndListen(listener, loopback, 0, 5, error));
        debug.port = platform::net::localPort(listener);
        debug.disabled = 0;
    }
    ~Cp210xDebugLines()
    {
        platform::net::closeSocket(client);
        platform::net::closeSocket(listener);
    }
    // Every line up to the marker line, which it writes itself.
    std::vector<std::string> take()
    {
        // The marker goes through the same channel after the lines under test, which gives the
        // reading loop a definite end instead of a timeout.
        debug.print("END");
        int error = 0;
        // The connection is accepted once and kept for later calls. Accepting after the print
        // works because the listening socket queues the connection.
        if (client <= 0)
            client = platform::net::acceptConnection(listener, error);
        // TCP keeps no line boundaries, so the marker may arrive split over two reads; the search
        // runs over everything collected so far.
        while (text.find("END\r\n") == std::string::npos) {
            char buffer[4096];
            long n = platform::net::receiveSome(client, buffer, sizeof buffer, error);
            // On a closed connection or an error the loop gives up, and the complete lines
            // received until then are still returned.
            if (n <= 0)
                break;
            text.append(buffer, size_t(n));
        }
        std::vector<std::string> lines;
        size_t start = 0;
        // With a\r\nEND\r\n the first end is 1 and gives the line a; start moves to 3, the next
        // line is END and stops the loop. The marker itself is not returned.
        for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
            std::string line = text.substr(start, end - start);
            if (line == "END")
                break;
            lines.push_back(line);
        }
        text.clear();
        return lines;
    }
    SDebug debug;

private:
    int listener = 0;
    int client = 0;
    std::string text;
};

TEST(Cp210xLibrary, StatusLog)
{
    Cp210xDebugLines log;
    RecordingLibrary recording;
    lib::ScopedLibrary scoped(&recording);
    Cp210x bridge;
    // The bridge loads the library on its own during open, which is why the loadDll line comes
    // first in the expected log.
    ASSERT_TRUE(bridge.open(0));
    // Six calls give four lines: 0x22 and DEVICE_NOT_FOUND are not logged for setSerialNumber,
    // although open does log DEVICE_NOT_FOUND.
    for (int status : {lib::SUCCESS, lib::INVALID_HANDLE, lib::INVALID_PARAMETER, lib::DEVICE_IO_FAILED,
                       0x22, lib::DEVICE_NOT_FOUND}) {
        recording.status = status;
        bridge.setSerialNumber("1");
    }
    recording.status = lib::DEVICE_NOT_FOUND;
    // Logs the close of the first device before its own failure. That close reports success
    // because the recording library's close does not use status.
    bridge.open(5);
    std::vector<std::string> lines = log.take();
    char loaded[64];
    // The log shows the low 32 bits of the pointer, so the expected value is cut down in the same
    // way. The cast to the base class gives the address as a lib::Library pointer sees it.
    std::snprintf(loaded, sizeof loaded, "Cp210x::loadDll(..) hDLL=0x%08X",
                  unsigned(reinterpret_cast<uintptr_t>(static_cast<lib::Library*>(&recording))));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         loaded,
                         "Cp210x::open(..) CP210x_SUCCESS",
                         "Cp210x::setSerialNumber(..) CP210x_SUCCESS",
                         "Cp210x::setSerialNumber(..) Fehler: CP210x_INVALID_HANDLE",
                         "Cp210x::setSerialNumber(..) Fehler: CP210x_INVALID_PARAMETER",
                         "Cp210x::setSerialNumber(..) Fehler: CP210x_DEVICE_IO_FAILED",
                         "Cp210x::close(..) CP210x_SUCCESS",
                         "Cp210x::open(..) Fehler: CP210x_DEVICE_NOT_FOUND",
                     }));
}

// ---- the smart-command exchange on a pseudo-terminal ----

// Answers the command-mode frame when it has come whole, at 19200 baud only.
std::vector<uint8_t> smartAnswer(std::vector<uint8_t>& seen, const uint8_t* data, size_t n,
                                 const platform::SerialLine& line, const std::string& reply)
{
    // The frame may arrive in several pieces, so the bytes are gathered over the calls, and the
    // frame counts as whole when the last byte is a carriage return. The baud check makes the
    // exchange fail unless sendSmartCommand has switched the port from 9600.
    seen.insert(seen.end(), data, data + n);
    if (seen.empty() || seen.back() != '\r' || line.baud != 19200)
        return {};
    return std::vector<uint8_t>(reply.begin(), reply.end());
}

// The bytes the device must receive ahead of the command text.
const std::string kPreamble = "\xD3\xC1\xA8\xB4\xE2\xAF\xBB";

TEST(Cp210xSmartCommand, ExchangeOnAPty)
{
    struct Case {
        const char* what;
        std::string reply;
        bool ok;
        const char* answer;
    };
    // The answer is the text between the first and second F7 byte, or up to the end of the reply,
    // line end included, if there is no second one. A reply without F7 succeeds with an empty
    // answer, while one without a line end fails and leaves the caller's string untouched. The
    // literals are split after \xF7 because a hex escape would otherwise swallow following letters
    // such as abc.
    const Case cases[] = {
        {"two fields", "\xB1\xF7" "version 1.4\xF7" "rest\n", true, "version 1.4"},
        {"second field to the end", "x\xF7" "abc\n", true, "abc\n"},
        {"no separator", "plain\n", true, ""},
        {"no line end", "\xB1\xF7" "abc\xF7", false, "unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> seen;
        PtyDevice device;
        ASSERT_TRUE(device.start([&](const uint8_t* d, size_t n, const platform::SerialLine& line) {
            return smartAnswer(seen, d, n, line, c.reply);
        }));
        SComPort port;
        port.settings.fromString(SString(device.path().c_str()) + ",9600,N,8,1");
        ASSERT_TRUE(port.open("", nullptr));

        Cp210x bridge;
        SString answer = "unchanged";
        EXPECT_EQ(bridge.sendSmartCommand(&port, "v\r", &answer), c.ok);
        EXPECT_STREQ(answer.getBuffer(), c.answer);
        std::vector<uint8_t> got = device.received();
        EXPECT_EQ(std::string(got.begin(), got.end()), kPreamble + "v\r");
        // The port's own settings are back.
        EXPECT_EQ(port.settings.nBaudRate, 9600);
        // Checks the speed as the device end sees it, not just the value stored in the settings.
        EXPECT_EQ(device.line().baud, 9600u);
        port.close();
    }
}

TEST(Cp210xSmartCommand, Log)
{
    Cp210xDebugLines log;
    std::vector<uint8_t> seen;   // outlives the device thread that fills it
    PtyDevice device;
    ASSERT_TRUE(device.start([&](const uint8_t* d, size_t n, const platform::SerialLine& line) {
        return smartAnswer(seen, d, n, line, "\xB1\xF7" "1.4\xF7\n");
    }));
    SComPort port;
    port.settings.fromString(SString(device.path().c_str()) + ",9600,N,8,1");
    ASSERT_TRUE(port.open("", nullptr));
    Cp210x bridge;
    SString answer;
    ASSERT_TRUE(bridge.sendSmartCommand(&port, "v\r", &answer));
    port.close();
    // The port object still exists but is closed, which leads to the second expected line.
    EXPECT_FALSE(bridge.sendSmartCommand(&port, "v\r", &answer));
    std::vector<std::string> lines;
    // Keeps the lines that begin with Cp210x::, since other code may write to the same debug
    // channel.
    for (const std::string& l : log.take())
        if (l.rfind("Cp210x::", 0) == 0)
            lines.push_back(l);
    // The command's lone carriage return stays inside the line, because take() splits at the pair
    // \r\n only.
    EXPECT_EQ(lines, (std::vector<std::string>{"Cp210x::sendSmartCommand(..) ok=1, cmd=v\r, Answer: 1.4",
                                               "Cp210x::sendSmartCommand(..) port not connected"}));
}

TEST(Cp210xDriver, PortThatIsNotThereIsNoTobrix)
{
    Cp210x bridge;
    // A path that cannot be opened and an empty name both answer false.
    EXPECT_FALSE(bridge.isTobrixPort("/dev/zentrim-no-such-port"));
    EXPECT_FALSE(bridge.isTobrixPort(""));
}

TEST(Cp210xSmartCommand, PortNotConnected)
{
    Cp210x bridge;
    SString answer = "unchanged";
    // A null port and a port that was not opened are both refused, and the answer keeps its
    // earlier text.
    EXPECT_FALSE(bridge.sendSmartCommand(nullptr, "v\r", &answer));
    SComPort closed;
    EXPECT_FALSE(bridge.sendSmartCommand(&closed, "v\r", &answer));
    EXPECT_STREQ(answer.getBuffer(), "unchanged");
}

}  // namespace
