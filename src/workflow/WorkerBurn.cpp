// The burn request: the check of the settings, the fuse string, what the controller can
// take, the question before fuse bytes are changed, and the dispatch to the burn way of the
// board's programmer type.
#include "Worker.h"

#include "AvrMcuXml.h"
#include "ConfigWarnings.h"
#include "DudeConf.h"
#include "DudeLocator.h"
#include "ElfConfigBytes.h"
#include "FuseByteTable.h"
#include "SFile.h"
#include "SXmlTag.h"
#include "Images.h"
#include "McuFile.h"
#include "PageText.h"
#include "PossibleBoard.h"
#include "ProgrammerWay.h"
#include "SDebug.h"
#include "SFileFind.h"
#include "SMem.h"
#include "SRegExp.h"
#include "SStringList.h"
#include "SXmlTag.h"
#include "Stk500.h"

#include <cstdlib>
#include <cstring>

namespace {

// The message of a fuse or lock value in a wrong format, by the byte's name.
const char* formatErrorOf(const FuseByteEntry& fuse)
{
    switch (fuse.elfOffset) {
    case 0:
        return "~~errorLowFuseFormat~~Low-Fuse hat ein ung\xFCltiges Format, bitte zwei Stellen 0-9/A-F verwenden.\r\n";
    case 1:
        return "~~errorHighFuseFormat~~High-Fuse hat ein ung\xFCltiges Format, bitte zwei Stellen 0-9/A-F verwenden.\r\n";
    case 2:
        return "~~errorExtendedFuseFormat~~Extended-Fuse hat ein ung\xFCltiges Format, bitte zwei Stellen 0-9/A-F "
               "verwenden.\r\n";
    default:
        return "~~errorLockFormat~~Lockbits hat ein ung\xFCltiges Format, bitte zwei Stellen 0-9/A-F verwenden.\r\n";
    }
}

// Exactly two hexadecimal digits (D: "$" does not also match before a final line end).
const char* const kFuseValuePattern = "/^[a-f0-9]{2}$/iD";

} // namespace

SString ZentrimConfig::checkBurnSettings()
{
    SString messages;
    if (getValue("chkFlash") == "TRUE" && !SFileFind::exists(getValue("dateiFlash"))) {
        messages.appendFormat("~~errorNoFlashFound~~Flash-Datei nicht gefunden: '%1$s'~~Flash file not found: '%1$s'",
                              getValue("dateiFlash").c_str());
        messages += "\r\n";
    }
    if (getValue("chkEEprom") == "TRUE" && !SFileFind::exists(getValue("dateiEEprom"))) {
        messages.appendFormat("~~errorNoEepromFound~~EEPROM-Datei nicht gefunden: '%1$s'~~EEPROM file not found: '%1$s'",
                              getValue("dateiEEprom").c_str());
        messages += "\r\n";
    }
    if (getRunChoice("chkFuse") == "TRUE") {
        for (const FuseByteEntry& fuse : kFuseBytes) {
            if (getRunChoice(fuse.check) != "TRUE")
                continue;
            SRegExp regExp;
            if (regExp.findOne(getRunChoice(fuse.setting), kFuseValuePattern, 0) < 0)
                messages += formatErrorOf(fuse);
        }
    }
    const bool noBoard = getPriorityValue("board").isEmpty();
    if (noBoard && getValue("boardSonst") == "TRUE") {
        messages += "~~errorNoProgSonst~~Es ist kein Programmer f\xFCr \"Anderer Programmer\" (sonst) gew\xE4hlt: W\xE4hlen "
                    "Sie ihn im Fenster in der Liste von avrdude oder auf der Kommandozeile mit -ps (z. B. -ps=usbasp).~~No programmer "
                    "is chosen for \"Other programmer\" (sonst): choose it in the window from avrdude's list or on the command line "
                    "with -ps (e.g. -ps=usbasp).";
        messages += "\r\n";
    } else if (noBoard) {
        messages += "~~errorNoBoard~~Es wurde kein Board eingestellt. Bitte stellen Sie das korrekte Board ein.\r\n";
    }
    if (getPriorityValue("mcu").isEmpty())
        messages += "~~errorNoMCU~~Es wurde kein Controller eingestellt. Bitte stellen Sie den korrekten Controller ein.\r\n";
    return messages;
}

namespace {

// The lock of a text of bytes by name ("bodcfg=0x54;lock=0x5C,0xC5,0xC5,0x5C"); false when it
// names none or is no such text.
bool namedLock(const SString& text, FuseSet::Byte& lock)
{
    FuseSet named;
    SString error;
    if (!FuseSet::parse(text, named, error))
        return false;
    for (const FuseSet::Byte& byte : named)
        if (byte.name == "lock")
            lock = byte;
    return !lock.name.isEmpty();
}

// A byte's value as two hexadecimal digits; a wide value's bytes, low first, separated.
SString byteText(const FuseSet::Byte& byte, const char* separator)
{
    SString text;
    text.format("%02X", byte.value);
    for (size_t i = 1; i < byte.wide.size(); ++i)
        text.appendFormat("%s%02X", separator, byte.wide[i]);
    return text;
}

} // namespace

