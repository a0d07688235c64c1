#include "SComPort.h"

#include "RunLoop.h"
#include "SApplicationBasic.h"
#include "SDebug.h"
#include "SError.h"
#include "SFileIni.h"
#include "SFileSystem.h"
#include "SSmartCmd.h"
#include "Cp1252.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <vector>

namespace {

// Time that close gives the reader thread to end.
constexpr int kReaderStopLimitMs = 2000;
// Baud rates tried in this order when no rate is known yet.
const int kSmartBauds[] = {500000, 19200, 115200, 250000};

// Block bytes as text: a zero byte becomes 0xFF so the text carries every byte.
void bytesToText(const SMem& data, SString& text)
{
    text = "";
    const int n = data.getSize();
    if (n <= 0)
        return;
    SString raw;
    raw.reserve(n + 1);
    char* p = raw.getBuffer();
    for (int i = 0; i < n; ++i) {
        uint8_t b = data.getAt(i);
        p[i] = static_cast<char>(b == 0 ? 0xFF : b);
    }
    raw.setLength(n);
    text.append(raw);
}

// Every open port, for cancelAll. The lock is recursive: a close under way serves messages,
// which may close other ports. A port leaves the list before it takes its own lock, so the
// list's lock is never taken under a port's lock by a closer.
struct OpenPorts {
    std::recursive_mutex lock;
    std::vector<SComPort*> ports;
    std::atomic<bool> refused{false};
};

OpenPorts& openPorts()
{
    static OpenPorts list;
    return list;
}

void forget(SComPort* port)
{
    OpenPorts& list = openPorts();
    std::lock_guard<std::recursive_mutex> lock(list.lock);
    list.ports.erase(std::remove(list.ports.begin(), list.ports.end(), port), list.ports.end());
}

// The error text of an errno value, as SError gives it for system calls.
SString systemText(int error)
{
    SString text = SError::getSystemText(error);
    text.trimRight();
    return text;
}

}  // namespace

SComPort::SComPort()
{
    ring.setSize(400);
}

SComPort::~SComPort()
{
    closeAndWait();
}

void SComPort::closeAndWait()
{
    close(false);
    reader.join([] { platform::RunLoop::pumpFor(2); });
}

void SComPort::onByteReceived(uint8_t)
{
}

void SComPort::waitForByte(int milliseconds)
{
    if (milliseconds <= 0)
        return;
    waitingThread = platform::RunLoop::currentThreadId();
    // The 50 ms step only matters when a second thread waits on the same port and took the
    // wake-up.
    platform::RunLoop::pumpWhile([this] { return bOpen.load() && !bLineLost.load() && getRingCount() == 0; }, 50,
                                 milliseconds);
    waitingThread = 0;
}

SString SComPort::getDevicePath(const SString& port)
{
    if (port.isEmpty() || port.startsWith("/"))
        return port;
    SString upper(port);
    upper.toUpper();
    if (SComPortSettings::isComName(port)) {
        SApplicationBasic& app = SApplicationBasic::instance();
        if (app.openComputerConfigFile()) {
            SString mapped = app.computerConfig.getValue("PortMap", upper, "");
            mapped.trim();
            if (!mapped.isEmpty())
                return mapped;
        }
        int n = upper.mid(3).toInt();
        if (n >= 1) {
            SString path;
            path.format("/dev/ttyS%d", n - 1);
            return path;
        }
    }
    // Any other text is a path from the current folder, as a file name on the command line
    // is: a bare "ttyUSB0" is not looked for in /dev, where it may name another board's line.
    SString path = SFileSystem::getCurrentDirectory();
    if (!path.endsWith("/"))
        path += "/";
    path += port;
    return path;
}

// ---- opening and closing -------------------------------------------------------------------

void SComPort::cancelAll()
{
    OpenPorts& list = openPorts();
    list.refused = true;
    std::lock_guard<std::recursive_mutex> lock(list.lock);
    SDebug::instance().printf("SComPort::cancelAll(..) %d offene Ports", static_cast<int>(list.ports.size()));
    // Each close takes its port out of the list; the lock keeps the port alive meanwhile.
    while (!list.ports.empty()) {
        SComPort* port = list.ports.back();
        port->close(false);
        forget(port);
    }
}

