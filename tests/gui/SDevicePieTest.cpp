// Pie segments, recorded on a recording surface: angles clockwise from 12 o'clock, the
// arc direction, the line for equal angles.
#include "Gdi.h"
#include "GuiTestSupport.h"
#include "SDevice.h"

namespace {

class SDevicePieTest : public GuiTest {
protected:
    SDevicePieTest() { recording = platform::gdi::createRecordingDC(); }
    ~SDevicePieTest() override { DeleteDC(recording); }

    // The recording painted onto a white image, so its pixels can be read.
    HDC rendered()
    {
        HDC image = platform::gdi::createImageDC(120, 120);
        platform::gdi::replay(recording, image, 0, 0);
        return image;
    }
    HDC recording;
};

TEST_F(SDevicePieTest, PointsOfAngles)
{
    struct Case {
        int angle;
        SPoint point;
    } cases[] = {{0, SPoint(50, 0)}, {90, SPoint(100, 50)}, {180, SPoint(50, 100)}, {270, SPoint(0, 50)},
                 {45, SPoint(85, 15)}};
    for (const Case& c : cases)
        EXPECT_EQ(SDevice::piePoint(SRect(0, 0, 100, 100), c.angle), c.point) << c.angle;
}

TEST_F(SDevicePieTest, EqualAnglesDrawALineFromTheCentre)
{
    SDevice device;
    device.beginPaint(recording);
    device.pie(SRect(0, 0, 100, 100), 90, 90, AD_CLOCKWISE, 1, 0x0000FF, SDevice::NONE);
    EXPECT_EQ(GetArcDirection(recording), AD_COUNTERCLOCKWISE);   // put back
    device.endPaint();
    RECT ink;
    ASSERT_TRUE(platform::gdi::recordingExtents(recording, ink));
    EXPECT_EQ(ink.left, 50);
    EXPECT_EQ(ink.top, 50);
    EXPECT_GE(ink.right, 100);
    EXPECT_LE(ink.right, 101);
    EXPECT_EQ(ink.bottom, 51);
    HDC image = rendered();
    EXPECT_EQ(platform::gdi::devicePixel(image, 75, 50), 0x0000FFu);
    DeleteDC(image);
}

TEST_F(SDevicePieTest, ArcDirectionChoosesTheQuarterOrTheRest)
{
    struct Case {
        int direction;
        bool topRight, topLeft, bottomLeft, bottomRight;
    } cases[] = {
        {AD_CLOCKWISE, true, false, false, false},
        {AD_COUNTERCLOCKWISE, false, true, true, true},
    };
    for (const Case& c : cases) {
        DeleteDC(recording);
        recording = platform::gdi::createRecordingDC();
        SDevice device;
        device.beginPaint(recording);
        device.pie(SRect(0, 0, 100, 100), 0, 90, c.direction, 1, 0, 0x0000FF);
        device.endPaint();
        RECT ink;
        ASSERT_TRUE(platform::gdi::recordingExtents(recording, ink));
        HDC image = rendered();
        auto red = [&](int x, int y) { return platform::gdi::devicePixel(image, x, y) == 0x0000FFu; };
        EXPECT_EQ(red(75, 25), c.topRight) << c.direction;
        EXPECT_EQ(red(25, 25), c.topLeft) << c.direction;
        EXPECT_EQ(red(25, 75), c.bottomLeft) << c.direction;
        EXPECT_EQ(red(75, 75), c.bottomRight) << c.direction;
        // The pen and brush of the pie stay with the device.
        EXPECT_EQ(device.getBrushColor(), 0x0000FFu);
        EXPECT_EQ(device.getPenDescription().lopnColor, 0u);
        EXPECT_EQ(device.getDrawnArea(), SRect(0, 0, 100, 100));
        DeleteDC(image);
    }
}

} // namespace
