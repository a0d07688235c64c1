#include "SerialUpdiSim.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr uint8_t Sync = 0x55;
constexpr uint8_t Ack = 0x40;
constexpr uint8_t Break = 0x00;

// Control/status registers.
constexpr uint8_t CsStatusA = 0x0;
constexpr uint8_t CsStatusB = 0x1;
constexpr uint8_t CsCtrlA = 0x2;
constexpr uint8_t CsCtrlB = 0x3;
constexpr uint8_t AsiKeyStatus = 0x7;
constexpr uint8_t AsiResetReq = 0x8;
constexpr uint8_t AsiSysStatus = 0xB;

constexpr uint8_t CtrlaRsd = 0x08;     // no ACKs to stores
constexpr uint8_t CtrlbUpdiDis = 0x04;
constexpr uint8_t KeyChipErase = 0x08;
constexpr uint8_t KeyNvmProg = 0x10;
constexpr uint8_t KeyUserRow = 0x20;
constexpr uint8_t ResetSignature = 0x59;

// NVMCTRL registers (offsets from the controller's base) and its version 0 commands.
constexpr uint32_t NvmCtrlA = 0x0;
constexpr uint32_t NvmStatus = 0x2;
constexpr uint32_t NvmDataL = 0x6;
constexpr uint32_t NvmDataH = 0x7;
constexpr uint32_t NvmAddrL = 0x8;
constexpr uint32_t NvmAddrH = 0x9;
constexpr uint32_t NvmAddrU = 0xA;   // version 2: the third address byte
enum : uint8_t {
    CmdNop = 0,
    CmdWritePage = 1,
    CmdErasePage = 2,
    CmdEraseWritePage = 3,
    CmdPageBufferClear = 4,
    CmdChipErase = 5,
    CmdEraseEeprom = 6,
    CmdWriteFuse = 7,
};
// The commands of an NVM controller of version 2.
enum : uint8_t {
    V2NoCmd = 0x00,
    V2NoOp = 0x01,
    V2FlashWrite = 0x02,
    V2FlashPageErase = 0x08,
    V2EepromEraseWrite = 0x13,
    V2ChipErase = 0x20,
    V2EepromErase = 0x30,
};

std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", unsigned(value));
    return text;
}

}   // namespace

SerialUpdiSim::SerialUpdiSim() : SerialUpdiSim(Target::attiny1614()) {}

SerialUpdiSim::SerialUpdiSim(const Target& target)
    : m_target(target),
      m_flash(target.flashSize, 0xFF),
      m_eeprom(target.eepromSize, 0xFF),
      m_userRow(target.userRowSize, 0xFF),
      m_fuses(target.fuses)
{
    for (size_t i = 0; i < target.lockSize; ++i)
        m_lock.push_back(uint8_t(target.unlocked >> (8 * i)));
}

uint32_t SerialUpdiSim::lockNumber() const
{
    uint32_t value = 0;
    for (size_t i = m_lock.size(); i-- > 0;)
        value = (value << 8) | m_lock[i];
    return value;
}

bool SerialUpdiSim::locked() const
{
    return lockNumber() != m_target.unlocked;
}

std::vector<uint8_t> SerialUpdiSim::receive(const uint8_t* data, size_t length)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<uint8_t> out;
    for (size_t i = 0; i < length; ++i) {
        out.push_back(data[i]);   // the one-wire line's echo
        ++m_received;
        if (m_received > m_silentAfter)
            continue;
        step(data[i], out);
    }
    return out;
}