void SComPort::allowOpen()
{
    openPorts().refused = false;
}

bool SComPort::isOpenRefused()
{
    return openPorts().refused.load();
}

int SComPort::getOpenCount()
{
    OpenPorts& list = openPorts();
    std::lock_guard<std::recursive_mutex> lock(list.lock);
    return static_cast<int>(list.ports.size());
}

bool SComPort::open(const SString& portName, HWND target)
{
    std::unique_lock<std::recursive_mutex> lock(portLock);
    if (isOpenRefused()) {
        sLastError = "~~userAbort~~Abbruch durch Nutzer";
        return false;
    }
    if (bOpen || bClosing || device.isOpen()) {
        // Opening twice would lose the first reader thread and the kept line configuration.
        SString text;
        text.format("~~idComPortNotOpened~~Der Port %1$s konnte nicht ge\xF6" "ffnet werden.~~Port %1$s could not be "
                    "opened.",
                    settings.sPort.c_str());
        sLastError = text;
        sLastError += " (";
        sLastError += systemText(EBUSY);
        sLastError += ")";
        return false;
    }
    hTarget = target;
    bLineLost = false;
    bBusy = false;
    bNoDevice = false;
    bOpenFailed = false;
    if (!portName.isEmpty() && portName.compare(settings.sPort) != 0)
        settings.sPort = portName;

    SString line(" ### \xF6" "ffne Serial Port ");
    line += settings.toString();
    SDebug::instance().print(line);

    if (settings.sPort.isEmpty() || settings.sPort == "??") {
        bNoDevice = true;
        bOpenFailed = true;
        sLastError = "~~errorNoPortSet~~Es ist kein Port eingestellt.~~No port is set.";
        bOpen = false;
        return false;
    }
    const SString path = getDevicePath(settings.sPort);
    SString pathUtf8(path);
    if (!device.open(pathUtf8.toUtf8())) {
        const int error = device.lastError();
        if (error == EBUSY) {
            // Held by another program or run (its lock or exclusive open).
            bBusy = true;
            sLastError = getBusyText(settings.sPort);
            bOpen = false;
            return false;
        }
        // The text names no serial line: nothing there, or something that is no terminal.
        bNoDevice = error == ENOENT || error == ENOTDIR || error == ENOTTY || error == ENXIO || error == ENODEV ||
                    error == EISDIR || error == ELOOP || error == ENAMETOOLONG;
        bOpenFailed = true;
        sLastError = getOpenErrorText(settings.sPort, path, error);
        bOpen = false;
        return false;
    }

    bool ok = _setState();
    if (ok) {
        // A pseudo-terminal has no modem lines: that is logged, not a failure.
        if (!device.raiseDtrRts()) {
            SString msg("SComPort::open(..) DTR/RTS nicht gesetzt: ");
            msg += systemText(device.lastError());
            SDebug::instance().print(msg);
        }
        ok = startReader();
    }
    return enlist(ok, lock);
}

bool SComPort::enlist(bool ok, std::unique_lock<std::recursive_mutex>& lock)
{
    if (!ok) {
        // A port that could not be set up is not left half open.
        device.restore();
        device.close();
    }
    bOpen = ok;
    if (!ok)
        return false;
    // The list's lock is never taken under the port's own: cancelAll takes them the other
    // way round.
    lock.unlock();
    OpenPorts& list = openPorts();
    {
        std::lock_guard<std::recursive_mutex> listLock(list.lock);
        list.ports.push_back(this);
    }
    // A cancel that came while the port was opening did not see it.
    if (isOpenRefused()) {
        close(false);
        sLastError = "~~userAbort~~Abbruch durch Nutzer";
        return false;
    }
    return true;
}

