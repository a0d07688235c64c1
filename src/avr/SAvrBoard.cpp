// The board's connections: settings, the programmer connection by port kind, the data
// connection on top of it and the way back down.
#include "SAvrBoard.h"

#include "AvrMcuXml.h"
#include "DudeLocator.h"
#include "SAvrProg.h"
#include "SAvrProg911.h"
#include "SAvrProgDude.h"
#include "SDebug.h"
#include "SError.h"
#include "SFileSystem.h"
#include "SGiveio.h"

namespace {

SDebug& debug()
{
    return SDebug::instance();
}

// avrdude's USB and network forms: "usb", "usb:...", "net:...".
bool isDudeFormName(const SString& name)
{
    // The bare word has to match whole, while the other two forms are prefixes; case is ignored.
    // "USB:abc" and "net:host" pass, "usbfoo" does not.
    return name.compare("usb", true) == 0 || name.startsWith("usb:", true) || name.startsWith("net:", true);
}

// A port given as a path (a device, a link to it, a path from the current folder): it keeps
// its case; COM and LPT names are written in upper case.
bool isPathName(const SString& name)
{
    // An avrdude form or an LPT name is ruled out even if isDevicePath accepts its text, so it is
    // still upper-cased like a COM name by initProg and connectData.
    return SComPortSettings::isDevicePath(name) && !SComPortSettings::isLptName(name) && !isDudeFormName(name);
}

// A serial port name: a COM name, or a path other than a parallel port's.
bool isSerialName(const SString& name)
{
    // Paths are settled first, so a path is judged by whether it is a parallel port and does not
    // have to begin with "COM". "/dev/ttyUSB0" is serial, "/dev/parport0" is not.
    if (isPathName(name))
        return !SComPortSettings::isParallelPort(name);
    return name.startsWith("COM", true);
}

// The port name of a connect-stack entry or a settings text: the text before the first ","
// (of what follows the entry's kind).
SString portNameOf(const SString& settings)
{
    // Works on a copy because splitOff takes the part it returns out of its string. "COM3,19200"
    // gives "COM3"; a text without a comma comes back whole.
    SString rest(settings);
    return rest.splitOff(",");
}

// The settings part of a connect-stack entry. The cut is at the first comma, so the commas inside
// the settings survive: "data,COM3,9600" gives "COM3,9600". An entry without a comma gives an
// empty string.
SString settingsOfEntry(const SString& entry)
{
    const int comma = entry.findChar(',');
    return comma < 0 ? SString() : entry.mid(comma + 1);
}

}  // namespace

SAvrBoard::SAvrBoard() = default;

SAvrBoard::~SAvrBoard()
{
    // A driver that already ran when this object was made stays running.
    if (giveioStarted) {
        debug().print("SAvrBoard::~SAvrBoard(..) giveio wird beendet");
        SGiveio giveio;
        giveio.stopService();
    }
    disconnectAll();
}

void SAvrBoard::clearMessages()
{
    message = "";
    info = "";
    lptOtherProcessor = "";
}

// Asking has a side effect: message and info are emptied before the stack is counted. A caller
// that still needs the text of the last operation must take it before calling this.
bool SAvrBoard::isConnectedProg()
{
    clearMessages();
    debug().printf("SAvrBoard::isConnectedProg(..) = %d", connectStack.getCount());
    return connectStack.getCount() > 0;
}

// The names are compared in lower case, which initProg sees to before it calls this. A name not
// listed here counts as an avrdude programmer, kind 1.
int SAvrBoard::kindOf(const SString& programmer)
{
    if (programmer == "avr910")
        return 2;
    if (programmer == "avr911")
        return 3;
    if (programmer == "wendak")
        return 4;
    if (programmer == "unknown")
        return 0;
    return 1;
}

void SAvrBoard::deleteBackEnd()
{
    delete backEnd;
    backEnd = nullptr;
}

// Replaces the back end by one for the kind. It gets the address of the board's data, not a copy,
// so the board must outlive it. The waits are copied at this moment; a change to timeouts reaches
// a back end only if it is made before connecting.
void SAvrBoard::createBackEnd(int kind)
{
    deleteBackEnd();
    if (kind == 2 || kind == 3) {
        auto* prog = new SAvrProg911(&data);
        prog->timeoutLimit = timeouts.backEnd;
        backEnd = prog;
    } else if (kind == 4) {
        auto* prog = new SAvrProgControl(&data);
        prog->timeouts = timeouts.control;
        backEnd = prog;
    } else if (kind == 1) {
        backEnd = new SAvrProgDude(&data);
    } else {
        backEnd = new SAvrProg(&data);
    }
}

