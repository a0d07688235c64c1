#include "Stk500v2Sim.h"

#include "IspFuseReads.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

constexpr uint8_t kStart = 0x1B;
constexpr uint8_t kToken = 0x0E;
constexpr uint8_t kTokenText = 0x3E;
const uint8_t kSmartPreamble[7] = {0xD3, 0xC1, 0xA8, 0xB4, 0xE2, 0xAF, 0xBB};

// Start of the first smart-command preamble in data, also of one cut off by the end of data
// (its rest may still come); npos when there is none.
size_t findPreamble(const std::vector<uint8_t>& data)
{
    for (size_t i = 0; i < data.size(); ++i) {
        size_t n = std::min(sizeof kSmartPreamble, data.size() - i);
        if (std::equal(kSmartPreamble, kSmartPreamble + n, data.begin() + long(i)))
            return i;
    }
    return std::string::npos;
}
constexpr uint8_t kOk = 0x00;
constexpr uint8_t kFailed = 0xC0;
constexpr uint8_t kUnknown = 0xC9;

enum Command : uint8_t {
    SignOn = 0x01,
    SetParameter = 0x02,
    GetParameter = 0x03,
    SetDeviceParameters = 0x04,
    Osccal = 0x05,
    LoadAddress = 0x06,
    FirmwareUpgrade = 0x07,
    EnterProgmodeIsp = 0x10,
    LeaveProgmodeIsp = 0x11,
    ChipEraseIsp = 0x12,
    ProgramFlashIsp = 0x13,
    ReadFlashIsp = 0x14,
    ProgramEepromIsp = 0x15,
    ReadEepromIsp = 0x16,
    ProgramFuseIsp = 0x17,
    ReadFuseIsp = 0x18,
    ProgramLockIsp = 0x19,
    ReadLockIsp = 0x1A,
    ReadSignatureIsp = 0x1B,
    ReadOsccalIsp = 0x1C,
    SpiMulti = 0x1D,
    SetControlStack = 0x2D,
};

// One write instruction of a controller's serial programming instruction set, as its data
// sheet gives it: byte 1 is 1010 1100; the bits of byte 2 under byte2Mask name the
// instruction; the data bits come from byte 2 or byte 4 at the positions they have in the
// byte written; bits the data sheet writes as 1 must be sent as 1.
enum class Cell { Lfuse, Hfuse, Efuse, Lock };

struct WriteInstruction {
    Cell cell;
    uint8_t byte2Mask;
    uint8_t byte2Value;
    int dataByte;        // 1: the second byte, 3: the fourth
    uint8_t dataBits;    // the bits of that byte that are written
    uint8_t fixedOnes;   // bits of that byte the data sheet gives as 1
    uint8_t present;     // the bits the byte has (the others read 1); 0: dataBits
};

struct InstructionSet {
    const char* names[4];
    std::vector<WriteInstruction> writes;
};

