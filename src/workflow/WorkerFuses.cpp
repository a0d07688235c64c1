// The fuse jobs of the fuse editor: reading and writing fuse, lock and calibration bytes,
// handed to the way of the board's programmer type.
#include "Worker.h"

#include "PossibleBoard.h"
#include "ProgrammerWay.h"
#include "SDebug.h"
#include "SMapStringToMem.h"

int Worker::executeFuses(const SString& operation, SMapStringToMem& fuses)
{
    SString boardKey = config.getPriorityValue("board");
    PossibleBoard board = *options.boards.getBoard(boardKey);
    SDebug::instance().print(SString("Worker::executeFuses(..) pBOARD: ") + board.id);

    return ProgrammerWay::of(board.progType).fuses(*this, board, operation, fuses);
}

bool Worker::reachesFuses()
{
    const PossibleBoard board = *options.boards.getBoard(config.getPriorityValue("board"));
    return ProgrammerWay::of(board.progType).writesFuses;
}
