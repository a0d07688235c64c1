// The board's search for a connected programmer, the serial port list and the checks of
// the USB bridge's driver.
#include "SAvrBoard.h"

#include "Cp210x.h"
#include "DudeLocator.h"
#include "SApplicationBasic.h"
#include "SDebug.h"
#include "SFileFind.h"
#include "SFileIni.h"
#include "SFileSystem.h"
#include "SResources.h"
#include "SServiceManager.h"
#include "SerialPortScan.h"

namespace {

SDebug& debug()
{
    return SDebug::instance();
}

// Text that fromUtf8 refuses with a negative result is taken over byte for byte, so a device path
// in another encoding still gives a name and not an empty string.
SString fromSystem(const std::string& text)
{
    SString s;
    if (s.fromUtf8(text.c_str()) < 0)
        s.assign(text.data(), int(text.size()));
    return s;
}


}  // namespace

// ---- the serial ports and the USB bridge ------------------------------------------------------

bool SAvrBoard::getComPortList(SStringList& list)
{
    // The list is emptied first, so ports from an earlier scan do not survive. With no port found
    // it stays empty and the result is false.
    list.removeAll();
    for (const platform::SerialPortInfo& info : platform::scanSerialPorts())
        list.add(fromSystem(info.devicePath));
    return list.getCount() > 0;
}

bool SAvrBoard::isCp210xInstalled()
{
    SServiceManager manager;
    // Either pair of services will do, but both halves must come from the same pair: "silabenm"
    // together with "slabser" does not count as installed.
    if ((manager.serviceExists("silabenm") && manager.serviceExists("silabser"))
        || (manager.serviceExists("slabbus") && manager.serviceExists("slabser")))
        return true;
    debug().print("~~CpNotInstalled~~CP210x-Treiber ist nicht Installiert. ");
    return false;
}

bool SAvrBoard::isCp210xActive()
{
    // Asking for the installation first keeps the two log lines apart: a missing driver is logged
    // as not installed and does not also appear as not active.
    if (!isCp210xInstalled())
        return false;
    SServiceManager manager;
    if ((manager.isServiceRunning("silabenm") && manager.isServiceRunning("silabser"))
        || (manager.isServiceRunning("slabbus") && manager.isServiceRunning("slabser")))
        return true;
    debug().print("~~CpNotActive~~CP210x-Treiber ist nicht aktiv. ");
    return false;
}

SString SAvrBoard::getCp210xPort()
{
    // An empty string stands both for a driver that is not running and for a running driver
    // without a port. With several bridges the first one in scan order wins.
    if (!isCp210xActive())
        return SString();
    // The ports that the bridge's driver serves.
    for (const platform::SerialPortInfo& info : platform::scanSerialPorts()) {
        if (info.driver == "cp210x")
            return fromSystem(info.devicePath);
    }
    return SString();
}

SString SAvrBoard::getCp210xDriverVersion()
{
    if (!isCp210xInstalled())
        return SString();
    Cp210x bridge;
    return bridge.getDriverVersion();
}

// ---- the search ------------------------------------------------------------------------------

void SAvrBoard::dudeFolderSearch()
{
    SApplicationBasic& app = SApplicationBasic::instance();
    app.openUserConfigFile();
    const SString base = app.getUserConfig().getValue("setup", "winavrPath", "");

    const SString first = base + "/bin";
    const SString second = app.getProgramFolder() + "/winavr/bin";
    const SString third = SFileSystem::getDirectory(SResources::instance().getFile("avrdude"));
    debug().print(SString("SAvrBoard::dudeFolderSearch(..) dude search 1: ") + first);
    debug().print(SString("SAvrBoard::dudeFolderSearch(..) dude search 2: ") + second);
    debug().print(SString("SAvrBoard::dudeFolderSearch(..) dude search 3: ") + third);
    // The test of base matters: with an empty setting first would be "/bin", and an avrdude there
    // would pass for the configured one. The same holds for third, while second has the program
    // folder in front.
    if (!base.isEmpty() && SFileFind::exists(first + "/avrdude")) {
        data.dudePath = first;
    } else if (SFileFind::exists(second + "/avrdude")) {
        data.dudePath = second;
    } else if (!third.isEmpty() && SFileFind::exists(third + "/avrdude")) {
        data.dudePath = third;
    } else {
        // On Linux avrdude is normally the one on PATH.
        const SString program = DudeLocator::findProgram("");
        // When nothing is found, dudePath keeps the value it had and only message grows.
        if (!program.isEmpty())
            data.dudePath = SFileSystem::getDirectory(program);
        else
            message += "~~errorAvrDudeNotFound~~Fehler: avrdude nicht gefunden.\r\n";
    }
    debug().print(SString("SAvrBoard::dudeFolderSearch(..) dudePath=") + data.dudePath);
}

