/*
 * Two separate paths run through this code. Driver questions are answered from service entries,
 * the kernel's module and tty information, and text for the user is left in message or a caller's
 * line. The library path hangs on two shared fields: hDll, filled by loadDll on first use, and
 * hDevice, set by a successful open and needed by the calls that read or change one device. A
 * library status passes through logStatus before it becomes a plain result, except
 * FUNCTION_MISSING, which returns quietly. sendSmartCommand uses neither field and works on a port
 * the caller has already opened.
 */
#include "Cp210x.h"

#include "Cp1252.h"
#include "KernelPaths.h"
#include "SComPort.h"
#include "SDebug.h"
#include "SServiceManager.h"

#include <cstdlib>
#include <sys/stat.h>

namespace lib = platform::cp210x;

namespace {

// The bridge's kernel driver on Linux.
const char* const kKernelDriver = "cp210x";

SString fromSystem(const std::string& text)
{
    std::string cp = cp1252::fromUtf8Lossy(text);
    SString s;
    s.assign(cp.c_str(), int(cp.size()));
    return s;
}

std::string toSystem(const SString& text)
{
    return cp1252::toUtf8(std::string_view(text.getBuffer(), size_t(text.getLength())));
}

// Packs two decimal digits into one byte, tens in the high half: 47 gives 4 * 16 + 7 = 0x47.
// Hundreds are dropped, so 123 gives 0x23.
int toBcd(int value)
{
    return ((value / 10) % 10) * 16 + value % 10;
}

// Inverse of toBcd for 0 to 99: 0x47 gives 4 * 10 + 7 = 47. The halves are not checked to be
// decimal digits.
int fromBcd(int byte)
{
    return (byte >> 4) * 10 + (byte & 0x0F);
}

// Logs the library's status after the operation's name; other codes are not logged.
void logStatus(const char* operation, int status, bool isOpen = false)
{
    // Stays null for a status without a case below, and then nothing is printed.
    const char* text = nullptr;
    switch (status) {
    case lib::SUCCESS: text = " CP210x_SUCCESS"; break;
    case lib::INVALID_HANDLE: text = " Fehler: CP210x_INVALID_HANDLE"; break;
    case lib::INVALID_PARAMETER: text = " Fehler: CP210x_INVALID_PARAMETER"; break;
    case lib::DEVICE_IO_FAILED: text = " Fehler: CP210x_DEVICE_IO_FAILED"; break;
    case lib::DEVICE_NOT_FOUND:
        // Only open passes isOpen as true; for the other calls this status is left out of the log.
        if (isOpen)
            text = " Fehler: CP210x_DEVICE_NOT_FOUND";
        break;
    default: break;
    }
    if (text)
        SDebug::instance().print(SString(operation) + text);
}

// A texts passed to the library as "its length as one byte": at most 255 bytes.
std::string shortText(const SString& text)
{
    return toSystem(text.left(255));
}

// "1.2.3.4" from a version text that begins with numbers separated by points; missing
// parts are 0; "" when the text does not begin with a number.
SString versionText(const std::string& text)
{
    int parts[4] = {0, 0, 0, 0};
    const char* p = text.c_str();
    int n = 0;
    // strtol stops at the first non-digit, and only a point leads on to another part: "2.5-rc1"
    // gives 2, 5, 0, 0. Text after a fourth number is ignored.
    while (n < 4 && *p >= '0' && *p <= '9') {
        char* end = nullptr;
        parts[n++] = int(std::strtol(p, &end, 10));
        p = end;
        if (*p != '.')
            break;
        ++p;
    }
    if (n == 0)
        return SString();
    SString s;
    s.format("%d.%d.%d.%d", parts[0], parts[1], parts[2], parts[3]);
    return s;
}

// The line for a bridge without its kernel module.
SString missingModuleText()
{
    // The literal is split before "cke" because c is a hex digit and would otherwise be read as
    // part of the \xFC escape. The text holds a key, then the German and the English wording,
    // divided by "~~".
    return "~~usbKernelModule~~Kein Treiber f\xFCr die USB-Br\xFC" "cke: Ist der Programmer angesteckt? "
           "Der Linux-Kernel braucht daf\xFCr das Modul cp210x "
           "(sudo modprobe cp210x).~~No driver for the USB bridge: is the programmer plugged "
           "in? The Linux kernel needs the module cp210x for it (sudo modprobe cp210x).";
}

}  // namespace

