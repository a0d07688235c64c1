#pragma once
// ConfigWarnings: what a value of a controller's fuse, configuration or lock byte does that
// cuts off programming or locks the chip, in the controller database's own words: its
// FuseWarning entries (byte n, mask, value, text; n counts the FUSE list of a UPDI, TPI or PDI
// part, low 0, high 1, extended 2 of a classic one) and the lock's warning for every value whose
// locking bits differ from the unlocked one. The fuse editor warns with the same entries; every
// other way that writes these bytes (a burn, a batch run) asks or says the same.

#include "FuseSet.h"
#include "SString.h"
#include "SStringList.h"

class ConfigWarnings {
public:
    // The warnings the byte's value calls for on that controller; none for a harmless value
    // or an unknown byte.
    static SStringList of(const SString& mcu, const FuseSet::Byte& byte);
    // The byte as the fuse editor names it: "SYSCFG0" for "syscfg0", "Lockbits" for the lock.
    static SString shownName(const SString& mcu, const SString& name);
    // The value as the command line and the questions write it: "0xF2", a key "0x5C,0xC5,...".
    static SString valueText(const FuseSet::Byte& byte);
};
