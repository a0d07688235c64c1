#include "Stk500.h"

#include "IspReadForm.h"
#include "SDebug.h"

#include <algorithm>
#include <cstring>

namespace {

SMem bodyOf(std::initializer_list<uint8_t> bytes)
{
    SMem body(static_cast<uint32_t>(bytes.size()));
    int i = 0;
    for (uint8_t b : bytes)
        body.setAt(i++, b);
    return body;
}

void logWithDump(const char* text, const SMem& data)
{
    SString line(text);
    line += data.toHexDump(16);
    SDebug::instance().print(line);
}

}  // namespace

Stk500::Stk500() = default;

Stk500::~Stk500() = default;

void Stk500::onTextFrame(const SString&) {}

bool Stk500::sendCommand(SMem& body)
{
    if (!port.isOpen())
        return false;
    const int size = body.getSize();
    if (size > 0xFFFF) {
        SDebug::instance().printf("Stk500::sendCommand(..) - Fehler: Nachricht zu gro\xDF (%d Bytes)", size);
        return false;
    }

    SMem frame(static_cast<uint32_t>(size + 6));
    uint8_t* f = frame.getBuffer();
    f[0] = MESSAGE_START;
    f[1] = sequence;
    f[2] = static_cast<uint8_t>(size >> 8);
    f[3] = static_cast<uint8_t>(size & 0xFF);
    f[4] = TOKEN;
    if (size > 0)
        std::memcpy(f + 5, body.getBuffer(), static_cast<size_t>(size));
    uint8_t sum = 0;
    for (int i = 0; i < size + 5; ++i)
        sum ^= f[i];
    f[size + 5] = sum;

    // Resizing empties the ring: nothing of an earlier exchange is taken for this answer.
    port.resizeRing(std::max(512, port.getRingCapacity()));
    port.purge();

    bool ok = port.write(frame);
    if (!ok)
        SDebug::instance().print("Stk500::sendCommand(..) - Fehler: Schreiben fehlgeschlagen");
    bool answered = false;
    SMem header;
    SMem rest;
    int answerSize = 0;
    while (ok && !answered) {
        if (!readHeader(header)) {
            SString line("Stk500::sendCommand(..) - Fehler: keine Antwort - ");
            line += header.toHexDump(16);
            line.appendFormat("\tMessage: s=%d\r\n", size);
            line += body.toHexDump(16);
            SDebug::instance().print(line);
            ok = false;
            break;
        }
        if (header.getAt(0) != MESSAGE_START) {
            logWithDump("Stk500::sendCommand(..) - Fehler: defektes Antwortformat - ", header);
            ok = false;
            break;
        }
        answerSize = header.getAt(2) * 256 + header.getAt(3);
        sum = 0;
        for (int i = 0; i < 5; ++i)
            sum ^= header.getAt(i);
        const uint8_t token = header.getAt(4);
        if (token != TOKEN && token != TOKEN_TEXT) {
            logWithDump("Stk500::sendCommand(..) - Fehler: defektes Antwortformat, falscher Token - ", header);
            ok = false;
            break;
        }
        if (!port.read(rest, answerTimeoutMs, answerSize + 1)) {
            logWithDump("Stk500::sendCommand(..) - Fehler: unvollst\xE4ndiger Antwortbody - ", rest);
            ok = false;
            break;
        }
        if (token == TOKEN_TEXT) {
            SString text;
            text.append(reinterpret_cast<const char*>(rest.getBuffer()), answerSize);
            onTextFrame(text);
            continue;
        }
        answered = true;
    }

    if (ok) {
        for (int i = 0; i < answerSize; ++i)
            sum ^= rest.getAt(i);
        if (sum != rest.getAt(answerSize)) {
            logWithDump("Stk500::sendCommand(..) - Fehler: falsche Checksum in Antwort - ", rest);
            ok = false;
        }
    }
    if (ok) {
        body.setSize(static_cast<uint32_t>(answerSize));
        if (answerSize > 0)
            std::memcpy(body.getBuffer(), rest.getBuffer(), static_cast<size_t>(answerSize));
    }
    ++sequence;
    return ok;
}

