#pragma once
// McuFile: one memory of a program file (flash, EEPROM, fuse or lock bytes) as an image.
// The file's first bytes choose the reader: 0x7F 'E' 'L' 'F' an ELF file (SElfFile), ':'
// Intel HEX (SHexFile; it holds one memory, whatever was asked for), anything else a raw
// image taken as it is.

#include "SString.h"

class SMem;

class McuFile {
public:
    McuFile() = default;
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "McuFile"; }
    virtual ~McuFile() = default;

    // Memory names: "flash", "eeprom", "fuse", "lock" (and "fuses" for an ELF file's fuse
    // and lock bytes together). True when an image was produced.
    bool load(const SString& path, const SString& memoryName, SMem& out);

    // Why the last load failed ("" when it did not, or the file is missing).
    const SString& getErrorText() const { return errorText; }

private:
    SString errorText;
};
