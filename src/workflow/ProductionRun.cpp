/*
 * Takes one burn from the checks before it to the records after it. The constructor copies the
 * settings and registers the object with the worker; check then opens the log and the database and
 * tries out the serial number without using one up. Once the programmer answers,
 * programmerAnswered takes the number, leaves an intent record and merges the number's bytes into
 * the images, and confirmWritten notes what a memory received. The last step, finish, updates the
 * worker's tally and writes the end to the database and the log. The members taken, writing,
 * lotDone and logRefusal carry the state between these steps, so their order matters.
 */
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

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>

namespace {

// Gives a pointer into the caller's images, so merge changes them in place. An unknown name gives
// nullptr, which merge turns into a refusal.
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

// The bytes of the memory the controller has; 0 when it has none (a user row only on a UPDI
// part), -1 when the database cannot say.
int capacityOf(const SString& memory, const PartFamily& family)
{
    const SString& mcu = family.mcu;
    AvrMcuXml& database = AvrMcuXml::instance();
    // Asked first so that -1 (part unknown) stays apart from 0 (no such memory): check refuses on
    // 0 but goes on with a wide limit on -1.
    if (!database.findPartByName(mcu)->isValid())
        return -1;
    if (memory == "flash")
        return database.getFlashSize(mcu);
    if (memory == "eeprom")
        return database.getEepromSize(mcu);
    // Whatever is neither flash nor eeprom is treated as the user row from here on, so a new
    // memory name needs its own branch above.
    if (family.interface != "UPDI")
        return 0;
    return database.getUserRowSize(mcu);
}

// The protocol as a line of the log. The output keeps what a run said as text (markup as the
// text it shows), so a "<" in it is a character of a name or a message, never a tag.
SString plainLine(const SString& text)
{
    SString plain;
    plain.append(text);
    plain.replace("\r", "");
    SStringList lines;
    lines.split(plain, "\n");
    SString joined;
    // Lines are trimmed and empty ones dropped before the rest are joined: "a\r\n\n b \n" becomes
    // "a | b". lastLine relies on exactly this separator.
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
    // The separator is three characters long, hence + 3: "a | b" has it at 1, and the copy starts
    // at 4 with "b".
    SString last;
    last.append(plain.getBuffer() + bar + 3);
    return last;
}

// A memory with no file, or with an empty one, gives a default Image. The checksum covers the
// whole image buffer, so after merge it includes the serial number, unlike the firmware checksum
// made in check.
BurnLog::Image imageOf(const Images::Memory& memory)
{
    BurnLog::Image image;
    if (!memory.isChosen() || memory.size() == 0)
        return image;
    image.burnt = true;
    image.bytes = memory.givenBytes();
    image.sha256 = BurnLog::sha256(memory.image.getBuffer(), size_t(memory.size()));
    return image;
}

// A decimal number, the whole text; false for anything else.
// What a number given by the user holds.
enum class Decimal { number, noNumber, tooLarge };

// Surrounding blanks are allowed, but a sign, a blank inside or an empty text is noNumber. The
// value is written only when the result is Decimal::number, so a caller's default survives a bad
// text.
Decimal decimalNumber(const SString& text, uint64_t& value)
{
    SString digits;
    digits.append(text);
    digits.trim();
    if (digits.isEmpty())
        return Decimal::noNumber;
    uint64_t number = 0;
    // Overflow does not end the loop: the remaining characters are still looked at, so a long text
    // with a letter at its end is noNumber and not tooLarge.
    bool fits = true;
    for (int i = 0; i < digits.getLength(); ++i) {
        const char c = digits.charAt(i);
        if (c < '0' || c > '9')
            return Decimal::noNumber;
        const uint64_t digit = uint64_t(c - '0');
        // Tests before multiplying, because an unsigned overflow would wrap unnoticed. With number
        // 1844674407370955161 the digit 5 still fits (the limit is 1844674407370955161), while the
        // digit 6 lowers the limit to 1844674407370955160 and is refused.
        fits = fits && number <= (UINT64_MAX - digit) / 10;
        if (fits)
            number = number * 10 + digit;
    }
    if (!fits)
        return Decimal::tooLarge;
    value = number;
    return Decimal::number;
}

// The user's own text of a setting (no translation).
SString settingText(ZentrimConfig& config, const char* key)
{
    SString text;
    text.append(config.getValue(key));
    text.trim();
    return text;
}

// The lot's totals as the database's rows count them (the lot's rows; without a lot, the
// series'), and with numbers the series' next and last number.
bool tallyFromDb(ProductionDb& db, const SString& series, const SString& lot, bool numbered, uint64_t first,
                 ProductionTally& tally, SString& error)
{
    // Without a lot and without numbers there is nothing to ask for, and the tally keeps the
    // counts it has.
    if (lot.isEmpty() && !numbered)
        return true;
    std::vector<ProductionDb::Row> rows;
    uint64_t next = 0;
    std::optional<uint64_t> last;
    // A lot is counted over whatever series its boards had, so the series is passed only when
    // there is no lot. Both queries come before the first assignment: when one fails, the tally is
    // unchanged.
    if (!db.rows(lot.isEmpty() ? series : SString(), lot, rows, error) ||
        (numbered && !db.peek(series, first, next, last, error)))
        return false;
    tally.done = int(std::count_if(rows.begin(), rows.end(), [](const auto& row) { return row.stop == "none"; }));
    // A row counts as failed only if its word is a known StopWord and failedBoard agrees. A burn
    // that has no end yet is not counted as done, since its stop is "" and not "none".
    tally.failed = int(std::count_if(rows.begin(), rows.end(), [](const auto& row) {
        const std::optional<StopWord> stop = stopWordFromText(row.stop);
        return stop && ProductionRun::failedBoard(*stop);
    }));
    tally.seriesRead = numbered;
    tally.seriesNext = next;
    tally.seriesLast = last;
    return true;
}

} // namespace

