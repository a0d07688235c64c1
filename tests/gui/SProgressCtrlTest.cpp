// The progress control: range and position rules, the percent and when it repaints, what
// each mode draws (bar, bar from the bottom, pie) and the percentage text.
#include "ControlPaintSupport.h"
#include "Gdi.h"
#include "GuiTestSupport.h"
#include "SProgressCtrl.h"

namespace {

using Call = RecordingDevice::Call;

// Checks a progress control by its getters, by the drawing calls it makes and by the pixels that
// result. make() puts a 100 x 40 control into a frame window, while paint() calls onPaint() on a
// separate image, so drawing can be compared call by call without the window. Order matters in the
// repaint checks: settlePaint() runs before the change under test, since a paint still pending
// from an earlier step would make needsPaint() meaningless.
class SProgressCtrlTest : public GuiTest {
protected:
    void make()
    {
        ASSERT_TRUE(frame.create(nullptr));
        progress.createCtrl(&frame, "", 10, 10, 100, 40, 0);
        ASSERT_TRUE(progress.handle);
        settlePaint();
    }
    // What onPaint draws, recorded, on an image of the control's size.
    std::vector<Call> paint(HDC* keep = nullptr)
    {
        RecordingDevice dev;
        // White is the reference for untouched pixels in the image and for the undone part of the
        // pie.
        dev.setBackgroundColor(0xFFFFFF);
        HDC image = platform::gdi::createImageDC(100, 40);
        dev.beginPaint(image);
        progress.onPaint(dev);
        // With keep set, the image passes to the caller, who must call DeleteDC once the pixels
        // are read.
        dev.endPaint();
        if (keep)
            *keep = image;
        else
            DeleteDC(image);
        return dev.calls;
    }
    ControlFrame frame;
    SProgressCtrl progress;
};

TEST_F(SProgressCtrlTest, RangeAndPositionStayConsistent)
{
    EXPECT_EQ(progress.exStyle, static_cast<DWORD>(WS_EX_CLIENTEDGE));
    struct Case {
        int min, max, pos;               // range set, then the position
        // The percent is counted from the minimum: 15 in 10..20 gives 5 * 100 / 10 = 50, and 2 in
        // 0..3 gives 200 / 3 = 66.
        int wantMin, wantMax, wantPos, wantPercent;
    } cases[] = {
        {5, 5, 5, 5, 6, 5, 0},          // an empty range gets one step
        {0, 100, 150, 0, 100, 100, 100},
        {0, 100, -3, 0, 100, 0, 0},
        {10, 20, 15, 10, 20, 15, 50},
        {0, 3, 2, 0, 3, 2, 66},          // truncated
    };
    for (const Case& c : cases) {
        // A new control for each row, without a window: range and position must work before
        // creation.
        SProgressCtrl p;
        p.setRange(c.min, c.max);
        p.setPos(c.pos);
        EXPECT_EQ(p.getMinimum(), c.wantMin) << c.min << ".." << c.max;
        EXPECT_EQ(p.getMaximum(), c.wantMax) << c.min << ".." << c.max;
        EXPECT_EQ(p.getPos(), c.wantPos) << c.min << ".." << c.max;
        EXPECT_EQ(p.getPercent(), c.wantPercent) << c.min << ".." << c.max;
    }
}

TEST_F(SProgressCtrlTest, ANewRangeKeepsThePositionInsideAndThePercentCurrent)
{
    make();
    progress.setPos(80);
    settlePaint();
    progress.setRange(0, 50);   // the position is clamped to the new end
    EXPECT_EQ(progress.getPos(), 50);
    EXPECT_EQ(progress.getPercent(), 100);
    EXPECT_TRUE(platform::needsPaint(progress.handle));
    settlePaint();
    progress.setRange(0, 200);   // same position, a quarter now
    EXPECT_EQ(progress.getPos(), 50);
    EXPECT_EQ(progress.getPercent(), 25);
    // The position is still 50, but the percent fell from 100 to 25, and that alone must cause the
    // repaint.
    EXPECT_TRUE(platform::needsPaint(progress.handle));
    settlePaint();
    progress.setRange(0, 200);   // nothing shown changes
    EXPECT_FALSE(platform::needsPaint(progress.handle));
}

TEST_F(SProgressCtrlTest, RepaintsOnlyWhenThePercentChanges)
{
    make();
    // No range was set, so this also fixes the default maximum at 100.
    progress.setPos(150);
    EXPECT_EQ(progress.getPos(), 100);
    EXPECT_TRUE(platform::needsPaint(progress.handle));
    std::vector<Call> calls = paint();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().what, "text");
    EXPECT_EQ(calls.back().text, "100%");
    EXPECT_EQ(calls.back().pen, 0xFFFFFFu);
    settlePaint();

