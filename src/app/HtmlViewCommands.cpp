// The page's command links: every link qox:cmd:<command> of the main page ends here,
// tested against the command table in its order (prefix tests, so "searchFile" comes
// before "search:"), and becomes a setting, an event to the Worker, a script or a dialog.
#include "HtmlView.h"

#include "BurnRequest.h"
#include "HtmlViewFileDialog.h"
#include "Cp1252.h"
#include "SApplication.h"
#include "SApplicationBasic.h"
#include "SDebug.h"
#include "SError.h"
#include "SEvent.h"
#include "SEventManager.h"
#include "SFile.h"
#include "SFileIni.h"
#include "SFileFind.h"
#include "SFileSystem.h"
#include "SHexFile.h"
#include "SHtmlButtonElement.h"
#include "SHtmlElement.h"
#include "SLanguage.h"
#include "SResources.h"
#include "Process.h"
#include "RunLoop.h"
#include "STime.h"
#include "SerialPortScan.h"
#include "Worker.h"

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <optional>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

// The command table: name, whether the whole text must equal it (else it is a prefix),
// whether the command runs here yet (the others are only logged), and whether it acts only
// on a user's click or key (it burns, reads, writes a file, talks to a programmer or starts
// another program).
struct CommandRow {
    const char* name;
    bool equals;
    bool built;
    bool userOnly;
};

const CommandRow kCommands[] = {
    {"searchFile", false, true, true},     {"chkFlash:", false, true, false},   {"chkEEprom:", false, true, false},
    {"chkFuse:", false, true, false},      {"chkLock:", false, true, false},    {"chkFuseLow:", false, true, false},
    {"chkFuseHigh:", false, true, false},  {"chkFuseExt:", false, true, false}, {"loadFile:Fuse", true, true, true},
    {"burn", true, true, true},            {"search:", false, true, true},      {"setMcu:", false, true, false},
    {"setPort:", false, true, false},      {"saveConfig", true, true, true},    {"cancel", true, true, true},
    {"setFuse", true, true, true},         {"showPage:", false, true, false},   {"onShowPage:", false, true, false},
    {"read:", false, true, true},          {"saveFile", false, true, true},     {"scanIsp", false, true, true},
    {"setIspSpeed", false, true, true},    {"scanPar", false, true, true},      {"setParSpeed", false, true, true},
    {"tbxCmd", false, true, true},         {"setLang", false, true, true},      {"cancelRun", true, true, false},
    {"help", false, true, true},           {"portList", true, true, false},     {"choice", true, true, false},
    {"typed:", false, true, false},        {"production", true, true, false},
};

const CommandRow* findCommand(const SString& command)
{
    for (const CommandRow& row : kCommands) {
        if (row.equals ? command == row.name : command.startsWith(row.name))
            return &row;
    }
    return nullptr;
}

// Text from sysfs (UTF-8) or a path (the user's bytes) as the page's text.
SString fromSystem(const std::string& text, bool path)
{
    SString s;
    if (!path && s.fromUtf8(text.c_str()) >= 0)
        return s;
    const std::string held = cp1252::fromOs(text);
    s = "";
    s.append(held.data(), static_cast<int>(held.size()));
    return s;
}

