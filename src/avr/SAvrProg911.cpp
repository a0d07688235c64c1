/*
 * Programs an AVR controller through a serial programmer that takes one-letter commands and
 * answers with a carriage return or a fixed number of bytes. execute drives a run: it sets up the
 * port, enters programming mode, lets readInfo ask for the programmer's abilities, loads the write
 * images, works through the jobs and leaves the mode. The abilities stored by readInfo decide
 * whether data moves in blocks or singly and how flash is verified. Steps that fail return false
 * and add their text to message, which execute reports at the end. The port pointer is set by
 * execute, so the exchange methods depend on it having run.
 */
#include "SAvrProg911.h"

#include "AvrMcuXml.h"
#include "IspReadForm.h"
#include "McuFile.h"
#include "SComPort.h"
#include "SDebug.h"
#include "SError.h"
#include "SEvent.h"
#include "SEventManager.h"
#include "SFile.h"
#include "SFileFind.h"
#include "SFileSystem.h"
#include "SHexFile.h"
#include "SMem.h"
#include "STime.h"

#include <algorithm>
#include <vector>

namespace {

const uint8_t CR = 13;

// Job values of "file" jobs hold a file name as plain bytes. The length is passed along, so the
// value needs no terminating zero.
SString textOf(const SMem& bytes)
{
    SString text;
    text.append(reinterpret_cast<const char*>(bytes.getBuffer()), bytes.getSize());
    return text;
}

// Together with low this splits a number into the two bytes of a command, high byte first: 300
// goes out as 1 and 44. Bits above the sixteenth are dropped, so larger values need a further
// byte, as in setFlashAddress.
uint8_t high(int value)
{
    return uint8_t((value >> 8) & 0xFF);
}

uint8_t low(int value)
{
    return uint8_t(value & 0xFF);
}

// The line of a universal command the programmer did not answer ("Universal Command").
SString universalCommandError(const char* command)
{
    SString text;
    text.format("~~errorUniCommand~~Fehler: bei '%1$s'.\r\n~~Error: in '%1$s'.\r\n", command);
    return text;
}

} // namespace

SAvrProg911::SAvrProg911()
{
    SDebug::instance().print("AvrProg911 erstellt");
}

SAvrProg911::SAvrProg911(SAvrBoardData* boardData) : SAvrProg(boardData)
{
    SDebug::instance().print("AvrProg911 erstellt");
}

SAvrProg911::~SAvrProg911()
{
    SDebug::instance().print("AvrProg911 zerst\xF6rt");
}

// ---- the serial exchange ----------------------------------------------------------------

int SAvrProg911::timeout(int milliseconds) const
{
    // A positive timeoutLimit caps the waits: with 500, a wait of 5000 becomes 500 and one of 200
    // stays as it is. Zero or less switches the cap off.
    return timeoutLimit > 0 ? std::min(milliseconds, timeoutLimit) : milliseconds;
}

bool SAvrProg911::send(std::initializer_list<uint8_t> bytes)
{
    // The bytes are gathered first so that the command leaves in one write; sendSingly hands them
    // to the port one at a time.
    SMem frame(0u);
    for (uint8_t b : bytes)
        frame += b;
    return port->write(frame);
}

bool SAvrProg911::sendSingly(std::initializer_list<uint8_t> bytes)
{
    // Stops at the first byte the port does not take, so a failure can leave a command half sent.
    for (uint8_t b : bytes)
        if (!port->write(b))
            return false;
    return true;
}

bool SAvrProg911::expectCR(int milliseconds)
{
    SMem answer(0u);
    // A wrong byte counts as failure just as a timeout does. The read stands first, so the byte is
    // looked at only once it has arrived.
    return port->read(answer, timeout(milliseconds), 1) && answer.getAt(0) == CR;
}

bool SAvrProg911::receive(SMem& out, int count, int milliseconds)
{
    return port->read(out, timeout(milliseconds), count);
}

// ---- the run ------------------------------------------------------------------------------