    progress.setPos(150);   // the same clamped position
    EXPECT_FALSE(platform::needsPaint(progress.handle));

    // Ten positions now share one percent: 505 and 509 both truncate to 50, and 510 is the first
    // to give 51.
    progress.setRange(0, 1000);
    settlePaint();
    progress.setPos(505);   // 50 %
    settlePaint();
    progress.setPos(509);   // still 50 %
    EXPECT_EQ(progress.getPos(), 509);
    EXPECT_FALSE(platform::needsPaint(progress.handle));
    progress.setPos(510);   // 51 %
    EXPECT_TRUE(platform::needsPaint(progress.handle));
}

TEST_F(SProgressCtrlTest, BarsGrowFromTheLeftAndFromTheBottom)
{
    make();
    progress.setPos(25);
    std::vector<Call> calls = paint();
    ASSERT_EQ(calls.size(), 2u);
    // 25 % of the width of 100 is 25 pixels, over the full height.
    EXPECT_EQ(calls[0], (Call{"rectangle", SRect(0, 0, 25, 40), 0, 0, 0, 0, 0x780000, 0x780000, ""}));
    EXPECT_EQ(calls[1].text, "25%");

    progress.mode = 1;
    progress.textColor = SDevice::NONE;   // no text
    HDC image = nullptr;
    calls = paint(&image);
    ASSERT_EQ(calls.size(), 1u);
    // 25 % of the height of 40 is 10 pixels, so the bar starts at 40 - 10 = 30. The pixels at 29,
    // 30 and 39 check both of its edges.
    EXPECT_EQ(calls[0], (Call{"rectangle", SRect(0, 30, 100, 10), 0, 0, 0, 0, 0x780000, 0x780000, ""}));
    EXPECT_EQ(platform::gdi::devicePixel(image, 50, 29), 0xFFFFFFu);
    EXPECT_EQ(platform::gdi::devicePixel(image, 50, 30), 0x780000u);
    EXPECT_EQ(platform::gdi::devicePixel(image, 50, 39), 0x780000u);
    DeleteDC(image);

    // Shown in the window: the bar in the frame's image.
    progress.mode = 0;
    // Mode is a plain field, so the repaint has to come from the percent going from 25 to 50.
    progress.setPos(50);
    settlePaint();
    // The control sits at (10, 10) in the frame. At 50 % its bar covers the left half, so 10
    // pixels in is filled and 90 is not.
    EXPECT_EQ(platform::windowPixel(frame.handle, 10 + 10, 10 + 5), 0x780000u);
    EXPECT_NE(platform::windowPixel(frame.handle, 10 + 90, 10 + 5), 0x780000u);
}

TEST_F(SProgressCtrlTest, PieShowsTheDonePartClockwiseFromTwelve)
{
    make();
    progress.mode = 2;
    progress.textColor = SDevice::NONE;
    SRect all(0, 0, 100, 40);
    struct Case {
        // One percent is 3.6 degrees: 25 gives 90 and 100 gives the full 360.
        int pos, angle;
    } cases[] = {{0, 0}, {25, 90}, {100, 360}};
    for (const Case& c : cases) {
        progress.setPos(c.pos);
        std::vector<Call> calls = paint();
        // The rest in white, the done part in blue, then a grey pie that starts and ends at the
        // dividing angle. All three calls are expected even at 0 and 100 %.
        std::vector<Call> want = {
            Call{"pie", all, 0, c.angle, AD_COUNTERCLOCKWISE, 1, 0xFFFFFF, 0xFFFFFF, ""},
            Call{"pie", all, 0, c.angle, AD_CLOCKWISE, 1, 0x780000, 0x780000, ""},
            Call{"pie", all, c.angle, c.angle, AD_CLOCKWISE, 2, 0x646464, 0x646464, ""},
        };
        EXPECT_EQ(calls, want) << c.pos;
    }
    // At 25 % the top right quarter is done, the rest is not.
    progress.setPos(25);
    HDC image = nullptr;
    paint(&image);
    // The centre is (50, 20), so these points lie top right, top left and bottom left.
    EXPECT_EQ(platform::gdi::devicePixel(image, 70, 10), 0x780000u);
    EXPECT_EQ(platform::gdi::devicePixel(image, 30, 10), 0xFFFFFFu);
    EXPECT_EQ(platform::gdi::devicePixel(image, 30, 30), 0xFFFFFFu);
    DeleteDC(image);
}

} // namespace