// The texts of a JSON array of strings (["a","b\\u0041"]), in the program's form: characters
// written as \\u come as the program writes them (cp1252, or an escape). False when it is
// no such array.
bool readTextList(const std::string& json, std::vector<std::string>& texts)
{
    size_t at = 0;
    auto skipBlanks = [&] {
        while (at < json.size() && (json[at] == ' ' || json[at] == '\n' || json[at] == '\r' || json[at] == '\t'))
            ++at;
    };
    auto hex4 = [&](size_t from, unsigned& value) {
        if (from + 4 > json.size())
            return false;
        value = 0;
        for (size_t k = from; k < from + 4; ++k) {
            const char c = json[k];
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                         : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (digit < 0)
                return false;
            value = value * 16 + unsigned(digit);
        }
        return true;
    };
    skipBlanks();
    if (at >= json.size() || json[at++] != '[')
        return false;
    skipBlanks();
    if (at < json.size() && json[at] == ']')
        return true;
    while (at < json.size()) {
        skipBlanks();
        if (at >= json.size() || json[at++] != '"')
            return false;
        std::string text;
        while (at < json.size() && json[at] != '"') {
            char c = json[at++];
            if (c != '\\') {
                text += c;
                continue;
            }
            if (at >= json.size())
                return false;
            c = json[at++];
            switch (c) {
            case 'n': text += '\n'; break;
            case 'r': text += '\r'; break;
            case 't': text += '\t'; break;
            case 'b': text += '\b'; break;
            case 'f': text += '\f'; break;
            case 'u': {
                unsigned value = 0;
                if (!hex4(at, value))
                    return false;
                at += 4;
                unsigned low = 0;
                if (value >= 0xD800 && value <= 0xDBFF && at + 6 <= json.size() && json[at] == '\\' &&
                    json[at + 1] == 'u' && hex4(at + 2, low) && low >= 0xDC00 && low <= 0xDFFF) {
                    value = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
                    at += 6;
                }
                text += cp1252::fromCharacter(value);
                break;
            }
            default: text += c; break;   // a quote, a backslash, a slash
            }
        }
        if (at >= json.size())
            return false;
        ++at;
        texts.push_back(text);
        skipBlanks();
        if (at < json.size() && json[at] == ',') {
            ++at;
            continue;
        }
        return at < json.size() && json[at] == ']';
    }
    return false;
}

// What follows the first ":" of a command text.
SString argumentOf(const SString& command)
{
    int at = command.find(":");
    return at < 0 ? SString() : command.mid(at + 1);
}

} // namespace

void HtmlView::splitLink(const SString& url, SString& scheme, SString& group, SString& command)
{
    SString rest = rawCopy(url);
    scheme = rest.splitOff(":");
    scheme.toLower();
    group = rest.splitOff(":");
    group.toLower();
    command = rest;
}

SString HtmlView::commandName(const SString& command)
{
    const CommandRow* row = findCommand(command);
    if (!row)
        return "unhandled";
    SString name(row->name);
    if (name.endsWith(":"))
        name = name.left(name.getLength() - 1);
    return name;
}

bool HtmlView::mayStartRun(const SString& what)
{
    if (idle)
        return true;
    SDebug::instance().print(SString("HtmlView::mayStartRun(..) abgelehnt, ein Lauf ist noch nicht beendet: ") + what);
    return false;
}

int HtmlView::onBeforeNavigate2(IDispatch*, const SString& url, const SString&, const SVariant&, const SString&)
{
    SDebug& debug = SDebug::instance();
    debug.print(SString("HtmlView::onBeforeNavigate2(..): ") + url);
    const bool byUser = isNavigationByUser();

    // Web pages open in the user's browser; the page stays where it is.
    if (url.startsWith("http://") || url.startsWith("https://")) {
        if (!byUser) {
            debug.print(SString("HtmlView::onBeforeNavigate2(..) abgewiesen, nicht vom Benutzer: ") + url);
            return 1;
        }
        SString error;
        if (!SFileSystem::run(url, "", "", SW_SHOW, &error))
            debug.print(SString("HtmlView::onBeforeNavigate2(..) FEHLER: ") + error);
        return 1;
    }

    SString scheme, group, command;
    splitLink(url, scheme, group, command);
    if (scheme != "qox")
        return 0;   // the start page, about:blank and any other page load as they are
    if (group != "cmd")
        return 1;

    // The page's commands in the order it sent them: a link that overtook another brings
    // that one along. Only the command of this very link can be the user's: a list from the
    // page that does not end in a command of the link's kind is not believed (the link's
    // own command runs alone), and none of the others is the user's.
    std::vector<SString> commands;
    if (!takePageCommands(url, commands)) {
        commands.push_back(command);
    } else if (!commands.empty() && findCommand(commands.back()) != findCommand(command)) {
        debug.print(SString("HtmlView::onBeforeNavigate2(..) Befehlsliste der Seite verworfen: ") + url);
        commands.assign(1, command);
    }
    for (size_t i = 0; i < commands.size(); ++i)
        runCommand(commands[i], byUser && i + 1 == commands.size());
    return 1;
}