void SComPort::close(bool keepState)
{
    forget(this);
    std::lock_guard<std::recursive_mutex> lock(portLock);
    // A close from a message served inside this close's waits finds it under way.
    if (bClosing || !device.isOpen())
        return;
    bClosing = true;
    SDebug::instance().printf(" ### close Serial Port %s", settings.sPort.c_str());
    purge();
    // From here the port counts as closed: reads waiting on other threads give up.
    bOpen = false;

    // The reader may be sending to a window of the calling thread: keep serving messages.
    if (!reader.stop(kReaderStopLimitMs, [] { platform::RunLoop::pumpFor(2); }))
        SDebug::instance().print("SComPort::close(..) Lese-Thread endet nicht rechtzeitig");

    // Nothing waits for the line here: the close of a tty lets the kernel send what is still
    // queued, and a port can be opened again at once.
    if (!keepState)
        device.restore();
    device.close();
    bClosing = false;
}

bool SComPort::startReader()
{
    {
        std::lock_guard<std::mutex> lock(ringLock);
        ring.clear();
    }
    const bool ok = reader.start(
        device.fd(), [this](uint8_t byte) { onReaderByte(byte); }, [this](int error) { onLineEnd(error); });
    if (!ok) {
        sLastError.format("~~forPort~~F\xFCr den Port %1$s konnte kein Lese-Thread erstellt werden.~~For the port %1$s "
                          "no reading thread could be made.",
                          settings.sPort.c_str());
    }
    return ok;
}

void SComPort::onLineEnd(int error)
{
    SString msg("SComPort::readThread(..) Leitung beendet: ");
    msg += systemText(error);
    SDebug::instance().print(msg);
    bLineLost = true;
    if (const DWORD waiter = waitingThread.exchange(0))
        platform::RunLoop::wake(waiter);
}

SString SComPort::getLineLostText() const
{
    SString text;
    text.format("~~lineLost~~Der Programmer an %1$s wurde getrennt.~~The programmer on %1$s was disconnected.",
                settings.sPort.c_str());
    return text;
}

SString SComPort::getBusyText(const SString& port)
{
    SString text;
    text.format("~~errorPortBusy~~Fehler: Der Port %1$s ist belegt: ein anderes Programm oder ein anderer Lauf "
                "benutzt ihn gerade.~~Error: the port %1$s is busy: another program or run is using it.",
                port.c_str());
    return text;
}

namespace {

SString fromOsText(const char* text)
{
    SString result;
    result.append(cp1252::fromOs(text).c_str());
    return result;
}

// Who may open the device: for a port refused for its permissions, the device's group (or
// its owner alone, when the group has no read and write right) and how a user gets in.
SString permissionHint(const SString& device)
{
    struct stat st {};
    if (stat(device.toOs().c_str(), &st) != 0)
        return SString();
    // A file system mounted with nodev opens no device, whatever its mode and group say.
    struct statvfs mount {};
    if (statvfs(device.toOs().c_str(), &mount) == 0 && (mount.f_flag & ST_NODEV) != 0)
        return "~~portNodevHint~~Das Ger\xE4t liegt in einem Dateisystem, das mit nodev eingeh\xE4ngt ist: dort l\xE4sst "
               "sich kein Ger\xE4t \xF6" "ffnen, welche Rechte es auch hat. Nehmen Sie den Port unter /dev.~~The device "
               "lies on a file system mounted with nodev, where no device can be opened whatever its permissions: take "
               "the port under /dev.";
    // The reentrant look-ups: ports are opened on more than one thread.
    std::vector<char> buffer(16384);
    SString groupName;
    group groupEntry {};
    group* foundGroup = nullptr;
    if (getgrgid_r(st.st_gid, &groupEntry, buffer.data(), buffer.size(), &foundGroup) == 0 && foundGroup)
        groupName = fromOsText(foundGroup->gr_name);
    else
        groupName.format("%u", unsigned(st.st_gid));
    SString hint;
    if ((st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP)) {
        hint.format("~~portGroupHint~~Das Ger\xE4t geh\xF6rt der Gruppe %1$s: nehmen Sie sich in die Gruppe auf (sudo "
                    "adduser $USER %1$s) und melden Sie sich neu an.~~The device belongs to the group %1$s: add "
                    "yourself to that group (sudo adduser $USER %1$s) and log in again.",
                    groupName.c_str());
        return hint;
    }
    SString owner;
    passwd userEntry {};
    passwd* foundUser = nullptr;
    if (getpwuid_r(st.st_uid, &userEntry, buffer.data(), buffer.size(), &foundUser) == 0 && foundUser)
        owner = fromOsText(foundUser->pw_name);
    else
        owner.format("%u", unsigned(st.st_uid));
    hint.format("~~portOwnerHint~~Das Ger\xE4t geh\xF6rt dem Benutzer %1$s und der Gruppe %2$s, und nur sein Besitzer "
                "darf es \xF6" "ffnen (Modus %3$03o).~~The device belongs to the user %1$s and the group %2$s, and "
                "only its owner may open it (mode %3$03o).",
                owner.c_str(), groupName.c_str(), unsigned(st.st_mode & 0777));
    return hint;
}

} // namespace

