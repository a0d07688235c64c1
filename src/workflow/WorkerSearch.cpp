// The search for connected hardware: the one entry that opens the run, checks the USB
// bridge driver and hands over to the search of the board type; the offer of candidate
// ports the serial-port searches share; the search for the MK3 in its command mode; and the
// one-letter smart command that the page sends to a programmer of the family.
#include "Worker.h"

#include "AvrMcuXml.h"
#include "Cp210x.h"
#include "ProgrammerWay.h"
#include "SComPortSettings.h"
#include "SDebug.h"
#include "SEvent.h"
#include "SMapStringToString.h"
#include "TobrixXX.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

const char* const kNoConnectProgrammer =
    "~~noConnectProgrammer~~<nobr>Es konnte keine Verbindung zum Programmer hergestellt werden.</nobr>";

bool has(const SString& text, const char* part)
{
    return text.find(part, 0, true) >= 0;
}

} // namespace

// ---- the entry ---------------------------------------------------------------------------------

int Worker::checkCpVersion(Cp210x& bridge)
{
    const SString version = bridge.getDriverVersion();
    const double number = std::atof(version.c_str());
    SDebug::instance().printf("Worker::checkCpVersion(..) ver=%s d=%f", version.c_str(), number);
    // The kernel's driver often has no version of its own: it is as recent as the kernel.
    if (version.isEmpty())
        return 1;
    return number >= 5.3 ? 1 : 0;
}

int Worker::suche(const SString& type, const SString& port, const SString& mcu)
{
    SDebug::instance().print(SString("Worker::suche(..) Start ") + type);
    outputManager.clear();
    outputManager.setState(OutputManager::STATE_BUSY);
    outputManager.helpCode = "";
    beginRun();

    int result = 0;
    SMapStringToString ports;
    Cp210x bridge;
    if (type.startsWith("libusb")) {
        result = sucheLibUsb(type);
    } else if (type == "QueltBoard1") {
        result = sucheMK1();
    } else if (const ProgrammerWay* way = ProgrammerWay::named(type); way && way->search && !way->usbBridge) {
        Cp210x::getPortList(ports, true, 0);
        result = way->search(*this, ports, bridge, port, mcu);
    } else {
        // The bridge's driver is a kernel module: a port with its driver bound, or the module
        // loaded, needs no word; otherwise the module to load is named.
        const char* setting = way ? way->portKey : nullptr;
        SString chosen = setting ? searchPort(port, setting) : SString();
        SString missing;
        if (!bridge.isKernelDriverThere(chosen, &missing)) {
            outputManager.outLine("~~attention~~<b>Achtung</b>");
            outputManager.outLine(missing);
            outputManager.helpCode = "noCP";
        } else {
            outputManager.outText("<b>Info:</b><hr>");
            Cp210x::getPortList(ports, true, 0);
            if (way && way->search)
                result = way->search(*this, ports, bridge, port, mcu);
            else
                outputManager.setState(OutputManager::STATE_NONE);
        }
    }
    result = endRun(result != 0) ? result : 0;
    outputManager.setState(result ? OutputManager::STATE_SUCCESS : OutputManager::STATE_FAILURE);
    return result;
}

// ---- what the serial-port searches share ---------------------------------------------------------

SString Worker::searchPort(const SString& port, const char* setting)
{
    SString result = port.isEmpty() ? config.getValue(setting) : port;
    if (!SComPortSettings::isDevicePath(result))
        result.toUpper();
    return result;
}

