#include "WendakLineSim.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

const uint8_t kHandshake[8] = {0xAB, 'k', 'a', 'B', 'u', 'r', 'n', 0xBB};

int toNumber(const std::string& text)
{
    return std::atoi(text.c_str());
}

} // namespace

std::vector<std::string> WendakLineSim::defaultFields()
{
    return {"kaBurn", "QueltStamp", "HW 1.2", "V1.10", "ATmega644", "16000000", "256", "63488", "0"};
}

WendakLineSim::WendakLineSim() : WendakLineSim(defaultFields()) {}

WendakLineSim::WendakLineSim(std::vector<std::string> fields) : WendakLineSim(std::move(fields), Faults()) {}

WendakLineSim::WendakLineSim(std::vector<std::string> fields, const Faults& faults)
    : m_fields(std::move(fields)), m_inject(faults)
{
    if (m_fields.size() > 3)
        m_protocol = protocolOf(m_fields[3]);
    if (m_fields.size() > 6)
        m_blockSize = toNumber(m_fields[6]);
    if (m_fields.size() > 8)
        m_baud = unsigned(toNumber(m_fields[8]));
}

int WendakLineSim::protocolOf(const std::string& version)
{
    std::string digits;
    for (char c : version)
        if (c != 'V' && c != '.')
            digits += c;
    return toNumber(digits) > 109 ? 2 : 1;
}

std::vector<uint8_t> WendakLineSim::line(const std::string& text)
{
    std::vector<uint8_t> out(text.begin(), text.end());
    out.push_back('\r');
    out.push_back('\n');
    return out;
}

void WendakLineSim::fault(const std::string& text)
{
    m_faults.push_back(text);
}

std::vector<uint8_t> WendakLineSim::receive(const uint8_t* data, size_t length, unsigned baud)
{
    std::vector<uint8_t> out;
    unsigned busy = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_rx.insert(m_rx.end(), data, data + length);
        while (!m_rx.empty() && frame(out, baud)) {
        }
        std::swap(busy, m_busyMicros);
    }
    // The pages are written after the block has come in, before the answer goes out.
    if (busy > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(busy));
    return out;
}

void WendakLineSim::setPageWriteTime(unsigned micros, int flashPageSize, int eepromPageSize)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_pageWriteMicros = micros;
    m_flashPage = flashPageSize > 0 ? flashPageSize : 1;
    m_eepromPage = eepromPageSize > 0 ? eepromPageSize : 1;
}

