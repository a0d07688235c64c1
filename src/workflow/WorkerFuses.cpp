// The fuse jobs of the fuse editor: reading and writing fuse, lock and calibration bytes,
// handed to the way of the board's programmer type.
#include "Worker.h"

#include "AvrMcuXml.h"
#include "BoardName.h"
#include "DudeConf.h"
#include "PossibleBoard.h"
#include "ProgrammerWay.h"
#include "SDebug.h"
#include "SMapStringToMem.h"
#include "SXmlTag.h"

// The request's bytes are copied into the outcome and the way works on that copy, so the caller's
// request stays as it was.
FuseOutcome Worker::fuses(const FuseRequest& request)
{
    PossibleBoard board = *options.boards.getBoard(request.target.board);
    SDebug::instance().print(SString("Worker::fuses(..) pBOARD: ") + board.id + " " + request.operationName());

    FuseOutcome outcome;
    outcome.values = request.bytes;
    // The order matters: a refused part ends the expression here, so the programmer's way is not
    // started for it.
    const bool ok = !refusesInterface(board, request.target.part) &&
                    ProgrammerWay::of(board.progType).fuses(*this, board, request.operation, outcome.values) != 0;
    // dudeLocked counts only after a failure, so a way that reports success gives none even while
    // the flag is set.
    outcome.stop = ok ? StopWord::none : dudeLocked ? StopWord::locked : StopWord::failed;
    return outcome;
}

int Worker::executeFuses(const SString& operation, SMapStringToMem& bytes)
{
    // Only the exact word "write" writes. Any other word, also "Write" or an empty one, becomes a
    // read.
    const FuseRequest::Operation kind =
        operation == "write" ? FuseRequest::Operation::write : FuseRequest::Operation::read;
    const FuseOutcome outcome = fuses(FuseRequest::make(*this, kind, bytes));
    // The caller's map is replaced after a failed job too, with whatever the way left in it.
    bytes = outcome.values;
    return outcome.ok() ? 1 : 0;
}

// True means the job must stop, and the reason is then already in the output. A way without a
// progType, or a part that is not named, passes unchecked.
bool Worker::refusesInterface(const PossibleBoard& board, const PartFamily& part)
{
    const ProgrammerWay& way = ProgrammerWay::of(board.progType);
    if (way.progType == nullptr || !part.named)
        return false;
    const SString& mcu = part.mcu;
    const SString& needed = part.interface;
    const SString speaks = way.writesFuses ? SString("ISP")
                                           : SString("~~speaksBootloader~~sein Bootloader-Protokoll~~its "
                                                     "bootloader's protocol");
    outputManager.outError(DudeConf::interfaceLine(mcu, needed, shownBoardName(board.id, board.text), speaks));
    return true;
}

bool Worker::reachesFuses()
{
    const PossibleBoard board = *options.boards.getBoard(config.getPriorityValue("board"));
    return ProgrammerWay::of(board.progType).writesFuses;
}
