#pragma once
// Integer size and its floating-point twin; constructors and setters take (width, height).

#include "SString.h"

class SSize {
public:
    SSize() = default;
    SSize(int width, int height) : height(height), width(width) {}
    SSize(const SSize&) = default;
    SSize& operator=(const SSize&) = default;

    virtual const char* getClassName() const { return "SSize"; }
    static const char* getClassNameStatic() { return "SSize"; }
    virtual ~SSize() = default;

    void set(int w, int h)
    {
        width = w;
        height = h;
    }
    bool operator==(const SSize& o) const { return width == o.width && height == o.height; }
    bool operator!=(const SSize& o) const { return !(*this == o); }

    // width then height (toInt), read from a copy of text.
    void parse(const SString& text, const SString& separator);

    int height = 0;
    int width = 0;
};

class SSizeFloat {
public:
    SSizeFloat() = default;
    SSizeFloat(float width, float height) : height(height), width(width) {}
    SSizeFloat(const SSizeFloat&) = default;
    SSizeFloat& operator=(const SSizeFloat&) = default;

    virtual const char* getClassName() const { return "SSizeFloat"; }
    static const char* getClassNameStatic() { return "SSizeFloat"; }
    virtual ~SSizeFloat() = default;

    void set(float w, float h)
    {
        width = w;
        height = h;
    }
    bool operator==(const SSizeFloat& o) const { return width == o.width && height == o.height; }
    bool operator!=(const SSizeFloat& o) const { return !(*this == o); }

    // width before and height after the first separator (atof); text stays.
    void parse(const SString& text, const SString& separator);

    float height = 0;
    float width = 0;
};
