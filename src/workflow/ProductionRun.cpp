#include "ProductionRun.h"

#include "AvrMcuXml.h"
#include "BurnLog.h"
#include "FuseSet.h"
#include "Images.h"
#include "PossibleBoard.h"
#include "ProgrammerWay.h"
#include "SDebug.h"
#include "SRegExp.h"
#include "SStringList.h"
#include "SXmlTag.h"
#include "Worker.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

Images::Memory* memoryOf(Images& images, const SString& name)
{
    if (name == "flash")
        return &images.flash;
    if (name == "eeprom")
        return &images.eeprom;
    if (name == "userrow")
        return &images.userrow;
    return nullptr;
}

const Images::Memory* memoryOf(const Images& images, const SString& name)
{
    return memoryOf(const_cast<Images&>(images), name);
}

// The bytes of the memory the controller has; 0 when it has none (a user row only on a UPDI
// part), -1 when the database cannot say.
int capacityOf(const SString& memory, const SString& mcu)
{
    AvrMcuXml& database = AvrMcuXml::instance();
    if (!database.init() || !database.findPartByName(mcu)->isValid())
        return -1;
    if (memory == "flash")
        return database.getFlashSize(mcu);
    if (memory == "eeprom")
        return database.getEepromSize(mcu);
    SXmlTag* part = database.findPartByName(mcu);
    SString interface = part->getChild("ADMIN")->getChild("INTERFACE")->getText();
    interface.trim();
    if (interface != "UPDI")
        return 0;
    return part->getChild("USERROW")->getText().toInt();
}

// The protocol without markup, as a line of the log.
SString plainLine(const SString& text)
{
    SString plain = SRegExp().replace(text, "/<[^>]*>/", "");
    plain.replace("&nbsp;", " ");
    plain.replace("&lt;", "<");
    plain.replace("&gt;", ">");
    plain.replace("&amp;", "&");
    plain.replace("\r", "");
    SStringList lines;
    lines.split(plain, "\n");
    SString joined;
    for (int i = 0; i < lines.getCount(); ++i) {
        SString line;
        line.append(lines.getAt(i));
        line.trim();
        if (line.isEmpty())
            continue;
        if (!joined.isEmpty())
            joined += " | ";
        joined.append(line);
    }
    return joined;
}

// The last line of a text that says something.
SString lastLine(const SString& text)
{
    SString plain = plainLine(text);
    const int bar = plain.findLast(" | ");
    if (bar < 0)
        return plain;
    SString last;
    last.append(plain.getBuffer() + bar + 3);
    return last;
}

BurnLog::Image imageOf(const Images::Memory& memory)
{
    BurnLog::Image image;
    if (!memory.isChosen() || memory.size() == 0)
        return image;
    image.burnt = true;
    image.bytes = memory.size();
    image.sha256 = BurnLog::sha256(memory.image.getBuffer(), size_t(memory.size()));
    return image;
}

} // namespace

ProductionRun::ProductionRun(Worker& owner) : worker(owner)
{
    startTime = std::chrono::system_clock::now();
    startClock = std::chrono::steady_clock::now();
    ZentrimConfig& config = worker.config;
    serialWanted = config.getValue("chkSerial") == "TRUE";
    logWanted = config.getValue("chkLog") == "TRUE" && !config.getValue("logFile").isEmpty();
    counterFile.append(config.getValue("serialFile"));
    logFile.append(config.getValue("logFile"));
}

