// The light programmer (board type "TobrixLight"): its burn, read and fuse ways, which ask
// the programmer for its firmware and go on through the AVR911 back end ("a") or the STK500
// driver ("s"); and the STK500 ways themselves, which the family programmer's STK500 mode
// takes as well.
#include "Worker.h"

#include "AvrMcuXml.h"
#include "SAvrBoard.h"
#include "SDebug.h"
#include "SMapStringToMem.h"
#include "SMapStringToString.h"
#include "SMem.h"
#include "TobrixLightStk500.h"
#include "TobrixXX.h"

namespace {

// The programmer on the port did not say which firmware it runs: the line names the port and
// what to look at.
SString noProgrammerType(const SString& port)
{
    SString line;
    line.format("~~noProgrammerType~~Der Programmer-Typ an %1$s konnte nicht ermittelt werden. Pr\xFC" "fen Sie den "
                "Port, den gew\xE4hlten Programmer, das Kabel und die Stromversorgung.~~The programmer type on %1$s "
                "could not be determined. Check the port, the programmer chosen, the cable and the power supply.",
                port.c_str());
    return line;
}
const char* const kNoConnectProgrammer =
    "~~noConnectProgrammer~~Es konnte keine Verbindung zum Programmer hergestellt werden.";

// Why the STK500 driver did not connect, as a line of the output; the burn notes how it
// stopped.
SString connectFailureLine(const TobrixLightStk500& driver, Worker& worker)
{
    switch (driver.getConnectResult()) {
    case TobrixLightStk500::CONNECT_NO_TARGET:
        worker.noteStop(StopWord::failed);
        return driver.port.getFailureLine(
            "~~noTargetConnect~~Es konnte keine Verbindung zum Zielsystem hergestellt werden.");
    case TobrixLightStk500::CONNECT_OTHER_MCU: {
        worker.noteStop(StopWord::wrongPart);
        SString found = driver.getFoundMcu();
        if (found.isEmpty())
            found = driver.getFoundSignature();
        return driver.port.getFailureLine(Worker::falseMcuLine(driver.expectedMcu, found));
    }
    case TobrixLightStk500::CONNECT_NO_PORT:
        worker.noteStop(StopWord::refused);
        return driver.port.getFailureLine(kNoConnectProgrammer);
    default:
        worker.noteStop(StopWord::noAnswer);
        return driver.port.getFailureLine(kNoConnectProgrammer);
    }
}

// The driver for one STK500 run on the port, checking the target against the chosen
// controller, reporting to the output. A line the programmer was asked over before is taken
// over instead of opening the port again.
void configureStk500(TobrixLightStk500& driver, const SString& port, const SString& mcu, OutputManager& output,
                     int waitLimit, SComPort* openLine)
{
    if (waitLimit > 0)
        driver.setAnswerTimeout(waitLimit);
    SMapStringToString settings;
    settings.set("port", port);
    settings.set("mcu", mcu);
    settings.set("comConfig", "com1,115200");
    driver.config(settings);
    driver.outputManager = &output;
    if (openLine && openLine->isOpen())
        driver.port.takeOver(*openLine);
}

} // namespace

// ---- the firmware question --------------------------------------------------------------------

bool Worker::askLightFirmware(SString& letter, TobrixXX& link)
{
    letter = "";
    SMapStringToString settings;
    settings.set("port", getPort("TobrixLight"));
    settings.set("comConfig", "com1,19200");
    link.config(settings);
    if (!link.connect()) {
        outputManager.outLine(link.port.getFailureLine(kNoConnectProgrammer));
        return false;
    }
    SString answer;
    if (link.sendSmartCmd('t', &answer)) {
        const int marker = answer.findChar('\xB1');
        letter.append(marker >= 0 ? answer.mid(marker + 1) : answer);
    }
    SDebug::instance().print(SString("Worker::askLightFirmware(..) firmware=") + letter);
    return true;
}

void Worker::noLightFirmware(TobrixXX& link)
{
    outputManager.outLine(link.port.getFailureLine(noProgrammerType(getPort("TobrixLight"))));
    link.disconnect();
}

// ---- the light programmer's ways ----------------------------------------------------------------

// Each way asks the firmware over the line it then goes on with: the port is opened once.

bool Worker::brenneTobrixLight(const Images& images, const FuseSet& fuses)
{
    SString letter;
    TobrixXX link;
    const bool linked = askLightFirmware(letter, link);
    if (linked && letter == "a")
        return brenneTobrixLightAvr911(images, fuses, &link.port);
    if (linked && letter == "s")
        return brenneStk500(getPort("TobrixLight"), images, fuses, "Worker::brenneTobrixLight(..)", &link.port);
    if (linked)
        noLightFirmware(link);
    else if (!link.port.isBusy() && !link.port.isOpenFailed())   // a port that did not open was named
        outputManager.outLine(noProgrammerType(getPort("TobrixLight")));
    return false;
}

int Worker::onLightFirmware(const std::function<int(SComPort* line)>& avr911,
                            const std::function<int(SComPort* line)>& stk500)
{
    SString letter;
    TobrixXX link;
    if (!askLightFirmware(letter, link))
        return 0;
    if (letter == "a")
        return avr911(&link.port);
    if (letter == "s")
        return stk500(&link.port);
    noLightFirmware(link);
    return 0;
}

