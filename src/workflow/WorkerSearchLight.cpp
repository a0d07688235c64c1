// The search for the light programmer: its firmware version, firmware type, supply and
// voltage over smart commands, with links that change them, then the target's controller
// through the protocol of its firmware (AVR911 or STK500), and the ports that may hold one.
#include "Worker.h"

#include "AvrMcuXml.h"
#include "Cp210x.h"
#include "ProgrammerWay.h"
#include "SAvrBoard.h"
#include "SDebug.h"
#include "SMapStringToString.h"
#include "TobrixXX.h"
#include "WorkerText.h"

using workertext::has;
using workertext::kNoConnectProgrammer;

namespace {

// What follows the first 0xB1 of an answer; "" without one.
SString afterB1(const SString& answer)
{
    // An answer that ends in 0xB1 gives "" as well, so the caller sees an empty value in both
    // cases and treats it as not recognised.
    const int at = answer.find("\xB1");
    return at >= 0 ? answer.mid(at + 1) : SString();
}

// The version between the first two 0xF7 of the part before 0xB1, without "... V".
SString versionOf(const SString& answer)
{
    // Each cut narrows the copy for the next one, so the order matters: a 0xF7 behind the 0xB1
    // must not count as a delimiter. For example 0xF7, "Light V1.4", 0xF7, 0xB1, "a" shrinks to
    // "Light V1.4" and then to "1.4".
    SString text(answer);
    int at = text.find("\xB1");
    if (at >= 0)
        text = text.left(at);
    at = text.find("\xF7");
    // Without an opening 0xF7 the result is "", which describeLight reports as an unrecognised
    // version. A missing closing 0xF7 is tolerated: the text then runs to the end of the part.
    text = at >= 0 ? text.mid(at + 1) : SString();
    at = text.find("\xF7");
    if (at >= 0)
        text = text.left(at);
    // The blank belongs to the pattern, so a text such as "V1.4" has no match and stays whole.
    at = text.find(" V");
    if (at >= 0)
        text = text.mid(at + 2);
    return text;
}

// Markup: the link that sends the programmer the command letter.
SString lightLink(const char* letter, const SString& text)
{
    // The letter becomes the last part of the command, for example "tbxCmd:TobrixLight:w", and
    // reaches the programmer unchanged. Upper and lower case therefore have to be kept.
    return workertext::commandLink(SString("tbxCmd:TobrixLight:") + letter, text);
}

// What the programmer on an open link says of itself: its firmware version and type, the
// supply while burning and the voltage, each with the links that switch it. False as soon as
// one answer is missing or not understood (the lines that follow then say "not recognised").
// type becomes the firmware type ("a" AVR911, "s" STK500).
bool describeLight(TobrixXX& tbx, OutputManager& output, SString& type)
{
    SString answer;
    // found carries the state through the four queries 'v', 't', '%' and '^'. Once it is 0 no
    // further command is sent, so a programmer that stopped answering is not asked again.
    int found = tbx.sendSmartCmd('v', &answer) ? 1 : 0;
    if (found) {
        const SString version = versionOf(answer);
        if (version.isEmpty()) {
            output.outLine("~~firmwareNotIdentified~~Firmware-Version: nicht erkannt");
            found = 0;
        } else {
            output.outLine(SString("Firmware-Version: ") + version);
        }
    }
    if (found) {
        // The one buffer serves each query and is emptied before the next, so that no text of the
        // previous answer can be taken for the new one.
        answer = "";
        found = tbx.sendSmartCmd('t', &answer) ? 1 : 0;
        if (found) {
            // type is filled before it is checked, so it can hold an unknown text when the
            // function returns false. The caller must look at the return value first, as
            // sucheTobrixLight does.
            type = afterB1(answer);
            if (type == "a") {
                output.outLine("~~firmwareAVR911~~Firmware-Typ: AVR911 kompatibel");
            } else if (type == "s") {
                output.outLine("~~firmwareSTK500~~Firmware-Typ: STK500 kompatibel");
            } else {
                output.outLine("~~firmwareTypeNI~~Firmware-Typ: nicht erkannt");
                found = 0;
            }
        }
    }
    // Shared by two cases: an earlier query failed, so the supply was never asked for, or the
    // answer holds a letter other than w and W.
    const char* const supplyUnknown = "~~supplyVoltNotIdent~~Stromversorgung beim Brennen nicht erkannt";
    if (!found) {
        output.outLine(supplyUnknown);
    } else {
        answer = "";
        found = tbx.sendSmartCmd('%', &answer) ? 1 : 0;
        if (found) {
            const SString supply = afterB1(answer);
            // Only the case tells the two states apart: "w" is inactive, "W" is active. A
            // comparison that ignores case would mix them up. The links below send the same two
            // letters to switch.
            if (supply == "w" || supply == "W") {
                output.outLine(supply == "w"
                                          ? "~~currentSupplyInactive~~Stromversorgung beim Brennen inaktiv"
                                          : "~~currentSupplyActive~~Stromversorgung beim Brennen aktiv");
                output.outHtmlLine(SString("~~switchOn~~&nbsp;&nbsp;&nbsp;&nbsp;schalten auf"
                                           "~~&nbsp;&nbsp;&nbsp;&nbsp;switch to") + " " +
                                   lightLink("w", "~~inactive~~inaktiv") + "&nbsp;&nbsp;" +
                                   lightLink("W", "~~active~~aktiv"));
            } else {
                output.outLine(supplyUnknown);
                found = 0;
            }
        }
    }
    const char* const voltageUnknown = "~~supplyVoltageNotIdent~~Versorgungsspannung: nicht erkannt";
    if (!found) {
        output.outLine(voltageUnknown);
    } else {
        answer = "";
        found = tbx.sendSmartCmd('^', &answer) ? 1 : 0;
        if (found) {
            const SString voltage = afterB1(answer);
            // The digit is used as it stands for the displayed voltage, and the links send "3" or
            // "5" back as the command letter.
            if (voltage == "3" || voltage == "5") {
                output.outLine(SString().format("~~voltage~~Spannung: %1$s V~~Voltage: %1$s V", voltage.c_str()));
                output.outHtmlLine(SString("~~switchOn~~&nbsp;&nbsp;&nbsp;&nbsp;schalten auf"
                                           "~~&nbsp;&nbsp;&nbsp;&nbsp;switch to") + " " +
                                   lightLink("3", "3V") + "&nbsp;&nbsp;" + lightLink("5", "5V"));
            } else {
                output.outLine(voltageUnknown);
                found = 0;
            }
        }
    }
    // These links appear only when each of the four answers was understood.
    if (found)
        output.outHtmlLine(SString("Stromversorgung&nbsp;") + lightLink("+", "aktivieren") + "&nbsp;" +
                           lightLink("-", "deaktivieren"));
    return found != 0;
}

} // namespace