bool HtmlView::takePageCommands(const SString& url, std::vector<SString>& commands)
{
    PageHost* host = getPageHost();
    SString answer;
    if (!host || !host->evaluate(SString("typeof takeCommands == 'function' ? takeCommands(") + jsString(url) +
                                     ") : null",
                                 answer))
        return false;
    std::vector<std::string> taken;
    if (!readTextList(std::string(answer.getBuffer(), size_t(answer.getLength())), taken))
        return false;
    for (const std::string& text : taken) {
        SString one;
        one.append(text.data(), static_cast<int>(text.size()));
        commands.push_back(one);
    }
    return true;
}

void HtmlView::runCommand(const SString& command, bool byUser)
{
    SDebug& debug = SDebug::instance();
    debug.print(SString("HtmlView::onBeforeNavigate2(..) cmd=") + command);

    const CommandRow* row = findCommand(command);
    if (!row || !row->built) {
        debug.print(SString("Unbehandelter Kick: ###################################### ") + command);
        return;
    }
    if (row->userOnly && !byUser) {
        debug.print(SString("HtmlView::onBeforeNavigate2(..) abgewiesen, nicht vom Benutzer: ") + command);
        return;
    }
    SString name(row->name);
    SString argument = argumentOf(command);

    if (name == "searchFile") {
        onFileOpen(argument, "", false);
        saveChoices();
    } else if (name == "typed:") {
        // A program file's name typed: its preview follows at the next tick.
        noteFileField(argument);
    } else if (name == "choice") {
        // A field of the page changed: saved at once.
        saveChoices();
        showSerialNext();
    } else if (name.startsWith("chk")) {
        SString key = rawCopy(command).splitOff(":");
        argument.toUpper();
        setSetting(key, argument);
        saveChoices(false);
    } else if (name == "loadFile:Fuse") {
        SString path;
        SString filter("~~fuseFilesFilter~~Fuse-Dateien (*.fuse)|*.fuse|~~Fuse files (*.fuse)|*.fuse|");
        filter += "~~allFileFilter~~Alle Dateien (*.*)|*.*";
        if (chooseFile(this, false, filter, "", "~~fileSearch~~Datei suchen", path)) {
            loadFuseFile(path);
            saveChoices();
        }
    } else if (name == "burn") {
        runBurn();
    } else if (name == "setFuse") {
        showFuseDialog(true);
        saveChoices(false);
    } else if (name == "setMcu:") {
        SString script("$('outputFrame').style.display='none';Combos('visible');");
        script += "$('mcu').value=";
        script += jsString(argument);
        sendJS(script);
        saveChoices();
    } else if (name == "setPort:") {
        SString key = worker ? worker->getPortKey(getSetting("board")) : SString("portSonst");
        SString script("$('outputFrame').style.display='none';Combos('visible');");
        script += "$(";
        script += jsString(key);
        script += ").value=";
        script += jsString(argument);
        script += ";showPathEnd(";
        script += jsString(key);
        script += ");";
        sendJS(script);
        saveChoices();
    } else if (name == "saveConfig") {
        saveData();
        // The setup chosen is also the user's setting; a setup that could not be saved
        // there is said, and the run ends with 1.
        const bool saved = !worker || worker->saveSettings();
        if (eventManager) {
            SEvent event;
            event.target = EVENT_TARGET;
            event.kind = EVENT_SAVE_SETUP;
            eventManager->sendEvent(&event);
            // A result file that could not be written is no saved setup.
            if (event.kind == 1 && saved)
                SApplication::instance().setExitCode(0);
            event.kind = EVENT_CLOSE;
            eventManager->sendEvent(&event);
        }
    } else if (name == "production") {
        startProduction();
    } else if (name == "cancelRun") {
        // Served during the run's waits: the run ends at its next step and says so.
        if (worker)
            worker->cancelRun();
    } else if (name == "cancel") {
        if (eventManager) {
            SEvent event;
            event.target = EVENT_TARGET;
            event.kind = EVENT_CLOSE;
            eventManager->sendEvent(&event);
        }
    } else if (name == "showPage:") {
        SString anchor = argument;
        SString tab = anchor.splitOff(":");
        SString script("tabSelect('mytab',");
        script += jsString(tab);
        script += ");\r\n";
        if (!anchor.isEmpty()) {
            script += "scroll(";
            script += jsString(anchor);
            script += ")";
        }
        sendJS(script);
    } else if (name == "onShowPage:") {
        onShowPage(argument);
    } else if (name == "read:") {
        runRead(argument);
    } else if (name == "saveFile") {
        saveReadData(argument);
    } else if (name == "setLang") {
        changeLanguage(argument);
    } else if (name == "portList") {
        // The port fields' suggestions, as the ports are at this moment.
        SString script("setPortList([");
        bool first = true;
        offeredPorts.clear();
        for (const platform::PortSuggestion& port : platform::serialPortSuggestions()) {
            offeredPorts.push_back(fromSystem(port.path, true));
            script += first ? "[" : ",[";
            script += jsString(offeredPorts.back());
            script += ",";
            script += jsString(fromSystem(port.description, false));
            script += "]";
            first = false;
        }
        script += "]);";
        sendJS(script);
    } else if (name == "help") {
        openHelp(command.mid(4));
    } else if (name == "search:") {
        saveData();
        idle = 0;
        if (worker)
            worker->search(SearchRequest::make(argument));
        idle = 1;
        closeIfAsked();
    } else if (name == "scanIsp" || name == "scanPar") {
        if (worker)
            name == "scanIsp" ? worker->scanIsp() : worker->scanPar();
    } else if (name == "setIspSpeed" || name == "setParSpeed") {
        if (worker)
            name == "setIspSpeed" ? worker->setIspSpeed(argument.toInt()) : worker->setParSpeed(argument.toInt());
    } else if (name == "tbxCmd") {
        // "programmer:letter"; a mode switch is also saved as the programmer's default.
        SString programmer = argument.splitOff(":");
        const char letter = argument.isEmpty() ? '\0' : argument.getBuffer()[0];
        if (worker && letter) {
            worker->sendSmartCmd(programmer, letter);
            if (SString("asmdq").find(SString(argument.left(1))) >= 0)
                worker->sendSmartCmd(programmer, 'E');
        }
    }
}

