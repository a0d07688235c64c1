#pragma once
// The serial ports of the machine as sysfs shows them under /sys/class/tty: every tty with a
// device behind it (virtual consoles and pseudo-terminals have none), its driver and, for a
// USB adapter, the USB device's vendor and product ids and serial number.
#include <string>
#include <vector>

namespace platform {

struct SerialPortInfo {
    std::string name;          // "ttyUSB0"
    std::string devicePath;    // "/dev/ttyUSB0"
    std::string driver;        // "cp210x", "ch341-uart", "cdc_acm", "serial8250" ...
    bool usb = false;
    unsigned vendorId = 0;     // USB ids when usb
    unsigned productId = 0;
    std::string serial;        // USB serial number, "" when the device has none
    std::string usbDevice;     // the USB device's sysfs name ("1-1.2")
};

// Lists the ports found under classTtyFolder, sorted by name; an empty folder means the
// one set with setSerialPortScanFolder, normally "/sys/class/tty". Built-in 8250 ports that
// sysfs reports with port type 0 (no UART there) are left out.
std::vector<SerialPortInfo> scanSerialPorts(const std::string& classTtyFolder = std::string());

// Points the scan at another tree (tests build a fake one); "" goes back to the real one.
void setSerialPortScanFolder(const std::string& classTtyFolder);

}  // namespace platform
