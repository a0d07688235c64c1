// The fuse jobs of the fuse editor: reading and writing fuse, lock and calibration bytes,
// chosen by the board's programmer type.
#include "Worker.h"

#include "PossibleBoard.h"
#include "SDebug.h"
#include "SMapStringToMem.h"

int Worker::executeFuses(const SString& operation, SMapStringToMem& fuses)
{
    SString boardKey = config.getPriorityValue("board");
    PossibleBoard board = *options.boards.getBoard(boardKey);
    SDebug::instance().print(SString("Worker::executeFuses(..) pBOARD: ") + board.id);

    if (board.progType == "Tobrix2")
        return fusesTobrix2(operation, fuses);
    if (board.progType == "TobrixMk3")
        return fusesTobrixMk3(operation, fuses);
    if (board.progType == "TobrixLight")
        return fusesTobrixLight(operation, fuses);
    if (board.progType == "Wendak") {
        outputManager.outLine("~~errorSetFusesWendak~~Fehler: Fuses k\xF6nnen im Wendak nicht gesetzt werden.");
        return 0;
    }
    return fusesDude(board, operation, fuses);
}
