/*
 * Passes on the choice lists: programmers come from the board list, which must first take in
 * avrdude's entries, and controllers come straight from the shared controller database.
 */
#include "PossibleOptions.h"

#include "AvrMcuXml.h"
#include "BoardName.h"

int PossibleOptions::init()
{
    return boards.init();
}

int PossibleOptions::getDudeProgrammers(SMapStringToString& out)
{
    boards.loadDudeProgrammers();
    for (int i = 0; i < boards.getCount(); ++i) {
        PossibleBoard* entry = boards.getValueAt(i);
        if (entry->progType == "dude")
            out.set(entry->id, shownBoardName(entry->id, entry->text));
    }
    return 1;
}

int PossibleOptions::getMcus(SMapStringToString& out)
{
    return AvrMcuXml::instance().getMcuList(out) ? 1 : 0;
}
