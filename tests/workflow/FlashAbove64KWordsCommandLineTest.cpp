// The zentrim program in batch mode burning an ATmega2560 (256 KB of flash: more than 16-bit
// word addresses reach) with a file whose bytes all lie above 128 KB, as a bootloader at
// 0x3E000 does, on every way that takes the controller: the bytes land exactly at their
// addresses and nothing else of the flash is written. The simulators address the flash as
// the controller does: an STK500v2 load address without bit 31 leaves the controller's
// extended address byte as it is, and the address wraps within 64K words.
#include "PtyDevice.h"
#include "Stk500v2Sim.h"
#include "TempFolder.h"
#include "Tobrix2Sim.h"
#include "TobrixMk3Sim.h"
#include "ZentrimProgramRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kStart = 0x3E000;
constexpr size_t kFlashSize = 262144;

// Intel HEX of image at start, with extended linear address records: 16-byte data records
// and the end record.
std::string hexAt(uint32_t start, const std::vector<uint8_t>& image)
{
    std::string text;
    char buf[80];
    auto record = [&](uint8_t type, uint16_t address, const uint8_t* data, size_t n) {
        unsigned sum = unsigned(n) + (address >> 8) + (address & 0xFF) + type;
        std::snprintf(buf, sizeof buf, ":%02X%04X%02X", unsigned(n), unsigned(address), unsigned(type));
        text += buf;
        for (size_t i = 0; i < n; ++i) {
            std::snprintf(buf, sizeof buf, "%02X", data[i]);
            text += buf;
            sum += data[i];
        }
        std::snprintf(buf, sizeof buf, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += buf;
    };
    uint32_t upper = 0xFFFFFFFF;
    for (size_t offset = 0; offset < image.size(); offset += 16) {
        const uint32_t at = start + uint32_t(offset);
        if (at >> 16 != upper) {
            upper = at >> 16;
            const uint8_t high[2] = {uint8_t(upper >> 8), uint8_t(upper)};
            record(4, 0, high, 2);
        }
        record(0, uint16_t(at), image.data() + offset, std::min<size_t>(16, image.size() - offset));
    }
    record(1, 0, nullptr, 0);
    return text;
}

std::vector<uint8_t> pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 7 + 3);
    return bytes;
}

Stk500v2Sim::Target stk500Target() { return Stk500v2Sim::Target::atmega2560(); }

Avr910Sim::Config avr911Target()
{
    Avr910Sim::Config config;
    config.signature[1] = 0x98;
    config.signature[2] = 0x01;
    config.flashSize = kFlashSize;
    config.pageSize = 256;
    config.eepromSize = 4096;
    return config;
}

TobrixMk3Sim::Target kaModeTarget()
{
    TobrixMk3Sim::Target target;
    target.signature[1] = 0x98;
    target.signature[2] = 0x01;
    target.flashSize = kFlashSize;
    target.eepromSize = 4096;
    return target;
}

// A programmer with the controller behind it on a pseudo-terminal.
struct Board {
    virtual ~Board() { device.stop(); }
    virtual std::vector<uint8_t> flash() const = 0;
    bool start()
    {
        return device.start([this](const uint8_t* d, size_t n, const platform::SerialLine& line) {
            return receive(d, n, line.baud);
        });
    }
    virtual std::vector<uint8_t> receive(const uint8_t* d, size_t n, unsigned baud) = 0;
    PtyDevice device;
};

struct Stk500Board : Board {
    ~Stk500Board() override { device.stop(); }
    std::vector<uint8_t> flash() const override { return sim.flash(); }
    std::vector<uint8_t> receive(const uint8_t* d, size_t n, unsigned baud) override { return sim.receive(d, n, baud); }
    Stk500v2Sim sim{stk500Target()};
};

struct Mk3Board : Board {
    ~Mk3Board() override { device.stop(); }
    std::vector<uint8_t> flash() const override { return sim.flash(); }
    std::vector<uint8_t> receive(const uint8_t* d, size_t n, unsigned baud) override { return sim.receive(d, n, baud); }
    TobrixMk3Sim sim{kaModeTarget()};
};

struct Mk2Board : Board {
    explicit Mk2Board(const std::string& mode) : sim(mode, avr911Target(), kaModeTarget(), stk500Target()), mode(mode) {}
    ~Mk2Board() override { device.stop(); }
    std::vector<uint8_t> flash() const override
    {
        if (mode == "s")
            return sim.stk500.flash();
        if (mode == "m")
            return sim.kaMode.flash();
        return sim.avr911.flash();
    }
    std::vector<uint8_t> receive(const uint8_t* d, size_t n, unsigned baud) override { return sim.receive(d, n, baud); }
    Tobrix2Sim sim;
    std::string mode;
};

struct FlashWay {
    const char* name;
    const char* board;   // -p
    std::function<std::unique_ptr<Board>()> make;
    bool avrdude;        // needs avrdude
};

TEST(FlashAbove64KWordsCommandLine, BytesAbove128KBLandAtTheirAddressesAndNothingElseIsWritten)
{
    if (!zentrimBuilt())
        GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
    const bool haveAvrdude = std::system("command -v avrdude >/dev/null") == 0;
    const FlashWay ways[] = {
        {"light programmer, STK500", "TobrixLight", [] { return std::unique_ptr<Board>(new Stk500Board); }, false},
        {"MK2, STK500 mode", "Tobrix2", [] { return std::unique_ptr<Board>(new Mk2Board("s")); }, false},
        {"MK2, AVR911 mode", "Tobrix2", [] { return std::unique_ptr<Board>(new Mk2Board("a")); }, false},
        {"MK2, command mode", "Tobrix2", [] { return std::unique_ptr<Board>(new Mk2Board("m")); }, false},
        {"MK3", "TobrixMk3", [] { return std::unique_ptr<Board>(new Mk3Board); }, false},
        {"avrdude, STK500v2", "stk500v2", [] { return std::unique_ptr<Board>(new Stk500Board); }, true},
    };
    const std::vector<uint8_t> program = pattern(4000);
    for (const FlashWay& way : ways) {
        SCOPED_TRACE(way.name);
        if (way.avrdude && !haveAvrdude)
            continue;
        TempFolder home;
        TempFolder work;
        work.write("boot.hex", hexAt(kStart, program));
        std::unique_ptr<Board> board = way.make();
        ASSERT_TRUE(board->start());

        const ProgramRun run = runZentrimArgs({"-burn", "-b", "-k", std::string("-p=") + way.board,
                                               "-c=" + board->device.path(), "-m=ATmega2560", "-f=boot.hex"},
                                              home.path(), work.path());

        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(hasOkLine(run.output)) << run.output;
        const std::vector<uint8_t> flash = board->flash();
        ASSERT_EQ(flash.size(), kFlashSize);
        EXPECT_EQ(std::vector<uint8_t>(flash.begin() + kStart, flash.begin() + kStart + long(program.size())), program);
        size_t written = 0;
        size_t first = 0;
        for (size_t i = 0; i < flash.size(); ++i) {
            if ((i < kStart || i >= kStart + program.size()) && flash[i] != 0xFF) {
                if (written++ == 0)
                    first = i;
            }
        }
        EXPECT_EQ(written, 0u) << "first written elsewhere at 0x" << std::hex << first;
    }
}

} // namespace
