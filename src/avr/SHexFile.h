#pragma once
// SHexFile: Intel HEX program files to and from memory images. Byte i of an image is the
// byte at address i; bytes no record wrote are 0x00.
//
// Reading takes data records (00), the end record (01, nothing after it is read) and the
// extended segment (02) and linear (04) address records; start-address records are passed
// over. A line that is not a well-formed record (no ':', a character that is no hex digit,
// a length that does not fit the line, a wrong checksum) or a file that cannot be read
// fails the load with a message that names the line.
//
// Writing gives 16-byte data records, an extended segment address record before every
// 64 KB, lines ended by CR LF, and the end record ":00000001FF".

#include "SString.h"

class SMem;

class SHexFile {
public:
    SHexFile() = default;
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SHexFile"; }
    virtual ~SHexFile() = default;

    // Reads the file and parses it; false (with the error text) when it cannot be read or
    // parsed.
    bool load(const SString& path, SMem& out);
    // Builds the image from the text; false at the first faulty line (out then holds what
    // was read before it and is not to be used).
    bool parse(const SString& text, SMem& out);
    // Writes the image as Intel HEX; false when the file cannot be written.
    bool save(const SString& path, const SMem& image);
    // The Intel HEX text that save writes.
    static SString toText(const SMem& image);

    // Why the last load, parse or save failed; "" after a success.
    const SString& getErrorText() const { return errorText; }

    // Images beyond this size are refused (no AVR has more than a few hundred KB of flash;
    // a hostile address record must not make the reader allocate gigabytes).
    static constexpr int MAX_IMAGE_SIZE = 16 * 1024 * 1024;

private:
    bool fail(int lineNumber, const SString& reason);

    SString errorText;
};