// Decides which ends count against the lot. Runs that were refused, got no answer or found the lot
// finished are left out, while wrongPart and locked do count. Both tallyFromDb and finish use it,
// so the database's counts and the local ones follow the same rule.
bool ProductionRun::failedBoard(StopWord stop)
{
    return stop != StopWord::none && stop != StopWord::refused && stop != StopWord::noAnswer &&
           stop != StopWord::lotDone;
}

// Fills the worker's tally from the database outside a burn, over a connection of its own that
// ends with the method. It works on a copy and assigns it at the end, so a failed query leaves the
// shown tally as it was. Without a connection setting it succeeds and changes nothing.
bool ProductionRun::readTally(Worker& worker, SString& error)
{
    ZentrimConfig& config = worker.config;
    const SString connection = settingText(config, "dbConnection");
    if (connection.isEmpty())
        return true;
    const SString lot = settingText(config, "lot");
    SString series;
    series.append(config.getValue("serialFile"));
    const bool numbered = config.getValue("chkSerial") == "TRUE" && !series.isEmpty();
    uint64_t first = 1;
    // A first number that is no valid decimal does not stop the tally; 1 is used instead. A burn
    // is stricter, as checkDb refuses such a text.
    const SString firstText = settingText(config, "serialFirst");
    if (!firstText.isEmpty() && decimalNumber(firstText, first) != Decimal::number)
        first = 1;
    ProductionDb db;
    ProductionTally read = worker.productionTally;
    if (!db.connect(connection, error) || !tallyFromDb(db, series, lot, numbered, first, read, error))
        return false;
    // The lot is stored with the counts because finish compares it with its own lot and sets done
    // and failed back to 0 when they differ.
    read.lot = SString();
    read.lot.append(lot);
    worker.productionTally = read;
    return true;
}

// Reads the settings once, so lot, operator and files stay the same for the whole run even if the
// configuration changes meanwhile. Nothing is opened here; check does that.
ProductionRun::ProductionRun(Worker& owner, const PossibleBoard& burnt) : worker(owner), board(burnt)
{
    // Two clocks: the system clock gives the time of day for the records, the steady one the
    // duration, which a change of the computer's time must not distort.
    startTime = std::chrono::system_clock::now();
    startClock = std::chrono::steady_clock::now();
    ZentrimConfig& config = worker.config;
    serialWanted = config.getValue("chkSerial") == "TRUE";
    logWanted = config.getValue("chkLog") == "TRUE" && !config.getValue("logFile").isEmpty();
    // The same setting serves two purposes: without a database it is the path of the counter file,
    // with one it is the name of the series handed to peek and start.
    counterFile.append(config.getValue("serialFile"));
    logFile.append(config.getValue("logFile"));
    lot = settingText(config, "lot");
    operatorName = settingText(config, "operator");
    dbConnection = settingText(config, "dbConnection");
    worker.production = this;
}