SString SComPort::getOpenErrorText(const SString& port, const SString& device, int error)
{
    SString name(port);
    if (!device.isEmpty() && device.compare(port) != 0) {
        // The device the text stands for, so that a COM name or a path from the current
        // folder shows where it was looked for.
        name += " (";
        name += device;
        name += ")";
    }
    SString reason;
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        reason = "~~portMissing~~es gibt ihn nicht~~it does not exist";
        break;
    case EACCES:
    case EPERM:
        reason = "~~portDenied~~Zugriff verweigert~~permission denied";
        break;
    case ENOTTY:
        reason = "~~portNoSerialLine~~er ist keine serielle Schnittstelle~~it is no serial line";
        break;
    default:
        reason = systemText(error);
        break;
    }
    SString text;
    text.format("~~errorPortOpen~~Der Port %1$s kann nicht ge\xF6" "ffnet werden: %2$s.~~The port %1$s cannot be "
                "opened: %2$s.",
                name.c_str(), reason.c_str());
    if (error == EACCES || error == EPERM) {
        const SString hint = permissionHint(device.isEmpty() ? port : device);
        if (!hint.isEmpty()) {
            text += " ";
            text += hint;
        }
    }
    return text;
}

SString SComPort::getFailureLine(const SString& otherwise) const
{
    if (isLineLost())
        return getLineLostText();
    if (isBusy())
        return getBusyText(settings.sPort);
    if (isOpenFailed())
        return sLastError;
    return otherwise;
}

bool SComPort::takeOver(SComPort& from)
{
    if (&from == this)
        return false;
    // The other port first, under its own lock: its reader stops and its device is taken out.
    platform::SerialDevice line;
    SString portName;
    bool lost = false;
    forget(&from);
    {
        std::lock_guard<std::recursive_mutex> lock(from.portLock);
        if (from.bClosing || !from.device.isOpen())
            return false;
        from.bOpen = false;
        if (!from.reader.stop(kReaderStopLimitMs, [] { platform::RunLoop::pumpFor(2); }))
            SDebug::instance().print("SComPort::takeOver(..) Lese-Thread endet nicht rechtzeitig");
        line.adopt(from.device);
        portName.append(from.settings.sPort);
        lost = from.bLineLost.load();
        std::lock_guard<std::mutex> ringGuard(from.ringLock);
        from.ring.clear();
    }

    std::unique_lock<std::recursive_mutex> lock(portLock);
    if (bOpen || bClosing || device.isOpen() || isOpenRefused()) {
        // Nowhere to go: the line closes as a close of the other port would have closed it.
        line.restore();
        line.close();
        sLastError = isOpenRefused() ? SString("~~userAbort~~Abbruch durch Nutzer") : SString();
        return false;
    }
    device.adopt(line);
    settings.sPort = portName;
    hTarget = nullptr;
    bLineLost = lost;
    SDebug::instance().print(SString(" ### \xFC") + "bernehme Serial Port " + settings.toString());
    return enlist(_setState() && startReader(), lock);
}

