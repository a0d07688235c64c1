// A controller's family as the request and the window take it: how it is programmed,
// whether its configuration bytes go by name, its lock's size, and which bytes by name it has.
#include "AvrMcuXml.h"
#include "AvrTestSupport.h"
#include "ElfConfigBytes.h"
#include "PartFamily.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class PartFamilyTest : public ::testing::Test {
protected:
    PartFamilyTest() { folder.copy("avr.cxf", ZENTRIM_SOURCE_DIR "/resources/avr.cxf"); }

    avrtest::ResourceFolder folder;
    AvrMcuXml database;
};

TEST_F(PartFamilyTest, EachFamilyAnswersAsTheDatabaseSays)
{
    ASSERT_TRUE(database.init());
    struct Case {
        const char* mcu;
        const char* interface;
        bool named;
        int lockSize;
        const char* has;       // a byte by name it has
        const char* lacks;     // one it lacks
        bool lockByName;       // its lock stands among the bytes by name
    } cases[] = {
        {"ATmega8", "ISP", false, 1, "", "bodcfg", false},
        {"ATtiny1614", "UPDI", true, 1, "bodcfg", "bootsize", false},
        {"AVR128DA28", "UPDI", true, 4, "bootsize", "tcd0cfg", true},
        {"ATtiny10", "TPI", true, 1, "fuse", "bodcfg", false},
        {"ATxmega128A1U", "PDI", true, 1, "fuse5", "fuse3", false},
        {"NoSuchPart", "", false, 1, "", "bodcfg", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mcu);
        const PartFamily part = PartFamily::of(c.mcu);
        EXPECT_EQ(avrtest::str(part.interface), c.interface);
        EXPECT_EQ(part.named, c.named);
        EXPECT_EQ(part.named, ElfConfigBytes::isNamed(c.mcu));
        EXPECT_EQ(part.lockSize, c.lockSize);
        SString lower(c.mcu);
        lower.toLower();
        EXPECT_TRUE(part.isOf(lower));
        if (*c.has) {
            EXPECT_TRUE(part.hasNamedByte(c.has));
        }
        EXPECT_FALSE(part.hasNamedByte(c.lacks));
        EXPECT_EQ(part.hasNamedByte("lock"), c.lockByName);
        // The walk of a known family is the walk by the controller's name.
        std::string byFamily;
        std::string byName;
        ElfConfigBytes::forEachNamedByte(part, [&](const ElfConfigBytes::NamedByte& byte) {
            byFamily += avrtest::str(byte.key) + "@" + std::to_string(byte.offset) + " ";
            return false;
        });
        ElfConfigBytes::forEachNamedByte(c.mcu, [&](const ElfConfigBytes::NamedByte& byte) {
            byName += avrtest::str(byte.key) + "@" + std::to_string(byte.offset) + " ";
            return false;
        });
        EXPECT_EQ(byFamily, byName);
        EXPECT_EQ(byFamily.empty(), !c.named);
    }
}

} // namespace