// Unregisters only itself: if a later run has already put its own pointer into the worker, that
// one stays.
ProductionRun::~ProductionRun()
{
    if (worker.production == this)
        worker.production = nullptr;
}

// With nothingBurnt a second line tells the operator that the board was not written. Pass true
// only on paths that end before the first byte.
void ProductionRun::sayError(const SString& line, bool nothingBurnt)
{
    worker.outputManager.outError(line);
    if (nothingBurnt)
        worker.outputManager.outError("~~nothingBurnt~~Es wurde nichts gebrannt.~~Nothing was burnt.");
}

// Runs before the programmer is touched and returns false, with the reason already printed, when
// the burn must not begin. The images are kept by pointer for programmerAnswered and finish, so
// they must live until finish has returned. The number found here is only looked at; the one
// really used is taken later and may be higher if another station was quicker.
bool ProductionRun::check(Images& burnt, const PartFamily& part)
{
    const SString& mcu = part.mcu;
    images = &burnt;
    SString error;
    // The log first: a refusal below is a line of it too.
    if (logWanted && !log.open(logFile, error)) {
        sayError(error, true);
        // Remembered so that finish neither opens the refused log again nor prints the same reason
        // twice.
        logRefusal = error;
        return false;
    }
    // The database next: nothing is burnt that it could not record.
    if (!dbConnection.isEmpty()) {
        int spooled = 0;
        db = std::make_unique<ProductionDb>();
        // Both must succeed: the spool is what finish falls back on when the database is lost
        // during the burn, so it is opened before anything is written to the board.
        if (!db->connect(dbConnection, error) || !db->openSpool(error, spooled)) {
            sayError(error, true);
            return false;
        }
        if (spooled > 0) {
            SString line;
            line.formatPlural(unsigned(spooled),
                              "~~dbSpoolWritten~~%1$d Ergebnis aus der Spool-Datei in die Datenbank geschrieben.~~%1$d "
                              "Ergebnisse aus der Spool-Datei in die Datenbank geschrieben.~~%1$d result from the spool "
                              "file written to the database.~~%1$d results from the spool file written to the database.",
                              spooled);
            worker.outputManager.outLine(line);
        }
    }
    if (serialWanted || logWanted) {
        // The firmware checksum of the lot: the flash as the files give it, without the number.
        if (burnt.flash.isChosen() && burnt.flash.size() > 0) {
            firmware = BurnLog::sha256(burnt.flash.image.getBuffer(), size_t(burnt.flash.size()));
            SString line;
            // The literal is split after \xFC because a hex escape takes in every hex digit that
            // follows, and the "f" of the next syllable is one. The same holds for the other split
            // literals, such as the one before "chstens".
            line.format("~~firmwareChecksum~~Firmware-Pr\xFC" "fsumme (SHA-256, ohne Seriennummer): %1$s~~Firmware "
                        "checksum (SHA-256, without the serial number): %1$s",
                        firmware.c_str());
            worker.outputManager.outLine(line);
        }
    }
    if (!serialWanted)
        return true;
    ZentrimConfig& config = worker.config;
    SString formatText = config.getValue("serialFormat");
    if (formatText.isEmpty())
        formatText = "u32le";
    // From here the first problem found decides: it sets error and clears good, and later steps
    // run only while good is true, so the reason is not overwritten.
    bool good = true;
    const SString lastText = settingText(config, "serialLast");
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
    } else if (!lastText.isEmpty() && decimalNumber(lastText, last) == Decimal::tooLarge) {
        error.format("~~serialLastTooLarge~~Die letzte Nummer des Loses '%1$s' ist zu gro\xDF (h\xF6" "chstens "
                     "18446744073709551615).~~The last number of the lot '%1$s' is too large (at most "
                     "18446744073709551615).",
                     lastText.c_str());
        good = false;
    } else if (!lastText.isEmpty() && decimalNumber(lastText, last) != Decimal::number) {
        error.format("~~serialLastWrong~~Die letzte Nummer des Loses '%1$s' ist keine Dezimalzahl (-snlast=1199)."
                     "~~The last number of the lot '%1$s' is no decimal number (-snlast=1199).",
                     lastText.c_str());
        good = false;
    }
    // The order of the && keeps the parsers from running after an earlier refusal. place and
    // format are members because programmerAnswered uses them again for the real number.
    good = good && SerialNumber::parsePlace(config.getValue("serialPlace"), place, error) &&
           SerialNumber::parseFormat(formatText, format, error);
    // Starting at 0 matters below: if the check fails before a number was read, next > last cannot
    // be true, and the failure is not mistaken for a finished lot.
    uint64_t next = 0;
    // The counter can be taken and advanced, and the lot has a number left.
    if (good && !(db ? checkDb(next, error) : SerialNumber::check(counterFile, last, next, error))) {
        good = false;
        // checkDb sets lotDone itself, since a series may end before the last number set for this
        // run; the comparison covers the counter file. The stop word lets the caller tell a
        // finished lot from an error.
        lotDone = lotDone || next > last;
        if (lotDone)
            worker.noteStop(StopWord::lotDone);
    }
    std::vector<uint8_t> bytes;
    // A trial only: it shows that the coming number can be encoded in the chosen format before a
    // board is begun. The bytes are made anew in programmerAnswered.
    good = good && SerialNumber::encode(format, next, bytes, error);
    const uint64_t size = uint64_t(SerialNumber::sizeOf(format));
    // One past the last byte, added in 64 bits so that a high address cannot wrap round to a small
    // end. Four bytes at 0x3FE end at 0x402, which is refused for a memory of 1024 bytes (0x400).
    const uint64_t end = uint64_t(place.address) + size;
    if (good) {
        const int capacity = capacityOf(place.memory, part);
        if (capacity == 0) {
            error.format("~~serialNoUserRow~~Der %1$s hat keine User Row, die Zentrim beschreiben kann (nur "
                         "UPDI-Controller).~~The %1$s has no user row Zentrim can write (UPDI controllers only).",
                         mcu.c_str());
            // When the part is unknown, 0x1000000 stands in for the size, the same limit merge
            // sets.
            good = false;
        } else if (end > uint64_t(capacity < 0 ? 0x1000000 : capacity)) {
            error.format("~~serialOutside~~Die Seriennummer (%1$llu Bytes ab %2$s 0x%3$X) reicht \xFC" "ber das Ende "
                         "des Speichers des %4$s (%5$d Bytes).~~The serial number (%1$llu bytes from %2$s 0x%3$X) "
                         "reaches beyond the end of the memory of the %4$s (%5$d bytes).",
                         (unsigned long long)size, place.memory.c_str(), place.address, mcu.c_str(), capacity);
            good = false;
        }
    }
    const Images::Memory* memory = good ? memoryOf(burnt, place.memory) : nullptr;
    if (memory && memory->isChosen() && memory->size() > 0) {
        // The bytes the file gives; a file that says nothing of them gives its whole image.
        ImageSpans given = memory->spans;
        if (given.isEmpty())
            given.add(0, uint32_t(memory->size()));
        // The serial number must not replace bytes of the file. Because end is exclusive, a file
        // that covers 0x00 to 0x1F allows a number at 0x20 but not one at 0x1F.
        if (given.intersects(place.address, uint32_t(end))) {
            error.format("~~serialOverlap~~Die Seriennummer (%1$s 0x%2$X bis 0x%3$llX) \xFC" "berschneidet Bytes "
                         "der Datei '%4$s'.~~The serial number (%1$s 0x%2$X to 0x%3$llX) overlaps bytes of the file "
                         "'%4$s'.",
                         place.memory.c_str(), place.address, (unsigned long long)(end - 1), memory->file.c_str());
            good = false;
        }
    }
    if (good)
        return true;
    SString line;
    line.format("~~serialError~~Fehler bei der Seriennummer: %1$s~~Error in the serial number: %1$s", error.c_str());
    sayError(line, true);
    return false;
}

