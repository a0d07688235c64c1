/*
 * Settles the settings a burn depends on and gathers them, with what the command line gave, into
 * one comparable value. make works in a fixed order: it first writes corrected values back into
 * the Worker's settings, then fills the request by reading them again, so a rule added below the
 * reads would not reach the request. The ELF functions read files and report what should change,
 * and make alone applies that to the settings. Comparison goes through text, so a field counts in
 * it only when text lists it.
 */
#include "BurnRequest.h"

#include "AvrMcuXml.h"
#include "ElfConfigBytes.h"
#include "FuseByteTable.h"
#include "FuseSet.h"
#include "InputFile.h"
#include "PossibleOptions.h"
#include "SMapStringToString.h"
#include "SMem.h"
#include "SXmlTag.h"
#include "Worker.h"
#include "ZentrimConfig.h"

#include <iterator>

namespace {

// The last characters of a name in lower case ("elf" of "Prog.ELF").
SString endingOf(const SString& name, int count)
{
    SString ending = name.right(count);
    ending.toLower();
    return ending;
}

} // namespace

void BurnRequest::settleBoard(const std::function<SString(const char* key)>& get,
                              const std::function<void(const char* key, const SString& value)>& set)
{
    // The second test makes a repeated call work: the first call replaces "sonst" by the
    // programmer's id, and after that only boardSonst tells where the board came from. With
    // progSonst "usbasp", board "sonst" becomes "usbasp"; a later call with another progSonst
    // replaces it again. While boardSonst is "TRUE" the board is overwritten whatever it names, so
    // a caller choosing a listed board has to reset it first.
    if (get("board") == "sonst" || get("boardSonst") == "TRUE") {
        set("boardSonst", "TRUE");
        set("board", get("progSonst"));
    } else {
        set("boardSonst", "FALSE");
    }
}

