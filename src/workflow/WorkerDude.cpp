// Burning through avrdude: one avrdude run per memory (flash, EEPROM, each fuse and lock
// byte), every line it prints on the output page, each run judged by its exit code. Also
// what the avrdude runs of burning and reading share: the program, the port, the end of
// the command line and the run itself; and the reads and the fuse editor's jobs through it.
#include "Worker.h"

#include "AvrMcuXml.h"
#include "BoardName.h"
#include "DudeConf.h"
#include "DudeDevice.h"
#include "DudeLocator.h"
#include "DudeRunner.h"
#include "InputFile.h"
#include "McuFile.h"
#include "PossibleBoard.h"
#include "SApplicationBasic.h"
#include "SAvrBoard.h"
#include "SAvrProgDude.h"
#include "SComPortSettings.h"
#include "SConsolenAgent.h"
#include "SDebug.h"
#include "SError.h"
#include "SEvent.h"
#include "SFile.h"
#include "SFileSystem.h"
#include "SGiveio.h"
#include "SHexFile.h"
#include "SMapStringToMem.h"
#include "SMem.h"
#include "SStringList.h"
#include "STime.h"
#include "WriteAll.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

double seconds(DWORD milliseconds)
{
    return milliseconds / 1000.0;
}

// Writes the text into a temporary file of our own, made for avrdude to read at once: no
// copy that replaces it and no wait for the disk, as a file that is kept would need.
bool writeOwnFile(const SString& path, const SString& text, SString& error)
{
    const std::string name = path.toOs();
    const int fd = ::open(name.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    int failure = fd < 0 ? errno : 0;
    if (failure == 0)
        failure = platform::writeAll(fd, text.getBuffer(), size_t(text.getLength()));
    if (fd >= 0 && ::close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure != 0)
        error = SError::getSystemText(failure);
    return failure == 0;
}

// avrdude's signature probe (its output is not shown): the signature the target reports,
// "0x1e9307", or "" when none came within timeoutMs.
SString probeSignature(const DudeCommand& command, int timeoutMs)
{
    DudeRunner runner(timeoutMs);
    SString signature;
    runner.run(command.program, command.arguments(SStringList(), DudeCommand::Output::Messages), SString(),
               [&](const SString& line) {
                   if (signature.isEmpty())
                       signature = DudeCommand::signatureIn(line);
               });
    return signature;
}

} // namespace

DudeCommand Worker::dudeCommand(const PossibleBoard& board)
{
    return DudeCommand(DudeCommand::programFor(config.getValue("dudePath")), config.getPriorityValue("mcu"),
                       board.progSubType, getPort(board.id));
}

DudeCommand::Output Worker::dudeProgressOutput(const DudeCommand& command)
{
    return progressSeen || dudeUpdiLine(command) ? DudeCommand::Output::Bars : DudeCommand::Output::Messages;
}

bool Worker::takeDudePort(const SString& port, DudeDevice::Lock& lock)
{
    SString error;
    if (!DudeDevice::check(port, error) || !lock.take(port, error)) {
        outputManager.outError(error);
        SDebug::instance().print(SString("Worker::takeDudePort(..) FEHLER: ") + error);
        return false;
    }
    return true;
}

std::shared_ptr<const DudeConf> Worker::dudeConf()
{
    const SString path = DudeLocator::findConfigFor(config.getValue("dudePath"));
    return path.isEmpty() ? nullptr : DudeConf::ofFile(path);
}