bool ProductionRun::check(const Images& images, const SString& mcu)
{
    if (!serialWanted)
        return true;
    ZentrimConfig& config = worker.config;
    SString error;
    SString formatText = config.getValue("serialFormat");
    if (formatText.isEmpty())
        formatText = "u32le";
    bool good = true;
    // Each says where the user gives the value: the command line's option, or the window's field.
    const bool window = !worker.isBatchMode();
    if (counterFile.isEmpty() && window) {
        error = "~~serialNoCounterField~~Es ist keine Z\xE4hlerdatei f\xFCr die Seriennummern gew\xE4hlt (Seite "
                "Dateien, Feld \"Z\xE4hlerdatei\").~~No counter file is chosen for the serial numbers (Files page, "
                "field \"Counter file\").";
        good = false;
    } else if (counterFile.isEmpty()) {
        error = "~~serialNoCounter~~Es ist keine Z\xE4hlerdatei f\xFCr die Seriennummern gew\xE4hlt (-sn).~~No counter "
                "file is chosen for the serial numbers (-sn).";
        good = false;
    } else if (config.getValue("serialPlace").isEmpty() && window) {
        error = "~~serialNoPlaceField~~Es ist nicht gesagt, wohin die Seriennummer kommt (Seite Dateien, Feld "
                "\"Wohin\", etwa eeprom:0x10).~~It is not said where the serial number goes (Files page, field "
                "\"Where\", such as eeprom:0x10).";
        good = false;
    } else if (config.getValue("serialPlace").isEmpty()) {
        error = "~~serialNoPlace~~Es ist nicht gesagt, wohin die Seriennummer kommt (-sna=eeprom:0x10).~~It is not said "
                "where the serial number goes (-sna=eeprom:0x10).";
        good = false;
    }
    good = good && SerialNumber::parsePlace(config.getValue("serialPlace"), place, error) &&
           SerialNumber::parseFormat(formatText, format, error);
    uint64_t next = 0;
    good = good && SerialNumber::peek(counterFile, next, error);
    std::vector<uint8_t> bytes;
    good = good && SerialNumber::encode(format, next, bytes, error);
    const uint64_t size = uint64_t(SerialNumber::sizeOf(format));
    const uint64_t end = uint64_t(place.address) + size;
    if (good) {
        const int capacity = capacityOf(place.memory, mcu);
        if (capacity == 0) {
            error.format(SString("~~serialNoUserRow~~Der %s hat keine User Row, die Zentrim beschreiben kann (nur "
                                 "UPDI-Controller).~~The %s has no user row Zentrim can write (UPDI controllers only).")
                             .c_str(),
                         mcu.c_str(), mcu.c_str());
            good = false;
        } else if (capacity > 0 && end > uint64_t(capacity)) {
            error.format(SString("~~serialOutside~~Die Seriennummer (%llu Bytes ab %s 0x%X) reicht \xFC" "ber das Ende "
                                 "des Speichers des %s (%d Bytes).~~The serial number (%llu bytes from %s 0x%X) reaches "
                                 "beyond the end of the memory of the %s (%d bytes).")
                             .c_str(),
                         (unsigned long long)size, place.memory.c_str(), place.address, mcu.c_str(), capacity,
                         (unsigned long long)size, place.memory.c_str(), place.address, mcu.c_str(), capacity);
            good = false;
        }
    }
    const Images::Memory* memory = good ? memoryOf(images, place.memory) : nullptr;
    if (memory && memory->isChosen() && memory->size() > 0) {
        // The bytes the file gives; a file that says nothing of them gives its whole image.
        ImageSpans given = memory->spans;
        if (given.isEmpty())
            given.add(0, uint32_t(memory->size()));
        if (given.intersects(place.address, uint32_t(end))) {
            error.format(SString("~~serialOverlap~~Die Seriennummer (%s 0x%X bis 0x%llX) \xFC" "berschneidet Bytes "
                                 "der Datei '%s'.~~The serial number (%s 0x%X to 0x%llX) overlaps bytes of the file "
                                 "'%s'.")
                             .c_str(),
                         place.memory.c_str(), place.address, (unsigned long long)(end - 1), memory->file.c_str(),
                         place.memory.c_str(), place.address, (unsigned long long)(end - 1), memory->file.c_str());
            good = false;
        }
    }
    if (good)
        return true;
    SString line("~~serialError~~Fehler bei der Seriennummer: ~~Error in the serial number: ");
    line.append(error);
    worker.outputManager.outError(line);
    worker.outputManager.outError("~~nothingBurnt~~Es wurde nichts gebrannt.~~Nothing was burnt.");
    return false;
}

bool ProductionRun::takeSerial(Images& images)
{
    if (!serialWanted)
        return true;
    SString error;
    uint64_t next = 0;
    std::vector<uint8_t> bytes;
    if (!SerialNumber::take(counterFile, next, error)) {
        SString line("~~serialNotTaken~~Fehler: Es konnte keine Seriennummer vergeben werden: ~~Error: no serial "
                     "number could be given: ");
        line.append(error);
        worker.outputManager.outError(line);
        worker.outputManager.outError("~~nothingBurnt~~Es wurde nichts gebrannt.~~Nothing was burnt.");
        return false;
    }
    // From here on the number is used: the counter has gone past it.
    taken = true;
    number = next;
    if (!SerialNumber::encode(format, next, bytes, error)) {
        SString line("~~serialError~~Fehler bei der Seriennummer: ~~Error in the serial number: ");
        line.append(error);
        worker.outputManager.outError(line);
        worker.outputManager.outError("~~nothingBurnt~~Es wurde nichts gebrannt.~~Nothing was burnt.");
        return false;
    }
    merge(images, place.memory, place.address, bytes,
          SString("~~serialSource~~Seriennummer~~serial number"));
    SString line;
    line.format(SString("~~serialLine~~Seriennummer %s (%s 0x%X, %d Bytes)~~Serial number %s (%s 0x%X, %d bytes)")
                    .c_str(),
                SerialNumber::shown(format, next).c_str(), place.memory.c_str(), place.address, int(bytes.size()),
                SerialNumber::shown(format, next).c_str(), place.memory.c_str(), place.address, int(bytes.size()));
    worker.outputManager.outLine(line);
    SDebug::instance().printf("ProductionRun::takeSerial(..) %llu", (unsigned long long)next);
    return true;
}