// ---- settings ------------------------------------------------------------------------------

bool SAvrBoard::initProg(const SString& portText, const SString& processor, const SString& programmer,
                         const SString& dudePath, const SString& winavrPath)
{
    (void)winavrPath;
    data.comPort = &port;
    data.mcuXml = &AvrMcuXml::instance();
    clearMessages();
    bool result = true;

    // Open connections were made with the present settings, and the stack entries and back end
    // depend on them, so nothing is changed until the stack is empty.
    if (connectStack.getCount() > 0) {
        SError::instance().messageBox("~~errorProgrammerSettings~~Fehler: \xC4nderungen an den Programmer-Einstellungen "
                                      "sind nicht m\xF6glich solange der Programmer verbunden ist.\r\n",
                                      0, SError::kCaption, MB_ICONERROR);
        return false;
    }

    // The checks from here on do not stop at the first failure. The texts of several missing
    // values gather in message, and the values that were given are stored even when the result is
    // false.
    if (portText.isEmpty()) {
        message += "~~errorPassPort~~Fehler: Sie m\xFCssen einen Port \xFC" "bergeben.\r\n";
        result = false;
    } else {
        SString text(portText);
        const SString name = portNameOf(text);
        // A serial device path is a COM port by another name; only COM/LPT-style names
        // change their case.
        const bool devicePath = isPathName(name);
        // Adds the default speed where none is given: "com3" becomes "COM3,19200" and
        // "/dev/ttyUSB0" becomes "/dev/ttyUSB0,19200", while "lpt1" becomes plain "LPT1". A text
        // that already has a comma keeps its own settings.
        if ((text.find("com", 0, true) >= 0 || (devicePath && isSerialName(name))) && text.find(",") < 0)
            text += ",19200";
        if (!devicePath)
            text.toUpper();
        data.port = text;
    }

    if (processor.isEmpty()) {
        message += "~~errorPassMcu~~Fehler: Sie m\xFCssen einen Prozessor \xFC" "bergeben.\r\n";
        result = false;
    } else {
        // The processor is stored before the database is asked, so an unknown controller fails the
        // call but still stands in data.processor.
        data.processor = processor;
        if (!data.mcuXml->selectMcu(processor))
            result = false;
    }

    if (programmer.isEmpty()) {
        message += "~~errorPassProgrammer~~Fehler: Sie m\xFCssen einen Programmer \xFC" "bergeben.\r\n";
        progKind = 0;
        result = false;
    } else {
        SString name(programmer);
        name.toLower();
        data.programmer = name;
        progKind = kindOf(name);
    }

    // Without a given folder, the one that holds the located avrdude program is taken.
    if (dudePath.isEmpty())
        data.dudePath = SFileSystem::getDirectory(DudeLocator::findProgram(""));
    else
        data.dudePath = dudePath;

    if (!result)
        debug().print(SString("######## FEHLER SAvrBoard::initProg(..) ") + message);
    return result;
}

// ---- the programmer connection ---------------------------------------------------------------

bool SAvrBoard::connectProg()
{
    clearMessages();
    // The unknown programmer touches no port. It gets the base back end and a stack entry, so
    // later calls find a connection.
    if (progKind == 0) {
        createBackEnd(0);
        connectStack.add("prog,unknown");
        return true;
    }

    // The stack entry is made after success, but the parallel-port way reads the signature before
    // that. The flag lets executeJobs run that job although the stack is still empty; it must be
    // cleared on success and failure alike.
    connecting = true;
    const SString name = portNameOf(data.port);
    bool result = false;
    if (isSerialName(name)) {
        result = connectProgCom();
    } else if (SComPortSettings::isParallelPort(name)) {
        result = connectProgLpt();
    } else if (name.startsWith("usb", true)) {
        result = connectProgUsb();
    } else {
        message += SString().format("~~errorUnknownProgPort~~Fehler: Unbekannter Programmer-Port: %1$s\r\n~~Error: "
                                    "unknown programmer port: %1$s\r\n",
                                    data.port.c_str());
    }
    connecting = false;

    if (result) {
        connectStack.add(SString("prog,") + data.port);
        return true;
    }
    message += "~~errorNoConnec~~Fehler: Es konnte keine Verbindung mit den aktuellen Einstellungen hergestellt werden.\r\n";
    message += "\tProcessor: ";
    message += data.processor;
    message += "; Port: ";
    message += data.port;
    message += "; Programmer: ";
    message += data.programmer;
    message += "\r\n";
    debug().print(SString("SAvrBoard::connectProg(..) ") + message);
    return false;
}

