#pragma once
// List of signed 32-bit integers. getAt with a bad index writes the list error into the
// error protocol and gives the element at the clamped index.

#include "SArrayList.h"
#include "SString.h"

class SNumList : public SValueArrayList<int> {
public:
    SNumList();
    SNumList(const SNumList& other) = default;
    SNumList& operator=(const SNumList& other) = default;

    const char* getClassName() const override { return "SNumList"; }
    static const char* getClassNameStatic() { return "SNumList"; }
    ~SNumList() override = default;

    // Clears the list and adds toLong of every piece between separators and of a
    // non-empty last piece.
    int split(const SString& text, const SString& separator);
    // The values in decimal with the separator between them.
    SString join(const SString& separator) const;
    // Distributes total over columns written like "100,*,20%" (fixed sizes times scale,
    // one star for the rest, percentages of the total).
    int parseSizes(int total, const SString& sizes, float scale = 1.0f);
    // Adds the numbers written in text (decimal, 0x, 0b, #rrggbb, "quoted" characters);
    // with badWord, a word that is no number is copied there and ends the parse with false.
    bool parseNumbers(const SString& text, bool clearFirst = true, SString* badWord = nullptr);
};
