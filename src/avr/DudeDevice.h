#pragma once
// DudeDevice: the port of an avrdude run as every avrdude run of the program takes it. The
// port text the user chose becomes the device avrdude opens ("comN" its tty, "lptN"
// /dev/parport<N-1>); it is checked before avrdude gets it, so that only a device path or
// one of avrdude's own port forms (usb, usb:..., net:...) reaches its -P option; and for
// the length of the run the port is held with the same exclusive lock the program's own
// drivers take, so that no second run and no driver talks to it meanwhile.

#include "SString.h"

class DudeConf;
class DudeDevice {
public:
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "DudeDevice"; }
    virtual ~DudeDevice() = default;

    // The device avrdude opens for a port text: "comN" its tty (machine setting PortMap),
    // "lptN" /dev/parport<N-1>, "usb"/"usb:..."/"net:..." in lower case up to the first
    // colon; an absolute path stays as it is, any other text is a path from the current
    // folder (a bare "ttyUSB0" is not looked for in /dev).
    static SString deviceOf(const SString& port);

    // Checks a port text before avrdude is given it; true when it may be used, else error
    // says why, naming the port. Taken: avrdude's forms usb, usb:..., net:..., a parallel
    // port lptN (its driver is checked on its own), and every other port whose device
    // (deviceOf) is a serial line or a parallel port; any other file or device is refused
    // with the words the own ways use ("... it is no serial line").
    static bool check(const SString& port, SString& error);

    // The kind of port avrdude.conf's entry of the programmer asks for, read as DudeConf reads
    // the file (DudeConf::connection: the last definition of an id wins, a parent's when it
    // names none); "" when the text has no such entry or it says nothing.
    static SString connectionOf(const SString& confText, const SString& programmer);
    // A parallel port ("lptN", "/dev/parportN") given to a programmer whose entry in the
    // avrdude.conf asks for a serial or a USB port: the line that says so; "" for every
    // other case.
    static SString portKindError(const SString& port, const SString& programmer, const DudeConf& conf);
    static SString portKindError(const SString& port, const SString& programmer, const SString& confText);

    // The exclusive claim on the port's device for one avrdude run or a burn of several.
    // Only a terminal device is claimed (a flock, as the own drivers take it besides
    // TIOCEXCL, which avrdude's own open would meet); any other port is left as it is.
    class Lock {
    public:
        Lock() = default;
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

        // Claims the device of the port text; false when it is busy or cannot be opened,
        // with error naming the port and the reason.
        bool take(const SString& port, SString& error);
        void release();
        bool isHeld() const { return fd >= 0; }
        // The descriptor held on the device (never read), -1 when none: its hang-up tells
        // that the programmer has gone.
        int descriptor() const { return fd; }

    private:
        int fd = -1;
    };
};