void SerialUpdiSim::step(uint8_t byte, std::vector<uint8_t>& out)
{
    if (!m_enabled) {
        // A disabled UPDI wakes up at the next BREAK only.
        if (byte == Break) {
            m_enabled = true;
            m_state = State::Idle;
        }
        return;
    }
    switch (m_state) {
    case State::Idle:
        if (byte == Sync)
            m_state = State::Opcode;
        else if (byte != Break)
            fault("byte " + hex(byte) + " outside a frame");
        return;
    case State::Opcode:
        opcode(byte, out);
        return;
    default:
        break;
    }
    m_collect.push_back(byte);
    if (m_collect.size() < m_need)
        return;
    uint32_t value = 0;
    for (size_t i = m_collect.size(); i-- > 0;)
        value = (value << 8) | m_collect[i];
    switch (m_state) {
    case State::Address: {
        m_address = value;
        const size_t dataSize = size_t(m_op & 3) + 1;
        if ((m_op & 0xE0) == 0x00) {   // LDS
            for (size_t b = 0; b < dataSize; ++b)
                out.push_back(readData(m_address + uint32_t(b)));
            m_state = State::Idle;
            return;
        }
        if (!(m_ctrla & CtrlaRsd))     // STS: ACK, then the data
            out.push_back(Ack);
        m_collect.clear();
        m_need = dataSize;
        m_state = State::StoreData;
        return;
    }
    case State::StoreData:
        finishStore(out);
        return;
    case State::StoreCs:
        writeCs(m_op & 0x0F, uint8_t(value));
        m_state = State::Idle;
        return;
    case State::RepeatCount:
        m_repeatNext = int(value & 0xFF);
        m_state = State::Idle;
        return;
    case State::Key:
        takeKey();
        m_state = State::Idle;
        return;
    default:
        m_state = State::Idle;
        return;
    }
}

void SerialUpdiSim::opcode(uint8_t op, std::vector<uint8_t>& out)
{
    m_op = op;
    m_collect.clear();
    m_state = State::Idle;
    const int repeat = m_repeatNext;
    if ((op & 0xE0) != 0xA0)
        m_repeatNext = 0;   // a REPEAT counts for the one instruction after it
    switch (op & 0xE0) {
    case 0x00:   // LDS
    case 0x40:   // STS
        if (((op >> 2) & 3) == 3 || (op & 3) > 1) {
            fault("LDS/STS with a reserved size " + hex(op));
            return;
        }
        m_need = size_t((op >> 2) & 3) + 1;
        m_state = State::Address;
        return;
    case 0x20:   // LD through the pointer
        m_repeatNext = repeat;
        loadPointer(op, out);
        m_repeatNext = 0;
        return;
    case 0x60: { // ST through the pointer, or to it
        const int mode = (op >> 2) & 3;
        if (mode == 3 || (op & 3) == 3) {
            fault("ST with a reserved mode " + hex(op));
            return;
        }
        if (mode == 2 && repeat != 0)
            fault("REPEAT before a pointer store");
        m_repeat = mode == 2 ? 0 : repeat;
        m_need = size_t(op & 3) + 1;
        m_state = State::StoreData;
        return;
    }
    case 0x80:   // LDCS
        out.push_back(readCs(op & 0x0F));
        return;
    case 0xC0:   // STCS
        m_need = 1;
        m_state = State::StoreCs;
        return;
    case 0xA0:   // REPEAT
        if ((op & 3) > 1) {
            fault("REPEAT with a reserved size " + hex(op));
            return;
        }
        m_need = size_t(op & 3) + 1;
        m_state = State::RepeatCount;
        return;
    case 0xE0: { // KEY or SIB
        const size_t length = size_t(8) << (op & 3);
        if ((op & 3) == 3) {
            fault("KEY with a reserved size " + hex(op));
            return;
        }
        if (op & 0x04) {
            std::string sib = m_target.family;
            sib.resize(7, ' ');
            sib += m_target.nvmVersion == 2 ? " P:2D:1-3M2 (A3.KV00S.0)" : " P:0D:0-3M2 (01.59B14.0)";
            sib.resize(length, ' ');
            out.insert(out.end(), sib.begin(), sib.end());
            return;
        }
        m_need = length;
        m_state = State::Key;
        return;
    }
    default:
        return;
    }
}

