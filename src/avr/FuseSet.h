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
    };

    // Reads the text form: entries "name=value" separated by ";", a value "0x" with one or
    // two hexadecimal digits or a decimal number up to 255. False when a value is no byte
    // (nothing of such a text may reach the chip); error then names the entry.
    static bool parse(const SString& text, FuseSet& fuses, SString& error);

    void add(const SString& name, uint8_t value) { bytes.push_back({name, value}); }
    bool isEmpty() const { return bytes.empty(); }
    // The text form, values as "0x" and two capital digits: "lfuse=0xE1;hfuse=0xD9".
    SString text() const;

    std::vector<Byte>::const_iterator begin() const { return bytes.begin(); }
    std::vector<Byte>::const_iterator end() const { return bytes.end(); }

private:
    std::vector<Byte> bytes;
};
