/*
 * Burns a flash image and then an optional EEPROM image through a bootloader that answers frames
 * with text lines. burn runs the steps in a fixed order: open, handshake, identification check,
 * baud change, one pass per memory, end frame, close. One bool passes from step to step, so a
 * failure skips the later transfers while the port is still closed at the end. The identification
 * supplies the block size, the baud rate and the protocol version that shape the frames of the
 * passes.
 */
#include "WendakBootloader.h"

#include "RunLoop.h"
#include "SDebug.h"
#include "STime.h"

#include <cstdlib>
#include <cstring>

namespace {

const char kHandshake[] = "\xAB"
                          "kaBurn"
                          "\xBB";

// The identification fields of an answer: the text without the blanks and line ends
// around it, split at "\r".
int splitInfo(const SString& answer, SStringList& fields)
{
    SString text = answer;
    text.trim();
    fields.removeAll();
    // A blank answer gives 0 fields and an emptied list, so callers compare the count with 8
    // before they index up to fields[8].
    if (text.isEmpty())
        return 0;
    return fields.split(text, "\r");
}

// Accepts decimal digits only: an empty text, a sign or an inner blank fails. runPass relies on
// this because strtoul would turn such a text into a number without complaint.
bool isNumber(const SString& text)
{
    if (text.isEmpty())
        return false;
    for (int i = 0; i < text.getLength(); ++i)
        if (text.getAt(i) < '0' || text.getAt(i) > '9')
            return false;
    return true;
}

// Appends the low byte first: 70000 (0x011170) becomes 70 11 01 in hex. Higher bits are dropped,
// so checkInfo must have limited the size before.
void put24(SMem& frame, int value)
{
    frame += uint8_t(value & 0xFF);
    frame += uint8_t((value >> 8) & 0xFF);
    frame += uint8_t((value >> 16) & 0xFF);
}

} // namespace

// The four arguments are kept as references, so they must outlive this object. A change to the
// abort flag or the timing takes effect at its next use.
WendakBootloader::WendakBootloader(SComPort& port, const Timing& timing, const std::atomic<int>& abortFlag,
                                   Events& events)
    : comPort(port), timing(timing), abortFlag(abortFlag), events(events)
{
}

SString WendakBootloader::pictureFor(const SString& boardType)
{
    return boardType == "QueltStamp" ? "stamp_transp.bmp" : "wendak_transp.bmp";
}

void WendakBootloader::failAnswer(const SString& text)
{
    fail(comPort.isLineLost() ? comPort.getLineLostText() : text);
}

// Keeps one text: a second call in the same run replaces the first reason, which is why changeBaud
// stays silent when the run has already failed.
void WendakBootloader::fail(const SString& text)
{
    errorText = text;
    SDebug::instance().print(SString("FEHLER: ") + text);
}

// The answer is cleared first, so nothing from an earlier reply remains. After a time-out it may
// hold a partial text, which handshake examines.
bool WendakBootloader::readLine(SString& answer, int timeoutMs)
{
    answer = "";
    return comPort.readUntil(answer, timeoutMs, "\n");
}

bool WendakBootloader::ask(const SMem& frame, int timeoutMs, const char* letters, SString& answer)
{
    comPort.write(frame);
    const bool got = readLine(answer, timeoutMs);
    const char first = answer.getAt(0);
    // strchr also finds the terminating zero of letters, so without the test for 0 an answer that
    // begins with a zero byte would count as a match.
    return got && first != 0 && std::strchr(letters, first) != nullptr;
}