void SerialUpdiSim::loadPointer(uint8_t op, std::vector<uint8_t>& out)
{
    const int mode = (op >> 2) & 3;
    const uint32_t size = uint32_t(op & 3) + 1;
    if (mode == 3 || size > 3 || (mode != 2 && size > 2)) {
        fault("LD with a reserved mode " + hex(op));
        return;
    }
    if (mode == 2) {
        for (uint32_t b = 0; b < size; ++b)
            out.push_back(uint8_t(m_pointer >> (8 * b)));
        return;
    }
    for (int item = 0; item <= m_repeatNext; ++item) {
        for (uint32_t b = 0; b < size; ++b)
            out.push_back(readData(m_pointer + b));
        if (mode == 1)
            m_pointer += size;
    }
}

void SerialUpdiSim::finishStore(std::vector<uint8_t>& out)
{
    const bool ack = !(m_ctrla & CtrlaRsd);
    if ((m_op & 0xE0) == 0x40) {   // STS
        for (size_t b = 0; b < m_collect.size(); ++b)
            writeData(m_address + uint32_t(b), m_collect[b]);
        if (ack)
            out.push_back(Ack);
        m_state = State::Idle;
        return;
    }
    const int mode = (m_op >> 2) & 3;
    if (mode == 2) {
        uint32_t value = 0;
        for (size_t i = m_collect.size(); i-- > 0;)
            value = (value << 8) | m_collect[i];
        m_pointer = value;
        if (ack)
            out.push_back(Ack);
        m_state = State::Idle;
        return;
    }
    for (size_t b = 0; b < m_collect.size(); ++b)
        writeData(m_pointer + uint32_t(b), m_collect[b]);
    if (mode == 1)
        m_pointer += uint32_t(m_collect.size());
    if (ack)
        out.push_back(Ack);
    m_collect.clear();
    if (m_repeat > 0) {
        --m_repeat;
        return;   // the next item of the repeated store
    }
    m_state = State::Idle;
}

uint8_t SerialUpdiSim::readCs(uint8_t reg) const
{
    switch (reg) {
    case CsStatusA:
        return 0x30;   // UPDI revision 3
    case CsStatusB:
        return 0;
    case CsCtrlA:
        return m_ctrla;
    case CsCtrlB:
        return m_ctrlb;
    case AsiKeyStatus:
        return m_keyStatus;
    case AsiSysStatus:
        return uint8_t((locked() ? 0x01 : 0) | (m_progMode ? 0x08 : 0) | (m_reset ? 0x20 : 0));
    default:
        return 0;
    }
}

void SerialUpdiSim::writeCs(uint8_t reg, uint8_t value)
{
    switch (reg) {
    case CsCtrlA:
        m_ctrla = value;
        return;
    case CsCtrlB:
        m_ctrlb = value;
        if (value & CtrlbUpdiDis) {
            // UPDI off: the session, its keys and programming mode end.
            m_enabled = false;
            m_keyStatus = 0;
            m_progMode = false;
            m_ctrla = 0;
            m_ctrlb = 0;
            m_pageBuffer.clear();
        }
        return;
    case AsiKeyStatus:
        m_keyStatus = uint8_t(m_keyStatus & ~value);
        return;
    case AsiResetReq:
        if (value == ResetSignature) {
            m_reset = true;
            m_progMode = false;
        } else if (m_reset) {
            m_reset = false;
            releaseReset();
        }
        return;
    case 0xA:   // ASI_SYS_CTRLA
        return;
    default:
        fault("STCS to register " + hex(reg));
        return;
    }
}

void SerialUpdiSim::takeKey()
{
    // The key comes last byte first.
    std::string key(m_collect.rbegin(), m_collect.rend());
    if (key == "NVMProg ")
        m_keyStatus |= KeyNvmProg;
    else if (key == "NVMErase")
        m_keyStatus |= KeyChipErase;
    else if (key == "NVMUs&te")
        m_keyStatus |= KeyUserRow;
    else
        fault("unknown key");
}

void SerialUpdiSim::releaseReset()
{
    m_pageBuffer.clear();
    if (m_keyStatus & KeyChipErase) {
        chipErase();
        m_keyStatus = uint8_t(m_keyStatus & ~KeyChipErase);
    }
    if ((m_keyStatus & KeyNvmProg) && !locked())
        m_progMode = true;
}

