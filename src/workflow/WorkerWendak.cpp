// The burn over the Wendak board's bootloader (board type "Wendak"), which also updates
// the firmware of the family's USB programmers: when the port belongs to one of them, the
// user confirms, the file must carry the programmer's firmware name, and the programmer is
// told to start its own bootloader before the burn window takes the port.
#include "Worker.h"

#include "Cp210x.h"
#include "Presenter.h"
#include "ProgrammerWay.h"
#include "SAvrBoard.h"
#include "SDebug.h"
#include "SEvent.h"
#include "SFileSystem.h"
#include "SMapStringToString.h"
#include "SMem.h"
#include "TobrixMk3.h"
#include "TobrixXX.h"
#include "WendakWnd.h"
#include "WorkerText.h"

using workertext::has;

namespace {

const char* const kErrorReadFile = "~~errorReadFile~~Fehler beim lesen der Datei.";

// A programmer of the family whose firmware goes in through the bootloader.
struct FirmwareTarget {
    const char* portText;   // what the port's description contains
    const char* name;       // in the question
    const char* prefix;     // of its firmware files
    const char* wrongFile;  // the wrong-file line, %1$s the file's name
    bool commandMode;       // its bootloader starts by "@main bootloader", else by 'R'
};

// The order in which the cases are tried after the question.
const FirmwareTarget kFirmwareTargets[] = {
    {"TobrixLight", " Tobrix Light", "TobrixLight_",
     "~~noFirmwareLight~~FEHLER: Die angegebene Datei '%1$s' ist keine g\xFCltige Firmwaredatei f\xFCr den Tobrix light.~~"
     "ERROR: the file given, '%1$s', is no valid firmware file for the Tobrix light.",
     false},
    {"Tobrix2b", " Tobrix MK2b", "Tobrix2b_",
     "~~noFirmwareMk2b~~FEHLER: Die angegebene Datei '%1$s' ist keine g\xFCltige Firmwaredatei f\xFCr den Tobrix MK2b.~~"
     "ERROR: the file given, '%1$s', is no valid firmware file for the Tobrix MK2b.",
     false},
    {"Tobrix3", " Tobrix MK3", "Tobrix3_",
     "~~noFirmwareMk3~~FEHLER: Die angegebene Datei '%1$s' ist keine g\xFCltige Firmwaredatei f\xFCr den Tobrix MK3.~~"
     "ERROR: the file given, '%1$s', is no valid firmware file for the Tobrix MK3.",
     true},
};

// The programmer the port description names, null for none.
const FirmwareTarget* firmwareTarget(const SString& description)
{
    for (const FirmwareTarget& target : kFirmwareTargets)
        if (has(description, target.portText))
            return &target;
    return nullptr;
}

} // namespace

bool Worker::startProgrammerBootloader(const SString& port, bool commandMode)
{
    if (commandMode) {
        TobrixMk3 mk3;
        mk3.config(driverSettings(port, port + ",500000", SString()));
        mk3.waits = mk3Waits;
        if (!mk3.connect())
            return false;
        mk3.sendCmd("@main bootloader");
        mk3.disconnect();
        return true;
    }
    SMapStringToString settings;
    settings.set("port", port);
    TobrixXX link;
    link.config(settings);
    if (!link.connect())
        return false;
    link.sendSmartCmd('R');
    link.disconnect();
    return true;
}