int SAvrProg911::execute(SMapStringToMem& jobs)
{
    SDebug::instance().print("SAvrProg911::execute(..)");
    // message is only added to during the run, so text from an earlier run must go here.
    message = "";
    if (!data) {
        message += "~~errorBefore1stCall~~Fehler: Vor dem ersten Aufruf von SAvrProg911::execute(..) muss die "
                   "Initialisierung durchgef\xFChrt werden.\r\n~~Error: before the first call of "
                   "SAvrProg911::execute(..) the initialisation must be run.\r\n";
        // Returns without output, since the console agent and the events are both reached through
        // data.
        return 0;
    }
    port = data->comPort;

    bool ok = true;
    bool settingsChanged = false;
    SString keptSettings;
    if (!port) {
        message += "~~errorComPortNotPassed~~Fehler: Es wurde kein Comport \xFC" "bergeben.\r\n";
        ok = false;
    } else if (!port->isOpen()) {
        message += "~~errorComPortNotOpen~~Fehler: Der Comport ist nicht ge\xF6" "ffnet.\r\n";
        ok = false;
    } else {
        keptSettings = port->settings.toString();
        SString portName(data->port);
        // data->port may carry settings after a comma: "COM3,19200" gives "COM3", and wanted
        // becomes "COM3,19200,N,8,1". Without a name there, the open port's own name is used.
        portName = portName.splitOff(",");
        if (portName.isEmpty())
            portName = port->settings.sPort;
        SString wanted(portName);
        wanted += ",19200,N,8,1";
        // The port is touched only when its settings differ, and settingsChanged remembers that
        // the old ones must come back at the end.
        if (keptSettings.compare(wanted, true) != 0) {
            port->setState(wanted);
            settingsChanged = true;
        }
    }

    if (ok) {
        SMem answer(0u);
        // Reads up to the carriage return instead of a single byte, so other bytes ahead of it do
        // not make the start fail as they would with expectCR.
        ok = port->write(uint8_t('P')) && port->readUntil(answer, timeout(5000), "\r");
        if (!ok)
            message += "~~errorStartProgMode~~Fehler: beim Starten des Programmierungs Modus.\r\n";
    }
    if (ok)
        ok = readInfo();

    // Write images are loaded before anything is written: a file that cannot be read must
    // not leave an erased chip behind.
    const std::vector<int> order = ok ? getJobOrder(jobs) : std::vector<int>();
    // One slot for each map index, not for each place in the run order, so both loops find the
    // image of a job under the same index. After a failure above, order is empty and both loops do
    // nothing.
    std::vector<SMem> images(size_t(jobs.getCount()), SMem(0u));
    bool writesFlash = false;
    for (int index : order) {
        if (!ok)
            break;
        SString operation, memory, modifier;
        splitJobKey(*jobs.getKeyAt(index), operation, memory, modifier);
        if (operation != "write" || (memory != "flash" && memory != "eeprom"))
            continue;
        SMem& image = images[size_t(index)];
        if (modifier == "file") {
            // Must be set before loadFile, which takes from it both the part of the file to load
            // and the size limit.
            memoryOfFile = memory;
            ok = loadFile(textOf(*jobs.getValueAt(index)), image);
        } else {
            image = *jobs.getValueAt(index);
        }
        // Caught here, an empty image ends the run while the chip still holds its old content;
        // later the erase would already have happened.
        if (ok && image.getSize() == 0) {
            message += "~~errorFileNoData~~Die Datei enth\xE4lt keine Daten f\xFCr diesen Speicher.";
            message += " (";
            message += *jobs.getKeyAt(index);
            message += ")\r\n";
            ok = false;
        }
        if (memory == "flash")
            writesFlash = true;
    }

    bool erased = false;
    for (int index : order) {
        if (!ok)
            break;
        const SString key = *jobs.getKeyAt(index);
        SMem& value = *jobs.getValueAt(index);
        SString operation, memory, modifier;
        splitJobKey(key, operation, memory, modifier);

        // The erase runs once, ahead of the first write job of whatever kind, provided the map
        // writes flash. With "write-efuse" and "write-flash" it therefore comes before the fuse. A
        // map that writes only EEPROM or fuses leaves writesFlash false and the flash as it is.
        if (operation == "write" && writesFlash && !erased) {
            erased = true;
            ok = chipErase();
            if (!ok) {
                SDebug::instance().print(SString("SAvrProg911::execute(..) ABBRUCH bei ") + key + message);
                // Leaves the loop before the log lines at its end, which is why the abort is
                // logged just above.
                break;
            }
        }

        if (operation == "write") {
            if (memory == "flash" || memory == "eeprom") {
                // Taken from the first loop, since for a "file" job the map value is only the
                // name.
                const SMem& image = images[size_t(index)];
                SString text;
                text.formatPlural(unsigned(image.getSize()),
                                  memory == "flash"
                                      ? "~~writeByteFlash~~schreibe %1$d Byte in Flash-Memory ...~~schreibe %1$d Bytes "
                                        "in Flash-Memory ...~~writing %1$d byte into the flash memory ...~~writing "
                                        "%1$d bytes into the flash memory ..."
                                      : "~~writeByteEeprom~~schreibe %1$d Byte in EEPROM-Memory ...~~schreibe %1$d "
                                        "Bytes in EEPROM-Memory ...~~writing %1$d byte into the EEPROM ...~~writing "
                                        "%1$d bytes into the EEPROM ...",
                                  image.getSize());
                output(text, 2);
                const DWORD start = STime::getTickCount();
                ok = memory == "flash" ? writeFlash(image) : writeEeprom(image);
                if (ok) {
                    text.format("~~success~~ ... erfolgreich (%0.02f s)", STime::ticksSince(start) / 1000.0);
                    output(text, 2);
                }
            } else if (memory == "fuse" || memory == "lfuse" || memory == "hfuse" || memory == "efuse" ||
                       memory == "lock") {
                ok = writeFuseOrLock(memory, value.getAt(0));
            } else {
                // An unknown memory name is shown in a message box and leaves ok as it is, so the
                // remaining jobs still run. An unknown operation, further down, ends the run.
                SError::instance().messageBox(SString().format(
                    "~~errorUnknownCall~~Fehler: unbekannter Aufruf: %1$s~~Error: unknown call: %1$s", key.c_str()));
            }
        } else if (operation == "read") {
            if (memory == "flash" || memory == "eeprom") {
                const int size = memorySize(memory);
                SMem read(0u);
                // A negative size means the controller's memory size is not known; memorySize has
                // then added its text already, and the test keeps the value from reaching the read
                // methods.
                ok = size >= 0 && (memory == "flash" ? readFlash(read, size) : readEeprom(read, size));
                // For a "file" job the value is the file name and stays in the map; otherwise the
                // bytes read replace it.
                if (ok && modifier == "file")
                    ok = saveFile(textOf(value), read);
                else if (ok)
                    value = read;
            } else if (memory == "fuse" || memory == "lfuse" || memory == "hfuse" || memory == "efuse" ||
                       memory == "lock") {
                uint8_t byte = 0;
                // Controllers with their own read instructions go through the universal command.
                // For the others "fuse" and "lfuse" mean the same byte and both end at
                // readFuseLow.
                if (IspReadForm::hasOwnForm(data->processor))
                    ok = readOwnForm(memory, byte);
                else if (memory == "hfuse")
                    ok = readFuseHigh(byte);
                else if (memory == "efuse")
                    ok = readFuseExtended(byte);
                else if (memory == "lock")
                    ok = readLock(byte);
                else
                    ok = readFuseLow(byte);
                // The value is replaced only after a successful read, so a failed one leaves the
                // caller's bytes alone.
                if (ok) {
                    value.setSize(1);
                    value.setAt(0, byte);
                }
            } else if (memory == "signature") {
                // No new exchange: readInfo fetched these three bytes at the start of this run.
                value.setSize(3);
                value.setAt(0, signature0);
                value.setAt(1, signature1);
                value.setAt(2, signature2);
            } else if (memory == "calibration") {
                SMem bytes(0u);
                // The size of the value on entry says how many bytes are wanted: a value of four
                // bytes asks for indexes 0 to 3 and is then overwritten with the answers.
                ok = readCalibration(value.getSize(), bytes);
                if (ok)
                    value = bytes;
            } else if (memory == "swVersion") {
                SString version;
                version.format("%d.%d", swMajor, swMinor);
                value = version;
            } else {
                SError::instance().messageBox(SString().format(
                    "~~errorUnknownCall~~Fehler: unbekannter Aufruf: %1$s~~Error: unknown call: %1$s", key.c_str()));
            }
        } else {
            message += SString().format("~~invalidCall~~Fehler: SAvrProg911::execute(..) ung\xFCltiger Aufruf '%1$s'"
                                        "\r\n~~Error: SAvrProg911::execute(..) invalid call '%1$s'\r\n",
                                        key.c_str());
            ok = false;
        }

        if (ok)
            SDebug::instance().print(SString("SAvrProg911::execute(..) Job '") + key + "'\t\tok.\r\n");
        else
            SDebug::instance().print(SString("SAvrProg911::execute(..) ABBRUCH bei ") + key + message);
    }

    // Programming mode is left only after a run without failure.
    if (ok) {
        // A missing answer here turns the run into a failure even though the jobs are done.
        ok = port->write(uint8_t('L')) && expectCR(2000);
        if (!ok)
            message += "~~errorLeaveProgMode~~Fehler: beim Verlassen des Programmierungs Modus.\r\n";
    }
    if (!ok && port && port->isLineLost()) {
        // The line closed under the run: that is the reason, not the step that could not go on.
        message = port->getLineLostText();
        message += "\r\n";
    }
    // The caller's settings come back after success and failure alike, and before the final
    // events, so a listener that uses the port finds it as it was.
    if (settingsChanged)
        port->setState(keptSettings);

    if (ok) {
        sendEvent("~~ready~~Fertig", 2);
        sendEvent("OK", 1);
    } else {
        // Here the collected text goes to the console as well as out as an event; the success
        // branch sends events only.
        output(message, 0);
    }
    return ok ? 1 : 0;
}

