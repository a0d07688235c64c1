#include "RunStart.h"

#include "CmdLine.h"
#include "Cp1252.h"
#include "DisplayHost.h"
#include "FuseByteTable.h"
#include "StartTexts.h"
#include "InputFile.h"
#include "Presenter.h"
#include "ProductionDb.h"
#include "SApplicationBasic.h"
#include "SDebug.h"
#include "SEvent.h"
#include "SFileFind.h"
#include "SFileIni.h"
#include "SFileSystem.h"
#include "SMapStringToString.h"
#include "SResources.h"
#include "SStringList.h"
#include "TempFolderCleanup.h"
#include "Terminal.h"
#include "WinTypes.h"
#include "Worker.h"
#include "ZentrimConfig.h"

#include <cstdio>
#include <cstdlib>

namespace {

// What a wrong command line is told: the argument, why it is wrong, and the options.
SString wrongCallText(const CmdLine& cmdLine)
{
    // A refused combination is said in its one line.
    if (cmdLine.errorKind == CmdLine::ERROR_REFUSED)
        return cmdLine.errorText;
    SString text;
    text.format("~~wrongArgument~~Falsches Argument: %1$s\n~~Wrong argument: %1$s\n", cmdLine.errorArgument.c_str());
    switch (cmdLine.errorKind) {
    case SCmdLineParser::ERROR_CHARACTER:
        text += SString("~~wrongArgumentCharacter~~Der Name einer Option besteht aus Buchstaben, Ziffern und '_'; "
                        "ihr Wert folgt nach '=' oder ':'.~~An option's name is made of letters, digits and '_'; "
                        "its value follows after '=' or ':'.");
        break;
    case SCmdLineParser::ERROR_UNKNOWN:
        text += SString("~~wrongArgumentUnknown~~Diese Option gibt es nicht.~~There is no such option.");
        break;
    case SCmdLineParser::ERROR_VALUE:
        text += SString("~~wrongArgumentValue~~Der Wert fehlt oder ist nicht erlaubt.~~The value is missing or "
                        "not allowed.");
        break;
    case CmdLine::ERROR_FILE_BESIDE_FLASH:
        text += SString("~~wrongArgumentBesideFlash~~Eine Datei ohne Option ist die Flash-Datei; neben -f ist sie "
                        "nicht erlaubt.~~A file without an option is the flash file; it is not allowed beside -f.");
        break;
    default:
        text.append(cmdLine.errorText);
        break;
    }
    text += "\n\n";
    text += StartTexts::optionsText();
    return text;
}


// A run that ends before its window is made leaves its answer in the result file the
// command line names, as far as it can be read: exit code 1 and why. A result file that is
// a file the command line names for burning is not written over; text then says so, as it
// says that the file could not be written.
void writeEarlyResult(CmdLine& cmdLine, SString& text, const SString& why)
{
    SMapStringToString found;
    SStringList free;
    cmdLine.readLeniently(SApplicationBasic::instance().getArguments(), found, free);
    SString outFile;
    if (!found.lookup("outfile", outFile) || outFile.isEmpty())
        return;
    ZentrimConfig config;
    config.outFile = CmdLine::fromStartFolder(outFile);
    SString input;
    for (const char* option : {"flash", "eeprom"})
        if (found.lookup(option, input))
            free.add(input);
    for (int i = 0; i < free.getCount(); ++i) {
        const SString named = CmdLine::fromStartFolder(free.getAt(i));
        if (SFileSystem::isSameFile(config.outFile, named)) {
            text += "\n\n";
            text.append(ZentrimConfig::outFileIsProgramFileText(named));
            return;
        }
    }
    SMapStringToString values;
    values.set("exitCode", "1");
    values.set("error", why);
    values.set("stop", stopWordText(StopWord::refused));
    SString error;
    if (!config.editOutFile([&](SFileIni& ini) { ini.setSectionValues("result", values); }, error)) {
        text += "\n\n";
        text.append(error);
    }
}

// The first lines of a text, as one line of the result file.
SString resultLine(const SString& text, int lines)
{
    SStringList parts;
    parts.split(text, "\n");
    SString line;
    for (int i = 0; i < parts.getCount() && i < lines; ++i) {
        if (i > 0)
            line += " | ";
        line.append(parts.getAt(i));
    }
    return line;
}


// Said on the terminal too when a window is there: whoever typed the command line looks at
// the terminal (without a display the box itself is written to stderr).
void sayOnTerminal(const SString& caption, const SString& text)
{
    if (platform::displayMode() != platform::DisplayMode::Gtk)
        return;
    SString line;
    if (!caption.isEmpty()) {
        line += caption;
        line += ": ";
    }
    line += text;
    line += "\n";
    platform::writeTerminal(stderr, cp1252::toUtf8(std::string_view(line.getBuffer(), static_cast<size_t>(line.getLength()))));
}

} // namespace