bool SAvrBoard::searchAndConnect(const SString& onlyPort, const SString& programmerType)
{
    clearMessages();
    SString mode("auto");
    if (!programmerType.isEmpty()) {
        SString type(programmerType);
        type.toLower();
        // Only "tobrix", in any letter case, selects the USB stage alone. Any other name selects
        // the two avrdude-mode stages, and an empty name leaves "auto", which tries all three in
        // turn.
        mode = type == "tobrix" ? "tobrix" : "dude";
    }
    debug().print(SString("###################################### SAvrBoard::searchAndConnect(..) onlyPort=") + onlyPort
                  + " onlyProgrammer=" + programmerType + " progTyp=" + mode);

    // An entry on connectStack counts as a connection that stands, so no port is touched.
    if (connectStack.getCount() > 0)
        return true;
    // A named local, so that it lasts until the method returns and covers all three stages.
    RawMode raw(port);

    const bool dudeMode = mode == "auto" || mode == "dude";
    const bool tobrixMode = mode == "auto" || mode == "tobrix";
    bool found = false;
    // initProg wants a processor name before the chip can be asked, so each stage starts with this
    // guess and connects again under the real name if the chip reports another.
    SString processor("ATmega8");

    if (dudeMode)
        dudeFolderSearch();
    const SString dudePath = data.dudePath;

    // The Tobrix on the USB bridge.
    if (tobrixMode && isCp210xActive()) {
        debug().print("SAvrBoard::searchAndConnect(..) USB");
        SString portName = onlyPort.isEmpty() ? getCp210xPort() : onlyPort;
        debug().print(SString("SAvrBoard::searchAndConnect(..) Port: ") + portName);
        if (!portName.isEmpty()) {
            portName += ",19200";
            found = initProg(portName, processor, "avr911", dudePath, "") && connectProg();
            SString name;
            if (found && getMcuName(name)) {
                debug().print(SString("SAvrBoard::searchAndConnect(..) ok=1, MCU-Name=") + name);
                // If the chip answers "ATmega16", for instance, the connection made as "ATmega8"
                // is taken down and built again with the new name. A failure of this second
                // attempt makes found false again.
                if (name != processor.c_str()) {
                    disconnectAll();
                    processor = name;
                    found = initProg(portName, processor, "avr911", dudePath, "") && connectProg();
                }
            }
            // Clears what a failed attempt left behind before the next stage uses the same port
            // object.
            if (!found)
                disconnectAll();
        }
        debug().printf("SAvrBoard::searchAndConnect(..) USB fertig %d %s %s %s hw=%d", found ? 1 : 0,
                       data.port.c_str(), data.processor.c_str(), data.programmer.c_str(), hwKind);
    }

    // A training board on a parallel port, through avrdude.
    if (!found && dudeMode && !dudePath.isEmpty()) {
        // The USB stage may have put another chip's name here, so the guess is set again.
        processor = "ATmega8";
        SStringList ports;
        if (!onlyPort.isEmpty()) {
            SString lower(onlyPort);
            lower.toLower();
            ports.add(lower);
        } else {
            ports.add("lpt1");
            ports.add("lpt2");
            ports.add("lpt3");
        }
        for (int i = 0; i < ports.getCount() && !found; ++i) {
            const SString portName = ports.getAt(i);
            found = initProg(portName, processor, "sp12", dudePath, "") && connectProg();
            if (!info.isEmpty()) {
                // The processor found, when it is not the one asked for.
                const SString name = lptOtherProcessor;
                // This does not ask for found: the first attempt may have failed just because
                // another chip answered, and the second one then decides.
                if (!name.isEmpty()) {
                    processor = name;
                    disconnectAll();
                    found = initProg(portName, processor, "sp12", dudePath, "") && connectProg();
                }
            }
        }
        debug().printf("SAvrBoard::searchAndConnect(..) LPT fertig %d ", found ? 1 : 0);
    }

    // An AVR910 programmer on a serial port.
    if (!found && dudeMode) {
        // This stage talks to the programmer over the serial line itself and so runs without a
        // dudePath too.
        processor = "ATmega8";
        SStringList ports;
        if (!onlyPort.isEmpty())
            ports.add(onlyPort);
        else
            getComPortList(ports);
        for (int i = 0; i < ports.getCount() && !found; ++i) {
            const SString portName = ports.getAt(i) + ",19200";
            // The candidate before this one may have left the port open, so it is closed before
            // the new settings are read in.
            port.close(false);
            port.settings.fromString(portName);
            SString id;
            if (port.open("", nullptr)) {
                // Old bytes in the input would shift the answer, and the comparison below needs
                // all seven characters of "AVR ISP" from the start.
                port.purge();
                if (port.write(uint8_t('S')))
                    port.read(id, timeouts.searchIdentify, 7);
            }
            // If opening or writing failed, id is still empty and the port is passed over like one
            // with a foreign device.
            if (id == "AVR ISP") {
                port.close(false);
                found = initProg(portName, processor, "avr910", dudePath, "") && connectProg();
                SString name;
                if (found && getMcuName(name) && name != processor.c_str()) {
                    disconnectAll();
                    processor = name;
                    found = initProg(portName, processor, "avr910", dudePath, "") && connectProg();
                }
            }
            if (!found)
                disconnectAll();
        }
        debug().printf("SAvrBoard::searchAndConnect(..) COM fertig %d ", found ? 1 : 0);
    }

    // The kinds are reset so that a failed search does not leave those of a tried programmer
    // standing.
    if (!found) {
        debug().print("SAvrBoard::searchAndConnect(..) nichts gefunden");
        progKind = 0;
        hwKind = 0;
        port.close(false);
    }
    return found;
}