bool SAvrProg911::readInfo()
{
    // Cleared first, so that a readInfo that fails halfway does not leave the abilities of another
    // programmer for the methods that rely on them.
    signature0 = signature1 = signature2 = 0;
    blockMode = autoIncrement = 0;
    swMajor = swMinor = 0;
    blockSizeHigh = blockSizeLow = 0;
    // The answers below are told apart only by position, so bytes left from an earlier exchange
    // would be taken for the first answer.
    port->purge();

    SString id;
    // Reading ends at "ISP", but the whole text is compared, so a reply with something in front of
    // "AVR ISP" is refused.
    if (!port->write(uint8_t('S')) || !port->readUntil(id, timeout(3000), "ISP") || id != "AVR ISP") {
        message += "~~errorTimeOutNo9xx~~Fehler: Timeout oder kein avr9xx Programmer.\r\n";
        return false;
    }
    SMem answer(0u);
    if (!port->write(uint8_t('V')) || !receive(answer, 2, 2000)) {
        message += "~~errorReadSwVer~~Fehler: Timeout beim Lesen der Software-Version.\r\n";
        return false;
    }
    // The version comes as two digit characters: '2' and '3' become the numbers 2 and 3, which
    // checksumVerify compares.
    swMajor = uint8_t(answer.getAt(0) - '0');
    swMinor = uint8_t(answer.getAt(1) - '0');
    if (!port->write(uint8_t('s')) || !receive(answer, 3, 2000)) {
        message += "~~errorReadSig~~Fehler: Timeout beim Lesen der Signatur.\r\n";
        return false;
    }
    signature0 = answer.getAt(0);
    signature1 = answer.getAt(1);
    signature2 = answer.getAt(2);
    if (!port->write(uint8_t('a')) || !receive(answer, 1, 2000)) {
        message += "~~errorReadAutoInc~~Fehler: Timeout beim Auslesen von Auto-Increment.\r\n";
        return false;
    }
    // Any answer but 'Y' means no auto-increment. This does not fail here: fuse, lock and
    // signature jobs work without it, and only the flash and EEPROM transfers refuse to run.
    autoIncrement = answer.getAt(0) == 'Y' ? 1 : 0;

    // A missing or negative answer means no block mode; so does a block size of 0, with
    // which the block loops would never advance.
    if (port->write(uint8_t('b')) && receive(answer, 3, 200) && answer.getAt(0) == 'Y') {
        blockSizeHigh = answer.getAt(1);
        blockSizeLow = answer.getAt(2);
        blockMode = getBlockSize() > 0 ? 1 : 0;
    }
    SDebug::instance().printf("SAvrProg911::readInfo(..) V%d.%d sig=%02X %02X %02X autoInc=%d blockMode=%d block=%d",
                              swMajor, swMinor, signature0, signature1, signature2, autoIncrement, blockMode,
                              getBlockSize());
    return true;
}

bool SAvrProg911::chipErase()
{
    if (port->write(uint8_t('e')) && expectCR(2000))
        return true;
    message += "~~timeOutChipErase~~Fehler: Timeout oder Fehler beim L\xF6schen des Chips.\r\n";
    return false;
}

bool SAvrProg911::checksumVerify() const
{
    // Needs block mode and a version above 2.2: 2.3 and 3.0 pass, 2.2 and 1.9 do not and have the
    // flash read back instead.
    return blockMode && (swMajor > 2 || (swMajor == 2 && swMinor > 2));
}

