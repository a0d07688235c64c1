// An STK500 version 2 programmer with one AVR controller behind it, as seen from the serial
// line: frames in, frames out. It answers what avrdude and our own STK500v2 client send:
// sign-on, parameters, ISP program mode, chip erase, load address, flash (word addresses)
// and EEPROM (byte addresses), fuses, lock, signature, calibration and raw SPI commands.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class Stk500v2Sim
{
public:
    struct Target
    {
        std::string name = "ATmega8";
        uint8_t signature[3] = {0x1E, 0x93, 0x07};
        size_t flashSize = 8192;
        size_t eepromSize = 512;
        uint8_t lfuse = 0xE1;
        uint8_t hfuse = 0xD9;
        uint8_t efuse = 0xFF;
        uint8_t lock = 0xFF;
        std::vector<uint8_t> calibration = {0xA5, 0xA6, 0xA7, 0xA8};
    };

    Stk500v2Sim();
    explicit Stk500v2Sim(const Target& target);

    // Feeds bytes received from the line; returns the bytes to send back.
    std::vector<uint8_t> receive(const uint8_t* data, size_t length);
    std::vector<uint8_t> receive(const std::vector<uint8_t>& data) { return receive(data.data(), data.size()); }

    // The target's memories (copies, safe from any thread).
    std::vector<uint8_t> flash() const;
    std::vector<uint8_t> eeprom() const;
    uint8_t lfuse() const;
    uint8_t hfuse() const;
    uint8_t efuse() const;
    uint8_t lock() const;
    void setFlash(const std::vector<uint8_t>& image);
    void setEeprom(const std::vector<uint8_t>& image);

    // Counters for tests.
    int framesAnswered() const;
    int chipErases() const;
    bool inProgramMode() const;

    // Builds one frame around a message body (used by tests acting as the host, too).
    static std::vector<uint8_t> frame(uint8_t sequence, const std::vector<uint8_t>& body);

private:
    std::vector<uint8_t> handle(const std::vector<uint8_t>& body);
    uint8_t spi(const uint8_t cmd[4]);
    void chipErase();

    mutable std::mutex m_lock;
    Target m_target;
    std::vector<uint8_t> m_flash;
    std::vector<uint8_t> m_eeprom;
    uint8_t m_params[256] = {};
    uint32_t m_address = 0;
    bool m_programMode = false;
    int m_frames = 0;
    int m_erases = 0;

    // Frame parser state.
    std::vector<uint8_t> m_rx;
};
