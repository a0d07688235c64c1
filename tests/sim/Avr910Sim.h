// An AVR910/AVR911 ("AVR ISP") serial programmer with one AVR controller behind it, as seen
// from the serial line: command bytes in, answers out. It speaks what avrdude (-c avr910,
// -c avr911) and our own back end send: identification ('S', 'V', 'v', 'p', 'a', 'b', 't',
// 'T'), programming mode ('P', 'L'), chip erase, addresses ('A', 'H'), flash by word ('c',
// 'C', 'm' page write, 'R') and by block ('B'/'g' with 'F'), EEPROM by byte ('D', 'd') and
// by block ('B'/'g' with 'E'), the signature (sent reversed), the universal commands ':'
// and '.', and the exit of a boot loader ('E', ESC). The maker's firmware adds a flash
// checksum ('g' ... 'f'), fuse and lock reads and writes and answers the smart-command
// preamble; a plain programmer answers '?' to all of those.
//
// Flash is page-programmed as on the real controller: 'c'/'C' only fill the page buffer,
// 'm' writes it, and programming can only clear bits (so a page written without an erase
// keeps the old zeros). A chip erase clears flash, the lock byte and, unless EESAVE is
// programmed in the high fuse, the EEPROM.
//
// A flash of more than 64K words is addressed as the controller takes it: 16 bits of word
// address under its extended address byte. 'H' has the programmer load that byte from its
// address before each transfer; after 'A' the byte keeps its value (0 after 'P') and the
// address wraps within 64K words.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class Avr910Sim
{
public:
    struct Config
    {
        // The controller (an ATmega8 unless told otherwise). Its name chooses how it answers
        // the fuse and lock reads (IspFuseReads), which the firmware's own fuse and lock
        // commands send in the ATmega generation's form.
        std::string name = "ATmega8";
        uint8_t signature[3] = {0x1E, 0x93, 0x07};
        size_t flashSize = 8192;
        size_t pageSize = 64;            // 0: no pages, 'c' and 'C' write each byte at once
        size_t eepromSize = 512;
        uint8_t lfuse = 0xE1;
        uint8_t hfuse = 0xD9;
        uint8_t efuse = 0xFF;
        uint8_t lock = 0xFF;
        std::vector<uint8_t> calibration = {0xA5, 0xA6, 0xA7, 0xA8};
        // The programmer.
        std::string id = "AVR ISP";
        char swMajor = '3', swMinor = '8';
        char hwMajor = '1', hwMinor = '0';
        bool autoIncrement = true;
        bool blockMode = true;           // 'b' answers 'Y' and the block size, else blockRefusal
        uint8_t blockRefusal = '?';      // a plain AVR910 programmer may answer 'N'
        uint16_t blockSize = 128;
        bool extensions = true;          // checksum, fuse and lock commands
        bool smartCommands = false;      // answers the smart-command preamble
        std::vector<uint8_t> devices = {0x76, 0x75, 0x74};   // 't' list (0x76: ATmega8)
    };

    Avr910Sim();
    explicit Avr910Sim(const Config& config);

    // Feeds bytes received from the line; returns the bytes to send back. Waits first when
    // a delay is set for one of the commands answered.
    std::vector<uint8_t> receive(const uint8_t* data, size_t length);
    std::vector<uint8_t> receive(const std::vector<uint8_t>& data) { return receive(data.data(), data.size()); }

    // The target's memories (copies, safe from any thread).
    std::vector<uint8_t> flash() const;
    std::vector<uint8_t> eeprom() const;
    uint8_t lfuse() const;
    uint8_t hfuse() const;
    uint8_t efuse() const;
    uint8_t lock() const;
    void setFlash(const std::vector<uint8_t>& image);
    void setEeprom(const std::vector<uint8_t>& image);

    // Every command received, in order: its letter (or "0xNN") and its argument bytes in
    // hex, block data left out ("A 00 00", "B 00 80 F", "g 40 00 f", "P").
    std::vector<std::string> commands() const;
    void clearCommands();
    int chipErases() const;
    // Fuse and lock read instructions the controller has no such instruction for.
    int unknownReads() const;
    int pageWrites() const;
    bool inProgramMode() const;
    std::string smartCommandsReceived() const;   // the command characters after the preamble

    // Faults, per command byte: answer late, never, or with its first byte changed.
    void setDelay(uint8_t command, int milliseconds);
    // Makes each flash page write ('m', or per page of a 'B' block) and each 4-byte EEPROM
    // page of a block take this long, the way a chip is busy writing; 0 (the default) is at once.
    void setPageWriteTime(unsigned micros);
    void setMute(uint8_t command, bool mute = true);
    void setGarble(uint8_t command, bool garble = true);
    // A flash cell that always reads back this value (a verify mismatch).
    void setStuckFlashByte(size_t index, uint8_t value);
    // The flash checksum ('g' ... 'f') answered one too high, the memory itself right.
    void setWrongChecksum(bool wrong = true);
    // The controller's signature from now on.
    void setSignature(uint8_t b0, uint8_t b1, uint8_t b2);
    // The answer to the smart command character (after 0x7F 0xB1, ended by CR LF).
    void setSmartAnswer(char command, const std::string& answer);
    // The smart command character goes unanswered.
    void setSmartMute(char command, bool mute = true);

private:
    size_t argumentCount(uint8_t command) const;
    std::vector<uint8_t> execute(const std::vector<uint8_t>& cmd);
    uint8_t spi(const uint8_t c[4]);
    void chipErase();
    void writeFlashByte(size_t index, uint8_t value);
    uint8_t readFlashByte(size_t index) const;
    // The flash byte the controller takes for byte offset of a transfer from the current
    // word address; loads the extended address byte when 'H' gave the address.
    size_t flashIndex(size_t offset);
    void logCommand(const std::vector<uint8_t>& cmd, size_t shown);

    mutable std::mutex m_lock;
    Config m_config;
    std::vector<uint8_t> m_flash;
    std::vector<uint8_t> m_eeprom;
    std::vector<uint8_t> m_page;
    uint32_t m_address = 0;
    bool m_extendedLoaded = false;   // the address came with 'H'
    uint8_t m_extended = 0;          // the controller's extended address byte
    bool m_programMode = false;
    int m_erases = 0;
    int m_unknownReads = 0;
    int m_pageWrites = 0;
    static constexpr size_t kEepromPage = 4;
    unsigned m_pageWriteMicros = 0;
    unsigned m_busyMicros = 0;
    std::vector<std::string> m_commands;
    std::string m_smart;
    std::map<uint8_t, int> m_delays;
    std::map<uint8_t, bool> m_mute;
    std::map<uint8_t, bool> m_garble;
    std::map<size_t, uint8_t> m_stuck;
    uint32_t m_checksumOffset = 0;
    std::map<char, std::string> m_smartAnswers;
    std::map<char, bool> m_smartMute;

    // Parser state: the command being collected, and how far into the preamble we are.
    std::vector<uint8_t> m_cmd;
    size_t m_preamble = 0;
    bool m_smartNext = false;
};
