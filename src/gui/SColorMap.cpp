/*
 * Translates colour texts into COLORREF numbers and back. parseColor picks the reader by the first
 * character, and names are looked up in the inherited map, which is filled on demand. The objects
 * also form a chain through previous, whose newest member instance() returns.
 */
#include "SColorMap.h"

#include <atomic>
#include <cstdio>

namespace {
std::atomic<SColorMap*> g_current{nullptr};
}

SColorMap::SColorMap()
{
    previous = g_current.exchange(this);
}

SColorMap::~SColorMap()
{
    // The one before comes back only if this object is still the current one. Destroy the objects
    // in reverse order of construction, since each holds a plain pointer to its predecessor.
    SColorMap* self = this;
    g_current.compare_exchange_strong(self, previous);
}

SColorMap& SColorMap::instance()
{
    SColorMap* current = g_current.load();
    if (current)
        return *current;
    // Its constructor enters it in g_current too, so later calls return it from the branch above,
    // and an object constructed afterwards has it as previous.
    static SColorMap fallback;
    return fallback;
}

void SColorMap::fillDefaults()
{
    // Names are cp1252 text: "gr\xFCn" is "grün".
    static const struct {
        const char* names;
        int value;
    } table[] = {
        {"schwarz,black", 0x000000}, {"maroon", 0x000080},        {"gr\xFCn,green", 0x008000},
        {"navy", 0x800000},          {"olive", 0x008080},         {"violet,purple", 0x800080},
        {"teal", 0x808000},          {"grau,gray", 0x808080},     {"silber,silver", 0xC0C0C0},
        {"rot,red", 0x0000FF},       {"lime", 0x00FF00},          {"blau,blue", 0xFF0000},
        {"gelb,yellow", 0x00FFFF},   {"fuchsia", 0xFF00FF},       {"aqua,cyan", 0xFFFF00},
        {"weis,white", 0xFFFFFF},
    };
    removeAll();
    for (const auto& e : table) {
        SString key;
        key.append(e.names);
        setAt(key, e.value);
    }
}

int SColorMap::findColor(const SString& name)
{
    if (getCount() == 0)
        fillDefaults();
    // The commas on both sides allow whole names only: ",blue," is found in ",blau,blue,", but
    // ",blu," is not.
    SString wanted(",");
    wanted += name;
    wanted += ",";
    for (int i = 0; i < getCount(); ++i) {
        SString framed(",");
        framed += *getKeyAt(i);
        framed += ",";
        if (framed.find(wanted) >= 0)
            return *getValueAt(i);
    }
    return -1;
}

int SColorMap::parseHex(const SString& text)
{
    if (getCount() == 0)
        fillDefaults();
    return text.toInt();
}

COLORREF SColorMap::parseTriple(const SString& text, const SString& separator)
{
    if (getCount() == 0)
        fillDefaults();
    SString rest(text);
    // splitOff shortens rest step by step, so the order of these calls is the order of the parts.
    // "255,128,0" gives 0x0080FF; a part of 256 becomes 0.
    int red = rest.splitOff(separator).toInt();
    int green = rest.splitOff(separator).toInt();
    int blue = rest.toInt();
    return static_cast<COLORREF>(red & 0xFF) | (static_cast<COLORREF>(green & 0xFF) << 8) |
           (static_cast<COLORREF>(blue & 0xFF) << 16);
}

int SColorMap::parseColor(const SString& text)
{
    char first = text.charAt(0);
    if (first == '#')
        return parseHex(text);
    if (first >= '0' && first <= '9')
        return static_cast<int>(parseTriple(text, ","));
    // An unknown name yields -1, which no triple can produce because its top byte is 0. Check for
    // it before using the result as a COLORREF.
    return findColor(text);
}

SString SColorMap::toHexText(COLORREF color)
{
    char buf[16];
    // Seven characters and the closing null fit the buffer. The top byte of the value is dropped:
    // 0x0000FF becomes "#FF0000".
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", GetRValue(color), GetGValue(color), GetBValue(color));
    SString result;
    result.append(buf);
    return result;
}
