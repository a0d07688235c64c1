#include "SerialPortScan.h"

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
        std::lock_guard<std::mutex> lock(folderLock);
        folder = scanFolder.empty() ? std::string("/sys/class/tty") : scanFolder;
    }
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
        for (int level = 0; !ec && level < 6 && !dir.empty() && dir != dir.root_path(); ++level) {
            if (fs::exists(dir / "idVendor", ec) && fs::exists(dir / "idProduct", ec)) {
                info.usb = true;
                info.vendorId = parseHex(readFirstLine(dir / "idVendor"));
                info.productId = parseHex(readFirstLine(dir / "idProduct"));
                info.serial = readFirstLine(dir / "serial");
                info.usbDevice = dir.filename().string();
                break;
            }
            dir = dir.parent_path();
        }
        ports.push_back(std::move(info));
    }
    std::sort(ports.begin(), ports.end(),
              [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.name < b.name; });
    return ports;
}

}  // namespace platform
