#pragma once
// The classic fuse and lock bytes, one table for the whole program: each byte's name (in a
// fuse set, in avrdude's -U and after the command line's -F), the setting that holds its
// value and the check box that chooses it, its place in an ELF file's ".fuse" section (-1:
// the ".lock" section), its key in a fuse file and its option on the command line. A UPDI,
// TPI or PDI part's bytes go by name instead (ElfConfigBytes::namedBytesOf).

#include <cstring>

struct FuseByteEntry {
    const char* name;      // "lfuse"
    const char* setting;   // "fuseLow"
    const char* check;     // "chkFuseLow"
    int elfOffset;         // in ".fuse"; -1: the lock, in ".lock"
    const char* fileKey;   // "LowFuse"
    const char* option;    // "fl" (-fl=E4)
};

inline constexpr FuseByteEntry kFuseBytes[] = {
    {"lfuse", "fuseLow", "chkFuseLow", 0, "LowFuse", "fl"},
    {"hfuse", "fuseHigh", "chkFuseHigh", 1, "HighFuse", "fh"},
    {"efuse", "fuseExt", "chkFuseExt", 2, "ExtendedFuse", "fe"},
    {"lock", "lock", "chkLock", -1, "Lock", "l"},
};

// The entry of a byte name ("lfuse"); null for a name of no classic byte. (A part with one
// fuse byte calls it "fuse": the low fuse's setting holds it.)
inline const FuseByteEntry* fuseByteEntry(const char* name)
{
    for (const FuseByteEntry& entry : kFuseBytes)
        if (std::strcmp(entry.name, name) == 0)
            return &entry;
    return nullptr;
}
