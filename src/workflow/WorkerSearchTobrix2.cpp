// The search for the family programmer MK2: its mode and version over smart commands, the
// target's controller through the protocol of that mode (AVR911, kaMode or STK500), the
// links that switch the programmer, and the ports that may hold one.
#include "Worker.h"

#include "AvrMcuXml.h"
#include "Cp210x.h"
#include "PageText.h"
#include "ProgrammerWay.h"
#include "SAvrBoard.h"
#include "SDebug.h"
#include "SMapStringToString.h"
#include "TobrixXX.h"
#include "WorkerText.h"

#include <algorithm>
#include <vector>

using workertext::has;

namespace {

const char* const kLinkMode2b =
    "Mode: <a href=\"qox:cmd:tbxCmd:TobrixMk2:a\">AVR911</a> <a href=\"qox:cmd:tbxCmd:TobrixMk2:s\">STK500</a> "
    "<a href=\"qox:cmd:tbxCmd:TobrixMk2:m\">kaMode</a> <a href=\"qox:cmd:tbxCmd:TobrixMk2:d\">Daten</a>";
const char* const kLinkSave = "&hellip; als Default  <a href=\"qox:cmd:tbxCmd:TobrixMk2:E\">speichern</a>";
const char* const kLinkMode =
    "Mode: <a href=\"qox:cmd:tbxCmd:TobrixMk2:p\">AVR911</a> <a href=\"qox:cmd:tbxCmd:TobrixMk2:d\">Daten</a>";
const char* const kLinkPower =
    "Board-Power: <a href=\"qox:cmd:tbxCmd:TobrixMk2:+\">on</a> <a href=\"qox:cmd:tbxCmd:TobrixMk2:-\">off</a>";
const char* const kLinkReset = "Board-Reset: <a href=\"qox:cmd:tbxCmd:TobrixMk2:r\">reset</a>";
const char* const kLinkClock =
    "Rescue-Clock: <a href=\"qox:cmd:tbxCmd:TobrixMk2:C\">on</a> <a href=\"qox:cmd:tbxCmd:TobrixMk2:c\">off</a>";

SMapStringToString smartSettings(const SString& port)
{
    SMapStringToString settings;
    settings.set("port", port);
    settings.set("comConfig", "com1,19200");
    return settings;
}

// What an MK2 says of itself over smart commands.
struct Mk2Answer {
    bool mk2 = false;
    bool mk2b = false;
    SString mode = "a";
    SString firmware;
};

// Asks the programmer on an open link for its kind, firmware and mode (an MK2b in its data
// mode is brought back into kaMode first).
Mk2Answer askMk2(TobrixXX& tbx, OutputManager& output)
{
    Mk2Answer answer;
    SString reply;
    if (tbx.sendSmartCmd('i', &reply) && reply.find("\xB1" "d") >= 0)
        tbx.sendSmartCmd('m');   // out of the data mode into kaMode
    reply = "";
    if (!tbx.sendSmartCmd('v', &reply))
        return answer;
    answer.mk2 = has(reply, "Tobrix") && !has(reply, "MK3") && !has(reply, "light");
    if (!answer.mk2)
        output.outLine("~~wrongProgMk2~~Das gefundene Ger\xE4t ist kein Tobrix MK2.");
    answer.mk2b = has(reply, "MK2b");
    if (answer.mk2) {
        const int at = reply.find("Tobrix ");
        answer.firmware = at >= 0 ? reply.mid(at + 7) : SString();
        const int end = answer.firmware.find("\xF7");
        if (end >= 0)
            answer.firmware = answer.firmware.left(end);
        reply = "";
        if (answer.mk2b && tbx.sendSmartCmd('i', &reply)) {
            const int b1 = reply.find("\xB1");
            answer.mode = b1 >= 0 ? reply.mid(b1 + 1) : SString();
        }
    }
    return answer;
}

// The links that switch the programmer found (an MK2b can also keep its mode).
void showMk2Links(OutputManager& output, bool mk2b)
{
    output.outHtmlLine("<hr>");
    const char* const withSave[] = {kLinkMode2b, kLinkSave, kLinkPower, kLinkReset, kLinkClock};
    const char* const plain[] = {kLinkMode, kLinkPower, kLinkReset, kLinkClock};
    if (mk2b) {
        for (const char* link : withSave)
            output.outHtmlLine(SString("") + link);
    } else {
        for (const char* link : plain)
            output.outHtmlLine(SString("") + link);
    }
}

// The ports that may hold an MK2, as links that choose one; true when any was listed. Every
// port is opened once and closed again before the next.
bool listMk2Ports(OutputManager& output, SMapStringToString& ports)
{
    std::vector<SString> candidates;
    for (int i = 0; i < ports.getCount(); ++i) {
        SString name;
        SString text;
        ports.getAt(i, name, text);
        if (has(text, "Tobrix2")) {
            candidates.push_back(name);
        } else if (!has(text, "offline")) {
            TobrixXX probe;
            probe.config(smartSettings(name));
            if (probe.connect()) {
                SString reply;
                probe.sendSmartCmd('v', &reply);
                probe.disconnect();
                if (has(reply, "Tobrix"))
                    candidates.push_back(name);
            }
        }
    }
    std::sort(candidates.begin(), candidates.end());
    SString joined;
    for (const SString& name : candidates)
        joined += (joined.isEmpty() ? SString() : SString(", ")) + name;
    SDebug::instance().print(SString("Worker::sucheTobrix2(..) m\xF6gliche Ports: ") + joined);
    if (candidates.empty())
        return false;
    output.outHtmlLine(candidates.size() == 1
                       ? pagetext::html("~~possiblePort~~M\xF6glicher Port: ~~Possible port: ")
                       : SString("~~manyPossiblePorts~~<hr>Mehrere m\xF6gliche Ports gefunden. "
                                 "Bitte ausw\xE4hlen:"));
    for (const SString& name : candidates) {
        SString text;
        ports.lookup(name, text);
        output.outHtmlLine(workertext::commandLink(SString("setPort:") + name, name + " - " + text));
    }
    return true;
}

} // namespace