bool Worker::offerPorts(const SMapStringToString& ports, const char* method,
                        const std::function<bool(const SString& id)>& select, SString* single)
{
    std::vector<SString> names;
    for (int i = 0; i < ports.getCount(); ++i) {
        SString name;
        SString id;
        ports.getAt(i, name, id);
        if (select(id))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    SString joined;
    for (const SString& name : names) {
        if (!joined.isEmpty())
            joined += ", ";
        joined += name;
    }
    SDebug::instance().print(SString("Worker::") + method + "(..) m\xF6gliche Ports: " + joined);
    if (names.size() == 1) {
        const SString& name = names[0];
        if (single)
            *single = name;
        outputManager.outText("~~possiblePort~~<nobr>M\xF6glicher Port: ~~<nobr>Possible port: ");
        outputManager.outText(SString("<a href=\"qox:cmd:setPort:") + name + "\">" + name + "</a>");
        outputManager.outLine("</nobr>");
    } else if (names.size() > 1) {
        outputManager.outLine("~~manyPortsFound~~<hr><nobr>Mehrere m\xF6gliche Ports gefunden. Bitte ausw\xE4hlen:</nobr>");
        for (const SString& name : names) {
            SString id;
            ports.lookup(name, id);
            outputManager.outLine(SString("<nobr><a href=\"qox:cmd:setPort:") + name + "\">" + name + " - " + id +
                                  "</a></nobr>");
        }
    }
    return !names.empty();
}

// ---- the MK3 in its command mode ---------------------------------------------------------------

int Worker::sucheTobrixMk3(SMapStringToString& ports, Cp210x&, const SString& givenPort, const SString& givenMcu)
{
    SString port = searchPort(givenPort, "portTBX3");
    SString mcu = givenMcu.isEmpty() ? config.getPriorityValue("mcu") : givenMcu;
    SDebug::instance().print(SString("Worker::sucheTobrixMk3(..) port=") + port + ", mcu=" + mcu);
    int found = 0;
    int ok = 1;

    SString id;
    if (!port.isEmpty() && ports.lookup(port, id)) {
        SDebug::instance().print(SString("Worker::sucheTobrixMk3(..) id=") + id);
        if (has(id, "offline")) {
            outputManager.outLine("~~noDeviceOnPort~~<nobr>Am angegebenen Port ist zur Zeit kein Ger\xE4t angesteckt.</nobr>");
            outputManager.outLine("~~noTestPossible~~<nobr>Ein Test ist deshalb nicht m\xF6glich.</nobr>");
        } else if (has(id, "Tobrix3")) {
            found = 1;
            SMapStringToString settings;
            settings.set("port", port);
            settings.set("comConfig", port + ",500000");
            TobrixMk3 mk3;
            mk3.config(settings);
            mk3.waits = mk3Waits;   // no output manager: the driver's own messages are dropped
            if (!mk3.connect()) {
                found = 0;
                outputManager.outLine(kNoConnectProgrammer);
            } else {
                SString signature;
                signature.format("0x%06X", unsigned(mk3.readSignature()));
                SString version = mk3.readVersion();
                const int comma = version.find(", ");
                version = comma >= 0 ? version.mid(comma + 2) : SString();
                outputManager.outLine(SString("~~deviceId~~<nobr>Ger\xE4te-ID: ") + id + "</nobr>");
                outputManager.outLine(SString("<nobr>Port: ") + port + "</nobr>");
                outputManager.outLine(SString("<nobr>Firmware: ") + version + "</nobr>");
                SString reply;
                if (mk3.sendCmd("@prog parSpeed", &reply))
                    outputManager.outLine(SString("<nobr>Parallel-Speed: ") + reply +
                                          " <a href=\"javascript:scanParSpeedMk3();\" title=\"" +
                                          "~~scanSpeeds~~m\xF6gliche Geschwindigkeiten testen~~test possible speeds" +
                                          "\">scan</a></nobr>");
                else
                    outputManager.outLine("<nobr>Parallel-Speed: ??? </nobr>");
                reply = "";
                if (mk3.sendCmd("@prog ispSpeed", &reply))
                    outputManager.outLine(SString("<nobr>ISP-Speed: ") + reply +
                                          " b/s <a href=\"javascript:scanIspSpeedMk3();\" title=\"" +
                                          "~~scanSpeeds~~m\xF6gliche Geschwindigkeiten testen~~test possible speeds" +
                                          "\">scan</a></nobr>");
                else
                    outputManager.outLine("<nobr>ISP-Speed: ??? </nobr>");
                reply = "";
                if (!mk3.sendCmd("@prog progMode", &reply)) {
                    outputManager.outLine("<nobr>ProgMode: ??? </nobr>");
                } else {
                    SEvent event;
                    event.target = EVENT_TARGET;
                    event.kind = 10008;
                    event.text = reply;
                    const bool taken = sendEvent(&event) != 0;
                    outputManager.outLine(SString("<nobr>ProgMode: ") + (taken ? event.result : reply) + "</nobr>");
                    SString line("~~switchOn~~<nobr>&nbsp;&nbsp;&nbsp;&nbsp;schalten auf"
                                 "~~<nobr>&nbsp;&nbsp;&nbsp;&nbsp;switch to");
                    const char* const modes[][2] = {{"i", "ISP"}, {"p", "Parallel-HV"}, {"s", "Serial-HV"},
                                                    {"t", "TPI"}, {"T", "TPI-HV"}};
                    for (const auto& mode : modes)
                        line += SString(" <a href=\"javascript:void(document.location.href='qox:cmd:tbxCmd:TobrixMK3:") +
                                mode[0] + "');\">" + mode[1] + "</a>";
                    outputManager.outLine(line + "</nobr>");
                }
                mk3.disconnect();
                if (version.isEmpty()) {
                    ok = 0;
                    outputManager.outLine(
                        "~~noResponse~~<nobr>Der Programmer hat nicht wie erwartet geantwortet.</nobr>");
                } else {
                    const SString name = AvrMcuXml::instance().getMcuNameBySignature(signature);
                    if (name.isEmpty()) {
                        ok = 0;
                        outputManager.outLine("~~noIdentMcu~~<nobr>Der Controller konnte nicht ermittelt werden.</nobr>");
                    } else if (name == mcu) {
                        outputManager.outLine(SString("<nobr>Controller: ") + mcu + "</nobr>");
                    } else {
                        mcu = name;
                        outputManager.outLine(SString("<nobr>Controller: <a href=\"qox:cmd:setMcu:") + name + "\">" +
                                              name + "</a></nobr>");
                    }
                }
            }
        }
    }
    if (!found && offerPorts(ports, "sucheTobrixMk3", [](const SString& id) { return has(id, "Tobrix3"); }))
        ok = 0;
    if (!ok)
        found = 0;
    if (!found && ok)
        outputManager.outLine("~~tobrix3NotFound~~<nobr>Keinen Tobrix MK3 gefunden.</nobr>");
    return found;
}

// ---- a smart command from the page --------------------------------------------------------------

int Worker::sendSmartCmd(const SString& programmer, char command)
{
    int result = 0;
    SDebug::instance().print(SString("Worker::sendSmartCmd(..) prog=") + programmer);
    if (!has(programmer, "tobrix"))
        return result;
    const char* setting = nullptr;
    if (programmer == "TobrixLight")
        setting = "portTBXL";
    else if (programmer == "TobrixMk2")
        setting = "portTBX2";
    else if (programmer == "TobrixMk3" || programmer == "TobrixMK3")
        setting = "portTBX3";
    SString port = setting ? config.getValue(setting) : SString();
    if (!SComPortSettings::isDevicePath(port))
        port.toUpper();

    SMapStringToString settings;
    settings.set("port", port);
    settings.set("comConfig", port + ",19200");
    TobrixXX tbx;
    tbx.config(settings);
    if (tbx.connect()) {
        result = tbx.sendSmartCmd(command) ? 1 : 0;
        tbx.disconnect();
    } else {
        outputManager.outLine(kNoConnectProgrammer);
    }
    return result;
}
