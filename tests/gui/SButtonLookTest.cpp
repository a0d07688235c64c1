// How an owner-drawn button looks: flat (both borders alike) or raised (a shadow below and
// right), the default button's extra border, the colour list chosen by the state, the
// focus line, and a button whose style entries are missing.
#include "Gdi.h"
#include "GuiTestSupport.h"
#include "SButton.h"

namespace {

constexpr COLORREF kFace = 0x102030, kBorder1 = 0x405060, kBorder2 = 0x708090, kText = 0x0A0B0C;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr int W = 60, H = 20;

class SButtonLookTest : public GuiTest {
protected:
    void style(const char* key, const char* value)
    {
        resources.getControlPositions().setValue("Control-Styles", key, value);
    }
    // The button drawn on a white image with the given state; the image is kept.
    COLORREF draw(SButton& b, UINT state)
    {
        if (image)
            DeleteDC(image);
        image = platform::gdi::createImageDC(W, H, kWhite);
        b.drawButton(SRect(0, 0, W, H), state, image);
        return px(3, 3);
    }
    COLORREF px(int x, int y) { return platform::gdi::devicePixel(image, x, y); }
    ~SButtonLookTest() override
    {
        if (image)
            DeleteDC(image);
    }
    HDC image = nullptr;
};

TEST_F(SButtonLookTest, FlatAndRaisedWithAndWithoutTheDefaultMark)
{
    // Flat: one rectangle, the default button a second border inside it. Raised: a shadow
    // and a light border; the default button's face lies one further down and right.
    struct Case {
        bool flat, isDefault;
        COLORREF at11, at5818, at5717, at5919, at0019;
    } cases[] = {
        {true, false, kFace, kFace, kFace, kBorder1, kBorder1},
        {true, true, kBorder1, kBorder1, kFace, kBorder1, kBorder1},
        {false, false, kBorder2, kBorder1, kFace, kBorder2, kWhite},
        {false, true, kBorder2, kBorder2, kBorder1, kBorder2, kWhite},
    };
    for (const Case& c : cases) {
        SButton b;
        b.cornerSize = SSize(0, 0);
        b.normalColors.split(SString().format("%u,%u,%u,%u", kFace, kBorder1, c.flat ? kBorder1 : kBorder2, kText), ",");
        b.defaultButton = c.isDefault ? 1 : 0;
        draw(b, 0);
        SCOPED_TRACE(testing::Message() << (c.flat ? "flat" : "raised") << (c.isDefault ? " default" : ""));
        EXPECT_EQ(px(0, 0), kBorder1);
        EXPECT_EQ(px(1, 1), c.at11);
        EXPECT_EQ(px(58, 18), c.at5818);
        EXPECT_EQ(px(57, 17), c.at5717);
        EXPECT_EQ(px(59, 19), c.at5919);
        EXPECT_EQ(px(0, 19), c.at0019);
        EXPECT_EQ(px(3, 3), kFace);
    }
}

TEST_F(SButtonLookTest, TheStateChoosesTheColourList)
{
    style("SButton-normal", "#000001,#a0a0a0,#a0a0a0,#000000");
    style("SButton-selected", "#000002,#a0a0a0,#a0a0a0,#000000");
    style("SButton-mouseover", "#000003,#a0a0a0,#a0a0a0,#000000");
    style("SButton-disabled", "#000004,#a0a0a0,#a0a0a0,#000000");
    style("SButton-form", "4,4");
    resources.initStyles();
    SButton b;
    b.loadStyle();
    EXPECT_EQ(b.cornerSize, SSize(4, 4));
    EXPECT_EQ(draw(b, 0), 0x010000u);
    EXPECT_EQ(draw(b, ODS_SELECTED), 0x020000u);
    EXPECT_EQ(draw(b, ODS_DISABLED), 0x040000u);
    EXPECT_EQ(draw(b, ODS_GRAYED | ODS_SELECTED), 0x040000u);   // disabled wins
    b.mouseOver = 1;
    EXPECT_EQ(draw(b, 0), 0x030000u);
    EXPECT_EQ(draw(b, ODS_SELECTED), 0x020000u);   // pressed wins over hovering
}

TEST_F(SButtonLookTest, FocusLineFourPixelsAboveTheBottom)
{
    SButton b;
    b.normalColors.split(SString().format("%u,%u,%u,%u", kFace, kBorder1, kBorder1, kText), ",");
    draw(b, 0);
    EXPECT_EQ(px(30, 16), kFace);
    draw(b, ODS_FOCUS);
    EXPECT_EQ(px(6, 16), kText);
    EXPECT_EQ(px(30, 16), kText);
    EXPECT_EQ(px(53, 16), kText);
    EXPECT_EQ(px(5, 16), kFace);
    EXPECT_EQ(px(30, 15), kFace);
}

TEST_F(SButtonLookTest, MissingStyleEntriesDrawWithoutCrashing)
{
    SButton b;   // no loadStyle: every list empty
    b.title = "OK";
    draw(b, ODS_FOCUS);
    EXPECT_EQ(px(0, 0), 0u);   // the lists give 0 (black)
    EXPECT_NE(error.getProtocol().find("SNumList"), -1);
}

} // namespace
