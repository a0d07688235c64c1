#pragma once
// Array map from texts to signed 32-bit numbers (see SArrayMap.h); absent keys give 0.

#include "SArrayMap.h"
#include "SString.h"

class SMapStringToNum : public SArrayMap<SString, int> {
public:
    SMapStringToNum() = default;
    SMapStringToNum(const SMapStringToNum& other) = default;
    SMapStringToNum& operator=(const SMapStringToNum& other) = default;

    const char* getClassName() const override { return "SMapStringToNum"; }
    static const char* getClassNameStatic() { return "SMapStringToNum"; }
    ~SMapStringToNum() override = default;

    // Every entry as key, keyValueSeparator, value; entries joined by entrySeparator.
    SString toText(const SString& keyValueSeparator, const SString& entrySeparator) const
    {
        return entriesToText(keyValueSeparator, entrySeparator);
    }
    // Fills the map from text; an entry without a key/value separator ends the parse
    // with -1 (the entries before it stay). Returns the number of entries read.
    int parse(const SString& text, const SString& entrySeparator, const SString& keyValueSeparator,
              bool clearFirst = true)
    {
        return parseEntries(text, entrySeparator, keyValueSeparator, clearFirst, true);
    }
};
