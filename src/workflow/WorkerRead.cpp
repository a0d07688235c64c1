// Reading one memory of the target (the whole flash or EEPROM) into the caller's buffer:
// the run itself, which hands it to the way of the board's programmer type.
#include "Worker.h"

#include "AvrMcuXml.h"
#include "PageText.h"
#include "PossibleBoard.h"
#include "ProgrammerWay.h"
#include "SDebug.h"
#include "SEvent.h"
#include "SMem.h"

int Worker::auslesen(SMem& out, const SString& memory)
{
    const std::optional<ReadRequest> request = ReadRequest::make(*this, memory);
    return request && read(*request, out).ok() ? 1 : 0;
}

RunOutcome Worker::read(const ReadRequest& request, SMem& out)
{
    const SString memory = request.memoryName();
    int result = 1;
    dudeLocked = false;
    outputManager.clear();
    outputManager.setState(OutputManager::STATE_BUSY);
    beginRun();

    outputManager.outHtmlLine("~~readOutB~~<b>auslesen ...</b>");
    outputManager.outHtmlLine(pagetext::html("~~use~~benutze: ") + getConnectString(true));

    SDebug::instance().print(SString("Worker::read(..) BOARD: ") + request.target.board);
    PossibleBoard board = *options.boards.getBoard(request.target.board);
    SDebug::instance().print(SString("Worker::read(..) pboard.progType: ") + board.progType);

    result = ProgrammerWay::of(board.progType).read(*this, board, out, request.memory);
    result = endRun(result != 0) ? 1 : 0;

    // The size in the result line is that of the controller's memory.
    AvrMcuXml& mcus = AvrMcuXml::instance();
    const SString& mcu = request.target.mcu;
    int size = request.memory == ReadRequest::Memory::flash ? mcus.getFlashSize(mcu) : mcus.getEepromSize(mcu);
    if (size < 0)
        size = 0;
    SEvent event;
    event.target = PROGRESS_TARGET;
    event.kind = 2;
    event.text = memory;
    // A failed read has no byte that is known to be read.
    event.text.appendFormat(result ? "|ok|%d|%d" : "|error|%d|%d", result ? size : 0, size);
    sendEvent(&event);

    if (result)
        outputManager.outLine(memoryReadText(memory, out.getSize()));
    showRunOutcome(result != 0);
    return jobOutcome(result != 0);
}

SString Worker::memoryReadText(const SString& memory, int bytes)
{
    SString text;
    if (memory == "eeprom")
        text.formatPlural(unsigned(bytes), "~~eepromBytesRead~~%1$d Byte EEPROM gelesen.~~%1$d Bytes EEPROM gelesen.~~%1$d "
                          "byte of EEPROM read.~~%1$d bytes of EEPROM read.", bytes);
    else
        text.formatPlural(unsigned(bytes), "~~flashBytesRead~~%1$d Byte Flash gelesen.~~%1$d Bytes Flash gelesen.~~%1$d "
                          "byte of flash read.~~%1$d bytes of flash read.", bytes);
    return text;
}