// From the "Serial Programming Instruction Set" tables of the data sheets (document
// numbers in brackets).
const std::vector<InstructionSet>& instructionSets()
{
    static const std::vector<InstructionSet> sets = {
        // ATmega8 (2486): 1010 0000 / 1010 1000 + iiii iiii; lock 111x xxxx + 11ii iiii.
        {{"ATmega8"},
         {{Cell::Lfuse, 0xFF, 0xA0, 3, 0xFF, 0x00, 0}, {Cell::Hfuse, 0xFF, 0xA8, 3, 0xFF, 0x00, 0},
          {Cell::Lock, 0xE0, 0xE0, 3, 0x3F, 0xC0, 0}}},
        // ATmega48/88/168 (2545): as the ATmega8, extended fuse 1010 0100 + xxxx xiii.
        {{"ATmega168"},
         {{Cell::Lfuse, 0xFF, 0xA0, 3, 0xFF, 0x00, 0}, {Cell::Hfuse, 0xFF, 0xA8, 3, 0xFF, 0x00, 0},
          {Cell::Efuse, 0xFF, 0xA4, 3, 0x07, 0x00, 0}, {Cell::Lock, 0xE0, 0xE0, 3, 0x3F, 0xC0, 0}}},
        // ATtiny26 (1477): fuse high xxxi iiii; lock 111x xxxx + 1111 11ii.
        {{"ATtiny26"},
         {{Cell::Lfuse, 0xFF, 0xA0, 3, 0xFF, 0x00, 0}, {Cell::Hfuse, 0xFF, 0xA8, 3, 0x1F, 0x00, 0},
          {Cell::Lock, 0xE0, 0xE0, 3, 0x03, 0xFC, 0}}},
        // ATtiny261/461/861 (2588): $AC $A0/$A8/$A4 $00 data, extended fuse SELFPRGEN only;
        // $AC $E0 $00 data for the lock bits 1..0.
        {{"ATtiny261", "ATtiny461", "ATtiny861"},
         {{Cell::Lfuse, 0xFF, 0xA0, 3, 0xFF, 0x00, 0}, {Cell::Hfuse, 0xFF, 0xA8, 3, 0xFF, 0x00, 0},
          {Cell::Efuse, 0xFF, 0xA4, 3, 0x01, 0x00, 0}, {Cell::Lock, 0xE0, 0xE0, 3, 0x03, 0x00, 0}}},
        // ATtiny12 (1006): fuse 101x xxxx + A987 6543 (all eight); lock 1111 1211 in byte 2.
        {{"ATtiny12"},
         {{Cell::Lfuse, 0xE0, 0xA0, 3, 0xFF, 0x00, 0}, {Cell::Lock, 0xF9, 0xF9, 1, 0x06, 0xF9, 0}}},
        // AT90S8515 (0841): no fuse write in serial mode; lock 111x x21x in byte 2.
        {{"AT90S8515"}, {{Cell::Lock, 0xE0, 0xE0, 1, 0x06, 0x00, 0}}},
        // AT90S2323/2343 (1004): RCEN or FSTRT 1011 111R in byte 2 (read back as bit 0; SPIEN,
        // bit 5, is not written); lock 1111 1211 in byte 2.
        {{"AT90S2323", "AT90S2343"},
         {{Cell::Lfuse, 0xFE, 0xBE, 1, 0x01, 0x00, 0x21}, {Cell::Lock, 0xF9, 0xF9, 1, 0x06, 0xF9, 0}}},
        // AT90S8535 (1041): FSTRT 1011 111F in byte 2 (read back as bit 0; SPIEN, bit 5, is not
        // written); lock 1111 1211 in byte 2.
        {{"AT90S8535"},
         {{Cell::Lfuse, 0xFE, 0xBE, 1, 0x01, 0x00, 0x21}, {Cell::Lock, 0xF9, 0xF9, 1, 0x06, 0xF9, 0}}},
        // ATmega161 (1228): fuse 1010 0000 + 1i1i iiii (bits 7 and 5 sent as 1: the chip keeps
        // its bit 5, bit 7 is none); lock as the ATmega8.
        {{"ATmega161"},
         {{Cell::Lfuse, 0xFF, 0xA0, 3, 0x5F, 0xA0, 0x7F}, {Cell::Lock, 0xE0, 0xE0, 3, 0x3F, 0xC0, 0}}},
        // ATmega103 (0945): fuse 1011 6143 in byte 2 (EESAVE bit 3, SUT1..0 bits 1..0, SPIEN
        // bit 5 not written); lock 1111 1211 in byte 2.
        {{"ATmega103"},
         {{Cell::Lfuse, 0xF4, 0xB4, 1, 0x0B, 0x04, 0x2B}, {Cell::Lock, 0xF9, 0xF9, 1, 0x06, 0xF9, 0}}},
    };
    return sets;
}

// The usual instructions of the ATmega generation, for a controller not in the table.
const InstructionSet& usualInstructions()
{
    static const InstructionSet set = {
        {"any"},
        {{Cell::Lfuse, 0xFF, 0xA0, 3, 0xFF, 0x00, 0}, {Cell::Hfuse, 0xFF, 0xA8, 3, 0xFF, 0x00, 0},
         {Cell::Efuse, 0xFF, 0xA4, 3, 0xFF, 0x00, 0}, {Cell::Lock, 0xE0, 0xE0, 3, 0x3F, 0x00, 0}}};
    return set;
}