// ---- the runs ------------------------------------------------------------------------------------

void HtmlView::cancelRunAndClose()
{
    closeAfterRun = true;
    if (worker)
        worker->cancelRun();
}

bool HtmlView::closeIfAsked()
{
    if (!closeAfterRun)
        return false;
    closeAfterRun = false;
    if (worker)
        worker->closeMainWindow();
    return true;
}

int HtmlView::runBurn()
{
    if (!mayStartRun("burn"))
        return -1;
    idle = 0;
    burning = true;
    bool batch = worker && worker->isBatchMode();
    if (batch)
        markRunUnfinished();
    // The burn shows itself where its progress and result are: on the output tab.
    sendJS("tabSelect('mytab','ausgabe');\r\n");
    saveData();
    initProgress("burn");
    showProductionTally(2);
    letPageDraw();
    SEvent event;
    event.target = EVENT_TARGET;
    event.kind = EVENT_BURN;
    // The request of the page's values, made by the one function the batch road uses too; the
    // Worker answers with the outcome.
    std::optional<BurnRequest> request;
    std::optional<Job<BurnRequest>> job;
    if (worker) {
        request = BurnRequest::make(*worker, commandLine, false);
        job.emplace(Job<BurnRequest>{*request, RunOutcome{}});
        event.number = reinterpret_cast<intptr_t>(&*job);
    }
    if (eventManager)
        eventManager->sendEvent(&event);
    idle = 1;
    burning = false;
    int result = job && job->outcome.ok() ? 1 : 0;
    showProductionTally(result);
    showSerialNext();

    bool resultWritten = true;
    if (batch) {
        pumpOutput();
        resultWritten = writeRunResult(result);
    }
    if (closeIfAsked()) {
        setMainTitle(productTitle());
        return result;
    }
    // A result the calling program cannot read is no success to close on.
    if (batch && worker->isCloseOnOk() && result == 1 && resultWritten)
        runCommand("cancel", true);
    setMainTitle(productTitle());
    return result;
}