Cp210x::Cp210x() = default;

Cp210x::~Cp210x()
{
    // Also closes a device that is still open, since unloadDll calls close first.
    unloadDll();
}

// ---- driver tests ----

bool Cp210x::isDriverInstalled(SString* pMessage)
{
    message = "";
    SServiceManager manager;
    // Either silabser alone is enough, or slabbus and slabser together; one of that pair without
    // the other does not count.
    bool installed = manager.serviceExists("silabser")
                  || (manager.serviceExists("slabbus") && manager.serviceExists("slabser"));
    if (!installed)
        message = "~~cpNotInstalled~~CP210x-Treiber ist nicht Installiert.";
    if (pMessage)
        *pMessage = message;
    return installed;
}

bool Cp210x::isDriverRunning(SString* pMessage)
{
    // On failure the message about the missing installation is already in place, so it is not
    // replaced by the one about an inactive driver.
    if (!isDriverInstalled(pMessage))
        return false;
    SServiceManager manager;
    bool running = manager.isServiceRunning("silabser")
                || (manager.isServiceRunning("slabbus") && manager.isServiceRunning("slabser"));
    if (!running)
        message = "~~cpInactive~~CP210x-Treiber ist nicht aktiv. Kein Ger\xE4t angeschlossen?";
    if (pMessage)
        *pMessage = message;
    return running;
}

bool Cp210x::isKernelDriverThere(const SString& port, SString* pMessage)
{
    message = "";
    // Only a text starting with '/' is looked up as a device path. For other names, and for an
    // empty one, the answer rests on the loaded module alone.
    std::string bound = port.getLength() > 0 && port.getAt(0) == '/' ? platform::ttyDriver(toSystem(port)) : std::string();
    bool there = !bound.empty() || platform::isKernelDriverLoaded(kKernelDriver);
    if (!there)
        message = missingModuleText();
    if (pMessage)
        *pMessage = message;
    return there;
}

bool Cp210x::describePortDriver(const SString& port, SString& line)
{
    line = "";
    const std::string path = toSystem(port);
    const std::string driver = platform::ttyDriver(path);
    // A bridge whose module gives no usable version does not return here; it falls through to the
    // general line that names port and driver.
    if (driver == kKernelDriver) {
        const SString version = versionText(platform::kernelDriverVersion(kKernelDriver));
        if (!version.isEmpty()) {
            // Numbered arguments let the German and the English half use the same two values
            // without passing them twice.
            line.format("~~usbDriverActive~~USB-Treiber installiert, aktiv (V %1$s), Port: %2$s~~USB driver "
                        "installed, active (V %1$s), Port: %2$s",
                        version.c_str(), port.c_str());
            return true;
        }
    }
    if (!driver.empty()) {
        const SString name = fromSystem(driver);
        line.format("~~portKernelDriver~~Port %1$s, Treiber: %2$s~~Port %1$s, driver: %2$s", port.c_str(),
                    name.c_str());
        return true;
    }
    // No device in sysfs: a port that opens without one (a pseudo-terminal) has nothing to
    // report; a missing one is either a bridge whose module is absent, or nothing there,
    // which the port's open says in the words every way gives.
    struct stat st;
    // A path that exists without a driver counts as success with an empty line.
    if (!path.empty() && ::stat(path.c_str(), &st) == 0)
        return true;
    // The module is named only when sysfs lists at least one bridge; otherwise line stays empty
    // and the result is still false.
    if (!platform::isKernelDriverLoaded(kKernelDriver) && !lib::SysfsLibrary::devices().empty())
        line = missingModuleText();
    return false;
}

SString Cp210x::getDriverVersion()
{
    // This check also rewrites message, so an earlier text there is lost.
    if (!isDriverInstalled(nullptr))
        return SString();
    // The driver is the kernel's cp210x; its version is the module's, where it has one.
    return versionText(platform::kernelDriverVersion(kKernelDriver));
}