const InstructionSet& instructionsOf(const std::string& name)
{
    for (const InstructionSet& set : instructionSets())
        for (const char* n : set.names)
            if (n && name == n)
                return set;
    return usualInstructions();
}

} // namespace

Stk500v2Sim::Target Stk500v2Sim::targetOf(const std::string& name)
{
    struct Known {
        const char* name;
        uint8_t sig1, sig2;
        size_t flash, eeprom;
        uint8_t lfuse, hfuse, efuse, lock;
    };
    static const Known known[] = {
        {"ATmega8", 0x93, 0x07, 8192, 512, 0xE1, 0xD9, 0xFF, 0xFF},
        {"ATmega168", 0x94, 0x06, 16384, 512, 0x62, 0xDF, 0xF9, 0x3F},
        {"ATmega328P", 0x95, 0x0F, 32768, 1024, 0x62, 0xD9, 0xFF, 0xFF},
        {"ATmega2560", 0x98, 0x01, 262144, 4096, 0x62, 0x99, 0xFF, 0xFF},
        {"ATtiny26", 0x91, 0x09, 2048, 128, 0xE1, 0xF7, 0xFF, 0xFF},
        {"ATtiny261", 0x91, 0x0C, 2048, 128, 0x62, 0xDF, 0xFF, 0xFF},
        {"ATtiny461", 0x92, 0x08, 4096, 256, 0x62, 0xDF, 0xFF, 0xFF},
        {"ATtiny861", 0x93, 0x0D, 8192, 512, 0x62, 0xDF, 0xFF, 0xFF},
        {"ATtiny12", 0x90, 0x05, 1024, 64, 0x52, 0xFF, 0xFF, 0xFF},
        {"AT90S8515", 0x93, 0x01, 8192, 512, 0xDF, 0xFF, 0xFF, 0xFF},
        {"AT90S8535", 0x93, 0x03, 8192, 512, 0xDF, 0xFF, 0xFF, 0xFF},
        {"AT90S2343", 0x91, 0x03, 2048, 128, 0xDF, 0xFF, 0xFF, 0xFF},
        {"ATmega103", 0x97, 0x01, 131072, 4096, 0xDF, 0xFF, 0xFF, 0xFF},
        {"ATmega161", 0x94, 0x01, 16384, 512, 0xDA, 0xFF, 0xFF, 0xFF},
    };
    Target t;
    for (const Known& k : known) {
        if (name != k.name)
            continue;
        t.name = k.name;
        t.signature[1] = k.sig1;
        t.signature[2] = k.sig2;
        t.flashSize = k.flash;
        t.eepromSize = k.eeprom;
        t.lfuse = k.lfuse;
        t.hfuse = k.hfuse;
        t.efuse = k.efuse;
        t.lock = k.lock;
    }
    return t;
}

Stk500v2Sim::Target Stk500v2Sim::Target::attiny12() { return targetOf("ATtiny12"); }
Stk500v2Sim::Target Stk500v2Sim::Target::atmega2560() { return targetOf("ATmega2560"); }
Stk500v2Sim::Target Stk500v2Sim::Target::atmega328p() { return targetOf("ATmega328P"); }
Stk500v2Sim::Target Stk500v2Sim::Target::atmega168() { return targetOf("ATmega168"); }

Stk500v2Sim::Stk500v2Sim() : Stk500v2Sim(Target{}) {}

void Stk500v2Sim::setTarget(const Target& target)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_target = target;
    m_flash.assign(target.flashSize, 0xFF);
    m_eeprom.assign(target.eepromSize, 0xFF);
}

