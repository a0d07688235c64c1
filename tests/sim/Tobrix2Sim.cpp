#include "Tobrix2Sim.h"

#include <algorithm>

namespace {

const uint8_t kPreamble[7] = {0xD3, 0xC1, 0xA8, 0xB4, 0xE2, 0xAF, 0xBB};
constexpr size_t kFrame = sizeof kPreamble + 1;

std::vector<uint8_t> bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

Tobrix2Sim::Protocol protocolOf(const std::string& mode)
{
    if (mode == "m")
        return Tobrix2Sim::Protocol::KaMode;
    if (mode == "s")
        return Tobrix2Sim::Protocol::Stk500;
    return Tobrix2Sim::Protocol::Avr911;
}

} // namespace

Tobrix2Sim::Tobrix2Sim(const std::string& mode)
    : m_protocol(protocolOf(mode)), m_modeAnswer("\xB1" + mode)
{
}

Tobrix2Sim::Tobrix2Sim(const std::string& mode, const Avr910Sim::Config& avr911Target,
                       const TobrixMk3Sim::Target& kaModeTarget, const Stk500v2Sim::Target& stk500Target)
    : avr911(avr911Target), kaMode(kaModeTarget), stk500(stk500Target), m_protocol(protocolOf(mode)),
      m_modeAnswer("\xB1" + mode)
{
}

void Tobrix2Sim::setModeAnswer(const std::string& text) { std::lock_guard<std::mutex> g(m_lock); m_modeAnswer = "\xB1" + text; }
void Tobrix2Sim::setVersion(const std::string& version) { std::lock_guard<std::mutex> g(m_lock); m_version = version; }
void Tobrix2Sim::setProtocol(Protocol protocol) { std::lock_guard<std::mutex> g(m_lock); m_protocol = protocol; }
std::string Tobrix2Sim::smartCommands() const { std::lock_guard<std::mutex> g(m_lock); return m_smart; }

std::vector<uint8_t> Tobrix2Sim::receive(const uint8_t* data, size_t length, unsigned baud)
{
    std::unique_lock<std::mutex> guard(m_lock);
    std::vector<uint8_t> chunk(m_pending);
    m_pending.clear();
    chunk.insert(chunk.end(), data, data + length);

    // A chunk that begins with the preamble is a smart command (at least two bytes of it,
    // so that a lone 0xD3 of the protocol's data is not held back).
    const size_t shown = std::min(chunk.size(), sizeof kPreamble);
    const bool smart = chunk.size() >= 2 && std::equal(chunk.begin(), chunk.begin() + long(shown), kPreamble);
    if (!smart) {
        guard.unlock();
        return forward(chunk.data(), chunk.size(), baud);
    }
    if (chunk.size() < kFrame) {
        m_pending = chunk;
        return {};
    }
    const char command = char(chunk[sizeof kPreamble]);
    m_smart += command;
    const Protocol protocol = m_protocol;
    std::vector<uint8_t> answer;
    if (command == 'i') {
        answer = bytes("\x7F" + m_modeAnswer + "\r\n");
    } else if (command == 'v') {
        answer = bytes("\xF7" + m_version + "\xF7\x7F\xB1v\r\n");
    } else if (command == 'm' && protocol == Protocol::KaMode) {
        guard.unlock();
        answer = kaMode.receive(chunk.data(), kFrame, baud);
        guard.lock();
    } else {
        answer = bytes(std::string("\x7F\xB1") + command + "\r\n");
    }
    guard.unlock();
    if (chunk.size() > kFrame) {
        std::vector<uint8_t> rest = forward(chunk.data() + kFrame, chunk.size() - kFrame, baud);
        answer.insert(answer.end(), rest.begin(), rest.end());
    }
    return answer;
}

std::vector<uint8_t> Tobrix2Sim::forward(const uint8_t* data, size_t length, unsigned baud)
{
    Protocol protocol;
    {
        std::lock_guard<std::mutex> g(m_lock);
        protocol = m_protocol;
    }
    switch (protocol) {
    case Protocol::KaMode: return kaMode.receive(data, length, baud);
    case Protocol::Stk500: return stk500.receive(data, length, baud);
    default: return avr911.receive(data, length);
    }
}