namespace runstart {

void endProcess(int exitCode)
{
    SResources::instance().cleanup();
    SApplicationBasic::instance().deleteTempFiles();
    // _Exit runs no exit handlers: the run's temporary folder goes here.
    platform::removeRunTempFolder();
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

void requireValidCommandLine(CmdLine& cmdLine)
{
    if (cmdLine.readOnce() && cmdLine.checkFreeArguments())
        return;
    SString text = wrongCallText(cmdLine);
    writeEarlyResult(cmdLine, text, resultLine(text, 2));
    SString caption("~~wrongCall~~Fehlerhafter Aufruf~~wrong call");
    sayOnTerminal(caption, text);
    MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
    endProcess(1);
}

void endForLackOfDisplay(CmdLine& cmdLine)
{
    SString text("~~needDisplay~~Ohne Anzeige l\xE4uft Zentrim nur unbeaufsichtigt: Bitte starten Sie es "
                 "mit einer Anzeige oder mit -b (sofort brennen).");
    writeEarlyResult(cmdLine, text, resultLine(text, 1));
    MessageBoxA(nullptr, text.c_str(), "Quelt Zentrim", MB_ICONERROR);
    endProcess(1);
}

void requireUsableOutFile(Worker& worker)
{
    const SString programFile = worker.config.programFileOfOutFile();
    SString refusal = programFile.isEmpty() ? worker.config.refusedOutFileText()
                                            : ZentrimConfig::outFileIsProgramFileText(programFile);
    if (refusal.isEmpty())
        return;
    sayOnTerminal(SString(), refusal);
    MessageBoxA(nullptr, refusal.c_str(), "Quelt Zentrim", MB_ICONERROR);
    endProcess(1);
}

CommandLineChoices applyCommandLine(CmdLine& cmdLine, Worker& worker)
{
    CommandLineChoices choices;
    SApplicationBasic& app = SApplicationBasic::instance();
    SStringList& line = app.arguments;
    int count = line.getCount();
    if (count <= 1)
        return choices;
    SDebug& debug = SDebug::instance();
    debug.printf("runstart::applyCommandLine(..) size=%d", count);
    debug.print(ProductionDb::withoutPassword(SString("runstart::applyCommandLine(..) CmdLine:\r\n\t") +
                                              line.join("\r\n\t")));

    SMapStringToString values;

    // One plain argument (the parse refused it beside -f): the program file to burn. Alone
    // it counts when it exists; among options it is taken as given, so that a burn names
    // a missing file rather than finding nothing chosen.
    const SString lone = cmdLine.getLoneFile();
    if (!lone.isEmpty()) {
        SString argument = rawCopy(lone);
        SString folder = rawCopy(app.getProgramFolder());
        SString candidates[] = {CmdLine::fromStartFolder(argument), folder + "/" + argument, folder + argument};
        SString chosen;
        for (const SString& candidate : candidates) {
            if (!candidate.isEmpty() && SFileFind::exists(candidate)) {
                chosen = rawCopy(candidate);
                break;
            }
        }
        if (chosen.isEmpty() && count > 2)
            chosen = CmdLine::fromStartFolder(argument);
        if (!chosen.isEmpty()) {
            values.set("dateiFlash", chosen);
            values.set("chkFlash", "TRUE");
            values.set("dateiEEprom", "");
            values.set("chkEEprom", "FALSE");
        }
    }

    debug.print("runstart::applyCommandLine(..) verarbeite Kommandozeile "
                "------------------------------------------------------------- start");

    SMapStringToString& options = cmdLine.values;
    SString value;
    // A chip erase before the burn (it unlocks a locked part).
    if (options.lookup("chiperase", value) && value != "FALSE")
        worker.commandLineChipErase = true;
    // The bytes whose dangerous values a batch run may write (-confirm=hfuse,lock).
    if (options.lookup("confirm", value))
        worker.commandLineConfirm = rawCopy(value);
    if (options.lookup("burn", value)) {
        if (options.lookup("flash", value)) {
            values.set("dateiFlash", CmdLine::fromStartFolder(value));
            values.set("chkFlash", "TRUE");
        }
        if (options.lookup("eeprom", value)) {
            values.set("dateiEEprom", CmdLine::fromStartFolder(value));
            values.set("chkEEprom", "TRUE");
            choices.keepEeprom = true;
        }
        for (const FuseByteEntry& fuse : kFuseBytes) {
            if (!options.lookup(fuse.name, value))
                continue;
            values.set(fuse.setting, value);
            values.set("chkFuse", "TRUE");
            values.set("chkFuseDontAsk", "TRUE");
            values.set(fuse.check, "TRUE");
            // The page must not take them away again when it loads the flash file.
            choices.keepFuses = true;
            choices.fuseChecks += SString(fuse.check) + ";";
            if (SString(fuse.name) == "lock")
                worker.commandLineLock = rawCopy(value);
        }
        // Configuration bytes by name (-F=bodcfg:54), checked when the command line was read.
        SString named, bad;
        if (CmdLine::namedBytes(SApplicationBasic::instance().getArguments(), named, bad) && !named.isEmpty()) {
            values.set("fusesByName", named);
            worker.commandLineNamed = rawCopy(named);
            values.set("chkFuse", "TRUE");
            values.set("chkFuseDontAsk", "TRUE");
            choices.keepFuses = true;
        }
    } else {
        // A station's launcher starts the window in production mode (kept in the settings)
        // without -burn: the lot's flash file it names stands on the Files page, for the
        // operator's burns. An unattended run still burns nothing without -burn, and the
        // settings modes (-cfg, -fuse) take no file.
        const bool station = !options.lookup("batch", value) && !options.lookup("config", value) &&
                             !options.lookup("fuses", value) && worker.config.isTrue("chkProduction");
        if (station && options.lookup("flash", value)) {
            values.set("dateiFlash", CmdLine::fromStartFolder(value));
            values.set("chkFlash", "TRUE");
        }
        // Without -burn the other files and fuse values are not taken: the Files page says so.
        const char* const presets[][2] = {{"flash", "-f"}, {"eeprom", "-e"}, {"lfuse", "-fl"},
                                          {"hfuse", "-fh"}, {"efuse", "-fe"}, {"lock", "-l"}};
        for (const auto& preset : presets) {
            if ((station && SString(preset[0]) == "flash") || !options.lookup(preset[0], value))
                continue;
            if (!choices.notTaken.isEmpty())
                choices.notTaken += ", ";
            choices.notTaken += SString(preset[1]) + "=" + value;
        }
        SString named, bad;
        if (CmdLine::namedBytes(SApplicationBasic::instance().getArguments(), named, bad) && !named.isEmpty())
            choices.notTaken += SString(choices.notTaken.isEmpty() ? "" : ", ") + "-F";
    }
    SString board;
    bool boardGiven = options.lookup("board", board);
    if (boardGiven)
        values.set("board", board == "Tobrix" ? SString("Tobrix2") : board);
    if (options.lookup("mcu", value))
        values.set("mcu", value);
    if (options.lookup("progSonst", value)) {
        values.set("progSonst", value);
        worker.commandLineProgSonst = rawCopy(value);
    }
    // A serial number per board and the burn log.
    // With a database -sn names a series there, not a file.
    SString database;
    const bool withDb = options.lookup("db", database);
    if (withDb) {
        values.set("dbConnection", database);
        if (options.lookup("serialFirst", value))
            values.set("serialFirst", value);
    }
    if (options.lookup("serialFile", value)) {
        values.set("serialFile", withDb ? value : CmdLine::fromStartFolder(value));
        values.set("chkSerial", "TRUE");
    }
    if (options.lookup("serialPlace", value))
        values.set("serialPlace", value);
    if (options.lookup("serialFormat", value))
        values.set("serialFormat", value);
    if (options.lookup("log", value)) {
        values.set("logFile", CmdLine::fromStartFolder(value));
        values.set("chkLog", "TRUE");
    }
    for (const char* key : {"serialLast", "lot", "operator"})
        if (options.lookup(key, value))
            values.set(key, value);

    debug.print(ProductionDb::withoutPassword(SString("runstart::applyCommandLine(..) data:\r\n\t") +
                                              values.toText(" => ", "\r\n\t")));

    // The controller first: its fuse and lock values are its own, and setting another
    // controller after them would put them away under the one before.
    const int mcuAt = values.find("mcu");
    SEvent event;
    for (int n = 0; n < values.getCount(); ++n) {
        const int i = mcuAt < 0 ? n : n == 0 ? mcuAt : n <= mcuAt ? n - 1 : n;
        worker.config.noteGiven(*values.getKeyAt(i), *values.getValueAt(i));
        event.target = ZentrimConfig::EVENT_TARGET;
        event.kind = ZentrimConfig::EVENT_SET;
        event.text = SString();
        event.text.append(*values.getKeyAt(i));
        event.text.append("=");
        event.text.append(*values.getValueAt(i));
        worker.sendEvent(&event);
    }

    if (options.lookup("port", value))
        worker.setPortForBoard(board, value);

    struct Mode {
        const char* option;
        int kind;
    };
    const Mode modes[] = {{"config", ZentrimConfig::EVENT_CONFIG_MODE},
                          {"fuses", ZentrimConfig::EVENT_FUSES_MODE},
                          {"outfile", ZentrimConfig::EVENT_OUTFILE},
                          {"batch", ZentrimConfig::EVENT_BATCH_MODE},
                          {"closeonok", ZentrimConfig::EVENT_CLOSE_ON_OK}};
    SEvent modeEvent;
    modeEvent.target = ZentrimConfig::EVENT_TARGET;
    for (const Mode& mode : modes) {
        if (!options.lookup(mode.option, value))
            continue;
        modeEvent.kind = mode.kind;
        if (mode.kind == ZentrimConfig::EVENT_OUTFILE) {
            modeEvent.text = SString();
            modeEvent.text.append(CmdLine::fromStartFolder(value));
        }
        worker.sendEvent(&modeEvent);
    }

    debug.print("runstart::applyCommandLine(..) verarbeite Kommandozeile "
                "------------------------------------------------------------- ende");
    return choices;
}

} // namespace runstart
