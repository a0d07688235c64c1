#pragma once
// ElfConfigBytes: the configuration bytes and the lock of a UPDI, TPI or PDI controller as an
// ELF file's ".fuse" and ".lock" sections carry them.
//
// avr-libc lays ".fuse" out as the controller's FUSES structure (<avr/fuse.h>, FUSES = {...}):
// its bytes in the order of their offsets, so byte i is the configuration byte at offset i
// (ATtiny1614: WDTCFG, BODCFG, OSCCFG, a reserved byte, TCD0CFG, SYSCFG0, SYSCFG1, APPEND,
// BOOTEND). A byte at an offset the controller has no configuration byte for (a reserved one)
// is not written. ".lock" is the lock byte (tinyAVR and megaAVR 0/1/2, XMEGA, TPI parts) or, on
// the AVR Dx/Ex, the 32-bit lock key, 4 bytes little endian.

#include "FuseSet.h"
#include "PartFamily.h"
#include "SMem.h"
#include "SString.h"

#include <functional>
#include <vector>

class SStringList;
class SXmlTag;

class ElfConfigBytes {
public:
    // True when the controller's configuration bytes go by name (a UPDI, TPI or PDI part of
    // the database).
    static bool isNamed(const SString& mcu);
    // The named bytes of a ".fuse" section into out, in the order of their offsets, by the
    // names the command line and avrdude use ("bodcfg"). The count of bytes taken.
    static int fromFuseSection(const SMem& fuse, const SString& mcu, FuseSet& out);
    // The name of the configuration byte at that offset; "" when the controller has none.
    static SString nameAt(const SString& mcu, int offset);
    // The offset of the named configuration byte; -1 when the controller has none.
    static int offsetOf(const PartFamily& part, const SString& name);
    // Bytes of the controller's lock: 4 for the 32-bit key of the AVR Dx/Ex, else 1.
    static int lockSize(const SString& mcu);
    // One configuration byte of a UPDI, TPI or PDI part.
    struct NamedByte {
        SString key;      // as -F and avrdude name it ("bodcfg")
        SString shown;    // as the database and the data sheet name it ("BODCFG")
        int offset = 0;   // in the configuration memory
        int place = 0;    // in the part's FUSE list
    };
    // The one walk over a UPDI, TPI or PDI part's configuration bytes, in the part's order,
    // until each returns true. False for a classic part.
    static bool forEachNamedByte(const SString& mcu, const std::function<bool(const NamedByte& byte)>& each);
    // The same for a part whose family is known already.
    static bool forEachNamedByte(const PartFamily& part, const std::function<bool(const NamedByte& byte)>& each);
    // A byte by name as the Files page shows it and the request orders it.
    struct NamedField {
        SString key;     // "bodcfg", "lock"
        SString shown;   // "BODCFG", "Lock"
        int size = 1;    // bytes: the AVR Dx/Ex lock key has 4
    };
    // The part's bytes by name in its order, then its lock where that is a key; none for a
    // classic part.
    static std::vector<NamedField> fieldsOf(const PartFamily& part);
};
