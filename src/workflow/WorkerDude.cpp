// Burning through avrdude: one avrdude run per memory (flash, EEPROM, each fuse and lock
// byte), every line it prints on the output page, each run judged by its exit code. Also
// what the avrdude runs of burning and reading share: the program, the port, the end of
// the command line and the run itself.
#include "Worker.h"

#include "AvrMcuXml.h"
#include "DudeLocator.h"
#include "InputFile.h"
#include "PossibleBoard.h"
#include "SApplicationBasic.h"
#include "SAvrBoard.h"
#include "SComPort.h"
#include "SConsolenAgent.h"
#include "SDebug.h"
#include "SEvent.h"
#include "SFileSystem.h"
#include "SGiveio.h"
#include "SMem.h"
#include "SRegExp.h"
#include "SStringList.h"
#include "STime.h"

#include <string>

namespace {

// "lptN" for a parallel port named "lptN" or by its device "/dev/parport<N-1>"; "" for
// every other port.
SString lptName(const SString& port)
{
    SRegExp regExp;
    if (regExp.findOne(port, "/^lpt[0-9]+$/i", 0) == 0) {
        SString name(port);
        name.toLower();
        return name;
    }
    if (regExp.findOne(port, "%^/dev/parport[0-9]+$%", 0) == 0) {
        SString name;
        name.format("lpt%d", port.mid(12).toInt() + 1);
        return name;
    }
    return SString();
}

// The device avrdude opens for a port: "comN" and "lptN" become their device paths, every
// other port ("usb", "usb:12:34", "/dev/ttyUSB0") stays as it is.
SString deviceOf(const SString& port)
{
    SRegExp regExp;
    if (regExp.findOne(port, "/^com[0-9]+$/i", 0) == 0)
        return SComPort::getDevicePath(port);
    if (regExp.findOne(port, "/^lpt[0-9]+$/i", 0) == 0) {
        SString device;
        device.format("/dev/parport%d", port.mid(3).toInt() - 1);
        return device;
    }
    return port;
}

double seconds(DWORD milliseconds)
{
    return milliseconds / 1000.0;
}

// avrdude's signature probe (its output is not shown): the signature the target reports,
// "0x1e9307", or "" when none came within timeoutMs.
SString probeSignature(const SString& program, const SString& arguments, int timeoutMs)
{
    SConsolenAgent agent;
    if (!agent.start(program, arguments, SString()))
        return SString();
    SRegExp regExp;
    SString signature;
    SString line;
    const DWORD start = STime::getTickCount();
    for (;;) {
        const bool finished = agent.isFinished();
        while (agent.getOutput(line)) {
            SStringList matches;
            if (signature.isEmpty() && regExp.findAll(line, "/device signature = (0x[0-9a-f]{6})/i", matches) > 0 &&
                matches.getCount() > 1)
                signature = matches.getAt(1);
            line.clear();
        }
        if (finished)
            break;
        const DWORD waited = STime::ticksSince(start);
        if (waited > DWORD(timeoutMs)) {
            agent.terminate();
            break;
        }
        agent.waitForOutput(int(DWORD(timeoutMs) - waited) + 1);
    }
    return signature;
}

} // namespace

SString Worker::getDudeDevice(const SString& port)
{
    return deviceOf(port);
}

SString Worker::getDudeProgram()
{
    SString program = DudeLocator::findProgram(config.getValue("dudePath"));
    if (program.isEmpty())
        program = "avrdude";
    return program;
}

SString Worker::getDudePortSetting(const PossibleBoard& board)
{
    SString port = getPort(board.id);
    // Case matters in a device path.
    if (port.find("/") < 0)
        port.toLower();
    return port;
}

SString Worker::getDudePortArgument(const PossibleBoard& board)
{
    SString argument = deviceOf(getDudePortSetting(board));
    if (board.progSubType == "jtag2isp")
        argument += " -B 10";
    return argument;
}

SString Worker::getDudeTail(const SString& program)
{
    // avrdude 7 refuses -u with an error line, later versions do nothing at all with it.
    const int major = DudeLocator::getMajorVersion(program);
    if (major > 0 && major < 7)
        return " -u -q -q";
    return " -q -q";
}