// Builds the part of a log record known at any point of the run; finish adds results, checksums
// and fuses. The serial is filled in only once taken is set, which is why the intent record has to
// put its candidate in by hand.
BurnLog::Entry ProductionRun::entry() const
{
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
    entry.lot.append(lot);
    entry.operatorName.append(operatorName);
    entry.firmwareSha256 = firmware;
    entry.hasSerial = taken;
    entry.serial = number;
    if (taken && format.kind == SerialNumber::Format::TEXT)
        entry.serialText = SerialNumber::shown(format, number);
    return entry;
}

// Called when the programmer has answered and before the first byte is written; false means that
// the burn must not go on. A further call in the same run takes no second number and starts no
// second row, because taken and hasStarted are looked at first. Each refusal sets writing back to
// false, so finish sees a board that was not touched.
bool ProductionRun::programmerAnswered()
{
    writing = true;
    SString error;
    uint64_t next = 0;
    // A burn without a serial number still gets its row. With one, the row is made further down in
    // the same transaction as the number.
    if (db && !serialWanted && !db->hasStarted() && !startDb(next, error)) {
        sayError(error, true);
        writing = false;
        return false;
    }
    if (!serialWanted || taken)
        return true;
    std::vector<uint8_t> bytes;
    if (!images) {
        sayError("~~serialNotChecked~~Fehler: Die Seriennummer wurde vor dem Brennen nicht gepr\xFC" "ft.~~Error: the "
                 "serial number was not checked before the burn.",
                 true);
        writing = false;
        return false;
    }
    // The intent record is written before the counter moves: after a kill the log still says
    // which number went to which port, and a log that takes no line uses up no number. With a
    // database the number and its row are one transaction; the log follows it.
    bool recordFailed = false;
    // For the counter file this is handed to take as a callback, with the number that is about to
    // be given. Returning false stops the taking; recordFailed then tells the code below that the
    // log was the cause and not the counter.
    auto intent = [&](uint64_t candidate, SString& why) {
        if (!logWanted)
            return true;
        BurnLog::Entry record = entry();
        record.hasSerial = true;
        record.serial = candidate;
        if (format.kind == SerialNumber::Format::TEXT)
            record.serialText = SerialNumber::shown(format, candidate);
        recordFailed = !log.append(BurnLog::intentLine(record), why);
        if (recordFailed)
            logRefusal = why;
        return !recordFailed;
    };
    // Both ways leave the number in next. After startDb the log line comes second, as the
    // transaction is already committed; take is given the callback instead, so there the line
    // precedes the move of the counter.
    const bool numbered = db ? startDb(next, error) && intent(next, error)
                             : SerialNumber::take(counterFile, next, error, 30000, last, intent);
    if (!numbered) {
        // Both conditions are needed: startDb sets lotDone also when the series' own last number
        // is lower than this run's, a case in which next > last need not hold.
        if (lotDone || next > last) {
            lotDone = true;
            worker.noteStop(StopWord::lotDone);
        }
        // A log failure is printed as it is; wrapping it in the serial number's message would
        // point the operator to the wrong cause.
        if (recordFailed) {
            sayError(error, true);
        } else {
            SString line;
            line.format("~~serialNotTaken~~Fehler: Es konnte keine Seriennummer vergeben werden: %1$s~~Error: no "
                        "serial number could be given: %1$s",
                        error.c_str());
            sayError(line, true);
        }
        writing = false;
        return false;
    }
    // From here on the number is used: the counter has gone past it.
    taken = true;
    // Stored before encoding and merging, so if one of these fails, the log and the tally still
    // name the number that was used up.
    number = next;
    if (!SerialNumber::encode(format, next, bytes, error) ||
        !merge(*images, place.memory, place.address, bytes, SString("~~serialSource~~Seriennummer~~serial number"))) {
        SString line;
        line.format("~~serialError~~Fehler bei der Seriennummer: %1$s~~Error in the serial number: %1$s",
                    error.c_str());
        sayError(line, true);
        writing = false;
        return false;
    }
    SString line;
    line.formatPlural(bytes.size(),
                      "~~serialLine~~Seriennummer %1$s (%2$s 0x%3$X, %4$d Byte)~~Seriennummer %1$s (%2$s 0x%3$X, %4$d "
                      "Bytes)~~Serial number %1$s (%2$s 0x%3$X, %4$d byte)~~Serial number %1$s (%2$s 0x%3$X, %4$d "
                      "bytes)",
                      SerialNumber::shown(format, next).c_str(), place.memory.c_str(), place.address,
                      int(bytes.size()));
    worker.outputManager.outLine(line);
    SDebug::instance().printf("ProductionRun::programmerAnswered(..) %llu", (unsigned long long)next);
    return true;
}

