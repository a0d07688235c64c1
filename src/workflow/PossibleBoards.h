#pragma once
// PossibleBoards: every programmer and board the tool knows, keyed by id: the programmers
// of the avrdude.conf that belongs to the avrdude we run (type "dude"), then the boards of
// the sections "Board_*" of processor.ini, which overwrite an avrdude entry of the same id.
// The map keeps insertion order and is searched one by one until it is switched to sorted.
//
// avrdude.conf is read only when an avrdude programmer is asked for: a lookup of an id that
// processor.ini does not name, a search by input, the list of programmers. A run on one of
// processor.ini's boards never reads it. Entries once handed out stay where they are in
// memory when it is read.
//
// A lookup of an absent id gives the default entry, whose fields are all empty.

#include "BoardList.h"
#include "PossibleBoard.h"
#include "SArrayMap.h"
#include "SString.h"

class SFileIni;

class PossibleBoards : public SArrayMap<SString, PossibleBoard> {
public:
    PossibleBoards() = default;
    PossibleBoards(const PossibleBoards& other) = default;
    PossibleBoards& operator=(const PossibleBoards& other) = default;

    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "PossibleBoards"; }
    ~PossibleBoards() override = default;

    // -1 when the id at index is less than key, 1 when greater, 0 when equal (byte order).
    int compareAt(int index, const SString& key) const override;

    // Rebuilds the list from processor.ini, and from avrdude.conf when that is needed (see
    // above; at once when processor.ini cannot be read); 1 when processor.ini was read.
    int init();
    // Adds the programmers of avrdude.conf before the boards of processor.ini, as init
    // would have read them (a board of processor.ini keeps its values at the place of the
    // avrdude entry of its id). Reads the file once per init.
    void loadDudeProgrammers();
    // Reads the programmers of an avrdude.conf text into the list; returns how many.
    int readDudeConfig(const SString& text);
    int readDudeConfig(const char* text, int size);
    // Reads the "Board_*" sections of an INI file; false when it cannot be opened.
    bool readBoards(const SString& iniPath);
    bool readBoards(SFileIni& ini);

    // The entry of the id, or the default entry.
    PossibleBoard* getBoard(const SString& id);
    // The entry of the board list (processor.ini) whose id is id without regard to case;
    // nullptr when there is none.
    const PossibleBoard* findListed(const SString& id);
    // True once avrdude.conf has been read into the list.
    bool hasDudeProgrammers() const { return dudeLoaded; }
    // The last entry (from the end) whose inputFilter matches the input at its start, or
    // the default entry.
    PossibleBoard* findByInput(const SString& input);
    // Adds every pair of other; returns how many ids were new.
    int addAll(const PossibleBoards& other) { return merge(other); }
    // id: progType - progSubType # text, one line (CR LF) per entry.
    SString toText();

    // Where the avrdude configuration is read from; empty: the one of the avrdude on PATH
    // (DudeLocator). Set from the setting dudePath, or by tests.
    void setDudeConfigPath(const SString& path) { dudeConfigPath = path; }
    const SString& getDudeConfigPath() const { return dudeConfigPath; }
    // Where processor.ini is read from; empty: the resources' "processor.ini".
    void setProcessorIniPath(const SString& path) { processorIniPath = path; }

private:
    void takeBoards(const std::vector<BoardList::Section>& sections);

    SString dudeConfigPath;
    SString processorIniPath;
    bool dudeLoaded = true;   // nothing is left to read until init
};
