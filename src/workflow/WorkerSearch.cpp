// The search for connected hardware: the one entry that opens the run, checks the USB
// bridge driver and hands over to the search of the board type; the offer of candidate
// ports the serial-port searches share; and the one-letter smart command that the page sends
// to a programmer of the family.
#include "Worker.h"

#include "AvrMcuXml.h"
#include "Cp210x.h"
#include "PageText.h"
#include "ProgrammerWay.h"
#include "SComPortSettings.h"
#include "SDebug.h"
#include "SEvent.h"
#include "SMapStringToString.h"
#include "TobrixXX.h"
#include "WorkerText.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

// ---- the entry ---------------------------------------------------------------------------------

using workertext::has;
using workertext::kNoConnectProgrammer;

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
    return searchRun(SearchRequest::make(type, port, mcu));
}

RunOutcome Worker::search(const SearchRequest& request)
{
    dudeLocked = false;
    const int found = searchRun(request);
    return jobOutcome(found != 0);
}

int Worker::searchRun(const SearchRequest& request)
{
    const SString& type = request.type;
    const SString& port = request.port;
    const SString& mcu = request.mcu;
    SDebug::instance().print(SString("Worker::search(..) Start ") + type);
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
        // A typed port is tried whatever the bridge's driver. Without one, the driver (a kernel
        // module) is named when it is not loaded: then no bridge port can be there to try.
        const char* setting = way ? way->portKey : nullptr;
        SString chosen = setting ? searchPort(port, setting) : SString();
        SString missing;
        if (chosen.isEmpty() && !bridge.isKernelDriverThere(chosen, &missing)) {
            outputManager.outHtmlLine("~~attention~~<b>Achtung</b>");
            outputManager.outLine(missing);
            outputManager.helpCode = "noCP";
        } else {
            outputManager.outHtml("<b>Info:</b><hr>");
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
        outputManager.outHtmlLine(pagetext::html("~~possiblePort~~M\xF6glicher Port: ~~Possible port: ") +
                                  workertext::commandLink(SString("setPort:") + name, name));
    } else if (names.size() > 1) {
        outputManager.outHtmlLine("~~manyPortsFound~~<hr>Mehrere m\xF6gliche Ports gefunden. Bitte ausw\xE4hlen:");
        for (const SString& name : names) {
            SString id;
            ports.lookup(name, id);
            outputManager.outHtmlLine(workertext::commandLink(SString("setPort:") + name, name + " - " + id));
        }
    }
    return !names.empty();
}

// ---- a smart command from the page --------------------------------------------------------------

int Worker::sendSmartCmd(const SString& programmer, char command)
{
    int result = 0;
    SDebug::instance().print(SString("Worker::sendSmartCmd(..) prog=") + programmer);
    if (!has(programmer, "tobrix"))
        return result;
    const ProgrammerWay* way = ProgrammerWay::linked(programmer);
    SString port = way ? config.getValue(way->portKey) : SString();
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
        outputManager.outLine(tbx.port.getFailureLine(kNoConnectProgrammer));
    }
    return result;
}