bool Cp210x::isTobrixPort(const SString& port)
{
    SMapStringToString ports;
    getPortList(ports, false);
    for (int i = 0; i < ports.getCount(); ++i) {
        SString key;
        SString description;
        // The first entry whose name matches decides. find gives a position, so a hit at 0 counts
        // as well.
        if (ports.getAt(i, key, description) && key.compare(port, true) == 0)
            return description.find("tobrix", 0, true) >= 0;
    }
    return false;
}

bool Cp210x::sendSmartCommand(SComPort* port, const SString& command, SString* answer)
{
    if (!port || !port->isOpen()) {
        SDebug::instance().print("Cp210x::sendSmartCommand(..) port not connected");
        return false;
    }
    // The port's state is saved before the switch to 19200 baud, and restore brings it back. The
    // steps between only clear ok and never return early, so a failed exchange restores the port
    // too.
    port->save();
    port->setState(port->settings.sPort + ",19200,N,8,1");

    static const char preamble[] = "\xD3\xC1\xA8\xB4\xE2\xAF\xBB";
    SString text;
    // The explicit length keeps the array's closing null byte out of what is sent.
    text.append(preamble, 7);
    text.append(command);
    // Discards bytes left from earlier traffic, which could otherwise be read as the reply.
    port->purge();
    bool ok = port->write(text);
    SString reply;
    if (ok)
        ok = port->readUntil(reply, 500, "\n");
    port->restore();

    // The caller's text is changed only after a successful read. With F standing for the byte
    // 0xF7, "aFbFc" has first = 1 and next = 3, so mid(2, 1) gives "b". Without a second separator
    // the rest of the reply is taken; without any, the answer is empty though the result is still
    // true.
    if (ok && answer) {
        // The second field of the reply split at 0xF7.
        int first = reply.findChar('\xF7');
        SString field;
        if (first >= 0) {
            int next = reply.findChar('\xF7', first + 1);
            field = next >= 0 ? reply.mid(first + 1, next - first - 1) : reply.mid(first + 1);
        }
        *answer = field;
    }
    SString line;
    line.format("Cp210x::sendSmartCommand(..) ok=%d, cmd=", ok ? 1 : 0);
    line.append(command);
    line.append(", Answer: ");
    if (answer)
        line.append(*answer);
    SDebug::instance().print(line);
    return ok;
}

// ---- the maker's library ----

bool Cp210x::loadDll()
{
    // Repeated calls keep the library already loaded, which is why the methods below can call this
    // each time.
    if (hDll)
        return true;
    hDll = lib::load("CP210xManufacturing.dll");
    SString line;
    line.format("Cp210x::loadDll(..) hDLL=0x%08X", unsigned(reinterpret_cast<uintptr_t>(hDll)));
    SDebug::instance().print(line);
    return hDll != nullptr;
}

void Cp210x::unloadDll()
{
    if (!hDll)
        return;
    // Must come before the unload, because close needs hDll to reach the device.
    close();
    lib::unload(hDll);
    hDll = nullptr;
}

int Cp210x::getNumDevices()
{
    // -1 means that the library or the call failed, while 0 is a valid count of no devices.
    if (!loadDll())
        return -1;
    uint32_t count = 0;
    int status = hDll->getNumDevices(count);
    if (status == lib::FUNCTION_MISSING)
        return -1;
    logStatus("Cp210x::getNumDevices(..)", status);
    return status == lib::SUCCESS ? int(count) : -1;
}

bool Cp210x::open(int deviceNumber)
{
    if (!loadDll())
        return false;
    // One device is held at a time. The old one is closed before the number is checked, so a
    // negative number also ends the current session.
    if (hDevice)
        close();
    if (deviceNumber < 0)
        return false;
    lib::DeviceHandle handle = 0;
    int status = hDll->open(uint32_t(deviceNumber), handle);
    if (status == lib::FUNCTION_MISSING)
        return false;
    logStatus("Cp210x::open(..)", status, true);
    if (status != lib::SUCCESS)
        return false;
    // The handle is stored only after success; a zero hDevice means that no device is open.
    hDevice = handle;
    return true;
}

