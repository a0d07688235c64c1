/*
 * Plays the programmer's end of the serial line as a byte-driven state machine. Bytes from receive
 * gather in m_rx, and receiveLocked takes them off the front as raw write data, ESC, smart frames
 * or text lines, keeping an incomplete frame for the next call. A text line passes the injected
 * faults and then execute, which answers from m_target, m_flash and m_eeprom. Commands on the
 * target need "m:prog" and then "enterPm" first. Settings and records take the same m_lock, so a
 * test thread may use them while another feeds bytes.
 */
#include "TobrixMk3Sim.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// The first byte alone tells a smart frame from a text line in receiveLocked.
const uint8_t kPreamble[7] = {0xD3, 0xC1, 0xA8, 0xB4, 0xE2, 0xAF, 0xBB};
constexpr uint8_t kEsc = 27;

// Two lower-case digits at least, so 10 gives "0x0a"; the signature reply relies on that when it
// cuts off the "0x".
std::string hexByte(uint8_t value)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "0x%02x", value);
    return buffer;
}

// A text shorter than the prefix does not match; an empty prefix matches every line.
bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The numbers after the command word ("readFlash 0 2500" gives 0 and 2500); false unless
// there are exactly `count` of them.
bool numbers(const std::string& line, size_t count, long* out)
{
    size_t at = line.find(' ');
    for (size_t i = 0; i < count; ++i) {
        if (at == std::string::npos)
            return false;
        char* end = nullptr;
        // Base 0 takes decimal, 0x hexadecimal and, after a leading 0, octal: "010" is 8.
        out[i] = std::strtol(line.c_str() + at + 1, &end, 0);
        if (end == line.c_str() + at + 1)
            return false;
        at = line.find(' ', at + 1);
    }
    // A space left over means a further argument, so three numbers are refused where two are
    // wanted.
    return at == std::string::npos;
}

} // namespace

TobrixMk3Sim::TobrixMk3Sim() : TobrixMk3Sim(Target()) {}

// The memories start erased and get their sizes here; both keep those sizes from then on.
TobrixMk3Sim::TobrixMk3Sim(const Target& target)
    : m_target(target), m_flash(target.flashSize, 0xFF), m_eeprom(target.eepromSize, 0xFF)
{
}

std::vector<uint8_t> TobrixMk3Sim::receive(const uint8_t* data, size_t length, unsigned baud)
{
    std::vector<uint8_t> out = receiveLocked(data, length, baud);
    // The chip writes its pages after the block has come in, before the next request.
    unsigned busy = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The swap collects the owed time and zeroes it in one step, so that each page write is
        // waited for once.
        std::swap(busy, m_busyMicros);
    }
    // Sleeping comes after the lock is released; otherwise every getter and setter would block for
    // as long as the chip is busy.
    if (busy)
        std::this_thread::sleep_for(std::chrono::microseconds(busy));
    return out;
}

void TobrixMk3Sim::setPageWriteTime(unsigned micros, size_t flashPageSize, size_t eepromPageSize)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_pageWriteMicros = micros;
    // The page sizes are divisors in receiveLocked, so 0 is raised to 1.
    m_flashPage = std::max<size_t>(1, flashPageSize);
    m_eepromPage = std::max<size_t>(1, eepromPageSize);
}

