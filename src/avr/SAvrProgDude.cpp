#include "SAvrProgDude.h"

#include "AvrMcuXml.h"
#include "DudeCommand.h"
#include "DudeConf.h"
#include "DudeLocator.h"
#include "DudeDevice.h"
#include "DudeRunner.h"
#include "IspReadForm.h"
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

DudeCommand SAvrProgDude::command() const
{
    // The board data's port may carry its baud rate after a comma: avrdude takes the port alone.
    SString port(data->port);
    port = port.splitOff(",");
    return DudeCommand(DudeCommand::programFor(data->dudePath), data->processor, data->programmer, port);
}

int SAvrProgDude::execute(SMapStringToMem& jobs)
{
    SDebug::instance().print("SAvrProgDude::execute(..)");
    clearOutput();
    locked = false;
    lineLost = false;
    if (!data) {
        message += "~~errorInitBef1stCall~~Fehler: Vor dem ersten Aufruf von SAvrProgDude::execute(..) muss die "
                   "Initialisierung durchgef\xFChrt werden.\r\n~~Error: before the first call of "
                   "SAvrProgDude::execute(..) the initialisation must be run.\r\n";
        deinit();
        return 0;
    }

    const DudeCommand command = this->command();
    const SString& program = command.program;
    const SString& port = command.port;
    SStringList operations;

    // A fuse or lock byte read in a way the controller's data sheet does not have would show
    // a made-up byte: refused before the port is touched.
    if (!checkReads(jobs, program)) {
        deinit();
        return 0;
    }

    SString portError;
    bool ok = DudeDevice::check(port, portError);
    if (!ok) {
        message += portError;
        message += "\r\n";
        deinit();
        return 0;
    }
    const std::vector<int> order = getJobOrder(jobs);
    for (int index : order) {
        const SString option = prepareJob(*jobs.getKeyAt(index), *jobs.getValueAt(index));
        if (option.isEmpty()) {
            SDebug::instance().print(SString("SAvrProgDude::execute(..) FEHLER: ") + message);
            ok = false;
            break;
        }
        operations.add("-U");
        operations.add(option);
    }
    if (!ok) {
        deinit();
        return 0;
    }

    // Every line of avrdude's: the caller keeps them, a failure shows them as its reason.
    const SStringList arguments = command.arguments(operations, DudeCommand::Output::Bars);

    // avrdude opens the serial port itself: the board lets go of it for the run, and the
    // port is held against every other user meanwhile.
    SComPort* comPort = data->comPort;
    const SString device = DudeDevice::deviceOf(port);
    const bool serial = device.startsWith("/") && !SComPortSettings::isParallelPort(device);
    const bool reopen = comPort && comPort->isOpen() && serial;
    if (reopen)
        comPort->close(false);

    SDebug::instance().print(SString("SAvrProgDude::execute(..) ") + program + " " + arguments.join(" "));
    SConsolenAgent* target = getConsoleAgent();
    SStringList kept;
    DudeDevice::Lock lock;
    if (!lock.take(port, portError)) {
        message += portError;
        message += "\r\n";
        ok = false;
    } else {
        DudeRunner runner(silenceTimeout, port, lock.descriptor());
        // A UPDI line whose target falls silent: the run is watched as a burn's is, and
        // avrdude's read or write errors of such a run mean the line was lost.
        const SString confPath = DudeLocator::findConfig(program);
        const std::shared_ptr<const DudeConf> conf = confPath.isEmpty() ? nullptr : DudeConf::ofFile(confPath);
        const bool updi = conf && conf->updiLine(command.programmer, command.part);
        if (updi)
            runner.lineStallMs = lineStallTimeout;
        bool unanswered = false;
        // Made once for the run: each line is only matched.
        SRegExp regExp;
        const bool matching = regExp.compile("/unable to (?:read|write)|operation not supported|failed to (?:read|write)|"
                                             "not responding|time-?out/i");
        // Every line goes on to the board's agent as it comes (or is kept for the debug log).
        const DudeRunner::End end = runner.run(program, arguments, data->dudePath, [&](const SString& line) {
            if (DudeRunner::isLockedLine(line))
                locked = true;
            if (matching && regExp.findOne(line, 0) >= 0)
                unanswered = true;
            if (target)
                target->addOutput(line);
            else
                kept.add(line);
        });
        lock.release();
        lineLost = updi && !locked &&
                   (end == DudeRunner::LINE_LOST || (end == DudeRunner::FINISHED && runner.exitCode != 0 && unanswered));
        if (lineLost) {
            message += runner.failureText(DudeRunner::LINE_LOST, program);
            message += "\r\n";
            ok = false;
        } else if (locked && (end != DudeRunner::FINISHED || runner.exitCode != 0)) {
            ok = false;
        } else if (end != DudeRunner::FINISHED) {
            message += runner.failureText(end, program);
            message += "\r\n";
            ok = false;
        } else if (runner.exitCode != 0) {
            message += "~~errorExecComList~~Fehler: Abarbeitung der Befehlsliste fehlgeschlagen\r\n";
            // Why, in avrdude's own words.
            if (!runner.errorLine().isEmpty()) {
                message += runner.errorLine();
                message += "\r\n";
            }
            ok = false;
        } else if (!runner.skipped.isEmpty()) {
            // A job for a memory the part lacks: avrdude 7 passes over it and ends with 0.
            message += DudeRunner::skipText();
            message += "\r\n";
            message += runner.skipped;
            message += "\r\n";
            ok = false;
        }
        SDebug::instance().printf("SAvrProgDude::execute(..) exitCode=%d", runner.exitCode);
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
        for (int i = 0; i < kept.getCount(); ++i)
            SDebug::instance().print(kept.getAt(i));
    }
    deinit();
    return ok ? 1 : 0;
}

