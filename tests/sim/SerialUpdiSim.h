// A SerialUPDI programmer (a USB-serial adapter whose RX and TX are joined through a resistor
// onto the target's UPDI pin) with a tinyAVR 0/1/2, megaAVR 0 or AVR Dx controller behind it,
// as seen from the serial line. The line is one wire: every byte the host sends comes back to it
// first, whatever the target does; the target's answers follow the echo of the byte that
// asked for them.
//
// The target speaks the UPDI link layer (SYNCH 0x55, LDS/STS, LD/ST through the pointer,
// LDCS/STCS, REPEAT, KEY and the SIB). The tinyAVR and megaAVR 0 hold an NVM controller of
// version 0: writes to flash, EEPROM and the user row go to the page buffer, the
// controller's commands write, erase or erase-and-write the page, erase the chip or the
// EEPROM, and write a fuse from its DATA and ADDR registers. The AVR Dx holds one of
// version 2, addressed with 24 bits: a command stays set until the next, and while it is set
// each write to flash programs it (FLWR), erases its page (FLPER), or erases and writes an
// EEPROM, fuse or lock byte (EEERWR); chip erase and EEPROM erase act at once. Flash and
// EEPROM bits only go from 1 to 0 without an erase. The NVMProg key and a reset enter
// programming mode; a part whose lock (a byte, on the AVR Dx a 32-bit key) is not its
// unlocked value is locked (no memory access) until the chip-erase key and a reset erase it.
//
// Every frame is checked: a byte out of place, a write outside programming mode, a page
// buffer that spans two pages, a command the controller does not have, each counts as a
// protocol error that a test expects to be zero.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class SerialUpdiSim
{
public:
    struct Target
    {
        std::string name = "ATtiny1614";
        uint8_t signature[3] = {0x1E, 0x94, 0x22};
        uint32_t flashOffset = 0x8000;   // where flash lies in the data space
        size_t flashSize = 16384;
        size_t flashPageSize = 64;
        size_t eepromSize = 256;
        size_t eepromPageSize = 32;
        size_t userRowSize = 32;
        std::string family = "tinyAVR";   // first word of the SIB
        int nvmVersion = 0;                // the NVM controller's version, as the SIB says it
        // Fuse bytes 0..8 (FUSE3 is reserved), factory values, and where they lie.
        std::vector<uint8_t> fuses = {0x00, 0x00, 0x02, 0xFF, 0x00, 0xF6, 0x07, 0x00, 0x00};
        uint32_t fuseBase = 0x1280;
        uint32_t lockAddress = 0x128A;
        size_t lockSize = 1;
        uint32_t unlocked = 0xC5;          // the lock's unlocked value (a key: low byte first)
        uint32_t userRow = 0x1300;

        static Target attiny1614() { return Target(); }
        static Target atmega4809()
        {
            Target t;
            t.name = "ATmega4809";
            t.signature[0] = 0x1E;
            t.signature[1] = 0x96;
            t.signature[2] = 0x51;
            t.flashOffset = 0x4000;
            t.flashSize = 49152;
            t.flashPageSize = 128;
            t.eepromSize = 256;
            t.eepromPageSize = 64;
            t.userRowSize = 64;
            t.family = "megaAVR";
            t.fuses = {0x00, 0x00, 0x02, 0xFF, 0x00, 0xC0, 0x06, 0x00, 0x00};
            return t;
        }
        static Target avr128da48()
        {
            Target t;
            t.name = "AVR128DA48";
            t.signature[0] = 0x1E;
            t.signature[1] = 0x97;
            t.signature[2] = 0x08;
            t.flashOffset = 0x800000;
            t.flashSize = 131072;
            t.flashPageSize = 512;
            t.eepromSize = 512;
            t.eepromPageSize = 1;
            t.userRowSize = 32;
            t.family = "    AVR";
            t.nvmVersion = 2;
            t.fuses = {0x00, 0x00, 0x00, 0xFF, 0x00, 0xC0, 0x00, 0x00, 0x00};
            t.fuseBase = 0x1050;
            t.lockAddress = 0x1040;
            t.lockSize = 4;
            t.unlocked = 0x5CC5C55C;
            t.userRow = 0x1080;
            return t;
        }
    };

    // Addresses in the data space, the same on every part; the fuses, the lock and the user
    // row lie where the target says.
    static constexpr uint32_t NvmBase = 0x1000;
    static constexpr uint32_t SigRow = 0x1100;
    static constexpr uint32_t EepromBase = 0x1400;
    // The unlocked lock byte of the tinyAVR and megaAVR 0.
    static constexpr uint8_t Unlocked = 0xC5;

    SerialUpdiSim();
    explicit SerialUpdiSim(const Target& target);

    // Feeds bytes received from the line; returns the bytes to send back (the echo of each
    // byte, then the target's answer to it).
    std::vector<uint8_t> receive(const uint8_t* data, size_t length);
    std::vector<uint8_t> receive(const std::vector<uint8_t>& data) { return receive(data.data(), data.size()); }

    // The target falls silent once this many bytes have come in since the start: the
    // adapter still echoes, the target answers nothing (a target unplugged from the adapter).
    void silenceTargetAfter(size_t bytes);
    // The target's signature from now on (a wrong part on the line).
    void setSignature(uint8_t b0, uint8_t b1, uint8_t b2);
    // Sets the lock (anything but the unlocked value locks the part): a byte, or the AVR Dx's
    // key as one number.
    void setLock(uint32_t value);

    // The target's memories (copies, safe from any thread).
    std::vector<uint8_t> flash() const;
    std::vector<uint8_t> eeprom() const;
    std::vector<uint8_t> userRow() const;
    std::vector<uint8_t> fuses() const;
    uint8_t lock() const;                // the lock byte (of a key: its lowest byte)
    uint32_t lockValue() const;          // the lock as one number (a key: low byte first)
    bool isLocked() const;
    void setFlash(const std::vector<uint8_t>& image);
    void setEeprom(const std::vector<uint8_t>& image);

    // Counters for tests.
    int protocolErrors() const;
    std::vector<std::string> errorLog() const;
    int chipErases() const;
    int pageWrites() const;
    int fuseWrites() const;
    // Flash bytes programmed so far (a byte written twice counts twice).
    size_t flashBytesWritten() const;
    size_t bytesReceived() const;
    bool inProgramMode() const;

private:
    enum class State {
        Idle,          // waiting for SYNCH (or a BREAK)
        Opcode,        // SYNCH seen
        Address,       // collecting the address of LDS/STS
        StoreData,     // collecting the data of STS or ST
        StoreCs,       // the value of an STCS
        RepeatCount,   // the counter of a REPEAT
        Key,           // the bytes of a key
    };

    void step(uint8_t byte, std::vector<uint8_t>& out);
    void opcode(uint8_t op, std::vector<uint8_t>& out);
    void loadPointer(uint8_t op, std::vector<uint8_t>& out);
    void finishStore(std::vector<uint8_t>& out);
    uint8_t readCs(uint8_t reg) const;
    void writeCs(uint8_t reg, uint8_t value);
    void takeKey();
    void releaseReset();

    uint8_t readData(uint32_t address) const;
    void writeData(uint32_t address, uint8_t value);
    void nvmCommand(uint8_t command);
    // An NVM controller of version 2: the command set, and a write while it is set.
    void nvmCommandV2(uint8_t command);
    void writeV2(uint32_t address, uint8_t value);
    void chipErase();
    bool locked() const;
    uint32_t lockNumber() const;
    // The memory and index of a data-space address in flash, EEPROM or the user row.
    std::vector<uint8_t>* nvmCell(uint32_t address, size_t& index);
    void fault(const std::string& what);

    mutable std::mutex m_mutex;
    Target m_target;
    std::vector<uint8_t> m_flash;
    std::vector<uint8_t> m_eeprom;
    std::vector<uint8_t> m_userRow;
    std::vector<uint8_t> m_fuses;
    std::vector<uint8_t> m_lock;   // lockSize bytes, low byte first

    // Link layer.
    State m_state = State::Idle;
    uint8_t m_op = 0;
    std::vector<uint8_t> m_collect;
    size_t m_need = 0;
    uint32_t m_address = 0;
    uint32_t m_pointer = 0;
    int m_repeat = 0;            // items still to go of the running LD/ST beyond the current
    int m_repeatNext = 0;        // the counter REPEAT set for the next instruction
    uint8_t m_ctrla = 0;
    uint8_t m_ctrlb = 0;
    bool m_enabled = true;       // false after UPDIDIS until the next BREAK
    uint8_t m_keyStatus = 0;
    bool m_reset = false;
    bool m_progMode = false;

    // NVM controller.
    std::map<uint32_t, uint8_t> m_pageBuffer;   // data-space address -> byte loaded
    uint32_t m_nvmAddr = 0;
    uint8_t m_nvmData = 0;
    uint8_t m_command = 0;        // version 2: the command now set
    int64_t m_lastWrite = -1;     // version 2: the last flash address written without a command

    size_t m_received = 0;
    size_t m_silentAfter = SIZE_MAX;
    std::vector<std::string> m_errors;
    int m_chipErases = 0;
    int m_pageWrites = 0;
    int m_fuseWrites = 0;
    size_t m_flashBytes = 0;
};
