#pragma once
// Array map from texts to texts (see SArrayMap.h); absent keys give an empty text.

#include "SArrayMap.h"
#include "SString.h"

class SMapStringToString : public SArrayMap<SString, SString> {
public:
    SMapStringToString() = default;
    SMapStringToString(const SMapStringToString& other) = default;
    SMapStringToString& operator=(const SMapStringToString& other) = default;

    const char* getClassName() const override { return "SMapStringToString"; }
    static const char* getClassNameStatic() { return "SMapStringToString"; }
    ~SMapStringToString() override = default;

    // Every entry as key, keyValueSeparator, value; entries joined by entrySeparator.
    SString toText(const SString& keyValueSeparator, const SString& entrySeparator) const
    {
        return entriesToText(keyValueSeparator, entrySeparator);
    }
    // Fills the map from text; an entry without a key/value separator is a key with an
    // empty value. Returns the number of entries read.
    int parse(const SString& text, const SString& entrySeparator, const SString& keyValueSeparator,
              bool clearFirst = true)
    {
        return parseEntries(text, entrySeparator, keyValueSeparator, clearFirst, false);
    }
    // text with every prefix + key + suffix replaced by the entry's value, entry by entry.
    SString substitute(const SString& text, const SString& prefix, const SString& suffix) const;
};