BurnRequest BurnRequest::make(Worker& worker, const CommandLineChoices& given, bool takeElfFile)
{
    ZentrimConfig& config = worker.config;
    // The controller as the list spells it; one the list does not know stays as given.
    const SString chosenMcu = config.getPriorityValue("mcu");
    if (!chosenMcu.isEmpty()) {
        // A missing or invalid part gives an empty name and leaves the setting alone. The
        // comparison lets a change of spelling through, but not a part of a different name.
        SXmlTag* part = AvrMcuXml::instance().getPart(chosenMcu);
        const SString name = part && part->isValid() ? part->getAttribute("mcu") : SString();
        if (!name.isEmpty() && name.compare(chosenMcu, true) == 0)
            config.setValue("mcu", name);
    }
    // avrdude's programmer as avrdude.conf spells its id.
    const SString progSonst = config.getPriorityValue("progSonst");
    if (!progSonst.isEmpty()) {
        SMapStringToString programmers;
        worker.options.getDudeProgrammers(programmers);
        // The first id that matches is taken. An id that is not among avrdude's programmers stays
        // as it was typed.
        for (int i = 0; i < programmers.getCount(); ++i)
            if (programmers.getKeyAt(i)->compare(progSonst, true) == 0) {
                config.setValue("progSonst", *programmers.getKeyAt(i));
                break;
            }
    }
    // This has to follow the programmer's spelling above, because it copies progSonst into board.
    settleBoard([&config](const char* key) { return config.getPriorityValue(key); },
                [&config](const char* key, const SString& value) { config.setValue(key, value); });

    const SString flash = config.getPriorityValue("dateiFlash");
    if (takeElfFile) {
        const ElfFileChoice elf = elfFileChoice(flash, given, config.getPriorityValue("dateiEEprom"));
        if (elf.takeEeprom) {
            config.setValue("dateiEEprom", flash);
            config.setValue("chkEEprom", "TRUE");
        } else if (elf.untickEeprom) {
            config.setValue("chkEEprom", "FALSE");
        }
        // chkFuse is ticked inside the loop, so an ELF file that brings no bytes leaves the fuse
        // settings as they are.
        for (const ElfByte& byte : elf.bytes) {
            config.setValue("chkFuse", "TRUE");
            config.setValue(byte.check, "TRUE");
            config.setValue(byte.field, byte.value);
        }
    }

    // The family question, asked once: a UPDI, TPI or PDI part's bytes go by name, in the
    // part's order.
    BurnRequest request;
    // The controller is read again here, since its spelling may have been corrected above; the
    // family is then asked with the settled name.
    request.mcu = config.getPriorityValue("mcu");
    request.part = PartFamily::of(request.mcu);
    if (request.part.named) {
        const SString named = inPartOrder(request.part, config.getPriorityValue("fusesByName"));
        if (!(named == config.getPriorityValue("fusesByName")))
            config.setValue("fusesByName", named);
    }

    request.board = config.getPriorityValue("board");
    request.otherProgrammer = config.getValue("boardSonst") == "TRUE";
    request.programmer = config.getPriorityValue("progSonst");
    // The port belongs to the settled board, so board must be filled before it.
    request.port = worker.getPort(request.board);
    request.writeFlash = config.getValue("chkFlash") == "TRUE";
    request.flashFile = config.getValue("dateiFlash");
    request.writeEeprom = config.getValue("chkEEprom") == "TRUE";
    request.eepromFile = config.getValue("dateiEEprom");
    request.writeFuses = config.getRunChoice("chkFuse") == "TRUE";
    // The request has four places for these bytes, so kFuseBytes must not grow beyond four entries
    // without enlarging fuses.
    for (size_t i = 0; i < std::size(kFuseBytes); ++i) {
        request.fuses[i].chosen = config.getRunChoice(kFuseBytes[i].check) == "TRUE";
        request.fuses[i].value = config.getRunChoice(kFuseBytes[i].setting);
    }
    request.namedBytes = config.getRunChoice("fusesByName");
    request.serial = config.getValue("chkSerial") == "TRUE";
    request.counterFile = config.getValue("serialFile");
    request.serialPlace = config.getValue("serialPlace");
    request.serialFormat = config.getValue("serialFormat");
    request.serialLast = config.getValue("serialLast");
    request.log = config.getValue("chkLog") == "TRUE";
    request.logFile = config.getValue("logFile");
    request.lot = config.getValue("lot");
    request.operatorName = config.getValue("operator");
    request.chipErase = worker.commandLineChipErase;
    request.givenProgrammer = worker.commandLineProgSonst;
    request.givenLock = worker.commandLineLock;
    request.givenNamed = worker.commandLineNamed;
    request.given = given;
    return request;
}

bool BurnRequest::operator==(const BurnRequest& other) const
{
    return text() == other.text();
}

SString BurnRequest::text() const
{
    SString out;
    auto add = [&out](const char* name, const SString& value) {
        out += name;
        out += "=";
        out += value;
        out += "\n";
    };
    auto flag = [&add](const char* name, bool value) { add(name, value ? "TRUE" : "FALSE"); };
    add("board", board);
    flag("otherProgrammer", otherProgrammer);
    add("programmer", programmer);
    add("port", port);
    add("mcu", mcu);
    flag("namedPart", part.named);
    flag("writeFlash", writeFlash);
    add("flashFile", flashFile);
    flag("writeEeprom", writeEeprom);
    add("eepromFile", eepromFile);
    flag("writeFuses", writeFuses);
    // The value is listed for an unchosen byte too, so two requests that differ only there are not
    // equal.
    for (size_t i = 0; i < std::size(kFuseBytes); ++i)
        add(kFuseBytes[i].name, SString(fuses[i].chosen ? "chosen " : "not chosen ") + fuses[i].value);
    add("namedBytes", namedBytes);
    flag("chipErase", chipErase);
    flag("serial", serial);
    add("counterFile", counterFile);
    add("serialPlace", serialPlace);
    add("serialFormat", serialFormat);
    add("serialLast", serialLast);
    flag("log", log);
    add("logFile", logFile);
    add("lot", lot);
    add("operator", operatorName);
    add("givenProgrammer", givenProgrammer);
    add("givenLock", givenLock);
    add("givenNamed", givenNamed);
    flag("keepFuses", given.keepFuses);
    flag("keepEeprom", given.keepEeprom);
    add("fuseChecks", given.fuseChecks);
    return out;
}

