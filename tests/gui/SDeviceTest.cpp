// The painting device: font heights per map mode, format letters, the drawn area, the
// checks for an open paint, the paint cycle on a caller's context and on a window.
#include "Gdi.h"
#include "GuiTestSupport.h"
#include "SDevice.h"
#include "SWindow.h"

#include <functional>
#include <string>

namespace {

const std::string kOutside = "(..) au\xDF" "erhalb von onPaint(..) bzw. ohne vorheriges SDevice::beginPaint(..) verwendet.";

// Bounding box of the pixels that differ from the background.
struct Ink {
    int left = 100000, top = 100000, right = -1, bottom = -1;
    bool empty() const { return right < 0; }
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

Ink inkOf(HDC dc, int w, int h, COLORREF background = 0xFFFFFF)
{
    Ink ink;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (platform::gdi::devicePixel(dc, x, y) != background) {
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
            }
    return ink;
}

int countEntries(const SString& protocol, const std::string& text)
{
    int n = 0;
    for (int at = protocol.find(text.c_str()); at >= 0; at = protocol.find(text.c_str(), at + 1))
        ++n;
    return n;
}

class SDeviceTest : public GuiTest {
protected:
    SDeviceTest() { dc = platform::gdi::createImageDC(200, 100); }
    ~SDeviceTest() override { DeleteDC(dc); }
    HDC dc;
};

TEST_F(SDeviceTest, FontHeightFollowsTheMapMode)
{
    struct Case {
        int mapMode;
        int size;
        LONG height;
    } cases[] = {
        {0, 12, -16},          {MM_TEXT, 10, -13},    {MM_HIMETRIC, 12, -423}, {MM_LOMETRIC, 12, -42},
        {MM_LOENGLISH, 12, -16}, {MM_HIENGLISH, 12, -166}, {MM_TWIPS, 12, -12},
    };
    for (const Case& c : cases) {
        SDevice device;
        device.setMapMode(c.mapMode);
        device.setFont("", c.size, -2, -2, -2);
        LOGFONTA lf;
        device.getLogFont(lf);
        EXPECT_EQ(lf.lfHeight, c.height) << "map mode " << c.mapMode;
        EXPECT_EQ(lf.lfWidth, 0);
    }
}

TEST_F(SDeviceTest, FontArgumentsKeepAndCut)
{
    SDevice device;
    device.setFont("Arial", 10, 1, 0, FW_NORMAL);
    device.setFont("", -2, -2, 1, -2);
    device.setBold(true);
    LOGFONTA lf;
    device.getLogFont(lf);
    EXPECT_STREQ(lf.lfFaceName, "Arial");
    EXPECT_EQ(lf.lfHeight, -13);
    EXPECT_EQ(lf.lfUnderline, 1);
    EXPECT_EQ(lf.lfItalic, 1);
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    device.setFont("A Face Name That Is Far Too Long For A Font", -2, -2, -2, -2);
    device.getLogFont(lf);
    EXPECT_EQ(std::string(lf.lfFaceName), std::string("A Face Name That Is Far Too Lon"));
}

TEST_F(SDeviceTest, FormatLettersGiveDrawTextFlags)
{
    struct Case {
        const char* format;
        UINT flags;
    } cases[] = {
        {"", DT_NOPREFIX},
        {"tl", DT_NOPREFIX},
        {"hv", DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX},
        {"rb", DT_RIGHT | DT_BOTTOM | DT_NOPREFIX},
        {"w", DT_WORDBREAK | DT_NOPREFIX},
        {"ex", DT_WORD_ELLIPSIS | DT_EXPANDTABS | DT_NOPREFIX},
        {"w&", DT_WORDBREAK},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SDevice::formatFlags(c.format), c.flags) << c.format;
}

TEST_F(SDeviceTest, DrawnAreaGrowsByHalfThePenWidth)
{
    SDevice device;
    device.beginPaint(dc);
    EXPECT_EQ(device.getDrawnArea().width, -1);
    device.rectangle(SRect(10, 10, 20, 20), 0, SDevice::NONE);
    EXPECT_EQ(device.getDrawnArea(), SRect(10, 10, 20, 20));   // the first shape sets it
    device.setPen(0, 3, PS_SOLID);
    device.rectangle(SRect(50, 40, 10, 10), SDevice::KEEP, SDevice::NONE);
    const SRectc& a = device.getDrawnArea();
    EXPECT_EQ(a.x, 10);
    EXPECT_EQ(a.y, 10);
    EXPECT_EQ(a.getRight(), 62);    // 60 + (3 + 1) / 2
    EXPECT_EQ(a.getBottom(), 52);
    device.line(0, 0, 5, 5, SDevice::KEEP);
    EXPECT_EQ(device.getDrawnArea().x, -2);
    EXPECT_EQ(device.getDrawnArea().y, -2);
    device.endPaint();
    device.beginPaint(dc);
    EXPECT_EQ(device.getDrawnArea().width, -1);   // every paint starts empty
    device.endPaint();
}

TEST_F(SDeviceTest, DrawingOutsideAPaintIsReportedAndDrawsNothing)
{
    SDevice device;
    EXPECT_EQ(device.getTextSize("Hallo"), SSize(0, 0));
    device.rectangle(SRect(0, 0, 10, 10), 0, 0);
    device.pie(SRect(0, 0, 10, 10), 0, 90, AD_CLOCKWISE, 1, 0, 0);
    device.gradientFill(SRect(0, 0, 10, 10), 0, 0xFFFFFF, 0);
    SString protocol = error.getProtocol();
    EXPECT_EQ(countEntries(protocol, "Es wurde ein SDevice::getTextSize" + kOutside), 1);
    EXPECT_EQ(countEntries(protocol, "Es wurde ein SDevice::rectangle" + kOutside), 1);
    EXPECT_EQ(countEntries(protocol, "Es wurde ein SDevice::pie" + kOutside), 1);
    EXPECT_EQ(countEntries(protocol, "Es wurde ein SDevice::gradientFill" + kOutside), 1);
    EXPECT_TRUE(inkOf(dc, 200, 100).empty());
}

TEST_F(SDeviceTest, NestedBeginPaintClosesTheFirstAndReportsOnce)
{
    SDevice device;
    HDC second = platform::gdi::createImageDC(10, 10);
    device.beginPaint(dc);
    device.beginPaint(second);
    EXPECT_EQ(countEntries(error.getProtocol(), "::beginPaint(..) ohne vorheriges SDevice::endPaint(..) verwendet."), 1);
    EXPECT_TRUE(device.isPainting());
    EXPECT_EQ(device.getDC(), second);
    device.endPaint();
    EXPECT_FALSE(device.isPainting());
    DeleteDC(second);
}

TEST_F(SDeviceTest, CallersContextGetsItsStateBack)
{
    SDevice device;
    device.setMapMode(MM_LOMETRIC);
    device.beginPaint(dc);
    EXPECT_EQ(GetMapMode(dc), MM_LOMETRIC);
    EXPECT_EQ(GetGraphicsMode(dc), GM_ADVANCED);
    device.endPaint();
    EXPECT_EQ(GetMapMode(dc), MM_TEXT);
    EXPECT_EQ(GetGraphicsMode(dc), GM_COMPATIBLE);
}

TEST_F(SDeviceTest, TextColoursKeepAndTransparent)
{
    SDevice device;
    device.setTextColors(0x0000FF, 0x00FF00);
    device.setTextColors(SDevice::KEEP, SDevice::NONE);
    EXPECT_EQ(device.getTextColor(), 0x0000FFu);
    EXPECT_EQ(device.getTextBackgroundColor(), SDevice::NONE);
    device.beginPaint(dc);
    device.selectFont();
    EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
    EXPECT_EQ(GetTextColor(dc), 0x0000FFu);
    device.endPaint();
}

TEST_F(SDeviceTest, RectangleWithHollowBrushDrawsTheOutlineOnly)
{
    SDevice device;
    device.setPen(0x0000FF, 1, PS_SOLID);
    device.setBrushColor(0x00FF00);
    device.beginPaint(dc);
    device.rectangle(SRect(10, 10, 20, 20), SDevice::KEEP, SDevice::NONE);
    device.endPaint();
    EXPECT_EQ(platform::gdi::devicePixel(dc, 10, 10), 0x0000FFu);
    EXPECT_EQ(platform::gdi::devicePixel(dc, 29, 29), 0x0000FFu);
    EXPECT_EQ(platform::gdi::devicePixel(dc, 20, 20), 0xFFFFFFu);   // inside unpainted
    EXPECT_EQ(platform::gdi::devicePixel(dc, 30, 30), 0xFFFFFFu);   // right and bottom edges excluded
    EXPECT_EQ(device.getBrushColor(), 0x00FF00u);                   // the device's brush stays
    Ink ink = inkOf(dc, 200, 100);
    EXPECT_EQ(ink.left, 10);
    EXPECT_EQ(ink.width(), 20);
}

TEST_F(SDeviceTest, DrawTextAlignsWrapsAndTakesAmpersands)
{
    SDevice device;
    device.setFont("Arial", 12, 0, 0, FW_NORMAL);
    device.setTextColors(0, SDevice::NONE);

    device.beginPaint(dc);
    int h = device.drawText(SRect(0, 0, 200, 100), "Mitte", "hv");
    device.endPaint();
    EXPECT_GT(h, 0);
    Ink centred = inkOf(dc, 200, 100);
    ASSERT_FALSE(centred.empty());
    EXPECT_NEAR((centred.left + centred.right) / 2.0, 100, 3);
    EXPECT_NEAR((centred.top + centred.bottom) / 2.0, 50, 4);

    PatBlt(dc, 0, 0, 200, 100, WHITENESS);
    device.beginPaint(dc);
    int oneLine = device.drawText(SRect(0, 0, 60, 100), "Wort", "");
    int wrapped = device.drawText(SRect(0, 0, 60, 100), "Wort Wort Wort", "w");
    device.endPaint();
    EXPECT_GE(wrapped, 2 * oneLine);

    auto widthOf = [&](const char* format) {
        PatBlt(dc, 0, 0, 200, 100, WHITENESS);
        device.beginPaint(dc);
        device.drawText(SRect(0, 0, 200, 100), "a&&b&c", format);
        device.endPaint();
        return inkOf(dc, 200, 100).width();
    };
    // Without "&" in the format every ampersand is drawn; with it "&&" is one and "&c"
    // underlines the c.
    EXPECT_GT(widthOf(""), widthOf("&"));
}

TEST_F(SDeviceTest, DrawTextInAnUpwardMapModeCorrectsThePositiveHeight)
{
    SDevice device;
    device.setMapMode(MM_LOMETRIC);
    device.beginPaint(dc);
    SRect r(0, 0, 400, 100);
    device.drawText(r, "Eine Zeile Text", "");
    EXPECT_EQ(r.height, -100);
    device.drawText(r, "Eine Zeile Text", "");
    device.endPaint();
    EXPECT_EQ(countEntries(error.getProtocol(), "mit falschen Vorzeichen in SRect::height verwendet."), 1);
    EXPECT_EQ(countEntries(error.getProtocol(), "(Text: 'Eine Zeile Text...')"), 1);
}

TEST_F(SDeviceTest, GetTextSizeMeasuresWithTheDevicesFont)
{
    SDevice big, small;
    big.setFont("Arial", 40, 0, 0, FW_NORMAL);
    small.setFont("Arial", 8, 0, 0, FW_NORMAL);
    big.beginPaint(dc);
    SSize bigSize = big.getTextSize("M");
    big.endPaint();
    small.beginPaint(dc);
    SSize smallSize = small.getTextSize("M");
    small.endPaint();
    EXPECT_GE(bigSize.height, 50);
    EXPECT_LE(smallSize.height, 16);
    EXPECT_GT(bigSize.width, 3 * smallSize.width);
}

TEST_F(SDeviceTest, ShapesLandWhereTheyAreAsked)
{
    struct Case {
        const char* name;
        std::function<void(SDevice&)> draw;
        int left, top, width, height;
    } cases[] = {
        {"ellipse", [](SDevice& d) { d.ellipse(SRect(10, 20, 40, 30), 0, 0x0000FF); }, 10, 20, 40, 30},
        {"roundRect", [](SDevice& d) { d.roundRect(SRect(10, 20, 40, 30), SSize(10, 10), 0, 0x0000FF); }, 10, 20, 40, 30},
        {"fillRectangle", [](SDevice& d) { d.fillRectangle(SRect(5, 6, 7, 8), 0x0000FF); }, 5, 6, 7, 8},
        {"line", [](SDevice& d) { d.line(10, 10, 50, 10, 0); }, 10, 10, 40, 1},
        {"polygon",
         [](SDevice& d) {
             SPointList p;
             p.add(10, 10);
             p.add(50, 10);
             p.add(30, 40);
             d.polygon(p, 0, 0x00FF00);
         },
         10, 10, 41, 31},
        {"bezier", [](SDevice& d) { d.bezier(SPoint(10, 50), SPoint(90, 50), SPoint(30, 10), SPoint(70, 10), 1, 0); },
         10, 20, 81, 31},
    };
    for (const Case& c : cases) {
        PatBlt(dc, 0, 0, 200, 100, WHITENESS);
        SDevice device;
        device.beginPaint(dc);
        c.draw(device);
        device.endPaint();
        Ink ink = inkOf(dc, 200, 100);
        EXPECT_EQ(ink.left, c.left) << c.name;
        EXPECT_EQ(ink.top, c.top) << c.name;
        EXPECT_NEAR(ink.width(), c.width, 1) << c.name;
        EXPECT_NEAR(ink.height(), c.height, 1) << c.name;
    }
}

TEST_F(SDeviceTest, GradientRunsFromColourToColour)
{
    SDevice device;
    device.beginPaint(dc);
    device.gradientFill(SRect(0, 0, 200, 100), 0x000000, 0xFFFFFF, GRADIENT_FILL_RECT_H);
    device.endPaint();
    EXPECT_LT(GetRValue(platform::gdi::devicePixel(dc, 2, 50)), 10);
    EXPECT_NEAR(GetRValue(platform::gdi::devicePixel(dc, 100, 50)), 128, 4);
    EXPECT_GT(GetRValue(platform::gdi::devicePixel(dc, 197, 50)), 245);
}

TEST_F(SDeviceTest, ZoomAndOffset)
{
    SDevice device;
    device.setZoom(-2, 0);
    EXPECT_FLOAT_EQ(device.getZoomX(), 2.0f);
    EXPECT_FLOAT_EQ(device.getZoomY(), 1.0f);
    device.setZoom(4294967296.0, 3);
    EXPECT_FLOAT_EQ(device.getZoomX(), 2.0f);
    EXPECT_FLOAT_EQ(device.getZoomY(), 3.0f);
    device.setOffset(10, 4);
    device.setOffset(-2, 0);
    EXPECT_EQ(device.getOffsetX(), 10);
    EXPECT_EQ(device.getOffsetY(), 0);

    // In the compatible graphics mode the offset scrolls and the zoom is not applied.
    device.setMapMode(MM_TEXT);
    device.beginPaint(dc);
    device.fillRectangle(SRect(10, 0, 5, 5), 0);
    device.endPaint();
    EXPECT_EQ(inkOf(dc, 200, 100).left, 0);
    EXPECT_EQ(inkOf(dc, 200, 100).width(), 5);

    // In the metric modes the world transform carries the zoom.
    PatBlt(dc, 0, 0, 200, 100, WHITENESS);
    SDevice metric;
    metric.setMapMode(MM_LOMETRIC);
    metric.setZoom(2.0);
    metric.beginPaint(dc);
    metric.fillRectangle(SRect(0, 0, 254, 127, true), 0);   // 1 x 0.5 inch, y pointing up
    metric.endPaint();
    Ink ink = inkOf(dc, 200, 100);
    EXPECT_NEAR(ink.width(), 192, 2);   // 96 dpi, doubled
    EXPECT_NEAR(ink.height(), 96, 2);
}

// A window whose paint draws nothing: what shows is the device's background.
class PlainWindow : public SWindow {
public:
    int onEraseBackground(SDevice&) override
    {
        ++erases;
        return 0;
    }
    int erases = 0;
};

TEST_F(SDeviceTest, NoFlickerFillsTheBufferNotTheScreen)
{
    PlainWindow w;
    w.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    w.rect = SRect(0, 0, 80, 60);
    w.device.noFlicker = true;
    w.device.setBackgroundColor(0x00FF00);
    ASSERT_TRUE(w.create(nullptr));
    platform::paintPending();
    EXPECT_EQ(w.erases, 0);
    EXPECT_EQ(platform::windowPixel(w.handle, 40, 30), 0x00FF00u);

    PlainWindow plain;
    plain.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    plain.rect = SRect(0, 0, 80, 60);
    plain.device.setBackgroundColor(0x0000FF);
    ASSERT_TRUE(plain.create(nullptr));
    platform::paintPending();
    EXPECT_EQ(plain.erases, 1);
    EXPECT_EQ(platform::windowPixel(plain.handle, 40, 30), 0x0000FFu);
}

} // namespace
