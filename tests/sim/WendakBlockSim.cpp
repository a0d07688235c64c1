/*
 * Plays a bootloader that receives a flash image in blocks and notes each departure from the
 * protocol. After reset it expects the handshake, then alternates between command frames and block
 * data until 'X' or a bad block length ends the session. receive gathers bytes in m_rx and moves
 * m_state, handing command frames to command(); both report departures through fault, while
 * m_inject makes the simulator itself misbehave. The getters share m_lock with receive.
 */
#include "WendakBlockSim.h"

#include <cstdio>
#include <cstring>

namespace {

std::vector<uint8_t> bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

} // namespace

// Starts a new transfer, but flash, faults, headers and raw blocks from earlier ones are kept.
std::vector<uint8_t> WendakBlockSim::reset()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_state = State::Handshake;
    m_rx.clear();
    m_nextAddress = 0;
    m_blocks = 0;
    // The running XOR starts here, so a checksum asked for before any block is "24" unless
    // falsified.
    m_sum = 0x24;
    return bytes(m_inject.bannerWithoutName ? "Bootloader V2.1 ready\r" : "Wendak Bootloader V2.1\r");
}

// Does not lock: receive already holds m_lock when it or command() comes here.
void WendakBlockSim::fault(const std::string& text)
{
    m_faults.push_back(text);
}

std::vector<uint8_t> WendakBlockSim::receive(const uint8_t* data, size_t length)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_rx.insert(m_rx.end(), data, data + length);
    std::vector<uint8_t> out;
    for (;;) {
        std::vector<uint8_t> answer;
        // Size and state before the step show at the bottom of the loop whether anything moved.
        size_t before = m_rx.size();
        State state = m_state;
        if (state == State::Off || state == State::Ended) {
            if (!m_rx.empty())
                fault(state == State::Off ? "bytes before the reset" : "bytes after the end");
            m_rx.clear();
            break;
        }
        if (state == State::Handshake) {
            if (m_rx.size() < 6)
                break;
            if (std::memcmp(m_rx.data(), "kaBurn", 6) != 0) {
                fault("handshake is not \"kaBurn\"");
                // The state stays at Handshake, so the host can try again.
                m_rx.clear();
                break;
            }
            m_rx.erase(m_rx.begin(), m_rx.begin() + 6);
            m_handshake = true;
            m_state = State::Command;
            // Only the answer is withheld; the state has already moved on to commands.
            if (!m_inject.silentHandshake)
                answer = bytes("\r\nkaBoot\r\n");
        } else if (state == State::Command) {
            answer = command();
        } else { // Data
            if (m_rx.size() < size_t(m_blockLength))
                break;
            std::vector<uint8_t> raw(m_rx.begin(), m_rx.begin() + m_blockLength);
            m_rx.erase(m_rx.begin(), m_rx.begin() + m_blockLength);
            m_raw.push_back(raw);
            // Grows only as far as the blocks reach; a skipped range reads as 0xFF.
            if (m_flash.size() < size_t(m_blockAddress + m_blockLength))
                m_flash.resize(size_t(m_blockAddress + m_blockLength), 0xFF);
            for (int j = 0; j < m_blockLength; ++j) {
                // The position key counts down to 1 at the last byte: a block of 4 uses 4, 3, 2,
                // 1. A block of 512 starts with 0, the low byte of 512, and goes on with 255.
                uint8_t keyed = uint8_t(raw[size_t(j)] ^ uint8_t((m_blockLength - j) & 0xFF));
                if (m_blockAddress + j == m_inject.stuckByte)
                    keyed = uint8_t(~keyed);   // the cell keeps another value, and the sum counts it
                // The sum covers the byte with the position key removed but kTransferKey still on
                // it.
                m_sum ^= keyed;
                m_flash[size_t(m_blockAddress + j)] = uint8_t(keyed ^ kTransferKey);
            }
            m_nextAddress = m_blockAddress + m_blockLength;
            m_state = State::Command;
            int index = m_blocks++;
            // Blocks count from 0. A refused or silent block has already been stored and summed,
            // and the expected address has moved past it.
            if (index == m_inject.refuseBlock)
                answer = bytes("E0");
            else if (index != m_inject.silentBlock)
                answer = bytes("E1");
        }
        out.insert(out.end(), answer.begin(), answer.end());
        if (m_rx.size() == before && m_state == state)
            break; // waiting for the rest of a frame
    }
    return out;
}

