// Small operations of the Worker shared by its runs, the page controller and the command
// line: ports per board, the connection text, the settings dump and controller
// definition files.
#include "Worker.h"

#include "PageText.h"
#include "PossibleBoard.h"
#include "ProductionDb.h"
#include "ProgrammerWay.h"
#include "SApplicationBasic.h"
#include "SDebug.h"
#include "SFileFind.h"
#include "SFileIni.h"
#include "SResources.h"
#include "SXmlData.h"
#include "WorkerText.h"

// The first choice that yields a key wins: the board table, then the way, then a key built from
// the board. A listed "dude" board "abc" with neither of the first two gets "port_abc". An empty
// result means the board has no port setting of its own, and the callers then turn to portSonst.
SString Worker::boardPortKey(const SString& board, const SString& progType, const SString& tableKey, bool listed)
{
    if (!tableKey.isEmpty())
        return tableKey;
    // The maker's programmer types have the port setting of their way.
    if (const char* key = ProgrammerWay::of(progType).portKey)
        return key;
    // Any other avrdude board of the board list has a port field of its own on the page.
    if (listed && progType == "dude")
        return SString("port_") + board;
    return SString();
}

SString Worker::tablePortKey(const SString& board)
{
    const PossibleBoard* entry = options.boards.getBoard(board);
    // The board list's port setting holds whatever the case of the board's key.
    const PossibleBoard* listed = options.boards.findListed(board);
    // A board that findListed does not know passes an empty table key, which moves boardPortKey on
    // to its next choice.
    return boardPortKey(board, entry->progType, listed ? listed->portKey : SString(), entry->listed);
}

SString Worker::getPort(const SString& board)
{
    // priorityPort overrides every stored setting, so the board is not looked up while it is set.
    SString port = config.getValue("priorityPort");
    if (!port.isEmpty())
        return port;
    if (config.getValue("boardSonst") == "TRUE") {
        port = config.getValue("portSonst");
    } else {
        SString key = tablePortKey(board);
        if (!key.isEmpty())
            port = config.getValue(key);
    }
    // This catches both a board without a key and a key whose value is still empty.
    if (port.isEmpty())
        port = config.getValue("portSonst");
    if (port.isEmpty())
        port = "??";
    return port;
}

// Names the setting, not its value: unlike getPort, it ignores priorityPort and still returns the
// board's own key when nothing is stored under it.
SString Worker::getPortKey(const SString& board)
{
    if (config.getValue("boardSonst") == "TRUE")
        return "portSonst";
    SString key = tablePortKey(board);
    return key.isEmpty() ? SString("portSonst") : key;
}

SString Worker::setPortForBoard(const SString& board, const SString& port)
{
    SString key = tablePortKey(board);
    if (key.isEmpty())
        key = "portSonst";
    config.setValue(key, port);
    return port;
}

// Needs a board with an id, otherwise the text is empty. With board text X, port COM3 and
// controller M, the plain German form reads "X an COM3 mit M".
SString Worker::getConnectString(bool html)
{
    PossibleBoard* entry = options.boards.getBoard(config.getPriorityValue("board"));
    if (entry->id.isEmpty())
        return SString();
    SString port = getPort(entry->id);
    SString mcu = config.getPriorityValue("mcu");

    // The words come from the language file, blanks and all: one blank on each side here.
    SString on("~~on~~an ");
    on.trim();
    SString with("~~with~~mit");
    with.trim();
    // Without a port the line says so instead of naming a port.
    const bool noPort = port == "??";
    if (noPort) {
        on = "";
        port = "~~noPortChosen~~(kein Port gew\xE4hlt)";
    }
    SString text;
    if (html) {
        text += "<b>";
        // Board text, port, controller and the language words are each escaped before they go
        // between the tags. The plain branch below appends them as they are.
        text.append(pagetext::html(entry->text));
        text += "</b> ";
        if (noPort) {
            text.append(pagetext::html(port));
            text += " ";
        } else {
            text.append(pagetext::html(on));
            text += " <b>";
            text.append(pagetext::html(port));
            text += "</b> ";
        }
        text.append(pagetext::html(with));
        text += "<b> ";
        text.append(pagetext::html(mcu));
        text += "</b>";
    } else {
        text.append(entry->text);
        text += " ";
        if (!noPort) {
            text += on;
            text += " ";
        }
        text.append(port);
        text += " ";
        text += with;
        text += " ";
        text.append(mcu);
    }
    return text;
}

