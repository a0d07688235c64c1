// The burn request: the check of the settings, the fuse string, what the controller can
// take, the question before fuse bytes are changed, and the dispatch to the burn way of the
// board's programmer type.
#include "Worker.h"

#include "AvrMcuXml.h"
#include "InputFile.h"
#include "PossibleBoard.h"
#include "SDebug.h"
#include "SFileFind.h"
#include "SMem.h"
#include "SRegExp.h"

namespace {

// The four fuse and lock bytes: name in the fuse string, switch, value and the message of
// a value in a wrong format.
struct FuseByte {
    const char* name;
    const char* check;
    const char* value;
    const char* formatError;
};

const FuseByte kFuseBytes[] = {
    {"lfuse", "chkFuseLow", "fuseLow",
     "~~errorLowFuseFormat~~Low-Fuse hat ein ung\xFCltiges Format, bitte zwei Stellen 0-9/A-F verwenden.\r\n"},
    {"hfuse", "chkFuseHigh", "fuseHigh",
     "~~errorHighFuseFormat~~High-Fuse hat ein ung\xFCltiges Format, bitte zwei Stellen 0-9/A-F verwenden.\r\n"},
    {"efuse", "chkFuseExt", "fuseExt",
     "~~errorExtendedFuseFormat~~Extended-Fuse hat ein ung\xFCltiges Format, bitte zwei Stellen 0-9/A-F verwenden.\r\n"},
    {"lock", "chkLock", "lock",
     "~~errorLockFormat~~Lockbits hat ein ung\xFCltiges Format, bitte zwei Stellen 0-9/A-F verwenden.\r\n"},
};

// Exactly two hexadecimal digits (D: "$" does not also match before a final line end).
const char* const kFuseValuePattern = "/^[a-f0-9]{2}$/iD";

} // namespace

SString ZentrimConfig::checkBurnSettings()
{
    SString messages;
    if (getValue("chkFlash") == "TRUE" && !SFileFind::exists(getValue("dateiFlash"))) {
        messages += "~~errorNoFlashFound~~Flash-Datei nicht gefunden: '";
        messages += getValue("dateiFlash");
        messages += "'\r\n";
    }
    if (getValue("chkEEprom") == "TRUE" && !SFileFind::exists(getValue("dateiEEprom"))) {
        messages += "~~errorNoEepromFound~~EEPROM-Datei nicht gefunden: '";
        messages += getValue("dateiEEprom");
        messages += "'\r\n";
    }
    if (getValue("chkFuse") == "TRUE") {
        for (const FuseByte& fuse : kFuseBytes) {
            if (getValue(fuse.check) != "TRUE")
                continue;
            SRegExp regExp;
            if (regExp.findOne(getValue(fuse.value), kFuseValuePattern, 0) < 0)
                messages += fuse.formatError;
        }
    }
    if (getPriorityValue("board").isEmpty())
        messages += "~~errorNoBoard~~Es wurde kein Board eingestellt. Bitte stellen Sie das korrekte Board ein.\r\n";
    if (getPriorityValue("mcu").isEmpty())
        messages += "~~errorNoMCU~~Es wurde kein Controller eingestellt. Bitte stellen Sie den korrekten Controller ein.\r\n";
    return messages;
}

SString Worker::getFuseString()
{
    SString fuses;
    if (config.getValue("chkFuse") != "TRUE")
        return fuses;
    for (const FuseByte& fuse : kFuseBytes) {
        if (config.getValue(fuse.check) != "TRUE")
            continue;
        SString value = config.getValue(fuse.value);
        value.toUpper();
        if (!fuses.isEmpty())
            fuses += ";";
        fuses += fuse.name;
        fuses += "=0x";
        fuses += value;
    }
    return fuses;
}

bool Worker::checkImagesFitMcu(const SString& flashFile, const SString& eepromFile)
{
    const SString mcu = config.getPriorityValue("mcu");
    AvrMcuXml& database = AvrMcuXml::instance();
    if (!database.init())
        return true;   // without the database nothing can be judged
    if (!database.findPartByName(mcu)->isValid()) {
        SString text("~~errorUnknownMcu~~Fehler: Der Controller '");
        text += mcu;
        text += "~~errorUnknownMcu2~~' ist nicht bekannt.";
        outputManager.outError(text);
        return false;
    }
    struct Memory {
        const char* name;
        const SString& file;
        int capacity;
        const char* tooLarge;
    };
    const Memory memories[] = {
        {"flash", flashFile, database.getFlashSize(mcu),
         "~~errorFlashTooLarge~~Fehler: Die Datei hat %d Bytes, der Flash des %s fasst nur %d Bytes."},
        {"eeprom", eepromFile, database.getEepromSize(mcu),
         "~~errorEepromTooLarge~~Fehler: Die Datei hat %d Bytes, das EEPROM des %s fasst nur %d Bytes."},
    };
    bool fits = true;
    for (const Memory& memory : memories) {
        if (memory.file.isEmpty() || memory.capacity <= 0)
            continue;
        // A file that cannot be read is the burn way's to report.
        SMem image(0u);
        if (!InputFile::getBinaryData(memory.file, memory.name, image))
            continue;
        const int size = int(image.getSize());
        if (size <= memory.capacity)
            continue;
        SString text;
        text.format(memory.tooLarge, size, mcu.c_str(), memory.capacity);
        outputManager.outError(text);
        fits = false;
    }
    return fits;
}