bool Worker::brenneWendak(const Images& images, const FuseSet& fuses)
{
    SDebug& debug = SDebug::instance();
    debug.print("Worker::brenneWendak(..)");
    if (!fuses.isEmpty())
        outputManager.outLine("~~errorFusesNotSupported~~Fehler: Das Setzen der Fuses wird nicht unterst\xFCtzt.");

    // The images were loaded and checked before the burn began; without either there is
    // nothing to burn, and nothing is opened.
    const SString& flashFile = images.flash.file;
    const SString& eepromFile = images.eeprom.file;
    if (!images.flash.isChosen() && !images.eeprom.isChosen()) {
        outputManager.outLine(kErrorReadFile);
        return false;
    }
    if (images.eeprom.isChosen())
        debug.print(SString().format("Worker::brenneWendak(..) fileEEprom=%s EEPROM %d Bytes\r\n", eepromFile.c_str(),
                                     images.eeprom.size()) +
                    images.eeprom.image.toHexDump(16));

    SMapStringToString descriptions;
    Cp210x::getPortList(descriptions, true, 0);
    WendakWnd wnd;
    wnd.controller = config.getPriorityValue("mcu");
    wnd.timing = wendakTiming;
    // Nobody watches a batch run: the window closes itself when the burn has ended.
    wnd.closeAfter = isBatchMode() ? 1 : 0;

    SString port = config.getValue(ProgrammerWay::of("Wendak").portKey);
    if (port.isEmpty())
        port = SAvrBoard::getCp210xPort();
    if (port.isEmpty()) {
        outputManager.outLine("~~WendakOnUsb~~Fehler: Wendak ist nicht am USB angesteckt.");
        return false;
    }

    // A programmer of the family on that port gets a new firmware.
    SString description;
    if (descriptions.lookup(port, description)) {
        if (const FirmwareTarget* target = firmwareTarget(description)) {
            const char* name = has(description, "Tobrix3")       ? " Tobrix MK3"
                               : has(description, "TobrixLight") ? " Tobrix Light"
                                                                 : " Tobrix MK2b";
            const SString question = SString("~~firmwareUpdate~~Soll tats\xE4" "chlich eine andere Firmware auf Ihrem") +
                                     name + SString("~~willInstalled~~ installiert werden?");
            if (MessageBoxA(nullptr, question.c_str(), SString("~~firmwareUpdateCaption~~Firmwareupdate~~Firmware update"),
                            MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2) != IDOK) {
                outputManager.outLine("~~firmwareNotConfirmed~~Die Firmware wurde nicht installiert: Die Frage danach "
                                      "wurde nicht best\xE4tigt.~~The firmware was not installed: the question about "
                                      "it was not confirmed.");
                return false;
            }
            const SString fileName = SFileSystem::getFileName(flashFile);
            if (!fileName.startsWith(target->prefix)) {
                SString text;
                text.format(target->wrongFile, fileName.c_str());
                outputManager.outLine(text);
                return false;
            }
            // A programmer that does not answer is not reported here: the bootloader's
            // handshake in the window decides.
            if (!startProgrammerBootloader(port, target->commandMode))
                debug.print(SString("Worker::brenneWendak(..) keine Verbindung zum Programmer an ") + port);
        }
    }

    // The bootloader answers only inside the burn window: the number is taken just before it
    // opens.
    if (!programmerAnswered())
        return false;
    // The window takes its images by pointer: it gets copies, the loaded ones stay as they are.
    SMem flash(images.flash.image);
    SMem eeprom(images.eeprom.image);
    wnd.setPort(port);
    // The main window's lines follow the bytes written while the burn window is open.
    wnd.onBytesWritten = [this](const SString& progress) { outputManager.outProgress(progress); };
    outputManager.outText(SString().format("~~burnFlashSize~~brenne Flash, %1$d Bytes ... ~~burning flash, %1$d Bytes ... ",
                                           flash.getSize()));
    if (!eepromFile.isEmpty())
        outputManager.outText(SString().format(
            "~~burnEepromSize~~brenne EEPROM, %1$d Bytes ... ~~burning EEPROM, %1$d Bytes ... ", eeprom.getSize()));

    wnd.runBurnDialog(&flash, &eeprom);
    const SString failure = wnd.getErrorText();
    const bool result = failure.isEmpty();
    if (result)
        outputManager.outLine(SString().format("~~duration~~Dauer: %.02f s", double(wnd.startTime) / 1000.0));
    else
        outputManager.outLine(failure);
    // The record claims what the bootloader answered.
    confirmOwnWrite(result, wnd.flashTaken, wnd.eepromTaken);

    // Each line shows the bytes the bootloader took; a memory it never started shows none.
    const struct {
        const char* memory;
        int taken;
        int size;
        bool chosen;
    } lines[] = {{"flash", wnd.flashTaken, flash.getSize(), images.flash.isChosen()},
                 {"eeprom", wnd.eepromTaken, eeprom.getSize(), images.eeprom.isChosen()}};
    for (const auto& line : lines) {
        if (!line.chosen)
            continue;
        SEvent event;
        event.target = PROGRESS_TARGET;
        event.kind = 2;
        event.text.format(result ? "%s|ok|%d|%d" : "%s|error|%d|%d", line.memory, result ? line.size : line.taken,
                          line.size);
        sendEvent(&event);
    }
    return result;
}