bool SAvrProg911::setFlashAddress(int imageSize, int wordAddress)
{
    // The size of the whole image picks the command, not the address itself, so all addresses of
    // one transfer have the same form. From 131072 bytes on, three address bytes are sent; below
    // that, two are enough because the address counts words: 131070 bytes end at word 65534.
    if (imageSize > 0x1FFFF)
        return send({'H', uint8_t((wordAddress >> 16) & 0xFF), high(wordAddress), low(wordAddress)}) && expectCR(2000);
    return send({'A', high(wordAddress), low(wordAddress)}) && expectCR(2000);
}

int SAvrProg911::pageSize()
{
    // The board's own database goes first; without one the shared instance serves.
    AvrMcuXml& database = data->mcuXml ? *data->mcuXml : AvrMcuXml::instance();
    return database.getFlashPageSize("");
}

int SAvrProg911::memorySize(const SString& memory)
{
    AvrMcuXml& database = data->mcuXml ? *data->mcuXml : AvrMcuXml::instance();
    const int size = memory == "flash" ? database.getFlashSize("") : database.getEepromSize("");
    // Only a negative size is reported as unknown. Zero passes without a text, and callers must
    // test for the negative value themselves.
    if (size < 0) {
        SString text;
        text.format("~~errorMemSizeUnknown~~Fehler: Die Gr\xF6\xDF" "e des Speichers '%s' ist f\xFCr den Controller '%s' "
                    "nicht bekannt.\r\n",
                    memory.c_str(), data->processor.c_str());
        message += text;
    }
    return size;
}

// A negative page size is raised to 0 before the cast to unsigned, which would otherwise turn it
// into a huge page.
std::vector<ImageSpans::Span> SAvrProg911::flashRuns(const SMem& image)
{
    // The pages that hold the file's bytes; the others stay as the chip erase left them.
    return data->flashSpans.pagesWithin(uint32_t(image.getSize()), uint32_t(std::max(pageSize(), 0)));
}

// Starts the count for one transfer. The board data's figure for that memory is reset here as
// well, so it reads 0 if the write fails before its first byte.
void SAvrProg911::startWrite(bool flash, int total)
{
    bytesTaken = 0;
    bytesToWrite = total;
    if (data)
        (flash ? data->flashAcknowledged : data->eepromAcknowledged) = 0;
}

// To be called only after the programmer has confirmed the bytes, because a failed write reports
// this count as what was taken.
void SAvrProg911::took(bool flash, int bytes)
{
    bytesTaken += bytes;
    if (data)
        (flash ? data->flashAcknowledged : data->eepromAcknowledged) = bytesTaken;
}

bool SAvrProg911::writeFlashBlocks(const SMem& image)
{
    const int n = image.getSize();
    const int block = getBlockSize();
    for (const ImageSpans::Span& run : flashRuns(image)) {
        // Runs after a gap need their own start, given in words: byte 256 is word 128. A run that
        // begins at 0 uses the address writeFlash has set already.
        if (run.begin > 0 && !setFlashAddress(n, int(run.begin / 2))) {
            message += "~~errorWriteAdr~~Fehler: beim Schreiben der Adresse.\r\n";
            return false;
        }
        for (int offset = int(run.begin), end = int(run.end); offset < end; offset += block) {
            // The last block of a run may be shorter: with blocks of 128, a run from 0 to 300 goes
            // out as 128, 128 and 44. No address is sent between them, as the programmer moves on
            // by itself.
            const int size = std::min(block, end - offset);
            SString progress;
            // Sent ahead of the block, so the figure shows confirmed bytes only.
            sendEvent(progress.format("flash|write|%d|%d", bytesTaken, bytesToWrite), 2);
            SMem chunk(0u);
            image.getRange(offset, size, chunk);
            // The size in the header tells the programmer how many data bytes follow; the one
            // answer comes after all of them, hence the longer wait.
            if (!send({'B', high(size), low(size), 'F'}) || !port->write(chunk) || !expectCR(4000)) {
                message += "~~errorWriteData~~Fehler: beim Schreiben der Daten.\r\n";
                return false;
            }
            took(true, size);
        }
    }
    return true;
}

bool SAvrProg911::writeFlashWords(const SMem& image)
{
    // A page-programmed controller keeps only what a page write ('m') commits; the page
    // is named by its word address, after which loading goes on at the next word.
    const int n = image.getSize();
    const int page = pageSize();
    for (const ImageSpans::Span& run : flashRuns(image)) {
        const int end = int(run.end);
        if (run.begin > 0 && !setFlashAddress(n, int(run.begin / 2))) {
            message += "~~errorWriteAdr~~Fehler: beim Schreiben der Adresse.\r\n";
            return false;
        }
        // The bytes of the run up to here that a page write committed.
        int committed = int(run.begin);
        for (int i = int(run.begin); i < end; i += 2) {
            const uint8_t highByte = i + 1 < n ? image.getAt(i + 1) : 0xFF;   // past the file: erased
            // Low byte first, then high byte, each with its own answer. No address is sent from
            // word to word, so the loop relies on the programmer moving on after the pair.
            if (!port->write(uint8_t('c')) || !port->write(image.getAt(i)) || !expectCR(2000) ||
                !port->write(uint8_t('C')) || !port->write(highByte) || !expectCR(2000)) {
                message += "~~errorWriteData~~Fehler: beim Schreiben der Daten.\r\n";
                return false;
            }
            const int next = i + 2;
            // A page is due when next reaches a multiple of the page size or the run ends: with
            // pages of 64 and a run from 0 to 100, that is at 64 and at 100. Without a page size
            // no page write is sent at all.
            if (page <= 0 || (next % page != 0 && next < end))
                continue;
            // Integer division rounds down to the start of the page: for i = 98 and pages of 64 it
            // gives byte 64, sent as word 32.
            const int pageStart = i / page * page;
            if (!setFlashAddress(n, pageStart / 2)) {
                message += "~~errorWriteAdr~~Fehler: beim Schreiben der Adresse.\r\n";
                return false;
            }
            if (!port->write(uint8_t('m')) || !expectCR(2000)) {
                message += "~~errorWritePage~~Fehler: beim Schreiben der Flash-Seite.\r\n";
                return false;
            }
            // The end is capped because a run of odd length is padded by one byte: for a run from
            // 0 to 101, next reaches 102, and after the first 64 bytes this adds 37, not 38.
            took(true, std::min(next, end) - committed);
            committed = std::min(next, end);
            SString progress;
            sendEvent(progress.format("flash|write|%d|%d", bytesTaken, bytesToWrite), 2);
            // The address still names the page just written, so the next word must be set again.
            // At the end of a run this is left out, as a following run sets its own.
            if (next < end && !setFlashAddress(n, next / 2)) {
                message += "~~errorWriteAdr~~Fehler: beim Schreiben der Adresse.\r\n";
                return false;
            }
        }
    }
    return true;
}