// One command frame at the front of m_rx; leaves it there when incomplete.
std::vector<uint8_t> WendakBlockSim::command()
{
    if (m_rx.empty())
        return {};
    uint8_t cmd = m_rx[0];
    if (cmd == 'W') {
        if (m_rx.size() < 5)
            return {};
        std::vector<uint8_t> header(m_rx.begin(), m_rx.begin() + 5);
        m_rx.erase(m_rx.begin(), m_rx.begin() + 5);
        m_headers.push_back(header);
        // High byte first: 02 00 01 00 is address 512 and length 256, echoed as " A0200S0100". A
        // wrong address is only noted and the block still goes where the header says.
        int address = header[1] << 8 | header[2];
        int length = header[3] << 8 | header[4];
        if (address != m_nextAddress)
            fault("block address " + std::to_string(address) + ", expected " + std::to_string(m_nextAddress));
        if (length < 1 || length > 512)
            fault("block length " + std::to_string(length));
        char echo[16];
        std::snprintf(echo, sizeof echo, m_inject.lowerCaseEcho ? " A%02x%02xS%02x%02x" : " A%02X%02XS%02X%02X",
                      header[1], header[2], header[3], header[4]);
        // A bad length is echoed too, but ends the session, because the data phase could not tell
        // where the block stops.
        if (length < 1 || length > 512) {
            m_state = State::Ended;
            return bytes(echo);
        }
        m_blockAddress = address;
        m_blockLength = length;
        m_state = State::Data;
        return bytes(echo);
    }
    if (cmd == 'C') {
        if (m_rx.size() < 5)
            return {};
        std::vector<uint8_t> frame(m_rx.begin(), m_rx.begin() + 5);
        m_rx.erase(m_rx.begin(), m_rx.begin() + 5);
        if (frame[1] != 0 || frame[2] != 0)
            fault("checksum request without its two zero bytes");
        m_checksumSize = frame[3] << 8 | frame[4];
        m_checksum = true;
        // The size must equal the end of the last block.
        if (m_checksumSize != m_nextAddress)
            fault("checksum size " + std::to_string(m_checksumSize) + ", received " + std::to_string(m_nextAddress));
        char text[8];
        // The cast wraps, so a falsified FF is sent as "00".
        std::snprintf(text, sizeof text, "%02X", uint8_t(m_sum + (m_inject.wrongChecksum ? 1 : 0)));
        return bytes(text);
    }
    if (cmd == 'X') {
        m_rx.erase(m_rx.begin());
        m_ended = true;
        m_state = State::Ended;
        return bytes("X");
    }
    fault("unknown command byte " + std::to_string(cmd));
    // The length of an unknown frame cannot be told, so everything waiting is dropped.
    m_rx.clear();
    return {};
}

std::vector<uint8_t> WendakBlockSim::flash() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_flash;
}

std::vector<std::string> WendakBlockSim::faults() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_faults;
}

// Each entry is the whole five-byte frame, 'W' included, even when its length was refused.
std::vector<std::vector<uint8_t>> WendakBlockSim::headers() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_headers;
}

// Blocks as they came over the line, with both keys still on them.
std::vector<std::vector<uint8_t>> WendakBlockSim::rawBlocks() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_raw;
}

bool WendakBlockSim::handshakeSeen() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_handshake;
}

bool WendakBlockSim::checksumRequested() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_checksum;
}

bool WendakBlockSim::ended() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_ended;
}

int WendakBlockSim::checksumSize() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_checksumSize;
}