bool Worker::runDude(const SString& program, const SString& arguments, DWORD& duration)
{
    SConsolenAgent agent;
    const DWORD start = STime::getTickCount();
    if (isRunCancelled())
        return false;
    if (!agent.start(program, arguments, SString())) {
        duration = STime::ticksSince(start);
        SString text("~~errorDudeStart~~Fehler: avrdude konnte nicht gestartet werden: ");
        text += program;
        text += " (";
        text += agent.sLastError;
        text += ")";
        outputManager.outError(text);
        SDebug::instance().print(SString("Worker::runDude(..) FEHLER: ") + text);
        return false;
    }

    dudeSignatureMismatch = false;
    SRegExp mismatch;
    SString line;
    // An avrdude that waits for a programmer that never answers may print nothing for
    // ever: after a long silence it is ended.
    const bool silent = !agent.waitForEnd(dudeSilenceTimeout, [&] {
        while (agent.getOutput(line)) {
            if (mismatch.findOne(line, "/expected signature for \\S+ is/i", 0) >= 0)
                dudeSignatureMismatch = true;
            outputManager.outLine(line);
        }
    });
    duration = STime::ticksSince(start);

    if (silent) {
        SString text;
        text.format("~~errorDudeSilent~~Fehler: avrdude hat %d s lang nichts ausgegeben und wurde beendet.",
                    (dudeSilenceTimeout + 999) / 1000);
        outputManager.outError(text);
        SDebug::instance().print(SString("Worker::runDude(..) FEHLER: ") + text);
        return false;
    }
    const int exitCode = agent.getExitCode();
    SDebug::instance().printf("Worker::runDude(..) exitCode=%d Dauer: %u ms", exitCode, unsigned(duration));
    // A run the user cancelled says so once, at its end.
    if (exitCode != 0 && !isRunCancelled()) {
        SString text;
        text.format("~~errorDudeExit~~Fehler: avrdude hat mit dem Fehlercode %d geendet.", exitCode);
        outputManager.outError(text);
    }
    return exitCode == 0;
}

void Worker::reportFoundController(const SString& program, const SString& arguments)
{
    const int timeout = dudeSilenceTimeout >= 0 && dudeSilenceTimeout < 20000 ? dudeSilenceTimeout : 20000;
    SString signature = probeSignature(program, arguments, timeout);
    if (signature.isEmpty())
        return;
    SString name = AvrMcuXml::instance().getMcuNameBySignature(signature);
    SString digits = signature.mid(2);
    digits.toUpper();
    SString shown("0x");
    shown += digits;
    SString text;
    if (name.isEmpty())
        text.format("~~errorFoundSignature~~Fehler: Gefunden wurde ein Controller mit der Signatur %s.", shown.c_str());
    else
        text.format("~~errorFoundMcu~~Fehler: Gefunden wurde ein %s (Signatur %s).", name.c_str(), shown.c_str());
    outputManager.outError(text);
}