int Stk500v2Sim::unknownWrites() const { std::lock_guard<std::mutex> g(m_lock); return m_unknownWrites; }
int Stk500v2Sim::fixedBitFaults() const { std::lock_guard<std::mutex> g(m_lock); return m_fixedBitFaults; }
int Stk500v2Sim::unknownReads() const { std::lock_guard<std::mutex> g(m_lock); return m_unknownReads; }

// A fuse or lock write as the controller's data sheet decodes it; false when the controller
// has no such instruction (the chip does nothing).
bool Stk500v2Sim::writeFuseOrLock(const uint8_t c[4])
{
    for (const WriteInstruction& w : instructionsOf(m_target.name).writes) {
        if ((c[1] & w.byte2Mask) != w.byte2Value)
            continue;
        const uint8_t source = c[w.dataByte];
        if ((source & w.fixedOnes) != w.fixedOnes)
            ++m_fixedBitFaults;
        if (m_fuseWritesIgnored)
            return true;
        uint8_t* cell = w.cell == Cell::Lfuse ? &m_target.lfuse
                      : w.cell == Cell::Hfuse ? &m_target.hfuse
                      : w.cell == Cell::Efuse ? &m_target.efuse
                                              : &m_target.lock;
        const uint8_t present = w.present ? w.present : w.dataBits;
        *cell = uint8_t((*cell & present & ~w.dataBits) | (source & w.dataBits) | ~present);
        return true;
    }
    ++m_unknownWrites;
    return false;
}

Stk500v2Sim::Stk500v2Sim(const Target& target)
    : m_target(target), m_flash(target.flashSize, 0xFF), m_eeprom(target.eepromSize, 0xFF)
{
    m_params[0x80] = 0x00; // build number low
    m_params[0x81] = 0x00;
    m_params[0x90] = 0x02; // hardware version
    m_params[0x91] = 0x02; // software major
    m_params[0x92] = 0x0A; // software minor
    m_params[0x94] = 50;   // target voltage 5.0 V
    m_params[0x95] = 50;   // adjustable voltage
    m_params[0x96] = 0x00; // oscillator prescaler
    m_params[0x97] = 0x01; // oscillator compare match
    m_params[0x98] = 0x02; // SCK duration
    m_params[0x9A] = 0xFF; // no top card
}

std::vector<uint8_t> Stk500v2Sim::frame(uint8_t sequence, const std::vector<uint8_t>& body, uint8_t token)
{
    // Sized once: GCC 12 takes the growth of a five-byte vector by insert for an access
    // beyond it (a false -Warray-bounds at -O2).
    std::vector<uint8_t> out(5 + body.size() + 1);
    out[0] = kStart;
    out[1] = sequence;
    out[2] = uint8_t(body.size() >> 8);
    out[3] = uint8_t(body.size() & 0xFF);
    out[4] = token;
    std::copy(body.begin(), body.end(), out.begin() + 5);
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < out.size(); ++i)
        sum ^= out[i];
    out.back() = sum;
    return out;
}

std::vector<uint8_t> Stk500v2Sim::receive(const uint8_t* data, size_t length, unsigned baud)
{
    std::vector<uint8_t> out = receiveLocked(data, length, baud);
    // The chip writes its pages after the frame has come in, before the answer goes out.
    unsigned busy = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::swap(busy, m_busyMicros);
    }
    if (busy)
        std::this_thread::sleep_for(std::chrono::microseconds(busy));
    return out;
}

void Stk500v2Sim::setPageWriteTime(unsigned micros, size_t flashPageSize, size_t eepromPageSize)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_pageWriteMicros = micros;
    m_flashPageSize = std::max<size_t>(1, flashPageSize);
    m_eepromPageSize = std::max<size_t>(1, eepromPageSize);
}

