// Reading one memory of the target (the whole flash or EEPROM) into the caller's buffer:
// the run itself, which chooses the way by the board's programmer type, and the way
// through avrdude.
#include "Worker.h"

#include "AvrMcuXml.h"
#include "PossibleBoard.h"
#include "ProgrammerWay.h"
#include "SAvrBoard.h"
#include "SDebug.h"
#include "SEvent.h"
#include "SFile.h"
#include "SFileSystem.h"
#include "SMem.h"
#include "SRegExp.h"

int Worker::auslesen(SMem& out, const SString& memory)
{
    int result = 1;
    outputManager.clear();
    outputManager.setState(OutputManager::STATE_BUSY);
    beginRun();

    outputManager.outLine("");
    outputManager.outLine("~~readOutB~~<b>auslesen ...</b>");
    SString use("~~use~~benutze: ");
    use += getConnectString(true);
    outputManager.outLine(use);

    SString boardKey = config.getPriorityValue("board");
    SDebug::instance().print(SString("Worker::auslesen(..) BOARD: ") + boardKey);
    PossibleBoard board = *options.boards.getBoard(boardKey);
    SDebug::instance().print(SString("Worker::auslesen(..) pboard.progType: ") + board.progType);

    result = ProgrammerWay::of(board.progType).read(*this, board, out, memory);
    result = endRun(result != 0) ? 1 : 0;

    // The size in the result line is that of the controller's memory.
    int size = 0;
    const SString mcu = config.getPriorityValue("mcu");
    if (memory == "flash" || memory == "eeprom") {
        AvrMcuXml& mcus = AvrMcuXml::instance();
        mcus.init();
        size = memory == "flash" ? mcus.getFlashSize(mcu) : mcus.getEepromSize(mcu);
        if (size < 0)
            size = 0;
    }
    SEvent event;
    event.target = PROGRESS_TARGET;
    event.kind = 2;
    event.text = memory;
    // A failed read has no byte that is known to be read.
    event.text.appendFormat(result ? "|ok|%d|%d" : "|error|%d|%d", result ? size : 0, size);
    sendEvent(&event);

    showRunOutcome(result != 0);
    return result;
}

int Worker::auslesenDude(const PossibleBoard& board, SMem& out, const SString& memory)
{
    // The memory name goes into avrdude's command line: only a plain word is taken.
    SRegExp regExp;
    if (regExp.findOne(memory, "/^[a-z0-9_]+$/iD", 0) != 0) {
        SString text("~~errorMemoryName~~Fehler: ung\xFCltiger Speicher: '");
        text += memory;
        text += "'";
        outputManager.outLine(text);
        return 0;
    }

    const SString tempFile = SFileSystem::getTempFileName("qox", 0);
    if (tempFile.isEmpty()) {
        outputManager.outLine("~~errorTempFile~~Fehler: Es konnte keine tempor\xE4re Datei angelegt werden.");
        return 0;
    }

    int result = 1;
    const SString program = getDudeProgram();
    const SString port = getPort(board.id);

    SString portError;
    if (!DudeDevice::check(port, portError)) {
        outputManager.outError(portError);
        result = 0;
    }
    // Lives until the read has ended: a port driver it starts stays up for the run.
    SAvrBoard portBoard;
    if (result && (port.find("lpt", 0, true) >= 0 || port.startsWith("/dev/parport"))) {
        if (!portBoard.checkGiveio()) {
            outputManager.outLine(portBoard.message);
            result = 0;
        }
    }
    DudeDevice::Lock portLock;
    if (result && !takeDudePort(port, portLock))
        result = 0;

    if (result) {
        SStringList arguments = getDudeHead(board);
        arguments.add("-U");
        // The file name as it is, inside the one argument of -U.
        SString operation(memory);
        operation += ":r:";
        operation += tempFile;
        operation += ":r";
        arguments.add(operation);
        arguments.addAll(getDudeTail(program));
        SDebug::instance().print(SString("Worker::auslesenDude(..) Starte: ") + program + " " + arguments.join(" "));

        DWORD duration = 0;
        result = runDude(program, arguments, port, portLock, duration) ? 1 : 0;
        if (result) {
            SMem data(0u);
            SString error;
            if (SFile::readAllBytes(tempFile, data, &error)) {
                out = data;
                SString text;
                text.format("~~successReadBin~~ ... erfolgreich (%0.02f s)", duration / 1000.0);
                outputManager.outLine(text);
            } else {
                // avrdude said it read the memory, but what it wrote cannot be taken in.
                result = 0;
                SString text("~~errorReadTempFile~~Fehler: Die gelesenen Daten konnten nicht aus der Datei '");
                text += tempFile;
                text += "~~errorReadTempFile2~~' gelesen werden.~~'.";
                outputManager.outLine(text);
                if (!error.isEmpty())
                    outputManager.outLine(error);
            }
        }
    }

    SFileSystem::deleteFile(tempFile, true);
    return result;
}
