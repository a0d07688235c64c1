#pragma once
// InputFile: one-call access to the contents of a program file (Intel HEX, ELF or raw):
// one memory's bytes, its size and a hex dump, and the conversion of an ELF file into an
// Intel HEX file with avr-objcopy. Memory names ("flash", "eeprom", "fuse", "lock") are
// taken in any case. The temporary files made here are recorded in one list for the
// process and deleted together by removeTempFiles (when the main window closes).

#include "SString.h"

class SMem;

class InputFile {
public:
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "InputFile"; }
    virtual ~InputFile() = default;

    // The memory's bytes into out; false (getLastError says why) when the file does not exist,
    // does not load or its image is larger than limit bytes (0: no limit but the readers' own).
    static bool getBinaryData(const SString& file, const SString& memoryType, SMem& out, int limit = 0);
    // Number of bytes of that memory, 0 when nothing loads (or the image is larger than
    // limit bytes, when one is given).
    static int getBinarySize(const SString& file, const SString& memoryType, int limit = 0);
    // SMem::toHexDump of that memory (of its first PREVIEW_BYTES, then a line that says how
    // many follow); "" when nothing loads.
    static SString getHexDump(const SString& file, const SString& memoryType, int bytesPerLine);
    // The same from one load: the dump and the image's size; false (getLastError says why)
    // when the file does not load or its image is larger than limit bytes (0: no limit but
    // the readers' own).
    static bool getPreview(const SString& file, const SString& memoryType, int bytesPerLine, SString& dump, int& size,
                           int limit = 0);
    static constexpr int PREVIEW_BYTES = 16 * 1024;
    // Why the last of the loads above failed (McuFile::getErrorText: the system's reason, a
    // HEX file's faulty line, a damaged ELF file); "" after a success.
    static SString getLastError();

    // Converts one memory of an ELF file (kind 0 flash, 1 EEPROM, 2 fuse, 3 lock) into a new
    // temporary Intel HEX file; its path, "" on failure (output: the tool's error text).
    static SString elf2hex(const SString& elfFile, int kind, SString& output);
    // The avr-objcopy arguments elf2hex uses for a kind and the two paths.
    static SString getObjcopyArguments(int kind, const SString& elfFile, const SString& target);

    // A new temporary file name (the file is created empty), recorded in the list.
    static SString getNewTempName();
    // Deletes every recorded file that exists; the list is gone until the next name.
    static void removeTempFiles();
    // Number of recorded names, -1 when there is no list.
    static int getTempFileCount();
};