bool Worker::checkDudePortKind(const PossibleBoard& board, const SString& port)
{
    const std::shared_ptr<const DudeConf> conf = dudeConf();
    // A programmer that cannot reach the part's interface is refused before avrdude starts.
    const SString mcu = config.getPriorityValue("mcu");
    const SString& id = board.progSubType;
    const SString shown = id == "stk500v2"     ? SString("STK500 v2")
                          : id == "avrispmkII" ? SString("AVR ISP mkII")
                          : id == "serialupdi" ? SString("SerialUPDI")
                                               : id;
    // A file cut inside the part's entry is said as such before anything is read from it.
    SString refused = conf ? conf->cutProblem(mcu, mcu) : SString();
    if (refused.isEmpty() && conf)
        refused = conf->interfaceProblem(id, mcu, shown, mcu);
    if (!refused.isEmpty()) {
        outputManager.outError(refused);
        SDebug::instance().print(SString("Worker::checkDudePortKind(..) FEHLER: ") + refused);
        return false;
    }
    if (!SComPortSettings::isParallelPort(port))
        return true;
    const SString error = conf ? DudeDevice::portKindError(port, board.progSubType, *conf) : SString();
    if (error.isEmpty())
        return true;
    outputManager.outError(error);
    SDebug::instance().print(SString("Worker::checkDudePortKind(..) FEHLER: ") + error);
    return false;
}

namespace {

// The bytes an avrdude line says it wrote to a memory ("avrdude: 3000 bytes of flash
// written"); 0 for any other line.
int bytesWrittenBy(const SString& line)
{
    const std::string text(line.getBuffer(), size_t(line.getLength()));
    const size_t of = text.find(" bytes of ");
    if (of == std::string::npos || text.size() < 8 || text.compare(text.size() - 8, 8, " written") != 0)
        return 0;
    size_t begin = of;
    while (begin > 0 && text[begin - 1] >= '0' && text[begin - 1] <= '9')
        --begin;
    if (begin == of || of - begin > 9)
        return 0;
    return std::atoi(text.substr(begin, of - begin).c_str());
}

} // namespace