// ---- commands ------------------------------------------------------------------------------

bool Stk500::transact(SMem& body, int minSize)
{
    const uint8_t id = body.getAt(0);
    if (!sendCommand(body))
        return false;
    // A short answer has no status or value to read: it fails like a wrong one.
    if (body.getSize() < std::max(2, minSize)) {
        SDebug::instance().printf("Stk500::transact(..) - Fehler: Antwort zu kurz (%d Bytes, erwartet %d) cmd=0x%02X",
                                  body.getSize(), std::max(2, minSize), id);
        return false;
    }
    return body.getAt(0) == id && body.getAt(1) == STATUS_CMD_OK;
}

bool Stk500::cmdSignOn(SString& text)
{
    SMem body = bodyOf({CMD_SIGN_ON});
    if (!transact(body, 3))
        return false;
    text = "";
    text.append(reinterpret_cast<const char*>(body.getBuffer()) + 3, body.getSize() - 3);
    return true;
}

bool Stk500::cmdSetParameter(uint8_t id, uint8_t value)
{
    SMem body = bodyOf({CMD_SET_PARAMETER, id, value});
    return transact(body, 2);
}

bool Stk500::cmdGetParameter(uint8_t id, uint8_t& value)
{
    SMem body = bodyOf({CMD_GET_PARAMETER, id});
    if (!transact(body, 3))
        return false;
    value = body.getAt(2);
    return true;
}

bool Stk500::cmdOscCal()
{
    SMem body = bodyOf({CMD_OSCCAL});
    return transact(body, 2);
}

bool Stk500::readHeader(SMem& header)
{
    // Bytes before the start of a message (a late answer to a question asked on the line
    // before, a little noise) are passed over; a line that brings nothing else fails.
    constexpr int kMostSkipped = 64;
    SMem start;
    for (int skipped = 0; skipped <= kMostSkipped; ++skipped) {
        if (!port.read(start, answerTimeoutMs, 1)) {
            header = start;
            return false;
        }
        if (start.getAt(0) != MESSAGE_START)
            continue;
        SMem rest;
        const bool ok = port.read(rest, answerTimeoutMs, 4);
        header = start;
        header.append(rest);
        return ok;
    }
    header = start;
    return true;   // not a message start: the caller names the broken answer
}

bool Stk500::cmdLoadAddress(uint32_t address)
{
    SMem body = bodyOf({CMD_LOAD_ADDRESS, static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
                        static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)});
    return transact(body, 2);
}

bool Stk500::cmdFirmwareUpgrade()
{
    SMem body = bodyOf({CMD_FIRMWARE_UPGRADE});
    body.append("fwupgrade", 9);
    body += static_cast<uint8_t>(0);
    return transact(body, 2);
}

bool Stk500::cmdEnterProgMode()
{
    const uint8_t id = static_cast<uint8_t>(CMD_ENTER_PROGMODE_ISP + interfaceOffset);
    SDebug::instance().printf("Stk500::cmdEnterProgMode(..) cmd=0x%X", id);
    // timeout, stabDelay, cmdexeDelay, synchLoops, byteDelay, pollValue, pollIndex, cmd1-4
    SMem body = bodyOf({id, 200, 100, 25, 32, 0, 0x53, 3, 0xAC, 0x53, 0x00, 0x00});
    return transact(body, 2);
}

bool Stk500::cmdLeaveProgMode()
{
    SMem body = bodyOf({static_cast<uint8_t>(CMD_LEAVE_PROGMODE_ISP + interfaceOffset), 1, 1});
    return transact(body, 2);
}

bool Stk500::cmdChipErase()
{
    SMem body = bodyOf({static_cast<uint8_t>(CMD_CHIP_ERASE_ISP + interfaceOffset), 55, 1, 0xAC, 0x80, 0x00, 0x00});
    return transact(body, 2);
}