// Brings a signature into one form: "0x1e950f" becomes "1E950F". The prefix has to go first, as
// its 0 would count as a hex digit and make seven. A text that does not come to exactly six hex
// digits is given back as it was, only trimmed.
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

// Lays bytes over a memory's image and enlarges it where needed. It returns false for an unknown
// memory or an end beyond the limit, before anything is changed; an empty list of bytes is
// accepted and changes nothing. An overlap with bytes of the file is not looked for here but in
// check.
bool ProductionRun::merge(Images& images, const SString& memoryName, uint32_t address, const std::vector<uint8_t>& bytes,
                          const SString& label)
{
    Images::Memory* memory = memoryOf(images, memoryName);
    // No AVR has a memory of 16 MB: an end past it is a wrong place, never an image to grow.
    const uint64_t end = uint64_t(address) + bytes.size();
    if (!memory || end > 0x1000000)
        return false;
    if (bytes.empty())
        return true;
    // A memory without a file starts from an empty image named after the label, so messages and
    // records have a source to show.
    if (!memory->isChosen()) {
        memory->file = label;
        memory->image.setSize(0);
        memory->spans.clear();
    } else if (memory->spans.isEmpty() && memory->size() > 0) {
        // A file that said nothing of its addresses gives its whole image.
        memory->spans.add(0, uint32_t(memory->size()));
    }
    const int oldSize = memory->size();
    if (int(end) > oldSize) {
        memory->image.setSize(int(end));
        // The gap is filled with 0xFF, the value of erased cells, and stays out of the spans. An
        // image of 8 bytes with 4 bytes merged at 0x10 grows to 20: 8 to 15 are filling, and only
        // 16 to 19 are added as given.
        for (int i = oldSize; i < int(end); ++i)
            memory->image.setAt(i, 0xFF);
    }
    std::memcpy(memory->image.getBuffer() + address, bytes.data(), bytes.size());
    memory->spans.add(address, uint32_t(end));
    memory->plain = false;
    return true;
}

