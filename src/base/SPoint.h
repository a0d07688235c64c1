/*
 * Holds x/y pairs as small value types, one with integers and one with floats. The integer type
 * also takes Win32 POINT values, and arithmetic returns new points without changing the operands.
 * Text conversion works on the same public fields.
 */
#pragma once
// Integer point and its floating-point twin.

#include "SString.h"
#include "WinTypes.h"

class SPoint {
public:
    SPoint() = default;
    SPoint(int x, int y) : x(x), y(y) {}
    // Not explicit, so a POINT can be passed wherever an SPoint is expected by value or const
    // reference.
    SPoint(const POINT& p) : x(p.x), y(p.y) {}
    SPoint(const SPoint&) = default;
    SPoint& operator=(const SPoint&) = default;
    SPoint& operator=(const POINT& p)
    {
        x = p.x;
        y = p.y;
        return *this;
    }

    virtual const char* getClassName() const { return "SPoint"; }
    static const char* getClassNameStatic() { return "SPoint"; }
    // The virtual members add a hidden pointer to the object, so its memory layout is not that of
    // a POINT; copy the fields instead of casting.
    virtual ~SPoint() = default;

    void set(int nx, int ny)
    {
        x = nx;
        y = ny;
    }
    SPoint operator+(const SPoint& o) const { return SPoint(x + o.x, y + o.y); }
    SPoint operator-(const SPoint& o) const { return SPoint(x - o.x, y - o.y); }
    bool operator==(const SPoint& o) const { return x == o.x && y == o.y; }
    bool operator!=(const SPoint& o) const { return !(*this == o); }

    // "x" separator "y" in decimal.
    SString toText(const SString& separator) const;
    // x then y (toInt), each cut off the front of the caller's text.
    void parse(SString& text, const SString& separator);

    int x = 0;
    int y = 0;
};

class SPointFloat {
public:
    SPointFloat() = default;
    SPointFloat(float x, float y) : y(y), x(x) {}
    SPointFloat(const SPointFloat&) = default;
    SPointFloat& operator=(const SPointFloat&) = default;

    virtual const char* getClassName() const { return "SPointFloat"; }
    static const char* getClassNameStatic() { return "SPointFloat"; }
    virtual ~SPointFloat() = default;

    SPointFloat operator+(const SPointFloat& o) const { return SPointFloat(x + o.x, y + o.y); }
    SPointFloat operator-(const SPointFloat& o) const { return SPointFloat(x - o.x, y - o.y); }
    // Compares exactly, without tolerance: results that differ by a rounding error are unequal,
    // and a NaN coordinate makes a point unequal even to itself.
    bool operator==(const SPointFloat& o) const { return x == o.x && y == o.y; }
    bool operator!=(const SPointFloat& o) const { return !(*this == o); }

    // x then y (atof), each cut off the front of the caller's text.
    void parse(SString& text, const SString& separator);

    // Declared before x, so y is initialised first and comes first in memory, the reverse of
    // SPoint.
    float y = 0;
    float x = 0;
};