bool Worker::getFuses(FuseSet& fuses, SString& error)
{
    // checkBurnSettings has refused every value that is not two hexadecimal digits. The
    // choices are those of the controller the run burns, never another's.
    fuses = FuseSet();
    error = SString();
    if (config.getRunChoice("chkFuse") != "TRUE")
        return true;
    const SString mcu = config.getPriorityValue("mcu");
    // Configuration bytes by name (-F, the fuse editor, a fuse file) go after the classic
    // fuses and before the lock: a part locked first would refuse them. Bytes that cannot be
    // read are refused whole: leaving them out would burn what nobody chose.
    const SString namedText = config.getRunChoice("fusesByName");
    FuseSet read;
    SString why;
    if (!FuseSet::parse(namedText, read, why)) {
        error.format("~~errorNamedBytes~~Fehler in den Konfigurationsbytes nach Namen (%1$s): %2$s. Es wurde nichts "
                     "gebrannt.~~Error in the configuration bytes by name (%1$s): %2$s. Nothing was burnt.",
                     namedText.c_str(), why.c_str());
        return false;
    }
    // The window shows a controller its own bytes by name only: one it lacks, which a settings
    // file from before choices belonged to a controller may hold, was chosen for no byte of
    // this one and is not burnt. What the command line names, and a lock, is burnt or refused.
    FuseSet commandLine;
    SString ignored;
    if (!FuseSet::parse(commandLineNamed, commandLine, ignored))
        commandLine = FuseSet();
    // The run's request answered the family question; a call before any request asks it.
    const PartFamily part = lastRequest.part.isOf(mcu) ? lastRequest.part : PartFamily::of(mcu);
    FuseSet named;
    for (const FuseSet::Byte& byte : read) {
        bool given = false;
        for (const FuseSet::Byte& other : commandLine)
            given = given || other.name == byte.name;
        if (given || byte.name == "lock" || part.hasNamedByte(byte.name)) {
            named.add(byte.name, byte.wide.empty() ? std::vector<uint8_t>{byte.value} : byte.wide);
            continue;
        }
        FuseSet one;
        one.add(byte.name, byte.wide.empty() ? std::vector<uint8_t>{byte.value} : byte.wide);
        SString line;
        line.format("~~namedByteNotOfMcu~~%1$s aus den Einstellungen ist kein Byte des %2$s und wird nicht "
                    "gebrannt.~~%1$s of the settings is no byte of the %2$s and is not burnt.",
                    one.text().c_str(), mcu.c_str());
        outputManager.outLine(line);
    }
    // One lock from one source. Where the window's lock field and its bytes by name (the
    // fuse editor's lock key) disagree, or -l and -F=lock do, nothing is burnt; a lock the
    // command line gives replaces the window's, which the run says.
    FuseSet::Byte byName;
    bool namedLockUsed = namedLock(named.text(), byName);
    bool classicLockUsed = config.getRunChoice("chkLock") == "TRUE";
    if (namedLockUsed && classicLockUsed) {
        FuseSet::Byte field;
        field.value = static_cast<uint8_t>(std::strtoul(config.getRunChoice("lock").c_str(), nullptr, 16));
        FuseSet::Byte commandLineByte;
        const bool namedGiven = namedLock(commandLineNamed, commandLineByte);
        const bool classicGiven = !commandLineLock.isEmpty();
        const SString namedValue = byteText(byName, ",");
        const SString fieldText = byteText(field, ",");
        if (byName.wide.empty() && byName.value == field.value) {
            classicLockUsed = false;
        } else if (namedGiven != classicGiven) {
            (namedGiven ? classicLockUsed : namedLockUsed) = false;
            const SString left = namedGiven ? fieldText : namedValue;
            const SString given = namedGiven ? "-F=lock:" + namedValue : "-l=" + commandLineLock;
            SString line;
            line.format("~~lockReplaced~~Der Lock-Wert %1$s des Fensters wird nicht gebrannt: die Kommandozeile gibt "
                        "%2$s.~~The window's lock value %1$s is not burnt: the command line gives %2$s.",
                        left.c_str(), given.c_str());
            outputManager.outLine(line);
        } else {
            // Each line names where its value comes from.
            SString first;
            SString second;
            if (classicGiven) {
                first.format("~~lockFromF~~-F=lock:%1$s (Kommandozeile)~~-F=lock:%1$s (command line)",
                             namedValue.c_str());
                second.format("~~lockFromL~~-l=%1$s (Kommandozeile)~~-l=%1$s (command line)",
                              commandLineLock.c_str());
            } else {
                first.format("~~lockFromEditor~~lock = %1$s (Fuse-Editor oder Fuse-Datei, Bytes nach Namen)~~lock "
                             "= %1$s (fuse editor or fuse file, bytes by name)",
                             namedValue.c_str());
                second.format("~~lockFromField~~lock = %1$s (Lock-Feld des Fensters)~~lock = %1$s (the window's "
                              "lock field)",
                              fieldText.c_str());
            }
            error = "~~errorTwoLocks~~Fehler: Zwei verschiedene Lock-Werte sind gew\xE4hlt, es wurde nichts gebrannt; "
                    "der Lock-Wert darf nur einmal angegeben werden:~~Error: two different lock values are chosen, "
                    "nothing was burnt; give the lock value once:";
            error += "\r\n";
            error += first;
            error += "\r\n";
            error += second;
            return false;
        }
    }
    for (const FuseByteEntry& fuse : kFuseBytes) {
        const bool lock = std::strcmp(fuse.name, "lock") == 0;
        if (lock)
            for (const FuseSet::Byte& byte : named)
                if (byte.name != "lock" || namedLockUsed)
                    fuses.add(byte.name, byte.wide.empty() ? std::vector<uint8_t>{byte.value} : byte.wide);
        if (config.getRunChoice(fuse.check) == "TRUE" && (!lock || classicLockUsed))
            fuses.add(fuse.name, static_cast<uint8_t>(std::strtoul(config.getRunChoice(fuse.setting).c_str(), nullptr, 16)));
    }
    return true;
}