int HtmlView::runRead(const SString& memory)
{
    if (!mayStartRun("read"))
        return -1;
    idle = 0;
    sendJS("tabSelect('mytab','ausgabe');\r\n");
    SMem* buffer = memory == "flash" ? &flashRead : memory == "eeprom" ? &eepromRead : nullptr;
    if (!buffer) {
        idle = 1;
        setMainTitle(productTitle());
        return 0;
    }
    bool& done = memory == "flash" ? flashReadDone : eepromReadDone;
    buffer->setSize(0);
    done = false;
    // What an earlier read showed is gone with its data: there is nothing to save.
    SHtmlElement shown = getElement(memory == "flash" ? "dumpReadFlash" : "dumpReadEEprom");
    if (shown.isValid())
        shown.put_innerHTML("");
    showReadState(memory, false, SString());
    initProgress(SString("read|") + memory);
    letPageDraw();

    SEvent event;
    event.target = EVENT_TARGET;
    event.kind = EVENT_READ;
    std::optional<ReadRequest> request = worker ? ReadRequest::make(*worker, memory) : std::nullopt;
    std::optional<ReadJob> job;
    if (request) {
        job.emplace(ReadJob{*request, *buffer, RunOutcome{}});
        event.number = reinterpret_cast<intptr_t>(&*job);
    }
    if (eventManager)
        eventManager->sendEvent(&event);

    int result = job && job->outcome.ok() ? 1 : 0;
    if (!result)
        buffer->setSize(0);
    done = result != 0;
    if (closeAfterRun) {
        idle = 1;
        closeIfAsked();
        setMainTitle(productTitle());
        return result;
    }
    // The run counts as ended only once its outcome is on the page: showing it waits for the
    // browser, and a click meanwhile must find "Save as" already usable.
    if (result) {
        sendJS("tabSelect('mytab','mcuread');\r\n");
        showReadState(memory, true, Worker::memoryReadText(memory, buffer->getSize()));
        // Erased flash reads as 0xFF: what follows the last programmed byte is dropped. The
        // EEPROM is kept whole: a burn does not erase it, so its 0xFF bytes are data too.
        int size = buffer->getSize();
        while (size > 0 && buffer->getAt(size - 1) == 0xFF)
            --size;
        if (memory != "flash" && size > 0)
            size = buffer->getSize();
        SString dump;
        if (size == 0 && buffer->getSize() > 0) {
            // A blank memory is said so, and kept whole: saved, it is the memory as read.
            SString blank;
            blank.formatPlural(unsigned(buffer->getSize()),
                               "~~memoryBlank~~Der Speicher ist leer: Sein %1$d Byte ist 0xFF.~~Der Speicher ist "
                               "leer: Alle %1$d Bytes sind 0xFF.~~The memory is blank: its %1$d byte is 0xFF.~~The "
                               "memory is blank: all %1$d bytes are 0xFF.",
                               buffer->getSize());
            appendOutput(blank + "\n");
            dump = blank;
        } else {
            buffer->setSize(size);
            dump = formatDump(hexDump(*buffer, 8));
        }
        SHtmlElement target = getElement(memory == "flash" ? "dumpReadFlash" : "dumpReadEEprom");
        if (target.isValid())
            target.put_innerHTML(SString("<div class='dump'><nobr>") + dump + "</nobr></div>");
    }
    idle = 1;
    if (closeIfAsked()) {
        setMainTitle(productTitle());
        return result;
    }
    setMainTitle(productTitle());
    return result;
}