bool Worker::brenne()
{
    outputManager.clear();
    outputManager.setState(OutputManager::STATE_BUSY);
    beginRun();

    bool result = true;
    SString problems = config.checkBurnSettings();
    if (!problems.isEmpty()) {
        result = false;
        outputManager.outError("~~errorInputData~~FEHLER bei den eingegebenen Daten:");
        outputManager.outError(problems);
    }

    SString flashFile;
    SString eepromFile;
    SString fuses;
    if (result) {
        if (config.getValue("chkFlash") == "TRUE") {
            outputManager.outLine("~~prepare~~<b>vorbereiten ...</b>");
            flashFile = config.getValue("dateiFlash");
        }
        if (config.getValue("chkEEprom") == "TRUE")
            eepromFile = config.getValue("dateiEEprom");
        fuses = getFuseString();
        if (flashFile.isEmpty() && eepromFile.isEmpty() && fuses.isEmpty()) {
            result = false;
            outputManager.outError("~~errorNothingToBurn~~Fehler: Es ist nichts zum Brennen gew\xE4hlt (keine Flash- "
                                   "oder EEPROM-Datei, keine Fuse- oder Lock-Bytes).");
            if (isBatchMode())
                outputManager.outError("~~hintBurnOption~~Auf der Kommandozeile nennt -burn mit -f, -e, -fl, -fh, "
                                       "-fe oder -l, was gebrannt wird.");
        }
    }
    if (result)
        result = checkImagesFitMcu(flashFile, eepromFile);
    SDebug::instance().print(SString("Worker::brenne(..) FUSES: ") + fuses);

    if (result && !fuses.isEmpty() && config.getValue("chkFuseDontAsk") != "TRUE") {
        SString text("~~warningFuses~~Das \xC4ndern der Fuse-Bytes kann dazu f\xFChren, dass der Mikrocontroller danach nicht mehr ");
        text += "~~warningFuses2~~programmierbar bzw. erreichbar ist.\r\n\r\nSoll der Vorgang fortgesetzt werden?";
        SString caption("~~warning~~Warnung");
        if (messageBox(text, caption, MB_YESNO | MB_ICONEXCLAMATION) != IDYES) {
            result = false;
            outputManager.outError("~~fuseQuestionNo~~Die Frage vor dem \xC4ndern der Fuse-Bytes wurde mit Nein "
                                   "beantwortet: Es wurde nichts gebrannt.~~The question before changing the fuse "
                                   "bytes was answered No: nothing was burnt.");
            // Nobody answers in a batch run: the command line can give the bytes without the question.
            if (isBatchMode())
                outputManager.outError("~~fuseQuestionHint~~Auf der Kommandozeile schreiben -fl, -fh, -fe und -l die "
                                       "Fuse- und Lock-Bytes ohne diese Frage.~~On the command line, -fl, -fh, -fe "
                                       "and -l write the fuse and lock bytes without this question.");
        }
    }

    if (result) {
        outputManager.outLine("");
        outputManager.outLine("~~burn~~<b>brennen ...</b>");
        SString use("~~use~~benutze: ");
        use += getConnectString(true);
        outputManager.outLine(use);

        SString boardKey = config.getPriorityValue("board");
        SDebug::instance().print(SString("Worker::brenne(..) BOARD: ") + boardKey);
        PossibleBoard board = *options.boards.getBoard(boardKey);
        SDebug::instance().print(SString("Worker::brenne(..) pboard.progType: ") + board.progType);

        if (board.progType == "Tobrix2")
            result = brenneQuelt(flashFile, eepromFile, fuses);
        else if (board.progType == "TobrixMk3")
            result = brenneTobrixMk3(flashFile, eepromFile, fuses);
        else if (board.progType == "TobrixLight")
            result = brenneTobrixLight(flashFile, eepromFile, fuses);
        else if (board.progType == "Wendak")
            result = brenneWendak(flashFile, eepromFile, fuses);
        else
            result = brenneDude(board, flashFile, eepromFile, fuses);
    }

    result = endRun(result);
    if (result) {
        outputManager.outLine("\n<font style=\"font-size:16pt;font-family:Arial;font-weight:900;\">OK</font>");
        outputManager.setState(OutputManager::STATE_SUCCESS);
    } else {
        outputManager.setState(OutputManager::STATE_FAILURE);
    }
    return result;
}
