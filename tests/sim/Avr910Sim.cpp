#include "Avr910Sim.h"

#include "IspFuseReads.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

const uint8_t kCR = 0x0D;
const uint8_t kPreamble[7] = {0xD3, 0xC1, 0xA8, 0xB4, 0xE2, 0xAF, 0xBB};

std::string hex(uint8_t b)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02X", b);
    return text;
}

} // namespace

Avr910Sim::Avr910Sim() : Avr910Sim(Config()) {}

Avr910Sim::Avr910Sim(const Config& config)
    : m_config(config),
      m_flash(config.flashSize, 0xFF),
      m_eeprom(config.eepromSize, 0xFF),
      m_page(config.pageSize ? config.pageSize : 2, 0xFF)
{
    m_smartAnswers['v'] = std::string("\xF7" "Tobrix MK2 V") + config.swMajor + "." + config.swMinor + "\xF7\x7F\xB1v";
    m_smartAnswers['i'] = "\x7F\xB1" "a";
}

size_t Avr910Sim::argumentCount(uint8_t command) const
{
    switch (command) {
    case 'A': return 2;
    case 'H': return 3;
    case 'g': return 3;
    case ':': return 3;
    case '.': return 4;
    case 'T': case 'c': case 'C': case 'D': case 'l': case 'x': case 'y': return 1;
    case 'f': case 0xA2: case 0xA3: return m_config.extensions ? 1 : 0;
    case 'B':
        if (m_cmd.size() < 4)
            return 3;
        return 3 + (size_t(m_cmd[1]) << 8 | m_cmd[2]);
    }
    return 0;
}

std::vector<uint8_t> Avr910Sim::receive(const uint8_t* data, size_t length)
{
    std::vector<uint8_t> out;
    int delay = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (size_t i = 0; i < length; ++i) {
            const uint8_t b = data[i];
            if (m_smartNext) {
                m_smartNext = false;
                m_smart += char(b);
                if (m_smartMute[char(b)])
                    continue;
                auto found = m_smartAnswers.find(char(b));
                std::string answer = found != m_smartAnswers.end() ? found->second : std::string("\x7F\xB1") + char(b);
                answer += "\r\n";
                out.insert(out.end(), answer.begin(), answer.end());
                continue;
            }
            if (m_cmd.empty() && m_config.smartCommands) {
                if (b == kPreamble[m_preamble]) {
                    if (++m_preamble == sizeof kPreamble) {
                        m_preamble = 0;
                        m_smartNext = true;
                    }
                    continue;
                }
                // A broken preamble: its bytes were unknown commands after all.
                out.insert(out.end(), m_preamble, '?');
                m_preamble = 0;
            }
            m_cmd.push_back(b);
            if (m_cmd.size() - 1 < argumentCount(m_cmd[0]))
                continue;
            std::vector<uint8_t> cmd;
            cmd.swap(m_cmd);
            std::vector<uint8_t> answer = execute(cmd);
            const uint8_t command = cmd[0];
            if (m_mute[command])
                continue;
            if (m_garble[command] && !answer.empty())
                answer[0] ^= 0xFF;
            delay = std::max(delay, m_delays[command]);
            out.insert(out.end(), answer.begin(), answer.end());
        }
    }
    unsigned busy = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::swap(busy, m_busyMicros);
    }
    if (busy > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(busy));
    if (delay > 0 && !out.empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    return out;
}

void Avr910Sim::logCommand(const std::vector<uint8_t>& cmd, size_t shown)
{
    std::string text = cmd[0] >= 0x20 && cmd[0] < 0x7F ? std::string(1, char(cmd[0])) : "0x" + hex(cmd[0]);
    for (size_t i = 1; i < shown && i < cmd.size(); ++i)
        text += (cmd[0] == 'B' || cmd[0] == 'g') && i == 3 ? " " + std::string(1, char(cmd[i])) : " " + hex(cmd[i]);
    m_commands.push_back(text);
}