bool Worker::runDude(const DudeCommand& command, const SStringList& arguments, const DudeDevice::Lock& portLock,
                     DWORD& duration, SStringList* failures,
                     const std::function<void(const SString& action, int percent)>& onBar, SStringList* kept)
{
    const DWORD start = STime::getTickCount();
    if (isRunCancelled())
        return false;

    auto fail = [&](const SString& text) {
        if (failures)
            failures->add(text);
        else
            outputManager.outError(text);
    };
    const SString& program = command.program;
    dudeSignatureMismatch = false;
    dudeBytesWritten = 0;
    dudeLocked = false;
    DudeRunner runner(dudeSilenceTimeout, command.port, portLock.descriptor());
    // A UPDI line whose target falls silent mid-write is never given up by avrdude itself.
    if (dudeUpdiLine(command))
        runner.lineStallMs = dudeLineStallTimeout;
    // An avrdude that waits for a programmer that never answers may print nothing, or
    // nothing but time-outs, for ever: it is ended then.
    bool locked = false;
    // Lines held until avrdude has reached the chip (see holdLockedOutput).
    SStringList held;
    bool holding = holdLockedOutput && !kept;
    auto letGo = [&] {
        for (int i = 0; i < held.getCount(); ++i)
            outputManager.outLine(held.getAt(i));
        held.removeAll();
        holding = false;
    };
    // avrdude's progress bars, the one it is still drawing and each it closes.
    auto bar = [&onBar, &holding, &letGo](const SString& text) {
        SString action;
        int percent = 0;
        if (!AvrdudeOutputFilter::progressBar(text, action, percent))
            return;
        if (holding)
            letGo();
        if (onBar)
            onBar(action, percent);
    };
    if (onBar || holding)
        runner.onOpenLine = bar;
    // What tells how a failed run stopped: time-outs before avrdude reached the chip (no
    // programmer answered), a verify that found other bytes.
    bool timedOut = false;
    bool reached = false;
    bool verifyMismatch = false;
    const DudeRunner::End end = runner.run(program, arguments, SString(), [&](const SString& line) {
        if (DudeRunner::isSignatureMismatch(line))
            dudeSignatureMismatch = true;
        if (DudeRunner::isLockedLine(line))
            locked = true;
        dudeBytesWritten += bytesWrittenBy(line);
        if (DudeRunner::isTimeoutLine(line))
            timedOut = true;
        SString action;
        int percent = 0;
        if (AvrdudeOutputFilter::progressBar(line, action, percent) || line.find("device signature", 0, true) >= 0 ||
            line.find("device initialized", 0, true) >= 0)
            reached = true;
        if (line.find("verification mismatch", 0, true) >= 0 || line.find("verification error", 0, true) >= 0)
            verifyMismatch = true;
        bar(line);
        if (kept)
            kept->add(line);
        else if (holding)
            held.add(line);
        else
            outputManager.outLine(line);
    });
    dudeLocked = locked;
    if (holding && locked)
        lockedLines = held;
    else if (holding)
        letGo();
    duration = STime::ticksSince(start);

    // How a failed run stopped, for the burn's outcome; a cancel is the run's own end.
    auto noteFailure = [&](bool finished) {
        if (isRunCancelled())
            return;
        if (dudeSignatureMismatch)
            noteStop(StopWord::wrongPart);
        else if (locked)
            noteStop(StopWord::locked);
        else if (verifyMismatch)
            noteStop(StopWord::verify);
        else if ((!finished && (end == DudeRunner::SILENT || end == DudeRunner::TIME_OUTS)) || (timedOut && !reached))
            noteStop(StopWord::noAnswer);
        else
            noteStop(StopWord::failed);
    };
    if (end != DudeRunner::FINISHED) {
        noteFailure(false);
        const SString text = runner.failureText(end, program);
        fail(text);
        SDebug::instance().print(SString("Worker::runDude(..) FEHLER: ") + text);
        const SString programmer = runner.programmerText(end);
        if (!programmer.isEmpty() && !isRunCancelled())
            fail(programmer);
        return false;
    }
    const int exitCode = runner.exitCode;
    SDebug::instance().printf("Worker::runDude(..) exitCode=%d Dauer: %u ms", exitCode, unsigned(duration));
    if (exitCode != 0 || !runner.skipped.isEmpty())
        noteFailure(true);
    // A run the user cancelled says so once, at its end.
    if (exitCode != 0 && !isRunCancelled()) {
        SString text;
        text.format("~~errorDudeExit~~Fehler: avrdude hat mit dem Fehlercode %d geendet.", exitCode);
        fail(text);
        // Why, in avrdude's own words.
        const SString reason = runner.errorLine();
        if (!reason.isEmpty())
            fail(reason);
        if (locked)
            fail(lockedText());
    }
    if (exitCode != 0)
        return false;
    // avrdude 7 passes over a job for a memory the part lacks and ends with 0 all the same:
    // nothing of it was written.
    if (!runner.skipped.isEmpty()) {
        fail(DudeRunner::skipText());
        fail(runner.skipped);
        return false;
    }
    return true;
}

SString Worker::lockedText()
{
    SString text;
    const SString mcu = config.getPriorityValue("mcu");
    text.format("~~errorDudeLocked~~Fehler: Der %1$s ist gesperrt (Lock-Byte); erst ein Chip-Erase entsperrt ihn, und "
                "es l\xF6scht Flash und EEPROM.~~Error: the %1$s is locked (lock byte); only a chip erase unlocks it, "
                "and it erases flash and EEPROM.",
                mcu.c_str());
    return text;
}

bool Worker::dudeUpdiLine(const DudeCommand& command)
{
    if (command.programmer.isEmpty() || command.part.isEmpty())
        return false;
    const std::shared_ptr<const DudeConf> conf = dudeConf();
    return conf && conf->updiLine(command.programmer, command.part);
}