void Worker::logSettings()
{
    SString line("Worker::logSettings(..)\r\n");
    line.append(config.toString(" => ", "\r\n"));
    // The line holds the dumped configuration, so it goes through withoutPassword before it
    // reaches the debug log.
    SDebug::instance().print(ProductionDb::withoutPassword(line));
}

// Returns 1 only when xml loaded a file. Messages are appended to errorText, so what the caller
// already had in it stays.
int Worker::loadMcuDefinition(SXmlFile* xml, const SString& processor, SString& errorText)
{
    int result = 1;
    SFileIni ini;
    if (!SResources::instance().openIni("processor.ini", ini)) {
        errorText += "~~errorConfigFileMcu~~Fehler: Die Konfigurationsdatei f\xFC" "r die Prozessoren wurde nicht gefunden.\r\n";
        result = 0;
    }

    // An ini that is not open gives an empty name, so that case also ends at the return below,
    // with both error lines in errorText.
    SString fileName = ini.isOpen() ? ini.getValue(processor, "filename", "") : SString();
    if (fileName.isEmpty()) {
        errorText.appendFormat("~~errorConfigFileNoEntry~~Fehler: Die Konfigurationsdatei enthielt keinen Eintrag "
                               "f\xFC" "r den Prozessor '%1$s'.\r\n~~Error: the configuration file held no entry for "
                               "the processor '%1$s'.\r\n",
                               processor.c_str());
        return 0;
    }

    SString base = config.getValue("winavrPath");
    if (base.isEmpty())
        base = SApplicationBasic::instance().getProgramFolder();
    SString path;
    // The first folder that has the file wins. With base "C:/x" and file "m.xml",
    // "C:/x/avrdefs/m.xml" is tried before the two winavr folders.
    for (const char* folder : {"/avrdefs/", "/winavr/avrdefs/", "/Compiler/winavr/avrdefs/"}) {
        SString candidate;
        candidate.append(base);
        candidate.append(folder);
        candidate.append(fileName);
        if (SFileFind::exists(candidate)) {
            path = candidate;
            break;
        }
    }
    // The packed resource is asked for only when no folder had the file, so a copy on disk takes
    // precedence over it.
    if (path.isEmpty()) {
        SString packed = SResources::instance().getFile(fileName);
        if (!packed.isEmpty() && SFileFind::exists(packed))
            path = packed;
    }
    if (path.isEmpty()) {
        errorText.appendFormat("~~errorConfigFileNotFound~~Fehler: Die Konfigurationsdatei f\xFC" "r den Prozessor "
                               "'%1$s' wurde nicht gefunden.\r\n~~Error: the configuration file for the processor "
                               "'%1$s' was not found.\r\n",
                               processor.c_str());
        return 0;
    }

    result = xml->load(path) ? 1 : 0;
    // The loader's text is appended whatever the result, so the return value decides about
    // success, not an empty errorText.
    errorText.append(xml->getErrorText());
    return result;
}

SString workertext::commandLink(const SString& command, const SString& text, const SString& title)
{
    SString link("<a href=\"qox:cmd:");
    link += pagetext::html(command);
    // The title piece first closes the quote of the href and leaves its own open. The final piece
    // closes whichever quote is open, so the link is well formed with or without a title.
    if (!title.isEmpty())
        link += SString("\" title=\"") + pagetext::html(title);
    return link + "\">" + pagetext::html(text) + "</a>";
}
