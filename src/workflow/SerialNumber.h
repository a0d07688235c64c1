#pragma once
// SerialNumber: a number of its own for every board a production run burns. The numbers come
// from a counter file that holds the next one as plain decimal text. take() hands out that
// number and writes the one after it, under a lock on the file (a lock file beside it), through
// a new file renamed over the old one, both written through to the disk, before the number is
// handed out: a number that may reach a chip is never handed out again, whatever ends the
// process or however many processes take numbers at once. Gaps are allowed. A lot ends at its
// last number: past it no number is handed out. A counter on a file system whose locks other
// machines do not see (FUSE, NFS without lock manager) is refused. The lock file and the new counter file follow
// their folder (SharedFile): a counter in a setgid folder of mode 2775 serves its whole group.
//
// The number goes into a memory image at a place ("eeprom:0x10", "flash:0x7FF0", "userrow:0")
// in a format: u16le, u32le, u32be, or a text with one %0Nd ("ZT-%06d") written as ASCII
// without a terminator.

#include "SString.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class SerialNumber {
public:
    // Where the number goes: "flash", "eeprom" or "userrow", and the address of its first byte.
    struct Place {
        SString memory;
        uint32_t address = 0;
    };
    struct Format {
        enum Kind { U16LE, U32LE, U32BE, TEXT };
        Kind kind = U32LE;
        std::string before;   // TEXT: the text around the number
        std::string after;
        int width = 0;        // TEXT: the digits of the number, leading zeros included
    };

    // "memory:address", the address decimal or 0x hexadecimal. False with the reason.
    static bool parsePlace(const SString& text, Place& place, SString& error);
    static bool parseFormat(const SString& text, Format& format, SString& error);
    // The bytes the number takes in the image (the same for every number).
    static int sizeOf(const Format& format);
    // The number's bytes; false with the reason when it does not fit the format.
    static bool encode(const Format& format, uint64_t number, std::vector<uint8_t>& bytes, SString& error);
    // The number as the format writes it, for people: "ZT-001005" or "1005".
    static SString shown(const Format& format, uint64_t number);

    // The next number the counter file holds, read without taking it (what the window shows).
    static bool peek(const SString& counterFile, uint64_t& next, SString& error);
    // Before the first byte of a burn: the counter's next number (next) can be taken, within
    // the lot (at most last), and the counter can be advanced (its lock taken, a new file made
    // beside it). False with the reason.
    static bool check(const SString& counterFile, uint64_t last, uint64_t& next, SString& error,
                      int lockWaitMs = 30000);
    // Takes the counter file's number and writes the next one durably before returning it.
    // False, with the reason, when the number could not be taken (a number past last is
    // not, and number then gets the counter's number past the lot): then nothing may be
    // burnt. lockWaitMs: how long another process's hold on the counter is waited for.
    // record, when given, writes the number's record before the counter moves, under the
    // counter's lock; when it fails (false with the reason) the counter keeps the number.
    static bool take(const SString& counterFile, uint64_t& number, SString& error, int lockWaitMs = 30000,
                     uint64_t last = UINT64_MAX, const std::function<bool(uint64_t, SString&)>& record = {});
    // The line that says a lot is done: its last number was handed out.
    static SString lotDoneText(uint64_t last, uint64_t next);
};
