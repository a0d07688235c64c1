// The resize rule of child windows: flags derived from the position, moves and stretches.
#include "SAnchor.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    SRect child;
    int factorTimes100;       // all four factors
    SSize newParent;
    int flags;                // derived in a 500 x 300 parent
    bool moves;
    SRect expected;
};

TEST(SAnchor, DerivedFlagsAndNewRectangles)
{
    const SRect parent(0, 0, 500, 300);
    const SSize start(500, 300);
    Case cases[] = {
        {"left fifth, right edge in the right fifth: moves", SRect(10, 10, 450, 20), 100, SSize(600, 300), 0x4000,
         true, SRect(110, 10, 450, 20)},
        {"left edge inside, right edge in the right fifth: widens", SRect(150, 10, 300, 20), 100, SSize(600, 300),
         0x6000, true, SRect(150, 10, 400, 20)},
        {"half the change", SRect(10, 10, 450, 20), 50, SSize(601, 300), 0x4000, true, SRect(60, 10, 450, 20)},
        // The inner edges set the stretch bits, but without a follow bit nothing changes.
        {"in the middle: never moves", SRect(150, 100, 100, 50), 100, SSize(700, 500), 0x3000, true,
         SRect(150, 100, 100, 50)},
        {"bottom edge: moves down", SRect(10, 10, 100, 250), 100, SSize(500, 350), 0x8000, true,
         SRect(10, 60, 100, 250)},
        {"top inside, bottom edge: grows", SRect(10, 100, 100, 150), 100, SSize(500, 350), 0x9000, true,
         SRect(10, 100, 100, 200)},
    };
    for (const Case& c : cases) {
        SAnchor a;
        a.flags = SAnchor::AUTOMATIC;
        a.factorX = a.factorY = a.factorWidth = a.factorHeight = c.factorTimes100 / 100.0f;
        a.deriveFlags(parent, c.child);
        EXPECT_EQ(a.flags & SAnchor::EDGE_BITS, c.flags) << c.name;
        SRect out;
        EXPECT_FALSE(a.calcRect(out, c.child, start)) << c.name;   // takes the reference
        EXPECT_TRUE(a.flags & SAnchor::INITIALISED);
        ASSERT_EQ(a.calcRect(out, c.child, c.newParent), c.moves) << c.name;
        if (c.moves) {
            EXPECT_EQ(out, c.expected) << c.name << ": " << out.x << "," << out.y << " " << out.width << "x"
                                       << out.height;
            // Back at the reference size the reference rectangle comes back.
            ASSERT_TRUE(a.calcRect(out, out, start));
            EXPECT_EQ(out, c.child) << c.name;
        }
    }
}

TEST(SAnchor, TopTruncatesTheSumLeftTheProduct)
{
    SAnchor a;
    a.flags = SAnchor::FOLLOW_H | SAnchor::FOLLOW_V;
    a.factorX = a.factorY = 0.5f;
    a.init(SRect(10, 10, 5, 5), SSize(100, 100));
    SRect out;
    ASSERT_TRUE(a.calcRect(out, SRect(10, 10, 5, 5), SSize(97, 97)));   // change -3
    EXPECT_EQ(out.x, 9);    // 10 + trunc(-1.5)
    EXPECT_EQ(out.y, 8);    // trunc(10 - 1.5)
}

TEST(SAnchor, ManualFlagsStayAndInitOnlyOnce)
{
    SAnchor a;
    a.flags = 0x0F00 | SAnchor::FOLLOW_H;   // not automatic: deriveFlags leaves the flags
    a.deriveFlags(SRect(0, 0, 500, 300), SRect(200, 100, 10, 10));
    EXPECT_EQ(a.flags, 0x0F00 | SAnchor::FOLLOW_H);
    a.init(SRect(1, 2, 3, 4), SSize(10, 10));
    a.init(SRect(5, 6, 7, 8), SSize(20, 20));
    EXPECT_EQ(a.refRect, SRect(1, 2, 3, 4));
    a.flags |= SAnchor::AUTOMATIC;
    a.deriveFlags(SRect(0, 0, 500, 300), SRect(200, 100, 10, 10));
    EXPECT_EQ(a.flags & 0x0F00, 0x0F00);   // bits 8 to 11 stay
}

} // namespace