bool Stk500::programMemory(uint8_t id, const SMem& data)
{
    const int n = data.getSize();
    if (n > 0xFFFF - 10) {
        SDebug::instance().printf("Stk500::programMemory(..) - Fehler: Block zu gro\xDF (%d Bytes)", n);
        return false;
    }
    // count, then mode, delay, cmd1, cmd2, cmd3, poll1, poll2 all 0, then the data
    SMem body = bodyOf({id, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n & 0xFF), 0, 0, 0, 0, 0, 0, 0});
    body.append(data);
    return transact(body, 2);
}

bool Stk500::cmdProgramFlash(const SMem& data)
{
    return programMemory(static_cast<uint8_t>(CMD_PROGRAM_FLASH_ISP + interfaceOffset), data);
}

bool Stk500::cmdProgramEeprom(const SMem& data)
{
    return programMemory(static_cast<uint8_t>(CMD_PROGRAM_EEPROM_ISP + interfaceOffset), data);
}

bool Stk500::readMemory(uint8_t id, SMem& data, uint16_t count)
{
    SMem body = bodyOf({id, static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count & 0xFF), 0});
    // The whole answer frame must fit the receive ring: a fast line delivers it between two
    // polls, and a full ring drops bytes. sendCommand keeps a ring that is larger than 512.
    if (port.getRingCapacity() < count + 16)
        port.resizeRing(count + 16);
    // id, status, count data bytes, the closing status
    if (!transact(body, count + 3))
        return false;
    if (body.getAt(count + 2) != STATUS_CMD_OK)
        return false;
    data.setSize(count);
    if (count > 0)
        std::memcpy(data.getBuffer(), body.getBuffer() + 2, count);
    return true;
}

bool Stk500::cmdReadFlash(SMem& data, uint16_t count)
{
    return readMemory(static_cast<uint8_t>(CMD_READ_FLASH_ISP + interfaceOffset), data, count);
}

bool Stk500::cmdReadEeprom(SMem& data, uint16_t count)
{
    return readMemory(static_cast<uint8_t>(CMD_READ_EEPROM_ISP + interfaceOffset), data, count);
}

bool Stk500::cmdProgramFuse(const SString& selector, uint8_t value, const SString& mcu)
{
    uint8_t which;
    if (selector.compare("1") == 0)
        which = 0xA0;
    else if (selector.compare("2") == 0)
        which = 0xA8;
    else if (selector.compare("3") == 0)
        which = 0xA4;
    else {
        SString line("Stk500::cmdProgramFuse(..) - Fehler: unbekannte Fuse ");
        line += selector;
        SDebug::instance().print(line);
        return false;
    }
    uint8_t spi[4] = {0xAC, which, 0x00, value};
    if (!fuseInstruction(mcu, which, value, spi)) {
        SString line("Stk500::cmdProgramFuse(..) - Fehler: keine serielle Fuse-Schreibanweisung f\xFCr ");
        line += mcu;
        SDebug::instance().print(line);
        return false;
    }
    SMem body = bodyOf({static_cast<uint8_t>(CMD_PROGRAM_FUSE_ISP + interfaceOffset), spi[0], spi[1], spi[2], spi[3]});
    return transact(body, 3) && body.getAt(2) == STATUS_CMD_OK;
}

bool Stk500::readByteCommand(uint8_t id, const uint8_t spi[4], uint8_t& value)
{
    SMem body = bodyOf({id, 4, spi[0], spi[1], spi[2], spi[3]});
    // id, status, the byte read, the second status
    if (!transact(body, 4) || body.getAt(3) != STATUS_CMD_OK)
        return false;
    value = body.getAt(2);
    return true;
}

bool Stk500::readFuseOrLock(uint8_t command, const char* memory, const SString& mcu, uint8_t& value)
{
    // The controller's own read instruction; its answer goes into the model's bit places.
    uint8_t spi[4];
    if (!IspReadForm::instruction(mcu, memory, spi)) {
        SDebug::instance().print(SString("Stk500::readFuseOrLock(..) - Fehler: ") + IspReadForm::unreadableText(mcu, memory));
        return false;
    }
    const uint8_t id = static_cast<uint8_t>(command + interfaceOffset);
    SMem body = bodyOf({id, 4, spi[0], spi[1], spi[2], spi[3]});
    const bool sent = transact(body, 4);
    const bool ok = sent && body.getAt(3) == STATUS_CMD_OK;
    SString line("Stk500::readFuseOrLock(..) ");
    line += memory;
    line += " ";
    if (sent)
        line += body.toHexDump(16);
    line.appendFormat(", ok=%d\r\n", ok ? 1 : 0);
    SDebug::instance().print(line);
    if (ok)
        value = IspReadForm::modelValue(mcu, memory, body.getAt(2));
    return ok;
}