bool SComPort::_setState()
{
    if (!device.isOpen()) {
        SError::instance().messageBox("~~noAccess~~SComPort::_setState(..) Zugriff auf nicht ge\xF6" "ffneten Port.", 0,
                                      SError::kCaption, MB_ICONERROR);
        return false;
    }
    platform::SerialLine line;
    line.baud = settings.nBaudRate > 0 ? static_cast<unsigned>(settings.nBaudRate) : 0;
    line.dataBits = settings.nDataBits;
    line.parity = settings.nParity;
    line.stopBits = settings.nStopBits == 0 ? 1 : 2;   // one and a half stop bits become two
    if (!device.configure(line)) {
        sLastError.format("~~port~~Der Port %1$s konnte nicht konfiguriert werden.(%2$s)~~The port %1$s could not be "
                          "configured.(%2$s)",
                          settings.sPort.c_str(), systemText(device.lastError()).c_str());
        return false;
    }
    // No settle time: the driver has the new rate when the call returns, and the programmers
    // take bytes at once after a change of rate.
    return true;
}

bool SComPort::setState(const SString& settingsText)
{
    settings.fromString(settingsText);
    bool ok = _setState();
    if (ok) {
        SString msg("SComPort::setState(..) newState = ");
        msg += settings.toString();
        SDebug::instance().print(msg);
    }
    return ok;
}

// ---- state stack ------------------------------------------------------------------------------

void SComPort::save()
{
    SString state;
    state.format("%s,%016lld,", device.isOpen() ? "1" : "0",
                 static_cast<long long>(reinterpret_cast<intptr_t>(hTarget.load())));
    state += settings.toString();
    stateList.add(state);
    SString msg("speichere ");
    msg += state;
    SDebug::instance().print(msg);
}

bool SComPort::restore()
{
    if (stateList.getCount() == 0) {
        SDebug::instance().print("Fehler: SComPort::restore() Aufruf ohne dass States vorhanden sind.");
        return false;
    }
    SString state;
    state.append(stateList.getAt(stateList.getCount() - 1));
    stateList.removeAt(stateList.getCount() - 1);
    if (state.isEmpty()) {
        SString msg("Fehler: SComPort::restore() leerer State: ");
        msg += state;
        SDebug::instance().print(msg);
        return false;
    }

    HWND target = reinterpret_cast<HWND>(static_cast<intptr_t>(state.mid(2, 16).toLong()));
    SString saved;
    saved.append(state.mid(19));
    const bool wasOpen = state.getAt(0) == '1';
    // Prefix comparison: the saved text carries more after the port. Paths are compared
    // with their case, COM-style names without.
    const bool samePort = SComPortSettings::isDevicePath(settings.sPort)
                              ? saved.startsWith(settings.sPort)
                              : saved.startsWith(settings.sPort, true);

    bool result;
    if (!samePort) {
        close();
        settings.fromString(saved);
        result = wasOpen ? open("", target) : true;
    } else if (device.isOpen()) {
        if (wasOpen) {
            hTarget = target;
            result = setState(saved);
        } else {
            close();
            settings.fromString(saved);
            result = true;
        }
    } else {
        settings.fromString(saved);
        result = wasOpen ? open("", target) : true;
    }

    SString msg("restore ");
    msg += state;
    SDebug::instance().print(msg);
    return result;
}

// ---- reader thread -----------------------------------------------------------------------------

void SComPort::onReaderByte(uint8_t byte)
{
    // Fixed order: the window first, then the hook, then the ring.
    HWND target = hTarget.load();
    if (target)
        platform::RunLoop::send(target, WM_COM_BYTE, 0, static_cast<LPARAM>(byte));
    if (!bHookSuppressed.load())
        onByteReceived(byte);
    {
        std::lock_guard<std::mutex> lock(ringLock);
        if (ring.getCapacity() > 0)
            ring.put(byte);
    }
    if (const DWORD waiter = waitingThread.exchange(0))
        platform::RunLoop::wake(waiter);
}

bool SComPort::takeByte(uint8_t& byte)
{
    std::lock_guard<std::mutex> lock(ringLock);
    return ring.get(&byte, 1);
}

