#include "SAvrProgDude.h"

#include "DudeLocator.h"
#include "SApplicationBasic.h"
#include "SComPort.h"
#include "SConsolenAgent.h"
#include "SDebug.h"
#include "SError.h"
#include "SFile.h"
#include "SFileFind.h"
#include "SFileSystem.h"
#include "SHexFile.h"
#include "SMem.h"
#include "SRegExp.h"


namespace {

SString textOf(const SMem& bytes)
{
    SString text;
    text.append(reinterpret_cast<const char*>(bytes.getBuffer()), bytes.getSize());
    return text;
}

// The console agent of one avrdude run: every line goes on to the board's agent as it
// comes (or is kept for the debug log when there is none).
class DudeRun : public SConsolenAgent {
public:
    explicit DudeRun(SConsolenAgent* target) : target(target) {}

    void onOutput() override
    {
        SString line;
        while (SConsolenAgent::getOutput(line)) {
            if (target)
                target->addOutput(line);
            else
                kept.add(line);
        }
    }

    SConsolenAgent* target;
    SStringList kept;
};

} // namespace

SAvrProgDude::SAvrProgDude()
{
    SDebug::instance().print("AvrProgDude erstellt");
}

SAvrProgDude::SAvrProgDude(SAvrBoardData* boardData) : SAvrProg(boardData)
{
    SDebug::instance().print("SAvrProgDude::SAvrProgDude(..)");
}

SAvrProgDude::~SAvrProgDude()
{
    deinit();
}

void SAvrProgDude::clearOutput()
{
    message = "";
    deinit();
}

void SAvrProgDude::deinit()
{
    for (int i = 0; i < tempFiles.getCount(); ++i) {
        const SString& path = tempFiles.getAt(i);
        if (!path.isEmpty())
            SFileSystem::deleteFile(path, true);
    }
    tempFiles.removeAll();
}

SString SAvrProgDude::getProgram() const
{
    SString program = DudeLocator::findProgram(data ? data->dudePath : SString());
    if (program.isEmpty())
        program = "avrdude";
    return program;
}

SString SAvrProgDude::getPortArgument() const
{
    SString port(data->port);
    port = port.splitOff(",");
    SRegExp regExp;
    if (regExp.findOne(port, "/^com[0-9]+$/i", 0) == 0)
        return SComPort::getDevicePath(port);
    if (regExp.findOne(port, "/^lpt[0-9]+$/i", 0) == 0) {
        SString device;
        device.format("/dev/parport%d", port.mid(3).toInt() - 1);
        return device;
    }
    // Case matters in a device path.
    if (!port.startsWith("/"))
        port.toLower();
    return port;
}

int SAvrProgDude::execute(SMapStringToMem& jobs)
{
    SDebug::instance().print("SAvrProgDude::execute(..)");
    clearOutput();
    if (!data) {
        message += "~~errorInitBef1stCall~~Fehler: Vor dem ersten Aufruf von ";
        message += "SAvrProgDude::execute(..)";
        message += "~~initMustExec~~ muss die Initialisierung durchgef\xFChrt werden.\r\n";
        deinit();
        return 0;
    }

    const SString program = getProgram();
    SString arguments(" -p ");
    arguments += data->processor;
    arguments += " -c ";
    arguments += data->programmer;
    arguments += " -P ";
    arguments += getPortArgument();

    bool ok = true;
    const std::vector<int> order = getJobOrder(jobs);
    for (int index : order) {
        const SString option = prepareJob(*jobs.getKeyAt(index), *jobs.getValueAt(index));
        if (option.isEmpty()) {
            SDebug::instance().print(SString("SAvrProgDude::execute(..) FEHLER: ") + message);
            ok = false;
            break;
        }
        arguments += " ";
        arguments += option;
    }
    if (!ok) {
        deinit();
        return 0;
    }

    // avrdude 7 refuses -u with an error line, later versions do nothing at all with it.
    const int major = DudeLocator::getMajorVersion(program);
    if (major > 0 && major < 7)
        arguments += " -u";
    if (data->port.find("usb", 0, true) >= 0)
        arguments += " -v";

    // avrdude opens the serial port itself: the board lets go of it for the run.
    SComPort* comPort = data->comPort;
    const bool serial = data->port.find("COM", 0, true) >= 0 || data->port.startsWith("/dev/");
    const bool reopen = comPort && comPort->isOpen() && serial;
    if (reopen)
        comPort->close(false);

    SDebug::instance().print(SString("SAvrProgDude::execute(..) ") + program + " " + arguments);
    DudeRun run(getConsoleAgent());
    bool silent = false;
    if (!run.start(program, arguments, data->dudePath)) {
        message += "~~errorDudeStart~~Fehler: avrdude konnte nicht gestartet werden: ";
        message += program;
        message += " (";
        message += run.sLastError;
        message += ")\r\n";
        ok = false;
    } else {
        silent = !run.waitForEnd(silenceTimeout, [&run] { run.onOutput(); });
        if (silent) {
            SString text;
            text.format("~~errorDudeSilent~~Fehler: avrdude hat %d s lang nichts ausgegeben und wurde beendet.",
                        (silenceTimeout + 999) / 1000);
            message += text;
            message += "\r\n";
            ok = false;
        } else if (run.getExitCode() != 0) {
            message += "~~errorExecComList~~Fehler: Abarbeitung der Befehlsliste fehlgeschlagen\r\n";
            ok = false;
        }
    }
    if (reopen)
        comPort->open("", nullptr);

    if (ok) {
        for (size_t i = 0; i < order.size() && ok; ++i) {
            const int index = order[i];
            ok = analyseJob(*jobs.getKeyAt(index), *jobs.getValueAt(index), int(i));
        }
        if (!ok)
            SDebug::instance().print(SString("SAvrProgDude::execute(..) FEHLER: ") + message);
    } else {
        SDebug::instance().printf("SAvrProgDude::execute(..) exitCode=%d", run.getExitCode());
        for (int i = 0; i < run.kept.getCount(); ++i)
            SDebug::instance().print(run.kept.getAt(i));
    }
    deinit();
    return ok ? 1 : 0;
}