// Refuses when this board's own port is open, so a line in use is not replaced. The flag makes the
// next openPort set the line's state instead of closing and opening it.
bool SAvrBoard::takeOverPort(SComPort& from)
{
    lineTakenOver = !port.isOpen() && port.takeOver(from);
    return lineTakenOver;
}

bool SAvrBoard::openPort(const SString& settings)
{
    // A line taken over is used once: the flag is dropped before the settings are tried, so a
    // later call opens the port in the normal way. If the settings fail here the port stays open,
    // and connectProgCom closes it.
    if (lineTakenOver && port.isOpen()) {
        lineTakenOver = false;
        if (port.setState(settings))
            return true;
        message += "Fehler: ";
        message += port.sLastError;
        message += "\r\n";
        port.sLastError = "";
        return false;
    }
    lineTakenOver = false;
    // The board has a single port object, so whatever line it holds is given up before the new
    // settings are parsed and opened.
    if (port.isOpen())
        port.close(false);
    port.settings.fromString(settings);
    if (port.open("", nullptr))
        return true;
    message += SString().format("~~errorColon~~Fehler: %1$s\r\n~~Error: %1$s\r\n", port.sLastError.c_str());
    port.sLastError = "";
    return false;
}

// Connects a serial programmer by asking it what it is. The order is "v" for a Tobrix, then 'S'
// for an AVR ISP programmer, then 'b' for its block mode. The kind found replaces the one from the
// name, so a programmer set as "avr910" can end as kind 3.
bool SAvrBoard::connectProgCom()
{
    // With a connection already on the stack the programmer is not probed again; the open line
    // just gets the programmer's settings back, for example after a data connection changed the
    // speed.
    if (connectStack.getCount() > 0) {
        debug().print("SAvrBoard::connectProgCom(..) Verbindung \xE4ndern");
        port.purge();
        return port.setState(data.port);
    }

    debug().print("SAvrBoard::connectProgCom(..) neu Verbinden");
    // Cleared so that the result rests on the probe alone. If nothing answers, or the name is not
    // one for a serial port, the kind stays 0 and the check further down turns that into a
    // failure.
    progKind = 0;
    hwKind = 0;
    bool ok = openPort(data.port);

    if (ok && (data.programmer == "avr910" || data.programmer == "avr911")) {
        // What answers decides the kind, not the name: a Tobrix answers the smart command
        // "v" with its product name, any AVR ISP programmer 'S' with "AVR ISP".
        port.purge();
        SString answer;
        if (smartSendCmd("v"))
            port.readUntil(answer, timeouts.smartAnswer, "\r\n");
        if (answer.find("Tobrix") >= 0) {
            hwKind = 1;
            progKind = 3;
            debug().print("SAvrBoard::connectProgCom(..) Tobrix gefunden");
        } else {
            // Throws away whatever came in reply to "v". Left in the buffer, it would be read as
            // the first of the 7 characters expected for 'S'.
            port.purge();
            if (!port.write(uint8_t('S'))) {
                message += SString().format("~~errorColon~~Fehler: %1$s\r\n~~Error: %1$s\r\n", port.sLastError.c_str());
                ok = false;
            } else {
                SString id;
                // "AVR ISP" is exactly 7 characters long, the number asked for, so the comparison
                // needs the full answer.
                if (port.read(id, timeouts.identify, 7) && id == "AVR ISP") {
                    progKind = 2;
                    port.purge();
                    SString block;
                    // A "Y" means that block mode is there and raises the kind from 2 to 3. Any
                    // other answer, or none, leaves a working kind 2.
                    if (port.write(uint8_t('b')) && port.read(block, timeouts.blockMode, 1) && block == "Y") {
                        SString size;
                        // The two size bytes are taken off the line but not used here; otherwise
                        // they would be mistaken for the answer to the next command.
                        port.read(size, timeouts.blockSize, 2);
                        progKind = 3;
                    }
                }
            }
        }
    } else if (ok && data.programmer == "wendak") {
        progKind = 4;
        hwKind = 2;
    }

    // Deleted here as well as in createBackEnd, because a failed probe creates no new one and the
    // old back end must not stay behind.
    deleteBackEnd();
    if (ok && progKind >= 2 && progKind <= 4)
        createBackEnd(progKind);
    else
        ok = false;

    if (!ok) {
        port.close(false);
        // Unconnected again: the next connectProg tries the same programmer, not "unknown".
        progKind = kindOf(data.programmer);
        hwKind = 0;
    }
    return ok;
}

