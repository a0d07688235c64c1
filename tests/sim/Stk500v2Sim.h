// An STK500 version 2 programmer with one AVR controller behind it, as seen from the serial
// line: frames in, frames out. It answers what avrdude and our own STK500v2 client send:
// sign-on, parameters, ISP program mode, chip erase, load address, flash (word addresses)
// and EEPROM (byte addresses), fuses, lock, signature, calibration and raw SPI commands.
// Fuse and lock reads are answered as the controller's data sheet gives them (IspFuseReads).
//
// Flash is addressed as the controller takes it: 16 bits of word address, and for a flash
// above 64K words the controller's extended address byte on top. The programmer loads that
// byte from its address (before each transfer, so also where one crosses 64K words) only
// when the load address had bit 31 set; otherwise the byte keeps its value (0 after entering
// programming mode, or what the SPI instruction 0x4D loaded) and the address wraps.
//
// Like the family's programmers it also sends text frames (token '>') before an answer when
// told to, and answers smart commands (the preamble D3 C1 A8 B4 E2 AF BB and a letter) with a
// line 0x7F 0xB1 + answer + CR LF, but only at the one baud rate it is set to; the firmware
// question 't' is answered "s" (STK500 firmware) unless told otherwise. A test can make the
// next answer faulty, or the next answer to one command.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class Stk500v2Sim
{
public:
    struct Target
    {
        std::string name = "ATmega8";
        uint8_t signature[3] = {0x1E, 0x93, 0x07};
        size_t flashSize = 8192;
        size_t eepromSize = 512;
        uint8_t lfuse = 0xE1;
        uint8_t hfuse = 0xD9;
        uint8_t efuse = 0xFF;
        uint8_t lock = 0xFF;
        std::vector<uint8_t> calibration = {0xA5, 0xA6, 0xA7, 0xA8};

        // Controllers of targetOf's table, made in the simulator's own file (GCC 12 at -O3 takes
        // the default calibration bytes, inlined into a test's body, for uninitialised).
        // An ATtiny12: one fuse byte, lock bits 1 and 2 in the lock write's second byte.
        static Target attiny12();
        // An ATmega2560: 256 KB of flash, more than 16-bit word addresses reach.
        static Target atmega2560();
        // An ATmega328P as it leaves the factory: internal RC oscillator, ISP on, unlocked.
        static Target atmega328p();
        // An ATmega168: three fuse bytes, each of another value than its neighbours, and locked.
        static Target atmega168();
    };

    Stk500v2Sim();
    explicit Stk500v2Sim(const Target& target);

    // A controller of the simulator's table, with its signature, memories, fuse and lock
    // bytes; an ATmega8 for a name the table does not hold. The serial programming
    // instructions for fuse and lock writes of the names in the table are decoded as their
    // data sheets give them; every other name is taken as a controller with the usual
    // instructions of the ATmega generation.
    static Target targetOf(const std::string& name);
    // Another controller behind the programmer, with erased memories.
    void setTarget(const Target& target);
    // Instructions of a fuse or lock write (0xAC, not erase or enable) the controller has
    // no such instruction for, and writes with a bit 0 where its data sheet fixes a 1.
    int unknownWrites() const;
    int fixedBitFaults() const;
    // Fuse and lock read instructions ($50, $58) the controller has no such instruction for
    // (IspFuseReads: their answer is 0x00).
    int unknownReads() const;

    // What can go wrong with the next answer frame (one answer only, then None again).
    enum class Fault {
        None,
        NoAnswer,          // the frame is swallowed
        BadStart,          // first byte not 0x1B
        BadToken,          // token neither 0x0E nor '>'
        BadChecksum,       // last byte wrong
        CutBody,           // the body cut to `keep` bytes (a consistent, shorter frame)
        StatusFailed,      // status byte (body byte 1) 0xC0
        LastStatusFailed,  // the closing status (the body's last byte) 0xC0
        TextThenSilence,   // the queued text frames, then no answer
    };

    // Feeds bytes received from the line; returns the bytes to send back. baud is the line's
    // rate when they arrived (0: unknown, which smart commands are never answered at unless
    // the smart rate is 0 as well).
    std::vector<uint8_t> receive(const uint8_t* data, size_t length, unsigned baud = 0);
    std::vector<uint8_t> receive(const std::vector<uint8_t>& data, unsigned baud = 0)
    {
        return receive(data.data(), data.size(), baud);
    }

    // Makes every flash or EEPROM write take this long per page of the given sizes, the
    // way a chip is busy writing; 0 (the default) writes at once.
    void setPageWriteTime(unsigned micros, size_t flashPageSize = 128, size_t eepromPageSize = 4);

    // Sends a text frame with this text before the next answer (several: in order).
    void queueTextFrame(const std::string& text);
    void injectFault(Fault fault, size_t keep = 0);
    // The fault for the next answer to this command id only (0x13: the next flash block), or
    // when lasting for that answer and every answer after it.
    void injectFaultOn(uint8_t command, Fault fault, size_t keep = 0, bool lasting = false);
    // A flash cell that always reads back this value (a verify mismatch).
    void setStuckFlashByte(size_t index, uint8_t value);
    // Fuse and lock cells that keep their bits whatever a write says (a fuse verify mismatch).
    void setFuseWritesIgnored(bool ignored);
    // The target's signature from now on.
    void setSignature(uint8_t b0, uint8_t b1, uint8_t b2);
    // The programmer's name in the sign-on answer ("STK500_2").
    void setSignOnName(const std::string& name);

    // Smart commands are answered only at this rate; 0 answers at every rate.
    void setSmartBaud(unsigned baud);
    // The answer line to a smart command: prefix + lead + 0xB1 + text + CR LF. Without an
    // entry the text is the command letter itself (what a mode switch answers).
    void setSmartAnswer(char command, const std::string& text, const std::string& prefix = "");
    // 0x7F (default) or 0xF7 as the byte before 0xB1.
    void setSmartLead(uint8_t lead);
    // Leaves CR LF off the next smart answer.
    void dropNextSmartLineFeed();
    // The baud rates at which smart commands arrived, in order, and the letters answered.
    std::vector<unsigned> smartRatesTried() const;
    std::string smartCommandsAnswered() const;
    void clearSmartLog();
    // Sequence numbers of the frames received, in order.
    std::vector<uint8_t> sequencesReceived() const;

    // The target's memories (copies, safe from any thread).
    std::vector<uint8_t> flash() const;
    std::vector<uint8_t> eeprom() const;
    uint8_t lfuse() const;
    uint8_t hfuse() const;
    uint8_t efuse() const;
    uint8_t lock() const;
    void setFlash(const std::vector<uint8_t>& image);
    void setEeprom(const std::vector<uint8_t>& image);

    // Counters for tests.
    int framesAnswered() const;
    int chipErases() const;
    bool inProgramMode() const;

    // Builds one frame around a message body (used by tests acting as the host, too).
    static std::vector<uint8_t> frame(uint8_t sequence, const std::vector<uint8_t>& body, uint8_t token = 0x0E);

private:
    std::vector<uint8_t> receiveLocked(const uint8_t* data, size_t length, unsigned baud);
    std::vector<uint8_t> handle(const std::vector<uint8_t>& body);
    uint8_t spi(const uint8_t cmd[4]);
    bool writeFuseOrLock(const uint8_t cmd[4]);
    // The flash byte index the controller uses for byte `offset` of a transfer that began at
    // the programmer's current word address; loads the extended byte as the programmer would.
    size_t flashIndex(size_t offset);
    bool hasExtendedAddress() const { return m_flash.size() > 0x20000; }
    void chipErase();
    std::vector<uint8_t> answerFrame(uint8_t sequence, std::vector<uint8_t> body);
    std::vector<uint8_t> smartAnswer(char command);

    mutable std::mutex m_lock;
    Target m_target;
    std::vector<uint8_t> m_flash;
    std::vector<uint8_t> m_eeprom;
    uint8_t m_params[256] = {};
    uint32_t m_address = 0;
    bool m_loadExtended = false;   // bit 31 of the last load address
    uint8_t m_extended = 0;        // the controller's extended address byte
    bool m_programMode = false;
    int m_frames = 0;
    int m_erases = 0;
    unsigned m_pageWriteMicros = 0;
    size_t m_flashPageSize = 128;
    size_t m_eepromPageSize = 4;
    unsigned m_busyMicros = 0;
    int m_unknownWrites = 0;
    int m_fixedBitFaults = 0;
    bool m_fuseWritesIgnored = false;
    int m_unknownReads = 0;

    // Frame parser state.
    std::vector<uint8_t> m_rx;

    // Text frames, faults, smart commands.
    std::vector<std::string> m_texts;
    Fault m_fault = Fault::None;
    size_t m_keep = 0;
    int m_faultCommand = -1;
    Fault m_commandFault = Fault::None;
    size_t m_commandKeep = 0;
    bool m_commandFaultLasts = false;
    bool m_faultLasts = false;
    std::map<size_t, uint8_t> m_stuck;
    std::string m_signOnName = "STK500_2";
    unsigned m_smartBaud = 0;
    uint8_t m_smartLead = 0x7F;
    bool m_dropLineFeed = false;
    std::vector<std::pair<char, std::pair<std::string, std::string>>> m_smartAnswers;
    std::vector<unsigned> m_smartRates;
    std::string m_smartAnswered;
    std::vector<uint8_t> m_sequences;
};