SString Worker::dudeMemoriesMissing(const FuseSet& fuses, const SString& mcu)
{
    SString missing;
    const std::shared_ptr<const DudeConf> conf = dudeConf();
    SStringList memories;
    if (!conf || !conf->memories(mcu, memories))
        return missing;
    for (const FuseSet::Byte& fuse : fuses) {
        if (memories.find(AvrMcuXml::instance().getDudeMemory(fuse.name, mcu)) >= 0)
            continue;
        if (!missing.isEmpty())
            missing += ", ";
        missing += fuse.name;
    }
    SDebug::instance().print(SString("Worker::dudeMemoriesMissing(..) ") + mcu + ": " + memories.join(" ") + " -> " +
                             missing);
    return missing;
}

void Worker::reportFoundController(const DudeCommand& command)
{
    const int timeout = dudeSilenceTimeout >= 0 && dudeSilenceTimeout < 20000 ? dudeSilenceTimeout : 20000;
    SString signature = probeSignature(command, timeout);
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

SString Worker::dudeFileFor(const Images::Memory& memory, SString& format)
{
    // Always a file of our own, never the chosen file: avrdude must burn exactly the bytes
    // that were loaded and checked, even when the file changes meanwhile, and in records
    // short enough for every avrdude. It names only the bytes the file gives, so that
    // avrdude leaves every other address as it is.
    format = "i";
    const SString own = InputFile::getNewTempName();
    ImageSpans spans = memory.spans;
    if (spans.isEmpty())
        spans.add(0, uint32_t(memory.size()));
    SString error;
    if (!own.isEmpty() && writeOwnFile(own, SHexFile::toText(memory.image, spans), error))
        return own;
    SString reason = error;
    if (own.isEmpty())
        reason.format("~~noTempFolder~~kein tempor\xE4rer Ordner in %1$s~~no temporary folder in %1$s",
                      SFileSystem::getTempPath().c_str());
    SString text;
    text.format("~~errorDudeImageFile~~Fehler: Die Datei f\xFCr avrdude konnte nicht geschrieben werden: %1$s~~Error: "
                "the file for avrdude could not be written: %1$s",
                reason.c_str());
    outputManager.outError(text);
    return SString();
}

bool Worker::brenneDude(const PossibleBoard& board, const Images& images, const FuseSet& fuses)
{
    SDebug::instance().print("Worker::brenneDude(..)");
    bool result = true;

    // The images were loaded before the burn began; avrdude reads the same bytes, from the
    // chosen file or from one of our own.
    struct Memory {
        const char* name;
        const Images::Memory& memory;
        const char* sizeLabel;   // the memory's name in the line of its file and size
        SString dudeFile;
        SString format;
        bool said = false;
    };
    Memory memories[] = {
        {"flash", images.flash, "Flash : ", {}, {}},
        {"eeprom", images.eeprom, "EEPROM: ", {}, {}},
        {"userrow", images.userrow, "User Row: ", {}, {}},
    };
    // Each memory burnt has its line; one only the serial number fills gets it once the
    // number is placed.
    auto sayMemories = [&] {
        for (Memory& memory : memories) {
            if (!memory.memory.isChosen() || memory.said)
                continue;
            memory.said = true;
            SString text;
            text.formatPlural(unsigned(memory.memory.size()),
                              "~~memoryFileSize~~%1$s'%2$s' %3$d Byte~~%1$s'%2$s' %3$d Bytes~~%1$s'%2$s' %3$d "
                              "Byte~~%1$s'%2$s' %3$d Bytes",
                              memory.sizeLabel, memory.memory.file.c_str(), memory.memory.size());
            outputManager.outLine(text);
        }
    };
    sayMemories();
    const DudeCommand command = dudeCommand(board);
    const SString& program = command.program;
    const SString& programmer = command.programmer;
    const SString& port = command.port;
    const SString lpt = SComPortSettings::lptName(port);

    // A port that is not there ends the burn before any file is written for avrdude.
    SString portError;
    if (!DudeDevice::check(port, portError)) {
        outputManager.outError(portError);
        noteStop(StopWord::refused);
        return false;
    }
    if (!checkDudePortKind(board, port)) {
        noteStop(StopWord::refused);
        return false;
    }
    // Lives until the burn has ended: a port driver it starts stays up for every run.
    SAvrBoard portBoard;
    if (!lpt.isEmpty()) {
        if (!portBoard.checkGiveio()) {
            outputManager.outError(portBoard.message);
            noteStop(StopWord::refused);
            return false;
        }
    }
    // The port is held from the first run to the last: no other burn gets in between.
    DudeDevice::Lock portLock;
    if (!takeDudePort(port, portLock)) {
        noteStop(StopWord::refused);
        return false;
    }

    const SStringList head = command.head();
    // Flash and EEPROM runs show avrdude's progress; the fuse bytes' runs are quiet.
    const SStringList tail = command.tail(DudeCommand::Output::Quiet);
    const SStringList progressTail = command.tail(dudeProgressOutput(command));
    // Why the burn failed goes last, after the total duration: the last line says it.
    SStringList failures;
    bool otherController = false;
    // The first run may find the part locked before a question (see holdLockedOutput).
    const bool mayAsk = holdLockedOutput;

    // The burn log names the target's signature: the first run reads it into a file of ours.
    SString signatureFile = burnReadsSignature ? InputFile::getNewTempName() : SString();
    auto takeSignature = [&](SString& file) {
        if (file.isEmpty())
            return;
        SMem bytes(0u);
        SString error;
        if (SFile::readAllBytes(file, bytes, &error) && bytes.getSize() >= 3)
            burnSignature.format("%02X%02X%02X", bytes.getAt(0), bytes.getAt(1), bytes.getAt(2));
        SFileSystem::deleteFile(file, true);
        file.clear();
    };
    auto sendProgress = [&](const SString& text) {
        SEvent event;
        event.target = PROGRESS_TARGET;
        event.kind = 2;
        event.text = text;
        sendEvent(&event);
    };
    // options: "-U" and its job, or "-e"; onBar: avrdude's progress, when the run shows it.
    auto runJob = [&](const SStringList& options, DWORD& duration,
                      const std::function<void(const SString&, int)>& onBar, SStringList* kept) {
        SStringList arguments(head);
        // The signature is read by the first run of a job (the chip erase reads nothing).
        if (!signatureFile.isEmpty() && const_cast<SStringList&>(options).getAt(0) == "-U") {
            arguments.add("-U");
            arguments.add(SString("signature:r:") + signatureFile + ":r");
        }
        arguments.addAll(options);
        arguments.addAll(onBar ? progressTail : tail);
        SDebug::instance().print(SString("~~start~~Worker::brenneDude(..) Starte: ") + program + " " +
                                 arguments.join(" "));
        if (programmer == "sp12") {
            // The training board takes its supply from the data lines of the port.
            SGiveio giveio;
            giveio.startService();
            giveio.writeLpt(lpt.isEmpty() ? port : lpt, 0x7F);
        }
        const bool ran = runDude(command, arguments, portLock, duration, &failures, onBar, kept);
        holdLockedOutput = false;
        return ran;
    };
    // The run found the part locked before the question whether to erase it: no step of the
    // burn was done.
    auto lockedFirst = [&] { return mayAsk && dudeLocked; };

    const DWORD totalStart = STime::getTickCount();

    // A serial number is taken once avrdude has reached the chip: a run of its own reads the
    // signature first. Without one the first job is the first contact.
    if (production && production->wantsSerial()) {
        const SString probeFile = signatureFile.isEmpty() ? InputFile::getNewTempName() : signatureFile;
        signatureFile.clear();
        SStringList options;
        options.add("-U");
        options.add(SString("signature:r:") + probeFile + ":r");
        DWORD duration = 0;
        result = runJob(options, duration, nullptr, nullptr);
        SString read = probeFile;
        takeSignature(read);
        otherController = !result && dudeSignatureMismatch;
    }
    result = result && programmerAnswered();
    if (result)
        sayMemories();
    // avrdude reads the images as they are now, with the serial number.
    for (Memory& memory : memories) {
        if (!memory.memory.isChosen() || !result)
            continue;
        memory.dudeFile = dudeFileFor(memory.memory, memory.format);
        if (memory.dudeFile.isEmpty())
            result = false;
    }

    // The chip erase asked for before the burn (it unlocks a locked part): avrdude's lines
    // are shown only when it fails, since it reports a locked part on its way.
    if (result && eraseBeforeBurn) {
        SStringList options;
        options.add("-e");
        SStringList lines;
        DWORD duration = 0;
        result = runJob(options, duration, nullptr, &lines);
        if (result) {
            outputManager.outLine("~~chipErased~~Chip gel\xF6scht.~~Chip erased.");
        } else {
            for (int i = 0; i < lines.getCount(); ++i)
                outputManager.outLine(lines.getAt(i));
        }
        SApplicationBasic::instance().wait(0);
    }

    for (Memory& memory : memories) {
        if (!memory.memory.isChosen() || !result)
            continue;
        // The file name as it is, inside the one argument of -U.
        SString operation(memory.name);
        operation += ":w:";
        operation += memory.dudeFile;
        operation += ":";
        operation += memory.format;

        // avrdude's bars: the write, then the verify that reads the memory back. The bar
        // counts the bytes written, as the burn log does, not the image's span: a serial
        // number alone at 0x10 of the EEPROM is 9 bytes, not 25.
        const int size = memory.memory.givenBytes();
        SString shown;
        auto onBar = [&](const SString& action, int percent) {
            SString progress(memory.name);
            progress.appendFormat(action == "Writing" ? "|write|%d|%d" : "|verify|%d|%d",
                                  int((long long)size * percent / 100), size);
            if (progress == shown)
                return;
            shown = progress;
            sendProgress(progress);
        };
        SStringList options;
        options.add("-U");
        options.add(operation);
        DWORD duration = 0;
        result = runJob(options, duration, onBar, nullptr);
        takeSignature(signatureFile);
        // The record claims what avrdude confirmed: all of a job that ended well, else the
        // bytes its line says were written.
        if (production)
            production->confirmWritten(memory.name, result ? -1 : dudeBytesWritten);
        if (result) {
            SString text;
            text.format(&memory.memory == &images.flash    ? "~~successFlash~~Flash ... erfolgreich (%0.02f s)"
                        : &memory.memory == &images.eeprom ? "~~successEeprom~~EEPROM ... erfolgreich (%0.02f s)"
                                                           : "~~successUserrow~~User Row ... erfolgreich (%1$0.02f s)~~"
                                                             "User row ... successful (%1$0.02f s)",
                        seconds(duration));
            outputManager.outLine(text);
        } else if (dudeSignatureMismatch) {
            otherController = true;
        }
        // A failed job has no byte that is known to be written.
        SString progress(memory.name);
        progress.appendFormat(result ? "|ok|%d|%d" : lockedFirst() ? "|notdone|%d|%d" : "|error|%d|%d",
                              result ? size : 0, size);
        sendProgress(progress);
        // What waits now (the page's output timer, painting) is handled before the next run;
        // during a run the loop keeps going anyway.
        SApplicationBasic::instance().wait(0);
    }

    for (auto fuse = fuses.begin(); result && fuse != fuses.end(); ++fuse) {
        const SString& name = fuse->name;
        // avrdude's memory of the part for it: a TPI part's lock is "lockbits".
        const SString memory = AvrMcuXml::instance().getDudeMemory(name, config.getPriorityValue("mcu"));
        SString operation;
        operation.format("%s:w:0x%02X", memory.c_str(), fuse->value);
        // A wide value (the AVR Dx/Ex lock key) as its bytes, low first, from address 0.
        for (size_t i = 1; i < fuse->wide.size(); ++i)
            operation.appendFormat(",0x%02X", fuse->wide[i]);
        operation += ":m";

        SStringList options;
        options.add("-U");
        options.add(operation);
        DWORD duration = 0;
        result = runJob(options, duration, nullptr, nullptr);
        takeSignature(signatureFile);
        if (result) {
            SString text("Fuse ");
            text += name;
            SString success;
            success.format("~~success~~ ... erfolgreich (%0.02f s)", seconds(duration));
            text += success;
            outputManager.outLine(text);
        }
        SString progress(name);
        progress += result ? "|ok|0|0" : lockedFirst() ? "|notdone|0|0" : "|error|0|0";
        SDebug::instance().print(SString("Worker::brenneDude(..) ") + progress);
        sendProgress(progress);
        SApplicationBasic::instance().wait(0);
    }

    if (!result && lockedFirst()) {
        lockedFailures = failures;
        return false;
    }
    SString total;
    total.format("~~totalDuration~~Gesamtdauer: (%0.02f s)", seconds(STime::ticksSince(totalStart)));
    outputManager.outLine(total);
    for (int i = 0; i < failures.getCount(); ++i)
        outputManager.outError(failures.getAt(i));
    if (otherController)
        reportFoundController(command);
    return result;
}

int Worker::auslesenDude(const PossibleBoard& board, SMem& out, ReadRequest::Memory memory)
{
    const SString tempFile = SFileSystem::getTempFileName("qox", 0);
    if (tempFile.isEmpty()) {
        outputManager.outLine("~~errorTempFile~~Fehler: Es konnte keine tempor\xE4re Datei angelegt werden.");
        return 0;
    }

    int result = 1;
    const DudeCommand command = dudeCommand(board);
    const SString& program = command.program;
    const SString& port = command.port;

    SString portError;
    if (!DudeDevice::check(port, portError)) {
        outputManager.outError(portError);
        result = 0;
    }
    if (result && !checkDudePortKind(board, port))
        result = 0;
    // Lives until the read has ended: a port driver it starts stays up for the run.
    SAvrBoard portBoard;
    if (result && SComPortSettings::isParallelPort(port)) {
        if (!portBoard.checkGiveio()) {
            outputManager.outLine(portBoard.message);
            result = 0;
        }
    }
    DudeDevice::Lock portLock;
    if (result && !takeDudePort(port, portLock))
        result = 0;

    if (result) {
        SStringList operations;
        operations.add("-U");
        // The file name as it is, inside the one argument of -U.
        SString operation(ReadRequest::nameOf(memory));
        operation += ":r:";
        operation += tempFile;
        operation += ":r";
        operations.add(operation);
        const SStringList arguments = command.arguments(operations, dudeProgressOutput(command));
        SDebug::instance().print(SString("Worker::auslesenDude(..) Starte: ") + program + " " + arguments.join(" "));

        // avrdude's bar of the read, against the memory's size.
        AvrMcuXml& database = AvrMcuXml::instance();
        const SString mcu = config.getPriorityValue("mcu");
        const int size = memory == ReadRequest::Memory::flash ? database.getFlashSize(mcu) : database.getEepromSize(mcu);
        SString shown;
        auto onBar = [&](const SString&, int percent) {
            if (size <= 0)
                return;
            SString progress(ReadRequest::nameOf(memory));
            progress.appendFormat("|read|%d|%d", int((long long)size * percent / 100), size);
            if (progress == shown)
                return;
            shown = progress;
            SEvent event;
            event.target = PROGRESS_TARGET;
            event.kind = 2;
            event.text = progress;
            sendEvent(&event);
        };
        DWORD duration = 0;
        result = runDude(command, arguments, portLock, duration, nullptr, onBar) ? 1 : 0;
        if (result) {
            SMem data(0u);
            SString error;
            if (SFile::readAllBytes(tempFile, data, &error)) {
                out = data;
                SString text;
                text.format("~~successReadBin~~ ... erfolgreich (%0.02f s)", duration / 1000.0);
                outputManager.outLine(text);
            } else {
                // avrdude said it read the memory, but what it wrote cannot be taken in.
                result = 0;
                SString text;
                text.format("~~errorReadTempFile~~Fehler: Die gelesenen Daten konnten nicht aus der Datei '%1$s' "
                            "gelesen werden.~~Error: the data read could not be taken from the file '%1$s'.",
                            tempFile.c_str());
                outputManager.outLine(text);
                if (!error.isEmpty())
                    outputManager.outLine(error);
            }
        }
    }

    SFileSystem::deleteFile(tempFile, true);
    return result;
}

int Worker::fusesDude(const PossibleBoard& board, FuseRequest::Operation operation, SMapStringToMem& fuses)
{
    int result = 1;
    dudeLocked = false;
    SAvrBoard avr;   // avrdude's output goes to the console agent, not through the board
    SString port = getPort(board.id);
    if (!checkDudePortKind(board, port))
        return 0;
    bool parallel = SComPortSettings::isParallelPort(port);
    if (parallel) {
        if (!avr.checkGiveio()) {
            result = 0;
            outputManager.outLine(avr.message);
        }
    }
    SDebug::instance().print(SString("Worker::executeFuses(..) pboard=") + board.id + " ,port=" + port);

    // A programmer on a serial port is avrdude's own: the board object must not open the
    // port itself (its serial connection knows only AVR910/AVR911 programmers), so the
    // jobs go to the avrdude back end directly with the board's settings.
    bool serial = !parallel && !port.startsWith("usb", true);
    SString mcu = config.getPriorityValue("mcu");
    if (result) {
        result = avr.initProg(port, mcu, board.progSubType, config.getValue("dudePath"), config.getValue("winavrPath"));
        if (result && !serial)
            result = avr.connectProg();
        if (!result) {
            SString line;
            line.format("~~errorConnectBoard~~Fehler: Es konnte keine Verbindung zum Board hergestellt werden. (%1$s "
                        "/ %2$s / %3$s)~~Error: no connection to the board could be made. (%1$s / %2$s / %3$s)",
                        mcu.c_str(), shownBoardName(board.id, board.text).c_str(), port.c_str());
            outputManager.outLine(line);
            if (!avr.message.isEmpty())
                outputManager.outLine(avr.message);
        }
    }
    if (result) {
        // The back end takes the operation in the job name: read-lfuse, write-lock ...
        const SString prefix = SString(FuseRequest::nameOf(operation)) + "-";
        SMapStringToMem jobs;
        jobs.setSorted(true);
        SString key;
        SMem block;
        for (int i = 0; i < fuses.getCount(); ++i)
            if (fuses.getAt(i, key, block))
                jobs.set(prefix + key, block);
        SString failure;
        if (serial) {
            // avrdude's console lines (naming its temporary files) are kept back: the fuse
            // editor reports the bytes read or written; a failure shows them as its reason.
            SConsolenAgent dudeLines;
            avr.data.output = &dudeLines;
            SAvrProgDude dude(&avr.data);
            dude.lineStallTimeout = dudeLineStallTimeout;
            result = dude.execute(jobs);
            failure = dude.message;
            avr.data.output = nullptr;
            dudeLocked = dude.locked;
            // A locked part and a lost line are said in one line of our own, as a burn says
            // them; avrdude's lines would only name its temporary files.
            if (dude.locked)
                failure = lockedText();
            SString line;
            while (dudeLines.getOutput(line))
                if (!result && !dude.locked && !dude.lineLost)
                    outputManager.addOutput(line);
        } else {
            result = avr.executeJobs(jobs);
            failure = avr.message;
        }
        // The caller's map keeps its keys and order; read values come back into it.
        for (int i = 0; i < jobs.getCount(); ++i)
            if (jobs.getAt(i, key, block))
                fuses.set(key.mid(prefix.getLength()), block);
        if (!result)
            outputManager.outLine(failure);
    }
    return result;
}