std::vector<uint8_t> Avr910Sim::execute(const std::vector<uint8_t>& cmd)
{
    const uint8_t c = cmd[0];
    logCommand(cmd, c == 'B' ? 4 : cmd.size());
    auto arg = [&](size_t i) -> uint8_t { return i < cmd.size() ? cmd[i] : 0; };
    const std::vector<uint8_t> ok = {kCR};
    const std::vector<uint8_t> unknown = {'?'};
    switch (c) {
    case 'P': m_programMode = true; m_extended = 0; return ok;
    case 'L': m_programMode = false; return ok;
    case 'E': m_programMode = false; return ok;
    case 0x1B: return {};
    case 'S': return std::vector<uint8_t>(m_config.id.begin(), m_config.id.end());
    case 'V': return {uint8_t(m_config.swMajor), uint8_t(m_config.swMinor)};
    case 'v': return {uint8_t(m_config.hwMajor), uint8_t(m_config.hwMinor)};
    case 'p': return {'S'};
    case 'a': return {uint8_t(m_config.autoIncrement ? 'Y' : 'N')};
    case 'b':
        if (!m_config.blockMode)
            return {m_config.blockRefusal};
        return {'Y', uint8_t(m_config.blockSize >> 8), uint8_t(m_config.blockSize)};
    case 't': {
        std::vector<uint8_t> list = m_config.devices;
        list.push_back(0);
        return list;
    }
    case 'T': case 'x': case 'y': return ok;
    case 's': return {m_config.signature[2], m_config.signature[1], m_config.signature[0]};
    case 'e': chipErase(); return ok;
    case 'A': m_address = uint32_t(arg(1)) << 8 | arg(2); m_extendedLoaded = false; return ok;
    case 'H':
        m_address = uint32_t(arg(1)) << 16 | uint32_t(arg(2)) << 8 | arg(3);
        m_extendedLoaded = true;
        return ok;
    case 'c':
        if (m_config.pageSize == 0)
            writeFlashByte(flashIndex(0), arg(1));
        else
            m_page[(m_address * 2) % m_page.size()] = arg(1);
        return ok;
    case 'C':
        if (m_config.pageSize == 0)
            writeFlashByte(flashIndex(0) + 1, arg(1));
        else
            m_page[(m_address * 2 + 1) % m_page.size()] = arg(1);
        if (m_config.autoIncrement)
            ++m_address;
        return ok;
    case 'm': {
        const size_t base = flashIndex(0) / m_page.size() * m_page.size();
        for (size_t i = 0; i < m_page.size(); ++i)
            writeFlashByte(base + i, m_page[i]);
        std::fill(m_page.begin(), m_page.end(), 0xFF);
        ++m_pageWrites;
        m_busyMicros += m_pageWriteMicros;
        return ok;
    }
    case 'R': {
        const size_t index = flashIndex(0);
        if (m_config.autoIncrement)
            ++m_address;
        return {readFlashByte(index + 1), readFlashByte(index)};
    }
    case 'D':
        if (m_address < m_eeprom.size())
            m_eeprom[m_address] = arg(1);
        if (m_config.autoIncrement)
            ++m_address;
        return ok;
    case 'd': {
        const uint8_t value = m_address < m_eeprom.size() ? m_eeprom[m_address] : 0xFF;
        if (m_config.autoIncrement)
            ++m_address;
        return {value};
    }
    case 'B': {
        const size_t size = size_t(arg(1)) << 8 | arg(2);
        if (arg(3) == 'F') {
            for (size_t i = 0; i < size; ++i)
                writeFlashByte(flashIndex(i), arg(4 + i));
            m_address += uint32_t((size + 1) / 2);
            m_busyMicros += unsigned((size + m_page.size() - 1) / m_page.size()) * m_pageWriteMicros;
            return ok;
        }
        if (arg(3) == 'E') {
            for (size_t i = 0; i < size; ++i)
                if (m_address + i < m_eeprom.size())
                    m_eeprom[m_address + i] = arg(4 + i);
            m_address += uint32_t(size);
            m_busyMicros += unsigned((size + kEepromPage - 1) / kEepromPage) * m_pageWriteMicros;
            return ok;
        }
        return unknown;
    }
    case 'g': {
        const size_t size = size_t(arg(1)) << 8 | arg(2);
        std::vector<uint8_t> out;
        if (arg(3) == 'F') {
            for (size_t i = 0; i < size; ++i)
                out.push_back(readFlashByte(flashIndex(i)));
            m_address += uint32_t((size + 1) / 2);
            return out;
        }
        if (arg(3) == 'E') {
            for (size_t i = 0; i < size; ++i)
                out.push_back(m_address + i < m_eeprom.size() ? m_eeprom[m_address + i] : 0xFF);
            m_address += uint32_t(size);
            return out;
        }
        if (arg(3) == 'f' && m_config.extensions) {
            uint32_t sum = 0;
            for (size_t i = 0; i < size; ++i)
                sum += readFlashByte(flashIndex(i));
            m_address += uint32_t((size + 1) / 2);
            sum += m_checksumOffset;
            return {uint8_t(sum >> 24), uint8_t(sum >> 16), uint8_t(sum >> 8), uint8_t(sum)};
        }
        return unknown;
    }
    case 'F':
    case 'N':
    case 'Q':
    case 'r': {
        if (!m_config.extensions)
            return unknown;
        // The firmware sends the ATmega generation's read instructions, whatever the chip.
        const uint8_t first = c == 'F' || c == 'Q' ? 0x50 : 0x58;
        const uint8_t second = c == 'N' || c == 'Q' ? 0x08 : 0x00;
        const uint8_t spiCmd[4] = {first, second, 0, 0};
        return {spi(spiCmd)};
    }
    case 'f':
        if (!m_config.extensions)
            return unknown;
        m_config.lfuse = arg(1);
        return ok;
    case 0xA2:
        if (!m_config.extensions)
            return unknown;
        m_config.hfuse = arg(1);
        return ok;
    case 0xA3:
        if (!m_config.extensions)
            return unknown;
        m_config.efuse = arg(1);
        return ok;
    case 'l': m_config.lock = uint8_t(arg(1) | 0xC0); return ok;
    case ':': {
        const uint8_t spiCmd[4] = {arg(1), arg(2), arg(3), 0};
        return {spi(spiCmd), kCR};
    }
    case '.': {
        const uint8_t spiCmd[4] = {arg(1), arg(2), arg(3), arg(4)};
        return {spi(spiCmd), kCR};
    }
    }
    return unknown;
}