bool SComPort::resizeRing(int size)
{
    std::lock_guard<std::mutex> lock(ringLock);
    return ring.setSize(static_cast<uint32_t>(size < 0 ? 0 : size));
}

int SComPort::getRingCount()
{
    std::lock_guard<std::mutex> lock(ringLock);
    return ring.getCount();
}

int SComPort::getRingCapacity()
{
    std::lock_guard<std::mutex> lock(ringLock);
    return ring.getCapacity();
}

// ---- writing -------------------------------------------------------------------------------------

bool SComPort::write(const void* buffer, int length)
{
    std::lock_guard<std::recursive_mutex> lock(portLock);
    if (bClosing || !device.isOpen()) {
        sLastError = "~~errorWritingComPort~~Fehler beim Schreiben auf den COM-Port: Zugriff auf nicht ge\xF6"
                     "ffneten Port.\r\nBitte verwenden Sie zuerst SComPort::open(..)";
        return false;
    }
    size_t written = 0;
    const size_t count = length > 0 ? static_cast<size_t>(length) : 0;
    // The time limit of the design: 1 ms per byte plus one second.
    bool ok = device.write(buffer, count, static_cast<int>(count) + 1000, written);
    if (!ok) {
        const int error = device.lastError();
        sLastError = systemText(error);
        // A line that hung up (a pseudo-terminal whose other side closed, a USB adapter
        // unplugged) takes no more bytes.
        if (error == EIO || error == ENXIO || error == ENODEV || error == EPIPE)
            bLineLost = true;
    }
    SDebug::instance().printf("SComPort::write(..) dwNumBytesWritten: %d", static_cast<int>(written));
    return ok;
}

bool SComPort::write(uint8_t byte)
{
    return write(&byte, 1);
}

bool SComPort::write(const SString& text)
{
    return write(text.getBuffer(), text.getLength());
}

bool SComPort::write(const SMem& data)
{
    return write(data.getBuffer(), data.getSize());
}

// ---- reading -------------------------------------------------------------------------------------

bool SComPort::read(SMem& data, int timeoutMs, int count)
{
    const bool readAll = count == -1;
    data.setSize(static_cast<uint32_t>(readAll ? 1000 : (count > 0 ? count : 0)));
    if (count == 0)
        return true;
    if (timeoutMs < 1) {
        if (readAll)
            data.setSize(0);
        return false;
    }
    const DWORD started = platform::RunLoop::tickCount();
    int remaining = timeoutMs;
    int received = 0;
    // The ring is emptied once more after the last wait: the thread may have been kept from
    // looking (a message handled while waiting, a busy machine) while the bytes came in time.
    for (;;) {
        if (!bOpen.load()) {
            if (readAll)
                data.setSize(static_cast<uint32_t>(received));
            return false;
        }
        // Seen before the ring is emptied: the reader puts every byte in before it ends.
        const bool lost = bLineLost.load();
        uint8_t byte;
        while (received != count && takeByte(byte)) {
            if (readAll && data.getSize() <= received + 1)
                data.setSize(static_cast<uint32_t>(data.getSize() + 1000));
            data.setAt(received, byte);
            ++received;
        }
        if (received == count)
            return true;
        if (lost) {
            // Every byte that came before the line closed is taken: nothing more will come.
            if (readAll)
                data.setSize(static_cast<uint32_t>(received));
            return readAll && received > 0;
        }
        if (remaining < 1)
            break;
        waitForByte(remaining);
        remaining = timeoutMs - int(platform::RunLoop::tickCount() - started);
    }
    if (readAll) {
        // What arrived, without padding.
        data.setSize(static_cast<uint32_t>(received));
        return received > 0;
    }
    return false;
}

bool SComPort::read(SString& text, int timeoutMs, int count)
{
    text = "";
    SMem data;
    bool ok = read(data, timeoutMs, count);
    bytesToText(data, text);
    return ok;
}

