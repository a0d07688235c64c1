#pragma once
// Array map from signed 32-bit numbers to texts (see SArrayMap.h); absent keys give an empty text.

#include "SArrayMap.h"
#include "SString.h"

class SMapNumToString : public SArrayMap<int, SString> {
public:
    SMapNumToString() = default;
    SMapNumToString(const SMapNumToString& other) = default;
    SMapNumToString& operator=(const SMapNumToString& other) = default;

    const char* getClassName() const override { return "SMapNumToString"; }
    static const char* getClassNameStatic() { return "SMapNumToString"; }
    ~SMapNumToString() override = default;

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