bool SAvrBoard::connectProgLpt()
{
    hwKind = 0;
    if (connectStack.getCount() > 0)
        return true;
    // The back end has to exist before the signature is read, since executeJobs refuses to run
    // without one. A back end still there is used again.
    if (!backEnd)
        createBackEnd(1);
    // The driver check reports into message; the signature read decides the result.
    checkGiveio();

    SString sig;
    // The signature is the proof that a board is attached: a parallel port gives no other answer
    // here. Without it the connection fails and connectProg writes the message.
    if (!readSignature(sig))
        return false;
    debug().print(SString("SAvrBoard::connectProgLpt(..) Signatur: '") + sig + "'");
    SString name;
    // The result is ignored on purpose: a signature that the database does not know leaves the
    // name empty and adds a text to message, but the connection stands.
    findMcuBySignature(sig, name);
    debug().print(SString("SAvrBoard::connectProgLpt(..) MCU: '") + name + "'");

    info.appendFormat("~~foundProcessor~~Es wurde ein angeschlossener Prozessor mit der Signatur 0x%1$s gefunden.~~"
                      "A connected controller was found with the signature 0x%1$s.",
                      sig.c_str());
    // A different controller is reported, not refused. Its name goes to lptOtherProcessor, and
    // data.processor keeps the one that was asked for.
    if (!name.isEmpty() && name != data.processor.c_str()) {
        lptOtherProcessor = name;
        info.appendFormat("~~lptMcuMismatch~~ Der angegebene Prozessor '%1$s' stimmt nicht mit dem gefundenen '%2$s' "
                          "\xFC" "berein.~~ The chosen controller '%1$s' does not match the one found, '%2$s'.",
                          data.processor.c_str(), name.c_str());
    }
    info += "\r\n";
    debug().print(SString("SAvrBoard::connectProgLpt(..) ") + info);
    return true;
}

// Nothing is sent to the programmer here, so success says no more than that the port was chosen; a
// missing device shows at the first job.
bool SAvrBoard::connectProgUsb()
{
    hwKind = 0;
    if (connectStack.getCount() > 0)
        return true;
    if (!backEnd)
        createBackEnd(1);
    info += "~~usbPortChosen~~USB-Port wurde ausgew\xE4hlt.\r\n";
    return true;
}

// ---- the data connection ---------------------------------------------------------------------

SString SAvrBoard::stackText() const
{
    return connectStack.join("\r\n    ");
}

bool SAvrBoard::connectData(const SString& settingsText, bool force)
{
    SString settings(settingsText);
    if (!isPathName(portNameOf(settings)))
        settings.toUpper();
    debug().print(SString("SAvrBoard::connectData(..)  ") + stackText() + "\r\n Zu: " + settings);
    clearMessages();

    // The force flag allows a data connection without a programmer below it; without the flag an
    // empty stack is refused with a message box.
    if (!force && connectStack.getCount() == 0) {
        message += "~~errorDataConnection~~Fehler: Vor dem Herstellen einer Datenverbindung muss die Verbindung "
                   "zum Programmer aufgebaut werden.\r\n";
        message += "~~useBefore1stCall~~\tVerwenden Sie SAvrBoard::connectProg(..) vor dem ersten Aufruf von "
                   "SAvrBoard::connectData(..).\r\n";
        SError::instance().messageBox(message, 0, SError::kCaption, MB_ICONERROR);
        return false;
    }

    const SString name = portNameOf(settings);
    bool open = false;
    for (int i = 0; i < connectStack.getCount() && !open; ++i)
        open = !name.isEmpty() && settingsOfEntry(connectStack.getAt(i)).startsWith(name);

    bool ok;
    // When the port is already open for this name, new settings are enough and the line is not
    // dropped. Otherwise openPort closes what is open and opens the port named.
    if (!open || !port.isOpen()) {
        ok = openPort(settings);
    } else {
        port.purge();
        ok = port.setState(settings);
    }
    // Pushed after success, so each "data," entry has one disconnectData to match it.
    if (ok)
        connectStack.add(SString("data,") + settings);
    return ok;
}

