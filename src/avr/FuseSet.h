#pragma once
// FuseSet: the fuse and lock bytes one burn writes, in the order they are written, each with
// its name ("lfuse", "hfuse", "efuse", "lock"; the names avrdude and the programmers use) and
// its value. It is made once, from the settings or from the text form "lfuse=0xE1;lock=0x3F",
// and handed to whichever way burns it.

#include "SString.h"

#include <cstdint>
#include <vector>

class FuseSet {
public:
    struct Byte {
        SString name;
        uint8_t value = 0;
        // A value of more than one byte (the AVR Dx/Ex lock key), low byte first; value is its
        // first byte. Empty for a single byte.
        std::vector<uint8_t> wide;
    };

    // Reads the text form: entries "name=value" separated by ";", a value "0x" with one or
    // two hexadecimal digits or a decimal number up to 255, or several such bytes separated
    // by "," (a wide value, low byte first). False, and fuses empty, when an entry has no
    // name or a value is no byte (nothing of such a text may reach the chip); error then
    // names the entry.
    static bool parse(const SString& text, FuseSet& fuses, SString& error);

    // A byte as a fuse file gives it: exactly two hexadecimal digits, with or without "0x"
    // before them ("54", "0x02"); nothing else, so that no value carries a second byte.
    static bool parseFileValue(const SString& text, uint8_t& value);
    // A byte's name as the text form takes it: letters, digits and "_", nothing else.
    static bool isByteName(const SString& name);

    // A byte as a field of the Files page shows it: two hex digits, a lock key as one number of
    // all its digits, high byte first ("5CC5C55C").
    static SString fieldText(const Byte& byte);
    // The text form of such a field's value ("0x54", a key's bytes low first
    // "0x5C,0xC5,0xC5,0x5C") for a byte of size bytes, or "0x" and the field as typed when it
    // holds no such value (the burn refuses it, naming it).
    static SString fieldValue(const SString& typed, int size);

    void add(const SString& name, uint8_t value) { bytes.push_back({name, value, {}}); }
    void add(const SString& name, const std::vector<uint8_t>& value)
    {
        bytes.push_back({name, value.empty() ? uint8_t(0) : value.front(), value.size() > 1 ? value : std::vector<uint8_t>()});
    }
    bool isEmpty() const { return bytes.empty(); }
    // The text form, values as "0x" and two capital digits: "lfuse=0xE1;hfuse=0xD9"; a wide
    // value as its bytes, low first: "lock=0x5C,0xC5,0xC5,0x5C".
    SString text() const;

    std::vector<Byte>::const_iterator begin() const { return bytes.begin(); }
    std::vector<Byte>::const_iterator end() const { return bytes.end(); }

private:
    std::vector<Byte> bytes;
};
