// The fuse and lock reads of each controller as the serial programming instruction set of
// its data sheet gives them, and where the answer's bits go in the fuse model's byte: bits
// the instruction does not give are 1; the AT90S4434/8535 family reads fuse and lock bits
// with one instruction and gives the lock bits in bits 7 and 6.
#include "IspReadForm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

std::string str(const SString& s)
{
    return std::string(s.c_str(), static_cast<size_t>(s.getLength()));
}

} // namespace

TEST(IspReadForm, EachControllerReadsInTheFormOfItsDataSheet)
{
    struct Case {
        const char* mcu;
        const char* memory;
        Bytes instruction;
        uint8_t answer;   // what the chip shifts out
        uint8_t model;    // the byte the fuse model gets
    };
    const Case cases[] = {
        // The ATmega generation: each byte whole.
        {"ATmega8", "lfuse", {0x50, 0x00, 0x00, 0x00}, 0xE4, 0xE4},
        {"ATmega8", "hfuse", {0x58, 0x08, 0x00, 0x00}, 0xC9, 0xC9},
        {"ATmega168", "efuse", {0x50, 0x08, 0x00, 0x00}, 0xF9, 0xF9},
        {"ATmega8", "lock", {0x58, 0x00, 0x00, 0x00}, 0x3C, 0x3C},
        // 12Sx xxxF: FSTRT and SPIEN stay, LB1 (bit 7) and LB2 (bit 6) go to bits 1 and 2.
        {"AT90S8535", "fuse", {0x58, 0x00, 0x00, 0x00}, 0x00, 0xDE},
        {"AT90S8535", "fuse", {0x58, 0x00, 0x00, 0x00}, 0x21, 0xFF},
        {"AT90S4434", "lfuse", {0x58, 0x00, 0x00, 0x00}, 0xDE, 0xDE},
        {"AT90S8535", "lock", {0x58, 0x00, 0x00, 0x00}, 0x7F, 0xFD},
        {"AT90S8535", "lock", {0x58, 0x00, 0x00, 0x00}, 0xBF, 0xFB},
        {"AT90S2343", "lock", {0x58, 0x00, 0x00, 0x00}, 0x3F, 0xF9},
        {"AT90S2323", "lock", {0x58, 0x00, 0x00, 0x00}, 0xC0, 0xFF},
        // Fewer bits in their places; the others read 1.
        {"AT90S4433", "fuse", {0x50, 0x00, 0x00, 0x00}, 0x00, 0xC0},
        {"AT90S4433", "lock", {0x58, 0x00, 0x00, 0x00}, 0x00, 0xF9},
        {"ATmega103", "fuse", {0x50, 0x00, 0x00, 0x00}, 0x00, 0xD4},
        {"ATmega161", "fuse", {0x50, 0x00, 0x00, 0x00}, 0x00, 0x80},
        {"ATmega161", "lock", {0x58, 0x00, 0x00, 0x00}, 0x00, 0xC0},
        {"ATtiny12", "fuse", {0x50, 0x00, 0x00, 0x00}, 0x52, 0x52},
        {"ATtiny12", "lock", {0x58, 0x00, 0x00, 0x00}, 0x00, 0xF9},
        {"ATtiny15", "fuse", {0x50, 0x00, 0x00, 0x00}, 0x50, 0x5C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mcu) + " " + c.memory);
        uint8_t spi[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        EXPECT_TRUE(IspReadForm::instruction(c.mcu, c.memory, spi));
        EXPECT_EQ(Bytes(spi, spi + 4), c.instruction);
        EXPECT_EQ(IspReadForm::modelValue(c.mcu, c.memory, c.answer), c.model);
    }
    EXPECT_TRUE(IspReadForm::hasOwnForm("AT90S8535"));
    EXPECT_FALSE(IspReadForm::hasOwnForm("ATmega163"));
}

TEST(IspReadForm, ControllersWithoutASerialReadSayWhich)
{
    for (const char* mcu : {"AT90S1200", "AT90S2313", "AT90S4414", "AT90S8515"}) {
        for (const char* memory : {"fuse", "lock"}) {
            SCOPED_TRACE(std::string(mcu) + " " + memory);
            uint8_t spi[4];
            EXPECT_FALSE(IspReadForm::instruction(mcu, memory, spi));
        }
    }
    EXPECT_EQ(str(IspReadForm::unreadableText("AT90S8515", "lock")),
              "Der AT90S8515 hat keinen Befehl der seriellen Programmierung, der sein Lock-Byte liest.");
}