// The first call switches finish from assuming whole images to believing only what was confirmed;
// a memory that is not named from then on counts as not burnt. A second call for the same memory
// replaces the earlier count.
void ProductionRun::confirmWritten(const char* memory, int bytes)
{
    counted = true;
    confirmed[memory] = bytes;
}

// Closes the run in a fixed order: the local tally, then the database, whose counts may replace
// the local ones, then the log. The return value speaks for the log alone: true when no log is
// wanted or its line was written. A problem with the database is printed by finishDb and does not
// change it.
bool ProductionRun::finish(const FuseSet& fuses, bool ok, StopWord stop)
{
    ProductionTally& tally = worker.productionTally;
    // The counts belong to one lot, so a change of lot starts them again at zero.
    if (!(tally.lot == lot)) {
        tally.lot = SString();
        tally.lot.append(lot);
        tally.done = tally.failed = 0;
    }
    // A board refused because the lot is done was not touched: it is no failed burn.
    tally.lastLotDone = lotDone && !ok && !writing;
    // A run that never came to its first byte touched no board: the database has no row of
    // it either.
    if (ok)
        ++tally.done;
    else if (writing && failedBoard(stop))
        ++tally.failed;
    // runSerial is emptied for a run without a number, while lastSerial keeps the number given
    // last, so the two can differ.
    tally.runSerial = SString();
    if (taken) {
        tally.runSerial.append(SerialNumber::shown(format, number));
        tally.lastSerial = SString();
        tally.lastSerial.append(SerialNumber::shown(format, number));
        tally.lastFailed = !ok;
    }
    SString result("ok");
    if (!ok) {
        // The reason is looked for in three steps: the errors of the run, else its last line of
        // output, else a general text. A failed run thus has words in its record even if nothing
        // was reported.
        result = plainLine(worker.outputManager.runErrors());
        if (result.isEmpty())
            result = lastLine(worker.outputManager.runText());
        if (result.isEmpty())
            result = "~~burnFailed~~Brennen fehlgeschlagen~~burn failed";
    }
    tally.lastReason = SString();
    if (!ok && !tally.lastLotDone)
        tally.lastReason.append(result);
    // The lot's last number has gone to this board: the station stops here and says so.
    if (taken && number == last)
        worker.outputManager.outLine(SerialNumber::lotDoneText(last, number + 1));
    // What was burnt: nothing when the run ended before its first write; of a way that
    // counts, what it confirmed.
    auto claimed = [this](const char* name, const Images::Memory& memory) {
        BurnLog::Image image = imageOf(memory);
        if (!counted)
            return image;
        const auto said = confirmed.find(name);
        // A memory that was not confirmed counts as 0 bytes and is dropped. A positive count below
        // the image's lowers the bytes: 512 confirmed of 1024 records 512, though the checksum
        // remains that of the whole image. A negative count leaves the image's own number.
        const int bytes = said == confirmed.end() ? 0 : said->second;
        if (bytes == 0)
            return BurnLog::Image();
        if (bytes > 0 && bytes < image.bytes)
            image.bytes = bytes;
        return image;
    };
    // Nothing was burnt when the run ended before its first write, which is also so when no
    // programmer answered, the chip was another or locked (avrdude writes nothing then).
    const bool beforeFirstByte = !ok && (stop == StopWord::refused || stop == StopWord::noAnswer ||
                                         stop == StopWord::wrongPart || stop == StopWord::locked ||
                                         stop == StopWord::lotDone);
    BurnLog::Image flash, eeprom, userrow;
    // The checksums are made only for a record that takes them.
    if (writing && images && !beforeFirstByte && (db || logWanted)) {
        flash = claimed("flash", images->flash);
        eeprom = claimed("eeprom", images->eeprom);
        userrow = claimed("userrow", images->userrow);
    }
    if (db)
        finishDb(stop, (long long)flash.bytes + eeprom.bytes + userrow.bytes);
    if (!logWanted)
        return true;

    BurnLog::Entry record = entry();
    record.signature.append(worker.burnSignature);
    record.flash = flash;
    record.eeprom = eeprom;
    record.userrow = userrow;
    for (const FuseSet::Byte& byte : fuses) {
        SString value;
        value.format("0x%02X", byte.value);
        // The first byte is already in value, so the loop starts at 1; a fuse whose wide holds
        // 0x12 and 0x34, with value 0x12, becomes "0x12,0x34". An empty wide skips the loop.
        for (size_t i = 1; i < byte.wide.size(); ++i)
            value.appendFormat(",0x%02X", byte.wide[i]);
        record.bytes.emplace_back(byte.name, value);
    }
    record.result = result;
    record.stop = ok ? StopWord::none : stop;
    record.exitCode = ok ? 0 : 1;
    record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - startClock).count();

    SString error;
    // A run refused before the check still gets its line; a log the check refused is not
    // tried again.
    if (!log.isOpen() && !logRefusal.isEmpty())
        return false;
    if ((log.isOpen() || log.open(logFile, error)) && log.append(BurnLog::line(record), error))
        return true;
    // A reason said once already is not said again.
    if (!(error == logRefusal))
        worker.outputManager.outError(error);
    return false;
}