void HtmlView::saveReadData(const SString& which)
{
    const SMem* buffer = which == "Flash" ? &flashRead : which == "EEprom" ? &eepromRead : nullptr;
    if (!buffer)
        return;
    if (!(which == "Flash" ? flashReadDone : eepromReadDone)) {
        messageBox("~~nothingReadToSave~~Es wurde nichts ausgelesen, das gespeichert werden k\xF6nnte. Lesen Sie den "
                   "Speicher zuerst aus.~~Nothing has been read that could be saved. Read the memory first.",
                   "~~fileSave~~Datei speichern", MB_ICONINFORMATION);
        return;
    }
    // The types of the dialog, in this order: Intel HEX, EEPROM (Intel HEX), raw binary, all
    // files.
    enum { BIN_TYPE = 3 };
    SString filter("~~intelhexFilter~~Intel-HEX (*.hex)|*.hex|");
    filter += "~~eepromFilesFilter~~EEPROM-Datei (*.eep)|*.eep|";
    filter += "~~binFileFilter~~BIN-Datei (*.bin;*.raw)|*.bin;*.raw|~~BIN file (*.bin;*.raw)|*.bin;*.raw|";
    filter += "~~allFileFilter~~Alle Dateien (*.*)|*.*";
    // A name is proposed: the controller, the memory and the day ("ATmega8_flash_2026-12-15.hex").
    SString start = saveFolder(which);
    if (!start.isEmpty() && !start.endsWith("/"))
        start += "/";
    start.append(proposedFileName(which));
    SString path;
    int type = 1;
    if (!chooseFile(this, true, filter, "hex", "~~fileSave~~Datei speichern", path, &type, start))
        return;

    SMem data(*buffer);
    if (which == "Flash" && data.getSize() % 2 == 1)
        data += static_cast<uint8_t>(0xFF);   // flash is written in words

    SString name = path.mid(path.findLastChar('/') + 1);
    int dot = name.findLastChar('.');
    SString extension = dot < 0 ? SString() : name.mid(dot + 1);
    extension.toLower();
    SString error;
    bool written;
    // The name's extension decides the format; a name without one has got that of the chosen
    // type, and with another extension the chosen type decides.
    bool raw = extension == "bin" || extension == "raw";
    if (extension != "bin" && extension != "raw" && extension != "hex" && extension != "eep")
        raw = type == BIN_TYPE;
    if (raw) {
        written = SFile::writeAllBytes(path, data, &error);
    } else {
        SHexFile hex;
        written = hex.save(path, data);
        if (!written)
            error = hex.getErrorText();
    }
    const SString memory = which == "Flash" ? "flash" : "eeprom";
    if (!written) {
        SString text;
        text.format("~~errorSaveFile~~Die Datei konnte nicht gespeichert werden: %1$s~~The file could not be saved: "
                    "%1$s",
                    path.c_str());
        if (!error.isEmpty()) {
            text += "\r\n";
            text.append(error);
        }
        SDebug::instance().print(SString("HtmlView::saveReadData(..) FEHLER: ") + text);
        showReadState(memory, true, text);
        appendOutput(text + "\n");
        messageBox(text, "~~error~~Fehler", MB_ICONERROR);
        return;
    }
    // Where the data went, on the read-out page and in the protocol.
    SString format(raw ? "~~rawFormat~~Bin\xE4rdatei~~raw binary" : "~~hexFormat~~Intel-HEX~~Intel HEX");
    SString text;
    text.formatPlural(unsigned(data.getSize()),
                      which == "Flash" ? "~~flashSaved~~Flash gespeichert: %1$s (%2$s, %3$d Byte)~~Flash gespeichert: "
                                         "%1$s (%2$s, %3$d Bytes)~~Flash saved: %1$s (%2$s, %3$d byte)~~Flash saved: "
                                         "%1$s (%2$s, %3$d bytes)"
                                       : "~~eepromSaved~~EEPROM gespeichert: %1$s (%2$s, %3$d Byte)~~EEPROM "
                                         "gespeichert: %1$s (%2$s, %3$d Bytes)~~EEPROM saved: %1$s (%2$s, %3$d "
                                         "byte)~~EEPROM saved: %1$s (%2$s, %3$d bytes)",
                      path.c_str(), format.c_str(), data.getSize());
    showReadState(memory, true, text);
    appendOutput(text + "\n");
}