// Takes m_lock itself, and std::mutex is not recursive, so a caller must not hold it. The reply
// gathers the answers to everything that became complete in this call, in order, and is empty
// while a frame is still partial.
std::vector<uint8_t> TobrixMk3Sim::receiveLocked(const uint8_t* data, size_t length, unsigned baud)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_rx.insert(m_rx.end(), data, data + length);
    std::string out;
    const bool rateOk = m_baud == 0 || baud == m_baud;

    while (!m_rx.empty()) {
        // Raw bytes of a write handshake.
        if (m_writing && m_request > 0) {
            // Open write requests are served before any other test, because data bytes may equal
            // ESC, LF or the first preamble byte. No more than the requested count is taken; what
            // follows is parsed as commands again.
            size_t n = std::min<size_t>(m_rx.size(), size_t(m_request));
            std::vector<uint8_t>& memory = m_writingFlash ? m_flash : m_eeprom;
            for (size_t i = 0; i < n; ++i) {
                size_t at = size_t(m_writeStart + m_writeDone) + i;
                // With setRequestPastEnd the last block can run beyond the memory. Such bytes are
                // counted but not stored, while extra bytes that still fall inside the memory are
                // stored like the others.
                if (at < memory.size())
                    memory[at] = m_rx[i];
            }
            m_raw += n;
            m_rx.erase(m_rx.begin(), m_rx.begin() + long(n));
            // Pages filled by these bytes, and the last page of the write.
            const size_t page = m_writingFlash ? m_flashPage : m_eepromPage;
            // Pages are counted from the start of the write, not from address 0. With 128-byte
            // pages, 256 bytes arriving as 100 and 156 give 0 pages and then 2, so the split does
            // not matter. This must be taken before m_writeDone moves on.
            const size_t before = size_t(m_writeDone) / page;
            m_writeDone += long(n);
            m_request -= long(n);
            size_t pages = size_t(m_writeDone) / page - before;
            // A write of 300 bytes fills two pages of 128 and leaves 44 bytes, which cost one more
            // page write when the end is reached.
            if (m_writeDone >= m_writeSize && size_t(m_writeSize) % page != 0)
                ++pages;
            m_busyMicros += unsigned(pages) * m_pageWriteMicros;
            // The next request goes out only when the whole block is in; until then m_request
            // holds what is still missing.
            if (m_request == 0)
                out += nextRequest();
            continue;
        }
        // ESC is taken only where a frame could begin; inside a text line it stays part of the
        // line.
        if (m_rx[0] == kEsc) {
            ++m_escapes;
            m_rx.erase(m_rx.begin());
            continue;
        }
        if (m_rx[0] == kPreamble[0]) {
            // Compares as many bytes as have arrived, so a preamble split over several calls is
            // still recognised.
            size_t n = std::min(sizeof kPreamble, m_rx.size());
            if (!std::equal(kPreamble, kPreamble + n, m_rx.begin())) {
                // Only one byte is dropped, so that a real preamble starting at the next byte is
                // found: D3 D3 C1 ... loses the first D3 and then matches.
                m_rx.erase(m_rx.begin());
                continue;
            }
            if (m_rx.size() < sizeof kPreamble + 1)
                break;
            char command = char(m_rx[sizeof kPreamble]);
            m_rx.erase(m_rx.begin(), m_rx.begin() + long(sizeof kPreamble + 1));
            // Recorded before the rate is checked, so smartRatesTried also shows the attempts that
            // got no answer.
            m_smartRates.push_back(baud);
            if (!rateOk)
                continue;
            // Any letter is answered at the right rate, but only 'm' changes the mode.
            m_smartAnswered += command;
            if (command == 'm') {
                m_kaMode = true;
                m_progSide = false;
            }
            out += "\x7F\xB1";
            out += command;
            out += "\r\n";
            continue;
        }
        auto lf = std::find(m_rx.begin(), m_rx.end(), uint8_t('\n'));
        if (lf == m_rx.end())
            break;
        std::string line(m_rx.begin(), lf);
        m_rx.erase(m_rx.begin(), lf + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The line has already left m_rx, so text at a wrong rate or before kaMode is lost and
        // does not appear in commands().
        if (!rateOk || !m_kaMode)
            continue;
        // Recorded before the faults are looked up, so muted and replaced commands are counted
        // too.
        m_commands.push_back(line);
        // Mute comes first and also suppresses noise set for the same line.
        if (faultFor(m_mute, line))
            continue;
        if (const std::string* noise = faultFor(m_noise, line))
            out += *noise;
        // Noise already in the reply stays in front of a replaced answer. Since execute is
        // skipped, a replaced "burnFlash" opens no write and what follows is parsed as commands.
        if (const std::string* answer = faultFor(m_answers, line)) {
            out += *answer;
            continue;
        }
        out += execute(line);
    }
    return std::vector<uint8_t>(out.begin(), out.end());
}

