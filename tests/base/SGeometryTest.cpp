// Geometry values: edges of downward and upward rectangles, text forms, moves and fits.
#include "SPoint.h"
#include "SPointList.h"
#include "SRange.h"
#include "SRect.h"
#include "SSize.h"

#include <gtest/gtest.h>

namespace {
::testing::AssertionResult same(const SRect& r, int x, int y, int w, int h)
{
    // Compares the four numbers alone: upward takes no part, so a test that cares about it needs
    // its own check.
    if (r.x == x && r.y == y && r.width == w && r.height == h)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << r.x << ", " << r.y << ", " << r.width << ", "
                                         << r.height << ")";
}
} // namespace

TEST(Rect, EdgesCenterAndRECT)
{
    struct Case {
        SRect r;
        int right, bottom, cx, cy;
    };
    // A negative width stays as given. In the first row the right edge uses its size, 10 + 5 = 15,
    // while the centre halves the signed value, 10 + (-5 / 2) = 8. In the second row upward turns
    // the vertical sums around: bottom 20 - 8 = 12, centre 20 - 4 = 16.
    const Case cases[] = {
        {SRect(10, 20, -5, 8), 15, 28, 8, 24},
        {SRect(10, 20, -5, 8, true), 15, 12, 8, 16},
        {SRect(0, 0, 10, 10), 10, 10, 5, 5},
        {SRect(RECT{1, 2, 11, 7}), 11, 7, 6, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.r.getRight(), c.right);
        EXPECT_EQ(c.r.getBottom(), c.bottom);
        EXPECT_EQ(c.r.getCenter(), SPoint(c.cx, c.cy));
        SRect copy(c.r);
        RECT* rc = copy.getRECT();
        EXPECT_EQ(rc->left, c.r.x);
        EXPECT_EQ(rc->top, c.r.y);
        EXPECT_EQ(rc->right, c.right);
        EXPECT_EQ(rc->bottom, c.bottom);
    }
    SRect up;
    // The bottom lies below the top in value, so the upward height is 10 - 2 = 8. The width from 0
    // to -4 is stored as 4, with x left at 0.
    up.setRECT(RECT{0, 10, -4, 2}, true);
    EXPECT_TRUE(same(up, 0, 10, 4, 8));
    EXPECT_EQ(up.getBottom(), 2);
}

TEST(Rect, ToTextAndParse)
{
    SRect r(1, 2, 3, 4);
    EXPECT_STREQ(r.toText(",").c_str(), "1,2,3,4");
    SString text("1,2,3,4");
    SRect back;
    // parse takes the fields it reads off the front of text; a caller who still needs the text
    // must keep a copy.
    back.parse(text, ",");
    EXPECT_EQ(back, r);
    EXPECT_TRUE(text.isEmpty());

    struct Case {
        const char* text;
        const char* sep;
        int x, y, w, h;
        const char* rest;
    };
    // Fields go through the number forms of SString: 0x10 is 16, and the colour #f00 is 255.
    // Fields the text lacks become 0, and what follows the fourth separator stays in the text. A
    // separator of two characters is matched whole.
    const Case cases[] = {
        {"-5;0x10;#f00;7;tail", ";", -5, 16, 255, 7, "tail"},
        {"1; 0x10", ";", 1, 0, 0, 0, ""},   // toInt reads untrimmed text: atol(" 0x10")
        {"8,9", ",", 8, 9, 0, 0, ""},
        {"1, 2, 3, 4", ", ", 1, 2, 3, 4, ""},
    };
    for (const Case& c : cases) {
        SString t(c.text);
        SRect p;
        p.parse(t, c.sep);
        EXPECT_TRUE(same(p, c.x, c.y, c.w, c.h)) << c.text;
        EXPECT_STREQ(t.c_str(), c.rest);
    }
    EXPECT_STREQ(SRect(-1, 0, 20, -3).toText(" ").c_str(), "-1 0 20 -3");
    // upward is not compared
    EXPECT_EQ(SRect(1, 2, 3, 4, true), SRect(1, 2, 3, 4));
    EXPECT_NE(SRect(1, 2, 3, 5), SRect(1, 2, 3, 4));
}

