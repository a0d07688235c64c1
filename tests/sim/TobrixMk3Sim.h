// The Tobrix MK3 programmer in its text command mode (kaMode), with one AVR controller
// behind it, as seen from the serial line.
//
// It is switched into kaMode by the smart command 'm' (the preamble D3 C1 A8 B4 E2 AF BB and
// the letter), which it answers with 0x7F 0xB1 'm' CR LF, but only at the one baud rate it is
// set to (500000, 250000, 115200 or 19200); text lines that come at another rate, or before
// kaMode, are not understood and go unanswered. A lone ESC byte is taken and ignored.
//
// Commands are lines ending in LF; replies are lines "ok", "ok,<value>", "error ..." or lines
// that begin with 0xBB. Flash and EEPROM are written by the "send N" handshake (the
// programmer asks for each block, the host sends exactly that many raw bytes; "burnEeprom
// <start> <count>" writes from that address), read as one
// raw stream followed by "ok", and checked by byte sums. The memories it was sent are kept,
// so a test compares bytes. Faults are injected per command (by the beginning of its line).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class TobrixMk3Sim
{
public:
    struct Target
    {
        uint8_t signature[3] = {0x1E, 0x93, 0x07};   // an ATmega8 unless told otherwise
        size_t flashSize = 8192;
        size_t eepromSize = 512;
        uint8_t lfuse = 0xE1;
        uint8_t hfuse = 0xD9;
        uint8_t efuse = 0xFF;
        uint8_t lock = 0xFF;
        std::vector<uint8_t> calibration = {0xA5, 0xA6, 0xA7, 0xA8};
    };

    TobrixMk3Sim();
    explicit TobrixMk3Sim(const Target& target);

    // Feeds bytes received from the line at the line's baud rate; returns the bytes to send.
    std::vector<uint8_t> receive(const uint8_t* data, size_t length, unsigned baud);

    // ---- the programmer -------------------------------------------------------------------
    // The one rate it runs at (0: every rate).
    void setBaud(unsigned baud);
    void setVersion(const std::string& version);
    // Bytes asked for per "send N" request.
    void setSendBlock(size_t bytes);
    // Makes every block of a write take this long per page it fills (the last page of a
    // write also when partly filled) before the next request goes out, the way the chip is
    // busy writing; 0 (the default) writes at once.
    void setPageWriteTime(unsigned micros, size_t flashPageSize = 128, size_t eepromPageSize = 4);
    // A flash write begins with an erase of flash and EEPROM (as a chip erase does).
    void setEraseOnFlashWrite(bool erase);
    // The last request of a write asks for this many bytes more than remain.
    void setRequestPastEnd(size_t extra);
    // The speed scans: one 0xBB line per tested speed, then "ok,<current>".
    void setIspSpeeds(const std::vector<std::string>& tested, const std::string& current);
    void setParSpeeds(const std::vector<std::string>& tested, const std::string& current);
    void setProgMode(const std::string& letter);
    // The target's signature from now on.
    void setSignature(uint8_t b0, uint8_t b1, uint8_t b2);
    // A flash cell that always reads back (and sums) as this value.
    void setStuckFlashByte(size_t index, uint8_t value);

    // ---- faults, by the beginning of the command line --------------------------------------
    // This text (lines with their LF) instead of the answer; the command does nothing.
    void setAnswer(const std::string& commandPrefix, const std::string& text);
    // No answer at all; the command does nothing.
    void setMute(const std::string& commandPrefix);
    // This text before the answer.
    void setNoise(const std::string& commandPrefix, const std::string& text);
    // A read stream cut to this many bytes (and no final line).
    void setReadCut(size_t bytes);
    // The line after a read's data ("ok" unless told).
    void setReadFinal(const std::string& line);
    void clearFaults();

    // ---- what happened ----------------------------------------------------------------------
    std::vector<uint8_t> flash() const;
    std::vector<uint8_t> eeprom() const;
    void setFlash(const std::vector<uint8_t>& image);
    void setEeprom(const std::vector<uint8_t>& image);
    uint8_t lfuse() const;
    uint8_t hfuse() const;
    uint8_t efuse() const;
    uint8_t lock() const;
    // Every command line received in kaMode, in order (without LF).
    std::vector<std::string> commands() const;
    void clearCommands();
    // Number of commands that begin with the prefix.
    int countCommands(const std::string& prefix) const;
    // The (offset, count) of every sum asked for.
    std::vector<std::pair<long, long>> sumRanges() const;
    std::vector<unsigned> smartRatesTried() const;
    std::string smartCommandsAnswered() const;
    int escapes() const;
    bool inKaMode() const;
    bool inProgramMode() const;
    // Raw data bytes received in write handshakes.
    size_t rawBytesReceived() const;

private:
    std::vector<uint8_t> receiveLocked(const uint8_t* data, size_t length, unsigned baud);
    std::string execute(const std::string& line);
    std::string readFuses(const std::string& selectors);
    std::string readCalibration(const std::string& indexes);
    std::string startWrite(bool flashWrite, long start, long size);
    std::string nextRequest();
    std::string readStream(bool flashRead, long start, long count);
    std::string sum(bool flashSum, long offset, long count);
    std::string speed(bool isp, const std::string& argument);
    uint8_t flashAt(size_t index) const;
    const std::string* faultFor(const std::map<std::string, std::string>& faults, const std::string& line) const;

    mutable std::mutex m_lock;
    Target m_target;
    std::vector<uint8_t> m_flash;
    std::vector<uint8_t> m_eeprom;
    unsigned m_baud = 500000;
    std::string m_version = "Tobrix MK3, V3.12";
    size_t m_sendBlock = 256;
    unsigned m_pageWriteMicros = 0;
    size_t m_flashPage = 128;
    size_t m_eepromPage = 4;
    unsigned m_busyMicros = 0;   // page writes owed before the answer goes out
    bool m_eraseOnFlashWrite = false;
    size_t m_requestPastEnd = 0;
    std::vector<std::string> m_ispTested = {"4000000 failed", "1000000 ok", "250000 ok"};
    std::string m_ispCurrent = "1000000";
    std::vector<std::string> m_parTested = {"500000 ok", "125000 ok"};
    std::string m_parCurrent = "500000";
    std::string m_progMode = "i";
    std::map<size_t, uint8_t> m_stuck;

    std::map<std::string, std::string> m_answers;
    std::map<std::string, std::string> m_mute;
    std::map<std::string, std::string> m_noise;
    long m_readCut = -1;
    std::string m_readFinal = "ok";

    std::vector<std::string> m_commands;
    std::vector<std::pair<long, long>> m_sums;
    std::vector<unsigned> m_smartRates;
    std::string m_smartAnswered;
    int m_escapes = 0;
    size_t m_raw = 0;

    // Line and mode state.
    std::vector<uint8_t> m_rx;
    bool m_kaMode = false;
    bool m_progSide = false;      // after "m:prog"
    bool m_programMode = false;   // after "enterPm"
    // A write in progress: which memory, its first address and size, bytes done, the block
    // asked for.
    bool m_writing = false;
    bool m_writingFlash = true;
    long m_writeStart = 0;
    long m_writeSize = 0;
    long m_writeDone = 0;
    long m_request = 0;
};