// The map is sorted, so when several prefixes match, the shortest wins: "burn" is found before
// "burnFlash". The pointer leads into the map and is good only while m_lock is held.
const std::string* TobrixMk3Sim::faultFor(const std::map<std::string, std::string>& faults,
                                          const std::string& line) const
{
    for (const auto& entry : faults)
        if (startsWith(line, entry.first))
            return &entry.second;
    return nullptr;
}

std::string TobrixMk3Sim::execute(const std::string& line)
{
    long n[2] = {0, 0};
    if (line == "m:prog") {
        m_progSide = true;
        return "ok\n";
    }
    if (line == "m:main") {
        m_progSide = false;
        return "ok\n";
    }
    if (line == "enterPm") {
        // Programming mode can be entered only from the prog side, but a later "m:main" does not
        // leave it; that takes "leavePm".
        if (!m_progSide)
            return "error not in prog\n";
        m_programMode = true;
        return "ok\n";
    }
    if (line == "leavePm") {
        m_programMode = false;
        return "ok\n";
    }
    if (line == "@prog readSig") {
        std::string sig = "0x";
        // The three bytes are joined under one "0x": 1E 93 07 is sent as "ok,0x1e9307".
        for (uint8_t b : m_target.signature)
            sig += hexByte(b).substr(2);
        return "ok," + sig + "\n";
    }
    if (line == "@main ver")
        return "ok," + m_version + "\n";
    if (line == "@main bootloader")
        return "ok\n";
    if (line == "@prog progMode")
        return "ok," + m_progMode + "\n";
    // The prefix is 14 characters long, so speed gets nothing, " scan" or a space and a new value.
    if (startsWith(line, "@prog ispSpeed"))
        return speed(true, line.substr(14));
    if (startsWith(line, "@prog parSpeed"))
        return speed(false, line.substr(14));

    // Everything below works on the target: programming mode first.
    const bool known = startsWith(line, "readFuseLock ") || startsWith(line, "readCalibration ") ||
                       startsWith(line, "burnFuseLock ") || startsWith(line, "sumFlash ") ||
                       startsWith(line, "sumEeprom ") || startsWith(line, "burnFlash ") ||
                       startsWith(line, "burnEeprom ") || startsWith(line, "readFlash ") ||
                       startsWith(line, "readEeprom ");
    // Tested before the mode, so an unknown command gets the same error in and out of programming
    // mode. The prefixes end in a space, so a bare "readFlash" is unknown as well.
    if (!known)
        return "error unknown command\n";
    if (!m_programMode)
        return "error not in programming mode\n";

    if (startsWith(line, "readFuseLock "))
        return readFuses(line.substr(13));
    if (startsWith(line, "readCalibration "))
        return readCalibration(line.substr(16));
    if (startsWith(line, "burnFuseLock ")) {
        // "burnFuseLock 1 0xe1"
        if (line.size() < 18 || line[14] != ' ')
            return "error syntax\n";
        // The selector is at 13, the space at 14 and the value starts at 15, in any base strtol
        // detects. The cast keeps the low eight bits, and readFuses returns the new value from
        // then on.
        const char selector = line[13];
        const uint8_t value = uint8_t(std::strtol(line.c_str() + 15, nullptr, 0));
        switch (selector) {
        case '1': m_target.lfuse = value; break;
        case '2': m_target.hfuse = value; break;
        case '3': m_target.efuse = value; break;
        case 'L': m_target.lock = value; break;
        default: return "error selector\n";
        }
        return "ok\n";
    }
    if (startsWith(line, "sumFlash ") || startsWith(line, "sumEeprom ")) {
        if (!numbers(line, 2, n))
            return "error syntax\n";
        return sum(startsWith(line, "sumFlash "), n[0], n[1]);
    }
    if (startsWith(line, "burnFlash ") || startsWith(line, "burnEeprom ")) {
        if (!numbers(line, 2, n))
            return "error syntax\n";
        return startWrite(startsWith(line, "burnFlash "), n[0], n[1]);
    }
    // Only readFlash and readEeprom are left here, as the other known commands have returned
    // above.
    if (!numbers(line, 2, n))
        return "error syntax\n";
    return readStream(startsWith(line, "readFlash "), n[0], n[1]);
}