SString HtmlView::proposedFileName(const SString& which)
{
    SString mcu = worker ? worker->config.getPriorityValue("mcu") : SString();
    // Only the characters a file name takes everywhere.
    std::string name;
    for (int i = 0; i < mcu.getLength(); ++i) {
        const char c = mcu.charAt(i);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        name += plain ? c : '_';
    }
    if (!name.empty())
        name += "_";
    name += which == "Flash" ? "flash" : "eeprom";
    char day[16] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) && std::strftime(day, sizeof day, "%Y-%m-%d", &local) > 0) {
        name += "_";
        name += day;
    }
    name += which == "Flash" ? ".hex" : ".eep";
    SString out;
    out.append(name.c_str(), static_cast<int>(name.size()));
    return out;
}

SString HtmlView::saveFolder(const SString& which)
{
    // The folder of the program file the memory came from; the EEPROM without a file of its
    // own, that of the flash file.
    SString file = which == "EEprom" ? getSetting("dateiEEprom") : SString();
    if (file.isEmpty() || !SFileFind::exists(SFileSystem::getDirectory(file)))
        file = getSetting("dateiFlash");
    if (file.isEmpty())
        return SString();
    SString folder = SFileSystem::getDirectory(file);
    return SFileFind::exists(folder) ? folder : SString();
}

void HtmlView::showReadState(const SString& memory, bool saveable, const SString& note)
{
    const bool flash = memory == "flash";
    SHtmlElement button = getElement(flash ? "btnSaveFlash" : "btnSaveEEprom");
    SHtmlButtonElement save(button.getInterface());
    if (save.isValid())
        save.put_disabled(saveable ? VARIANT_FALSE : VARIANT_TRUE);
    SHtmlElement line = getElement(flash ? "noteReadFlash" : "noteReadEEprom");
    if (line.isValid())
        line.put_innerText(note);
}

// ---- the help ---------------------------------------------------------------------------------

namespace {

// The headings of the help file that answer a topic of the hardware search.
const struct {
    const char* topic;
    const char* heading;
} kHelpHeadings[] = {
    {"noProg", "No programmer found"},
    {"noSignature", "The controller does not answer"},
    {"noCP", "No driver for the USB bridge"},
};

// The value of key in a query text "a=1&b=2" ("" when it is not there).
SString queryValue(const SString& query, const char* key)
{
    SString rest = rawCopy(query);
    if (rest.startsWith("?"))
        rest = rest.mid(1);
    while (!rest.isEmpty()) {
        SString pair = rest.splitOff("&");
        SString name = pair.splitOff("=");
        if (name == key)
            return pair;
    }
    return SString();
}

} // namespace

