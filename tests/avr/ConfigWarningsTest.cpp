// Which values of a fuse, configuration or lock byte the committed controller database warns
// of: those that cut off the interface a burn uses or lock the chip, classic parts (reset pin,
// ISP, debugWIRE, a clock from outside on a part that runs from its own, the memory lock) as
// UPDI ones; a harmless value none.
#include "AvrMcuXml.h"
#include "AvrTestSupport.h"
#include "ConfigWarnings.h"
#include "FuseSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

class ConfigWarningsTest : public ::testing::Test {
protected:
    ConfigWarningsTest() { folder.copy("avr.cxf", ZENTRIM_SOURCE_DIR "/resources/avr.cxf"); }

    avrtest::ResourceFolder folder;
    AvrMcuXml database;
};

TEST_F(ConfigWarningsTest, EachValueThatCutsOffProgrammingIsNamedByItsBit)
{
    ASSERT_TRUE(database.init());
    struct Case {
        const char* mcu;
        const char* byte;
        uint8_t value;
        // A word each warning names (the bit or the interface), in the order of the database;
        // in any case, as the user's language writes it.
        std::vector<std::string> named;
    };
    const Case cases[] = {
        // The high fuse: reset pin as I/O and ISP off; debugWIRE; the factory value.
        {"ATmega328P", "hfuse", 0x79, {"SPIEN", "RSTDISBL"}},
        {"ATmega328P", "hfuse", 0x59, {"RSTDISBL"}},
        {"ATmega328P", "hfuse", 0x99, {"DWEN"}},
        {"ATmega328P", "hfuse", 0xD9, {}},
        {"ATmega328P", "hfuse", 0xDE, {}},
        // The clock: an external clock or crystal on a part that leaves the factory on its
        // internal RC oscillator; the internal ones (8 MHz, 128 kHz) are no danger.
        {"ATmega328P", "lfuse", 0xFF, {"CKSEL"}},
        {"ATmega328P", "lfuse", 0xE0, {"CKSEL"}},
        {"ATmega328P", "lfuse", 0xF7, {"CKSEL"}},
        {"ATmega328P", "lfuse", 0x62, {}},
        {"ATmega328P", "lfuse", 0xE2, {}},
        {"ATmega328P", "lfuse", 0xE3, {}},
        {"ATmega328P", "efuse", 0xFD, {}},
        // The lock: LB1/LB2 mode 2 and 3 forbid programming; the boot lock bits do not.
        {"ATmega328P", "lock", 0x3C, {"LB1"}},
        {"ATmega328P", "lock", 0x3E, {"LB1"}},
        {"ATmega328P", "lock", 0xFD, {"LB1"}},
        {"ATmega328P", "lock", 0x3F, {}},
        {"ATmega328P", "lock", 0x0F, {}},
        {"ATmega328P", "lock", 0xFF, {}},
        // Other classic parts, whose bits lie elsewhere.
        {"ATtiny85", "hfuse", 0x5F, {"RSTDISBL"}},
        {"ATtiny85", "hfuse", 0xDF, {}},
        {"ATtiny85", "lfuse", 0xE1, {}},
        {"ATtiny85", "lfuse", 0xF0, {"CKSEL"}},
        {"ATtiny13", "hfuse", 0xFE, {"RSTDISBL"}},
        {"ATtiny13", "hfuse", 0xF7, {"DWEN"}},
        {"ATtiny13", "lfuse", 0xEA, {"SPIEN"}},
        {"ATtiny13", "lfuse", 0x68, {"CKSEL"}},
        {"ATtiny13", "lfuse", 0x6A, {}},
        {"ATmega8", "lfuse", 0xE4, {}},
        {"ATmega8", "lfuse", 0xEF, {"CKSEL"}},
        {"ATmega8", "lock", 0xFC, {"LB1"}},
        // A UPDI part keeps its warnings: the reset pin as GPIO or reset input, the lock.
        {"ATtiny1614", "syscfg0", 0xF2, {"UPDI"}},
        {"ATtiny1614", "syscfg0", 0xFA, {"UPDI"}},
        {"ATtiny1614", "syscfg0", 0xF6, {}},
        {"ATtiny1614", "lock", 0xC5, {}},
        {"ATtiny1614", "lock", 0x00, {"chip"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mcu) + " " + c.byte + " " + std::to_string(c.value));
        FuseSet::Byte byte;
        byte.name = c.byte;
        byte.value = c.value;
        const SStringList warnings = ConfigWarnings::of(c.mcu, byte);
        ASSERT_EQ(warnings.getCount(), int(c.named.size()));
        for (int i = 0; i < warnings.getCount(); ++i) {
            std::string text = const_cast<SStringList&>(warnings).getAt(i).c_str();
            std::string word = c.named[size_t(i)];
            for (std::string* lower : {&text, &word})
                std::transform(lower->begin(), lower->end(), lower->begin(), [](unsigned char ch) { return std::tolower(ch); });
            EXPECT_NE(text.find(word), std::string::npos) << text;
        }
    }
}

} // namespace
