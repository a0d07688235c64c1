#pragma once
// SHexFile: Intel HEX program files to and from memory images. Byte i of an image is the
// byte at address i; bytes no record wrote are 0xFF (erased memory), and getSpans tells
// which addresses the records gave.
//
// Reading takes data records (00), the end record (01, nothing after it is read) and the
// extended segment (02) and linear (04) address records; start-address records (03, 05)
// are passed over. A UTF-8 byte-order mark before the first line and blank lines are
// skipped. A line that is not a well-formed record (no ':', a character that is no hex
// digit, a length that does not fit the line, a wrong checksum, an unknown record type,
// data beyond the limit) or a file that cannot be read fails the load with a message that
// names the line. A data record that gives other bytes for addresses an earlier record gave
// wins (as avr-objcopy takes it); getOverlaps names both lines and the addresses.
//
// Writing gives 16-byte data records, an extended segment address record before every
// 64 KB, lines ended by CR LF, and the end record ":00000001FF". Given spans, only their
// bytes are written, each 64 KB block with its address record.

#include "ImageSpans.h"
#include "SString.h"

#include <cstdint>
#include <vector>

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
    bool save(const SString& path, const SMem& image, const ImageSpans& spans);
    // The Intel HEX text that save writes.
    static SString toText(const SMem& image);
    static SString toText(const SMem& image, const ImageSpans& spans);

    // Why the last load, parse or save failed; "" after a success.
    const SString& getErrorText() const { return errorText; }
    // The faulty line of the last load or parse (0 when none) and what is wrong with it
    // (for a file that could not be read: the system's reason).
    int getErrorLine() const { return errorLine; }
    const SString& getErrorReason() const { return errorReason; }
    // The last load or parse failed at data beyond the limit set.
    bool isBeyondLimit() const { return beyondLimit; }

    // Data beyond this many bytes fails the load at its line (the memory's size);
    // MAX_IMAGE_SIZE when not set.
    void setLimit(int bytes) { limit = bytes > 0 && bytes < MAX_IMAGE_SIZE ? bytes : MAX_IMAGE_SIZE; }
    // After a successful load or parse: the end record was read.
    bool hasEndRecord() const { return ended; }
    // After a successful load or parse: the data records followed one another from address
    // 0 without a gap, so the image holds no byte that the file did not give.
    bool isContiguous() const { return contiguous; }
    // After a successful load or parse: the addresses the data records gave.
    const ImageSpans& getSpans() const { return spans; }

    // Addresses [begin, end) that both line and earlierLine gave, where line gave at least
    // one other byte (earlierLine 0 when that line is not known any more: a file of very
    // many scattered records).
    struct Overlap {
        int line;
        int earlierLine;
        uint32_t begin;
        uint32_t end;
    };
    // After a successful load or parse: the first MAX_OVERLAPS such overlaps, and how many
    // lines overwrote other bytes in all.
    const std::vector<Overlap>& getOverlaps() const { return overlaps; }
    int getOverlapLines() const { return overlapLines; }
    static constexpr int MAX_OVERLAPS = 10;

    // Images beyond this size are refused (no AVR has more than a few hundred KB of flash;
    // a hostile address record must not make the reader allocate gigabytes).
    static constexpr int MAX_IMAGE_SIZE = 16 * 1024 * 1024;

private:
    bool fail(int lineNumber, const char* reason, uint32_t beyond);
    void reset();

    SString errorText;
    SString errorReason;
    int errorLine = 0;
    int limit = MAX_IMAGE_SIZE;
    bool ended = false;
    bool contiguous = true;
    bool beyondLimit = false;
    ImageSpans spans;
    std::vector<Overlap> overlaps;
    int overlapLines = 0;
};
