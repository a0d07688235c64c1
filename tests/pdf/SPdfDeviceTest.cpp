// The PDF painting device: what each drawing call hands the generator (hundredths of a
// millimetre in, millimetres out, fractions kept), colours -1 and -2 as no colour, the
// bounding rectangle, and a window painted through SWindow::paintToPdf rendered by pdftoppm.
#include "../gui/GuiTestSupport.h"
#include "PdfTools.h"
#include "SLanguage.h"
#include "SPdfDevice.h"
#include "SWindow.h"
#include "SStringText.h"

#include <gtest/gtest.h>

#include <string>

using namespace pdftest;

namespace {

// A point in millimetres as the device's generator writes it on its A4 page.
std::string at(SPdfDevice& device, float x, float y)
{
    // PDF counts y upwards from the bottom of the page, so y is taken from the page height before
    // scaling to points: 10 mm down on A4 is about 287 mm up, or 813.5 points.
    SPdfGen& g = device.generator;
    return str(SPdfGen::number(x * g.scale, 2) + " " + SPdfGen::number((g.pageSize.height - y) * g.scale, 2));
}

class SPdfDeviceTest : public GuiTest {
protected:
    SPdfDeviceTest() { device.open(); }
    std::string output() { return str(device.getOutput()); }

    SLanguage language;
    SPdfDevice device;
};

// Paints what the test gives it.
class PaintedWindow : public SWindow {
public:
    void onPaint(SPainter& painter) override
    {
        // Calling an empty std::function throws, so a window without a paint function simply
        // paints nothing.
        if (paint)
            paint(painter);
    }
    std::function<void(SPainter&)> paint;
};

} // namespace

TEST_F(SPdfDeviceTest, OpenStartsAnEmptyCapture)
{
    EXPECT_EQ(output(), "");
    // A width of -1 marks bounds that no shape has entered yet.
    EXPECT_EQ(device.getRect().width, -1);
    EXPECT_EQ(device.generator.getPage(), 1);
    EXPECT_EQ(device.generator.compress, 0);
    EXPECT_EQ(str(device.getClassName()), "SPdfDevice");

    // Text, pies, polygons and brushes draw nothing.
    SRect r(0, 0, 1000, 1000);
    EXPECT_EQ(device.drawText(r, "Text", "lt"), 0);
    device.textOut(0, 0, "Text", 4);
    device.pie(r, 0, 90, AD_CLOCKWISE, 1, 0, 0);
    device.fillRectangle(r, 0);
    device.setBrushColor(0xFF);
    SPointList points;
    points.add(SPoint(0, 0));
    points.add(SPoint(100, 100));
    points.add(SPoint(0, 100));
    device.polygon(points, 0, 0xFF);
    EXPECT_EQ(device.getTextSize("Text"), SSize(0, 0));
    EXPECT_EQ(output(), "");
    EXPECT_EQ(device.getRect().width, -1);
}

TEST_F(SPdfDeviceTest, LinesAndCurvesKeepTheirFractionsAndTurnY)
{
    // 0xFFFFFFFE is colour -2, so no colour operator comes before the path. The y of -1050 becomes
    // 10.5 mm down the page, and 2099 must stay 20.99 mm rather than round to 21.
    device.line(0, -1050, 2099, -1050, 0xFFFFFFFEu);
    EXPECT_EQ(output(), at(device, 0, 10.5f) + " m\n" + at(device, 20.99f, 10.5f) + " l S\n");

    device.generator.captured.clear();
    // The call gives both end points first and then the control points, while PDF wants start,
    // controls, end. COLORREF holds red in its lowest byte, so 0x0000FF is written as 1 0 0.
    device.bezier(SPoint(0, -1000), SPoint(2099, -1000), SPoint(500, -2000), SPoint(1500, -2000), 3, 0x0000FF);
    EXPECT_EQ(output(), "1.000 0.000 0.000 RG\n" + at(device, 0, 10) + " m\n" + at(device, 5, 20) + " " +
                            at(device, 15, 20) + " " + at(device, 20.99f, 10) + " c S\n");
}

