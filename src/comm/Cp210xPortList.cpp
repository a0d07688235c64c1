// The serial port list of Cp210x, from sysfs: every serial port is listed by its device
// path as "serial port"; a CP210x bridge of the Tobrix programmers (USB 10c4:ea60) is
// described by its serial number (its USB device name when it has none), and a port of the
// CH340 driver as "serial port (CH340)". Unplugged bridges do not exist on Linux, so there
// are no "offline" entries and presentOnly changes nothing.
#include "Cp210x.h"

#include "SerialPortScan.h"

namespace {

SString fromSysfs(const std::string& text)
{
    SString s;
    if (s.fromUtf8(text.c_str()) < 0) {
        s = "";
        s.append(text.data(), static_cast<int>(text.size()));
    }
    return s;
}

Cp210x::PortListSource& portListSource()
{
    static Cp210x::PortListSource source;
    return source;
}

}  // namespace

void Cp210x::setPortListSource(PortListSource source)
{
    portListSource() = std::move(source);
}

bool Cp210x::getPortList(SMapStringToString& ports, bool presentOnly, int)
{
    (void)presentOnly;
    ports.removeAll();
    if (portListSource()) {
        portListSource()(ports);
        return ports.getCount() > 0;
    }
    for (const platform::SerialPortInfo& info : platform::scanSerialPorts()) {
        SString port = fromSysfs(info.devicePath);
        SString description("serial port");
        if (info.usb && info.vendorId == 0x10c4 && info.productId == 0xea60)
            description = fromSysfs(info.serial.empty() ? info.usbDevice : info.serial);
        if (info.driver.rfind("ch341", 0) == 0)
            description = "serial port (CH340)";
        ports.set(port, description);
    }
    return ports.getCount() > 0;
}