// Compares from begin up to, but not including, end; a negative end stands for the whole of
// written. It stops at the first difference, so message names one byte only. read must reach at
// least as far as end.
bool SAvrProg911::compare(const SMem& written, const SMem& read, int begin, int end)
{
    if (end < 0)
        end = written.getSize();
    for (int i = begin; i < end; ++i) {
        if (written.getAt(i) == read.getAt(i))
            continue;
        message += "~~errorCheckWrittenData~~Fehler: beim \xDC" "berpr\xFC" "fen der geschriebenen Daten.\r\n";
        SString text;
        message += text.format("~~firstDiff~~\tErste Abweichung bei Byte %d , '0x%02X' != '0x%02X'\r\n", i,
                               written.getAt(i), read.getAt(i));
        return false;
    }
    return true;
}

bool SAvrProg911::writeFlash(const SMem& image)
{
    const int n = image.getSize();
    SString progress;
    bool ok = true;
    // Comes before the checks so that the closing event has a valid total even if nothing is sent.
    // The total counts the bytes of the runs, which can be fewer than the image has.
    startWrite(true, ImageSpans::bytesIn(flashRuns(image)));
    // The write loops send an address per run or page and not per byte, so without auto-increment
    // the data would land in the wrong place.
    if (!autoIncrement) {
        message += "~~errorAutoIncRequ~~Fehler: AutoIncrement wird ben\xF6tigt aber nicht unterst\xFCtzt.\r\n";
        ok = false;
    }
    // Serves a first run that begins at 0; the write methods set an address themselves only for
    // runs that begin later.
    if (ok && !setFlashAddress(n, 0)) {
        message += "~~errorWriteAdr~~Fehler: beim Schreiben der Adresse.\r\n";
        ok = false;
    }
    if (ok)
        ok = blockMode ? writeFlashBlocks(image) : writeFlashWords(image);
    if (ok)
        sendEvent(progress.format("flash|write|%d|%d", bytesToWrite, bytesToWrite), 2);

    if (ok) {
        sendEvent(progress.format("flash|verify|%d|%d", bytesToWrite, bytesToWrite), 2);
        // The checksum saves sending the flash back over the line; programmers that cannot build
        // it have it read and compared byte by byte.
        if (checksumVerify()) {
            uint32_t deviceSum = 0;
            if (!readCheckSum(n, deviceSum)) {
                message += "~~errorBuildCheckSum~~Fehler: beim Ermitteln der Pr\xFC" "fsumme.\r\n";
                ok = false;
            } else {
                uint32_t imageSum = 0;
                // Both ways of checking cover all n bytes, gaps between the runs included. Gap
                // bytes in the image must therefore equal the 0xFF that the chip erase leaves, or
                // the check fails.
                for (int i = 0; i < n; ++i)
                    imageSum += image.getAt(i);
                if (imageSum != deviceSum) {
                    message += "~~errorCompCheckSum~~Fehler: beim Vergleich der Pr\xFC" "fsumme.\r\n";
                    ok = false;
                }
            }
        } else {
            // Here the read-back keeps its own progress events, unlike the one in writeEeprom.
            SMem read(0u);
            if (!readFlash(read, n)) {
                message += "~~errorReadWrittenData~~Fehler: beim Lesen der geschriebenen Daten.\r\n";
                ok = false;
            } else {
                ok = compare(image, read);
            }
        }
    }
    // A failed write shows no more than the programmer took.
    sendEvent(progress.format(ok ? "flash|ok|%d|%d" : "flash|error|%d|%d", ok ? bytesToWrite : bytesTaken,
                              bytesToWrite),
              2);
    return ok;
}

bool SAvrProg911::readCheckSum(int size, uint32_t& sum)
{
    sum = 0;
    if (!autoIncrement) {
        message += "~~errorAutoIncReq~~Fehler: AutoIncrement wird ben\xF6tigt aber nicht unterst\xFCtzt.\r\n";
        return false;
    }
    if (!checksumVerify()) {
        message += "~~errorAdvancedBlockMode~~Fehler: Erweiterter Blockmode wird ben\xF6tigt.\r\n";
        return false;
    }
    if (!setFlashAddress(size, 0)) {
        message += "~~errorWriteAdr~~Fehler: beim Schreiben der Adresse.\r\n";
        return false;
    }
    // The count travels in two bytes, so the range is asked in parts that fit: 40000 bytes become
    // 16384, 16384 and 7232. The address is set once, before the first part.
    for (int offset = 0; offset < size; offset += 16384) {
        const int chunk = std::min(16384, size - offset);
        SMem answer(0u);
        if (!send({'g', high(chunk), low(chunk), 'f'}) || !receive(answer, 4, 5000)) {
            message += "~~errorReadData~~Fehler: beim Lesen der Daten.\r\n";
            return false;
        }
        // Each part answers with a 32-bit sum, highest byte first: 0, 0, 3, 252 means 1020. The
        // parts add up to the sum of the whole range, wrapping at 32 bits as the image's sum does.
        sum += uint32_t(answer.getAt(0)) << 24 | uint32_t(answer.getAt(1)) << 16 | uint32_t(answer.getAt(2)) << 8 |
               answer.getAt(3);
    }
    return true;
}

