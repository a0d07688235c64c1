#include "DudeDevice.h"

#include "SComPort.h"
#include "SDebug.h"
#include "SError.h"
#include "SRegExp.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string osPath(const SString& path)
{
    SString copy(path);
    return std::string(copy.toUtf8());
}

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
    error.format("~~errorDudePortForm~~Fehler: Der Port '%s' ist weder ein Ger\xE4tepfad noch eine der Portangaben "
                 "von avrdude (usb, usb:..., net:...).~~Error: the port '%s' is neither a device path nor one of "
                 "avrdude's port forms (usb, usb:..., net:...).",
                 port.c_str(), port.c_str());
    return error;
}

SString openError(const SString& port, int errorNo)
{
    const SString reason = SError::getSystemText(errorNo);
    SString error;
    error.format("~~errorDudePortOpen~~Fehler: Der Port %s kann nicht ge\xF6" "ffnet werden (%s).~~Error: the port "
                 "%s cannot be opened (%s).",
                 port.c_str(), reason.c_str(), port.c_str(), reason.c_str());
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

} // namespace

SString DudeDevice::deviceOf(const SString& port)
{
    if (matches(port, "/^com[0-9]+$/i"))
        return SComPort::getDevicePath(port);
    if (matches(port, "/^lpt[0-9]+$/i")) {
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
    if (isDudeForm(port) || matches(port, "/^lpt[0-9]+$/i")) {
        if (!hasBlankOrControl(port))
            return true;
        error = formError(port);
        return false;
    }
    if (port.isEmpty() || port == "??") {
        error = formError(port);
        return false;
    }
    const SString device = deviceOf(port);
    struct stat st;
    if (stat(osPath(device).c_str(), &st) != 0) {
        const SString reason = SError::getSystemText(errno);
        error.format("~~errorDudePortMissing~~Fehler: Den Port '%s' gibt es nicht (%s: %s).~~Error: the port '%s' "
                     "does not exist (%s: %s).",
                     port.c_str(), device.c_str(), reason.c_str(), port.c_str(), device.c_str(), reason.c_str());
        return false;
    }
    if (!S_ISCHR(st.st_mode)) {
        error.format("~~errorDudePortNoDevice~~Fehler: Der Port '%s' ist kein Ger\xE4t (%s ist keine "
                     "Ger\xE4tedatei).~~Error: the port '%s' is no device (%s is no device file).",
                     port.c_str(), device.c_str(), port.c_str(), device.c_str());
        return false;
    }
    return true;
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
    if (isDudeForm(port) || matches(port, "/^lpt[0-9]+$/i"))
        return true;
    const std::string device = osPath(deviceOf(port));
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
            error = openError(port, e);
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
            error = openError(port, e);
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