std::vector<uint8_t>* SerialUpdiSim::nvmCell(uint32_t address, size_t& index)
{
    if (address >= m_target.flashOffset && address - m_target.flashOffset < m_flash.size()) {
        index = address - m_target.flashOffset;
        return &m_flash;
    }
    if (address >= EepromBase && address - EepromBase < m_eeprom.size()) {
        index = address - EepromBase;
        return &m_eeprom;
    }
    if (address >= m_target.userRow && address - m_target.userRow < m_userRow.size()) {
        index = address - m_target.userRow;
        return &m_userRow;
    }
    return nullptr;
}

uint8_t SerialUpdiSim::readData(uint32_t address) const
{
    if (address >= NvmBase && address < NvmBase + 0x10) {
        switch (address - NvmBase) {
        case NvmStatus:
            return 0;   // never busy: every operation ends at once
        case NvmDataL:
            return m_nvmData;
        case NvmAddrL:
            return uint8_t(m_nvmAddr);
        case NvmAddrH:
            return uint8_t(m_nvmAddr >> 8);
        case NvmAddrU:
            return uint8_t(m_nvmAddr >> 16);
        default:
            return 0;
        }
    }
    if (locked())
        return 0;   // a locked part shows no memory
    if (address >= SigRow && address < SigRow + 3)
        return m_target.signature[address - SigRow];
    if (address >= SigRow + 3 && address < SigRow + 0x40)
        return uint8_t(address * 37);   // serial number and calibration: any fixed bytes
    const uint32_t fuseBase = m_target.fuseBase;
    if (address >= fuseBase && address - fuseBase < m_fuses.size())
        return m_fuses[address - fuseBase];
    if (address >= m_target.lockAddress && address - m_target.lockAddress < m_lock.size())
        return m_lock[address - m_target.lockAddress];
    if (address >= fuseBase && address < fuseBase + 16)
        return 0xFF;
    size_t index = 0;
    auto* memory = const_cast<SerialUpdiSim*>(this)->nvmCell(address, index);
    return memory ? (*memory)[index] : 0;
}

void SerialUpdiSim::writeData(uint32_t address, uint8_t value)
{
    if (address >= NvmBase && address < NvmBase + 0x10) {
        switch (address - NvmBase) {
        case NvmCtrlA:
            if (m_target.nvmVersion == 2)
                nvmCommandV2(value);
            else
                nvmCommand(value);
            return;
        case NvmDataL:
            m_nvmData = value;
            return;
        case NvmDataH:
            return;
        case NvmAddrL:
            m_nvmAddr = (m_nvmAddr & 0xFFFF00u) | value;
            return;
        case NvmAddrH:
            m_nvmAddr = (m_nvmAddr & 0xFF00FFu) | uint32_t(value << 8);
            return;
        case NvmAddrU:
            m_nvmAddr = (m_nvmAddr & 0x00FFFFu) | uint32_t(value << 16);
            return;
        default:
            fault("write to NVMCTRL register " + hex(address));
            return;
        }
    }
    if (m_target.nvmVersion == 2) {
        writeV2(address, value);
        return;
    }
    size_t index = 0;
    if (!nvmCell(address, index)) {
        fault("write to " + hex(address) + ", which holds nothing writable");
        return;
    }
    if (!m_progMode) {
        fault("write to " + hex(address) + " outside programming mode");
        return;
    }
    m_pageBuffer[address] = value;
    m_nvmAddr = address;
}

void SerialUpdiSim::nvmCommandV2(uint8_t command)
{
    if (command != V2NoCmd && !m_progMode) {
        fault("NVM command " + hex(command) + " outside programming mode");
        return;
    }
    switch (command) {
    case V2NoCmd:
    case V2NoOp:
    case V2FlashWrite:
    case V2EepromEraseWrite:
        break;
    case V2FlashPageErase:
        // A write to the page before the command names it as well.
        if (m_lastWrite >= 0) {
            const uint32_t index = uint32_t(m_lastWrite) - m_target.flashOffset;
            const size_t base = index / m_target.flashPageSize * m_target.flashPageSize;
            std::fill(m_flash.begin() + long(base), m_flash.begin() + long(base + m_target.flashPageSize), 0xFF);
            ++m_pageWrites;
        }
        break;
    case V2ChipErase:
        chipErase();
        break;
    case V2EepromErase:
        std::fill(m_eeprom.begin(), m_eeprom.end(), 0xFF);
        break;
    default:
        fault("NVM command " + hex(command));
        return;
    }
    m_lastWrite = -1;
    m_command = command;
}