bool SAvrProg911::writeEeprom(const SMem& image)
{
    const int n = image.getSize();
    // Only the bytes the file gives are written: each run from its own address.
    const std::vector<ImageSpans::Span> runs = data->eepromSpans.withinOrWhole(uint32_t(n));
    SString progress;
    bool ok = true;
    startWrite(false, ImageSpans::bytesIn(runs));
    if (!autoIncrement) {
        message += "~~errorAutoIncReq~~Fehler: AutoIncrement wird ben\xF6tigt aber nicht unterst\xFCtzt.\r\n";
        ok = false;
    }
    for (const ImageSpans::Span& run : runs) {
        if (!ok)
            break;
        const int begin = int(run.begin);
        const int end = int(run.end);
        // EEPROM addresses count bytes, so begin is not halved as it is for flash: 300 goes out as
        // 1 and 44. Each run sends its address, one that starts at 0 too.
        if (!(sendSingly({'A', high(begin), low(begin)}) && expectCR(2000))) {
            message += "~~errorWriteAdr~~Fehler: beim Schreiben der Adresse.\r\n";
            ok = false;
        } else if (blockMode) {
            // Fixed blocks of 32 bytes, whatever the programmer's block size.
            for (int offset = begin; offset < end && ok; offset += 32) {
                // A run from 10 to 80 goes out as 32, 32 and 6 bytes.
                const int size = std::min(32, end - offset);
                sendEvent(progress.format("eeprom|write|%d|%d", bytesTaken, bytesToWrite), 2);
                ok = sendSingly({'B', high(size), low(size), 'E'});
                for (int i = 0; i < size && ok; ++i)
                    ok = port->write(image.getAt(offset + i));
                // After a byte that could not be sent there is no answer to wait for, so the four
                // seconds are spent only on a complete block.
                ok = ok && expectCR(4000);
                if (!ok)
                    message += "~~errorWriteData~~Fehler: beim Schreiben der Daten.\r\n";
                else
                    took(false, size);
            }
        } else {
            for (int i = begin; i < end && ok; ++i) {
                // One command, one data byte and one answer for each EEPROM byte; the address
                // advances by itself.
                ok = port->write(uint8_t('D')) && port->write(image.getAt(i)) && expectCR(2000);
                if (ok)
                    took(false, 1);
                // Progress goes out after every 32 bytes, not after each one, to keep the number
                // of events down.
                if (ok && bytesTaken % 32 == 0)
                    sendEvent(progress.format("eeprom|write|%d|%d", bytesTaken, bytesToWrite), 2);
            }
            if (!ok)
                message += "~~errorWriteData~~Fehler: beim Schreiben der Daten.\r\n";
        }
    }
    if (ok) {
        sendEvent(progress.format("eeprom|write|%d|%d", bytesToWrite, bytesToWrite), 2);
        sendEvent(progress.format("eeprom|verify|%d|%d", bytesToWrite, bytesToWrite), 2);
        // The read-back sends no progress of its own.
        SEventManager* events = data->events;
        // sendEvent does nothing while this pointer is null. It is put back right after the read,
        // before the result is looked at, so no way out of the method leaves the board without its
        // events.
        data->events = nullptr;
        SMem read(0u);
        // Reads from address 0 up to the end of the image, so that an index means the same byte in
        // both buffers.
        const bool readOk = readEeprom(read, n);
        data->events = events;
        if (!readOk) {
            message += "~~errorReadWrittenData~~Fehler: beim Lesen der geschriebenen Daten.\r\n";
            ok = false;
        } else {
            // Only the runs are compared: the bytes between them were not written and may hold
            // older data. After the first difference the remaining runs are skipped.
            for (const ImageSpans::Span& run : runs)
                ok = ok && compare(image, read, int(run.begin), int(run.end));
        }
    }
    sendEvent(progress.format(ok ? "eeprom|ok|%d|%d" : "eeprom|error|%d|%d", ok ? bytesToWrite : bytesTaken,
                              bytesToWrite),
              2);
    return ok;
}

bool SAvrProg911::readFlash(SMem& out, int size)
{
    return readMemory(out, size, true);
}

bool SAvrProg911::readEeprom(SMem& out, int size)
{
    return readMemory(out, size, false);
}