bool SAvrProgDude::checkReads(SMapStringToMem& jobs, const SString& program)
{
    const SString& mcu = data->processor;
    if (!IspReadForm::hasOwnForm(mcu))
        return true;
    std::shared_ptr<const DudeConf> conf;
    for (int i = 0; i < jobs.getCount(); ++i) {
        SString operation, memory, modifier;
        splitJobKey(*jobs.getKeyAt(i), operation, memory, modifier);
        if (operation != "read" || (memory != "lfuse" && memory != "fuse" && memory != "hfuse" &&
                                    memory != "efuse" && memory != "lock"))
            continue;
        uint8_t spi[4];
        if (!IspReadForm::instruction(mcu, memory, spi)) {
            message += IspReadForm::unreadableText(mcu, memory);
            message += "\r\n";
            return false;
        }
        if (!conf) {
            // The file avrdude reads, with the user's after it: the last definition counts.
            const SString path = DudeLocator::findConfig(program);
            conf = path.isEmpty() ? nullptr : DudeConf::ofFile(path);
            if (!conf)
                return true;   // avrdude names a missing configuration itself
        }
        const SString dudeRead = conf->memoryRead(mcu, memory);
        SString why;
        if (!dudeRead.isEmpty() && !IspReadForm::dudeReadAgrees(mcu, memory, dudeRead, why)) {
            message += why;
            message += "\r\n";
            return false;
        }
    }
    return true;
}

SString SAvrProgDude::prepareJob(const SString& key, const SMem& value)
{
    SDebug::instance().print("SAvrProgDude::prepareJob(..)");
    SString operation, memory, modifier;
    splitJobKey(key, operation, memory, modifier);

    // Only reading and writing exist; anything else would reach avrdude as a broken option.
    if (operation != "read" && operation != "write") {
        message += SString().format("~~errorInvalidCall~~Fehler: ung\xFCltiger Aufruf: %1$s\r\n~~Error: invalid call: "
                                    "%1$s\r\n",
                                    key.c_str());
        return SString();
    }
    const bool image = memory == "flash" || memory == "eeprom";

    SString path;
    if (modifier == "file") {
        path = textOf(value);
        if (!SFileFind::exists(path)) {
            message.appendFormat("~~forJob~~Fehler: Die Datei '%1$s' f\xFCr den Job '%2$s' wurde nicht gefunden.\r\n~~"
                                 "Error: the file '%1$s' for the job '%2$s' was not found.\r\n",
                                 path.c_str(), key.c_str());
            return SString();
        }
        tempFiles.add(SString());
    } else {
        path = SFileSystem::getTempFileName("dude");
        if (path.isEmpty()) {
            message.appendFormat("~~errorTempFileJob~~Fehler: Es konnte keine tempor\xE4re Datei f\xFCr den Job "
                                 "'%1$s' angelegt werden.\r\n~~Error: no temporary file could be made for the job "
                                 "'%1$s'.\r\n",
                                 key.c_str());
            return SString();
        }
        tempFiles.add(path);
    }
    // Flash and EEPROM go as Intel HEX: text that is none would fail only after avrdude
    // has erased the chip.
    if (operation == "write" && image) {
        SHexFile hex;
        SMem parsed(0u);
        const bool valid = modifier == "file" ? hex.load(path, parsed) : hex.parse(textOf(value), parsed);
        if (!valid) {
            message.appendFormat("~~errorNoHexData~~Fehler: Die Daten f\xFCr den Job '%1$s' sind kein g\xFCltiges "
                                 "Intel-HEX: %2$s\r\n~~Error: the data for the job '%1$s' are no valid Intel HEX: "
                                 "%2$s\r\n",
                                 key.c_str(), hex.getErrorText().c_str());
            return SString();
        }
    }

    // One argument, the file name as it is: avrdude is given no command line to split. The
    // memory by the part's own avrdude name (a TPI part's lock is "lockbits").
    SString option(AvrMcuXml::instance().getDudeMemory(memory, data->processor));
    option += ":";
    option += operation == "read" ? "r:" : "w:";
    option += path;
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
    // avrdude's byte of an older controller holds the answer's bits where the chip gave them
    // (checkReads made sure it took them all): they go to the places the fuse model keeps.
    const bool fuseOrLock =
        memory == "lfuse" || memory == "fuse" || memory == "hfuse" || memory == "efuse" || memory == "lock";
    if (fuseOrLock && read.getSize() == 1 && IspReadForm::hasOwnForm(data->processor))
        read.setAt(0, IspReadForm::modelValue(data->processor, memory, read.getAt(0)));
    value = read;
    return true;
}