bool WendakLineSim::frame(std::vector<uint8_t>& out, unsigned baud)
{
    const uint8_t cmd = m_rx[0];
    if (m_ended) {
        fault("bytes after the end");
        m_rx.clear();
        return false;
    }
    if (cmd == 0xAB || !m_identified) {
        // The handshake; before it the bootloader passes over whatever else comes.
        if (cmd != 0xAB) {
            m_rx.erase(m_rx.begin());
            return true;
        }
        if (m_rx.size() < sizeof kHandshake)
            return false;
        bool match = std::memcmp(m_rx.data(), kHandshake, sizeof kHandshake) == 0;
        if (!match) {
            fault("damaged handshake");
            m_rx.erase(m_rx.begin());
            return true;
        }
        m_frames.emplace_back(m_rx.begin(), m_rx.begin() + sizeof kHandshake);
        m_rx.erase(m_rx.begin(), m_rx.begin() + sizeof kHandshake);
        if (m_identified)
            fault("handshake repeated after the identification");
        if (++m_handshakes <= m_inject.ignoreHandshakes)
            return true;
        m_identified = true;
        std::string text;
        for (const std::string& f : m_fields)
            text += f + "\r";
        out.insert(out.end(), text.begin(), text.end());
        out.push_back('\n');
        return true;
    }

    size_t header = 0;
    switch (cmd) {
    case 'B': header = 6; break;
    case 'F': case 'M': header = 8; break;
    case 'b': header = 3; break;
    case 'f': case 'm': header = 4; break;
    case 'e': case 'X': header = 2; break;
    default:
        fault("unknown frame letter " + std::to_string(cmd));
        m_rx.clear();
        return false;
    }
    if (m_rx.size() < header)
        return false;
    int blockLength = 0;
    if (cmd == 'b')
        blockLength = m_rx[1] == 0 ? 256 : m_rx[1];   // the 8-bit length of version 1: 0 stands for 256
    else if (cmd == 'f' || cmd == 'm')
        blockLength = m_rx[1] | m_rx[2] << 8;
    if (m_rx.size() < header + size_t(blockLength))
        return false;

    std::vector<uint8_t> head(m_rx.begin(), m_rx.begin() + long(header));
    std::vector<uint8_t> data(m_rx.begin() + long(header), m_rx.begin() + long(header + size_t(blockLength)));
    m_rx.erase(m_rx.begin(), m_rx.begin() + long(header + size_t(blockLength)));
    m_frames.push_back(head);
    const std::string name(1, char(cmd));
    if (head.back() != '\n')
        fault("frame " + name + " does not end in \\n");
    if (m_baud != 0 && baud != 0 && baud != m_baud)
        fault("frame " + name + " at " + std::to_string(baud) + " baud, announced " + std::to_string(m_baud));

    switch (cmd) {
    case 'B': case 'F': case 'M': {
        if ((cmd == 'B' && m_protocol != 1) || (cmd == 'F' && m_protocol != 2))
            fault("start frame " + name + " under protocol version " + std::to_string(m_protocol));
        int zeros = cmd == 'B' ? 2 : 3;
        for (int i = 1; i <= zeros; ++i)
            if (head[size_t(i)] != 0)
                fault("start frame " + name + " without its zero bytes");
        int size = head[size_t(zeros + 1)] | head[size_t(zeros + 2)] << 8;
        if (cmd != 'B')
            size |= head[size_t(zeros + 3)] << 16;
        if (m_pass != Pass::None && m_received != m_announced)
            fault("new start frame before the last pass was complete");
        m_pass = cmd == 'M' ? Pass::Eeprom : Pass::Flash;
        m_announced = size;
        m_received = 0;
        m_sum = 0;
        std::vector<uint8_t>& memory = m_pass == Pass::Flash ? m_flash : m_eeprom;
        memory.assign(size_t(size), 0xFF);
        out = line(m_inject.garbledStart ? "?" : name);
        return true;
    }
    case 'b': case 'f': case 'm': {
        Pass pass = cmd == 'm' ? Pass::Eeprom : Pass::Flash;
        if ((cmd == 'b' && m_protocol != 1) || (cmd == 'f' && m_protocol != 2))
            fault("block frame " + name + " under protocol version " + std::to_string(m_protocol));
        if (pass != m_pass)
            fault("block frame " + name + " outside its pass");
        if (blockLength < 1 || blockLength > m_blockSize)
            fault("block length " + std::to_string(blockLength) + ", block size " + std::to_string(m_blockSize));
        if (m_received + blockLength > m_announced)
            fault("more bytes than announced");
        m_blockLengths.push_back(blockLength);
        std::vector<uint8_t>& memory = pass == Pass::Flash ? m_flash : m_eeprom;
        if (memory.size() < size_t(m_received + blockLength))
            memory.resize(size_t(m_received + blockLength), 0xFF);
        for (int i = 0; i < blockLength; ++i) {
            uint8_t byte = data[size_t(i)];
            if (pass == Pass::Flash && m_received + i == m_inject.stuckFlashByte)
                byte = uint8_t(~byte);   // the cell keeps another value, and the sum counts it
            memory[size_t(m_received + i)] = byte;
            m_sum += byte;
        }
        const int page = pass == Pass::Flash ? m_flashPage : m_eepromPage;
        int pages = (m_received + blockLength) / page - m_received / page;
        if (m_received + blockLength >= m_announced && (m_received + blockLength) % page != 0)
            ++pages;
        m_busyMicros += unsigned(pages) * m_pageWriteMicros;
        m_received += blockLength;
        if (m_blocks++ == m_inject.silentBlock)
            return true;
        out = line(name);
        return true;
    }
    case 'e':
        if (m_pass == Pass::None)
            fault("sum request without a pass");
        else if (m_received != m_announced)
            fault("sum request after " + std::to_string(m_received) + " of " + std::to_string(m_announced) +
                  " bytes");
        out = line("e0" + std::to_string(m_sum + (m_inject.wrongSum ? 1 : 0)));
        return true;
    default: // 'X'
        m_ended = true;
        if (!m_inject.silentEnd)
            out = line("X");
        return true;
    }
}

std::vector<uint8_t> WendakLineSim::flash() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_flash;
}

std::vector<uint8_t> WendakLineSim::eeprom() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_eeprom;
}

std::vector<std::string> WendakLineSim::faults() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_faults;
}

std::vector<std::vector<uint8_t>> WendakLineSim::frames() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_frames;
}

std::vector<int> WendakLineSim::blockLengths() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_blockLengths;
}

int WendakLineSim::handshakes() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_handshakes;
}

bool WendakLineSim::ended() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_ended;
}