std::vector<uint8_t> Stk500v2Sim::receiveLocked(const uint8_t* data, size_t length, unsigned baud)
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<uint8_t> out;
    m_rx.insert(m_rx.end(), data, data + length);
    for (;;) {
        // Resynchronise on the start byte, unless a smart command comes first.
        size_t start = 0;
        while (start < m_rx.size() && m_rx[start] != kStart)
            ++start;
        size_t smart = findPreamble(m_rx);
        if (smart != std::string::npos && smart < start) {
            if (m_rx.size() < smart + sizeof kSmartPreamble + 1)
                break;   // the rest of the command is still on its way
            char command = char(m_rx[smart + sizeof kSmartPreamble]);
            m_rx.erase(m_rx.begin(), m_rx.begin() + long(smart + sizeof kSmartPreamble + 1));
            m_smartRates.push_back(baud);
            if (m_smartBaud == 0 || baud == m_smartBaud) {
                m_smartAnswered += command;
                std::vector<uint8_t> line = smartAnswer(command);
                out.insert(out.end(), line.begin(), line.end());
            }
            continue;
        }
        m_rx.erase(m_rx.begin(), m_rx.begin() + long(start));
        if (m_rx.size() < 5)
            break;
        size_t size = size_t(m_rx[2]) << 8 | m_rx[3];
        if (m_rx[4] != kToken || size == 0 || size > 300) {
            m_rx.erase(m_rx.begin());
            continue;
        }
        if (m_rx.size() < 5 + size + 1)
            break;
        uint8_t sum = 0;
        for (size_t i = 0; i < 5 + size + 1; ++i)
            sum ^= m_rx[i];
        uint8_t sequence = m_rx[1];
        std::vector<uint8_t> body(m_rx.begin() + 5, m_rx.begin() + 5 + long(size));
        m_rx.erase(m_rx.begin(), m_rx.begin() + 5 + long(size) + 1);
        if (sum != 0)
            continue; // a damaged frame gets no answer; the host repeats it
        m_sequences.push_back(sequence);
        if (m_faultCommand >= 0 && body[0] == m_faultCommand) {
            m_fault = m_commandFault;
            m_keep = m_commandKeep;
            m_faultCommand = -1;
            m_faultLasts = m_commandFaultLasts;
        }
        std::vector<uint8_t> answer = handle(body);
        ++m_frames;
        std::vector<uint8_t> f = answerFrame(sequence, answer);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

// The queued text frames and the answer frame, as the pending fault leaves them.
std::vector<uint8_t> Stk500v2Sim::answerFrame(uint8_t sequence, std::vector<uint8_t> body)
{
    std::vector<uint8_t> out;
    for (const std::string& text : m_texts) {
        std::vector<uint8_t> f = frame(sequence, std::vector<uint8_t>(text.begin(), text.end()), kTokenText);
        out.insert(out.end(), f.begin(), f.end());
    }
    m_texts.clear();
    Fault fault = m_fault;
    if (!m_faultLasts)
        m_fault = Fault::None;
    switch (fault) {
    case Fault::NoAnswer:
        return {};
    case Fault::TextThenSilence:
        return out;
    case Fault::CutBody:
        body.resize(std::min(body.size(), m_keep));
        break;
    case Fault::StatusFailed:
        if (body.size() > 1)
            body[1] = kFailed;
        break;
    case Fault::LastStatusFailed:
        if (!body.empty())
            body.back() = kFailed;
        break;
    default:
        break;
    }
    std::vector<uint8_t> f = frame(sequence, body);
    if (fault == Fault::BadStart)
        f[0] = 0x1C;
    else if (fault == Fault::BadToken)
        f[4] = 0x0F;
    else if (fault == Fault::BadChecksum)
        f.back() ^= 0xFF;
    out.insert(out.end(), f.begin(), f.end());
    return out;
}

std::vector<uint8_t> Stk500v2Sim::smartAnswer(char command)
{
    std::string text(1, command);
    if (command == 't')
        text = "s";   // the firmware question: STK500 version 2
    std::string prefix;
    for (const auto& entry : m_smartAnswers) {
        if (entry.first == command) {
            text = entry.second.first;
            prefix = entry.second.second;
        }
    }
    std::vector<uint8_t> line(prefix.begin(), prefix.end());
    line.push_back(m_smartLead);
    line.push_back(0xB1);
    line.insert(line.end(), text.begin(), text.end());
    if (m_dropLineFeed)
        line.push_back('\r');
    else {
        line.push_back('\r');
        line.push_back('\n');
    }
    m_dropLineFeed = false;
    return line;
}

void Stk500v2Sim::queueTextFrame(const std::string& text)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_texts.push_back(text);
}

