// The family programmer MK2 (board type "Tobrix2"): its burn, read and fuse ways. The MK2
// runs one of three firmware modes; each way asks it over smart commands which one, then
// goes on through the AVR911 back end ("a", and every plain MK2), the kaMode driver ("m")
// or the STK500 driver ("s"). Also the STK500 signature probe of the searches.
#include "Worker.h"

#include "AvrMcuXml.h"
#include "Cp210x.h"
#include "SAvrBoard.h"
#include "SDebug.h"
#include "SMapStringToMem.h"
#include "SMapStringToString.h"
#include "SMem.h"
#include "TobrixLightStk500.h"
#include "TobrixXX.h"

namespace {

// What the MK2 said about itself: the MK2b answers its mode, every other one counts as "a".
struct Tobrix2Mode {
    bool mk2b = false;
    SString mode = "a";

    bool isAvr911() const { return !mk2b || mode == "a"; }
};

// Asks the programmer on the port for its model ('v') and, an MK2b, for its mode ('i').
// askFirst sends a first 'i', which takes a programmer in data mode back to programming
// ('m'). result becomes true when the answer names a Tobrix, else keeps its value. False,
// with the port line written, when the port does not open. With keep the questions go over
// that link, which stays open for the way that follows; else the line is closed again.
bool identifyTobrix2(OutputManager& output, const SString& port, bool askFirst, bool& result, Tobrix2Mode& found,
                     TobrixXX* keep = nullptr)
{
    TobrixXX own;
    TobrixXX& link = keep ? *keep : own;
    link.config(Worker::driverSettings(port, "com1,19200", SString()));
    if (!link.connect()) {
        output.outLine(link.port.getFailureLine(SString().format("~~portNotOpened~~Port %1$s konnte nicht ge\xF6"
                                                                 "ffnet werden.~~Port %1$s could not be opened.",
                                                                 port.c_str())));
        return false;
    }
    SString answer;
    if (askFirst && link.sendSmartCmd('i', &answer) && answer.find("\xB1" "d") >= 0)
        link.sendSmartCmd('m');
    answer = "";
    if (link.sendSmartCmd('v', &answer)) {
        if (answer.find("Tobrix", 0, true) >= 0)
            result = true;
        found.mk2b = answer.find("MK2b", 0, true) >= 0;
    }
    if (result && found.mk2b) {
        answer = "";
        if (link.sendSmartCmd('i', &answer)) {
            const int marker = answer.findChar('\xB1');
            found.mode = marker >= 0 ? answer.mid(marker + 1) : SString();
        }
    }
    if (!keep)
        link.disconnect();
    return true;
}

SString invalidModeLine(const SString& mode)
{
    return SString().format("~~invalidMode~~ung\xFCltiger Mode: '%1$s'.~~invalid mode: '%1$s'.", mode.c_str());
}

// The MK2 as an AVR911 programmer for the chosen controller, on openLine when that is open.
// True when it connected; the processor line is written and its name goes into found.
bool connectTobrix2Board(SAvrBoard& board, Worker& worker, const SString& port, SString& found,
                         SComPort* openLine = nullptr)
{
    if (!worker.connectAvr911Board(board, port, found, openLine))
        return false;
    worker.outputManager.outLine(SString().format("~~processor~~Prozessor: %1$s~~Controller: %1$s", found.c_str()));
    return true;
}

// connectTobrix2Board for a read or fuse jobs: false, with a line, also when the target is
// not the chosen controller.
bool connectCheckedTobrix2Board(SAvrBoard& board, Worker& worker, const SString& port)
{
    SString found;
    if (!connectTobrix2Board(board, worker, port, found))
        return false;
    const SString mcu = worker.config.getPriorityValue("mcu");
    if (AvrMcuXml::instance().isSameMcu(found, mcu))
        return true;
    worker.outputManager.outLine(Worker::falseMcuLine(mcu, found));
    return false;
}

} // namespace

// ---- burn ------------------------------------------------------------------------------------------

