#pragma once
// SColorMap: colour texts to COLORREF values. The keys are comma-separated lists of the
// names of one colour (the sixteen HTML colours with German names), the values their
// COLORREF. Also reads "#RRGGBB" / "#RGB" and "r,g,b" texts and writes "#RRGGBB".
//
// One map exists for the process (instance()); it fills its table on the first lookup that
// finds it empty, so a map the caller filled with other entries is used as it is.
#include "SMapStringToNum.h"
#include "SString.h"
#include "WinTypes.h"

class SColorMap : public SMapStringToNum {
public:
    SColorMap();
    SColorMap(const SColorMap&) = delete;
    SColorMap& operator=(const SColorMap&) = delete;
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SColorMap"; }
    ~SColorMap() override;

    // The object main() constructed, or (no such object, as in tests) a default one.
    // The newest constructed object wins; its destruction brings back the one before.
    static SColorMap& instance();

    // Removes all entries and sets the sixteen entries of the table.
    void fillDefaults();
    // The value of the first entry whose name list holds the name (case-sensitive); -1.
    int findColor(const SString& name);
    // SString's number value of the text ("#RRGGBB", "#RGB": red in the low byte).
    int parseHex(const SString& text);
    // "r<sep>g<sep>b", each part modulo 256; a missing part counts as 0.
    COLORREF parseTriple(const SString& text, const SString& separator);
    // '#' -> parseHex, a digit -> parseTriple with ",", anything else -> findColor.
    int parseColor(const SString& text);
    // "#RRGGBB" (red first).
    static SString toHexText(COLORREF color);

private:
    SColorMap* previous = nullptr;
};