void Stk500v2Sim::injectFault(Fault fault, size_t keep)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_fault = fault;
    m_keep = keep;
    m_faultLasts = false;
}

void Stk500v2Sim::injectFaultOn(uint8_t command, Fault fault, size_t keep, bool lasting)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_faultCommand = command;
    m_commandFault = fault;
    m_commandKeep = keep;
    m_commandFaultLasts = lasting;
}

void Stk500v2Sim::setFuseWritesIgnored(bool ignored)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_fuseWritesIgnored = ignored;
}

void Stk500v2Sim::setStuckFlashByte(size_t index, uint8_t value)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_stuck[index] = value;
}

void Stk500v2Sim::setSignature(uint8_t b0, uint8_t b1, uint8_t b2)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_target.signature[0] = b0;
    m_target.signature[1] = b1;
    m_target.signature[2] = b2;
}

void Stk500v2Sim::setSignOnName(const std::string& name)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_signOnName = name;
}

void Stk500v2Sim::setSmartBaud(unsigned baud)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_smartBaud = baud;
}

void Stk500v2Sim::setSmartAnswer(char command, const std::string& text, const std::string& prefix)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_smartAnswers.push_back({command, {text, prefix}});
}

void Stk500v2Sim::setSmartLead(uint8_t lead)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_smartLead = lead;
}

void Stk500v2Sim::dropNextSmartLineFeed()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_dropLineFeed = true;
}

std::vector<unsigned> Stk500v2Sim::smartRatesTried() const { std::lock_guard<std::mutex> g(m_lock); return m_smartRates; }
std::string Stk500v2Sim::smartCommandsAnswered() const { std::lock_guard<std::mutex> g(m_lock); return m_smartAnswered; }
std::vector<uint8_t> Stk500v2Sim::sequencesReceived() const { std::lock_guard<std::mutex> g(m_lock); return m_sequences; }

void Stk500v2Sim::clearSmartLog()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_smartRates.clear();
    m_smartAnswered.clear();
}

void Stk500v2Sim::chipErase()
{
    ++m_erases;
    std::fill(m_flash.begin(), m_flash.end(), 0xFF);
    bool eesave = (m_target.hfuse & 0x08) == 0; // EESAVE programmed keeps the EEPROM
    if (!eesave)
        std::fill(m_eeprom.begin(), m_eeprom.end(), 0xFF);
    m_target.lock = 0xFF;
}

size_t Stk500v2Sim::flashIndex(size_t offset)
{
    const uint32_t word = m_address + uint32_t(offset / 2);
    if (m_loadExtended && hasExtendedAddress())
        m_extended = uint8_t(word >> 16);
    const size_t high = hasExtendedAddress() ? size_t(m_extended) << 16 : 0;
    return (high | (word & 0xFFFF)) * 2 + offset % 2;
}

