#pragma once
// The CP210x USB-to-UART bridge of the Tobrix programmers: is its driver installed and
// running, which version is it, which serial ports belong to bridges, a command in the
// programmer's command mode over a port, and the bridge maker's manufacturing library
// (device count, product string, serial number, version).
#include "Cp210xLib.h"
#include "SMapStringToString.h"
#include "SString.h"

#include <functional>

class SComPort;

class Cp210x {
public:
    Cp210x();
    Cp210x(const Cp210x&) = delete;
    Cp210x& operator=(const Cp210x&) = delete;

    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "Cp210x"; }
    virtual ~Cp210x();

    // Driver tests; the message (also kept in `message`) says what failed, "" when passed.
    bool isDriverInstalled(SString* message = nullptr);
    bool isDriverRunning(SString* message = nullptr);
    // On Linux the bridge's driver is the kernel's: true when a driver is bound to the port
    // (a device path) or the bridge's module is loaded; otherwise the message names the
    // kernel module to load.
    bool isKernelDriverThere(const SString& port, SString* message = nullptr);
    // What the kernel says of the port a run is about to use (a device path), as a line of
    // the output: the driver bound to it (the bridge's with its version, where the module
    // has one), or, for a bridge plugged in while its module is absent, the module to load.
    // "" for a port without a device of its own (a pseudo-terminal) and for one that is not
    // there (its open says so). False when the port has no device or no driver.
    bool describePortDriver(const SString& port, SString& line);
    // "%d.%d.%d.%d"; "" when the driver is not installed or has no version.
    SString getDriverVersion();
    // True when the port belongs to a bridge whose description names a Tobrix.
    bool isTobrixPort(const SString& port);
    // A command-mode exchange at 19200 baud on an open port; the answer is the text
    // between the first two 0xF7 bytes of the reply.
    bool sendSmartCommand(SComPort* port, const SString& command, SString* answer);

    // Fills ports with the serial ports of the machine (port name -> description); true
    // when there is at least one. Defined with the serial port list.
    static bool getPortList(SMapStringToString& ports, bool presentOnly, int unused = 0);
    // Replaces where getPortList takes its ports from (tests list pseudo-terminals); an
    // empty source goes back to sysfs.
    using PortListSource = std::function<void(SMapStringToString& ports)>;
    static void setPortListSource(PortListSource source);

    // The maker's library.
    bool loadDll();
    void unloadDll();
    int getNumDevices();
    bool open(int deviceNumber);
    bool close();
    SString getProductString(int deviceNumber, int options);
    SString getDeviceSerialNumber();
    bool getDeviceVersion(int& major, int& minor);
    bool setSerialNumber(const SString& text);
    bool setDeviceVersion(int major, int minor);
    bool reset();
    bool setProductString(const SString& text);

    SString message;

private:
    platform::cp210x::DeviceHandle hDevice = 0;
    platform::cp210x::Library* hDll = nullptr;
};