bool WendakBootloader::burn(const SString& portSettings, const SMem& flash, const SMem& eeprom)
{
    SDebug& debug = SDebug::instance();
    errorText = "";
    finalConfirmed = false;
    const uint32_t runStart = STime::getTickCount();
    bool ok = true;
    const int total = flash.getSize() + eeprom.getSize();

    // The port.
    events.onStatus("~~openPort~~\xF6"
                    "ffne Port...",
                    COLOR_BLUE, false);
    SString portName = portSettings;
    portName = portName.splitOff(",");
    comPort.settings.fromString(portSettings);
    if (!comPort.open()) {
        fail(comPort.getFailureLine(SString().format("~~errorOpenCom~~Fehler beim \xD6" "ffnen des COM-Ports: "
                                                     "%1$s~~Error opening the serial port: %1$s",
                                                     portName.c_str())));
        debug.print(comPort.sLastError);
        ok = false;
    }

    // The reset, the handshake and the identification.
    SString answer;
    // Stays 0 when the handshake fails, and 0 later means neither a rate change nor an end frame.
    int baud = 0;
    int blockSize = 0;
    if (ok)
        ok = handshake(answer);
    if (ok)
        ok = checkInfo(answer, flash, eeprom, blockSize, baud);

    // The transfer's baud rate (also after a refusal: the board waits at that rate).
    if (baud != 0)
        ok = changeBaud(baud, ok);

    // Flash, then EEPROM.
    if (ok) {
        events.onProgressMax(total);
        if (aborted())
            ok = false;
    }
    // Without EEPROM data the flash pass is the last one, and its final block then marks the point
    // after which a cancel is ignored.
    const bool eepromPass = eeprom.getSize() > 0;
    if (ok && !aborted())
        ok = runPass(Pass::Flash, flash, blockSize, 0, !eepromPass);
    // The flash size is the progress base: with 30000 flash bytes and 1000 EEPROM bytes this pass
    // moves the bar from 30000 to 31000.
    if (ok && eepromPass && !aborted())
        ok = runPass(Pass::Eeprom, eeprom, blockSize, flash.getSize(), true);
    // An abort that merely skipped a pass leaves ok true, so it is turned into a failure here.
    // Once finalConfirmed is set, the result of the sum check stands instead.
    if (!finalConfirmed && aborted())
        ok = false;

    // Times and the end.
    runTime = STime::getTickCount() - runStart;
    debug.printf("# timeAll : %d , timeBurn: %d", int(runTime), int(burnTime.value_or(0)));
    if (ok && baud != 0)
        ok = sendEnd();

    // Reached on every path, a failed open included, because no step above returns from burn.
    comPort.close();
    debug.print("ende Bootloader-Brennen");
    return ok;
}

bool WendakBootloader::handshake(SString& answer)
{
    SDebug& debug = SDebug::instance();
    events.onPicture("reset_ausloesen.bmp");
    events.onStatus("~~waitWendak~~warte auf Wendak...", COLOR_BLUE, false);
    comPort.purge();
    bool answered = false;
    // With the default timing a silent board costs about 20 x 200 ms, or 4 seconds. An abort or a
    // lost line ends the wait sooner.
    for (int i = 0; i < timing.handshakeTries && !aborted() && !answered && !comPort.isLineLost(); ++i) {
        debug.print(SString("sende: ") + kHandshake);
        comPort.write(SString(kHandshake));
        if (readLine(answer, timing.handshake)) {
            answered = true;
        } else if (!answer.isEmpty()) {
            // No line end came in time, but the text still counts if it already holds the nine
            // fields and the right name.
            SStringList fields;
            answered = splitInfo(answer, fields) > 8 && fields[0] == "kaBurn";
        }
        debug.print(SString("### Antwort von Wendak=") + answer);
    }
    if (!answered)
        failAnswer("~~errorBootloaderResp~~FEHLER: BootLoader hat nicht geantwortet");
    return answered;
}

