#pragma once
// A private kernel tree for the port suggestions: a /dev with serial/by-id links and a sysfs
// with tty ports behind USB devices or built-in UARTs, made active for the test's lifetime.
#include "KernelPaths.h"
#include "TempFolder.h"

#include <filesystem>
#include <memory>
#include <string>

class FakeSerialPorts {
public:
    FakeSerialPorts()
    {
        std::filesystem::create_directories(tmp.file("sys/class/tty"));
        std::filesystem::create_directories(tmp.file("dev/serial/by-id"));
        std::filesystem::create_directories(tmp.file("sys/module"));
        platform::KernelPaths paths;
        paths.sys = tmp.file("sys");
        paths.dev = tmp.file("dev");
        paths.modules = tmp.file("lib/modules");
        scoped = std::make_unique<platform::ScopedKernelPaths>(paths);
    }

    std::string dev() const { return tmp.file("dev"); }

    // A USB adapter (a CP210x bridge by its ids); product, maker and serial number as the
    // device reports them ("" for none).
    void usbPort(const std::string& tty, const std::string& usbName, const std::string& driver,
                 const std::string& product, const std::string& maker, const std::string& serial = "")
    {
        const std::string usb = "sys/devices/" + usbName;
        tmp.write(usb + "/idVendor", "10c4\n");
        tmp.write(usb + "/idProduct", "ea60\n");
        if (!product.empty())
            tmp.write(usb + "/product", product + "\n");
        if (!maker.empty())
            tmp.write(usb + "/manufacturer", maker + "\n");
        if (!serial.empty())
            tmp.write(usb + "/serial", serial + "\n");
        device(tty, usb + "/" + usbName + ":1.0/" + tty, driver);
    }
    // A built-in UART slot; type 0 means no UART is there.
    void builtInPort(const std::string& tty, const std::string& type)
    {
        device(tty, "sys/devices/platform/serial8250/" + tty, "serial8250");
        tmp.write("sys/class/tty/" + tty + "/type", type + "\n");
    }
    // A tty without a device (a virtual console).
    void virtualTty(const std::string& tty) { std::filesystem::create_directories(tmp.file("sys/class/tty/" + tty)); }
    // dev/serial/by-id/<name> leading to target; returns the link's path.
    std::string byId(const std::string& name, const std::string& target)
    {
        const std::string link = tmp.file("dev/serial/by-id/" + name);
        std::filesystem::create_symlink(target, link);
        return link;
    }

private:
    void device(const std::string& tty, const std::string& device, const std::string& driver)
    {
        std::filesystem::create_directories(tmp.file(device));
        std::filesystem::create_directories(tmp.file("sys/bus/drivers/" + driver));
        std::filesystem::create_symlink(tmp.file("sys/bus/drivers/" + driver), tmp.file(device + "/driver"));
        std::filesystem::create_directories(tmp.file("sys/class/tty/" + tty));
        std::filesystem::create_symlink(tmp.file(device), tmp.file("sys/class/tty/" + tty + "/device"));
    }

    TempFolder tmp;
    std::unique_ptr<platform::ScopedKernelPaths> scoped;
};