bool Worker::loadImages(const SString& flashFile, const SString& eepromFile, Images& images)
{
    const SString mcu = config.getPriorityValue("mcu");
    AvrMcuXml& database = AvrMcuXml::instance();
    // The controller is looked up by its name alone; without the database no size can be
    // judged, and a name it does not know is refused.
    const bool found = database.getPart(mcu)->isValid();
    const bool known = found || database.init();
    if (known && !found) {
        SString text;
        text.appendFormat("~~errorUnknownMcu~~Fehler: Der Controller '%1$s' ist nicht bekannt.~~"
                          "Error: the controller '%1$s' is not known.",
                          mcu.c_str());
        // avrdude's short id of a controller the list has under its name: said in the same line
        const std::shared_ptr<const DudeConf> conf = dudeConf();
        const SString name = conf ? conf->description(mcu) : SString();
        SXmlTag* part = name.isEmpty() ? nullptr : database.findPartByName(name);
        if (part && part->isValid()) {
            const SString id = part->getAttribute("mcu");
            text.appendFormat("~~unknownMcuDudeId~~ '%1$s' ist avrdudes Kurzname des %2$s: bitte -m=%2$s angeben.~~"
                              " '%1$s' is avrdude's short name of the %2$s: give -m=%2$s instead.",
                              mcu.c_str(), id.c_str());
        }
        outputManager.outError(text);
        return false;
    }
    struct Memory {
        const char* name;
        Images::Memory& memory;
        const SString& file;
        int capacity;
    };
    Memory memories[] = {
        {"flash", images.flash, flashFile, known ? database.getFlashSize(mcu) : 0},
        {"eeprom", images.eeprom, eepromFile, known ? database.getEepromSize(mcu) : 0},
    };
    bool loaded = true;
    for (Memory& m : memories) {
        m.memory.file = m.file;
        if (m.file.isEmpty())
            continue;
        const bool flash = &m.memory == &images.flash;
        McuFile loader;
        if (Images::loadMemory(m.memory, m.name, m.capacity > 0 ? m.capacity : 0, loader)) {
            for (const SString& note : m.memory.notes) {
                SString text;
                text.format(flash ? "~~noteFlashFile~~Flash-Datei '%1$s': %2$s~~Flash file '%1$s': %2$s"
                                  : "~~noteEepromFile~~EEPROM-Datei '%1$s': %2$s~~EEPROM file '%1$s': %2$s",
                            m.file.c_str(), note.c_str());
                outputManager.outLine(text);
            }
            continue;
        }
        loaded = false;
        SString text;
        if (loader.isTooLarge() && loader.getKind() != McuFile::KIND_HEX) {
            text.formatPlural((unsigned long long)loader.getImageSize(),
                              flash ? "~~errorFlashFileTooLarge~~Fehler: Die Flash-Datei '%1$s' hat %2$lld Byte, der "
                                      "Flash des %3$s fasst nur %4$d Bytes.~~Fehler: Die Flash-Datei '%1$s' hat "
                                      "%2$lld Bytes, der Flash des %3$s fasst nur %4$d Bytes.~~Error: the flash file "
                                      "'%1$s' has %2$lld byte, the flash of the %3$s holds only %4$d bytes.~~Error: "
                                      "the flash file '%1$s' has %2$lld bytes, the flash of the %3$s holds only %4$d "
                                      "bytes."
                                    : "~~errorEepromFileTooLarge~~Fehler: Die EEPROM-Datei '%1$s' hat %2$lld Byte, "
                                      "das EEPROM des %3$s fasst nur %4$d Bytes.~~Fehler: Die EEPROM-Datei '%1$s' hat "
                                      "%2$lld Bytes, das EEPROM des %3$s fasst nur %4$d Bytes.~~Error: the EEPROM file "
                                      "'%1$s' has %2$lld byte, the EEPROM of the %3$s holds only %4$d bytes.~~Error: "
                                      "the EEPROM file '%1$s' has %2$lld bytes, the EEPROM of the %3$s holds only "
                                      "%4$d bytes.",
                              m.file.c_str(), (long long)loader.getImageSize(), mcu.c_str(), m.capacity);
        } else {
            SString reason = loader.getErrorText();
            if (reason.isEmpty() && loader.getFileSize() == 0)
                reason = "~~fileEmpty~~die Datei ist leer~~the file is empty";
            else if (reason.isEmpty())
                reason = "~~fileNoData~~die Datei enth\xE4lt keine Daten f\xFCr diesen Speicher~~the file holds no data "
                         "for this memory";
            text.format(flash ? "~~errorFlashFile~~Fehler in der Flash-Datei '%1$s': %2$s~~Error in the flash file "
                                "'%1$s': %2$s"
                              : "~~errorEepromFile~~Fehler in der EEPROM-Datei '%1$s': %2$s~~Error in the EEPROM "
                                "file '%1$s': %2$s",
                        m.file.c_str(), reason.c_str());
        }
        outputManager.outError(text);
    }
    // An ELF program file brings its fuse and lock bytes along: the bootloader way must know
    // them to leave them out.
    if (loaded && images.flash.kind == McuFile::KIND_ELF) {
        McuFile loader;
        if (!loader.load(flashFile, "fuse", images.elfFuse))
            images.elfFuse.setSize(0);
        if (!loader.load(flashFile, "lock", images.elfLock))
            images.elfLock.setSize(0);
    }
    // An EEPROM file beside an ELF flash file is burnt in place of the ELF file's own EEPROM
    // data: the run says so.
    if (loaded && images.flash.kind == McuFile::KIND_ELF && images.eeprom.isChosen()) {
        McuFile loader;
        SMem elfEeprom(0u);
        const SMem& chosen = images.eeprom.image;
        if (loader.load(flashFile, "eeprom", elfEeprom) && elfEeprom.getSize() > 0 &&
            (elfEeprom.getSize() != chosen.getSize() ||
             std::memcmp(elfEeprom.getBuffer(), chosen.getBuffer(), size_t(chosen.getSize())) != 0)) {
            SString text;
            text.format("~~elfEepromLeftOut~~Die EEPROM-Daten der ELF-Datei '%1$s' werden ausgelassen: gebrannt "
                        "wird die EEPROM-Datei '%2$s'.~~The EEPROM data of the ELF file '%1$s' are left out: the "
                        "EEPROM file '%2$s' is burnt.",
                        flashFile.c_str(), eepromFile.c_str());
            outputManager.outLine(text);
        }
    }
    return loaded;
}

