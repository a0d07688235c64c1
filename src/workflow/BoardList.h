#pragma once
// BoardList: the boards of processor.ini (its sections "Board_*"), in the file's order. It
// is the one source of the command line's board keys, the board list of `--help` and the
// board cards of the start page; a board is added by its entry there, its picture
// (<id>.png) and its card texts in the language files (boardTitle_<id>, boardHint_<id>).

#include "SString.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class SFileIni;

class BoardList {
public:
    struct Board {
        SString id;
        SString progType;
        SString progSubType;   // avrdude's programmer id
        SString text;
        // The board's own port setting; "" when its way's or the general rule gives it
        // (Worker::boardPortKey).
        SString portKey;
        // Why the board takes one port only ("bootloader", "parallel"); "" when it takes
        // several at once.
        SString onePort;
        // false: the board shares the card of another key for the same programmer.
        bool card = true;
    };

    // One "Board_*" section of processor.ini: its name and its lines, key and value as they
    // stand in the file.
    struct Section {
        SString name;
        std::vector<std::pair<std::string, std::string>> lines;
        // The value of the key's first line as SFileIni::getValue gives it (translated like
        // every assignment), or fallback.
        SString value(const char* key, const char* fallback = "") const;
    };
    // The "Board_*" sections of an open INI file, in its order, each read in one pass.
    static std::vector<Section> sectionsOf(SFileIni& ini);
    // Those of the resources' processor.ini, read once for every list a run makes (again
    // only when its bytes change); null when it cannot be read.
    static std::shared_ptr<const std::vector<Section>> processorSections();

    // Reads the list from the resources' processor.ini; false when it cannot be read.
    bool load();
    // Reads the list from an open INI file. An entry whose id holds anything but letters,
    // digits, '_', '-' or '.' is left out: the id stands in option lists, pages and scripts.
    bool load(SFileIni& ini);
    const std::vector<Board>& getBoards() const { return boards; }

    // The ids joined by separator, the last two by lastSeparator.
    SString keys(const char* separator, const char* lastSeparator) const;
    // The start page's cards, one per board that has one.
    SString cardsHtml() const;
    // The card of one board: its radio button, picture, title and hint, its port field and,
    // for a way with a search of its own, the search button.
    SString cardHtml(const Board& board) const;

    static bool isValidId(const SString& id);

private:
    void take(const std::vector<Section>& sections);

    std::vector<Board> boards;
};
