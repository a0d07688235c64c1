// The label: font and text colour from its style entry, no tab stop, a transparent text
// background, and a new text that repaints the parent under the old one.
#include "ControlPaintSupport.h"
#include "GuiTestSupport.h"
#include "SStatic.h"

#include <cstring>

namespace {

// Checks a label by its device settings and by the pixels it leaves in the parent frame.
// styleEntry() stores a style and rebuilds the styles from it, so it must run before the label is
// created or loads its style. inkIn() counts what differs from the frame's background and is
// meaningful only after settlePaint().
class SStaticTest : public GuiTest {
protected:
    void styleEntry(const char* value)
    {
        resources.getControlPositions().setValue("Control-Styles", "SStatic-normal", value);
        resources.initStyles();
    }
    // Pixels of the frame's image inside a rectangle that differ from the background.
    int inkIn(const SRect& r)
    {
        int n = 0;
        // The rectangle is in frame coordinates, and its right and bottom edges are excluded.
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x; x < r.x + r.width; ++x)
                if (platform::windowPixel(frame.handle, x, y) != ControlFrame::kBackground)
                    ++n;
        return n;
    }
    ControlFrame frame;
};

TEST_F(SStaticTest, FontAndColourComeFromTheStyleEntry)
{
    styleEntry("14,#ff0000,DejaVu Sans,700");
    ASSERT_TRUE(frame.create(nullptr));
    SStatic label;
    EXPECT_FALSE(label.style & WS_TABSTOP);
    EXPECT_EQ(label.className, "STATIC");
    EXPECT_EQ(label.styleKey, "SStatic-normal");
    label.createCtrl(&frame, "Status", 10, 10, 200, 20, 0);
    ASSERT_TRUE(label.handle);

    // A second device with the same font supplies the expected height, so the test needs no fixed
    // lfHeight for size 14.
    SDevice expected;
    expected.setFont("DejaVu Sans", 14, 0, 0, 700);
    LOGFONTA want, got;
    expected.getLogFont(want);
    label.getDevice().getLogFont(got);
    EXPECT_EQ(got.lfHeight, want.lfHeight);
    EXPECT_EQ(got.lfWeight, 700);
    EXPECT_STREQ(got.lfFaceName, "DejaVu Sans");
    // The entry is written as #rrggbb, but a COLORREF keeps red in the low byte, so #ff0000
    // becomes 0x0000FF.
    EXPECT_EQ(label.getDevice().getTextColor(), 0x0000FFu);
    EXPECT_EQ(label.getDevice().getTextBackgroundColor(), SDevice::NONE);

    // Drawn in that colour on the parent's background.
    settlePaint();
    int red = 0;
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 210; ++x) {
            COLORREF c = platform::windowPixel(frame.handle, x, y);
            // Smoothed glyph edges may mix red with the background, so any pixel with more red
            // than green passes; pure red is counted separately.
            EXPECT_TRUE(c == ControlFrame::kBackground || GetRValue(c) > GetGValue(c)) << x << "," << y;
            if (c == 0x0000FF)
                ++red;
        }
    EXPECT_GT(red, 10);
}

TEST_F(SStaticTest, WithoutAStyleEntryTheDefaultsStay)
{
    for (const char* value : {"", "12,#ff0000,Arial"}) {   // missing, or too few fields
        styleEntry(value);
        SStatic label;
        LOGFONTA before, after;
        label.getDevice().getLogFont(before);
        COLORREF colour = label.getDevice().getTextColor();
        // Called directly, as this label never gets a window.
        label.loadStyle();
        label.getDevice().getLogFont(after);
        EXPECT_EQ(memcmp(&before, &after, sizeof before), 0) << value;
        EXPECT_EQ(label.getDevice().getTextColor(), colour) << value;
    }
}

TEST_F(SStaticTest, ANewTextRepaintsTheParentUnderTheOldOne)
{
    ASSERT_TRUE(frame.create(nullptr));
    SStatic label;
    SRect area(20, 40, 200, 20);
    label.createCtrl(&frame, "WWWWWWWWWWWWWWWW", area, 0);
    settlePaint();
    // Without ink here, the zero count after clearing the text would prove nothing.
    ASSERT_GT(inkIn(area), 20);

    label.setText("");
    RECT update;
    ASSERT_TRUE(GetUpdateRect(frame.handle, &update, FALSE));
    // The update region may be larger than the label but must cover all of it, because the label's
    // transparent background can't erase old glyphs.
    EXPECT_LE(update.left, area.x);
    EXPECT_LE(update.top, area.y);
    EXPECT_GE(update.right, area.x + area.width);
    EXPECT_GE(update.bottom, area.y + area.height);
    settlePaint();
    EXPECT_EQ(inkIn(area), 0);   // no trace of the old text

    label.setText("iii");
    settlePaint();
    int fewer = inkIn(area);
    EXPECT_GT(fewer, 0);
    // Two changes with no paint between them: the wide text must add no ink, so the count equals
    // that of "iii" alone.
    label.setText("WWWWWWWW");
    label.setText("iii");
    settlePaint();
    EXPECT_EQ(inkIn(area), fewer);
    EXPECT_EQ(label.getWindowText(), "iii");
}

} // namespace
