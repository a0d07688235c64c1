// The fuse jobs of the fuse editor: reading and writing fuse, lock and calibration bytes,
// chosen by the board's programmer type.
#include "Worker.h"

#include "PossibleBoard.h"
#include "ProgrammerWay.h"
#include "SAvrBoard.h"
#include "SAvrProgDude.h"
#include "SConsolenAgent.h"
#include "SDebug.h"
#include "SMapStringToMem.h"

int Worker::executeFuses(const SString& operation, SMapStringToMem& fuses)
{
    SString boardKey = config.getPriorityValue("board");
    PossibleBoard board = *options.boards.getBoard(boardKey);
    SDebug::instance().print(SString("Worker::executeFuses(..) pBOARD: ") + board.id);

    return ProgrammerWay::of(board.progType).fuses(*this, board, operation, fuses);
}

int Worker::fusesDude(const PossibleBoard& board, const SString& operation, SMapStringToMem& fuses)
{
    int result = 1;
    SAvrBoard avr;   // avrdude's output goes to the console agent, not through the board
    SString port = getPort(board.id);
    bool parallel = port.find("lpt", 0, true) >= 0 || port.startsWith("/dev/parport");
    if (parallel) {
        if (!avr.checkGiveio()) {
            result = 0;
            outputManager.outLine(avr.message);
        }
    }
    SDebug::instance().print(SString("Worker::executeFuses(..) pboard=") + board.id + " ,port=" + port);

    // A programmer on a serial port is avrdude's own: the board object must not open the
    // port itself (its serial connection knows only AVR910/AVR911 programmers), so the
    // jobs go to the avrdude back end directly with the board's settings.
    bool serial = !parallel && !port.startsWith("usb", true);
    SString mcu = config.getPriorityValue("mcu");
    if (result) {
        result = avr.initProg(port, mcu, board.progSubType, config.getValue("dudePath"), config.getValue("winavrPath"));
        if (result && !serial)
            result = avr.connectProg();
        if (!result) {
            SString line("~~errorConnectBoard~~Fehler: Es konnte keine Verbindung zum Board hergestellt werden. (");
            line += mcu + " / " + board.text + " / " + port + ")";
            outputManager.outLine(line);
            if (!avr.message.isEmpty())
                outputManager.outLine(avr.message);
        }
    }
    if (result) {
        // The back end takes the operation in the job name: read-lfuse, write-lock ...
        SMapStringToMem jobs;
        jobs.setSorted(true);
        SString key;
        SMem block;
        for (int i = 0; i < fuses.getCount(); ++i)
            if (fuses.getAt(i, key, block))
                jobs.set(operation + "-" + key, block);
        SString failure;
        if (serial) {
            // avrdude's console lines (naming its temporary files) are kept back: the fuse
            // editor reports the bytes read or written; a failure shows them as its reason.
            SConsolenAgent dudeLines;
            avr.data.output = &dudeLines;
            SAvrProgDude dude(&avr.data);
            result = dude.execute(jobs);
            failure = dude.message;
            avr.data.output = nullptr;
            SString line;
            while (dudeLines.getOutput(line))
                if (!result)
                    outputManager.addOutput(line);
        } else {
            result = avr.executeJobs(jobs);
            failure = avr.message;
        }
        // The caller's map keeps its keys and order; read values come back into it.
        int prefix = operation.getLength() + 1;
        for (int i = 0; i < jobs.getCount(); ++i)
            if (jobs.getAt(i, key, block))
                fuses.set(key.mid(prefix), block);
        if (!result)
            outputManager.outLine(failure);
    }
    return result;
}