int Worker::sucheTobrix2(SMapStringToString& ports, Cp210x&, const SString& givenPort, const SString& givenMcu)
{
    SDebug::instance().print("Worker::sucheTobrix2(..)");
    outputManager.helpCode = "";
    const SString port = searchPort(givenPort, ProgrammerWay::of("Tobrix2").portKey);
    SString mcu = givenMcu.isEmpty() ? config.getPriorityValue("mcu") : givenMcu;
    int result = 0;
    int found = 0;
    bool reported = false;

    // The line for the controller found; true when it is the chosen one.
    auto nameController = [&](const SString& signature) {
        const SString name = AvrMcuXml::instance().getMcuNameBySignature(signature);
        if (!AvrMcuXml::instance().isSameMcu(mcu, name)) {
            mcu = name;
            outputManager.outHtmlLine(SString("Controller: ") + workertext::commandLink(SString("setMcu:") + name, name));
            reported = true;
            return false;
        }
        outputManager.outLine(SString("Controller: ") + mcu);
        return true;
    };
    auto noProgrammer = [&]() {
        result = 0;
        outputManager.outLine(
            "~~noConnectProgrammer~~Es konnte keine Verbindung zum Programmer hergestellt werden.");
        outputManager.helpCode = "noProg";
    };

    // The port typed is tried first, also one the port list does not hold (a link, a pty).
    SString id;
    if (!port.isEmpty()) {
        ports.lookup(port, id);
        TobrixXX tbx;
        tbx.config(smartSettings(port));
        if (has(id, "offline")) {
            outputManager.outLine("~~noDeviceOnPort~~Am angegebenen Port ist zur Zeit kein Ger\xE4t angesteckt.");
            outputManager.outLine("~~noTestPossible~~Ein Test ist deshalb nicht m\xF6glich.");
        } else if (!tbx.connect()) {
            outputManager.outLine(tbx.port.getFailureLine(SString().format(
                "~~notOpen~~ %1$s konnte nicht ge\xF6" "ffnet werden.~~ %1$s could not be opened.", port.c_str())));
        } else {
            const Mk2Answer answer = askMk2(tbx, outputManager);
            const bool mk2 = answer.mk2;
            const bool mk2b = answer.mk2b;
            const SString& mode = answer.mode;
            tbx.disconnect();
            if (mk2) {
                found = 1;
                outputManager.outLine(SString("Port: ") + port);
                outputManager.outLine(SString("Firmware: ") + answer.firmware);
            }

            if (!mk2b || mode == "a") {
                outputManager.outLine("Mode: AVR911");
                SAvrBoard board;
                bool same = false;
                board.initProg(port, mcu, "avr911", SString(), SString());
                SString signature;
                if (!board.connectProg()) {
                    outputManager.outLine(
                        "~~noConnectMcu~~Es konnte keine Verbindung zum Controller hergestellt werden."
                        "~~No connection to the controller could be made.");
                    outputManager.helpCode = "noSignature";
                    reported = true;
                } else if (!board.getDeviceSignature(signature)) {
                    outputManager.outLine("~~signatureNotRead~~Die Signatur konnte nicht ausgelesen werden.");
                    outputManager.helpCode = "noSignature";
                    reported = true;
                } else {
                    same = nameController(signature);
                }
                board.disconnectAll();
                result = !reported && same ? 1 : 0;
            } else if (mode == "m") {
                outputManager.outLine("Mode: kaMode");
                SMapStringToString settings;
                settings.set("port", port);
                settings.set("comConfig", port + ",500000");
                TobrixMk3 mk3;
                mk3.config(settings);
                mk3.waits = mk3Waits;
                if (!mk3.connect()) {
                    noProgrammer();
                } else {
                    SString signature;
                    signature.format("0x%06X", unsigned(mk3.readSignature()));
                    result = nameController(signature) ? 1 : 0;
                }
            } else if (mode == "s") {
                outputManager.outLine("Mode: STK500");
                SDebug::instance().print(
                    "!-------------------------------------- STK 500 ----------------------------------------------!");
                const int number = readStk500Signature(port);
                if (number < 0) {
                    noProgrammer();
                } else {
                    SString signature;
                    signature.format("0x%06X", unsigned(number));
                    if (AvrMcuXml::instance().getMcuNameBySignature(signature).isEmpty()) {
                        outputManager.outLine(
                            "~~mcuNotDetermined~~Der Controller konnte nicht ermittelt werden."
                            "~~The controller could not be determined.");
                        outputManager.helpCode = "noSignature";
                        reported = true;
                        result = 0;
                    } else {
                        result = nameController(signature) ? 1 : 0;
                    }
                }
            } else {
                result = 0;
                outputManager.outLine(SString().format("~~invalidMode~~ung\xFCltiger Mode: '%1$s'.~~invalid mode: '%1$s'.",
                                                       mode.c_str()));
            }

            if (found)
                showMk2Links(outputManager, mk2b);
        }
    }

    if (!result && !found && listMk2Ports(outputManager, ports))
        reported = true;
    if (reported)
        result = 0;
    if (!result && !reported)
        outputManager.outLine("~~Tobrix2NotFound~~Keinen Tobrix MK2 gefunden.");
    return result;
}
