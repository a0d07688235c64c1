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
    std::string product;       // the USB device's product and manufacturer strings
    std::string manufacturer;
};

// A port the port fields offer: its path and what is plugged in there (UTF-8 as sysfs
// gives it; "" when nothing is known of it, as for a pseudo-terminal behind a link).
struct PortSuggestion {
    std::string path;          // "/dev/serial/by-id/usb-...-port0", "/dev/ttyUSB0"
    std::string description;   // "CP2102 USB to UART Bridge Controller (Silicon Labs)", "CH340"
};

// Lists the ports found under classTtyFolder, sorted by name; an empty folder means the
// one set with setSerialPortScanFolder, else class/tty of the kernel paths' sys. Built-in 8250 ports that
// sysfs reports with port type 0 (no UART there) are left out.
std::vector<SerialPortInfo> scanSerialPorts(const std::string& classTtyFolder = std::string());

// The ports to offer, as they are now: the links under dev/serial/by-id first (sorted by
// name, each described as the port it leads to), then ttyUSB*, ttyACM*, ttyS* and any other
// tty of the scan, each group sorted by its number. dev is the kernel paths' one.
std::vector<PortSuggestion> serialPortSuggestions();

// What is plugged in at a port: the USB product string with its maker in brackets, else the
// USB bridge chip its driver serves ("CH340", "CP210x", "FTDI"), else the driver's name.
std::string describeSerialPort(const SerialPortInfo& port);

// Points the scan at another tree (tests build a fake one); "" goes back to the real one.
void setSerialPortScanFolder(const std::string& classTtyFolder);

}  // namespace platform
