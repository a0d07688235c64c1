#pragma once
// SMapStringToMem: map from a text key to a block of bytes; the job map of the device
// library ("write-flash-file", "read-signature" ...). Values are stored as copies; absent
// keys give a block of 100 zero bytes (the default value). Whoever builds a job map
// switches it to sorted (setSorted(true)): its users rely on ascending keys.

#include "SArrayMap.h"
#include "SMem.h"
#include "SString.h"

class SMapStringToMem : public SArrayMap<SString, SMem> {
public:
    SMapStringToMem() = default;
    SMapStringToMem(const SMapStringToMem& other) = default;
    SMapStringToMem& operator=(const SMapStringToMem& other) = default;
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SMapStringToMem"; }
    ~SMapStringToMem() override = default;

    // For each entry: key, keyValueSeparator and the value's hex dump (16 bytes a line);
    // entrySeparator before an entry whenever the text so far is not empty.
    SString toText(const SString& keyValueSeparator, const SString& entrySeparator) const;
};