void SerialUpdiSim::writeV2(uint32_t address, uint8_t value)
{
    if (!m_progMode) {
        fault("write to " + hex(address) + " outside programming mode");
        return;
    }
    m_nvmAddr = address;
    const uint32_t fuseBase = m_target.fuseBase;
    const bool fuse = address >= fuseBase && address - fuseBase < m_fuses.size();
    const bool lockByte = address >= m_target.lockAddress && address - m_target.lockAddress < m_lock.size();
    size_t index = 0;
    std::vector<uint8_t>* memory = nvmCell(address, index);
    if (!fuse && !lockByte && !memory) {
        fault("write to " + hex(address) + ", which holds nothing writable");
        return;
    }
    const bool flashLike = memory == &m_flash || memory == &m_userRow;
    switch (m_command) {
    case V2NoCmd:
    case V2NoOp:
        if (memory == &m_flash)
            m_lastWrite = address;   // ignored by the controller, unless a page erase follows
        return;
    case V2FlashWrite:
        if (!flashLike) {
            fault("flash write to " + hex(address));
            return;
        }
        (*memory)[index] &= value;
        ++m_flashBytes;
        return;
    case V2FlashPageErase: {
        if (!flashLike) {
            fault("page erase at " + hex(address));
            return;
        }
        const size_t page = memory == &m_flash ? m_target.flashPageSize : memory->size();
        const size_t base = index / page * page;
        std::fill(memory->begin() + long(base), memory->begin() + long(base + page), 0xFF);
        ++m_pageWrites;
        return;
    }
    case V2EepromEraseWrite:
        if (fuse) {
            m_fuses[address - fuseBase] = value;
            ++m_fuseWrites;
        } else if (lockByte) {
            m_lock[address - m_target.lockAddress] = value;
            ++m_fuseWrites;
        } else if (memory == &m_eeprom) {
            m_eeprom[index] = value;
        } else {
            fault("EEPROM write to " + hex(address));
        }
        return;
    default:
        fault("write to " + hex(address) + " under command " + hex(m_command));
        return;
    }
}

void SerialUpdiSim::nvmCommand(uint8_t command)
{
    if (command != CmdNop && !m_progMode) {
        fault("NVM command " + hex(command) + " outside programming mode");
        return;
    }
    switch (command) {
    case CmdNop:
        return;
    case CmdPageBufferClear:
        m_pageBuffer.clear();
        return;
    case CmdChipErase:
        chipErase();
        return;
    case CmdEraseEeprom:
        std::fill(m_eeprom.begin(), m_eeprom.end(), 0xFF);
        return;
    case CmdWriteFuse: {
        ++m_fuseWrites;
        if (m_nvmAddr >= m_target.fuseBase && m_nvmAddr - m_target.fuseBase < m_fuses.size())
            m_fuses[m_nvmAddr - m_target.fuseBase] = m_nvmData;
        else if (m_nvmAddr == m_target.lockAddress)
            m_lock[0] = m_nvmData;
        else
            fault("fuse write to " + hex(m_nvmAddr));
        return;
    }
    case CmdWritePage:
    case CmdErasePage:
    case CmdEraseWritePage:
        break;
    default:
        fault("NVM command " + hex(command));
        return;
    }
    if (m_pageBuffer.empty()) {
        fault("page command " + hex(command) + " with an empty page buffer");
        return;
    }
    // Every byte in the buffer must lie in one page of one memory.
    size_t first = 0;
    std::vector<uint8_t>* memory = nvmCell(m_pageBuffer.begin()->first, first);
    const size_t pageSize = memory == &m_flash    ? m_target.flashPageSize
                            : memory == &m_eeprom ? m_target.eepromPageSize
                                                  : m_target.userRowSize;
    for (const auto& [address, value] : m_pageBuffer) {
        size_t index = 0;
        if (nvmCell(address, index) != memory || index / pageSize != first / pageSize) {
            fault("page buffer spans two pages at " + hex(address));
            m_pageBuffer.clear();
            return;
        }
    }
    const bool erase = command != CmdWritePage;
    const bool write = command != CmdErasePage;
    if (erase && memory == &m_flash) {
        const size_t base = first / pageSize * pageSize;
        std::fill(m_flash.begin() + long(base), m_flash.begin() + long(base + pageSize), 0xFF);
    }
    for (const auto& [address, value] : m_pageBuffer) {
        size_t index = 0;
        nvmCell(address, index);
        if (erase && memory != &m_flash)
            (*memory)[index] = 0xFF;   // EEPROM and user row erase byte by byte
        if (write)
            (*memory)[index] &= value;   // programming only clears bits
        if (write && memory == &m_flash)
            ++m_flashBytes;
    }
    m_pageBuffer.clear();
    ++m_pageWrites;
}