bool WendakBootloader::checkInfo(const SString& answer, const SMem& flash, const SMem& eeprom, int& blockSize,
                                 int& baud)
{
    // The literal is split after \xFC because a hex escape takes in every hex digit that follows,
    // and the "fe" of the next word would be read as part of it.
    events.onStatus("~~checkAnswer~~pr\xFC"
                    "fe Antwort...",
                    COLOR_BLUE, false);
    SStringList fields;
    // handshake accepts any text that ends in a line feed, so the field count is checked before
    // fields[8] is touched.
    if (splitInfo(answer, fields) <= 8) {
        fail("~~errorBootloaderInfo~~FEHLER: Der BootLoader hat zu wenig Infos gemeldet");
        return false;
    }
    if (!(fields[0] == "kaBurn")) {
        fail(SString().format("~~errorBootloaderIdent~~FEHLER: BootLoader hat falsche Kennung: %1$s\nSoll: "
                              "kaBurn~~ERROR: the bootloader has a wrong identifier: %1$s\nExpected: kaBurn",
                              fields[0].c_str()));
        return false;
    }
    events.onPicture(pictureFor(fields[1]));
    blockSize = fields[6].toInt();
    const int maxFlash = fields[7].toInt();
    baud = fields[8].toInt();
    SString version = fields[3];
    // The version is compared as a number without its dot: "V1.10" becomes 110 and selects
    // protocol 2, while "V1.09" becomes 109 and selects protocol 1.
    version.replace("V", "", true);
    version.replace(".", "", true);
    protocolVersion = version.toInt() > 109 ? 2 : 1;
    // Frame limits: version 1 has an 8-bit block length (256 goes as the byte 0) and a
    // 16-bit size; version 2 and the EEPROM frames a 16-bit length and a 24-bit size.
    const int maxBlock = protocolVersion == 1 ? 0x100 : 0xFFFF;
    const int maxImage = protocolVersion == 1 ? 0xFFFF : 0xFFFFFF;
    if (flash.getSize() > maxFlash) {
        fail(SString().format("~~errorProgramSizeFlash~~FEHLER: Das Programm (%d) ist gr\xF6\xDF"
                              "er als der zur Verf\xFCgung stehende Platz (%d).",
                              flash.getSize(), maxFlash));
        return false;
    }
    // The identification carries no EEPROM size, so a fixed limit is used.
    if (eeprom.getSize() > MAX_EEPROM_SIZE) {
        fail(SString().format("~~errorProgramSizeEeprom~~FEHLER: Die EEPROM-Daten (%d) sind gr\xF6\xDF"
                              "er als der zur Verf\xFCgung stehende Platz (%d).",
                              eeprom.getSize(), MAX_EEPROM_SIZE));
        return false;
    }
    if (blockSize <= 0 || blockSize > maxBlock) {
        // A block size of 0 would never end the block loop; one beyond the frame's length
        // field would be sent as a wrong header.
        fail(SString().formatPlural(unsigned(blockSize),
                                    "~~errorBootloaderBlockSize~~FEHLER: Der BootLoader meldet eine Blockgr\xF6\xDF"
                                    "e von %1$d Byte; sein Protokoll %2$d erlaubt 1 bis %3$d.~~FEHLER: Der BootLoader "
                                    "meldet eine Blockgr\xF6\xDF" "e von %1$d Bytes; sein Protokoll %2$d erlaubt 1 bis "
                                    "%3$d.~~ERROR: the bootloader reports a block size of %1$d byte; its protocol %2$d "
                                    "allows 1 to %3$d.~~ERROR: the bootloader reports a block size of %1$d bytes; its "
                                    "protocol %2$d allows 1 to %3$d.",
                                    blockSize, protocolVersion, maxBlock));
        return false;
    }
    // The board's own maximum may exceed what the size field can carry. Under version 1 a size of
    // 70000 (0x11170) would go out as 0x1170, which is 4464.
    if (flash.getSize() > maxImage) {
        fail(SString().format("~~errorProtocolSize~~FEHLER: Das Programm (%d) ist f\xFCr das Protokoll %d "
                              "des BootLoaders zu gro\xDF (h\xF6"
                              "chstens %d).",
                              flash.getSize(), protocolVersion, maxImage));
        return false;
    }
    if (baud < 0) {
        fail(SString().format("~~errorBootloaderBaud~~FEHLER: Der BootLoader meldet eine ung\xFCltige "
                              "Baudrate (%d).",
                              baud));
        // Back to 0, so that burn does not try to switch the line to a negative rate.
        baud = 0;
        return false;
    }
    // The owner sees the fields only after they have passed the checks. Its refusal sets no error
    // text, and as baud is already filled, burn still changes the rate.
    return events.onInfo(fields) != 0;
}

