#pragma once
// DudeCommand: the avrdude command line as every avrdude run of the program builds it (burn,
// read, the fuse editor's jobs, the searches). One place decides the program, the head
// (-p the part's avrdude name, -c the programmer, -P the port's device, -B 10 for the JTAG
// ICE in ISP mode) and the tail (-u for an avrdude before 7, -q as quiet as the run wants
// its output), so that every run of one burn talks to the chip in the same way. It also
// reads avrdude's signature line, the one line every caller looks for in the same words.

#include "SString.h"
#include "SStringList.h"

class DudeCommand {
public:
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "DudeCommand"; }
    virtual ~DudeCommand() = default;

    // How much avrdude says: every line with its progress bars, its messages without bars
    // (-q), only its warnings and errors (-q -q), or every line and the USB devices it
    // opens (-q -v, the USB search's listing).
    enum class Output { Bars, Messages, Quiet, Listing };

    // mcu: the controller's name (its avrdude part is looked up); programmer: avrdude's
    // programmer id; port: the port text the user chose.
    DudeCommand(const SString& program, const SString& mcu, const SString& programmer, const SString& port);

    // The avrdude program of the setting dudePath, or of PATH; "avrdude" when none is found.
    static SString programFor(const SString& dudePath);

    // -p <part> -c <programmer> -P <device> [-B 10]
    SStringList head() const;
    // [-u] and the -q/-v of output.
    SStringList tail(Output output) const;
    // head, the operations, tail.
    SStringList arguments(const SStringList& operations, Output output) const;

    // The signature on avrdude's "Device signature = 0x1e9307" line, in lower case with its
    // 0x ("0x1e9307"); "" for any other line.
    static SString signatureIn(const SString& line);

    SString program;      // the avrdude to run
    SString part;         // avrdude's name of the controller (-p)
    SString programmer;   // avrdude's programmer id (-c)
    SString port;         // the port text the user chose (its device goes to -P)
};