bool SAvrProg911::readMemory(SMem& out, int size, bool flash)
{
    // The buffer gets its full size first because the loops below store at fixed offsets; a
    // negative size becomes an empty buffer.
    out.setSize(uint32_t(std::max(size, 0)));
    const char* const name = flash ? "flash" : "eeprom";
    SString progress;
    if (!autoIncrement) {
        message += "~~errorAutoIncReq~~Fehler: AutoIncrement wird ben\xF6tigt aber nicht unterst\xFCtzt.\r\n";
        return false;
    }
    // The choice binds more loosely than the "and", so the extra expectCR belongs to the EEPROM
    // side alone; setFlashAddress has read its own answer.
    const bool addressed = flash ? setFlashAddress(size, 0) : sendSingly({'A', 0, 0}) && expectCR(2000);
    if (!addressed) {
        message += "~~errorWriteAdr~~Fehler: beim Schreiben der Adresse.\r\n";
        return false;
    }
    bool ok = true;
    if (blockMode) {
        const int block = getBlockSize();
        // The port's receive buffer must hold one whole block, since receive asks for all of its
        // bytes at once.
        if (port->getRingCapacity() < block)
            port->resizeRing(block);
        for (int offset = 0; offset < size && ok; offset += block) {
            // The rest can be smaller than a block: 300 bytes in blocks of 128 are read as 128,
            // 128 and 44.
            const int count = std::min(block, size - offset);
            sendEvent(progress.format("%s|read|%d|%d", name, offset, size), 2);
            SMem answer(0u);
            // The flash's block read goes out as one write and may take longer.
            ok = flash ? send({'g', high(count), low(count), 'F'}) && receive(answer, count, 5000)
                       : sendSingly({'g', high(count), low(count), 'E'}) && receive(answer, count, 2000);
            if (ok)
                std::copy_n(answer.getBuffer(), count, out.getBuffer() + offset);
        }
    } else if (flash) {
        // A word a command, its high byte first.
        for (int i = 0; i < size && ok; i += 2) {
            SMem answer(0u);
            ok = port->write(uint8_t('R')) && receive(answer, 2, 2000);
            if (ok) {
                // The two bytes change places: an answer of 0x12, 0x34 is stored as 0x34 at i and
                // 0x12 at i + 1, the order the image uses.
                out.setAt(i, answer.getAt(1));
                out.setAt(i + 1, answer.getAt(0));
            }
        }
    } else {
        for (int i = 0; i < size && ok; ++i) {
            SMem answer(0u);
            ok = port->write(uint8_t('d')) && receive(answer, 1, 2000);
            if (ok)
                out.setAt(i, answer.getAt(0));
        }
    }
    if (!ok) {
        message += "~~errorReadData~~Fehler: beim Lesen der Daten.\r\n";
        // After a failure out keeps its full size but holds only the part read so far, so callers
        // must go by the result.
        return false;
    }
    sendEvent(progress.format("%s|read|%d|%d", name, size, size), 2);
    return true;
}

// ---- fuses, lock, calibration ---------------------------------------------------------------

bool SAvrProg911::readFuseByte(uint8_t command, const char* error, uint8_t& value)
{
    // Shared by the four plain fuse and lock reads, which differ in command letter and error text.
    // value is written only on success.
    SMem answer(0u);
    if (!port->write(command) || !receive(answer, 1, 2000)) {
        message += error;
        return false;
    }
    value = answer.getAt(0);
    return true;
}

bool SAvrProg911::writeFuseByte(uint8_t command, uint8_t value, const char* error, const char* event)
{
    const bool ok = port->write(command) && port->write(value) && expectCR(2000);
    if (!ok)
        message += error;
    // The event goes out on failure as well, as "lfuse|error" for example, while the error text
    // waits in message for the end of the run.
    SString text(event);
    text += ok ? "|ok" : "|error";
    sendEvent(text, 2);
    return ok;
}

bool SAvrProg911::writeFuseOrLock(const SString& memory, uint8_t given)
{
    const SString& mcu = data->processor;
    // Bits the data sheet fixes go out as 1: the user is told so.
    const SString fixed = IspReadForm::fixedBitsText(mcu, memory, given);
    if (!fixed.isEmpty())
        output(fixed, 2);
    // This value, and not the one given, is both written and compared later, so bits changed for
    // the data sheet's sake do not show up as a mismatch.
    const uint8_t sent = IspReadForm::sentValue(mcu, memory, given);
    bool ok = false;
    if (memory == "fuse" || memory == "lfuse") {
        ok = writeFuseLow(sent);
        if (ok)
            output(memory == "fuse" ? "~~writtenFuse~~Fuse geschrieben" : "~~writtenLFuse~~Low-Fuse geschrieben", 2);
    } else if (memory == "hfuse") {
        ok = writeFuseHigh(sent);
        if (ok)
            output("~~writtenHFuse~~High-Fuse geschrieben", 2);
    } else if (memory == "efuse") {
        ok = writeFuseExtended(sent);
        if (ok)
            output("~~writtenEFuseWritten~~Extended-Fuse geschrieben", 2);
    } else {
        ok = writeLock(sent);
        if (ok)
            output("~~writtenLBits~~Lock-Bits geschrieben", 2);
    }
    // The write methods have added their error text already, so nothing is added here; the same
    // holds for the read-back below.
    if (!ok)
        return false;
    // As avrdude's verify does: the byte is read back and compared where the chip reads it.
    if (IspReadForm::verifiedBits(mcu, memory) == 0) {
        output(IspReadForm::writtenText(mcu, memory, sent), 2);
        return true;
    }
    uint8_t back = 0;
    if (IspReadForm::hasOwnForm(mcu))
        ok = readOwnForm(memory, back);
    else if (memory == "hfuse")
        ok = readFuseHigh(back);
    else if (memory == "efuse")
        ok = readFuseExtended(back);
    else if (memory == "lock")
        ok = readLock(back);
    else
        ok = readFuseLow(back);
    if (!ok)
        return false;
    bool match = false;
    // verifyText decides over match and words the line for both cases: with a match it is shown as
    // progress, otherwise it becomes the error text of the run.
    const SString line = IspReadForm::verifyText(mcu, memory, sent, back, match);
    if (!match) {
        message += line;
        message += "\r\n";
        return false;
    }
    output(line, 2);
    return true;
}

bool SAvrProg911::readOwnForm(const SString& memory, uint8_t& value)
{
    // The programmer's fuse commands send the ATmega generation's instructions: an older
    // controller gets its own through the universal command, and its answer is put into the
    // model's bit places.
    const SString& mcu = data->processor;
    uint8_t spi[4];
    if (!IspReadForm::instruction(mcu, memory, spi)) {
        message += IspReadForm::unreadableText(mcu, memory);
        message += "\r\n";
        return false;
    }
    uint8_t answer = 0;
    // Only the first three bytes of the instruction go out, as universalCommand has room for no
    // more; the programmer's answer supplies the value read.
    if (!universalCommand(spi[0], spi[1], spi[2], answer)) {
        // The lock byte has its own text; all fuse names share the low fuse's.
        message += memory == "lock" ? "~~errorReadLock~~Fehler: beim Lesen der Lockbits.\r\n"
                                    : "~~errorReadLowFuse~~Fehler: beim Lesen von Low-Fuse.\r\n";
        return false;
    }
    value = IspReadForm::modelValue(mcu, memory, answer);
    return true;
}