// The database's side of the check for a number. It reads the series with peek, so no number is
// used up, and sets next for the trial encoding in check. The member first is set here from the
// settings, and startDb later passes it on, so this has to run before it.
bool ProductionRun::checkDb(uint64_t& next, SString& error)
{
    const SString firstText = settingText(worker.config, "serialFirst");
    const Decimal given = firstText.isEmpty() ? Decimal::number : decimalNumber(firstText, first);
    // An empty setting counts as a number and leaves first at its present value. The highest
    // 64-bit value is refused as well, which is why the message names one less as the limit.
    if (given == Decimal::tooLarge || (given == Decimal::number && first == UINT64_MAX)) {
        error.format("~~serialFirstTooLarge~~Die erste Nummer der Serie '%1$s' ist zu gro\xDF (h\xF6" "chstens "
                     "18446744073709551614).~~The first number of the series '%1$s' is too large (at most "
                     "18446744073709551614).",
                     firstText.c_str());
        return false;
    }
    if (given != Decimal::number) {
        error.format("~~serialFirstWrong~~Die erste Nummer der Serie '%1$s' ist keine Dezimalzahl (-snfirst=1000)."
                     "~~The first number of the series '%1$s' is no decimal number (-snfirst=1000).",
                     firstText.c_str());
        return false;
    }
    std::optional<uint64_t> seriesLast;
    if (!db->peek(counterFile, first, next, seriesLast, error))
        return false;
    // The lower of the two limits holds, and a series without a last number does not restrict the
    // run. With last 1199 and a series that ends at 1150, end is 1150, so a next number of 1151
    // means the lot is done.
    const uint64_t end = std::min(last, seriesLast.value_or(UINT64_MAX));
    if (next > end) {
        error = SerialNumber::lotDoneText(end, next);
        lotDone = true;
        return false;
    }
    return true;
}