// Values come in the order of the selectors: "13L" on the default target gives "ok,0xe1 0xff
// 0xff". One unknown letter discards the values gathered so far.
std::string TobrixMk3Sim::readFuses(const std::string& selectors)
{
    std::string values;
    for (char c : selectors) {
        uint8_t value;
        switch (c) {
        case '1': value = m_target.lfuse; break;
        case '2': value = m_target.hfuse; break;
        case '3': value = m_target.efuse; break;
        case 'L': value = m_target.lock; break;
        default: return "error selector\n";
        }
        if (!values.empty())
            values += " ";
        values += hexByte(value);
    }
    return "ok," + values + "\n";
}

std::string TobrixMk3Sim::readCalibration(const std::string& indexes)
{
    // The indexes 0, 1, 2 ... written together.
    std::string values;
    size_t at = 0;
    for (size_t index = 0; at < indexes.size(); ++index) {
        const std::string expected = std::to_string(index);
        // The list must start at 0 and have no gaps, so "1" and "02" are errors. With four
        // calibration bytes "0123" is the longest list; "01234" fails at index 4.
        if (indexes.compare(at, expected.size(), expected) != 0 || index >= m_target.calibration.size())
            return "error index\n";
        at += expected.size();
        if (!values.empty())
            values += " ";
        values += hexByte(m_target.calibration[index]);
    }
    return "ok," + values + "\n";
}

std::string TobrixMk3Sim::startWrite(bool flashWrite, long start, long size)
{
    std::vector<uint8_t>& memory = flashWrite ? m_flash : m_eeprom;
    // Checked before anything changes, so a refused write neither erases nor opens a handshake.
    // The signs are tested first because a negative number cast to size_t would become huge.
    if (start < 0 || size < 0 || size_t(start) + size_t(size) > memory.size())
        return "error size\n";
    if (flashWrite && m_eraseOnFlashWrite) {
        std::fill(m_flash.begin(), m_flash.end(), 0xFF);
        std::fill(m_eeprom.begin(), m_eeprom.end(), 0xFF);
    }
    m_writing = true;
    m_writingFlash = flashWrite;
    m_writeStart = start;
    m_writeSize = size;
    m_writeDone = 0;
    return nextRequest();
}

// Either asks for the next block or ends the write. With a send block of 256, a write of 600 bytes
// is asked for as 256, 256 and 88, and then gets the final "ok"; size 0 gets that "ok" at once.
std::string TobrixMk3Sim::nextRequest()
{
    long remaining = m_writeSize - m_writeDone;
    // Extra bytes asked for past the end take m_writeDone beyond m_writeSize, so this can be
    // negative.
    if (remaining <= 0) {
        m_writing = false;
        m_request = 0;
        return "ok\n";
    }
    m_request = std::min<long>(long(m_sendBlock), remaining);
    // Only the last request grows: with 10 extra bytes the final 88 becomes 98.
    if (m_request == remaining)
        m_request += long(m_requestPastEnd);
    return "ok,send " + std::to_string(m_request) + "\n";
}

std::string TobrixMk3Sim::readStream(bool flashRead, long start, long count)
{
    const size_t size = flashRead ? m_flash.size() : m_eeprom.size();
    if (start < 0 || count < 0 || size_t(start + count) > size)
        return "error range\n";
    std::string out;
    // A negative m_readCut means no cut. Any other value also drops the final line, even when it
    // is larger than count.
    long n = m_readCut >= 0 ? std::min(count, m_readCut) : count;
    for (long i = 0; i < n; ++i)
        out += char(flashRead ? flashAt(size_t(start + i)) : m_eeprom[size_t(start + i)]);
    if (m_readCut < 0)
        out += m_readFinal + "\n";
    return out;
}