void SerialUpdiSim::chipErase()
{
    std::fill(m_flash.begin(), m_flash.end(), 0xFF);
    // EESAVE keeps the EEPROM, unless the part is locked: then it is erased all the same.
    const bool eesave = m_fuses.size() > 5 && (m_fuses[5] & 0x01) && !locked();
    if (!eesave)
        std::fill(m_eeprom.begin(), m_eeprom.end(), 0xFF);
    m_lock.clear();
    for (size_t i = 0; i < m_target.lockSize; ++i)
        m_lock.push_back(uint8_t(m_target.unlocked >> (8 * i)));
    m_pageBuffer.clear();
    ++m_chipErases;
}

void SerialUpdiSim::fault(const std::string& what)
{
    m_errors.push_back(what);
    m_state = State::Idle;
}

void SerialUpdiSim::silenceTargetAfter(size_t bytes)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_silentAfter = bytes;
}

void SerialUpdiSim::setSignature(uint8_t b0, uint8_t b1, uint8_t b2)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_target.signature[0] = b0;
    m_target.signature[1] = b1;
    m_target.signature[2] = b2;
}

void SerialUpdiSim::setLock(uint32_t value)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    for (size_t i = 0; i < m_lock.size(); ++i)
        m_lock[i] = uint8_t(value >> (8 * i));
}

std::vector<uint8_t> SerialUpdiSim::flash() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_flash;
}

std::vector<uint8_t> SerialUpdiSim::eeprom() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_eeprom;
}

std::vector<uint8_t> SerialUpdiSim::userRow() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_userRow;
}

std::vector<uint8_t> SerialUpdiSim::fuses() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_fuses;
}

uint8_t SerialUpdiSim::lock() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_lock.empty() ? 0 : m_lock[0];
}

uint32_t SerialUpdiSim::lockValue() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return lockNumber();
}

bool SerialUpdiSim::isLocked() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return locked();
}

void SerialUpdiSim::setFlash(const std::vector<uint8_t>& image)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    std::fill(m_flash.begin(), m_flash.end(), 0xFF);
    std::copy_n(image.begin(), std::min(image.size(), m_flash.size()), m_flash.begin());
}

void SerialUpdiSim::setEeprom(const std::vector<uint8_t>& image)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    std::fill(m_eeprom.begin(), m_eeprom.end(), 0xFF);
    std::copy_n(image.begin(), std::min(image.size(), m_eeprom.size()), m_eeprom.begin());
}

int SerialUpdiSim::protocolErrors() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return int(m_errors.size());
}

std::vector<std::string> SerialUpdiSim::errorLog() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_errors;
}

int SerialUpdiSim::chipErases() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_chipErases;
}

int SerialUpdiSim::pageWrites() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_pageWrites;
}

size_t SerialUpdiSim::flashBytesWritten() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_flashBytes;
}

int SerialUpdiSim::fuseWrites() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_fuseWrites;
}

size_t SerialUpdiSim::bytesReceived() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_received;
}

bool SerialUpdiSim::inProgramMode() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_progMode;
}