bool Worker::brenneQuelt(const Images& images, const FuseSet& fuses)
{
    SDebug& debug = SDebug::instance();
    debug.print("Worker::brenneQuelt(..)");
    debug.print(SString("\tfileFlash\t =") + images.flash.file);
    debug.print(SString("\tfileEEprom =") + images.eeprom.file);
    debug.print(SString("\tfuses\t =") + fuses.text());
    const SString port = getPort("Tobrix2");
    const SString mcu = config.getPriorityValue("mcu");

    bool result = reportPortDriver(port);
    Tobrix2Mode found;
    // The way that follows goes on over the line the questions went over.
    TobrixXX link;
    if (!identifyTobrix2(outputManager, port, true, result, found, &link)) {
        outputManager.onOutput();
        return false;
    }
    debug.printf("Worker::brenneQuelt(..) isMK2b=%d, mode=%s", found.mk2b ? 1 : 0, found.mode.c_str());

    if (found.isAvr911()) {
        result = brenneTobrix2Avr911(port, images, fuses, &link.port);
    } else if (found.mode == "m") {
        // The chosen controller goes along (as on every other way), so that another target is
        // refused before anything is written.
        SString comConfig(port);
        comConfig += ",500000";
        result = brenneMk3(driverSettings(port, comConfig, mcu), images, fuses, "Worker::brenneQuelt(..)",
                           &link.port);
    } else if (found.mode == "s") {
        result = brenneStk500(port, images, fuses, "Worker::brenneQuelt(..)", &link.port);
    } else {
        result = false;
        outputManager.outLine(link.port.getFailureLine(invalidModeLine(found.mode)));
    }
    link.disconnect();
    outputManager.onOutput();
    return result;
}

bool Worker::reportPortDriver(const SString& port)
{
    Cp210x bridge;
    SString line;
    const bool there = bridge.describePortDriver(port, line);
    if (!line.isEmpty())
        outputManager.outLine(line);
    return there;
}

bool Worker::brenneTobrix2Avr911(const SString& port, const Images& images, const FuseSet& fuses,
                                 SComPort* openLine)
{
    const SString mcu = config.getPriorityValue("mcu");
    SAvrBoard board;
    SString name;
    bool result = connectTobrix2Board(board, *this, port, name, openLine);
    if (result && !AvrMcuXml::instance().isSameMcu(mcu, name)) {
        result = false;
        noteStop(StopWord::wrongPart);
        outputManager.outLine(falseMcuLine(mcu, name));
    }
    return endAvr911Burn(board, result, images, fuses);
}

bool Worker::connectAvr911Board(SAvrBoard& board, const SString& port, SString& found, SComPort* openLine)
{
    board.setOutput(&outputManager, nullptr);
    board.setEventManager(this);
    board.timeouts.backEnd = serialWaitLimit;
    bool connected = board.initProg(port, config.getPriorityValue("mcu"), "avr911", "", "");
    if (connected && openLine && openLine->isOpen())
        board.takeOverPort(*openLine);
    connected = connected && board.connectProg();
    if (!connected) {
        noteStop(StopWord::noAnswer);
        outputManager.outLine(board.port.getFailureLine(
            "~~noTargetConnect~~Es konnte keine Verbindung zum Zielsystem hergestellt werden."));
        return false;
    }
    board.getMcuName(found);
    return true;
}

bool Worker::endAvr911Burn(SAvrBoard& board, bool result, const Images& images, const FuseSet& fuses)
{
    // The back end writes the reason of a failed job into the output itself; the board's
    // message is shown here only for a connection that failed before.
    const bool connected = result;
    if (result)
        result = programmerAnswered();
    if (result) {
        // The loaded images, not the file names: the back end would read a file by its own
        // rules.
        SMapStringToMem jobs;
        jobs.setSorted(true);
        addImageJobs(images, "write-flash", "write-eeprom", jobs);
        addFuseJobs(fuses, jobs);
        board.data.flashSpans = images.flash.spans;
        board.data.eepromSpans = images.eeprom.spans;
        if (jobs.getCount() > 0)
            result = board.executeJobs(jobs);
        confirmOwnWrite(result, board.data.flashAcknowledged, board.data.eepromAcknowledged);
    }
    if (!result && !connected && !board.message.isEmpty())
        outputManager.outLine(board.message);
    if (!board.info.isEmpty())
        outputManager.outLine(board.info);
    board.disconnectAll();
    return result;
}

SMapStringToString Worker::driverSettings(const SString& port, const SString& comConfig, const SString& mcu)
{
    SMapStringToString settings;
    settings.set("port", port);
    settings.set("comConfig", comConfig);
    if (!mcu.isEmpty())
        settings.set("mcu", mcu);
    return settings;
}