void Avr910Sim::chipErase()
{
    ++m_erases;
    std::fill(m_flash.begin(), m_flash.end(), 0xFF);
    const bool eesave = (m_config.hfuse & 0x08) == 0;   // EESAVE programmed keeps the EEPROM
    if (!eesave)
        std::fill(m_eeprom.begin(), m_eeprom.end(), 0xFF);
    m_config.lock = 0xFF;
}

size_t Avr910Sim::flashIndex(size_t offset)
{
    const bool extended = m_flash.size() > 0x20000;
    const uint32_t word = m_address + uint32_t(offset / 2);
    if (m_extendedLoaded && extended)
        m_extended = uint8_t(word >> 16);
    const size_t high = extended ? size_t(m_extended) << 16 : 0;
    return (high | (word & 0xFFFF)) * 2 + offset % 2;
}

void Avr910Sim::writeFlashByte(size_t index, uint8_t value)
{
    if (index < m_flash.size())
        m_flash[index] &= value;   // programming only clears bits
}

uint8_t Avr910Sim::readFlashByte(size_t index) const
{
    auto stuck = m_stuck.find(index);
    if (stuck != m_stuck.end())
        return stuck->second;
    return index < m_flash.size() ? m_flash[index] : 0xFF;
}

// One four-byte instruction of the serial programming interface; returns the byte the
// target shifts out while the fourth is shifted in.
uint8_t Avr910Sim::spi(const uint8_t c[4])
{
    const size_t word = size_t(c[1]) << 8 | c[2];
    switch (c[0]) {
    case 0xAC:
        if (c[1] == 0x80)
            chipErase();
        else if (c[1] == 0xA0)
            m_config.lfuse = c[3];
        else if (c[1] == 0xA8)
            m_config.hfuse = c[3];
        else if (c[1] == 0xA4)
            m_config.efuse = c[3];
        else if ((c[1] & 0xE0) == 0xE0)
            m_config.lock = uint8_t(c[3] | 0xC0);
        return c[2];
    case 0x20: return readFlashByte(2 * word);
    case 0x28: return readFlashByte(2 * word + 1);
    case 0x40: m_page[(2 * word) % m_page.size()] = c[3]; return 0;
    case 0x48: m_page[(2 * word + 1) % m_page.size()] = c[3]; return 0;
    case 0x4C: {
        const size_t base = 2 * word / m_page.size() * m_page.size();
        for (size_t i = 0; i < m_page.size(); ++i)
            writeFlashByte(base + i, m_page[i]);
        std::fill(m_page.begin(), m_page.end(), 0xFF);
        ++m_pageWrites;
        return 0;
    }
    case 0xA0: return word < m_eeprom.size() ? m_eeprom[word] : 0xFF;
    case 0xC0: if (word < m_eeprom.size()) m_eeprom[word] = c[3]; return 0;
    case 0x50:
    case 0x58: {
        bool known = true;
        const uint8_t answer = ispsim::readAnswer(
            m_config.name, c, {m_config.lfuse, m_config.hfuse, m_config.efuse, m_config.lock}, known);
        if (!known)
            ++m_unknownReads;
        return answer;
    }
    case 0x30: return c[2] < 3 ? m_config.signature[c[2]] : 0xFF;
    case 0x38: return c[2] < m_config.calibration.size() ? m_config.calibration[c[2]] : 0xFF;
    }
    return 0xFF;
}