int Worker::sucheTobrixLight(SMapStringToString& ports, Cp210x&, const SString& givenPort, const SString& givenMcu)
{
    // An empty givenPort falls back to the stored setting of this programmer. If that is empty
    // too, the whole probe is skipped and only the port offer at the end runs.
    const SString port = searchPort(givenPort, ProgrammerWay::of("TobrixLight").portKey);
    const SString mcu = givenMcu.isEmpty() ? config.getPriorityValue("mcu") : givenMcu;
    SDebug::instance().print(SString("Worker::sucheTobrixLight(..) port=") + port + ", mcu=" + mcu);
    // Two flags steer the end of the search. found says that the probe succeeded and decides
    // whether ports are offered. ok turns 0 when the user has already been given a more exact
    // result, which suppresses the final "not found" line. Success needs both.
    int found = 0;
    int ok = 1;

    // The controller line: a link when it is not the chosen one.
    auto controllerLine = [&](const SString& name) {
        // The comparison is with the stored controller, read again at each call, and not with
        // givenMcu. A name that matches is plain text because there is nothing to take over.
        if (name == config.getPriorityValue("mcu"))
            outputManager.outLine(SString("Controller: ") + name);
        else
            outputManager.outHtmlLine(SString("Controller: ") + workertext::commandLink(SString("setMcu:") + name, name));
    };

    // The port typed is tried first, whatever the port list says of it.
    SString id;
    if (!port.isEmpty()) {
        ports.lookup(port, id);
        SDebug::instance().print(SString("Worker::sucheTobrixLight(..) id=") + id);
        if (has(id, "offline")) {
            outputManager.outLine("~~noDeviceOnPort~~Am angegebenen Port ist zur Zeit kein Ger\xE4t angesteckt.");
            outputManager.outLine("~~noTestPossible~~Ein Test ist deshalb nicht m\xF6glich.");
        } else {
            found = 1;
            SMapStringToString settings;
            settings.set("port", port);
            // The port goes in twice, alone and as the head of comConfig: COM3 gives "COM3,19200".
            settings.set("comConfig", port + ",19200");
            TobrixXX tbx;
            tbx.config(settings);
            SString type;
            if (!tbx.connect()) {
                found = 0;
                outputManager.outLine(tbx.port.getFailureLine(kNoConnectProgrammer));
            } else {
                outputManager.outLine(SString("Port: ") + port);
                // This replaces the earlier value of found: a port that opens but gives one answer
                // that is not understood counts as no find, and the port offer follows.
                found = describeLight(tbx, outputManager, type) ? 1 : 0;
                // The link ends before the controller is looked for, because both branches below
                // address the same port through another protocol.
                tbx.disconnect();
            }

            if (found && type == "a") {
                SAvrBoard board;
                board.initProg(port, config.getPriorityValue("mcu"), "avr911", SString(), SString());
                SString name;
                if (!board.connectProg()) {
                    outputManager.outLine("~~noTargetConnect~~Es konnte keine Verbindung zum Zielsystem hergestellt werden.");
                    found = 0;
                } else if (!board.getMcuName(name) || name.isEmpty()) {
                    outputManager.outLine("~~mcuNotRecognised~~Controller: nicht erkannt"
                                          "~~Controller: not recognised");
                    found = 0;
                } else {
                    controllerLine(name);
                }
                // Runs after each of the three outcomes, a failed connectProg included, so a new
                // branch above must not return early.
                board.disconnectAll();
            } else if (found && type == "s") {
                SDebug::instance().print(
                    "!-------------------------------------- STK 500 ----------------------------------------------!");
                const int number = readStk500Signature(port);
                if (number < 0) {
                    found = 0;
                    outputManager.outLine(kNoConnectProgrammer);
                } else {
                    SString signature;
                    // Builds the key for the lookup with at least six hex digits: 2004239 becomes
                    // "0x1E950F".
                    signature.format("0x%06X", unsigned(number));
                    const SString name = AvrMcuXml::instance().getMcuNameBySignature(signature);
                    if (name.isEmpty()) {
                        // Only ok is cleared. found stays 1 because the programmer did answer, so
                        // no other ports are offered, yet the search still ends with 0.
                        ok = 0;
                        outputManager.outLine("~~mcuNotDetermined~~Der Controller konnte nicht ermittelt werden."
                                              "~~The controller could not be determined.");
                    } else {
                        controllerLine(name);
                    }
                }
            }
        }
    }
    // offerPorts writes its links itself and is called only when the probe found nothing. When it
    // lists at least one port it returns true, and ok = 0 keeps the "not found" line from
    // contradicting that list.
    if (!found && offerPorts(ports, "sucheTobrixLight", [](const SString& text) { return has(text, "TobrixLight"); }))
        ok = 0;
    // Has to come after the offer, whose condition needs the unmerged found. With found 1 and ok 0
    // the result becomes 0 and the line below stays away; with found 0 and ok 1 that line is
    // printed.
    if (!ok)
        found = 0;
    if (!found && ok)
        outputManager.outLine("~~TobrixLightNotFound~~Keinen Tobrix Light gefunden.");
    // searchRun passes this value to endRun and derives the success or failure state from it.
    return found;
}