SString ProductionRun::signatureText(const SString& given)
{
    SString text = SRegExp().replace(given, "/0x/i", "");
    std::string digits;
    for (int i = 0; i < text.getLength(); ++i) {
        const char c = text.charAt(i);
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += char(std::toupper(static_cast<unsigned char>(c)));
    }
    SString out;
    if (digits.size() == 6)
        out.append(digits.c_str());
    else
        out.append(given);
    out.trim();
    return out;
}

void ProductionRun::merge(Images& images, const SString& memoryName, uint32_t address, const std::vector<uint8_t>& bytes,
                          const SString& label)
{
    Images::Memory* memory = memoryOf(images, memoryName);
    if (!memory || bytes.empty())
        return;
    if (!memory->isChosen()) {
        memory->file = label;
        memory->image.setSize(0);
        memory->spans.clear();
    } else if (memory->spans.isEmpty() && memory->size() > 0) {
        // A file that said nothing of its addresses gives its whole image.
        memory->spans.add(0, uint32_t(memory->size()));
    }
    const uint32_t end = address + uint32_t(bytes.size());
    const int oldSize = memory->size();
    if (int(end) > oldSize) {
        memory->image.setSize(int(end));
        for (int i = oldSize; i < int(end); ++i)
            memory->image.setAt(i, 0xFF);
    }
    std::memcpy(memory->image.getBuffer() + address, bytes.data(), bytes.size());
    memory->spans.add(address, end);
    memory->plain = false;
}

bool ProductionRun::finish(const PossibleBoard& board, const Images& images, const FuseSet& fuses, bool ok)
{
    ProductionTally& tally = worker.productionTally;
    ok ? ++tally.done : ++tally.failed;
    tally.runSerial = SString();
    if (taken)
        tally.runSerial.append(SerialNumber::shown(format, number));
    if (taken) {
        tally.lastSerial = SString();
        tally.lastSerial.append(SerialNumber::shown(format, number));
    }
    if (!logWanted)
        return true;

    ZentrimConfig& config = worker.config;
    BurnLog::Entry entry;
    entry.start = startTime;
    entry.host = BurnLog::hostName();
    entry.version.append(ZENTRIM_VERSION);
    entry.board.append(config.getValue("boardSonst") == "TRUE" ? SString("sonst") : config.getPriorityValue("board"));
    const ProgrammerWay& way = ProgrammerWay::of(board.progType);
    entry.programmer.append(way.progType ? board.progType : board.progSubType);
    entry.port.append(worker.getPort(board.id));
    entry.controller.append(config.getPriorityValue("mcu"));
    entry.signature.append(worker.burnSignature);
    entry.flash = imageOf(images.flash);
    entry.eeprom = imageOf(images.eeprom);
    entry.userrow = imageOf(images.userrow);
    for (const FuseSet::Byte& byte : fuses) {
        SString value;
        value.format("0x%02X", byte.value);
        for (size_t i = 1; i < byte.wide.size(); ++i)
            value.appendFormat(",0x%02X", byte.wide[i]);
        entry.bytes.emplace_back(byte.name, value);
    }
    entry.hasSerial = taken;
    entry.serial = number;
    if (taken && format.kind == SerialNumber::Format::TEXT)
        entry.serialText = SerialNumber::shown(format, number);
    if (ok) {
        entry.result = "ok";
    } else {
        entry.result = plainLine(worker.outputManager.runErrors());
        if (entry.result.isEmpty())
            entry.result = lastLine(worker.outputManager.runText());
        if (entry.result.isEmpty())
            entry.result = "~~burnFailed~~Brennen fehlgeschlagen~~burn failed";
    }
    entry.exitCode = ok ? 0 : 1;
    entry.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - startClock).count();

    SString error;
    if (BurnLog::append(logFile, BurnLog::line(entry), error))
        return true;
    worker.outputManager.outError(error);
    return false;
}