// One four-byte instruction of the AVR serial programming interface; returns the byte the
// target shifts out while the fourth is shifted in.
uint8_t Stk500v2Sim::spi(const uint8_t c[4])
{
    uint32_t word = uint32_t(c[1]) << 8 | c[2];
    if (c[0] == 0x20 || c[0] == 0x28 || c[0] == 0x40 || c[0] == 0x48)
        word |= uint32_t(hasExtendedAddress() ? m_extended : 0) << 16;
    switch (c[0]) {
    case 0xAC:
        if ((c[1] & 0xE0) == 0x80) {
            chipErase();
            return 0;
        }
        if (c[1] == 0x53)
            return 0;
        writeFuseOrLock(c);
        return 0;
    case 0x20: return 2 * word < m_flash.size() ? m_flash[2 * word] : 0xFF;
    case 0x28: return 2 * word + 1 < m_flash.size() ? m_flash[2 * word + 1] : 0xFF;
    case 0x40: if (2 * word < m_flash.size()) m_flash[2 * word] = c[3]; return 0;
    case 0x48: if (2 * word + 1 < m_flash.size()) m_flash[2 * word + 1] = c[3]; return 0;
    case 0x4C: return 0;
    case 0x4D:   // load extended address byte (a controller with more than 64K words)
        if (hasExtendedAddress())
            m_extended = c[2];
        return 0;
    case 0xA0: return word < m_eeprom.size() ? m_eeprom[word] : 0xFF;
    case 0xC0: if (word < m_eeprom.size()) m_eeprom[word] = c[3]; return 0;
    case 0x50:
    case 0x58: {
        bool known = true;
        const uint8_t answer =
            ispsim::readAnswer(m_target.name, c, {m_target.lfuse, m_target.hfuse, m_target.efuse, m_target.lock}, known);
        if (!known)
            ++m_unknownReads;
        return answer;
    }
    case 0x30: return c[2] < 3 ? m_target.signature[c[2]] : 0xFF;
    case 0x38: return c[2] < m_target.calibration.size() ? m_target.calibration[c[2]] : 0xFF;
    }
    return 0xFF;
}

std::vector<uint8_t> Stk500v2Sim::handle(const std::vector<uint8_t>& b)
{
    const uint8_t cmd = b[0];
    auto arg = [&](size_t i) -> uint8_t { return i < b.size() ? b[i] : 0; };
    switch (cmd) {
    case SignOn: {
        std::vector<uint8_t> out = {SignOn, kOk, uint8_t(m_signOnName.size())};
        out.insert(out.end(), m_signOnName.begin(), m_signOnName.end());
        return out;
    }
    case SetParameter:
        m_params[arg(1)] = arg(2);
        return {cmd, kOk};
    case GetParameter:
        return {cmd, kOk, m_params[arg(1)]};
    case SetDeviceParameters:
    case Osccal:
    case SetControlStack:
        return {cmd, kOk};
    case FirmwareUpgrade:
        // Only with the key word; the simulated programmer stays in its firmware.
        if (b.size() == 11 && std::equal(b.begin() + 1, b.begin() + 10, "fwupgrade") && b[10] == 0)
            return {cmd, kOk};
        return {cmd, kFailed};
    case LoadAddress:
        m_address = (uint32_t(arg(1)) << 24 | uint32_t(arg(2)) << 16 | uint32_t(arg(3)) << 8 | arg(4)) & 0x7FFFFFFF;
        m_loadExtended = (arg(1) & 0x80) != 0;
        return {cmd, kOk};
    case EnterProgmodeIsp:
        m_programMode = true;
        m_extended = 0;   // the controller comes out of reset
        return {cmd, kOk};
    case LeaveProgmodeIsp:
        m_programMode = false;
        return {cmd, kOk};
    case ChipEraseIsp:
        if (!m_programMode)
            return {cmd, kFailed};
        chipErase();
        return {cmd, kOk};
    case ProgramFlashIsp:
    case ProgramEepromIsp: {
        if (!m_programMode)
            return {cmd, kFailed};
        size_t n = size_t(arg(1)) << 8 | arg(2);
        if (b.size() < 10 + n)
            return {cmd, kFailed};
        bool isFlash = cmd == ProgramFlashIsp;
        std::vector<uint8_t>& mem = isFlash ? m_flash : m_eeprom;
        for (size_t i = 0; i < n; ++i) {
            const size_t at = isFlash ? flashIndex(i) : m_address + i;
            if (at < mem.size())
                mem[at] = b[10 + i];
        }
        m_address += uint32_t(isFlash ? n / 2 : n);
        size_t page = isFlash ? m_flashPageSize : m_eepromPageSize;
        m_busyMicros += unsigned((n + page - 1) / page) * m_pageWriteMicros;
        return {cmd, kOk};
    }
    case ReadFlashIsp:
    case ReadEepromIsp: {
        if (!m_programMode)
            return {cmd, kFailed};
        size_t n = size_t(arg(1)) << 8 | arg(2);
        bool isFlash = cmd == ReadFlashIsp;
        const std::vector<uint8_t>& mem = isFlash ? m_flash : m_eeprom;
        std::vector<uint8_t> out = {cmd, kOk};
        for (size_t i = 0; i < n; ++i) {
            const size_t at = isFlash ? flashIndex(i) : m_address + i;
            auto stuck = m_stuck.find(at);
            if (isFlash && stuck != m_stuck.end())
                out.push_back(stuck->second);
            else
                out.push_back(at < mem.size() ? mem[at] : 0xFF);
        }
        out.push_back(kOk);
        m_address += uint32_t(isFlash ? n / 2 : n);
        return out;
    }
    case ProgramFuseIsp:
    case ProgramLockIsp: {
        if (!m_programMode)
            return {cmd, kFailed};
        uint8_t c[4] = {arg(1), arg(2), arg(3), arg(4)};
        spi(c);
        return {cmd, kOk, kOk};
    }
    case ReadFuseIsp:
    case ReadLockIsp:
    case ReadSignatureIsp:
    case ReadOsccalIsp: {
        if (!m_programMode)
            return {cmd, kFailed};
        uint8_t c[4] = {arg(2), arg(3), arg(4), arg(5)};
        return {cmd, kOk, spi(c), kOk};
    }
    case SpiMulti: {
        if (!m_programMode)
            return {cmd, kFailed};
        size_t numTx = arg(1), numRx = arg(2), rxStart = arg(3);
        std::vector<uint8_t> tx(b.begin() + 4, b.begin() + long(std::min(b.size(), 4 + numTx)));
        std::vector<uint8_t> rx(tx.size(), 0);
        for (size_t i = 0; i + 4 <= tx.size(); i += 4) {
            rx[i + 2] = tx[i + 1]; // the echo of the second byte, as a real part does
            rx[i + 3] = spi(&tx[i]);
        }
        std::vector<uint8_t> out = {cmd, kOk};
        for (size_t i = 0; i < numRx; ++i)
            out.push_back(rxStart + i < rx.size() ? rx[rxStart + i] : 0);
        out.push_back(kOk);
        return out;
    }
    }
    return {cmd, kUnknown};
}

