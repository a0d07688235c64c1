/*
 * Packs three colour parts: (255, 128, 0) gives 0x000080FF.
 */
#include "SColor.h"

SColor::SColor(int red, int green, int blue)
    : value(static_cast<COLORREF>(red & 0xFF) | (static_cast<COLORREF>(green & 0xFF) << 8) |
            (static_cast<COLORREF>(blue & 0xFF) << 16))
{
}