SString SAvrProgDude::prepareJob(const SString& key, const SMem& value)
{
    SDebug::instance().print("SAvrProgDude::prepareJob(..)");
    SString operation, memory, modifier;
    splitJobKey(key, operation, memory, modifier);

    // Only reading and writing exist; anything else would reach avrdude as a broken option.
    if (operation != "read" && operation != "write") {
        message += "~~errorInvalidCall~~Fehler: ung\xFCltiger Aufruf: ";
        message += key;
        message += "\r\n";
        return SString();
    }
    const bool image = memory == "flash" || memory == "eeprom";

    SString path;
    if (modifier == "file") {
        path = textOf(value);
        if (!SFileFind::exists(path)) {
            message += "~~errorFile~~Fehler: Die Datei ";
            message += "'";
            message += path;
            message += "'";
            message += "~~forJob~~ f\xFCr den job '";
            message += key;
            message += "'";
            message += "~~notfound~~wurde nicht gefunden.\r\n";
            return SString();
        }
        tempFiles.add(SString());
    } else {
        path = SFileSystem::getTempFileName("dude");
        if (path.isEmpty()) {
            message += "~~errorTempFileJob~~Fehler: Es konnte keine tempor\xE4re Datei f\xFCr den Job "
                       "~~Error: no temporary file could be made for the job ";
            message += "'";
            message += key;
            message += "'";
            message += "~~notCreated~~ angelegt werden.\r\n";
            return SString();
        }
        tempFiles.add(path);
    }
    // A double quote would end the quoted file name on avrdude's command line.
    if (path.find("\"") >= 0) {
        message += "~~errorFileNameQuote~~Fehler: Der Dateiname enth\xE4lt ein Anf\xFChrungszeichen: ";
        message += path;
        message += "\r\n";
        return SString();
    }

    // Flash and EEPROM go as Intel HEX: text that is none would fail only after avrdude
    // has erased the chip.
    if (operation == "write" && image) {
        SHexFile hex;
        SMem parsed(0u);
        const bool valid = modifier == "file" ? hex.load(path, parsed) : hex.parse(textOf(value), parsed);
        if (!valid) {
            message += "~~errorNoHexData~~Fehler: Die Daten f\xFCr den job '";
            message += key;
            message += "~~noIntelHex~~' sind kein g\xFCltiges Intel-HEX: ~~' are no valid Intel HEX: ";
            message += hex.getErrorText();
            message += "\r\n";
            return SString();
        }
    }

    SString option("-U ");
    option += memory;
    option += ":";
    option += operation == "read" ? "r:" : "w:";
    option += "\"";
    option += path;
    option += "\"";
    option += image ? ":i" : ":r";

    if (operation == "write" && modifier != "file" && !SFile::writeAllBytes(path, value)) {
        message += "~~errorDataNotSaved~~Fehler: Daten konnten nicht gespeichert werden.\r\n";
        message += key;
        message += "\r\n";
        return SString();
    }
    return option;
}

bool SAvrProgDude::analyseJob(const SString& key, SMem& value, int index)
{
    SDebug::instance().print("SAvrProgDude::analyseJob(..)");
    SString operation, memory, modifier;
    splitJobKey(key, operation, memory, modifier);
    if (operation != "read" || modifier == "file")
        return true;
    const SString path = index >= 0 && index < tempFiles.getCount() ? tempFiles.getAt(index) : SString();
    if (path.isEmpty()) {
        SError::instance().messageBox("~~errorFetchData~~Fehler: beim Abholen der Daten.\r\n");
        SError::instance().messageBox("~~mappingTempFiles~~Zuordnung der Temp-Files fehlerhaft.\r\n");
        return false;
    }
    SMem read(0u);
    if (!SFile::readAllBytes(path, read)) {
        message += "~~errorFetchData~~Fehler: beim Abholen der Daten.\r\n";
        return false;
    }
    value = read;
    return true;
}