namespace {

// The ELF file's byte of that name ("lfuse", "hfuse", "efuse", "lock", or a named
// configuration byte of a UPDI, TPI or PDI part, named: "bodcfg"); false when the file
// brings none.
bool elfByte(const Images& images, const SString& name, uint8_t& value, const PartFamily& part)
{
    int index = -1;
    const SMem* block = &images.elfFuse;
    if (name != "lock" && part.named) {
        index = ElfConfigBytes::offsetOf(part, name);
    } else {
        for (const FuseByteEntry& entry : kFuseBytes)
            if (name == entry.name) {
                index = entry.elfOffset < 0 ? 0 : entry.elfOffset;
                block = entry.elfOffset < 0 ? &images.elfLock : &images.elfFuse;
            }
    }
    if (index < 0 || index >= block->getSize())
        return false;
    value = block->getAt(index);
    return true;
}

// True when every byte of the fuse string is the byte the ELF flash file carries for it:
// the fuse values came with the program file, not from the user.
bool fusesOfElfFile(const FuseSet& fuses, const Images& images, const PartFamily& part)
{
    if (fuses.isEmpty() || (images.elfFuse.getSize() == 0 && images.elfLock.getSize() == 0))
        return false;
    for (const FuseSet::Byte& fuse : fuses) {
        uint8_t value = 0;
        if (!elfByte(images, fuse.name, value, part) || value != fuse.value)
            return false;
    }
    return true;
}

// A UPDI, TPI or PDI part's bytes of an ELF file: the page took the .fuse section's first
// bytes as low, high and extended fuse; they are the FUSES structure's bytes by offset, and go
// by name. A byte the command line gave by name stays; the named bytes go before the lock. The
// AVR Dx/Ex lock is the .lock section's 32-bit key. fuses as it is when the page took none.
FuseSet namedElfBytes(const FuseSet& fuses, const Images& images, const PartFamily& part)
{
    if (!part.named || images.elfFuse.getSize() == 0)
        return fuses;
    static const char* const classic[] = {"lfuse", "hfuse", "efuse"};
    FuseSet given;
    bool fromFile = false;
    for (const FuseSet::Byte& fuse : fuses) {
        int index = -1;
        for (int i = 0; i < 3; ++i)
            if (fuse.name == classic[i])
                index = i;
        if (index >= 0 && index < images.elfFuse.getSize() && fuse.value == images.elfFuse.getAt(index)) {
            fromFile = true;
            continue;
        }
        given.add(fuse.name, fuse.value);
    }
    if (!fromFile)
        return fuses;
    FuseSet file;
    ElfConfigBytes::fromFuseSection(images.elfFuse, part.mcu, file);
    FuseSet out;
    for (const FuseSet::Byte& fuse : given)
        if (fuse.name != "lock")
            out.add(fuse.name, fuse.value);
    for (const FuseSet::Byte& fuse : file) {
        bool named = false;
        for (const FuseSet::Byte& other : given)
            named = named || other.name == fuse.name;
        if (!named)
            out.add(fuse.name, fuse.value);
    }
    const int keySize = part.lockSize;
    for (const FuseSet::Byte& fuse : given) {
        if (fuse.name != "lock")
            continue;
        if (keySize > 1 && images.elfLock.getSize() == keySize && fuse.value == images.elfLock.getAt(0))
            out.add(fuse.name, std::vector<uint8_t>(images.elfLock.getBuffer(), images.elfLock.getBuffer() + keySize));
        else
            out.add(fuse.name, fuse.value);
    }
    return out;
}

// The fuse bytes of the controller the set names but the controller lacks ("efuse" of an
// ATmega8), and those its serial programming cannot write (the fuses of an AT90S8515), as
// "efuse, hfuse"; "" when every byte can be written. Without the database nothing is judged.
SString fuseBytesMissing(const FuseSet& fuses, const PartFamily& part, bool serialProgrammer)
{
    const SString& mcu = part.mcu;
    SString missing;
    AvrMcuXml& database = AvrMcuXml::instance();
    if (!database.findPartByName(mcu)->isValid())
        return missing;
    for (const FuseSet::Byte& fuse : fuses) {
        if (fuse.name == "lock")
            continue;
        bool has = !database.getFuseDefault(fuse.name, mcu).isEmpty() || part.hasNamedByte(fuse.name);
        // A controller with one fuse byte keeps it as "fuse"; -fl writes it.
        if (!has && (fuse.name == "lfuse" || fuse.name == "fuse"))
            has = !database.getFuseDefault("fuse", mcu).isEmpty() || !database.getFuseDefault("lfuse", mcu).isEmpty();
        if (has && serialProgrammer && !Stk500::canWriteFusesSerially(mcu))
            has = false;
        if (has)
            continue;
        if (!missing.isEmpty())
            missing += ", ";
        missing += fuse.name;
    }
    return missing;
}

} // namespace