bool SAvrProg911::readFuseLow(uint8_t& value)
{
    return readFuseByte('F', "~~errorReadLowFuse~~Fehler: beim Lesen von Low-Fuse.\r\n", value);
}

bool SAvrProg911::readFuseHigh(uint8_t& value)
{
    return readFuseByte('N', "~~errorReadHighFuse~~Fehler: beim Lesen von High-Fuse.\r\n", value);
}

bool SAvrProg911::readFuseExtended(uint8_t& value)
{
    return readFuseByte('Q', "~~errorReadExtendedFuse~~Fehler: beim Lesen von Extended-Fuse.\r\n", value);
}

bool SAvrProg911::readLock(uint8_t& value)
{
    return readFuseByte('r', "~~errorReadLock~~Fehler: beim Lesen der Lockbits.\r\n", value);
}

bool SAvrProg911::writeFuseLow(uint8_t value)
{
    return writeFuseByte('f', value, "~~errorWriteLowFuse~~Fehler: beim Schreiben von Low-Fuse.\r\n", "lfuse");
}

bool SAvrProg911::writeFuseHigh(uint8_t value)
{
    return writeFuseByte(0xA2, value, "~~errorWriteHighFuse~~Fehler: beim Schreiben von High-Fuse.\r\n", "hfuse");
}

bool SAvrProg911::writeFuseExtended(uint8_t value)
{
    return writeFuseByte(0xA3, value, "~~errorWriteExtendedFuse~~Fehler: beim Schreiben von Extended-Fuse.\r\n",
                         "efuse");
}

bool SAvrProg911::writeLock(uint8_t value)
{
    return writeFuseByte('l', value, "~~errorWriteLock~~Fehler: beim Schreiben der Lockbits.\r\n", "lock");
}

bool SAvrProg911::universalCommand(uint8_t a, uint8_t b, uint8_t c, uint8_t& result)
{
    SMem answer(0u);
    // The answer is the result byte followed by a carriage return. Checking the second byte
    // catches an exchange that has slipped, in which case result stays untouched.
    if (!sendSingly({':', a, b, c}) || !receive(answer, 2, 2000) || answer.getAt(1) != CR) {
        message += universalCommandError("Universal Command");
        return false;
    }
    result = answer.getAt(0);
    return true;
}

bool SAvrProg911::newUniversalCommand(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t& result)
{
    SMem answer(0u);
    // Same exchange with a fourth instruction byte; the answer has the same two-byte form.
    if (!sendSingly({'.', a, b, c, d}) || !receive(answer, 2, 2000) || answer.getAt(1) != CR) {
        message += universalCommandError("New Universal Command");
        return false;
    }
    result = answer.getAt(0);
    return true;
}

bool SAvrProg911::readCalibration(int count, SMem& out)
{
    out.setSize(0);
    for (int i = 0; i < count; ++i) {
        uint8_t byte = 0;
        // The index goes out as the third byte. On failure message gets two entries, the one from
        // universalCommand and the one below, and out holds the bytes read before it. A count of 0
        // succeeds with out empty.
        if (!universalCommand(0x38, 0x00, uint8_t(i), byte)) {
            message += "~~errorReadCalibration~~Fehler: beim Lesen des/der Calibration-Bytes.\r\n";
            return false;
        }
        out += byte;
    }
    return true;
}

// ---- program files --------------------------------------------------------------------------

bool SAvrProg911::loadFile(const SString& name, SMem& out)
{
    // The one loader of program files, so that this back end reads a file as every other
    // way does (Intel HEX, ELF, raw by name and content).
    if (!SFileFind::exists(name)) {
        message.appendFormat("~~errorFile~~Fehler: Die Datei '%1$s' wurde nicht gefunden.\r\n~~Error: the file '%1$s' "
                             "was not found.\r\n",
                             name.c_str());
        return false;
    }
    McuFile loader;
    const int capacity = memorySize(memoryOfFile);
    // An unknown size reaches the loader as 0, not as a negative limit.
    loader.setLimit(capacity > 0 ? capacity : 0);
    out.setSize(0);
    if (loader.load(name, memoryOfFile, out))
        return true;
    // The loader's own reason is put into the text, since loadFile returns nothing but success or
    // failure.
    message.appendFormat("~~errorFileRead~~Fehler: Die Datei '%1$s' konnte nicht gelesen werden: %2$s\r\n~~Error: "
                         "the file '%1$s' could not be read: %2$s\r\n",
                         name.c_str(), loader.getErrorText().c_str());
    return false;
}

// The parameter data hides the member of the same name, so the board data is out of reach by that
// name in here.
bool SAvrProg911::saveFile(const SString& name, const SMem& data)
{
    int size = data.getSize();
    // Trailing 0xFF bytes are what erased memory reads as and need no place in the file: 01 FF 02
    // FF FF is saved as 01 FF 02, with the inner FF kept. Memory that is erased throughout leaves
    // an empty image, and the file is still written.
    while (size > 0 && data.getAt(size - 1) == 0xFF)
        --size;
    SMem image(0u);
    if (size > 0)
        data.getRange(0, size, image);
    SHexFile hex;
    if (hex.save(name, image))
        return true;
    message.appendFormat("~~errorFileWrite~~Fehler: Die Datei '%1$s' konnte nicht geschrieben werden: %2$s\r\n~~"
                         "Error: the file '%1$s' could not be written: %2$s\r\n",
                         name.c_str(), hex.getErrorText().c_str());
    return false;
}
