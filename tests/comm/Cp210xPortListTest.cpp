// The serial port list from a fake sysfs tree: device paths as keys, the bridge of the
// Tobrix programmers described by its serial number, CH340 ports named as such.
#include "Cp210x.h"
#include "SerialPortScan.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Builds a temporary directory tree laid out like sysfs and checks the map that
// Cp210x::getPortList fills from it. Each test adds its ports first, then points
// platform::setSerialPortScanFolder at classTty() and asks for the list. The scan folder is set
// through a free function and so outlasts the tree object, which is why the destructor resets it
// before the temporary folder member is destroyed.
class FakeSysfs {
public:
    FakeSysfs() { fs::create_directories(root() + "/class/tty"); }
    ~FakeSysfs() { platform::setSerialPortScanFolder(""); }

    std::string root() const { return tmp.path(); }
    std::string classTty() const { return root() + "/class/tty"; }

    // A USB adapter: tty -> port device (with its driver) inside the USB device.
    void usbPort(const std::string& tty, const std::string& usbName, const std::string& vid,
                 const std::string& pid, const std::string& serial, const std::string& driver)
    {
        const std::string dev = "devices/" + usbName;
        tmp.write(dev + "/idVendor", vid + "\n");
        tmp.write(dev + "/idProduct", pid + "\n");
        // Without a serial the file is left out entirely, which is how ttyUSB1 in the test ends up
        // described by its USB name.
        if (!serial.empty())
            tmp.write(dev + "/serial", serial + "\n");
        // For ttyUSB0 on 1-1 the device link leads to devices/1-1/1-1:1.0/ttyUSB0, so idVendor and
        // serial lie two levels above the link's target.
        link(tty, dev + "/" + usbName + ":1.0/" + tty, driver);
    }
    void plainPort(const std::string& tty, const std::string& driver, const std::string& type)
    {
        link(tty, "devices/platform/" + tty, driver);
        tmp.write("class/tty/" + tty + "/type", type + "\n");
    }
    // No device link is made, and that keeps the entry out of the list.
    void virtualTty(const std::string& tty) { fs::create_directories(classTty() + "/" + tty); }

private:
    // Two ports may share a driver folder, since create_directories accepts an existing one, but
    // create_symlink throws if the link exists, so each tty name can be used once per tree.
    void link(const std::string& tty, const std::string& device, const std::string& driver)
    {
        fs::create_directories(root() + "/" + device);
        fs::create_directories(root() + "/drivers/" + driver);
        fs::create_symlink(root() + "/drivers/" + driver, root() + "/" + device + "/driver");
        fs::create_directories(classTty() + "/" + tty);
        fs::create_symlink(root() + "/" + device, classTty() + "/" + tty + "/device");
    }
    TempFolder tmp;
};

}  // namespace

TEST(Cp210xPortList, DescribesEachKindOfPort)
{
    FakeSysfs sys;
    sys.usbPort("ttyUSB0", "1-1", "10c4", "ea60", "TobrixMK2-0001", "cp210x");
    sys.usbPort("ttyUSB1", "1-2", "10c4", "ea60", "", "cp210x");
    sys.usbPort("ttyUSB2", "1-3", "1a86", "7523", "", "ch341-uart");
    sys.usbPort("ttyACM0", "1-4", "2341", "0043", "85736323", "cdc_acm");
    sys.plainPort("ttyS0", "serial8250", "4");
    sys.plainPort("ttyS1", "serial8250", "0");   // an empty UART slot
    sys.virtualTty("tty1");
    platform::setSerialPortScanFolder(sys.classTty());

    SMapStringToString ports;
    // The map is not empty beforehand, so the lookup below shows that getPortList drops old
    // entries.
    ports.set("stale", "entry");
    ASSERT_TRUE(Cp210x::getPortList(ports, false));
    struct Case {
        const char* port;
        const char* description;
    };
    const Case cases[] = {
        {"/dev/ttyUSB0", "TobrixMK2-0001"},
        {"/dev/ttyUSB1", "1-2"},
        {"/dev/ttyUSB2", "serial port (CH340)"},
        {"/dev/ttyACM0", "serial port"},
        {"/dev/ttyS0", "serial port"},
    };
    // Seven ttys were made; ttyS1 with type 0 and tty1 without a device drop out.
    EXPECT_EQ(ports.getCount(), 5);
    for (const Case& c : cases) {
        SString description;
        EXPECT_TRUE(ports.lookup(c.port, description)) << c.port;
        EXPECT_STREQ(description.c_str(), c.description) << c.port;
    }
    SString ignored;
    EXPECT_FALSE(ports.lookup("stale", ignored));
    EXPECT_FALSE(ports.lookup("/dev/ttyS1", ignored));

    // presentOnly lists the same: an unplugged adapter leaves no trace in sysfs.
    SMapStringToString present;
    ASSERT_TRUE(Cp210x::getPortList(present, true));
    EXPECT_EQ(present.getCount(), 5);
}

TEST(Cp210xPortList, NoPortsGivesFalse)
{
    FakeSysfs sys;
    sys.virtualTty("tty0");
    platform::setSerialPortScanFolder(sys.classTty());
    SMapStringToString ports;
    EXPECT_FALSE(Cp210x::getPortList(ports, false));
    EXPECT_EQ(ports.getCount(), 0);
}