bool Worker::brenne()
{
    outputManager.clear();
    outputManager.setState(OutputManager::STATE_BUSY);
    beginRun();
    stopNoted = false;
    // Until the way of the board takes over, a burn that stops is refused: nothing was sent.
    bool wayStarted = false;
    SString boardKey = config.getPriorityValue("board");
    PossibleBoard board = *options.boards.getBoard(boardKey);
    // A serial number per board and the burn log, when chosen.
    ProductionRun production(*this, board);
    burnSignature.clear();
    burnReadsSignature = production.wantsLog();

    bool result = true;
    // -ps names the programmer of the board "sonst" only; beside another board it is left out.
    if (!commandLineProgSonst.isEmpty() && config.getValue("boardSonst") != "TRUE") {
        SString text;
        text.format("~~progSonstUnused~~-ps=%1$s gilt nur f\xFCr das Board sonst; mit dem Board %2$s wird es nicht "
                    "verwendet.~~-ps=%1$s belongs to the board sonst only; with the board %2$s it is not used.",
                    commandLineProgSonst.c_str(), config.getPriorityValue("board").c_str());
        outputManager.outLine(text);
    }
    commandLineProgSonst.clear();
    SString problems = config.checkBurnSettings();
    if (!problems.isEmpty()) {
        result = false;
        outputManager.outError("~~errorInputData~~FEHLER bei den eingegebenen Daten:");
        outputManager.outError(problems);
    }

    SString flashFile;
    SString eepromFile;
    FuseSet fuses;
    if (result) {
        if (config.getValue("chkFlash") == "TRUE") {
            outputManager.outHtmlLine("~~prepare~~<b>vorbereiten ...</b>");
            flashFile = config.getValue("dateiFlash");
        }
        if (config.getValue("chkEEprom") == "TRUE")
            eepromFile = config.getValue("dateiEEprom");
        SString error;
        // A file named in a field whose box is not ticked is not chosen: the line says so.
        const bool fileUnticked = (config.getValue("chkFlash") != "TRUE" && !config.getValue("dateiFlash").isEmpty()) ||
                                  (config.getValue("chkEEprom") != "TRUE" && !config.getValue("dateiEEprom").isEmpty());
        const bool fusesRead = getFuses(fuses, error);
        // A chip erase alone (-ce) is a burn of its own.
        const bool nothing = flashFile.isEmpty() && eepromFile.isEmpty() && fuses.isEmpty() && !commandLineChipErase;
        if (!fusesRead) {
            result = false;
            outputManager.outError(error);
        } else if (nothing && fileUnticked && !isBatchMode()) {
            result = false;
            outputManager.outError("~~errorBoxesUnticked~~Fehler: Es ist nichts zum Brennen gew\xE4hlt: Die K\xE4stchen "
                                   "\"Flash schreiben\" und \"EEPROM schreiben\" sind nicht angehakt, und kein Fuse- oder "
                                   "Lock-Byte ist gew\xE4hlt.~~Error: nothing is chosen to burn: the boxes \"Write flash\" and "
                                   "\"Write EEPROM\" are not ticked, and no fuse or lock byte is chosen.");
        } else if (nothing) {
            result = false;
            outputManager.outError("~~errorNothingToBurn~~Fehler: Es ist nichts zum Brennen gew\xE4hlt (keine Flash- "
                                   "oder EEPROM-Datei, keine Fuse- oder Lock-Bytes).");
            if (isBatchMode())
                outputManager.outError("~~hintBurnOption~~Auf der Kommandozeile nennt -burn mit -f, -e, -fl, -fh, "
                                       "-fe oder -l, was gebrannt wird.");
        }
    }
    Images images;
    if (result)
        result = loadImages(flashFile, eepromFile, images);
    if (result)
        result = production.check(images, lastRequest.part);
    SDebug::instance().print(SString("Worker::brenne(..) FUSES: ") + fuses.text());

    // A bootloader cannot write fuse or lock bytes: nobody is asked about them on its way.
    const ProgrammerWay& way = ProgrammerWay::of(board.progType);
    const bool bootloader = !way.writesFuses;
    // The maker's programmers speak ISP and the Wendak board its bootloader: a part programmed
    // over UPDI, TPI or PDI is refused before the port is opened.
    if (result && refusesInterface(board, lastRequest.part))
        result = false;
    // The chip erase of -ce is avrdude's -e: the maker's programmers erase before they write
    // anyway.
    if (result && commandLineChipErase && way.progType != nullptr) {
        SString text;
        text.format("~~errorChipEraseWay~~Fehler: -ce l\xF6scht den Chip \xFC" "ber avrdude; das Board %1$s brennt "
                    "ohne avrdude. Es wurde nichts gebrannt.~~Error: -ce erases the chip through avrdude; the board "
                    "%1$s burns without avrdude. Nothing was burnt.",
                    boardKey.c_str());
        outputManager.outError(text);
        result = false;
    }
    if (result && images.flash.kind == McuFile::KIND_ELF)
        fuses = namedElfBytes(fuses, images, lastRequest.part);
    // A lock value is burnt as it is asked for, or the run fails here, before any byte: the
    // AVR Dx/Ex lock is a key of several bytes, and one byte of it is no lock value of theirs.
    if (result && !fuses.isEmpty()) {
        const SString mcu = config.getPriorityValue("mcu");
        AvrMcuXml& database = AvrMcuXml::instance();
        FuseSet kept;
        for (const FuseSet::Byte& fuse : fuses) {
            const bool key = !database.hasLockByte(mcu);
            if (fuse.name == "lock" && !fuse.wide.empty() && (!key || int(fuse.wide.size()) != lastRequest.part.lockSize)) {
                SString text;
                const SString value = ConfigWarnings::valueText(fuse);
                text.formatPlural(unsigned(lastRequest.part.lockSize),
                                  "~~errorNoLockKey~~Fehler: %1$s ist kein Lock-Wert des %2$s: seine Sperre hat %3$d "
                                  "Byte. Es wurde nichts gebrannt.~~Fehler: %1$s ist kein Lock-Wert des %2$s: seine "
                                  "Sperre hat %3$d Bytes. Es wurde nichts gebrannt.~~Error: %1$s is no lock value of "
                                  "the %2$s: its lock has %3$d byte. Nothing was burnt.~~Error: %1$s is no lock value "
                                  "of the %2$s: its lock has %3$d bytes. Nothing was burnt.",
                                  value.c_str(), mcu.c_str(), lastRequest.part.lockSize);
                outputManager.outError(text);
                result = false;
                break;
            }
            if (fuse.name == "lock" && fuse.wide.empty() && key) {
                const SString unlocked = database.getUnlockedLock(mcu);
                const int size = lastRequest.part.lockSize;
                SString text;
                text.formatPlural(unsigned(size),
                                  "~~errorNoLockValue~~Fehler: 0x%1$02X ist kein Lock-Wert des %2$s: seine Sperre ist "
                                  "ein Schl\xFCssel aus %3$d Byte (entsperrt: %4$s), den der Fuse-Editor oder -F=lock: "
                                  "geben. Es wurde nichts gebrannt.~~Fehler: 0x%1$02X ist kein Lock-Wert des %2$s: "
                                  "seine Sperre ist ein Schl\xFCssel aus %3$d Bytes (entsperrt: %4$s), den der "
                                  "Fuse-Editor oder -F=lock: geben. Es wurde nichts gebrannt.~~Error: 0x%1$02X is no "
                                  "lock value of the %2$s: its lock is a key of %3$d byte (unlocked: %4$s), which the "
                                  "fuse editor or -F=lock: give. Nothing was burnt.~~Error: 0x%1$02X is no lock value "
                                  "of the %2$s: its lock is a key of %3$d bytes (unlocked: %4$s), which the fuse "
                                  "editor or -F=lock: give. Nothing was burnt.",
                                  fuse.value, mcu.c_str(), size, unlocked.c_str());
                outputManager.outError(text);
                result = false;
                break;
            }
            // A UPDI, TPI or PDI part's reserved bits stay at their factory value, whatever
            // the setting or the file gave.
            if (fuse.wide.empty())
                kept.add(fuse.name, database.withReservedBits(fuse.name, fuse.value, mcu));
            else
                kept.add(fuse.name, fuse.wide);
        }
        fuses = kept;
    }
    if (result && bootloader && fusesOfElfFile(fuses, images, lastRequest.part)) {
        outputManager.outLine("~~elfFusesLeftOut~~Die Fuse- und Lock-Bytes der ELF-Datei werden ausgelassen: ein "
                              "Bootloader kann sie nicht schreiben.~~The fuse and lock bytes of the ELF file are left "
                              "out: a bootloader cannot write them.");
        fuses = FuseSet();
    }
    // A byte of the ELF file that another value replaces is not burnt: the run says so.
    if (result && !fuses.isEmpty()) {
        for (const FuseSet::Byte& fuse : fuses) {
            uint8_t fromFile = 0;
            if (!elfByte(images, fuse.name, fromFile, lastRequest.part) ||
                AvrMcuXml::instance().withReservedBits(fuse.name, fromFile, config.getPriorityValue("mcu")) == fuse.value)
                continue;
            SString line;
            line.format("~~elfFuseReplaced~~Das Byte %1$s der ELF-Datei (0x%2$02X) wird nicht gebrannt: an seiner "
                        "Stelle 0x%3$02X.~~The ELF file's %1$s (0x%2$02X) is left out: 0x%3$02X is burnt in its place.",
                        fuse.name.c_str(), fromFile, fuse.value);
            outputManager.outLine(line);
        }
    }
    // A byte the controller or the board cannot take is refused before anything is burnt:
    // written anyway it would end as a success that did nothing (or something else).
    if (result && !fuses.isEmpty()) {
        const SString mcu = config.getPriorityValue("mcu");
        SString names;
        for (const FuseSet::Byte& fuse : fuses) {
            if (!names.isEmpty())
                names += ", ";
            names += fuse.name;
        }
        SString text;
        if (bootloader) {
            text.format("~~errorFusesBootloader~~Fehler: Das Board '%1$s' (ein Bootloader) kann keine Fuse- oder "
                        "Lock-Bytes schreiben (%2$s). Es wurde nichts gebrannt.~~Error: the board '%1$s' (a "
                        "bootloader) cannot write fuse or lock bytes (%2$s). Nothing was burnt.",
                        boardKey.c_str(), names.c_str());
        } else {
            SString missing = fuseBytesMissing(fuses, lastRequest.part, way.progType != nullptr);
            // An avrdude.conf that ends inside the part's entry answers nothing for sure: it
            // is the reason, not a byte it seems to lack.
            const std::shared_ptr<const DudeConf> conf = way.progType == nullptr ? dudeConf() : nullptr;
            const SString cut = conf ? conf->cutProblem(mcu, mcu) : SString();
            if (!cut.isEmpty()) {
                text = cut;
                missing = "";
            } else if (way.progType == nullptr) {
                // avrdude passes over a byte its part has no memory for: the avrdude.conf in
                // use decides, before the programmer is contacted.
                SStringList database;
                database.split(missing, ", ", true);
                SStringList dude;
                dude.split(dudeMemoriesMissing(fuses, mcu), ", ", true);
                missing = "";
                for (const FuseSet::Byte& fuse : fuses) {
                    if (database.find(fuse.name) < 0 && dude.find(fuse.name) < 0)
                        continue;
                    if (!missing.isEmpty())
                        missing += ", ";
                    missing += fuse.name;
                }
            }
            if (!missing.isEmpty())
                text.format("~~errorFuseByteMissing~~Fehler: Der Controller %1$s hat kein Fuse-Byte %2$s, das sich "
                            "so schreiben l\xE4sst. Es wurde nichts gebrannt.~~Error: the controller %1$s has no fuse "
                            "byte %2$s that can be written this way. Nothing was burnt.",
                            mcu.c_str(), missing.c_str());
        }
        if (!text.isEmpty()) {
            outputManager.outError(text);
            result = false;
        }
    }

    if (result && !bootloader && isBatchMode()) {
        const SString refusal = unconfirmedValue(fuses);
        if (!refusal.isEmpty()) {
            outputManager.outError(refusal);
            result = false;
        }
    }

    if (result && !bootloader && !fuses.isEmpty() && config.getValue("chkFuseDontAsk") != "TRUE") {
        SString text("~~warningFuses~~Das \xC4ndern der Fuse-Bytes kann dazu f\xFChren, dass der Mikrocontroller "
                     "danach nicht mehr programmierbar bzw. erreichbar ist.~~Changing the fuse bytes can leave the "
                     "microcontroller no longer programmable or reachable.");
        text += "\r\n\r\n";
        text += "~~fusesToWrite~~Geschrieben werden: ~~To be written: ";
        // The bytes and values as the command line and the fuse editor name them.
        SString list;
        for (const FuseSet::Byte& fuse : fuses) {
            if (!list.isEmpty())
                list += ", ";
            list.append(fuse.name);
            list.appendFormat(" = 0x%02X", fuse.value);
            for (size_t i = 1; i < fuse.wide.size(); ++i)
                list.appendFormat(",0x%02X", fuse.wide[i]);
        }
        text.append(list);
        text += "\r\n\r\n";
        text += "~~continueQuestion~~Soll der Vorgang fortgesetzt werden?~~Do you want to go on?";
        SString caption("~~warning~~Warnung");
        if (messageBox(text, caption, MB_YESNO | MB_DEFBUTTON2 | MB_ICONEXCLAMATION) != IDYES) {
            result = false;
            outputManager.outError("~~fuseQuestionNo~~Die Frage vor dem \xC4ndern der Fuse-Bytes wurde mit Nein "
                                   "beantwortet: Es wurde nichts gebrannt.~~The question before changing the fuse "
                                   "bytes was answered No: nothing was burnt.");
            // Nobody answers in a batch run: the command line can give the bytes without the question.
            if (isBatchMode())
                outputManager.outError(commandLineHint());
        }
    }
    if (result && !bootloader && !fuses.isEmpty())
        result = confirmValueWarnings(fuses);

    if (result) {
        outputManager.outLine("");
        outputManager.outHtmlLine("~~burn~~<b>brennen ...</b>");
        outputManager.outHtmlLine(pagetext::html("~~use~~benutze: ") + getConnectString(true));

        SDebug::instance().print(SString("Worker::brenne(..) BOARD: ") + boardKey);
        SDebug::instance().print(SString("Worker::brenne(..) pboard.progType: ") + board.progType);

        eraseBeforeBurn = commandLineChipErase;
        dudeLocked = false;
        // The window asks before it erases a part found locked: what avrdude said of it waits.
        holdLockedOutput = !isBatchMode() && !eraseBeforeBurn;
        lockedLines.removeAll();
        lockedFailures.removeAll();
        wayStarted = true;
        result = way.burn(*this, board, images, fuses);
        holdLockedOutput = false;
        // Every way takes the number once its programmer has answered: a burn that went on
        // without it would have left the board without its number.
        if (result && production.wantsSerial() && !production.hasSerial()) {
            outputManager.outError("~~serialNotWritten~~Fehler: Die Seriennummer wurde nicht geschrieben.~~Error: the "
                                   "serial number was not written.");
            result = false;
        }
        // A locked part: the user may erase it and burn again (a batch run has -ce for it).
        if (!result && dudeLocked && !eraseBeforeBurn && !isRunCancelled()) {
            if (isBatchMode()) {
                outputManager.outError("~~lockedHint~~Auf der Kommandozeile l\xF6scht -ce den Chip vor dem Brennen.~~On "
                                       "the command line, -ce erases the chip before the burn.");
            } else if (askChipErase(true)) {
                outputManager.outLine("");
                outputManager.outHtmlLine("~~burnAfterErase~~<b>Chip l\xF6schen und brennen ...</b>~~<b>erasing the chip "
                                      "and burning ...</b>");
                eraseBeforeBurn = true;
                stopNoted = false;
                result = way.burn(*this, board, images, fuses);
            } else {
                // Not erased: what avrdude said, and why nothing was burnt.
                for (int i = 0; i < lockedLines.getCount(); ++i)
                    outputManager.outLine(lockedLines.getAt(i));
                for (int i = 0; i < lockedFailures.getCount(); ++i)
                    outputManager.outError(lockedFailures.getAt(i));
                outputManager.outError("~~eraseQuestionNo~~Die Frage vor dem L\xF6schen des Chips wurde mit Nein "
                                       "beantwortet: Es wurde nichts gebrannt.~~The question before erasing the chip was "
                                       "answered No: nothing was burnt.");
            }
        }
        lockedLines.removeAll();
        lockedFailures.removeAll();
        eraseBeforeBurn = false;
    }

    const bool cancelled = isRunCancelled();
    result = endRun(result);
    StopWord stop = StopWord::none;
    if (!result)
        stop = cancelled ? StopWord::cancelled : stopNoted ? stopWord : wayStarted ? StopWord::failed : StopWord::refused;
    // A log that takes no result record fails a burn that went well.
    if (!production.finish(fuses, result, stop) && result) {
        result = false;
        stop = StopWord::failed;
    }
    lastOutcome.stop = stop;
    lastOutcome.reason.clear();
    if (!result) {
        SString reason = outputManager.runErrors();
        reason.replace("\r", "");
        reason.trim();
        reason.replace("\n", " | ");
        lastOutcome.reason.assign(reason.getBuffer(), size_t(reason.getLength()));
    }
    showRunOutcome(result);
    return result;
}