TEST(Rect, UpwardRectanglesAndContains)
{
    // An SRectc stores the size of the height and is upward: -4 becomes 4, where a plain SRect
    // keeps the sign.
    SRectc c(SRect(0, 0, 10, -4));
    EXPECT_EQ(c.height, 4);
    EXPECT_TRUE(c.upward);
    SRectc d;
    EXPECT_TRUE(d.upward);
    d.set(0, 10, 10, -10);
    EXPECT_EQ(d.height, 10);

    struct Case {
        // A pointer, so that the SRectc row answers with its own contains; copied into an SRect it
        // would lose that and behave like up.
        const SRect* r;
        SPoint p;
        bool inside;
    };
    SRect down(0, 0, 10, 10);
    SRect up(0, 10, 10, 10, true);
    SRectc upc(0, 10, 10, 10);
    const Case cases[] = {
        {&down, SPoint(10, 10), true},   // edges included
        {&down, SPoint(0, 0), true},
        {&down, SPoint(11, 5), false},
        {&down, SPoint(5, -1), false},
        {&up, SPoint(5, 5), false},      // an upward SRect contains nothing
        {&upc, SPoint(5, 5), true},      // SRectc tests between bottom and y
        {&upc, SPoint(5, 0), true},
        {&upc, SPoint(5, 11), false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(k.r->contains(k.p), k.inside) << k.p.x << "," << k.p.y;
}

TEST(Rect, MoveUniteFitInflate)
{
    SRect r(90, 10, 20, 20);
    // The right edge 90 + 20 = 110 is 10 too far, so x goes back to 80 and the size stays.
    r.moveInto(SRect(0, 0, 100, 100));
    EXPECT_TRUE(same(r, 80, 10, 20, 20));
    SRect s(90, 10, 20, 20);
    // With true the size gives way too: 20 is cut to the 10 available.
    s.moveInto(SRect(0, 0, 10, 10), true);
    EXPECT_TRUE(same(s, 0, 0, 10, 10));
    SRect left(-5, -5, 5, 5);
    left.moveInto(SRect(0, 0, 100, 100));
    EXPECT_TRUE(same(left, 0, 0, 5, 5));

    SRect u(0, 0, 10, 10);
    u.unite(SRect(20, 5, 5, 5));
    EXPECT_TRUE(same(u, 0, 0, 25, 10));
    // An upward y is the upper edge. The spans 0 to 10 and 5 to 15 join to 0 to 15, so y becomes
    // 15.
    SRect up(0, 10, 10, 10, true);
    up.unite(SRect(5, 15, 10, 10, true));
    EXPECT_TRUE(same(up, 0, 15, 15, 15));

    SRect f(0, 0, 200, 100);
    // The sides keep their ratio: 200 x 100 is halved to 100 x 50, and the spare 50 is split, 25
    // above.
    f.fitInto(SRect(0, 0, 100, 100), 2);
    EXPECT_TRUE(same(f, 0, 25, 100, 50));
    SRect g(0, 0, 100, 200);
    // Here the halved width leaves 50 spare, all of it on the left: x = 10 + 50 = 60.
    g.fitInto(SRect(10, 10, 100, 100), 0x400);
    EXPECT_TRUE(same(g, 60, 10, 50, 100));

    SRect i(10, 10, 5, 5);
    i.inflate(2);
    EXPECT_TRUE(same(i, 8, 8, 9, 9));
    SRect j(10, 10, 5, 5, true);
    // Each side moves out by 2, so the sizes grow by 4. The upper edge of an upward rectangle
    // moves to y + 2.
    j.inflate(2);
    EXPECT_TRUE(same(j, 8, 12, 9, 9));

    SRect p;
    SPointList pts;
    pts.parse("3,4;-1,9", ",", ";");
    // The empty rectangle's origin counts as a point already included, so y starts at 0 and not at
    // the smallest given y, 4.
    p.includePoints(pts);
    EXPECT_TRUE(same(p, -1, 0, 4, 9));

    SRect q;
    q.setFromPoints(SPoint(5, 9), SPoint(1, 2));
    EXPECT_TRUE(same(q, 1, 2, 4, 7));
    EXPECT_EQ(SRect(0, 0, 10, 10).overlap(SRect(5, 8, 10, 10)), 5);
    EXPECT_EQ(SRect(0, 0, 10, 10).overlap(SRect(20, 0, 5, 5)), 0);
}

TEST(Geometry, PointsSizesRanges)
{
    EXPECT_EQ(SSize(3, 4), SSize(3, 4));
    EXPECT_NE(SSize(3, 4), SSize(4, 3));
    SSize s;
    s.parse("640x480", "x");
    EXPECT_EQ(s, SSize(640, 480));

    SPoint p(1, 2);
    EXPECT_EQ(p + SPoint(3, 4), SPoint(4, 6));
    EXPECT_EQ(p - SPoint(3, 4), SPoint(-2, -2));
    EXPECT_STREQ(p.toText(":").c_str(), "1:2");
    SString t("7:8:9");
    // Two fields are taken and the third is left, so several values can be parsed from one text in
    // turn.
    p.parse(t, ":");
    EXPECT_EQ(p, SPoint(7, 8));
    EXPECT_STREQ(t.c_str(), "9");

    SRange r;
    r.parse("3-17", "-");
    EXPECT_EQ(r.min, 3);
    EXPECT_EQ(r.max, 17);

    SPointFloat pf;
    SString ft("1.5;2.25");
    pf.parse(ft, ";");
    EXPECT_EQ(pf, SPointFloat(1.5f, 2.25f));
    SSizeFloat sf;
    sf.parse("2.5,4", ",");
    EXPECT_EQ(sf, SSizeFloat(2.5f, 4.0f));
}

TEST(Geometry, RectFloat)
{
    SRectFloat r(1.5f, 2.0f, 3.75f, 4.0f);
    EXPECT_EQ(r.getRight(), 5);
    EXPECT_FLOAT_EQ(r.getBottom(), 6.0f);
    r.inflate(0.5f);
    EXPECT_EQ(r, SRectFloat(1.0f, 1.5f, 4.75f, 5.0f));
    // Fractions of the edges are kept: 1.0 + 4.75 gives the right edge 5.75, and 1.5 + 5.0 the
    // bottom 6.5.
    r.unite(SRectFloat(0.0f, 0.0f, 1.0f, 1.0f));
    EXPECT_EQ(r, SRectFloat(0.0f, 0.0f, 5.75f, 6.5f));
    SRectFloat f(0, 0, 200, 100);
    f.fitInto(SRectFloat(0, 0, 100, 100), 2);
    EXPECT_EQ(f, SRectFloat(0, 25, 100, 50));
    SString t("1,2,3,4");
    SRectFloat p;
    p.parse(t, ",");
    EXPECT_EQ(p, SRectFloat(1, 2, 3, 4));
    EXPECT_STREQ(SRectFloat(1.5f, 2, 3, 4).toText(",").c_str(), "1.5,2,3,4");
}
