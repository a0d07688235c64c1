// SComPort: the program's serial port. Opens a tty by name, configures it from its
// SComPortSettings, raises DTR and RTS, and runs one reader thread per open port that hands
// every received byte to the target window (message 0x1DC8), to onByteReceived and to the
// receive ring, from which the reading operations take it. A stack of saved states lets a
// caller switch settings (or ports) for a short exchange and put everything back.
//
// Opening, closing and writing take the port's lock, so two closers close once and a write
// never meets a half-closed port. The lock is recursive: the waits inside open and close
// serve the calling thread's messages, which may use the port again.
//
// A run the user cancels ends through cancelAll: every open port is closed, so that a read
// waiting on one gives up at once, and no port opens again until allowOpen.
//
// A line that closes under the port (the programmer unplugged: a hang-up, EIO) counts as lost
// from then on: reads give up as soon as the bytes received before are taken, and the way
// that used the port reports getLineLostText instead of waiting for its time-out.
//
// Port names: a device path ("/dev/ttyUSB0", or a link to the device) is used as it is; "comN"
// is /dev/ttyS<N-1> unless the machine settings section "PortMap" names another device under
// "COMN"; any other text is a path from the current folder. A name that leads to no serial
// line is refused when the port is opened, never replaced by another port.
#pragma once

#include "SComPortSettings.h"
#include "SMem.h"
#include "SRingBuffer.h"
#include "SString.h"
#include "SStringList.h"
#include "SerialDevice.h"
#include "SerialReader.h"
#include "WinTypes.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class SComPort {
public:
    // Message sent to the target window per received byte (lParam: the byte).
    static constexpr UINT WM_COM_BYTE = 0x1DC8;

    SComPort();
    virtual ~SComPort();
    SComPort(const SComPort&) = delete;
    SComPort& operator=(const SComPort&) = delete;

    // Called on the reader thread for every received byte; the base does nothing. close()
    // is allowed here. A derived class that overrides it calls closeAndWait in its own
    // destructor, so the reader never calls into a half-destroyed object.
    virtual void onByteReceived(uint8_t byte);

    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SComPort"; }

    // ---- opening, configuration, state stack ---------------------------------------------
    // Opens and configures the port; an empty portName keeps the port of the settings.
    // Refused (false, sLastError set) while the port is open.
    bool open(const SString& portName = "", HWND target = nullptr);
    // Closes the port; unless keepState, the line configuration found at open is put back.
    // Works from any thread, the reader thread included, and never waits without limit.
    void close(bool keepState = false);
    bool setState(const SString& settingsText);
    // Applies the settings member as it is to the open port (after a caller changed its
    // baud rate, as the smart-command senders do).
    bool _setState();
    void save();
    bool restore();
    bool isOpen() const { return bOpen; }
    // Takes over the open line of another port (the device, its lock and the configuration
    // kept when it was opened), so that a way that asked the programmer something through
    // one port object goes on through another without closing and opening the line again.
    // This port's own settings are applied; the other port ends closed without touching the
    // line. Refused while this port is open or the other one is not.
    bool takeOver(SComPort& from);
    // True once the line closed under the open port (hang-up, EIO) or a write met a dead line.
    bool isLineLost() const { return bLineLost.load(); }
    // "The programmer on <port> was disconnected." for the output.
    SString getLineLostText() const;
    // True when the last open found the port held by another program or run.
    bool isBusy() const { return bBusy.load(); }
    // "The port <port> is busy: another program or run is using it." for the output.
    static SString getBusyText(const SString& port);
    // True when the last open found no serial line under the port's name (no port set, no
    // such file, not a terminal); sLastError names the port and why.
    bool isNoDevice() const { return bNoDevice.load(); }
    // True when the last open failed for a reason sLastError names (no serial line under
    // the name, no right to open it, ...), busy excepted.
    bool isOpenFailed() const { return bOpenFailed.load(); }
    // Why a port could not be opened, one wording on every way: "The port <port> cannot be
    // opened: <reason>.", the device after the port when the text stands for another file;
    // a port refused for its rights adds who may open the device (its group). error is the
    // errno of the open (EBUSY has getBusyText).
    static SString getOpenErrorText(const SString& port, const SString& device, int error);
    // For a way that could not go on: the line's own reason when it has one (lost, busy at
    // open, an open that failed), otherwise the way's line.
    SString getFailureLine(const SString& otherwise) const;

    // ---- data -------------------------------------------------------------------------------
    bool write(const void* buffer, int length);
    bool write(uint8_t byte);
    bool write(const SString& text);
    bool write(const SMem& data);
    // count bytes within timeoutMs; count -1 reads everything that arrives in that time.
    bool read(SMem& data, int timeoutMs, int count);
    bool read(SString& text, int timeoutMs, int count);
    // Until the received bytes end with the terminator (which is part of the data).
    bool readUntil(SMem& data, int timeoutMs, const SString& terminator);
    bool readUntil(SString& text, int timeoutMs, const SString& terminator);
    // One byte, 0 when none came.
    uint8_t readByte(int timeoutMs);
    // Discards everything buffered in both directions.
    void purge();
    // Command-mode exchange with the programmer's firmware at the baud rate that answers.
    bool sendSmartCmd(const SString& command, SString* answer = nullptr);

    // ---- receive ring (shared with the reader thread; these take its lock) -----------------
    bool resizeRing(int size);
    int getRingCount();
    int getRingCapacity();

    // The device file for a port name (see above).
    static SString getDevicePath(const SString& port);

    // ---- a cancelled run (from any thread) -------------------------------------------------
    // Closes every open port and refuses every open until allowOpen.
    static void cancelAll();
    static void allowOpen();
    static bool isOpenRefused();
    // The number of ports open in the process.
    static int getOpenCount();

    SString sLastError;          // text of the last failure of open, write or readByte
    SComPortSettings settings;   // the configuration in force; its port names the device
    SStringList stateList;       // saved states, the last element is the top

protected:
    // Waits up to milliseconds, pumping the calling thread's messages, until the receive
    // ring holds a byte or the port is closed; the reader thread wakes it on arrival.
    void waitForByte(int milliseconds);
    // close, then waits without limit (serving messages) until no reader thread runs any
    // more, also one that close had to give up on: for destructors.
    void closeAndWait();

    std::recursive_mutex portLock;   // over open, close and write
    bool bClosing = false;           // under portLock: a close is under way
    platform::SerialDevice device;   // open while the port handle would be non-zero
    platform::SerialReader reader;
    std::atomic<HWND> hTarget{nullptr};
    std::mutex ringLock;
    SRingBuffer ring;
    std::atomic<bool> bOpen{false};
    std::atomic<bool> bHookSuppressed{false};
    std::atomic<bool> bLineLost{false};
    std::atomic<bool> bBusy{false};
    std::atomic<bool> bNoDevice{false};
    std::atomic<bool> bOpenFailed{false};
    std::atomic<DWORD> waitingThread{0};   // a thread asleep in waitForByte
    int nLastCmdBaud = 0;

private:
    void onReaderByte(uint8_t byte);
    // The reader thread saw the line close (errno of the end).
    void onLineEnd(int error);
    // Starts the reader thread on the open device.
    bool startReader();
    // Ends an open: a port whose set-up failed (ok false) is closed again; an open one gives
    // up its own lock (held by lock) and goes on the list cancelAll closes. False, with the
    // port closed, on a failed set-up or when a cancel came meanwhile.
    bool enlist(bool ok, std::unique_lock<std::recursive_mutex>& lock);
    bool takeByte(uint8_t& byte);
    bool smartAttempt(int baud, const SString& text, SString& answer, bool& writeOk);
};
