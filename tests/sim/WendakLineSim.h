// The Wendak board's bootloader as the burn window's line protocol sees it: the handshake
// "«kaBurn»" (the word between the bytes 0xAB and 0xBB) is answered with the identification
// lines; then come a start frame per memory ('B' or 'F' for flash under protocol version 1
// or 2, 'M' for EEPROM), its data blocks ('b', 'f', 'm' with the length, then the bytes), the
// sum request "e\n" and the end "X\n". Answers are lines ended by CR LF.
//
// Every frame is parsed by its fixed length (a length byte may well be 0x0A) and checked:
// the frame letters against the protocol version that the identification's software version
// selects, the zero bytes and the "\n" of each header, a block length of 1 up to the block
// size, no more bytes than the start frame announced and all of them before the sum
// request, and, when the identification names a baud rate, that every frame after it came
// at that rate. The memories are kept as written; faults() lists what the host got wrong.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class WendakLineSim
{
public:
    struct Faults
    {
        int ignoreHandshakes = 0;      // this many handshakes go unanswered (reset pressed late)
        int silentBlock = -1;          // the block with this index (over both passes) gets no answer
        bool wrongSum = false;         // the sum answer is off by one
        bool silentEnd = false;        // "X\n" gets no answer
        bool garbledStart = false;     // a start frame is answered with a line that is no letter of it
        int stuckFlashByte = -1;       // the flash cell at this address keeps another value
    };

    // The identification fields (index 0 "kaBurn", 1 board type, 2 hardware version,
    // 3 software version, 4 controller, 5 clock, 6 block size, 7 maximum flash size, 8 baud).
    static std::vector<std::string> defaultFields();

    WendakLineSim();
    explicit WendakLineSim(std::vector<std::string> fields);
    WendakLineSim(std::vector<std::string> fields, const Faults& faults);

    // Feeds bytes received from the line at the given baud rate; returns the answer bytes.
    std::vector<uint8_t> receive(const uint8_t* data, size_t length, unsigned baud = 0);

    // Makes every block take this long per page it completes (the last page of a pass also
    // when partly filled), the way a chip is busy writing before it answers; 0 (the default)
    // writes at once.
    void setPageWriteTime(unsigned micros, int flashPageSize = 128, int eepromPageSize = 4);

    std::vector<uint8_t> flash() const;
    std::vector<uint8_t> eeprom() const;
    std::vector<std::string> faults() const;
    // Every frame received, without the data bytes of a block ("\xABkaBurn\xBB", "F\0\0\0...\n").
    std::vector<std::vector<uint8_t>> frames() const;
    // Lengths of the data blocks, in order, over both passes.
    std::vector<int> blockLengths() const;
    int handshakes() const;
    bool ended() const;

    // The protocol version a software version field selects: "V1.10" without "V" and "."
    // is 110, above 109 gives 2.
    static int protocolOf(const std::string& version);

private:
    enum class Pass { None, Flash, Eeprom };

    void fault(const std::string& text);
    // Handles one frame at the front of m_rx; false when it is still incomplete.
    bool frame(std::vector<uint8_t>& out, unsigned baud);
    static std::vector<uint8_t> line(const std::string& text);

    mutable std::mutex m_lock;
    std::vector<std::string> m_fields;
    Faults m_inject;
    int m_protocol = 1;
    int m_blockSize = 0;
    unsigned m_baud = 0;
    bool m_identified = false;
    bool m_ended = false;
    int m_handshakes = 0;
    std::vector<uint8_t> m_rx;
    Pass m_pass = Pass::None;
    int m_announced = 0;
    int m_received = 0;
    uint32_t m_sum = 0;
    int m_blocks = 0;
    std::vector<uint8_t> m_flash;
    std::vector<uint8_t> m_eeprom;
    std::vector<std::string> m_faults;
    std::vector<std::vector<uint8_t>> m_frames;
    std::vector<int> m_blockLengths;
    unsigned m_pageWriteMicros = 0;
    int m_flashPage = 128;
    int m_eepromPage = 4;
    unsigned m_busyMicros = 0;
};