bool Stk500::cmdReadFuse(const SString& selector, uint8_t& value, const SString& mcu)
{
    const char* memory = selector.compare("1") == 0   ? "lfuse"
                         : selector.compare("2") == 0 ? "hfuse"
                         : selector.compare("3") == 0 ? "efuse"
                                                      : nullptr;
    if (!memory) {
        SString line("Stk500::cmdReadFuse(..) - Fehler: unbekannte Fuse ");
        line += selector;
        SDebug::instance().print(line);
        return false;
    }
    return readFuseOrLock(CMD_READ_FUSE_ISP, memory, mcu, value);
}

namespace {

// The serial programming instructions of the older controllers, as their data sheets give
// them (the "Serial Programming Instruction Set" tables).

// Lock bits 2 and 1 in the second byte ("1111 1211"): AT90S1200 (0838), AT90S2313 (0839,
// "111x x21x"), AT90S2323/2343 (1004), AT90S2333/4433 (1042), AT90S4414/8515 (0841, "111x
// x21x"), AT90S4434/8535 (1041), ATtiny12 (1006), ATtiny15 (1187), ATmega103 (0945).
bool takesLockInSecondByte(const SString& mcu)
{
    return mcu.isOneOf({"AT90S1200", "AT90S2313", "AT90S2323", "AT90S2333", "AT90S2343", "AT90S4414", "AT90S4433",
                        "AT90S4434", "AT90S8515", "AT90S8535", "ATtiny12", "ATtiny15", "ATmega103"}, true);
}

// Lock bits 1..0 in the fourth byte, the others 1: ATtiny26 (1477, "1111 11ii"), ATtiny261/
// 461/861 (2588, "$AC $E0 $00 data"). avrdude.conf puts them in the second byte.
bool takesLockInBothBytes(const SString& mcu)
{
    return mcu.isOneOf({"ATtiny26", "ATtiny261", "ATtiny261A", "ATtiny461", "ATtiny461A", "ATtiny861", "ATtiny861A"},
                       true);
}

} // namespace

bool Stk500::canWriteFusesSerially(const SString& mcu)
{
    // Their fuses (SPIEN, FSTRT, RCEN) are written in parallel programming only: the serial
    // instruction set has no fuse write.
    return !mcu.isOneOf({"AT90S1200", "AT90S2313", "AT90S4414", "AT90S8515"}, true);
}

bool Stk500::fuseInstruction(const SString& mcu, uint8_t which, uint8_t value, uint8_t spi[4])
{
    spi[0] = 0xAC;
    spi[1] = which;
    spi[2] = 0x00;
    spi[3] = value;
    if (!canWriteFusesSerially(mcu))
        return false;
    const bool low = which == 0xA0;
    if (mcu.isOneOf({"AT90S2323", "AT90S2343", "AT90S4434", "AT90S8535"}, true)) {
        // "1011 111F" / "1011 111R": the one fuse bit is bit 0 of the second byte, the bit the
        // read instruction gives back as bit 0.
        if (!low)
            return false;
        spi[1] = static_cast<uint8_t>(0xBE | (value & 0x01));
        spi[3] = 0x00;
    } else if (mcu.isOneOf({"AT90S2333", "AT90S4433"}, true)) {
        // "101i iiii": BODLEVEL, BODEN, CKSEL2..0 as bits 4..0 of the fuse byte.
        if (!low)
            return false;
        spi[1] = static_cast<uint8_t>(0xA0 | (value & 0x1F));
        spi[3] = 0x00;
    } else if (mcu.isOneOf({"ATmega103"}, true)) {
        // "1011 i1ii": EESAVE (bit 3), SUT1..0 (bits 1..0); bit 2 is 1.
        if (!low)
            return false;
        spi[1] = static_cast<uint8_t>(0xB4 | (value & 0x0B));
        spi[3] = 0x00;
    } else if (mcu.isOneOf({"ATtiny15"}, true)) {
        spi[3] = static_cast<uint8_t>(value | 0x0C);   // "iiii 11ii"
    } else if (mcu.isOneOf({"ATmega161"}, true)) {
        spi[3] = static_cast<uint8_t>(value | 0xA0);   // "1i1i iiii"
    } else if (mcu.isOneOf({"ATmega163"}, true)) {
        spi[3] = static_cast<uint8_t>(value | (low ? 0x30 : 0xF8));   // "ii11 iiii", "1111 1iii"
    }
    return true;
}

