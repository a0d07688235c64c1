// The runs over the Tobrix MK3 in its text command mode (kaMode): burn, read, fuse jobs and
// the speed settings of the programmer. Each builds its TobrixMk3 on the stack, connects,
// runs one operation and disconnects.
#include "Worker.h"

#include "InputFile.h"
#include "ProgrammerWay.h"
#include "SDebug.h"
#include "SFileFind.h"
#include "SMapStringToMem.h"
#include "SMapStringToString.h"
#include "SMem.h"
#include "TobrixXX.h"

void Worker::prepareMk3(TobrixMk3& mk3, const SMapStringToString& settings)
{
    mk3.config(settings);
    mk3.waits = mk3Waits;
    mk3.outputManager = &outputManager;
}

bool Worker::connectMk3(TobrixMk3& mk3)
{
    if (mk3.connect())
        return true;
    // The driver keeps its reasons in the debug log; the page says why nothing was done.
    if (mk3.port.isLineLost() || mk3.port.isBusy() || mk3.port.isOpenFailed()) {
        // A port that does not open or is in use refuses the burn; a line lost fails it.
        noteStop(mk3.port.isLineLost() ? StopWord::failed : StopWord::refused);
        outputManager.outLine(mk3.port.getFailureLine(SString()));
    } else if (mk3.mcuMismatch) {
        noteStop(StopWord::wrongPart);
        outputManager.outLine(falseMcuLine(mk3.expectedMcu, mk3.foundMcu.isEmpty() ? mk3.foundSignature : mk3.foundMcu));
    } else if (mk3.isConnected()) {
        // kaMode answered, the target's signature did not come.
        noteStop(StopWord::failed);
        outputManager.outLine("~~noTargetConnect~~Es konnte keine Verbindung zum Zielsystem hergestellt werden.");
    } else {
        noteStop(StopWord::noAnswer);
        outputManager.outLine(
            "~~noConnectProgrammer~~Es konnte keine Verbindung zum Programmer hergestellt werden.");
    }
    return false;
}

// ---- burn ----------------------------------------------------------------------------------------

bool Worker::brenneTobrixMk3(const Images& images, const FuseSet& fuses)
{
    // The chosen controller goes along, so that a target of another type is refused before
    // anything is written.
    return brenneMk3(driverSettings(getPort("TobrixMk3"), "com1,500000", config.getPriorityValue("mcu")), images, fuses,
                     "Worker::brenneTobrixMk3(..)");
}

bool Worker::brenneMk3(const SMapStringToString& settings, const Images& images, const FuseSet& fuses,
                       const char* caller, SComPort* openLine)
{
    if (!fuses.isEmpty())
        SDebug::instance().print(SString(caller) + " FuseString: " + fuses.text());

    TobrixMk3 mk3;
    prepareMk3(mk3, settings);
    if (openLine && openLine->isOpen())
        mk3.port.takeOver(*openLine);
    bool result = connectMk3(mk3);
    burnSignature = ProductionRun::signatureText(mk3.foundSignature);
    if (result)
        result = programmerAnswered();
    if (result) {
        // The jobs of the images as they are now, with the serial number.
        SMapStringToMem data;
        data.setSorted(true);
        addImageJobs(images, "flash", "eeprom", data);
        mk3.eepromSpans = images.eeprom.spans;
        result = mk3.writeData(data, fuses) != 0;
        confirmOwnWrite(result, mk3.acknowledged(true), mk3.acknowledged(false));
    }
    mk3.disconnect();
    return result;
}

// ---- reading -------------------------------------------------------------------------------------

int Worker::auslesenMk3(const SMapStringToString& settings, SMem& out, ReadRequest::Memory memory)
{
    TobrixMk3 mk3;
    prepareMk3(mk3, settings);
    SMapStringToMem data;
    data.set(ReadRequest::nameOf(memory), out);
    int result = connectMk3(mk3) ? 1 : 0;
    if (result)
        result = mk3.readData(data);
    if (result)
        out = *data.getValueAt(0);
    mk3.disconnect();
    return result;
}

int Worker::auslesenTobrixMk3(SMem& out, ReadRequest::Memory memory)
{
    // The controller's sizes decide how much is read: its signature is checked first.
    return auslesenMk3(driverSettings(getPort("TobrixMk3"), "com1,500000", config.getPriorityValue("mcu")), out, memory);
}

int Worker::auslesenQueltKaMode(SMem& out, ReadRequest::Memory memory, const SString& port, const SString& mode)
{
    SString comConfig(port);
    comConfig += ",500000";
    const int result = auslesenMk3(driverSettings(port, comConfig, config.getPriorityValue("mcu")), out, memory);

    // Back into the mode the programmer was found in.
    if (!mode.isEmpty()) {
        TobrixXX link;
        link.config(driverSettings(port, "com1,19200", SString()));
        link.connect();
        link.sendSmartCmd(mode.charAt(0));
        link.disconnect();
    }
    return result;
}

// ---- fuse jobs ----------------------------------------------------------------------------------

int Worker::fusesMk3(const SMapStringToString& settings, FuseRequest::Operation operation, SMapStringToMem& fuses)
{
    TobrixMk3 mk3;
    prepareMk3(mk3, settings);
    int result = connectMk3(mk3) ? 1 : 0;
    if (result) {
        if (operation == FuseRequest::Operation::read)
            result = mk3.readFuseLock(fuses);
        else
            result = mk3.burnFuseLock(fuses);
    }
    mk3.disconnect();
    return result;
}

int Worker::fusesTobrixMk3(FuseRequest::Operation operation, SMapStringToMem& fuses)
{
    return fusesMk3(driverSettings(getPort("TobrixMk3"), "com1,500000", config.getPriorityValue("mcu")), operation, fuses);
}

// ---- speed settings of the programmer ---------------------------------------------------------------

int Worker::runMk3Speed(bool scan, const std::function<int(TobrixMk3&)>& operation)
{
    outputManager.clear();
    outputManager.setState(OutputManager::STATE_BUSY);
    if (scan) {
        outputManager.outLine("~~tryPossibleSpeed~~Es werden einige m\xF6gliche Geschwindigkeiten getestet.");
        outputManager.outLine("~~setSpeed~~Zum Einstellen klicken Sie auf die gew\xFCnschte Geschwindigkeit.");
        outputManager.outLine("");
    }
    const SString port = searchPort(SString(), ProgrammerWay::of("TobrixMk3").portKey);
    SString comConfig(port);
    comConfig += ",500000";

    TobrixMk3 mk3;
    prepareMk3(mk3, driverSettings(port, comConfig, SString()));
    int result = 0;
    if (!mk3.connect())
        outputManager.outLine(mk3.port.getFailureLine(
            "~~noConnectProgrammer~~Es konnte keine Verbindung zum Programmer hergestellt werden."));
    else
        result = operation(mk3);
    mk3.disconnect();
    outputManager.setState(result ? OutputManager::STATE_SUCCESS : OutputManager::STATE_FAILURE);
    return result;
}

int Worker::scanIsp()
{
    return runMk3Speed(true, [](TobrixMk3& mk3) { return mk3.scanIspSpeed(); });
}

int Worker::setIspSpeed(int speed)
{
    return runMk3Speed(false, [speed](TobrixMk3& mk3) { return mk3.setIspSpeed(speed); });
}

int Worker::scanPar()
{
    return runMk3Speed(true, [](TobrixMk3& mk3) { return mk3.scanParSpeed(); });
}

int Worker::setParSpeed(int speed)
{
    return runMk3Speed(false, [speed](TobrixMk3& mk3) { return mk3.setParSpeed(speed); });
}