bool Worker::brenneDude(const PossibleBoard& board, const SString& flashFile, const SString& eepromFile,
                        const SString& fuses)
{
    SDebug::instance().print("Worker::brenneDude(..)");
    bool result = true;

    // The images are loaded first: a file that cannot be read stops the burn before
    // anything is written. The size line of each file is shown either way.
    struct Memory {
        const char* name;
        const SString& file;
        const char* accessError;
        const char* sizeLabel;
        const char* successLine;
        int size;
    };
    Memory memories[] = {
        {"flash", flashFile, "~~errorNoFileAccessFlash~~Fehler: Zugriff auf die Datei '", "Flash : '",
         "~~successFlash~~Flash ... erfolgreich (%0.02f s)", 0},
        {"eeprom", eepromFile, "~~errorNoFileAccessEeprom~~Fehler: Zugriff auf die Datei '", "EEPROM: '",
         "~~successEeprom~~EEPROM ... erfolgreich (%0.02f s)", 0},
    };
    for (Memory& memory : memories) {
        if (memory.file.isEmpty())
            continue;
        SMem image(0u);
        // A double quote would end the quoted file name in avrdude's command line.
        bool loaded = memory.file.find("\"") < 0 && InputFile::getBinaryData(memory.file, memory.name, image);
        SString reason = loaded ? SString() : InputFile::getLastError();
        if (loaded && image.getSize() == 0) {
            loaded = false;
            reason = "~~errorFileNoData~~Die Datei enth\xE4lt keine Daten f\xFCr diesen Speicher.";
        }
        if (!loaded) {
            result = false;
            SString text(memory.accessError);
            text += memory.file;
            text += "~~errorNoFileAccessEnd~~' fehlgeschlagen.~~' failed.";
            outputManager.outError(text);
            if (!reason.isEmpty())
                outputManager.outError(reason);
            continue;
        }
        memory.size = int(image.getSize());
        SString text(memory.sizeLabel);
        text += memory.file;
        text.appendFormat("' %d Bytes", memory.size);
        outputManager.outLine(text);
    }

    const SString program = getDudeProgram();
    const SString mcu = config.getPriorityValue("mcu");
    const SString& programmer = board.progSubType;
    const SString port = getDudePortSetting(board);
    const SString lpt = lptName(port);

    if (!result)
        return false;

    // Lives until the burn has ended: a port driver it starts stays up for every run.
    SAvrBoard portBoard;
    if (port.find("lpt") >= 0 || !lpt.isEmpty()) {
        if (!portBoard.checkGiveio()) {
            outputManager.outError(portBoard.message);
            return false;
        }
    }

    SString head(" -p ");
    head += mcu;
    head += " -c ";
    head += programmer;
    head += " -P ";
    head += getDudePortArgument(board);
    const SString tail = getDudeTail(program);

    auto runJob = [&](const SString& operation, DWORD& duration) {
        SString arguments(head);
        arguments += operation;
        arguments += tail;
        SString debug("~~start~~Worker::brenneDude(..) Starte: ");
        debug += program;
        debug += arguments;
        SDebug::instance().print(debug);
        if (programmer == "sp12") {
            // The training board takes its supply from the data lines of the port.
            SGiveio giveio;
            giveio.startService();
            giveio.writeLpt(lpt.isEmpty() ? port : lpt, 0x7F);
        }
        return runDude(program, arguments, duration);
    };
    auto sendProgress = [&](const SString& text) {
        SEvent event;
        event.target = PROGRESS_TARGET;
        event.kind = 2;
        event.text = text;
        sendEvent(&event);
    };

    const DWORD totalStart = STime::getTickCount();

    for (Memory& memory : memories) {
        if (memory.file.isEmpty() || !result)
            continue;
        SString operation(" -U ");
        operation += memory.name;
        operation += ":w:\"";
        operation += memory.file;
        operation += "\":";
        const SString extension = SFileSystem::getExtension(memory.file);
        if (memory.name == SString("flash"))
            operation += extension == "hex" ? "i" : extension == "bin" ? "r" : "a";
        else
            operation += extension == "eep" ? "i" : "a";

        DWORD duration = 0;
        result = runJob(operation, duration);
        if (result) {
            SString text;
            text.format(memory.successLine, seconds(duration));
            outputManager.outLine(text);
        } else if (dudeSignatureMismatch) {
            reportFoundController(program, head + " -q");
        }
        SString progress(memory.name);
        progress.appendFormat(result ? "|ok|%d|%d" : "|error|%d|%d", memory.size, memory.size);
        sendProgress(progress);
        // What waits now (the page's output timer, painting) is handled before the next run;
        // during a run the loop keeps going anyway.
        SApplicationBasic::instance().wait(0);
    }

    if (result && !fuses.isEmpty()) {
        SStringList parts;
        parts.split(fuses, ";");
        for (int i = 0; i < parts.getCount() && result; ++i) {
            SString value(parts.getAt(i));
            SString name = value.splitOff("=");
            SString operation(" -U ");
            operation += name;
            operation += ":w:";
            operation += value;
            operation += ":m";

            DWORD duration = 0;
            result = runJob(operation, duration);
            if (result) {
                SString text("Fuse ");
                text += name;
                SString success;
                success.format("~~success~~ ... erfolgreich (%0.02f s)", seconds(duration));
                text += success;
                outputManager.outLine(text);
            }
            SString progress(name);
            progress += result ? "|ok|0|0" : "|error|0|0";
            SDebug::instance().print(SString("Worker::brenneDude(..) ") + progress);
            sendProgress(progress);
            SApplicationBasic::instance().wait(0);
        }
    }

    SString total;
    total.format("~~totalDuration~~Gesamtdauer: (%0.02f s)", seconds(STime::ticksSince(totalStart)));
    outputManager.outLine(total);
    return result;
}
