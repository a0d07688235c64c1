// The Wendak board's bootloader as the device library's block protocol sees it: after a
// reset it announces itself with a banner line, takes "kaBurn", then blocks of keyed flash
// bytes ('W' header, echo, data, "E1"), a checksum request ('C') and the end ('X').
//
// Every frame is parsed by its fixed length and checked: the handshake word, the header's
// address (blocks must follow each other from 0) and length (1..512), the checksum request's
// zero bytes and size. The data bytes are unkeyed (the falling block counter, then the
// transfer key 0xA7) and kept, so a test compares the flash with the file it burnt. What the
// host got wrong is listed in faults(); a test expects that list to be empty.
//
// Faults to inject per test: a banner without "Wendak", no answer to the handshake, the
// echo in lower case, a refused block ("E0") or none, a wrong checksum, a flash cell that
// keeps another value than it was sent (so the checksum of what was written differs).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class WendakBlockSim
{
public:
    static constexpr uint8_t kTransferKey = 0xA7;

    struct Faults
    {
        bool bannerWithoutName = false;   // the banner line lacks "Wendak"
        bool silentHandshake = false;     // "kaBurn" gets no answer
        bool lowerCaseEcho = false;       // header echo in lower-case hexadecimal
        int refuseBlock = -1;             // the block with this index is answered "E0"
        int silentBlock = -1;             // the block with this index gets no answer
        bool wrongChecksum = false;       // the checksum answer is off by one
        int stuckByte = -1;               // the flash cell at this address keeps another value
    };

    WendakBlockSim() = default;
    explicit WendakBlockSim(const Faults& faults) : m_inject(faults) {}

    // The line the bootloader sends after a reset; starts a new session.
    std::vector<uint8_t> reset();

    // Feeds bytes received from the line; returns the bytes to send back.
    std::vector<uint8_t> receive(const uint8_t* data, size_t length);

    // The flash as written (unkeyed), as long as the highest byte written.
    std::vector<uint8_t> flash() const;
    // Frames the host got wrong, in order.
    std::vector<std::string> faults() const;
    // Header frames received, in order, each as its 5 bytes.
    std::vector<std::vector<uint8_t>> headers() const;
    // Data bytes of each block as they came over the line (keyed and counted).
    std::vector<std::vector<uint8_t>> rawBlocks() const;
    bool handshakeSeen() const;
    bool checksumRequested() const;
    bool ended() const;
    // Size carried by the checksum request.
    int checksumSize() const;

private:
    enum class State { Off, Handshake, Command, Data, Ended };

    void fault(const std::string& text);
    std::vector<uint8_t> command();

    mutable std::mutex m_lock;
    Faults m_inject;
    State m_state = State::Off;
    std::vector<uint8_t> m_rx;
    std::vector<uint8_t> m_flash;
    std::vector<std::string> m_faults;
    std::vector<std::vector<uint8_t>> m_headers;
    std::vector<std::vector<uint8_t>> m_raw;
    int m_nextAddress = 0;
    int m_blockAddress = 0;
    int m_blockLength = 0;
    int m_blocks = 0;
    uint8_t m_sum = 0x24;
    int m_checksumSize = -1;
    bool m_handshake = false;
    bool m_checksum = false;
    bool m_ended = false;
};
