#pragma once
// McuFile: one memory of a program file (flash, EEPROM, fuse or lock bytes) as an image.
// This is the one loader every burn way and the previews use, so that none can disagree
// about what a file holds. The kind is decided by the file's name and its content:
//
//   - anything that is not a regular file (a folder, a FIFO, a device) is refused before it
//     is opened;
//   - a name ending in .hex, .eep or .ihx promises Intel HEX: the file is read as such or
//     refused (SHexFile; it holds one memory, whatever was asked for);
//   - 0x7F 'E' 'L' 'F' is an ELF file (SElfFile), which must be made for the AVR; a name
//     ending in .elf promises one;
//   - other content whose first record line (after a UTF-8 byte-order mark and blank lines)
//     is an Intel HEX record is read as Intel HEX;
//   - Motorola S-records are refused rather than taken as raw bytes;
//   - anything else is a raw image taken as it is.
//
// An Intel HEX file must end with its end record: a file cut at a line boundary is refused.
// With a limit, a raw file larger than it is refused before it is read, and a HEX record
// beyond it at its line.

#include "ImageSpans.h"
#include "SString.h"

#include <cstdint>
#include <vector>

class SMem;

class McuFile {
public:
    enum Kind { KIND_NONE, KIND_HEX, KIND_ELF, KIND_RAW };

    McuFile() = default;
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "McuFile"; }
    virtual ~McuFile() = default;

    // Memory names: "flash", "eeprom", "fuse", "lock" (and "fuses" for an ELF file's fuse
    // and lock bytes together). True when an image was produced (an empty file gives an
    // empty image).
    bool load(const SString& path, const SString& memoryName, SMem& out);

    // The memory's size in bytes: a larger image is refused (0: only the readers' own limits).
    void setLimit(int bytes) { limit = bytes > 0 ? bytes : 0; }

    // Why the last load failed, without the file's name: the system's reason, a faulty line
    // of a HEX file ("Zeile 12: ..."), a file that is not what its name promises. "" after a
    // success.
    const SString& getErrorText() const { return errorText; }
    // The last load failed because the image is larger than the limit (getImageSize tells by
    // how much; for a HEX file the error text names the line).
    bool isTooLarge() const { return tooLarge; }
    // The image's size, or for a raw file refused by the limit the file's size.
    int64_t getImageSize() const { return imageSize; }
    // Size of the file itself, -1 when it could not be examined.
    int64_t getFileSize() const { return fileSize; }
    // The kind the last load decided on.
    Kind getKind() const { return kind; }
    // After a successful load: the file holds exactly the image, in the form its kind is
    // read in everywhere (a HEX file without a byte-order mark or lines before its records
    // whose records leave no gap; a raw image), so another reader takes the same bytes.
    bool isPlain() const { return plain; }
    // After a successful load: the addresses of the image that the file gives. The bytes
    // between them (gaps of a HEX file, room between an ELF file's sections) are 0xFF in the
    // image and are no part of the file.
    const ImageSpans& getSpans() const { return spans; }
    // After a successful load: what the user should hear about the file although it loads
    // (HEX records that give other bytes for addresses an earlier record gave: the later
    // bytes are taken), one line each, without the file's name.
    const std::vector<SString>& getNotes() const { return notes; }

    // True for a name that promises Intel HEX (.hex, .eep, .ihx, in any case).
    static bool isHexName(const SString& path);
    // "" when the path is a regular file; else why it cannot be a program file (the
    // system's reason, or that it is a folder, a FIFO or a device). size gets its size.
    static SString checkRegularFile(const SString& path, int64_t* size = nullptr);

    // ELF files larger than this are refused unread (an AVR program's ELF file, debug
    // information included, stays far below it).
    static constexpr int64_t MAX_ELF_FILE_SIZE = 32 * 1024 * 1024;

    struct Kept;

private:
    bool loadFile(const SString& path, const SString& memoryName, SMem& out);
    bool loadElf(const SString& path, const SString& memoryName, SMem& out);
    bool loadHex(const SString& path, bool preamble, SMem& out);
    bool loadRaw(const SString& path, SMem& out);

    SString errorText;
    int limit = 0;
    bool tooLarge = false;
    int64_t imageSize = 0;
    int64_t fileSize = -1;
    Kind kind = KIND_NONE;
    bool plain = false;
    ImageSpans spans;
    std::vector<SString> notes;
};