// ok tells whether the run still goes on: a refused run changes the rate all the same but
// keeps its own failure.
bool WendakBootloader::changeBaud(int baud, bool ok)
{
    // The board's bootloader switches its UART to the announced rate only once its
    // identification has gone out; baudSettle (100 ms) gives it time for that before the
    // first frame at the new rate.
    SDebug::instance().printf("\xE4ndere Baudrate %d", baud);
    comPort.settings.nBaudRate = baud;
    // setState stands first in the condition, so the rate is set for a refused run too; ok then
    // only decides whether a failure is reported.
    if (!comPort.setState(comPort.settings.toString()) && ok) {
        fail(SString().format("~~errorSetBaud~~FEHLER: Die Baudrate %d konnte nicht eingestellt werden.", baud));
        ok = false;
    }
    platform::RunLoop::pumpFor(unsigned(timing.baudSettle));
    // Bytes received around the switch would otherwise stand at the front of the next answer and
    // spoil the test of its first letter.
    comPort.purge();
    return ok;
}

bool WendakBootloader::sendEnd()
{
    comPort.write(SString("X\n"));
    SDebug::instance().print("Warte auf 'X'");
    SString end;
    if (!readLine(end, timing.end) || end.getAt(0) != 'X') {
        failAnswer("~~errorByReset~~Fehler beim Reset des Controllers nach dem Brennen.");
        return false;
    }
    return true;
}

