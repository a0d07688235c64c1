// The search for the MK3 in its command mode: its firmware, its speeds and programming mode
// with the links that change them, and the target's controller.
#include "Worker.h"

#include "AvrMcuXml.h"
#include "PageText.h"
#include "ProgrammerWay.h"
#include "SDebug.h"
#include "SEvent.h"
#include "SMapStringToString.h"
#include "TobrixMk3.h"
#include "WorkerText.h"

using workertext::has;
using workertext::kNoConnectProgrammer;

int Worker::sucheTobrixMk3(SMapStringToString& ports, Cp210x&, const SString& givenPort, const SString& givenMcu)
{
    SString port = searchPort(givenPort, ProgrammerWay::of("TobrixMk3").portKey);
    // Unlike in the search for the light programmer, this value decides below whether the
    // controller is shown as text or as a link, so a given controller takes precedence over the
    // stored one.
    SString mcu = givenMcu.isEmpty() ? config.getPriorityValue("mcu") : givenMcu;
    SDebug::instance().print(SString("Worker::sucheTobrixMk3(..) port=") + port + ", mcu=" + mcu);
    // found decides whether ports are offered at the end; ok turns 0 once a more exact message or
    // a list of ports is out. The search succeeds only when both are 1.
    int found = 0;
    int ok = 1;

    // The port typed is tried first, whatever the port list says of it (a link, a pty, a
    // bridge with another serial number).
    SString id;
    if (!port.isEmpty()) {
        ports.lookup(port, id);
        SDebug::instance().print(SString("Worker::sucheTobrixMk3(..) id=") + id);
        if (has(id, "offline")) {
            outputManager.outLine("~~noDeviceOnPort~~Am angegebenen Port ist zur Zeit kein Ger\xE4t angesteckt.");
            outputManager.outLine("~~noTestPossible~~Ein Test ist deshalb nicht m\xF6glich.");
        } else {
            found = 1;
            SMapStringToString settings;
            settings.set("port", port);
            settings.set("comConfig", port + ",500000");
            TobrixMk3 mk3;
            mk3.config(settings);
            mk3.waits = mk3Waits;   // no output manager: the driver's own messages are dropped
            if (!mk3.connect()) {
                found = 0;
                outputManager.outLine(mk3.port.getFailureLine(kNoConnectProgrammer));
            } else {
                SString signature;
                // Six digits are the minimum, not a limit: through the cast a value of -1 would
                // become "0xFFFFFFFF". The text is kept for the lookup after the link is closed.
                signature.format("0x%06X", unsigned(mk3.readSignature()));
                SString version = mk3.readVersion();
                // Only the part behind the first ", " is kept: "MK3, 1.2" becomes "1.2". Without
                // that separator version is empty, which is judged further down as an unexpected
                // answer.
                const int comma = version.find(", ");
                version = comma >= 0 ? version.mid(comma + 2) : SString();
                // id comes from the port list, so a port that was typed but has no entry there
                // gets no such line.
                if (!id.isEmpty())
                    outputManager.outLine(SString().format("~~deviceId~~Ger\xE4te-ID: %1$s~~Device ID: %1$s", id.c_str()));
                outputManager.outLine(SString("Port: ") + port);
                outputManager.outLine(SString("Firmware: ") + version);
                SString reply;
                const SString scanTitle("~~scanSpeeds~~m\xF6gliche Geschwindigkeiten testen~~test possible speeds");
                if (mk3.sendCmd("@prog parSpeed", &reply))
                    outputManager.outHtmlLine(pagetext::html(SString("Parallel-Speed: ") + reply) + " " +
                                              workertext::commandLink("scanPar", "scan", scanTitle));
                else
                    outputManager.outLine("Parallel-Speed: ??? ");
                // Emptied before each query so that an old value cannot appear under the next
                // heading.
                reply = "";
                if (mk3.sendCmd("@prog ispSpeed", &reply))
                    outputManager.outHtmlLine(pagetext::html(SString("ISP-Speed: ") + reply) + " b/s " +
                                              workertext::commandLink("scanIsp", "scan", scanTitle));
                else
                    outputManager.outLine("ISP-Speed: ??? ");
                reply = "";
                if (!mk3.sendCmd("@prog progMode", &reply)) {
                    outputManager.outLine("ProgMode: ??? ");
                } else {
                    // The raw mode reply is offered to the event's receiver first. A result other
                    // than 0 from sendEvent means that event.result holds the text to show;
                    // otherwise the reply itself is shown.
                    SEvent event;
                    event.target = EVENT_TARGET;
                    event.kind = 10008;
                    event.text = reply;
                    const bool taken = sendEvent(&event) != 0;
                    outputManager.outLine(SString("ProgMode: ") + (taken ? event.result : reply));
                    SString line("~~switchOn~~&nbsp;&nbsp;&nbsp;&nbsp;schalten auf"
                                 "~~&nbsp;&nbsp;&nbsp;&nbsp;switch to");
                    // Each pair is the command letter and its label. The letters depend on case:
                    // "t" is TPI and "T" is TPI-HV, so the second link becomes
                    // "tbxCmd:TobrixMK3:p" and the last one ends in "T".
                    const char* const modes[][2] = {{"i", "ISP"}, {"p", "Parallel-HV"}, {"s", "Serial-HV"},
                                                    {"t", "TPI"}, {"T", "TPI-HV"}};
                    for (const auto& mode : modes)
                        line += SString(" ") + workertext::commandLink(SString("tbxCmd:TobrixMK3:") + mode[0], mode[1]);
                    outputManager.outHtmlLine(line);
                }
                // All queries have to stand before this point; what follows works only on the
                // texts already read.
                mk3.disconnect();
                if (version.isEmpty()) {
                    // found stays 1, so neither the port offer nor the "not found" line follows,
                    // but the search still returns 0. The unknown controller below is handled in
                    // the same way.
                    ok = 0;
                    outputManager.outLine(
                        "~~noResponse~~Der Programmer hat nicht wie erwartet geantwortet.");
                } else {
                    const SString name = AvrMcuXml::instance().getMcuNameBySignature(signature);
                    if (name.isEmpty()) {
                        ok = 0;
                        outputManager.outLine("~~noIdentMcu~~Der Controller konnte nicht ermittelt werden.");
                    } else if (name == mcu) {
                        outputManager.outLine(SString("Controller: ") + mcu);
                    } else {
                        mcu = name;
                        outputManager.outHtmlLine(SString("Controller: ") +
                                                  workertext::commandLink(SString("setMcu:") + name, name));
                    }
                }
            }
        }
    }
    // The filter looks for "Tobrix3" in the id, not for the type name "TobrixMk3". If at least one
    // port is listed, the list stands in place of the "not found" line.
    if (!found && offerPorts(ports, "sucheTobrixMk3", [](const SString& id) { return has(id, "Tobrix3"); }))
        ok = 0;
    // Merged only after the offer, which must still see whether the programmer itself answered.
    // The line below then remains for the case in which nothing more exact was said.
    if (!ok)
        found = 0;
    if (!found && ok)
        outputManager.outLine("~~tobrix3NotFound~~Keinen Tobrix MK3 gefunden.");
    return found;
}