// True on every path, so the result does not tell whether the device was really closed. After a
// failing status hDevice is kept, and a later call tries again.
bool Cp210x::close()
{
    if (!hDll || !hDevice)
        return true;
    int status = hDll->close(hDevice);
    if (status == lib::FUNCTION_MISSING)
        return true;
    logStatus("Cp210x::close(..)", status);
    if (status == lib::SUCCESS)
        hDevice = 0;
    return true;
}

SString Cp210x::getProductString(int deviceNumber, int options)
{
    // Works by device number and needs no earlier open, unlike the calls below that use hDevice.
    if (!loadDll() || deviceNumber < 0)
        return SString();
    std::string text;
    int status = hDll->getProductString(uint32_t(deviceNumber), text, uint32_t(options));
    if (status == lib::FUNCTION_MISSING)
        return SString();
    logStatus("Cp210x::getProductString(..)", status);
    if (status != lib::SUCCESS)
        return SString();
    return fromSystem(text.substr(0, 256));
}

SString Cp210x::getDeviceSerialNumber()
{
    if (!loadDll() || !hDevice)
        return SString();
    std::string text;
    int status = hDll->getDeviceSerialNumber(hDevice, text);
    if (status == lib::FUNCTION_MISSING)
        return SString();
    logStatus("Cp210x::getDeviceSerialNumber(..)", status);
    if (status != lib::SUCCESS)
        return SString();
    return fromSystem(text.substr(0, 255));
}

bool Cp210x::getDeviceVersion(int& major, int& minor)
{
    // Loading the library is not enough here: without a successful open the result is false, and
    // major and minor stay untouched.
    if (!loadDll() || !hDevice)
        return false;
    uint16_t version = 0;
    int status = hDll->getDeviceVersion(hDevice, version);
    if (status == lib::FUNCTION_MISSING)
        return false;
    logStatus("Cp210x::getDeviceVersion(..)", status);
    if (status != lib::SUCCESS)
        return false;
    // The high byte holds the major and the low byte the minor number: 0x0123 gives 1 and 23.
    major = fromBcd(version >> 8);
    minor = fromBcd(version & 0xFF);
    return true;
}

bool Cp210x::setSerialNumber(const SString& text)
{
    if (!loadDll() || !hDevice)
        return false;
    int status = hDll->setSerialNumber(hDevice, shortText(text));
    if (status == lib::FUNCTION_MISSING)
        return false;
    logStatus("Cp210x::setSerialNumber(..)", status);
    return status == lib::SUCCESS;
}

bool Cp210x::setDeviceVersion(int major, int minor)
{
    if (!loadDll() || !hDevice)
        return false;
    // The same layout as getDeviceVersion reads: 1 and 23 become 0x01 * 256 + 0x23 = 0x0123. Each
    // part has room for 0 to 99; 100 would be stored as 0.
    int status = hDll->setDeviceVersion(hDevice, uint16_t(toBcd(major) * 256 + toBcd(minor)));
    if (status == lib::FUNCTION_MISSING)
        return false;
    logStatus("Cp210x::setDeviceVersion(..)", status);
    return status == lib::SUCCESS;
}

bool Cp210x::reset()
{
    if (!loadDll() || !hDevice)
        return false;
    // hDevice is left as it is, whatever the outcome; nothing is closed or reopened here.
    int status = hDll->reset(hDevice);
    if (status == lib::FUNCTION_MISSING)
        return false;
    logStatus("Cp210x::reset(..)", status);
    return status == lib::SUCCESS;
}

bool Cp210x::setProductString(const SString& text)
{
    // Writes to the opened device, whereas getProductString picks its device by number.
    if (!loadDll() || !hDevice)
        return false;
    int status = hDll->setProductString(hDevice, shortText(text));
    if (status == lib::FUNCTION_MISSING)
        return false;
    logStatus("Cp210x::setProductString(..)", status);
    return status == lib::SUCCESS;
}