std::string TobrixMk3Sim::sum(bool flashSum, long offset, long count)
{
    const size_t size = flashSum ? m_flash.size() : m_eeprom.size();
    if (offset < 0 || count < 0 || size_t(offset + count) > size)
        return "error range\n";
    // Ranges refused above are not recorded.
    m_sums.push_back({offset, count});
    unsigned long total = 0;
    // Plain addition without reduction: four erased bytes give 1020. Flash goes through flashAt,
    // so a stuck cell changes the sum as it changes a read.
    for (long i = 0; i < count; ++i)
        total += flashSum ? flashAt(size_t(offset + i)) : m_eeprom[size_t(offset + i)];
    return "ok," + std::to_string(total) + "\n";
}

std::string TobrixMk3Sim::speed(bool isp, const std::string& argument)
{
    std::string& current = isp ? m_ispCurrent : m_parCurrent;
    if (argument.empty())
        return "ok," + current + "\n";
    // A scan only reports; the current speed stays as it was.
    if (argument == " scan") {
        std::string out;
        for (const std::string& tested : isp ? m_ispTested : m_parTested)
            out += "\xBB" + tested + "\n";
        return out + "ok," + current + "\n";
    }
    // Drops the separating space and takes the rest as it is, without looking it up among the
    // tested speeds.
    current = argument.substr(1);
    return "ok," + current + "\n";
}

// The stuck value covers the cell only for reads and sums; m_flash, and so flash(), keeps what was
// written. Callers check the range first.
uint8_t TobrixMk3Sim::flashAt(size_t index) const
{
    auto stuck = m_stuck.find(index);
    return stuck != m_stuck.end() ? stuck->second : m_flash[index];
}

// ---- settings and faults ---------------------------------------------------------------------

void TobrixMk3Sim::setBaud(unsigned baud) { std::lock_guard<std::mutex> g(m_lock); m_baud = baud; }
void TobrixMk3Sim::setVersion(const std::string& version) { std::lock_guard<std::mutex> g(m_lock); m_version = version; }
// Applies from the next request on; a block already asked for keeps its size.
void TobrixMk3Sim::setSendBlock(size_t bytes) { std::lock_guard<std::mutex> g(m_lock); m_sendBlock = bytes; }
void TobrixMk3Sim::setEraseOnFlashWrite(bool erase) { std::lock_guard<std::mutex> g(m_lock); m_eraseOnFlashWrite = erase; }
void TobrixMk3Sim::setRequestPastEnd(size_t extra) { std::lock_guard<std::mutex> g(m_lock); m_requestPastEnd = extra; }
void TobrixMk3Sim::setSignature(uint8_t b0, uint8_t b1, uint8_t b2)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_target.signature[0] = b0;
    m_target.signature[1] = b1;
    m_target.signature[2] = b2;
}
void TobrixMk3Sim::setProgMode(const std::string& letter) { std::lock_guard<std::mutex> g(m_lock); m_progMode = letter; }

void TobrixMk3Sim::setIspSpeeds(const std::vector<std::string>& tested, const std::string& current)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_ispTested = tested;
    m_ispCurrent = current;
}

void TobrixMk3Sim::setParSpeeds(const std::vector<std::string>& tested, const std::string& current)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_parTested = tested;
    m_parCurrent = current;
}

void TobrixMk3Sim::setStuckFlashByte(size_t index, uint8_t value)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_stuck[index] = value;
}

void TobrixMk3Sim::setAnswer(const std::string& prefix, const std::string& text)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_answers[prefix] = text;
}

// Only the key matters, since receiveLocked tests whether an entry is found and ignores its text.
void TobrixMk3Sim::setMute(const std::string& prefix)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_mute[prefix] = "";
}

void TobrixMk3Sim::setNoise(const std::string& prefix, const std::string& text)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_noise[prefix] = text;
}

