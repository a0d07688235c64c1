#pragma once
// Integer range; the constructor takes (min, max).

#include "SString.h"

class SRange {
public:
    SRange() = default;
    SRange(int min, int max) : max(max), min(min) {}
    SRange(const SRange&) = default;
    SRange& operator=(const SRange&) = default;

    virtual const char* getClassName() const { return "SRange"; }
    static const char* getClassNameStatic() { return "SRange"; }
    virtual ~SRange() = default;

    // min before and max after the first separator (toInt); text stays.
    void parse(const SString& text, const SString& separator);

    int max = 0;
    int min = 0;
};
