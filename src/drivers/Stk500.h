#pragma once
// Stk500: the STK500 version 2 serial protocol (AVR068) towards a programmer on a serial
// port. sendCommand frames a command body, writes it and reads and checks the answer frame;
// the cmd* operations build one command each, send it and check the answer's id, status
// and length. Text frames (token '>') that the programmer sends before its answer go to the
// onTextFrame hook.
//
// Frame: 0x1B, sequence number, body size (2 bytes, high first), token 0x0E, body (byte 0 the
// command id), XOR of all bytes before. The sequence number advances after every command
// sent, whatever its outcome, and wraps from 255 to 0.
//
// It knows nothing of jobs or memories: a driver (the light programmer) derives from it
// beside Programmer, opens and closes the port member and calls the operations from its
// work thread; never from two threads at once. Failures are returned as false, with a
// debug line; a failed command leaves its out-arguments and the caller's body unchanged.

#include "SComPort.h"
#include "SMem.h"
#include "SString.h"

#include <cstdint>

class Stk500 {
public:
    // How long a header or a body of an answer may take to arrive.
    static constexpr int ANSWER_TIMEOUT_MS = 5000;

    static constexpr uint8_t MESSAGE_START = 0x1B;
    static constexpr uint8_t TOKEN = 0x0E;
    static constexpr uint8_t TOKEN_TEXT = 0x3E;
    static constexpr uint8_t STATUS_CMD_OK = 0x00;
    // Bit 31 of a load address: the programmer loads the controller's extended address byte
    // (bits 16 and up of the word address) before the transfer and again wherever the
    // transfer crosses 64K words. Without it the controller keeps its extended byte and the
    // address wraps within 64K words.
    static constexpr uint32_t LOAD_EXTENDED_ADDRESS = 0x80000000u;
    // The largest flash (bytes) that 16-bit word addresses reach.
    static constexpr int FLASH_WITHOUT_EXTENDED_ADDRESS = 0x20000;

    enum Command : uint8_t {
        CMD_SIGN_ON = 0x01,
        CMD_SET_PARAMETER = 0x02,
        CMD_GET_PARAMETER = 0x03,
        CMD_OSCCAL = 0x05,
        CMD_LOAD_ADDRESS = 0x06,
        CMD_FIRMWARE_UPGRADE = 0x07,
        CMD_ENTER_PROGMODE_ISP = 0x10,
        CMD_LEAVE_PROGMODE_ISP = 0x11,
        CMD_CHIP_ERASE_ISP = 0x12,
        CMD_PROGRAM_FLASH_ISP = 0x13,
        CMD_READ_FLASH_ISP = 0x14,
        CMD_PROGRAM_EEPROM_ISP = 0x15,
        CMD_READ_EEPROM_ISP = 0x16,
        CMD_PROGRAM_FUSE_ISP = 0x17,
        CMD_READ_FUSE_ISP = 0x18,
        CMD_PROGRAM_LOCK_ISP = 0x19,
        CMD_READ_LOCK_ISP = 0x1A,
        CMD_READ_SIGNATURE_ISP = 0x1B,
        CMD_READ_OSCCAL_ISP = 0x1C,
        CMD_SPI_MULTI = 0x1D,
        CMD_SET_CONTROL_STACK = 0x2D,
    };