// ---- disconnecting ---------------------------------------------------------------------------

bool SAvrBoard::restorePortOf(const SString& removedEntry, bool closeBackEnd)
{
    const SString name = portNameOf(settingsOfEntry(removedEntry));
    // Runs from the newest entry down, so the settings that were in force just before the removed
    // entry come back.
    for (int i = connectStack.getCount() - 1; i >= 0; --i) {
        const SString entry = connectStack.getAt(i);
        if (name.isEmpty() || entry.find(name) < 0)
            continue;
        const SString settings = settingsOfEntry(entry);
        port.purge();
        if (port.setState(settings))
            return true;
        message += "~~errorSetComState~~Fehler: beim Setzen des COM-States ";
        message += "\r\n";
        message += settings;
        message += "\r\n";
        message += port.sLastError;
        message += "\r\n";
        port.sLastError = "";
        return false;
    }
    // Reached when no remaining entry uses the port. The back end goes too only if the caller
    // asks, because a programmer on USB or a parallel port still needs it after its data
    // connection ends.
    port.close(false);
    if (closeBackEnd)
        deleteBackEnd();
    return true;
}

// Undoes the newest connectProg. The stack is taken down in reverse order: a data connection on
// top must be ended first, otherwise the call fails and lists the stack.
bool SAvrBoard::disconnectProg()
{
    clearMessages();
    const int count = connectStack.getCount();
    if (count == 0) {
        message = "~~errorDisconnectBoard~~Fehler: Verbindung zum Board konnte nicht getrennt werden, da sie nicht besteht.\r\n";
        return false;
    }
    const SString newest = connectStack.getAt(count - 1);
    if (!newest.startsWith("prog,")) {
        message = "~~errorDisconnectProg~~Fehler: SAvrBoard::disconnectProg(..) disconnectProg(..) aufgerufen ohne "
                  "zugeh\xF6riges connectProg(..).\r\nconnectStack:\r\n";
        message += stackText();
        return false;
    }
    connectStack.removeAt(count - 1);

    if (connectStack.getCount() == 0) {
        port.close(false);
        deleteBackEnd();
        return true;
    }
    if (progKind == 0)
        return true;
    // Parallel and USB programmers have no serial settings to bring back, so taking the entry off
    // is enough.
    if (!isSerialName(portNameOf(settingsOfEntry(newest))))
        return true;
    return restorePortOf(newest, true);
}

// Undoes the newest connectData. On an empty stack it fails without a text; when a "prog," entry
// is on top it shows a box and changes nothing.
bool SAvrBoard::disconnectData()
{
    clearMessages();
    const int count = connectStack.getCount();
    if (count == 0)
        return false;
    const SString newest = connectStack.getAt(count - 1);
    if (!newest.startsWith("data,")) {
        SString text("~~errorDisconnectData~~Fehler: SAvrBoard::disconnectData(..) disconnectData(..) aufgerufen "
                     "ohne zugeh\xF6riges connectData(..).\r\nconnectStack:\r\n");
        text += stackText();
        SError::instance().messageBox(text, 0, SError::kCaption, MB_ICONERROR);
        return false;
    }
    connectStack.removeAt(count - 1);
    return restorePortOf(newest, false);
}

// Drops every connection without regard to their order. The settings and the programmer kind
// remain, so connectProg can follow without another initProg.
void SAvrBoard::disconnectAll()
{
    clearMessages();
    port.close(false);
    port.purge();
    connectStack.removeAll();
    deleteBackEnd();
}
