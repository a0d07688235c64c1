/*
 * Lists the system's serial ports from the kernel's tty class folder and turns them into
 * suggestions for a user to pick from. scanSerialPorts reads a port's driver and USB identity from
 * sysfs; serialPortSuggestions reorders that list, puts the by-id links in front and labels the
 * paths through describeSerialPort. Missing attribute files lead to empty or zero fields rather
 * than errors.
 */
#include "SerialPortScan.h"

#include "KernelPaths.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace fs = std::filesystem;

namespace platform {

namespace {

std::string readFirstLine(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::string();
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return line;
}

unsigned parseHex(const std::string& text)
{
    try {
        // stoul throws on empty or non-hex text, and empty text is what a missing attribute file
        // gives; the ID then becomes 0. "0403" becomes 1027.
        return static_cast<unsigned>(std::stoul(text, nullptr, 16));
    } catch (...) {
        return 0;
    }
}

std::mutex folderLock;
std::string scanFolder;

}  // namespace

void setSerialPortScanFolder(const std::string& classTtyFolder)
{
    std::lock_guard<std::mutex> lock(folderLock);
    scanFolder = classTtyFolder;
}

std::vector<SerialPortInfo> scanSerialPorts(const std::string& classTtyFolder)
{
    std::string folder = classTtyFolder;
    if (folder.empty()) {
        // The lock covers only the copy of the shared folder name, so setSerialPortScanFolder need
        // not wait for a scan. An argument wins over the set folder, and the kernel's path is used
        // when both are empty.
        std::lock_guard<std::mutex> lock(folderLock);
        folder = scanFolder;
    }
    if (folder.empty())
        folder = kernelPaths().sys + "/class/tty";
    std::vector<SerialPortInfo> ports;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return ports;
    for (const fs::directory_entry& entry : it) {
        const fs::path tty = entry.path();
        const fs::path device = tty / "device";
        if (!fs::exists(device, ec))
            continue;
        // An 8250 port slot without a UART behind it reports type 0.
        if (fs::exists(tty / "type", ec) && readFirstLine(tty / "type") == "0")
            continue;

        SerialPortInfo info;
        info.name = tty.filename().string();
        info.devicePath = "/dev/" + info.name;
        fs::path driver = fs::read_symlink(device / "driver", ec);
        if (!ec)
            info.driver = driver.filename().string();

        // Walk up from the device towards the USB device that carries idVendor/idProduct.
        fs::path dir = fs::canonical(device, ec);
        // For ttyUSB0 the chain may run from 1-2/1-2:1.0/ttyUSB0 over the interface 1-2:1.0 to the
        // USB device 1-2, found at level 2. At most six levels are tried; without a match the USB
        // fields are left alone.
        for (int level = 0; !ec && level < 6 && !dir.empty() && dir != dir.root_path(); ++level) {
            if (fs::exists(dir / "idVendor", ec) && fs::exists(dir / "idProduct", ec)) {
                info.usb = true;
                info.vendorId = parseHex(readFirstLine(dir / "idVendor"));
                info.productId = parseHex(readFirstLine(dir / "idProduct"));
                info.serial = readFirstLine(dir / "serial");
                info.usbDevice = dir.filename().string();
                info.product = readFirstLine(dir / "product");
                info.manufacturer = readFirstLine(dir / "manufacturer");
                break;
            }
            dir = dir.parent_path();
        }
        ports.push_back(std::move(info));
    }
    // Directory order is arbitrary, so the result is sorted as plain text, which places ttyUSB10
    // before ttyUSB2; serialPortSuggestions sorts again by number.
    std::sort(ports.begin(), ports.end(),
              [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.name < b.name; });
    return ports;
}

namespace {

// The order of the port groups: USB adapters, USB modems (CDC ACM), built-in UARTs, others.
int groupOf(const std::string& name)
{
    static const char* const prefixes[] = {"ttyUSB", "ttyACM", "ttyS"};
    for (int i = 0; i < 3; ++i) {
        const std::string prefix = prefixes[i];
        // At least one digit and nothing else may follow the prefix: ttyS0 falls in group 2, while
        // ttySAC0 goes to group 3 and is sorted by its text.
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end(),
                        [](char c) { return c >= '0' && c <= '9'; }))
            return i;
    }
    return 3;
}

// The number at the end of a name ("ttyUSB10" -> 10), so that ttyUSB2 comes before ttyUSB10.
unsigned long numberOf(const std::string& name)
{
    size_t at = name.size();
    while (at > 0 && name[at - 1] >= '0' && name[at - 1] <= '9')
        --at;
    // Nine digits at most keep stoul in range even where unsigned long has 32 bits; longer numbers
    // count as 0.
    if (at == name.size() || name.size() - at > 9)
        return 0;
    return std::stoul(name.substr(at));
}

}  // namespace

std::string describeSerialPort(const SerialPortInfo& port)
{
    if (!port.product.empty()) {
        // A maker already named in the product is not repeated: "Bridge" from "Acme" gives "Bridge
        // (Acme)", while "Acme Bridge" stays as it is.
        if (port.manufacturer.empty() || port.product.find(port.manufacturer) != std::string::npos)
            return port.product;
        return port.product + " (" + port.manufacturer + ")";
    }
    const std::string& driver = port.driver;
    if (driver.rfind("ch341", 0) == 0)
        return "CH340";
    if (driver == "cp210x")
        return "CP210x";
    if (driver == "ftdi_sio")
        return "FTDI";
    if (driver == "pl2303")
        return "PL2303";
    return driver;
}

std::vector<PortSuggestion> serialPortSuggestions()
{
    std::vector<SerialPortInfo> ports = scanSerialPorts();
    std::stable_sort(ports.begin(), ports.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) {
        const int ga = groupOf(a.name);
        const int gb = groupOf(b.name);
        if (ga != gb)
            return ga < gb;
        if (ga < 3)
            return numberOf(a.name) < numberOf(b.name);
        return a.name < b.name;
    });

    std::vector<PortSuggestion> out;
    const fs::path byId = fs::path(kernelPaths().dev) / "serial" / "by-id";
    std::error_code ec;
    std::vector<std::string> links;
    for (fs::directory_iterator it(byId, ec), end; !ec && it != end; it.increment(ec)) {
        // A link whose target is gone is no port.
        if (fs::exists(it->path(), ec))
            links.push_back(it->path().filename().string());
    }
    std::sort(links.begin(), links.end());
    for (const std::string& link : links) {
        PortSuggestion suggestion;
        suggestion.path = (byId / link).string();
        // The link resolves to a device node such as /dev/ttyUSB0, whose last part is compared
        // with the scanned names. A link that matches no port is still offered, without a
        // description from the scan.
        const std::string target = fs::canonical(byId / link, ec).filename().string();
        for (const SerialPortInfo& port : ports) {
            if (!ec && port.name == target)
                suggestion.description = describeSerialPort(port);
        }
        out.push_back(std::move(suggestion));
    }
    // A port that has a by-id link is listed again here under its plain device path.
    for (const SerialPortInfo& port : ports)
        out.push_back({port.devicePath, describeSerialPort(port)});
    return out;
}

}  // namespace platform
