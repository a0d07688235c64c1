// The light programmer (board type "TobrixLight"): its burn, read and fuse ways, which ask
// the programmer for its firmware and go on through the AVR911 back end ("a") or the STK500
// driver ("s"); and the STK500 ways themselves, which the family programmer's STK500 mode
// takes as well.
#include "Worker.h"

#include "SAvrBoard.h"
#include "SDebug.h"
#include "SMapStringToMem.h"
#include "SMapStringToString.h"
#include "SMem.h"
#include "TobrixLightStk500.h"
#include "TobrixXX.h"

namespace {

const char* const kNoProgrammerType =
    "~~noProgrammerType~~<nobr>Der Programmer-Typ konnte nicht ermittelt werden.</nobr>";
const char* const kNoConnectProgrammer =
    "~~noConnectProgrammer~~<nobr>Es konnte keine Verbindung zum Programmer hergestellt werden.</nobr>";

// Why the STK500 driver did not connect, as a line of the output.
SString connectFailureLine(const TobrixLightStk500& driver)
{
    if (driver.port.isLineLost())
        return driver.port.getLineLostText();
    switch (driver.getConnectResult()) {
    case TobrixLightStk500::CONNECT_NO_TARGET:
        return SString("~~noTargetConnect~~Es konnte keine Verbindung zum Zielsystem hergestellt werden.");
    case TobrixLightStk500::CONNECT_OTHER_MCU: {
        SString found = driver.getFoundMcu();
        if (found.isEmpty())
            found = driver.getFoundSignature();
        return Worker::falseMcuLine(driver.expectedMcu, found);
    }
    default:
        return SString(kNoConnectProgrammer);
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
        outputManager.outLine(kNoConnectProgrammer);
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
    outputManager.outLine(link.port.isLineLost() ? link.port.getLineLostText() : SString(kNoProgrammerType));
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
    else
        outputManager.outLine(kNoProgrammerType);
    return false;
}

int Worker::auslesenTobrixLight(SMem& out, const SString& memory)
{
    SString letter;
    TobrixXX link;
    if (!askLightFirmware(letter, link))
        return 0;
    if (letter == "a")
        return auslesenTobrixLightAvr911(out, memory, &link.port);
    if (letter == "s")
        return auslesenStk500(getPort("TobrixLight"), out, memory, &link.port);
    noLightFirmware(link);
    return 0;
}

int Worker::fusesTobrixLight(const SString& operation, SMapStringToMem& fuses)
{
    SString letter;
    TobrixXX link;
    if (!askLightFirmware(letter, link))
        return 0;
    if (letter == "a")
        return fusesTobrixLightAvr911(operation, fuses, &link.port);
    if (letter == "s")
        return fusesStk500(getPort("TobrixLight"), operation, fuses, &link.port);
    noLightFirmware(link);
    return 0;
}

// ---- the AVR911 firmware -------------------------------------------------------------------------

namespace {

// The light programmer as an AVR911 programmer for the chosen controller, reporting to the
// Worker's output, on the line the firmware was asked over. True when it connected; the
// processor found goes into found.
bool connectLightBoard(SAvrBoard& board, Worker& worker, SString& found, SComPort* openLine)
{
    board.setOutput(&worker.outputManager, nullptr);
    board.setEventManager(&worker);
    board.timeouts.backEnd = worker.serialWaitLimit;
    bool connected =
        board.initProg(worker.getPort("TobrixLight"), worker.config.getPriorityValue("mcu"), "avr911", "", "");
    if (connected && openLine && openLine->isOpen())
        board.takeOverPort(*openLine);
    connected = connected && board.connectProg();
    if (!connected) {
        worker.outputManager.outLine(
            board.port.isLineLost()
                ? board.port.getLineLostText()
                : SString("~~noTargetConnect~~Es konnte keine Verbindung zum Zielsystem hergestellt werden."));
        return false;
    }
    board.getMcuName(found);
    return true;
}

} // namespace

bool Worker::brenneTobrixLightAvr911(const Images& images, const FuseSet& fuses, SComPort* openLine)
{
    outputManager.outLine(SString("~~burnMode~~Brennmodus ") + "AVR911");
    const SString mcu = config.getPriorityValue("mcu");
    SAvrBoard board;
    SString name;
    bool result = connectLightBoard(board, *this, name, openLine);
    if (result) {
        outputManager.outLine(SString("~~processor~~Prozessor: ") + name);
        if (name != mcu) {
            result = false;
            outputManager.outLine(falseMcuLine(mcu, name));
        }
    }
    return endAvr911Burn(board, result, images, fuses);
}

int Worker::auslesenTobrixLightAvr911(SMem& out, const SString& memory, SComPort* openLine)
{
    const SString port = getPort("TobrixLight");
    const SString mcu = config.getPriorityValue("mcu");
    if (SAvrBoard::isCp210xInstalled()) {
        if (SAvrBoard::isCp210xActive()) {
            SString line("~~usbDriverActive~~USB-Treiber installiert, aktiv (V ");
            line += SAvrBoard::getCp210xDriverVersion();
            line += "), Port: ";
            line += port;
            outputManager.outLine(line);
        } else {
            outputManager.outLine("~~usbDriverInactive~~USB-Treiber installiert, aber nicht aktiv.\n\xDC" "berpr\xFC"
                                  "fen Sie den Anschlu\xDF des Tobrix.");
        }
    } else {
        outputManager.outLine("~~usbDriverNotInstalled~~USB-Treiber nicht installiert.~~USB driver not installed.");
    }
    // A board that connects reads whatever the driver state said.
    SAvrBoard board;
    SString name;
    if (!connectLightBoard(board, *this, name, openLine))
        return 0;
    outputManager.outLine(SString("~~processor~~Prozessor: ") + name);
    if (name != mcu) {
        outputManager.outLine(falseMcuLine(mcu, name));
        return 0;
    }
    return board.readMem(memory, out) ? 1 : 0;
}

int Worker::fusesTobrixLightAvr911(const SString& operation, SMapStringToMem& fuses, SComPort* openLine)
{
    const SString mcu = config.getPriorityValue("mcu");
    SAvrBoard board;
    SString name;
    if (!connectLightBoard(board, *this, name, openLine))
        return 0;
    outputManager.outLine(SString("~~processor~~Prozessor: ") + name);
    if (name != mcu) {
        outputManager.outLine(falseMcuLine(mcu, name));
        return 0;
    }
    return executeFuseJobs(board, operation, fuses);
}

// ---- the STK500 ways ------------------------------------------------------------------------------

bool Worker::brenneStk500(const SString& port, const Images& images, const FuseSet& fuses, const char* caller,
                          SComPort* openLine)
{
    SMapStringToMem memories;
    memories.setSorted(true);
    addImageJobs(images, "flash", "eeprom", memories);
    // The programmer writes flash in words.
    if (memories.hasKey("flash") && memories.getValue("flash")->getSize() % 2 != 0)
        *memories.getValue("flash") += static_cast<uint8_t>(0xFF);
    if (!fuses.isEmpty())
        SDebug::instance().print(SString(caller) + " FuseString: " + fuses.text());

    TobrixLightStk500 driver;
    configureStk500(driver, port, config.getPriorityValue("mcu"), outputManager, serialWaitLimit, openLine);
    int result = driver.connect();
    if (!result)
        outputManager.outLine(connectFailureLine(driver));
    else
        result = driver.writeData(memories, fuses);
    driver.disconnect();
    return result != 0;
}

int Worker::auslesenStk500(const SString& port, SMem& out, const SString& memory, SComPort* openLine)
{
    if (memory != "flash" && memory != "eeprom") {
        SString line("~~errorMemoryName~~Fehler: ung\xFCltiger Speicher: '");
        line += memory;
        line += "'";
        outputManager.outLine(line);
        return 0;
    }
    TobrixLightStk500 driver;
    // The chosen controller gives the sizes read, so the target must be that one.
    configureStk500(driver, port, config.getPriorityValue("mcu"), outputManager, serialWaitLimit, openLine);
    SMapStringToMem memories;
    memories.set(memory, out);
    int result = driver.connect();
    if (!result) {
        outputManager.outLine(connectFailureLine(driver));
    } else {
        result = driver.readData(memories);
        if (result)
            out = *memories.getValueAt(0);
    }
    driver.disconnect();
    return result;
}

int Worker::fusesStk500(const SString& port, const SString& operation, SMapStringToMem& fuses, SComPort* openLine)
{
    TobrixLightStk500 driver;
    configureStk500(driver, port, config.getPriorityValue("mcu"), outputManager, serialWaitLimit, openLine);
    int result = driver.connect();
    if (!result)
        outputManager.outLine(connectFailureLine(driver));
    else if (operation == "read")
        result = driver.readFuseLock(fuses);
    else if (operation == "write")
        result = driver.burnFuseLock(fuses);
    driver.disconnect();
    return result;
}