RunOutcome Worker::burn(const BurnRequest& request)
{
    lastRequest = request;
    commandLineChipErase = request.chipErase;
    commandLineProgSonst = request.givenProgrammer;
    commandLineLock = request.givenLock;
    commandLineNamed = request.givenNamed;
    SDebug::instance().print(SString("Worker::burn(..) ") + request.text());
    brenne();
    return lastOutcome;
}

void Worker::noteStop(StopWord word)
{
    if (stopNoted)
        return;
    stopNoted = true;
    stopWord = word;
}

bool Worker::programmerAnswered()
{
    // A counter that could not be taken or advanced refuses the burn before its first byte
    // (a lot that has run out says so itself).
    if (production && !production->programmerAnswered()) {
        noteStop(StopWord::refused);
        return false;
    }
    return true;
}

void Worker::confirmOwnWrite(bool ok, int flashBytes, int eepromBytes)
{
    if (!production)
        return;
    production->confirmWritten("flash", ok ? -1 : flashBytes);
    production->confirmWritten("eeprom", ok ? -1 : eepromBytes);
}

bool Worker::askChipErase(bool thenBurn)
{
    SString text = lockedText();
    // The line says "Error: ..."; the question begins with what is.
    const int colon = text.findChar(':');
    if (colon >= 0 && colon < 12)
        text = text.mid(colon + 1);
    text.trim();
    text += "\r\n\r\n";
    text += thenBurn ? "~~askEraseAndBurn~~Den Chip jetzt l\xF6schen (Flash und EEPROM werden gel\xF6scht) und dann "
                       "brennen?~~Erase the chip now (flash and EEPROM are erased) and then burn?"
                     : "~~askErase~~Den Chip jetzt l\xF6schen? Flash und EEPROM werden gel\xF6scht.~~Erase the chip now? "
                       "Flash and EEPROM are erased.";
    return messageBox(text, "~~chipEraseTitle~~Chip l\xF6schen~~Chip erase", MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING) ==
           IDYES;
}

