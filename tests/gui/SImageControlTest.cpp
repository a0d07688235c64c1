// The image control: where the alignment puts the picture, the background colour (also
// when the picture is missing), and clicks reported to the parent only when clickable.
#include "ControlPaintSupport.h"
#include "GuiTestSupport.h"
#include "SImageControl.h"

namespace {

// COLORREF keeps red in the low byte and blue in the high one, so 0x0000FF is pure red.
constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kGreen = 0x00FF00;

class SImageControlTest : public GuiTest {
protected:
    SImageControlTest()
    {
        // The 20 x 10 size matters: the expected places in the alignment test are worked out from
        // it and from the 100 x 40 control.
        picture = folder.write("bild.bmp", bmpBytes(20, 10, [](int, int) { return kRed; }));
    }
    // ASSERT_TRUE needs a void function, so creation cannot sit in the constructor. A failure here
    // leaves only this helper; the calling test runs on.
    void make()
    {
        ASSERT_TRUE(frame.create(nullptr));
        image.createCtrl(&frame, "", 10, 20, 100, 40, 0);
        ASSERT_TRUE(image.handle);
    }
    // Takes control coordinates and adds the control's place in the frame, so at(0, 0) reads frame
    // pixel (10, 20).
    COLORREF at(int x, int y) { return platform::windowPixel(frame.handle, 10 + x, 20 + y); }
    std::string picture;
    ControlFrame frame;
    SImageControl image;
};

TEST_F(SImageControlTest, AlignmentPlacesThePicture)
{
    make();
    ASSERT_TRUE(image.loadBitmap(picture.c_str()));
    image.setStretch(false);   // the picture at its own size
    // The free space is 100 - 20 = 80 across and 40 - 10 = 30 down. Right or bottom alignment uses
    // all of it, centring half: (40, 15).
    struct Case {
        int alignment;
        SRect placed;
    } cases[] = {
        {0x404, SRect(80, 30, 20, 10)}, {0, SRect(0, 0, 20, 10)}, {0x202, SRect(40, 15, 20, 10)},
        {0x400, SRect(80, 0, 20, 10)},  {0x04, SRect(0, 30, 20, 10)},
    };
    for (const Case& c : cases) {
        image.setAlignment(c.alignment);
        EXPECT_EQ(image.getImage().getRect(), c.placed) << std::hex << c.alignment;
        settlePaint();
        EXPECT_EQ(at(c.placed.x, c.placed.y), kRed) << std::hex << c.alignment;
        // The last pixel of the picture; together with the first one it shows that the full 20 x
        // 10 was painted there.
        EXPECT_EQ(at(c.placed.x + 19, c.placed.y + 9), kRed) << std::hex << c.alignment;
    }
    // Bottom right: nothing of the picture in the top left corner.
    image.setAlignment(0x404);
    image.setBackgroundColor(kGreen);
    settlePaint();
    EXPECT_EQ(at(0, 0), kGreen);
    EXPECT_EQ(at(85, 35), kRed);
}

TEST_F(SImageControlTest, AMissingPictureStillPaintsTheBackground)
{
    make();
    EXPECT_FALSE(image.loadBitmap("fehlt.bmp"));
    image.setBackgroundColor(kGreen);
    settlePaint();
    EXPECT_EQ(at(50, 20), kGreen);
    // Frame pixel (5, 5) lies outside the control, which starts at (10, 20), so the control's
    // green must not reach it.
    EXPECT_EQ(platform::windowPixel(frame.handle, 5, 5), ControlFrame::kBackground);
}

TEST_F(SImageControlTest, ClicksReachTheParentOnlyWhenClickable)
{
    make();
    LPARAM point = MAKELPARAM(7, 9);
    SendMessageA(image.handle, WM_LBUTTONDOWN, MK_LBUTTON, point);
    EXPECT_TRUE(frame.commands.empty());

    image.clickable = 1;
    SendMessageA(image.handle, WM_LBUTTONDOWN, MK_LBUTTON, point);
    // An assertion that stops the test, because commands[0] below must exist.
    ASSERT_EQ(frame.commands.size(), 1u);
    EXPECT_EQ(frame.commands[0].id, image.getId());
    EXPECT_EQ(frame.commands[0].control, image.handle);
    EXPECT_EQ(frame.commands[0].code, 0);
    EXPECT_EQ(image.getClickPoint(), SPoint(7, 9));
}

} // namespace