TEST_F(SPdfDeviceTest, ShapesTakeTheirStyleFromTheGivenColours)
{
    struct Case {
        COLORREF pen;
        COLORREF brush;
        std::string colours;
        const char* op;
    };
    // The pen colour is written with G or RG, the brush colour with g or rg. S strokes, f fills
    // and B does both. With no colour on either side the path is still stroked.
    const Case cases[] = {
        {0, 0xFFFFFFFEu, "0.000 G\n", "S"},
        {0, 0x0000FF, "0.000 G\n1.000 0.000 0.000 rg\n", "B"},
        {0xFFFFFFFFu, 0x0000FF, "1.000 0.000 0.000 rg\n", "f"},   // -1 is no colour, never white
        {0xFFFFFFFEu, 0xFFFFFFFFu, "", "S"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pen) + "/" + std::to_string(c.brush));
        // Both signs of y must land 5 mm down the page.
        for (int y : {-500, 500}) {
            device.generator.captured.clear();
            // 20 mm is 56.69 points and 3 mm is 8.50. The height is negative in the output because
            // the rectangle extends downwards while PDF's y grows upwards.
            device.rectangle(SRect(1050, y, 2000, -300), c.pen, c.brush);
            EXPECT_EQ(output(), c.colours + at(device, 10.5f, 5) + " 56.69 -8.50 re " + c.op + "\n");
        }
    }

    // A rounded rectangle: four curves, filled and stroked as a rectangle is.
    device.generator.captured.clear();
    // The corner size is the full width and height of the corner's ellipse, so the radius is 5 mm
    // and the path starts at x = 10 + 5 = 15.
    device.roundRect(SRect(1000, -1000, 4000, 2000), SSize(1000, 1000), 0, 0xFF00);
    std::string rounded = output();
    EXPECT_EQ(rounded.find("0.000 G\n0.000 1.000 0.000 rg\n" + at(device, 15, 10) + " m\n"), 0u) << rounded;
    size_t curves = 0;
    // Counts the curve operators, each written as a c after its last coordinate.
    for (size_t p = rounded.find(" c"); p != std::string::npos; p = rounded.find(" c", p + 1))
        ++curves;
    EXPECT_EQ(curves, 4u);
    EXPECT_NE(rounded.find(" c B\n"), std::string::npos);

    // An ellipse negates y only when its rectangle is upward.
    device.generator.captured.clear();
    // The path starts at the right end of the ellipse, half way down its height. Here y stays
    // negative: -5 + 4 / 2 = -3. In the upward case below it is turned first: 5 + 2 = 7.
    device.ellipse(SRect(0, -500, 1000, 400), 0xFFFFFFFEu, 0xFFFFFFFEu);
    EXPECT_EQ(output().substr(0, output().find('\n')), at(device, 10, -3) + " m");
    device.generator.captured.clear();
    device.ellipse(SRect(0, -500, 1000, 400, true), 0xFFFFFFFEu, 0xFFFFFFFEu);
    EXPECT_EQ(output().substr(0, output().find('\n')), at(device, 10, 7) + " m");
}

TEST_F(SPdfDeviceTest, PenWidthCountsInMillimetres)
{
    // 3 mm is 8.50 points. The width is written on each call, even when unchanged, but neither -1
    // nor -2 writes a colour or alters the generator's drawing colour.
    device.setPen(0xFFFFFFFEu, 3, PS_SOLID);
    device.setPen(0xFFFFFFFFu, 3, PS_SOLID);
    EXPECT_EQ(output(), "8.50 w\n8.50 w\n");
    EXPECT_EQ(device.penWidth, 3);
    EXPECT_EQ(str(device.generator.drawColor), "0 G");
    device.setPen(0x00FF0000, 1, PS_SOLID);
    EXPECT_EQ(output(), "8.50 w\n8.50 w\n2.83 w\n0.000 0.000 1.000 RG\n");
}

TEST_F(SPdfDeviceTest, BoundsGrowByHalfThePen)
{
    // The line is 10 mm long and has no height. A margin of 1 mm on each side makes the bounds 12
    // by 2, starting at -1.
    device.line(0, 0, 1000, 0, 0);
    SRectFloat r = device.getRect();
    EXPECT_FLOAT_EQ(r.x, -1);
    EXPECT_FLOAT_EQ(r.y, -1);
    EXPECT_FLOAT_EQ(r.width, 12);
    EXPECT_FLOAT_EQ(r.height, 2);

    SPdfDevice wide;
    wide.open();
    wide.setPen(0, 4, PS_SOLID);
    // A 4 mm pen adds 2 mm on each side, so 10 by 5 becomes 14 by 9.
    wide.ellipse(SRect(0, 0, 1000, 500), 0, 0xFFFFFFFEu);
    r = wide.getRect();
    EXPECT_FLOAT_EQ(r.x, -2);
    EXPECT_FLOAT_EQ(r.y, -2);
    EXPECT_FLOAT_EQ(r.width, 14);
    EXPECT_FLOAT_EQ(r.height, 9);
    // The bounds become the union of both shapes: the rectangle ends at 30 + 2 = 32, and measured
    // from -2 that is 34.
    wide.rectangle(SRect(2000, 2000, 1000, 1000), 0, 0xFFFFFFFEu);
    r = wide.getRect();
    EXPECT_FLOAT_EQ(r.width, 34);
    EXPECT_FLOAT_EQ(r.height, 34);
}

