// SComPortSettings: how a serial port is configured (port, baud rate, parity, data bits,
// stop bits) and its one text form "COM3,19200,N,8,1". On Linux the port is a device path
// ("/dev/ttyUSB0", a link to a device, a path from the current folder); "comN" names are
// still accepted (see SComPort::getDevicePath). The port is always the one the text names:
// no other port is put in its place, a text without a port leaves it empty.
#pragma once

#include "SString.h"

class SComPortSettings {
public:
    SComPortSettings();
    virtual ~SComPortSettings();

    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SComPortSettings"; }

    // No port, 9600 baud, no parity, 8 data bits, one stop bit; the smart-command flag stays.
    void setDefaults();
    // Reads a settings text; the port is taken as it is written (a COM-style name in lower
    // case), whatever else cannot be read keeps its default. Never fails.
    void fromString(const SString& text);
    // The settings text, upper case except for a device path ("COM1,9600,N,8,1").
    SString toString() const;
    // Reads or writes the section "ComPort" + suffix of the user settings file.
    void load(const SString& suffix = "");
    void save(const SString& suffix = "");

    // True for a COM-style name: "com" and a number, in any case.
    static bool isComName(const SString& port);
    // True when the port is given as a path (absolute or from the current folder) rather
    // than a COM-style name.
    static bool isDevicePath(const SString& port);
    // True for an LPT-style name: "lpt" and a number, in any case.
    static bool isLptName(const SString& port);
    // True for a parallel port: an LPT-style name or a parallel port's device
    // ("/dev/parport<N>").
    static bool isParallelPort(const SString& port);
    // The LPT-style name of a parallel port in lower case ("LPT1" and "/dev/parport0" give
    // "lpt1"); "" for every other port.
    static SString lptName(const SString& port);

    SString sPort;            // "com3" (lower case), a path as given, or empty (no port)
    int nBaudRate;
    int nParity;              // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int nDataBits;
    int nStopBits;            // 0 one, 1 one and a half, 2 two
    int nDefaults;            // 1 after setDefaults, 0 after fromString or a load that found a port
    bool bSendSmartCmd;       // persisted as "SendSmartCmd"
};