// Writes the burn's intent row and, when numbers are wanted, takes the next one in the same
// transaction. True means it is committed and the burn may go on; otherwise error holds the
// reason, and lotDone tells a used-up series from a failure.
bool ProductionRun::startDb(uint64_t& next, SString& error)
{
    ProductionDb::Burn burn;
    burn.numbered = serialWanted;
    burn.series.append(counterFile);
    burn.lot.append(lot);
    burn.operatorName.append(operatorName);
    burn.station = BurnLog::hostName();
    burn.port.append(worker.getPort(board.id));
    burn.mcu.append(worker.config.getPriorityValue("mcu"));
    burn.firmwareSha256 = firmware;
    burn.started = startTime;
    switch (db->start(burn, first, last, next, error)) {
    case ProductionDb::Take::taken:
        return true;
    case ProductionDb::Take::lotDone: {
        lotDone = true;
        std::optional<uint64_t> seriesLast;
        uint64_t after = 0;
        SString ignored;
        // Asked again only for the message: the limit that was reached may be the series' own,
        // which this run does not keep. A failure of this query goes to ignored, so it does not
        // replace the real reason.
        db->peek(counterFile, first, after, seriesLast, ignored);
        error = SerialNumber::lotDoneText(std::min(last, seriesLast.value_or(UINT64_MAX)), after);
        return false;
    }
    case ProductionDb::Take::failed:
        break;
    }
    return false;
}

// Records the end of the burn and prints what became of it. An end that only the spool took is
// reported as an ordinary line, since nothing is lost; only when the spool could not take it
// either is it an error.
void ProductionRun::finishDb(StopWord stop, long long bytesWritten)
{
    bool spooled = false;
    SString error;
    if (!db->finish(stop, bytesWritten, std::chrono::system_clock::now(), spooled, error)) {
        worker.outputManager.outError(error);
        return;
    }
    if (!spooled) {
        // The production mode counts the lot's boards of every station: the database's.
        if (db->isConnected())
            tallyFromDb(*db, counterFile, lot, serialWanted, first, worker.productionTally, error);
        return;
    }
    SString line;
    const std::string file = ProductionDb::spoolFile();
    // Although finish returned true, error is filled here: it says why the database did not take
    // the result.
    line.format("~~dbResultSpooled~~Die Datenbank nimmt das Ergebnis nicht an (%1$s): Es steht in der Spool-Datei "
                "'%2$s' und geht mit dem n\xE4" "chsten Lauf, der die Datenbank erreicht, in sie.~~The database does "
                "not take the result (%1$s): it is kept in the spool file '%2$s' and goes to the database with the "
                "next run that reaches it.",
                error.c_str(), file.c_str());
    worker.outputManager.outLine(line);
}
