#pragma once
// List of texts. The list owns its SString elements; index errors are shown in a
// "Fehler !" box naming "SStringList".

#include "SArrayList.h"
#include "SString.h"

#include <functional>

// The words of a text, separated by blanks and control bytes (with commaSeparates, by
// commas too) outside double quotes. Each word comes trimmed, with its quotes; visit
// returns false to stop. False when a visit stopped it.
bool forEachWord(const SString& text, bool commaSeparates, const std::function<bool(SString& word)>& visit);

class SStringList : public SObjectArrayList<SString> {
public:
    SStringList();
    SStringList(const SStringList& other) = default;
    SStringList& operator=(const SStringList& other) = default;

    const char* getClassName() const override { return "SStringList"; }
    static const char* getClassNameStatic() { return "SStringList"; }
    ~SStringList() override = default;

    // Sign of SString::compare with the list's ignore-case flag.
    int compareAt(int index, const SString& value) override;
    // Case-sensitive (operator< both ways).
    int compareItems(int i, int j) override;

    // Clears the list and adds every piece between separators, the last one included.
    // An empty text with emptyGivesNone leaves the list as it is and returns 0.
    int split(const SString& text, const SString& separator, bool emptyGivesNone = false);
    SString join(const SString& separator) const;
    // Clears the list and splits a command line at blanks outside double quotes;
    // a quoted argument loses its quotes.
    int splitArguments(const SString& text);
    // Cuts text at separator (SString::splitOff) and adds each piece; returns how many
    // were added.
    int addSplit(const SString& text, const SString& separator, bool unique = false);
    // Clears the list and splits at separator bytes outside brackets (pairs of opening and
    // closing bytes); with apostrophe, an apostrophe makes the next byte plain.
    int splitBracketed(const SString& text, char separator, const SString& brackets,
                       bool apostrophe = false);

    int bIgnoreCase = 0;
};