void Stk500::lockInstruction(const SString& mcu, uint8_t value, uint8_t spi[4])
{
    spi[0] = 0xAC;
    spi[2] = 0x00;
    if (takesLockInSecondByte(mcu)) {
        spi[1] = static_cast<uint8_t>(0xF9 | (value & 0x06));
        spi[3] = 0x00;
    } else if (takesLockInBothBytes(mcu)) {
        // Both readings hold: byte 2 begins "111" as the data sheet's write-lock instruction
        // does, and the bits are in byte 4 (data sheet) and in byte 2 (avrdude.conf).
        const uint8_t bits = static_cast<uint8_t>(0xFC | (value & 0x03));
        spi[1] = bits;
        spi[3] = bits;
    } else {
        // "11ii iiii": the two top bits of the lock byte are always 1.
        spi[1] = 0xE0;
        spi[3] = static_cast<uint8_t>(value | 0xC0);
    }
}

bool Stk500::cmdProgramLock(uint8_t value, const SString& mcu)
{
    const uint8_t id = static_cast<uint8_t>(CMD_PROGRAM_LOCK_ISP + interfaceOffset);
    uint8_t spi[4];
    lockInstruction(mcu, value, spi);
    SMem body = bodyOf({id, spi[0], spi[1], spi[2], spi[3]});
    return transact(body, 3) && body.getAt(2) == STATUS_CMD_OK;
}

bool Stk500::cmdReadLock(uint8_t& value, const SString& mcu)
{
    return readFuseOrLock(CMD_READ_LOCK_ISP, "lock", mcu, value);
}

bool Stk500::cmdReadSignature(uint8_t index, uint8_t& value)
{
    const uint8_t spi[4] = {0x30, 0x00, index, 0x00};
    return readByteCommand(static_cast<uint8_t>(CMD_READ_SIGNATURE_ISP + interfaceOffset), spi, value);
}

bool Stk500::cmdReadOscCal(uint8_t index, uint8_t& value)
{
    const uint8_t spi[4] = {0x38, 0x00, index, 0x00};
    return readByteCommand(static_cast<uint8_t>(CMD_READ_OSCCAL_ISP + interfaceOffset), spi, value);
}

bool Stk500::cmdSpiMulti(SMem& data, uint8_t numRx, uint8_t rxStart)
{
    if (data.getSize() > 0xFF) {
        SDebug::instance().printf("Stk500::cmdSpiMulti(..) - Fehler: %d Bytes, h\xF6" "chstens 255", data.getSize());
        return false;
    }
    SMem body = bodyOf({static_cast<uint8_t>(CMD_SPI_MULTI + interfaceOffset), static_cast<uint8_t>(data.getSize()),
                        numRx, rxStart});
    body.append(data);
    // id, status, numRx bytes, the closing status
    if (!transact(body, numRx + 3) || body.getAt(numRx + 2) != STATUS_CMD_OK)
        return false;
    data.setSize(numRx);
    if (numRx > 0)
        std::memcpy(data.getBuffer(), body.getBuffer() + 2, numRx);
    return true;
}

bool Stk500::cmdSetControlStack(const SMem& stack)
{
    SMem body(33);
    body.setAt(0, CMD_SET_CONTROL_STACK);
    for (int i = 0; i < 32; ++i)
        body.setAt(i + 1, stack.getAt(i));
    return transact(body, 2);
}