void Worker::addImageJobs(const Images& images, const char* flashKey, const char* eepromKey, SMapStringToMem& jobs)
{
    if (images.flash.isChosen() && images.flash.size() > 0)
        jobs.set(flashKey, images.flash.image);
    if (images.eeprom.isChosen() && images.eeprom.size() > 0)
        jobs.set(eepromKey, images.eeprom.image);
}

SString Worker::falseMcuLine(const SString& chosen, const SString& found)
{
    SString line;
    line.format("~~errorFalseMcu~~Fehler: der eingestellte %1$s stimmt nicht mit dem erkannten %2$s Prozessor "
                "\xFC" "berein.~~Error: the chosen controller %1$s does not match the detected %2$s.",
                chosen.c_str(), found.c_str());
    return line;
}

void Worker::addFuseJobs(const FuseSet& fuses, SMapStringToMem& jobs)
{
    for (const FuseSet::Byte& fuse : fuses) {
        SMem byte(1u);
        byte.setAt(0, fuse.value);
        jobs.set("write-" + fuse.name, byte);
    }
}

// ---- reading ---------------------------------------------------------------------------------------

int Worker::auslesenQuelt(SMem& out, ReadRequest::Memory memory)
{
    const SString port = getPort("Tobrix2");
    // A driver that is not running is reported; the programmer may still answer.
    bool result = reportPortDriver(port);
    Tobrix2Mode found;
    if (!identifyTobrix2(outputManager, port, true, result, found))
        return 0;

    if (found.isAvr911()) {
        SAvrBoard board;
        return connectCheckedTobrix2Board(board, *this, port) && board.readMem(ReadRequest::nameOf(memory), out) ? 1 : 0;
    }
    if (found.mode == "m")
        return auslesenQueltKaMode(out, memory, port, found.mode);
    if (found.mode == "s")
        return auslesenStk500(port, out, memory);
    outputManager.outLine(invalidModeLine(found.mode));
    return 0;
}

// ---- fuse jobs -------------------------------------------------------------------------------------

int Worker::fusesTobrix2(FuseRequest::Operation operation, SMapStringToMem& fuses)
{
    const SString port = getPort("Tobrix2");
    const SString mcu = config.getPriorityValue("mcu");
    bool result = true;
    Tobrix2Mode found;
    if (!identifyTobrix2(outputManager, port, false, result, found))
        return 0;

    if (found.isAvr911()) {
        SAvrBoard board;
        return connectCheckedTobrix2Board(board, *this, port) ? executeFuseJobs(board, operation, fuses) : 0;
    }
    if (found.mode == "m") {
        // Fuses are written as the burn writes them: only into the chosen controller.
        SString comConfig(port);
        comConfig += ",500000";
        return fusesMk3(driverSettings(port, comConfig, mcu), operation, fuses);
    }
    if (found.mode == "s")
        return fusesStk500(port, operation, fuses);
    outputManager.outLine(invalidModeLine(found.mode));
    return 0;
}

int Worker::executeFuseJobs(SAvrBoard& board, FuseRequest::Operation operation, SMapStringToMem& fuses)
{
    // The back end takes the operation from the key: "lfuse" runs as "read-lfuse".
    const SString prefix = SString(FuseRequest::nameOf(operation)) + "-";
    for (int i = 0; i < fuses.getCount(); ++i)
        fuses.getKeyAt(i)->insertAt(0, prefix);
    // A failed job's reason is in the output already: the back end writes it there.
    const bool result = board.executeJobs(fuses);
    for (int i = 0; i < fuses.getCount(); ++i)
        fuses.getKeyAt(i)->removeAt(0, prefix.getLength());
    return result ? 1 : 0;
}

// ---- the searches' signature probe ---------------------------------------------------------------

int Worker::readStk500Signature(const SString& port)
{
    // No output sink: a search writes its findings itself.
    TobrixLightStk500 driver;
    SString comConfig(port);
    comConfig += ",115200";
    driver.config(driverSettings(port, comConfig, SString()));
    int signature = -1;
    if (driver.connect())
        signature = driver.readSignature();
    driver.disconnect();
    return signature;
}
