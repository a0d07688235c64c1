#pragma once
// SColor: one COLORREF value (red in the low byte, then green, then blue) and its parts.
#include "WinTypes.h"

class SColor {
public:
    SColor() = default;
    SColor(COLORREF value) : value(value) {}
    // Each part is taken modulo 256.
    SColor(int red, int green, int blue);
    SColor(const SColor&) = default;
    SColor& operator=(const SColor&) = default;
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SColor"; }
    virtual ~SColor() = default;

    COLORREF getValue() const { return value; }
    int getRed() const { return static_cast<int>(value & 0xFF); }
    int getGreen() const { return static_cast<int>((value >> 8) & 0xFF); }
    int getBlue() const { return static_cast<int>((value >> 16) & 0xFF); }
    int getAlpha() const { return static_cast<int>((value >> 24) & 0xFF); }

private:
    COLORREF value = 0;
};
