/*
 * Burns a flash image into a board through its serial bootloader, at 19200 baud. Each job is
 * turned into an image, either from a file through readHexFileToMem or straight from the job's
 * value, and writeData carries out the whole exchange for it. That exchange has a fixed order:
 * banner, burn request, the blocks with their echoed headers, checksum, closing byte. A step that
 * fails before the closing byte ends the exchange with 0 and a text in message, which the jobs of
 * one run share.
 */
#include "SAvrProgControl.h"

#include "McuFile.h"
#include "SComPort.h"
#include "SDebug.h"
#include "SFileFind.h"
#include "SMem.h"

namespace {

// Accepts both letter cases, so a checksum answer may come as "3F" or "3f".
bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

} // namespace

SAvrProgControl::SAvrProgControl() = default;

SAvrProgControl::SAvrProgControl(SAvrBoardData* boardData) : SAvrProg(boardData)
{
    SDebug::instance().print("SAvrProgControl::SAvrProgControl(..)");
}

// Runs the jobs in the order getJobOrder gives and stops at the first one whose load or write
// returns 0. An empty map gives 1. message is cleared once here, not per job, so the methods below
// can append to it.
int SAvrProgControl::execute(SMapStringToMem& jobs)
{
    SDebug::instance().print("SAvrProgControl::execute(..)");
    message = "";
    int result = 1;
    for (int index : getJobOrder(jobs)) {
        if (!result)
            break;
        const SString key = *jobs.getKeyAt(index);
        SString operation, memory, modifier;
        splitJobKey(key, operation, memory, modifier);
        if (operation == "write" && memory == "flash" && modifier == "file") {
            // The file is loaded completely before writeData touches the port, so a load failure
            // sends nothing to the board for this job.
            SMem image(0u);
            result = readHexFileToMem(*jobs.getValueAt(index), image);
            if (result)
                result = writeData(image);
        } else if (operation == "write" && memory == "flash" && modifier.isEmpty()) {
            // writeData scrambles the buffer it is given, so it works on a separate SMem object
            // instead of the job's own value.
            SMem image(*jobs.getValueAt(index));
            result = writeData(image);
        } else {
            message += "~~errorOpNotSupported~~Fehler: Diese Operation wird nicht unterst\xFCtzt";
            message += SString("(") + key + ").\r\n";
        }
    }
    return result;
}

int SAvrProgControl::readHexFileToMem(const SMem& fileName, SMem& image)
{
    SDebug::instance().print("SAvrProgControl::readHexFileToMem(..)");
    // The job's value holds the characters of the file name; its size, not a terminator, marks the
    // end.
    SString name;
    for (int i = 0; i < fileName.getSize(); ++i)
        name += SString(static_cast<char>(fileName.getAt(i)));
    if (!SFileFind::exists(name)) {
        message.appendFormat("~~errorFile~~Fehler: Die Datei '%1$s' wurde nicht gefunden.\r\n~~Error: the file '%1$s' was not found.\r\n", name.c_str());
        return 0;
    }
    // A file that is there but cannot be read or parsed must not be burnt half or empty;
    // it is read as every other way reads it.
    McuFile loader;
    image.setSize(0);
    if (!loader.load(name, "flash", image)) {
        message.appendFormat("~~errorFileData~~Fehler: Die Daten der Datei '%1$s' konnten nicht geladen werden: "
                             "%2$s\r\n~~Error: the data of the file '%1$s' could not be loaded: %2$s\r\n",
                             name.c_str(), loader.getErrorText().c_str());
        return 0;
    }
    return 1;
}