int Worker::auslesenTobrixLight(SMem& out, ReadRequest::Memory memory)
{
    return onLightFirmware([&](SComPort* line) { return auslesenTobrixLightAvr911(out, memory, line); },
                           [&](SComPort* line) { return auslesenStk500(getPort("TobrixLight"), out, memory, line); });
}

int Worker::fusesTobrixLight(FuseRequest::Operation operation, SMapStringToMem& fuses)
{
    return onLightFirmware(
        [&](SComPort* line) { return fusesTobrixLightAvr911(operation, fuses, line); },
        [&](SComPort* line) { return fusesStk500(getPort("TobrixLight"), operation, fuses, line); });
}

// ---- the AVR911 firmware -------------------------------------------------------------------------

namespace {

// The light programmer as an AVR911 board for the chosen controller, on the line its firmware
// was asked over; then the processor found as a line. False (said as a line) when it did not
// connect or is not the chosen one.
bool connectChosenMcu(SAvrBoard& board, Worker& worker, SComPort* openLine)
{
    const SString mcu = worker.config.getPriorityValue("mcu");
    SString name;
    if (!worker.connectAvr911Board(board, worker.getPort("TobrixLight"), name, openLine))
        return false;
    worker.outputManager.outLine(SString().format("~~processor~~Prozessor: %1$s~~Controller: %1$s", name.c_str()));
    if (name != mcu) {
        worker.noteStop(StopWord::wrongPart);
        worker.outputManager.outLine(Worker::falseMcuLine(mcu, name));
        return false;
    }
    return true;
}

} // namespace

bool Worker::brenneTobrixLightAvr911(const Images& images, const FuseSet& fuses, SComPort* openLine)
{
    outputManager.outLine(SString().format("~~burnMode~~Brennmodus %1$s~~Burn mode %1$s", "AVR911"));
    SAvrBoard board;
    const bool connected = connectChosenMcu(board, *this, openLine);
    return endAvr911Burn(board, connected, images, fuses);
}

int Worker::auslesenTobrixLightAvr911(SMem& out, ReadRequest::Memory memory, SComPort* openLine)
{
    const SString port = getPort("TobrixLight");
    reportPortDriver(port);
    // A board that connects reads whatever the port's driver line said.
    SAvrBoard board;
    if (!connectChosenMcu(board, *this, openLine))
        return 0;
    return board.readMem(ReadRequest::nameOf(memory), out) ? 1 : 0;
}

int Worker::fusesTobrixLightAvr911(FuseRequest::Operation operation, SMapStringToMem& fuses, SComPort* openLine)
{
    SAvrBoard board;
    if (!connectChosenMcu(board, *this, openLine))
        return 0;
    return executeFuseJobs(board, operation, fuses);
}

// ---- the STK500 ways ------------------------------------------------------------------------------

bool Worker::brenneStk500(const SString& port, const Images& images, const FuseSet& fuses, const char* caller,
                          SComPort* openLine)
{
    if (!fuses.isEmpty())
        SDebug::instance().print(SString(caller) + " FuseString: " + fuses.text());

    TobrixLightStk500 driver;
    configureStk500(driver, port, config.getPriorityValue("mcu"), outputManager, serialWaitLimit, openLine);
    driver.flashPageSize = AvrMcuXml::instance().getFlashPageSize(config.getPriorityValue("mcu"));
    int result = driver.connect();
    burnSignature = ProductionRun::signatureText(driver.getFoundSignature());
    if (!result) {
        outputManager.outLine(connectFailureLine(driver, *this));
    } else if (programmerAnswered()) {
        // The jobs of the images as they are now, with the serial number.
        SMapStringToMem memories;
        memories.setSorted(true);
        addImageJobs(images, "flash", "eeprom", memories);
        // The programmer writes flash in words.
        if (memories.hasKey("flash") && memories.getValue("flash")->getSize() % 2 != 0)
            *memories.getValue("flash") += static_cast<uint8_t>(0xFF);
        driver.flashSpans = images.flash.spans;
        driver.eepromSpans = images.eeprom.spans;
        result = driver.writeData(memories, fuses);
        confirmOwnWrite(result != 0, driver.acknowledged(true), driver.acknowledged(false));
    } else {
        result = 0;
    }
    driver.disconnect();
    return result != 0;
}

int Worker::auslesenStk500(const SString& port, SMem& out, ReadRequest::Memory memory, SComPort* openLine)
{
    TobrixLightStk500 driver;
    // The chosen controller gives the sizes read, so the target must be that one.
    configureStk500(driver, port, config.getPriorityValue("mcu"), outputManager, serialWaitLimit, openLine);
    SMapStringToMem memories;
    memories.set(ReadRequest::nameOf(memory), out);
    int result = driver.connect();
    if (!result) {
        outputManager.outLine(connectFailureLine(driver, *this));
    } else {
        result = driver.readData(memories);
        if (result)
            out = *memories.getValueAt(0);
    }
    driver.disconnect();
    return result;
}

int Worker::fusesStk500(const SString& port, FuseRequest::Operation operation, SMapStringToMem& fuses, SComPort* openLine)
{
    TobrixLightStk500 driver;
    configureStk500(driver, port, config.getPriorityValue("mcu"), outputManager, serialWaitLimit, openLine);
    int result = driver.connect();
    if (!result)
        outputManager.outLine(connectFailureLine(driver, *this));
    else if (operation == FuseRequest::Operation::read)
        result = driver.readFuseLock(fuses);
    else
        result = driver.burnFuseLock(fuses);
    driver.disconnect();
    return result;
}
