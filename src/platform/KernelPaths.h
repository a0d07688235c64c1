#pragma once
// Where the kernel shows its devices and drivers: /dev, /sys and the module tree of the
// running kernel. Tests point these at a fake tree (setKernelPaths / ScopedKernelPaths).
// Also the few questions the port and USB bridge stand-ins ask of that tree.
#include <string>
#include <vector>

namespace platform {

struct KernelPaths {
    std::string dev = "/dev";
    std::string sys = "/sys";
    std::string modules = "/lib/modules";
    std::string release;   // "" = the running kernel's (uname)
};

// A copy of the paths in use.
KernelPaths kernelPaths();
void setKernelPaths(const KernelPaths& paths);

class ScopedKernelPaths {
public:
    explicit ScopedKernelPaths(const KernelPaths& paths) : m_previous(kernelPaths()) { setKernelPaths(paths); }
    ~ScopedKernelPaths() { setKernelPaths(m_previous); }
    ScopedKernelPaths(const ScopedKernelPaths&) = delete;
    ScopedKernelPaths& operator=(const ScopedKernelPaths&) = delete;
private:
    KernelPaths m_previous;
};

// The parallel port devices (dev/parport<N>), sorted by N.
std::vector<std::string> parportDevices();
// True when one of them opens for reading and writing; else the errno of the last try
// (ENOENT when there is none).
bool canOpenParport(int* error = nullptr);

// The kernel driver of a name (as "cp210x"): loaded means it shows under sys/module or
// sys/bus/usb-serial/drivers; available means loaded, built in or a module file of the
// running kernel (modules.builtin, modules.dep).
bool isKernelDriverLoaded(const std::string& name);
bool isKernelDriverAvailable(const std::string& name);
// sys/module/<name>/version, trimmed; "" when the driver has none.
std::string kernelDriverVersion(const std::string& name);

// The kernel driver bound to a serial port (a device path such as "/dev/ttyUSB0"), as
// sys/class/tty/<name>/device/driver names it ("cp210x", "ch341-uart", "ftdi_sio"); "" when
// the port has no device or no driver bound to it.
std::string ttyDriver(const std::string& devicePath);

// The first line of a small text file, without its line end; false when it cannot be read.
bool readTextLine(const std::string& path, std::string& line);

}  // namespace platform
