// The search for the Wendak board: a programmer of the family on the port is first told to
// start its bootloader, then the burn window asks the bootloader who it is, and the board's
// identification, firmware and controller are shown. A port the port list does not hold is
// asked as well when it opens. Without an answer every port that may lead to a bootloader
// is offered.
#include "Worker.h"

#include "Cp210x.h"
#include "ProgrammerWay.h"
#include "SDebug.h"
#include "SMapStringToString.h"
#include "SComPort.h"
#include "SMem.h"
#include "TobrixXX.h"
#include "WendakWnd.h"
#include "WorkerText.h"

using workertext::has;

int Worker::sucheWendak(SMapStringToString& ports, Cp210x&, const SString& givenPort, const SString& givenMcu)
{
    SDebug& debug = SDebug::instance();
    debug.print("Worker::sucheWendak(..)");
    const SString port = searchPort(givenPort, ProgrammerWay::of("Wendak").portKey);
    SString mcu = givenMcu.isEmpty() ? config.getPriorityValue("mcu") : givenMcu;
    int found = 0;
    int ok = 1;

    const char* const noDevice =
        "~~noDeviceOnPort~~Am angegebenen Port ist zur Zeit kein Ger\xE4t angesteckt.";
    const char* const noTest = "~~noTestPossible~~Ein Test ist deshalb nicht m\xF6glich.";
    if (port.isEmpty())
        outputManager.outLine("~~wendakNoPort~~Kein Port angegeben: bitte den seriellen Port des Wendak-Boards "
                              "in sein Feld eintragen (z.B. /dev/ttyUSB0).");
    SString id;
    const bool known = !port.isEmpty() && ports.lookup(port, id);
    if (known)
        debug.print(SString("Worker::sucheWendak(..) id=") + id);
    // The port list holds the serial ports the kernel lists; a port given by another name (a
    // link, a pseudo-terminal) is tried itself: when it opens, the bootloader is asked there,
    // else the line says why it did not.
    bool opens = false;
    if (!port.isEmpty() && !known) {
        SComPort line;
        opens = line.open(port);
        line.close();
        if (!opens) {
            outputManager.outLine(line.getFailureLine(noDevice));
            outputManager.outLine(noTest);
        }
    }
    if (known && has(id, "offline")) {
        outputManager.outLine(noDevice);
        outputManager.outLine(noTest);
        outputManager.outLine(SString("id=") + id);
    } else if (known || opens) {
        // A programmer of the family first starts its bootloader; whether it took the
        // command shows in the identification run.
        if (has(id, "Tobrix2b") || has(id, "TobrixLight"))
            startProgrammerBootloader(port, false);
        else if (has(id, "Tobrix3"))
            startProgrammerBootloader(port, true);
        else if (has(id, "Tobrix2"))
            outputManager.outLine(SString().format("~~tobrixmk2OnPort~~Ein Tobrix MK2 ist an Port %1$s angesteckt.~~A "
                                                   "Tobrix MK2 is plugged in at port %1$s.",
                                                   port.c_str()));

        WendakWnd wnd;
        wnd.timing = wendakTiming;
        wnd.setPort(port);
        wnd.closeAfter = 1;
        wnd.mode = "info";
        wnd.controller = "";
        wnd.boardType = "";
        SMem none(0u);
        found = wnd.runBurnDialog(&none);
        if (wnd.controller.isEmpty())
            found = 0;
        if (!found) {
            outputManager.outLine(wnd.getErrorText());
        } else {
            if (known)
                outputManager.outLine(SString().format("~~deviceId~~Ger\xE4te-ID: %1$s~~Device ID: %1$s", id.c_str()));
            outputManager.outLine(SString("Port: ") + port);
            outputManager.outLine(SString("Firmware: ") + wnd.swVersion);
            if (wnd.controller == mcu) {
                outputManager.outLine(SString("Controller: ") + mcu);
            } else {
                mcu = wnd.controller;
                outputManager.outHtmlLine(SString("Controller: ") + workertext::commandLink(SString("setMcu:") + mcu, mcu));
            }
        }
    }

    if (!found) {
        // Every port that may lead to a bootloader: the stamp board, one not plugged in, and
        // any other that opens (whatever it answers).
        SMapStringToString settings;
        settings.set("port", port);
        settings.set("comConfig", "com1,19200");
        TobrixXX probe;
        probe.config(settings);
        SMapStringToString candidates;
        for (int i = 0; i < ports.getCount(); ++i) {
            SString name;
            SString text;
            ports.getAt(i, name, text);
            bool candidate = has(text, "QueltStamp") || has(text, "offline");
            if (!candidate) {
                settings.set("port", name);
                probe.config(settings);
                if (probe.connect()) {
                    SString answer;
                    probe.sendSmartCmd('v', &answer);
                    probe.disconnect();
                    debug.print(SString("Worker::sucheWendak(..) answer=") + answer);
                    candidate = true;
                }
            }
            if (candidate)
                candidates.set(name, text);
        }
        if (offerPorts(candidates, "sucheWendak", [](const SString&) { return true; }))
            ok = 0;
    }
    if (!ok)
        found = 0;
    return found;
}
