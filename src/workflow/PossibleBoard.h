#pragma once
// PossibleBoard: one programmer or board the tool can drive. progType chooses the Worker's
// way to it ("Tobrix2", "TobrixMk3", "TobrixLight", "Wendak"; "dude" for every avrdude
// programmer), progSubType is the programmer id given to avrdude, id the entry's key,
// text its display name, inputFilter a regular expression that a user's input naming it
// matches.

#include "SString.h"

class PossibleBoard {
public:
    PossibleBoard() = default;
    PossibleBoard(const PossibleBoard& other);
    PossibleBoard& operator=(const PossibleBoard& other);

    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "PossibleBoard"; }
    virtual ~PossibleBoard() = default;

    SString progType;
    SString text;
    SString progSubType;
    SString id;
    SString inputFilter;
    // The board's own port setting (the board list's column portKey); "" when its way's or
    // the general rule gives it (Worker::boardPortKey).
    SString portKey;
    // The entry comes from the board list (processor.ini), not from avrdude.conf alone.
    bool listed = false;
};