// Sends one image and has the board confirm it. The image is changed in place and stays scrambled
// on return, so a caller must not use it as plain data or pass it in a second time.
int SAvrProgControl::writeData(SMem& image)
{
    SDebug& debug = SDebug::instance();
    debug.print("SAvrProgControl::writeData(..)");
    SComPort* port = data ? data->comPort : nullptr;
    if (!port) {
        message += "~~errorComPortNotPassed~~Fehler: Es wurde kein Comport \xFC"
                   "bergeben.\r\n";
        return 0;
    }
    const int size = image.getSize();
    if (size > MAX_IMAGE_SIZE) {
        // Address and size travel as 16-bit values; a larger image cannot be framed.
        message += SString().formatPlural(unsigned(size),
                                          "~~errorImageTooLarge~~Fehler: Das Programm (%1$d Byte) ist gr\xF6\xDF"
                                          "er als die %2$d Bytes, die der Bootloader adressieren kann.\r\n~~Fehler: "
                                          "Das Programm (%1$d Bytes) ist gr\xF6\xDF" "er als die %2$d Bytes, die der "
                                          "Bootloader adressieren kann.\r\n~~Error: the program (%1$d byte) is larger "
                                          "than the %2$d bytes the bootloader can address.\r\n~~Error: the program "
                                          "(%1$d bytes) is larger than the %2$d bytes the bootloader can address.\r\n",
                                          size, MAX_IMAGE_SIZE);
        return 0;
    }

    // Just the port name in front of the first comma is kept; the other configured settings give
    // way to 19200.
    SString settings = port->settings.toString();
    const SString portName = settings.splitOff(",");
    port->purge();
    if (!port->setState(portName + ",19200")) {
        debug.print(port->sLastError);
        message += SString().format("~~errorSetComPort~~Fehler: Der Comport konnte nicht eingestellt werden: "
                                    "%1$s\r\n~~Error: the serial port could not be set up: %1$s\r\n",
                                    port->sLastError.c_str());
        return 0;
    }
    debug.print("reset dr\xFC"
                "cken");

    // First of two XOR layers. It covers the whole image before the handshake, because both the
    // block loop and the checksum work on these scrambled bytes.
    uint8_t* bytes = image.getBuffer();
    for (int i = 0; i < size; ++i)
        bytes[i] ^= TRANSFER_KEY;

    // The board has to announce itself within timeouts.banner, which is why the log asks for a
    // reset just before. Nothing is sent until the banner has been seen.
    SString banner;
    port->readUntil(banner, timeouts.banner, "\r");
    if (banner.find("Wendak") < 0) {
        message = "~~errorNoReactWendak~~Fehler: Wendak reagiert nicht.\r\n";
        return 0;
    }

    const bool written = port->write(SString("kaBurn"));
    if (!written)
        message = port->sLastError;
    SString answer;
    // The ten characters read may hold other text around "kaBoot", as find accepts it at any
    // position.
    const bool answered = written && port->read(answer, timeouts.answer, 10);
    if (!written || !answered || answer.find("kaBoot") < 0) {
        SString text = "~~errorNoRespBoard~~Fehler: keine Antwort von Board auf Brennmodus.";
        text += SString().format("(%d,", answered ? 1 : 0) + answer + ").\r\n";
        message += text;
        debug.print(text);
        return 0;
    }

    // The last block carries just the remainder: an image of two full blocks plus 10 bytes ends
    // with a block of length 10. An empty image skips the loop and goes on to the checksum.
    for (int address = 0, rest = size; rest > 0; address += BLOCK_SIZE, rest -= BLOCK_SIZE) {
        const int length = rest < BLOCK_SIZE ? rest : BLOCK_SIZE;
        const uint8_t header[5] = {'W', uint8_t(address >> 8), uint8_t(address), uint8_t(length >> 8),
                                   uint8_t(length)};
        debug.printf("schreibe %d Byte (%d,%d,%d,%d): ", length, header[1], header[2], header[3], header[4]);
        SString expected;
        // The board echoes address and length as hex, 11 characters in all, matching the read
        // below. Address 0x0180 with length 0x0080 goes out as 'W', 01, 80, 00, 80 and must come
        // back as " A0180S0080".
        expected.format(" A%02X%02XS%02X%02X", header[1], header[2], header[3], header[4]);
        SString echo;
        bool failed = false;
        // A missing echo fails the block like a wrong one: the bootloader did not take the
        // header, so the data would land nowhere.
        if (!port->write(header, 5) || !port->read(echo, timeouts.answer, 11)) {
            echo = "";
            failed = true;
        } else if (!(echo == expected)) {
            failed = true;
        }
        if (failed) {
            SString text;
            text.format("~~errorSetAdr~~Fehler: setzen der Adresse fehlgeschlagen (%1$s != %2$s).\r\n~~Error: setting "
                        "the address failed (%1$s != %2$s).\r\n",
                        expected.c_str(), echo.c_str());
            message += text;
            debug.print(text);
        }
        // Drops leftover input so that the two characters read after the data are the
        // confirmation. It has to stay ahead of the data, or it could discard the confirmation
        // itself.
        port->purge();
        if (!failed) {
            for (int j = 0; j < length; ++j) {
                // Second XOR layer, a countdown that restarts with each block: for length 128 the
                // first byte is XORed with 128, the next with 127 and the last with 1. The buffer
                // keeps the first layer alone, which the checksum needs.
                const uint8_t out = bytes[address + j] ^ uint8_t((length - j) & 0xFF);
                if (!port->write(out)) {
                    failed = true;
                    break;
                }
            }
        }
        SString confirm;
        if (!failed) {
            const bool ok = port->read(confirm, timeouts.block, 2);
            if (!ok)
                confirm = "";
            debug.print(SString("Best\xE4tigung: ") + confirm + SString().format(" ok=%d", ok ? 1 : 0));
        }
        if (failed || !(confirm == "E1")) {
            message += SString().format("~~errorWriteBlockOnAdr~~Fehler: beim Schreiben des Blockes auf Adresse %1$d "
                                        "(%2$s) \r\n~~Error: writing the block at address %1$d (%2$s) \r\n",
                                        address, confirm.c_str());
            // No block is retried, and the closing 'X' is not sent. A new attempt starts again at
            // the banner with the first block.
            return 0;
        }
    }

    // XOR over the bytes with the first layer but without the countdown, starting at 0x24. With an
    // even number of bytes the key cancels out: plain bytes 0x10 and 0x01 give 0x24 ^ 0x11 = 0x35,
    // so the board must answer "35".
    uint8_t sum = 0x24;
    for (int i = 0; i < size; ++i)
        sum ^= bytes[i];
    const uint8_t request[5] = {'C', 0, 0, uint8_t(size >> 8), uint8_t(size)};
    SString external;
    bool ok = port->write(request, 5) && port->read(external, timeouts.answer, 2);
    debug.print(SString().format("Vergleich checksum intern=%d extern=", sum) + external);
    // Two hex digits or nothing: a garbled answer must not read as the number 0.
    ok = ok && isHexDigit(external.getAt(0)) && isHexDigit(external.getAt(1));
    if (!ok || (SString("0x") + external).toInt() != sum) {
        message += "~~errorCheckFirmWare~~Fehler: beim \xDC"
                   "berpr\xFC"
                   "fen der Firmware.\r\n";
        return 0;
    }

    // Sent after the checksum has matched. The answer is read but not evaluated, so its absence
    // does not turn the result into a failure.
    port->write(uint8_t('X'));
    SString end;
    port->read(end, timeouts.answer, 1);
    debug.print("SAvrProgControl::writeData(..) fertig OK");
    return 1;
}