// Runs one memory in three phases: a start frame with the size, the blocks, then a request for the
// board's byte sum, which is compared with the sum of the image. Each phase waits for its answer
// before the next begins. An abort between blocks returns false without an error text.
bool WendakBootloader::runPass(Pass pass, const SMem& image, int blockSize, int progressBase, bool lastPass)
{
    SDebug& debug = SDebug::instance();
    const bool isFlash = pass == Pass::Flash;
    const int size = image.getSize();
    if (isFlash)
        events.onStatus(SString().format("~~burnFlash~~brenne Flash %1$d Bytes ...~~burning flash %1$d Bytes ...", size),
                        COLOR_BLUE, false);
    else
        events.onStatus(SString().format("~~burnEeprom~~brenne EEPROM %1$d Bytes ...~~burning EEPROM %1$d Bytes ...",
                                         size),
                        COLOR_BLUE, false);
    const uint32_t passStart = STime::getTickCount();

    SMem frame(0u);
    // EEPROM frames are the same under both protocol versions, so the version is looked at for
    // flash only.
    if (!isFlash) {
        frame += uint8_t('M');
        frame += uint8_t(0);
        frame += uint8_t(0);
        frame += uint8_t(0);
        put24(frame, size);
    } else if (protocolVersion == 1) {
        frame += uint8_t('B');
        frame += uint8_t(0);
        frame += uint8_t(0);
        frame += uint8_t(size & 0xFF);
        frame += uint8_t((size >> 8) & 0xFF);
    } else {
        frame += uint8_t('F');
        frame += uint8_t(0);
        frame += uint8_t(0);
        frame += uint8_t(0);
        put24(frame, size);
    }
    frame += uint8_t('\n');
    debug.print("Warte auf 'B/F/M'");
    SString answer;
    // Any of the three letters is accepted, whichever start frame went out.
    if (!ask(frame, timing.start, "BFM", answer)) {
        failAnswer("~~errorCommunicationBFM~~Kommunikationsfehler (B/F/M) mit BootLoader.");
        return false;
    }
    debug.print(SString("# erhalten: ") + answer);

    // 300 bytes in blocks of 128 go out at offsets 0, 128 and 256 with lengths 128, 128 and 44.
    // rest then falls to -84 and ends the loop; an empty image sends no block.
    for (int offset = 0, rest = size; rest > 0; offset += blockSize, rest -= blockSize) {
        events.onProgress(progressBase + offset);
        const int length = rest < blockSize ? rest : blockSize;
        debug.printf("WendakBootloader::runPass(..) send block: %d, %d, %d", protocolVersion, length, rest);
        SMem header(0u);
        if (!isFlash) {
            header += uint8_t('m');
            header += uint8_t(length & 0xFF);
            header += uint8_t((length >> 8) & 0xFF);
        } else if (protocolVersion == 1) {
            header += uint8_t('b');
            header += uint8_t(length & 0xFF);
        } else {
            header += uint8_t('f');
            header += uint8_t(length & 0xFF);
            header += uint8_t((length >> 8) & 0xFF);
        }
        header += uint8_t('\n');
        // The bootloader reads the header by its fixed length and then the block's bytes:
        // both go out in one write, with no pause between them.
        header.append(image.getBuffer() + offset, length);
        if (!ask(header, timing.block, "bfm", answer)) {
            failAnswer("~~errorCoomunicationBFMSmall~~Kommunikationsfehler (b/f/m) mit BootLoader.");
            return false;
        }
        debug.print(SString("WendakBootloader::runPass(..) erhalten: ") + answer);
        // Updated only after the board's answer, so a block that failed is not counted.
        bytesTaken[isFlash ? 0 : 1] = offset + length;
        // This test comes before the abort test, so a cancel that arrives during the very last
        // block is ignored. After the last flash block of a run with EEPROM data it still counts.
        if (lastPass && rest <= blockSize) {
            // The last block is in: from here a cancel no longer undoes the burn.
            finalConfirmed = true;
            events.onLastBlockIn();
        } else if (aborted()) {
            return false;
        }
    }
    // An empty image never enters the loop, so the owner is told here. This happens only for empty
    // flash without EEPROM data, as an empty EEPROM gets no pass.
    if (lastPass && size == 0) {
        finalConfirmed = true;
        events.onLastBlockIn();
    }

    comPort.write(SString("e\n"));
    debug.print("Warte auf 'e'");
    const bool summed = readLine(answer, timing.sum);
    // Drops the "e0" in front of the sum: "e012345" leaves "12345".
    SString number = answer.mid(2);
    number.trim();
    // "e0" and a number; a garbled answer must not pass as the sum 0.
    if (!summed || answer.getAt(0) != 'e' || answer.getAt(1) != '0' || !isNumber(number)) {
        failAnswer("~~errorCoomunicationE~~Kommunikationsfehler (e) mit BootLoader.");
        return false;
    }
    debug.print(SString("# erhalten: ") + answer);
    // Set before the sums are compared, so a pass with a wrong sum has a time too.
    burnTime = STime::getTickCount() - passStart;

    events.onProgress(progressBase + size);
    events.onStatus("~~checkBurned~~pr\xFC"
                    "fe gebranntes ...",
                    COLOR_BLUE, false);
    // 32 bits are enough: the largest image, 0xFFFFFF bytes of 0xFF, adds up to 4278189825.
    uint32_t own = 0;
    for (int i = 0; i < size; ++i)
        own += image.getAt(i);
    const uint32_t theirs = uint32_t(std::strtoul(number.c_str(), nullptr, 10));
    debug.printf("Pr\xFC"
                 "fsumme: soll=%u ist=%u",
                 own, theirs);
    // A mismatch fails the run even when finalConfirmed is set, and burn then sends no end frame.
    if (own != theirs) {
        fail("~~errorCheckSumBurnedData~~Fehler, falsche Pr\xFC"
             "fsumme der gebrannten Daten.");
        return false;
    }
    return true;
}