TEST_F(SPdfDeviceTest, AWindowThatPaintsNothingGivesNothing)
{
    PaintedWindow window;
    // Both arguments start with old values to show that they are replaced even when nothing is
    // painted, which still counts as success.
    SString text = "alt";
    SRectFloat rect(1, 2, 3, 4);
    EXPECT_TRUE(window.paintToPdf(text, rect));
    EXPECT_EQ(str(text), "");
    EXPECT_EQ(rect.width, -1);

    bool foreign = false;
    // The flag holds only while paintToPdf runs, so it is read inside the callback. Keeping it in
    // a local also proves that the callback was called.
    window.paint = [&](SPainter& p) {
        foreign = window.isPaintingForeign();
        EXPECT_EQ(p.typeLetter, 'p');
    };
    window.paintToPdf(text, rect);
    EXPECT_TRUE(foreign);
    EXPECT_FALSE(window.isPaintingForeign());
}

TEST_F(SPdfDeviceTest, AWindowPaintedIntoAPageShowsItsShapes)
{
    for (const char* tool : {"qpdf", "pdftoppm"})
        if (!haveTool(tool))
            GTEST_SKIP() << tool << " is not installed (Debian packages qpdf and poppler-utils)";
    PaintedWindow window;
    window.paint = [](SPainter& p) {
        p.setPen(0, 1, PS_SOLID);
        p.rectangle(SRect(2000, 3000, 6000, 3000), 0, 0x0000FF);          // red, 20..80 x 30..60 mm
        p.ellipse(SRect(10000, 3000, 6000, 3000), 0, 0xFF0000);           // blue, 100..160 x 30..60 mm
        p.ellipse(SRect(2000, -10000, 6000, 3000, true), 0xFFFFFFFFu, 0x00FF00);   // green, 20..80 x 100..130
        p.roundRect(SRect(10000, -10000, 6000, 3000), SSize(1000, 1000), 0, 0x00FFFF);   // yellow
        p.line(2000, -15000, 16000, -15000, 0);
        p.drawText(SRect(2000, 16000, 5000, 1000), "kein Text", "lt");
    };
    SString operators;
    SRectFloat bounds;
    ASSERT_TRUE(window.paintToPdf(operators, bounds));
    // The shapes span 20 to 160 mm across and 30 to 150 mm down, the line being the lowest. The 1
    // mm pen adds a whole millimetre on each side, not half. The text at 160 mm leaves the bounds
    // alone because it draws nothing.
    EXPECT_FLOAT_EQ(bounds.x, 19);
    EXPECT_FLOAT_EQ(bounds.y, 29);
    EXPECT_FLOAT_EQ(bounds.getRight(), 161);
    EXPECT_FLOAT_EQ(bounds.getBottom(), 151);

    SPdfGen pdf;
    pdf.init("P", "A4", "mm");
    pdf.addPage();
    // The colours checked below are looked up at the same millimetres the window painted at, so
    // the content must be placed without shift or scaling.
    pdf.placeContent(operators, 1, 1, 0, 0);
    std::string path = folder.file("window.pdf");
    ASSERT_TRUE(pdf.output(path.c_str(), 0));
    ToolRun check = run("qpdf --check '" + path + "'", folder);
    // qpdf returns 0 only when it finds neither errors nor warnings.
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;

    const int dpi = 50;
    std::string prefix = folder.file("page");
    ToolRun render = run("pdftoppm -r " + std::to_string(dpi) + " -singlefile '" + path + "' '" + prefix + "'", folder);
    EXPECT_EQ(render.err, "");
    // With -singlefile, pdftoppm adds just the extension to the prefix, without a page number.
    Image page = readPpm(prefix + ".ppm");
    // An image that could not be read has no pixels, and looking up a colour in it would read
    // outside the buffer.
    ASSERT_GT(page.width, 0);
    using Rgb = std::array<int, 3>;
    EXPECT_EQ(page.at(50, 45, dpi), (Rgb{255, 0, 0}));
    EXPECT_EQ(page.at(130, 45, dpi), (Rgb{0, 0, 255}));
    // Inside the ellipse's bounding box but near its corner, so a plain rectangle drawn instead
    // would be noticed.
    EXPECT_EQ(page.at(101, 31, dpi), (Rgb{255, 255, 255}));   // outside the blue ellipse's curve
    // The upward ellipse was given y = -10000 and must appear 100 mm down, with its centre at 100
    // + 15 = 115.
    EXPECT_EQ(page.at(50, 115, dpi), (Rgb{0, 255, 0}));
    EXPECT_EQ(page.at(130, 115, dpi), (Rgb{255, 255, 0}));
    EXPECT_EQ(page.at(90, 45, dpi), (Rgb{255, 255, 255}));
    EXPECT_EQ(page.at(50, 170, dpi), (Rgb{255, 255, 255}));
}