// At most one of the two EEPROM flags is set. If the new ELF file has no EEPROM data and the
// current EEPROM file is "old.elf", that one is unticked; a current "data.eep" stays ticked as it
// was. With keepEeprom neither flag is set, but the fuse and lock bytes are still looked up.
BurnRequest::ElfFileChoice BurnRequest::elfFileChoice(const SString& path, const CommandLineChoices& given,
                                                      const SString& currentEeprom)
{
    ElfFileChoice choice;
    if (endingOf(path, 3) != "elf")
        return choice;
    // An EEPROM file the command line named stays (the burn says that the ELF file's data is
    // left out).
    if (!given.keepEeprom && elfHasEeprom(path))
        choice.takeEeprom = true;
    else if (!given.keepEeprom && endingOf(currentEeprom, 4) == ".elf")
        choice.untickEeprom = true;
    choice.bytes = elfBytesTaken(path, given);
    return choice;
}

std::vector<BurnRequest::ElfByte> BurnRequest::elfBytesTaken(const SString& path, const CommandLineChoices& given)
{
    // The semicolons on both sides make sure that a whole name matches, not a part of a longer
    // one; fuseChecks must therefore begin and end with one.
    auto fromCommandLine = [&given](const char* check) {
        return given.keepFuses && given.fuseChecks.find(SString(";") + check + ";") >= 0;
    };
    auto hexOf = [](const SMem& block, int index) {
        SString text;
        text.format("%02X", block.getAt(index));
        return text;
    };
    std::vector<ElfByte> taken;
    // A section that cannot be read is set to size 0, so the bounds test below takes nothing from
    // it.
    SMem fuseSection(0u);
    if (!InputFile::getBinaryData(path, "fuse", fuseSection))
        fuseSection.setSize(0);
    SMem lockSection(0u);
    if (!InputFile::getBinaryData(path, "lock", lockSection))
        lockSection.setSize(0);
    // A negative elfOffset marks the byte that comes from the start of the lock section; the
    // others index the fuse section. With a fuse section of two bytes, offsets 0 and 1 are taken
    // and offset 2 is passed over.
    for (const FuseByteEntry& byte : kFuseBytes) {
        const SMem& section = byte.elfOffset < 0 ? lockSection : fuseSection;
        const int at = byte.elfOffset < 0 ? 0 : byte.elfOffset;
        if (at < section.getSize() && !fromCommandLine(byte.check))
            taken.push_back({byte.check, byte.setting, hexOf(section, at)});
    }
    return taken;
}

bool BurnRequest::elfHasEeprom(const SString& path)
{
    SMem eeprom(0u);
    // A section that can be read but is empty counts as no EEPROM data.
    return InputFile::getBinaryData(path, "eeprom", eeprom) && eeprom.getSize() > 0;
}

SString BurnRequest::inPartOrder(const PartFamily& part, const SString& text)
{
    FuseSet given;
    SString error;
    if (!FuseSet::parse(text, given, error))
        return SString();
    const std::vector<ElfConfigBytes::NamedField> fields = ElfConfigBytes::fieldsOf(part);
    SString out;
    auto add = [&out](const SString& entry) {
        if (!out.isEmpty())
            out += ";";
        out += entry;
    };
    // The part's fields drive the outer loop, which gives the order: "lock=0xC5;bodcfg=0x54" comes
    // out with bodcfg first when the part lists it first. Of several bytes with the same name, the
    // first is used.
    for (const ElfConfigBytes::NamedField& field : fields)
        for (const FuseSet::Byte& byte : given)
            if (byte.name == field.key) {
                add(field.key + "=" + FuseSet::fieldValue(FuseSet::fieldText(byte), field.size));
                break;
            }
    // The second pass appends the bytes that match no field of the part, in the order given, so
    // that none of them is lost.
    for (const FuseSet::Byte& byte : given) {
        bool shown = false;
        for (const ElfConfigBytes::NamedField& field : fields)
            shown = shown || byte.name == field.key;
        if (shown)
            continue;
        FuseSet one;
        // An empty wide means that the byte's single value counts.
        one.add(byte.name, byte.wide.empty() ? std::vector<uint8_t>{byte.value} : byte.wide);
        add(one.text());
    }
    return out;
}