int Worker::chipErase()
{
    const PossibleBoard board = *options.boards.getBoard(config.getPriorityValue("board"));
    if (ProgrammerWay::of(board.progType).progType != nullptr)
        return 0;
    eraseBeforeBurn = true;
    const bool ok = brenneDude(board, Images(), FuseSet());
    eraseBeforeBurn = false;
    return ok ? 1 : 0;
}

SString Worker::commandLineHint()
{
    // A UPDI, TPI or PDI part's bytes go by name (the request knows which family it burns).
    if (lastRequest.part.named)
        return "~~fuseQuestionHintNamed~~Auf der Kommandozeile schreiben -F und -l die Konfigurations- und Lock-Bytes "
               "ohne diese Frage.~~On the command line, -F and -l write the configuration and lock bytes without this "
               "question.";
    return "~~fuseQuestionHint~~Auf der Kommandozeile schreiben -fl, -fh, -fe und -l die Fuse- und Lock-Bytes ohne "
           "diese Frage.~~On the command line, -fl, -fh, -fe and -l write the fuse and lock bytes without this question.";
}

bool Worker::confirmedOnCommandLine(const FuseSet::Byte& byte)
{
    // -confirm names bytes as avrdude does ("hfuse", "lock", "syscfg0") or as the fuse editor
    // shows a named part's byte ("SYSCFG0"), in any case.
    const SString shown = ConfigWarnings::shownName(config.getPriorityValue("mcu"), byte.name);
    SStringList names;
    names.split(commandLineConfirm, ",", true);
    for (int i = 0; i < names.getCount(); ++i) {
        SString name = names.getAt(i);
        name.trim();
        if (!name.isEmpty() && (name.compare(byte.name, true) == 0 || name.compare(shown, true) == 0))
            return true;
    }
    return false;
}

