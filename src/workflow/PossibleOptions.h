#pragma once
// PossibleOptions: the choice lists of the main page: the avrdude programmers of the board
// list and the controllers of the controller database. Holds the board list.

#include "PossibleBoards.h"
#include "SMapStringToString.h"

class PossibleOptions {
public:
    PossibleOptions() = default;
    PossibleOptions(const PossibleOptions&) = delete;
    PossibleOptions& operator=(const PossibleOptions&) = delete;

    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "PossibleOptions"; }
    virtual ~PossibleOptions() = default;

    // Reads the board list; 1 when processor.ini was read.
    int init();
    // id -> text of every entry of type "dude", in list order; returns 1.
    int getDudeProgrammers(SMapStringToString& out);
    // Every controller name of the database as key and value.
    int getMcus(SMapStringToString& out);

    PossibleBoards& getBoards() { return boards; }

    PossibleBoards boards;
};