    Stk500();
    Stk500(const Stk500&) = delete;
    Stk500& operator=(const Stk500&) = delete;
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "Stk500"; }
    virtual ~Stk500();

    // Called from inside sendCommand with the body of every text frame read before the
    // answer, in the order received. Does nothing here.
    virtual void onTextFrame(const SString& text);

    // Sends the body and waits for the answer. On success body holds the answer's body.
    // False at once (nothing sent, sequence unchanged) when the port is closed or the body
    // does not fit a frame (more than 65535 bytes).
    bool sendCommand(SMem& body);

    // ---- one operation per command: true when the answer came, is long enough, carries the
    // id sent and status 0 (and the further status bytes the command has are 0) -----------
    bool cmdSignOn(SString& text);
    bool cmdSetParameter(uint8_t id, uint8_t value);
    bool cmdGetParameter(uint8_t id, uint8_t& value);
    bool cmdOscCal();
    // The address of the next flash (in words) or EEPROM (in bytes) transfer. For a flash of
    // more than 64K words it carries LOAD_EXTENDED_ADDRESS, on every load address.
    bool cmdLoadAddress(uint32_t address);
    // Reads the five header bytes of an answer into header, passing over what comes before
    // a message start; false when the line brings no complete header in time.
    bool readHeader(SMem& header);
    bool cmdFirmwareUpgrade();
    bool cmdEnterProgMode();
    bool cmdLeaveProgMode();
    bool cmdChipErase();
    // At most 65525 bytes (the frame's limit); a bigger block is refused unsent.
    bool cmdProgramFlash(const SMem& data);
    bool cmdReadFlash(SMem& data, uint16_t count);
    bool cmdProgramEeprom(const SMem& data);
    bool cmdReadEeprom(SMem& data, uint16_t count);
    // selector "1" low fuse, "2" high fuse, "3" extended fuse; another one is refused unsent.
    // mcu chooses the form of the ISP instruction (fuseInstruction); empty is the usual form.
    bool cmdProgramFuse(const SString& selector, uint8_t value, const SString& mcu = SString());
    // mcu chooses the read instruction and where the answer's bits go (IspReadForm); empty
    // is the usual form. False, unsent, for a byte the controller cannot read serially.
    bool cmdReadFuse(const SString& selector, uint8_t& value, const SString& mcu = SString());
    // mcu chooses the form of the ISP instruction (lockInstruction); empty is the usual form.
    bool cmdProgramLock(uint8_t value, const SString& mcu = SString());
    bool cmdReadLock(uint8_t& value, const SString& mcu = SString());
    bool cmdReadSignature(uint8_t index, uint8_t& value);
    bool cmdReadOscCal(uint8_t index, uint8_t& value);
    // Sends data (at most 255 bytes) and receives numRx bytes into data.
    bool cmdSpiMulti(SMem& data, uint8_t numRx, uint8_t rxStart);
    // The first 32 bytes of stack (missing ones are 0).
    bool cmdSetControlStack(const SMem& stack);

    // The four bytes of the serial programming instruction that writes a fuse byte (which:
    // 0xA0 low or only, 0xA8 high, 0xA4 extended) or the lock byte of the controller, as its
    // data sheet gives it: an older controller takes the bits in the second byte, bits the
    // data sheet fixes to 1 go out as 1. False when the controller has no serial write for
    // that byte.
    static bool fuseInstruction(const SString& mcu, uint8_t which, uint8_t value, uint8_t spi[4]);
    static void lockInstruction(const SString& mcu, uint8_t value, uint8_t spi[4]);
    // False for the controllers whose fuses only parallel programming writes.
    static bool canWriteFusesSerially(const SString& mcu);

    uint8_t getSequence() const { return sequence; }
    // Shortens the answer wait (tests); ANSWER_TIMEOUT_MS by default.
    void setAnswerTimeout(int milliseconds) { answerTimeoutMs = milliseconds; }
    int getAnswerTimeout() const { return answerTimeoutMs; }

    SComPort port;   // opened, configured and closed by the owner

protected:
    // sendCommand, then the id, the status and that the answer has at least minSize bytes.
    bool transact(SMem& body, int minSize);
    bool programMemory(uint8_t id, const SMem& data);
    bool readMemory(uint8_t id, SMem& data, uint16_t count);
    bool readByteCommand(uint8_t id, const uint8_t spi[4], uint8_t& value);
    // A fuse or lock byte read with the controller's own instruction (command: the read
    // fuse or read lock command), in the model's bit places.
    bool readFuseOrLock(uint8_t command, const char* memory, const SString& mcu, uint8_t& value);

    uint32_t interfaceOffset = 0;   // added to the programming commands' ids; 0: ISP
    uint8_t sequence = 0;
    int answerTimeoutMs = ANSWER_TIMEOUT_MS;
};
