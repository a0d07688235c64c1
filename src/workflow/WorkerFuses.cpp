// The fuse jobs of the fuse editor: reading and writing fuse, lock and calibration bytes,
// handed to the way of the board's programmer type.
#include "Worker.h"

#include "PossibleBoard.h"
#include "ProgrammerWay.h"
#include "SDebug.h"
#include "SMapStringToMem.h"

int Worker::executeFuses(const SString& operation, SMapStringToMem& fuses)
{
    // A run of its own, as a burn or a read: the output tab shows it alone and ends with its
    // outcome.
    outputManager.clear();
    outputManager.setState(OutputManager::STATE_BUSY);
    beginRun();

    SString boardKey = config.getPriorityValue("board");
    PossibleBoard board = *options.boards.getBoard(boardKey);
    SDebug::instance().print(SString("Worker::executeFuses(..) pBOARD: ") + board.id);

    int result = ProgrammerWay::of(board.progType).fuses(*this, board, operation, fuses);
    result = endRun(result != 0) ? 1 : 0;
    showRunOutcome(result != 0);
    return result;
}
