#pragma once
// Array map from signed 32-bit numbers to signed 32-bit numbers (see SArrayMap.h); absent keys give 0.

#include "SArrayMap.h"
#include "SString.h"

class SMapNumToNum : public SArrayMap<int, int> {
public:
    SMapNumToNum() = default;
    SMapNumToNum(const SMapNumToNum& other) = default;
    SMapNumToNum& operator=(const SMapNumToNum& other) = default;

    const char* getClassName() const override { return "SMapNumToNum"; }
    static const char* getClassNameStatic() { return "SMapNumToNum"; }
    ~SMapNumToNum() override = default;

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