void TobrixMk3Sim::setReadCut(size_t bytes) { std::lock_guard<std::mutex> g(m_lock); m_readCut = long(bytes); }
void TobrixMk3Sim::setReadFinal(const std::string& line) { std::lock_guard<std::mutex> g(m_lock); m_readFinal = line; }

// Stuck flash cells stay, as do the rate, the speeds, the memories and the records.
void TobrixMk3Sim::clearFaults()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_answers.clear();
    m_mute.clear();
    m_noise.clear();
    m_readCut = -1;
    m_readFinal = "ok";
    m_requestPastEnd = 0;
}

// ---- records ------------------------------------------------------------------------------------

std::vector<uint8_t> TobrixMk3Sim::flash() const { std::lock_guard<std::mutex> g(m_lock); return m_flash; }
std::vector<uint8_t> TobrixMk3Sim::eeprom() const { std::lock_guard<std::mutex> g(m_lock); return m_eeprom; }

// The flash keeps its size: a shorter image is followed by 0xFF and a longer one is cut.
void TobrixMk3Sim::setFlash(const std::vector<uint8_t>& image)
{
    std::lock_guard<std::mutex> g(m_lock);
    std::fill(m_flash.begin(), m_flash.end(), 0xFF);
    std::copy_n(image.begin(), std::min(image.size(), m_flash.size()), m_flash.begin());
}

void TobrixMk3Sim::setEeprom(const std::vector<uint8_t>& image)
{
    std::lock_guard<std::mutex> g(m_lock);
    std::fill(m_eeprom.begin(), m_eeprom.end(), 0xFF);
    std::copy_n(image.begin(), std::min(image.size(), m_eeprom.size()), m_eeprom.begin());
}

uint8_t TobrixMk3Sim::lfuse() const { std::lock_guard<std::mutex> g(m_lock); return m_target.lfuse; }
uint8_t TobrixMk3Sim::hfuse() const { std::lock_guard<std::mutex> g(m_lock); return m_target.hfuse; }
uint8_t TobrixMk3Sim::efuse() const { std::lock_guard<std::mutex> g(m_lock); return m_target.efuse; }
uint8_t TobrixMk3Sim::lock() const { std::lock_guard<std::mutex> g(m_lock); return m_target.lock; }

std::vector<std::string> TobrixMk3Sim::commands() const { std::lock_guard<std::mutex> g(m_lock); return m_commands; }
// The sum ranges go with the commands; smart rates, escapes and the raw byte count run on.
void TobrixMk3Sim::clearCommands() { std::lock_guard<std::mutex> g(m_lock); m_commands.clear(); m_sums.clear(); }

int TobrixMk3Sim::countCommands(const std::string& prefix) const
{
    std::lock_guard<std::mutex> g(m_lock);
    return int(std::count_if(m_commands.begin(), m_commands.end(),
                             [&](const std::string& c) { return startsWith(c, prefix); }));
}

std::vector<std::pair<long, long>> TobrixMk3Sim::sumRanges() const { std::lock_guard<std::mutex> g(m_lock); return m_sums; }
std::vector<unsigned> TobrixMk3Sim::smartRatesTried() const { std::lock_guard<std::mutex> g(m_lock); return m_smartRates; }
std::string TobrixMk3Sim::smartCommandsAnswered() const { std::lock_guard<std::mutex> g(m_lock); return m_smartAnswered; }
int TobrixMk3Sim::escapes() const { std::lock_guard<std::mutex> g(m_lock); return m_escapes; }
// Once set by the smart command 'm', this stays true for the life of the object.
bool TobrixMk3Sim::inKaMode() const { std::lock_guard<std::mutex> g(m_lock); return m_kaMode; }
bool TobrixMk3Sim::inProgramMode() const { std::lock_guard<std::mutex> g(m_lock); return m_programMode; }
// Runs on over all writes and includes bytes asked for past the end.
size_t TobrixMk3Sim::rawBytesReceived() const { std::lock_guard<std::mutex> g(m_lock); return m_raw; }