void HtmlView::openHelp(const SString& query)
{
    // The help travels in the program's resource pack; a program without a pack finds the
    // one installed beside it.
    SString file = SResources::instance().getFile(HELP_NAME);
    if (file.isEmpty()) {
        SString folder = SApplicationBasic::instance().getProgramFolder();
        if (!folder.isEmpty() && !folder.endsWith("/"))
            folder += "/";
        const std::string installed =
            std::filesystem::weakly_canonical(std::filesystem::path(folder.c_str()) / HELP_FILE).string();
        file.append(installed.data(), int(installed.size()));
    }
    const std::string path = file.toOs();
    SString topic = queryValue(query, "id");
    const char* heading = nullptr;
    for (const auto& entry : kHelpHeadings)
        if (topic == entry.topic)
            heading = entry.heading;
    SDebug::instance().print(SString("HtmlView::openHelp(..) ") + file + " topic=" + topic);

    bool shown = false;
    if (SFileFind::exists(file)) {
        platform::Process viewer;
        platform::Process::Options options;
        options.argv = {"xdg-open", path};
        options.nullInput = true;
        if (viewer.start(options)) {
            // A viewer that ends at once with a failure found nothing to show the file with.
            DWORD start = STime::getTickCount();
            platform::RunLoop::pumpWhile(
                [&] { return viewer.isRunning() && STime::ticksSince(start) < DWORD(helpViewerWaitMs); }, 10);
            if (viewer.isRunning()) {
                pid_t pid = viewer.pid();
                std::thread([pid] {
                    int status = 0;
                    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                    }
                }).detach();
                shown = true;
            } else {
                shown = viewer.exitCode() == 0;
            }
        }
    } else {
        SString line;
        line.format("~~helpMissing~~Die Hilfe wurde nicht gefunden: %1$s~~The help was not found: %1$s", file.c_str());
        appendOutput(line + "\n");
        return;
    }
    if (shown) {
        if (heading) {
            SString line;
            line.format("~~helpOpenedAt~~Die Hilfe ist ge\xF6" "ffnet; das Thema steht im Abschnitt \"%1$s\".~~The help "
                        "is open; the topic is in the section \"%1$s\".",
                        heading);
            appendOutput(line + "\n");
        }
        return;
    }
    SString line;
    if (heading)
        line.format("~~helpIsAtSection~~Die Hilfe steht in der Datei %1$s, Abschnitt \"%2$s\".~~The help is in the file "
                    "%1$s, section \"%2$s\".",
                    file.c_str(), heading);
    else
        line.format("~~helpIsAt~~Die Hilfe steht in der Datei %1$s.~~The help is in the file %1$s.", file.c_str());
    appendOutput(line + "\n");
}

void HtmlView::changeLanguage(const SString& language)
{
    messageBox("~~restart~~Das Quelt Zentrim wird neu gestartet, um Ihre ge\xE4nderte Spracheinstellung zu \xFC"
               "bernehmen.",
               "Information", MB_ICONINFORMATION);
    SApplicationBasic& app = SApplicationBasic::instance();
    if (app.openUserConfigFile()) {
        app.getUserConfig().setValue("setup", "language", language);
        app.getUserConfig().save();
    }
    SString program = app.arguments.getCount() > 0 ? app.arguments.getAt(0) : SString();
    if (!app.getProgramPath().isEmpty())
        program = app.getProgramPath();
    SString error;
    if (!SFileSystem::run(program, "", "", SW_SHOW, &error))
        SDebug::instance().print(SString("HtmlView::changeLanguage(..) FEHLER: ") + error);
    if (worker)
        worker->closeMainWindow();
}

// ---- the F5 key ---------------------------------------------------------------------------------

int HtmlView::handleAccelerator(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg != WM_KEYDOWN || wParam != VK_F5)
        return IntHtmView::handleAccelerator(hwnd, msg, wParam, lParam);
    // The same guard as the burn button: a run going on takes the key and does nothing.
    if (!idle)
        return 1;
    runBurn();
    return 1;
}
