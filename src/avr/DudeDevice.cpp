#include "DudeDevice.h"

#include "DudeConf.h"

#include "SComPort.h"
#include "SDebug.h"
#include "SRegExp.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

bool matches(const SString& text, const char* pattern)
{
    SRegExp regExp;
    return regExp.findOne(text, pattern, 0) == 0;
}

// avrdude's own port forms, which name no device file: "usb", "usb:<serial or bus>",
// "net:<host>:<port>".
bool isDudeForm(const SString& port)
{
    return matches(port, "/^usb(:.*)?$/is") || matches(port, "/^net:.*$/is");
}

SString formError(const SString& port)
{
    SString error;
    error.format("~~errorDudePortForm~~Fehler: Der Port '%1$s' ist weder ein Ger\xE4tepfad noch eine der Portangaben "
                 "von avrdude (usb, usb:..., net:...).~~Error: the port '%1$s' is neither a device path nor one of "
                 "avrdude's port forms (usb, usb:..., net:...).",
                 port.c_str());
    return error;
}

bool hasBlankOrControl(const SString& text)
{
    for (int i = 0; i < text.getLength(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text.getAt(i));
        if (c <= ' ' || c == 0x7F)
            return true;
    }
    return false;
}

// The character device is the kernel's parallel port driver (ppdev, major 99), which avrdude's
// parallel programmers open; not whether a port text names a parallel port (lptN).
bool isPpdevDevice(const struct stat& st)
{
    return major(st.st_rdev) == 99;
}

// Whether the character device is a serial line. The kernel's device table says so without
// opening it (an open raises DTR, which resets many boards); a device it does not list (a
// pseudo-terminal) is opened, without becoming our terminal and without waiting, and asked.
bool isSerialLine(const std::string& device, const struct stat& st)
{
    char sysfs[64];
    std::snprintf(sysfs, sizeof sysfs, "/sys/dev/char/%u:%u/subsystem", major(st.st_rdev), minor(st.st_rdev));
    char target[512];
    const ssize_t length = readlink(sysfs, target, sizeof target - 1);
    if (length > 0) {
        target[length] = 0;
        const char* name = std::strrchr(target, '/');
        return std::strcmp(name ? name + 1 : target, "tty") == 0;
    }
    int handle;
    do {
        handle = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (handle < 0 && errno == EINTR);
    if (handle < 0)
        return true;   // the open of the run itself names why it cannot be opened
    const bool terminal = isatty(handle) != 0;
    ::close(handle);
    return terminal;
}

} // namespace

SString DudeDevice::deviceOf(const SString& port)
{
    if (SComPortSettings::isComName(port))
        return SComPort::getDevicePath(port);
    if (SComPortSettings::isLptName(port)) {
        SString device;
        device.format("/dev/parport%d", port.mid(3).toInt() - 1);
        return device;
    }
    if (isDudeForm(port)) {
        // The form's name in lower case; what follows it (a serial number, a host) as given.
        const int colon = port.find(":");
        SString scheme = colon >= 0 ? port.left(colon) : SString(port);
        scheme.toLower();
        if (colon >= 0)
            scheme += port.mid(colon);
        return scheme;
    }
    // A device path as it is, any other text from the current folder, as the own ways take it.
    return SComPort::getDevicePath(port);
}

bool DudeDevice::check(const SString& port, SString& error)
{
    error = "";
    if (isDudeForm(port) || SComPortSettings::isLptName(port)) {
        if (!hasBlankOrControl(port))
            return true;
        error = formError(port);
        return false;
    }
    if (port.isEmpty() || port == "??") {
        error = formError(port);
        return false;
    }
    // The same words as the own ways' serial port gives for a port it cannot open.
    const SString device = deviceOf(port);
    struct stat st;
    if (stat(device.toOs().c_str(), &st) != 0) {
        error = SComPort::getOpenErrorText(port, device, errno);
        return false;
    }
    if (!S_ISCHR(st.st_mode)) {
        error = SComPort::getOpenErrorText(port, device, S_ISDIR(st.st_mode) ? EISDIR : ENOTTY);
        return false;
    }
    // A character device that is neither a serial line nor a parallel port (/dev/null,
    // /dev/zero, a sound device) would only make avrdude fail at its first ioctl.
    if (!isPpdevDevice(st) && !isSerialLine(device.toOs(), st)) {
        error = SComPort::getOpenErrorText(port, device, ENOTTY);
        return false;
    }
    return true;
}

// ---- the kind of port a programmer takes --------------------------------------------------------

SString DudeDevice::connectionOf(const SString& confText, const SString& programmer)
{
    return DudeConf(std::string(confText.getBuffer(), size_t(confText.getLength()))).connection(programmer);
}

SString DudeDevice::portKindError(const SString& port, const SString& programmer, const SString& confText)
{
    return portKindError(port, programmer, DudeConf(std::string(confText.getBuffer(), size_t(confText.getLength()))));
}

SString DudeDevice::portKindError(const SString& port, const SString& programmer, const DudeConf& conf)
{
    if (!SComPortSettings::isParallelPort(port))
        return SString();
    const SString connection = conf.connection(programmer);
    SString error;
    if (connection == "serial")
        error.format("~~errorLptNotSerial~~%1$s ist eine parallele Schnittstelle; dieser Programmer braucht eine "
                     "serielle Schnittstelle.~~%1$s is a parallel port; this programmer needs a serial port.",
                     port.c_str());
    else if (connection == "usb")
        error.format("~~errorLptNotUsb~~%1$s ist eine parallele Schnittstelle; dieser Programmer braucht einen "
                     "USB-Port (usb oder usb:...).~~%1$s is a parallel port; this programmer needs a USB port (usb or "
                     "usb:...).",
                     port.c_str());
    return error;
}

// ---- the claim on the device ------------------------------------------------------------------

DudeDevice::Lock::~Lock()
{
    release();
}

bool DudeDevice::Lock::take(const SString& port, SString& error)
{
    release();
    error = "";
    if (isDudeForm(port) || SComPortSettings::isLptName(port))
        return true;
    const std::string device = deviceOf(port).toOs();
    struct stat st;
    if (stat(device.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        return true;   // check() tells what is wrong with such a port

    int handle;
    do {
        handle = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (handle < 0 && errno == EINTR);
    if (handle < 0) {
        const int e = errno;
        if (e == EBUSY) {
            error = SComPort::getBusyText(port);
        } else {
            error = SComPort::getOpenErrorText(port, deviceOf(port), e);
        }
        return false;
    }
    if (!isatty(handle)) {
        // Only a serial line is claimed: the parallel port's driver has its own access.
        ::close(handle);
        return true;
    }
    if (flock(handle, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(handle);
        if (e == EWOULDBLOCK) {
            error = SComPort::getBusyText(port);
        } else {
            error = SComPort::getOpenErrorText(port, deviceOf(port), e);
        }
        return false;
    }
    fd = handle;
    SDebug::instance().print(SString("DudeDevice::Lock::take(..) ") + port);
    return true;
}

void DudeDevice::Lock::release()
{
    if (fd < 0)
        return;
    flock(fd, LOCK_UN);
    ::close(fd);
    fd = -1;
}
