// Colour texts: names (German and English), hexadecimal and decimal triples, and back.
#include "SColor.h"
#include "SColorMap.h"

#include <gtest/gtest.h>

// Expected values have red in the lowest byte, so "#FF0000" gives 0x0000FF. Unknown texts give -1,
// which keeps them apart from black, whose value is 0. Names must match whole and in lower case:
// "gre" and "Green" both fail.
TEST(SColorMap, ParseColorTexts)
{
    // Each part is cut to a byte, so 300 becomes 44 (0x2C), and a missing third part counts as 0.
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {"red", 0x0000FF},       {"rot", 0x0000FF},   {"#FF0000", 0x0000FF}, {"255,0,0", 0x0000FF},
        {"black", 0},            {"schwarz", 0},      {"orange", -1},        {"", -1},
        {"gr\xFCn", 0x008000},   {"green", 0x008000}, {"Green", -1},         {"gre", -1},
        {"navy", 0x800000},      {"cyan", 0xFFFF00},  {"#0F0", 0x00FF00},    {"300,0,0", 0x00002C},
        {"10,20", 0x00140A},     {"white", 0xFFFFFF},
    };
    SColorMap map;
    for (const Case& c : cases)
        EXPECT_EQ(map.parseColor(c.text), c.value) << c.text;
}

TEST(SColorMap, TableOrderAndHexText)
{
    SColorMap map;
    // The table starts empty; the first lookup fills in the 16 standard entries.
    EXPECT_EQ(map.getCount(), 0);
    map.findColor("red");
    ASSERT_EQ(map.getCount(), 16);
    EXPECT_STREQ(map.getKeyAt(0)->getBuffer(), "schwarz,black");
    EXPECT_STREQ(map.getKeyAt(15)->getBuffer(), "weis,white");
    EXPECT_EQ(map.parseTriple("1;2;3", ";"), 0x030201u);
    EXPECT_STREQ(SColorMap::toHexText(0x0000FF).getBuffer(), "#FF0000");
    EXPECT_STREQ(SColorMap::toHexText(0x123456).getBuffer(), "#563412");
}

TEST(SColorMap, ACallersOwnTableIsUsedAsItIs)
{
    SColorMap map;
    // An entry set before the first lookup keeps the standard colours out, so "red" is unknown
    // here.
    map.setAt("hausfarbe,house", 0x123456);
    EXPECT_EQ(map.findColor("house"), 0x123456);
    EXPECT_EQ(map.findColor("red"), -1);
    EXPECT_EQ(map.getCount(), 1);
    EXPECT_EQ(&SColorMap::instance(), &map);
}

TEST(SColor, Parts)
{
    SColor c(0x80123456);
    EXPECT_EQ(c.getRed(), 0x56);
    EXPECT_EQ(c.getGreen(), 0x34);
    EXPECT_EQ(c.getBlue(), 0x12);
    EXPECT_EQ(c.getAlpha(), 0x80);
    // Parts wrap at 256: 257 gives 1 and 515 gives 3.
    EXPECT_EQ(SColor(256 + 1, 2, 515).getValue(), 0x030201u);
}