std::vector<uint8_t> Stk500v2Sim::flash() const { std::lock_guard<std::mutex> g(m_lock); return m_flash; }
std::vector<uint8_t> Stk500v2Sim::eeprom() const { std::lock_guard<std::mutex> g(m_lock); return m_eeprom; }
uint8_t Stk500v2Sim::lfuse() const { std::lock_guard<std::mutex> g(m_lock); return m_target.lfuse; }
uint8_t Stk500v2Sim::hfuse() const { std::lock_guard<std::mutex> g(m_lock); return m_target.hfuse; }
uint8_t Stk500v2Sim::efuse() const { std::lock_guard<std::mutex> g(m_lock); return m_target.efuse; }
uint8_t Stk500v2Sim::lock() const { std::lock_guard<std::mutex> g(m_lock); return m_target.lock; }
int Stk500v2Sim::framesAnswered() const { std::lock_guard<std::mutex> g(m_lock); return m_frames; }
int Stk500v2Sim::chipErases() const { std::lock_guard<std::mutex> g(m_lock); return m_erases; }
bool Stk500v2Sim::inProgramMode() const { std::lock_guard<std::mutex> g(m_lock); return m_programMode; }

void Stk500v2Sim::setFlash(const std::vector<uint8_t>& image)
{
    std::lock_guard<std::mutex> g(m_lock);
    std::fill(m_flash.begin(), m_flash.end(), 0xFF);
    std::copy_n(image.begin(), std::min(image.size(), m_flash.size()), m_flash.begin());
}

void Stk500v2Sim::setEeprom(const std::vector<uint8_t>& image)
{
    std::lock_guard<std::mutex> g(m_lock);
    std::fill(m_eeprom.begin(), m_eeprom.end(), 0xFF);
    std::copy_n(image.begin(), std::min(image.size(), m_eeprom.size()), m_eeprom.begin());
}