SString Worker::valueWarningText(const FuseSet::Byte& byte, SString* which)
{
    const SString mcu = config.getPriorityValue("mcu");
    SStringList warnings = ConfigWarnings::of(mcu, byte);
    if (warnings.getCount() == 0)
        return SString();
    SString named = ConfigWarnings::shownName(mcu, byte.name);
    named += " = ";
    named += ConfigWarnings::valueText(byte);
    if (which)
        *which = named;
    return named + ": " + warnings.join(" ");
}

SString Worker::unconfirmedValue(const FuseSet& fuses)
{
    // Nobody answers a batch run's question: a value that cuts off programming or locks the
    // chip is written only when the command line confirms its byte, so that a typing error
    // cannot make a board that only another tool reaches again.
    for (const FuseSet::Byte& byte : fuses) {
        const SString said = valueWarningText(byte, nullptr);
        if (said.isEmpty() || confirmedOnCommandLine(byte))
            continue;
        SString text;
        text.format("~~valueRefused~~Fehler: %1$s Es wurde nichts gebrannt. Nur mit -confirm=%2$s schreibt die "
                    "Kommandozeile diesen Wert.~~Error: %1$s Nothing was burnt. The command line writes this value "
                    "only with -confirm=%2$s.",
                    said.c_str(), byte.name.c_str());
        return text;
    }
    return SString();
}

bool Worker::confirmValueWarnings(const FuseSet& fuses)
{
    // The general question above may be left out ("without asking"); a value that cuts off
    // programming or locks the chip always asks its own, as the fuse editor does. A batch
    // run has refused such a value unless -confirm named its byte: it writes it, saying what
    // it does.
    for (const FuseSet::Byte& byte : fuses) {
        SString which;
        const SString said = valueWarningText(byte, &which);
        if (said.isEmpty())
            continue;
        if (isBatchMode() && confirmedOnCommandLine(byte)) {
            outputManager.outLine(SString().format("~~valueWarningLine~~Warnung: %1$s~~Warning: %1$s", said.c_str()));
            continue;
        }
        SString text = said;
        text += "\r\n\r\n";
        text += "~~fuseWarningAsk~~Trotzdem schreiben?~~Write anyway?";
        if (messageBox(text, "~~warning~~Warnung", MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING) == IDYES)
            continue;
        SString line;
        line.format("~~valueQuestionNo~~Die Frage vor dem Schreiben von %1$s wurde mit Nein beantwortet: Es wurde "
                    "nichts gebrannt.~~The question before writing %1$s was answered No: nothing was burnt.",
                    which.c_str());
        outputManager.outError(line);
        if (isBatchMode())
            outputManager.outError(commandLineHint());
        return false;
    }
    return true;
}

void Worker::showRunOutcome(bool ok)
{
    if (ok) {
        outputManager.outHtmlLine("\n<font style=\"font-size:16pt;font-family:Arial;font-weight:900;\">OK</font>");
        outputManager.setState(OutputManager::STATE_SUCCESS);
    } else {
        outputManager.setState(OutputManager::STATE_FAILURE);
    }
}
