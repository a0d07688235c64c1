#pragma once
// PartFamily: what a controller's family decides, asked of the controller database once
// where the controller is chosen (a job's request, the window's choice) and handed on, so
// that the places which fill a page, judge a byte or build a command take the answer
// instead of asking again: how the part is programmed, whether its configuration bytes go
// by name (UPDI, TPI or PDI) or are the classic low, high and extended fuses, and how many
// bytes its lock has.

#include "SString.h"

struct PartFamily {
    SString mcu;         // the controller asked about, as it was given
    SString interface;   // "UPDI", "TPI" or "PDI"; "ISP" for a classic part; "" for an unknown one
    bool named = false;  // a UPDI, TPI or PDI part: its configuration bytes go by name
    int lockSize = 1;    // bytes of the lock: 4 for the 32-bit key of the AVR Dx/Ex

    // The family of that controller, from the database.
    static PartFamily of(const SString& mcu);
    // Whether a part programmed over that interface has its configuration bytes by name.
    static bool isNamedInterface(const SString& interface)
    {
        return interface == "UPDI" || interface == "TPI" || interface == "PDI";
    }
    // Made for that controller (in any case).
    bool isOf(const SString& other) const { return !mcu.isEmpty() && mcu.compare(other, true) == 0; }
    // The part's lock is a key of several bytes, which stands among its bytes by name.
    bool lockIsKey() const { return named && lockSize > 1; }
    // True when the byte of that name is one of the part's bytes by name, as the window
    // shows them: a configuration byte ("bodcfg"), or the lock where it is a key.
    bool hasNamedByte(const SString& name) const;

    bool operator==(const PartFamily& other) const
    {
        return mcu == other.mcu && interface == other.interface && named == other.named && lockSize == other.lockSize;
    }
};