bool SComPort::readUntil(SMem& data, int timeoutMs, const SString& terminator)
{
    if (terminator.isEmpty())
        return read(data, timeoutMs, -1);
    const int termLength = terminator.getLength();
    const auto* term = reinterpret_cast<const uint8_t*>(terminator.getBuffer());
    data.setSize(500);
    int received = 0;
    bool matched = false;
    const DWORD started = platform::RunLoop::tickCount();
    int remaining = timeoutMs;
    // As in read(): the ring is emptied once more after the last wait.
    while (timeoutMs >= 1) {
        if (!bOpen.load()) {
            data.setSize(static_cast<uint32_t>(received));
            return false;
        }
        const bool lost = bLineLost.load();
        uint8_t byte;
        while (!matched && takeByte(byte)) {
            data.ensureSize(received + 1, 500, -1);
            data.setAt(received, byte);
            ++received;
            // Compare the tail, so "\r\n" is found at the end of "\r\r\n" as well.
            matched = received >= termLength &&
                      std::memcmp(data.getBuffer() + received - termLength, term, static_cast<size_t>(termLength)) == 0;
        }
        if (matched || lost || remaining < 1)
            break;
        waitForByte(remaining);
        remaining = timeoutMs - int(platform::RunLoop::tickCount() - started);
    }
    data.setSize(static_cast<uint32_t>(received));
    return matched;
}

bool SComPort::readUntil(SString& text, int timeoutMs, const SString& terminator)
{
    text = "";
    SMem data;
    bool ok = readUntil(data, timeoutMs, terminator);
    bytesToText(data, text);
    return ok;
}

uint8_t SComPort::readByte(int timeoutMs)
{
    sLastError = "";
    if (!bOpen) {
        sLastError = "~~errorReadingComPort~~Fehler beim Lesen vom COM-Port: Zugriff auf nicht ge\xF6"
                     "ffneten Port.\r\nBitte verwenden Sie zuerst SComPort::open(..)~~Error reading from the serial "
                     "port: the port is not open.\r\nPlease use SComPort::open(..) first";
        return 0;
    }
    SMem data;
    if (!read(data, timeoutMs, 1))
        return 0;
    return data.getAt(0);
}

void SComPort::purge()
{
    if (device.isOpen())
        device.purge();
    std::lock_guard<std::mutex> lock(ringLock);
    ring.clear();
}

// ---- smart command ------------------------------------------------------------------------------

bool SComPort::smartAttempt(int baud, const SString& text, SString& answer, bool& writeOk)
{
    SString format(settings.sPort);
    format += ",9600,N,8,1";
    settings.fromString(format);
    bool readOk = SSmartCmd::exchange(*this, baud, text, 200, answer, &writeOk);
    return readOk && answer.findChar(static_cast<char>(0xB1)) >= 0;
}

bool SComPort::sendSmartCmd(const SString& command, SString* answer)
{
    if (!bOpen)
        return false;
    save();
    const SString text = SSmartCmd::buildFrame(command);

    const int capacity = getRingCapacity();
    if (capacity < 100)
        resizeRing(100);
    hTarget = nullptr;
    bHookSuppressed = true;

    SString answerText;
    bool valid = false;
    bool writeOk = false;
    bool tryOthers = true;
    if (nLastCmdBaud > 0) {
        valid = smartAttempt(nLastCmdBaud, text, answerText, writeOk);
        if (valid)
            tryOthers = false;
        else if (writeOk)
            nLastCmdBaud = 0;   // the known rate no longer answers: search again
        else
            tryOthers = false;  // the port does not take data at all
    }
    if (tryOthers) {
        for (int baud : kSmartBauds) {
            valid = smartAttempt(baud, text, answerText, writeOk);
            if (valid) {
                nLastCmdBaud = baud;
                break;
            }
        }
    }

    bHookSuppressed = false;
    purge();
    resizeRing(capacity);
    restore();

    SString msg("SComPort::sendSmartCmd( ");
    msg += command;
    msg += " ) answer=";
    msg += answerText;
    SDebug::instance().print(msg);
    if (answer)
        *answer = answerText;
    // Only an answer that carries 0xB1 counts as one.
    return valid;
}