std::vector<uint8_t> Avr910Sim::flash() const { std::lock_guard<std::mutex> g(m_lock); return m_flash; }
std::vector<uint8_t> Avr910Sim::eeprom() const { std::lock_guard<std::mutex> g(m_lock); return m_eeprom; }
uint8_t Avr910Sim::lfuse() const { std::lock_guard<std::mutex> g(m_lock); return m_config.lfuse; }
uint8_t Avr910Sim::hfuse() const { std::lock_guard<std::mutex> g(m_lock); return m_config.hfuse; }
uint8_t Avr910Sim::efuse() const { std::lock_guard<std::mutex> g(m_lock); return m_config.efuse; }
uint8_t Avr910Sim::lock() const { std::lock_guard<std::mutex> g(m_lock); return m_config.lock; }
int Avr910Sim::unknownReads() const { std::lock_guard<std::mutex> g(m_lock); return m_unknownReads; }
int Avr910Sim::chipErases() const { std::lock_guard<std::mutex> g(m_lock); return m_erases; }
int Avr910Sim::pageWrites() const { std::lock_guard<std::mutex> g(m_lock); return m_pageWrites; }
bool Avr910Sim::inProgramMode() const { std::lock_guard<std::mutex> g(m_lock); return m_programMode; }
std::string Avr910Sim::smartCommandsReceived() const { std::lock_guard<std::mutex> g(m_lock); return m_smart; }
std::vector<std::string> Avr910Sim::commands() const { std::lock_guard<std::mutex> g(m_lock); return m_commands; }
void Avr910Sim::clearCommands() { std::lock_guard<std::mutex> g(m_lock); m_commands.clear(); }

void Avr910Sim::setFlash(const std::vector<uint8_t>& image)
{
    std::lock_guard<std::mutex> g(m_lock);
    std::fill(m_flash.begin(), m_flash.end(), 0xFF);
    std::copy_n(image.begin(), std::min(image.size(), m_flash.size()), m_flash.begin());
}

void Avr910Sim::setEeprom(const std::vector<uint8_t>& image)
{
    std::lock_guard<std::mutex> g(m_lock);
    std::fill(m_eeprom.begin(), m_eeprom.end(), 0xFF);
    std::copy_n(image.begin(), std::min(image.size(), m_eeprom.size()), m_eeprom.begin());
}

void Avr910Sim::setPageWriteTime(unsigned micros) { std::lock_guard<std::mutex> g(m_lock); m_pageWriteMicros = micros; }
void Avr910Sim::setDelay(uint8_t command, int milliseconds) { std::lock_guard<std::mutex> g(m_lock); m_delays[command] = milliseconds; }
void Avr910Sim::setMute(uint8_t command, bool mute) { std::lock_guard<std::mutex> g(m_lock); m_mute[command] = mute; }
void Avr910Sim::setGarble(uint8_t command, bool garble) { std::lock_guard<std::mutex> g(m_lock); m_garble[command] = garble; }
void Avr910Sim::setStuckFlashByte(size_t index, uint8_t value) { std::lock_guard<std::mutex> g(m_lock); m_stuck[index] = value; }
void Avr910Sim::setSmartAnswer(char command, const std::string& answer) { std::lock_guard<std::mutex> g(m_lock); m_smartAnswers[command] = answer; }
void Avr910Sim::setSmartMute(char command, bool mute) { std::lock_guard<std::mutex> g(m_lock); m_smartMute[command] = mute; }

void Avr910Sim::setWrongChecksum(bool wrong)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_checksumOffset = wrong ? 1 : 0;
}

void Avr910Sim::setSignature(uint8_t b0, uint8_t b1, uint8_t b2)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_config.signature[0] = b0;
    m_config.signature[1] = b1;
    m_config.signature[2] = b2;
}
