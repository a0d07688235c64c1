// Drawing operators: the exact content lines of colours, line styles, paths and shapes, and
// where they go (open page, captured text, nowhere outside a page).
#include "Presenter.h"
#include "SError.h"
#include "SLanguage.h"
#include "SPdfGen.h"
#include "SStringText.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

int countOf(const std::string& text, const std::string& needle)
{
    int n = 0;
    // The search resumes one character after the last match, so overlapping matches count too:
    // "aa" is found twice in "aaa".
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// What addPage writes at the top of a page while no width or colour has been set: the line cap,
// then the default width of 0.567 pt, rounded to 0.57.
const std::string kPageStart = "2 J\n0.57 w\n";

// Keeps a scripted presenter installed, so a message box becomes a counted call instead of a
// window. The members are built in this order and destroyed in reverse: presenter must exist
// before installed refers to it, and must outlive it.
class SPdfDrawTest : public ::testing::Test {
protected:
    // The lines that op writes on a fresh first page of an A4 portrait document.
    std::string drawn(const std::function<void(SPdfGen&)>& op, const char* unit = "pt")
    {
        // A new document for each call keeps colours, widths and styles set by one case from
        // showing up in the next one.
        SPdfGen pdf;
        pdf.init("P", "A4", unit);
        pdf.addPage();
        op(pdf);
        // Pages are numbered from 1. The text is read without calling close(), so it is still the
        // plain operator lines, although compression is on by default.
        std::string content = str(pdf.pages.getAt(1));
        // EXPECT, because ASSERT_EQ contains a bare return and does not compile in a function that
        // returns a string. If the content is shorter than the prefix, the substr below throws
        // std::out_of_range.
        EXPECT_EQ(content.substr(0, kPageStart.size()), kPageStart);
        return content.substr(kPageStart.size());
    }

    SLanguage language;
    SError error;
    ScriptedPresenter presenter;
    ScopedPresenter installed{presenter};
};

} // namespace

TEST_F(SPdfDrawTest, OperatorLines)
{
    // unit decides how op's lengths are scaled, while lines are in points with y counted from the
    // bottom edge of the page.
    struct Case {
        const char* name;
        const char* unit;
        std::function<void(SPdfGen&)> op;
        std::string lines;
    };
    // A y value becomes 841.89 minus y times the scale, and a height turns negative because it
    // runs downwards. In mm the scale is 72/25.4, so rect(10, 20, 100, 50) starts at 28.35 and
    // 841.89 - 56.69 = 785.20, with the sides 283.46 and -141.73. Colour parts are divided by 255:
    // 128 gives 0.502. A colour given as one number has red in its lowest byte, so 0x0000FF is
    // red, and -2 writes no colour line. Unknown caps and joins write no line, bad dash entries
    // are skipped, and a dash left empty also resets the phase to 0.
    const Case cases[] = {
        {"rect in mm", "mm", [](SPdfGen& p) { p.rect(10, 20, 100, 50, ""); }, "28.35 785.20 283.46 -141.73 re S\n"},
        {"line width 0.2 mm", "mm", [](SPdfGen& p) { p.setLineWidth(0.2f); }, "0.57 w\n"},
        {"integer line width", "pt", [](SPdfGen& p) { p.setLineWidth(2); }, "2.00 w\n"},
        {"rect fill", "pt", [](SPdfGen& p) { p.rect(0, 0, 10, 10, "F"); }, "0.00 841.89 10.00 -10.00 re f\n"},
        {"rect FD", "pt", [](SPdfGen& p) { p.rect(0, 0, 10, 10, "FD"); }, "0.00 841.89 10.00 -10.00 re B\n"},
        {"rect DF", "pt", [](SPdfGen& p) { p.rect(0, 0, 10, 10, "DF"); }, "0.00 841.89 10.00 -10.00 re B\n"},
        {"black", "pt", [](SPdfGen& p) { p.setDrawColor(0, 0, 0); }, "0.000 G\n"},
        {"grey by g -1", "pt", [](SPdfGen& p) { p.setDrawColor(0, -1, 0); }, "0.000 G\n"},
        {"grey", "pt", [](SPdfGen& p) { p.setDrawColor(128); }, "0.502 G\n"},
        {"red", "pt", [](SPdfGen& p) { p.setDrawColor(255, 0, 0); }, "1.000 0.000 0.000 RG\n"},
        {"fill blue", "pt", [](SPdfGen& p) { p.setFillColor(0, 0, 255); }, "0.000 0.000 1.000 rg\n"},
        {"fill grey", "pt", [](SPdfGen& p) { p.setFillColor(51); }, "0.200 g\n"},
        {"text colour writes nothing", "pt", [](SPdfGen& p) { p.setTextColor(1, 2, 3); }, ""},
        {"moveTo", "pt", [](SPdfGen& p) { p.moveTo(10, 20); }, "10.00 821.89 m\n"},
        {"lineTo", "pt", [](SPdfGen& p) { p.lineTo(30, 40); }, "30.00 801.89 l\n"},
        {"lineTo with operator", "pt", [](SPdfGen& p) { p.lineTo(30, 40, "S"); }, "30.00 801.89 l S\n"},
        {"curveTo", "pt", [](SPdfGen& p) { p.curveTo(1, 2, 3, 4, 5, 6); }, "1.00 839.89 3.00 837.89 5.00 835.89 c\n"},
        {"line", "pt", [](SPdfGen& p) { p.line(0, 0, 10, 10); }, "0.00 841.89 m\n10.00 831.89 l S\n"},
        {"curve", "pt", [](SPdfGen& p) { p.curve(0, 0, 1, 1, 2, 2, 3, 3, "S"); },
         "0.00 841.89 m\n1.00 840.89 2.00 839.89 3.00 838.89 c S\n"},
        {"line style", "mm", [](SPdfGen& p) { p.setLineStyle(0.5f, "round", "bevel", "3,1.5", 0, 0x0000FF); },
         "1.42 w\n1 J\n2 j\n[3.00 1.5] 0.00 d\n1.000 0.000 0.000 RG\n"},
        {"solid line style", "pt", [](SPdfGen& p) { p.setLineStyle(1, "butt", "miter", "", 0, -2); },
         "1.00 w\n0 J\n0 j\n[] 0.00 d\n"},
        {"square cap, round join, green", "pt", [](SPdfGen& p) { p.setLineStyle(1, "square", "round", "1", 0, 0x00FF00); },
         "1.00 w\n2 J\n1 j\n[1.00] 0.00 d\n0.000 1.000 0.000 RG\n"},
        {"unknown cap and join, junk in the dash", "pt",
         [](SPdfGen& p) { p.setLineStyle(1, "flat", "sharp", "2, x,,4 ,-1,1.2.3", 1.5f, -2); },
         "1.00 w\n[2.00 4.00] 1.50 d\n"},
        {"empty cap and join, dash of junk only", "pt", [](SPdfGen& p) { p.setLineStyle(1, "", "", "x", 3, -2); },
         "1.00 w\n[] 0.00 d\n"},
        {"line style record", "pt",
         [](SPdfGen& p) {
             // The record takes its values in the same order as the setLineStyle call with
             // separate arguments, and gives the same sequence of lines: width, cap, join, dash
             // and phase.
             SPdfLineStyle s;
             s.set(2, "round", "round", "4,2", 1, -2);
             p.setLineStyle(s);
         },
         "2.00 w\n1 J\n1 j\n[4.00 2.00] 1.00 d\n"},
        {"ellipse", "pt", [](SPdfGen& p) { p.ellipse(100, 100, 10, 20, "F"); },
         "110.00 741.89 m\n"
         "110.00 752.94 105.52 761.89 100.00 761.89 c\n"
         "94.48 761.89 90.00 752.94 90.00 741.89 c\n"
         "90.00 730.84 94.48 721.89 100.00 721.89 c\n"
         "105.52 721.89 110.00 730.84 110.00 741.89 c f\n"},
        {"square-cornered rect", "pt",
         [](SPdfGen& p) { p.roundedRect(10, 10, 100, 50, 20, 10, SPdfLineStyle(), "0000", "", -2); },
         "20.00 831.89 m\n100.00 831.89 l\n110.00 831.89 l\n110.00 786.89 l\n110.00 781.89 l\n20.00 781.89 l\n"
         "10.00 781.89 l\n10.00 826.89 l\n10.00 831.89 l\n20.00 831.89 l S\n"},
        {"filled polygon", "pt",
         [](SPdfGen& p) {
             // Three points give three edges: the path returns to the first point by an explicit
             // line, and the fill operator then stands on a line of its own.
             SPointFloatList points;
             points.add(0, 0);
             points.add(10, 0);
             points.add(10, 10);
             SPdfLineStyleList styles;
             // The list takes the dash before the join, whereas setLineStyle and
             // SPdfLineStyle::set take the join first. Both are strings, so the compiler does not
             // notice when they are swapped.
             styles.add(5, "round", "", "round", 0, 0x00FF00);   // ignored when only filling
             p.polygon(points, styles, "F", 0x0000FF);
         },
         "1.000 0.000 0.000 rg\n0.00 841.89 m\n10.00 841.89 l\n10.00 831.89 l\n0.00 841.89 l\nf\n"},
        {"outlined polygon with one style", "pt",
         [](SPdfGen& p) {
             // Two points still give a line back to the start. With a single style the outline is
             // one path with one S at the end, not a path per edge.
             SPointFloatList points;
             points.add(0, 0);
             points.add(10, 0);
             SPdfLineStyleList styles;
             styles.add(1, "butt", "", "miter", 0, -2);
             p.polygon(points, styles, "", 0x0000FF);   // stroke only: the fill colour is not set
         },
         "1.00 w\n0 J\n0 j\n[] 0.00 d\n0.00 841.89 m\n10.00 841.89 l\n0.00 841.89 l\nS\n"},
        {"empty polygon", "pt",
         [](SPdfGen& p) {
             // Without points not even the fill colour is written, although "FD" asks for filling.
             SPointFloatList points;
             SPdfLineStyleList styles;
             p.polygon(points, styles, "FD", 0);
         },
         ""},
        {"quarter sector", "pt", [](SPdfGen& p) { p.sector(100, 100, 10, 10, 0, 90); },
         "100.00 741.89 m 100.00 751.89 l S\n100.00 741.89 m 110.00 741.89 l S\n"
         "110.00 741.89 m 110.00 747.41 105.52 751.89 100.00 751.89 c S\n"},
        {"half sector", "pt", [](SPdfGen& p) { p.sector(100, 100, 10, 10, 0, 180); },
         "100.00 741.89 m 100.00 751.89 l S\n100.00 741.89 m 100.00 731.89 l S\n"
         "100.00 731.89 m 105.52 731.89 110.00 736.37 110.00 741.89 c 110.00 747.41 105.52 751.89 100.00 751.89 c S\n"},
        {"empty sector", "pt", [](SPdfGen& p) { p.sector(100, 100, 10, 10, 30, 30); },
         "100.00 741.89 m 105.00 750.55 l S\n100.00 741.89 m 105.00 750.55 l S\n"},
        {"placed content", "pt", [](SPdfGen& p) { p.placeContent("a\nb\n", 0.5f, 2, 10, 20); },
         "q\n0.50 0 0 2.00 10.00 20.00 cm\na\nb\nQ\n"},
    };
    // The case name is printed on failure, since the loop would otherwise not tell which entry
    // differed.
    for (const Case& c : cases)
        EXPECT_EQ(drawn(c.op, c.unit), c.lines) << c.name;
    // Unknown caps, joins and dash entries are passed over silently: none of the cases above
    // brings up a message box.
    EXPECT_EQ(presenter.callCount(), 0u);
}

TEST_F(SPdfDrawTest, RoundedCornersAndEdgeStylesAndLongArcs)
{
    // The 20 and 10 are the full width and height of the corner ellipse, so the radii are 10 and
    // 5. Each character of "1111" switches one corner to a curve.
    std::string round = drawn([](SPdfGen& p) { p.roundedRect(10, 10, 100, 50, 20, 10, SPdfLineStyle(), "1111", "F", -2); });
    EXPECT_EQ(countOf(round, " c"), 4);
    // The top right corner runs from (100, 831.89) to (110, 826.89). The control points lie 0.5523
    // of a radius along the tangents: 100 + 5.52 = 105.52 and 826.89 + 2.76 = 829.65.
    EXPECT_NE(round.find("105.52 831.89 110.00 829.65 110.00 826.89 c\n"), std::string::npos) << round;
    // The painting operator is appended to the last curve and gets no line of its own, unlike the
    // fill of a polygon.
    EXPECT_EQ(round.substr(round.size() - 4), "c f\n");

    // Two corners are rounded; the other two are drawn with straight lines and add nothing to the
    // count.
    std::string mixed = drawn([](SPdfGen& p) { p.roundedRect(10, 10, 100, 50, 20, 10, SPdfLineStyle(), "1010", "", -2); });
    EXPECT_EQ(countOf(mixed, " c"), 2);

    // Several line styles: the area is filled first, then every edge drawn with its own style.
    std::string edges = drawn([](SPdfGen& p) {
        SPointFloatList points;
        points.add(0, 0);
        points.add(10, 0);
        points.add(10, 10);
        SPdfLineStyleList styles;
        // As many styles as edges: the style at an index belongs to the edge that starts at the
        // point with the same index.
        styles.add(1, "butt", "", "miter", 0, 0x0000FF);
        styles.add(2, "round", "3", "round", 0, 0x00FF00);
        styles.add(3, "square", "", "bevel", 0, 0xFF0000);
        p.polygon(points, styles, "FD", 0x808080);
    });
    // rfind with position 0 can match at the very start only, so this is a prefix test. The fill
    // colour is written with three components even though they are equal, where setFillColor(51)
    // writes a single grey value.
    EXPECT_EQ(edges.rfind("0.502 0.502 0.502 rg\n0.00 841.89 m\n", 0), 0u) << edges;
    EXPECT_EQ(countOf(edges, "\nf\n"), 1);
    // Edges with styles of their own are separate paths, each stroked on its own, because a PDF
    // path is stroked with one style throughout.
    EXPECT_EQ(countOf(edges, " l S\n"), 3);
    // The third edge closes the polygon, from (10, 10) back to (0, 0), and carries the third
    // style: 0xFF0000 has its set byte in the blue place.
    EXPECT_NE(edges.find("3.00 w\n2 J\n2 j\n[] 0.00 d\n0.000 0.000 1.000 RG\n10.00 831.89 m\n0.00 841.89 l S\n"),
              std::string::npos)
        << edges;

    // An arc of three quarters; the end angle below the start goes round through 360.
    std::string wide = drawn([](SPdfGen& p) { p.sector(100, 100, 10, 10, 90, 0); });
    EXPECT_EQ(countOf(wide, " c"), 3);
    // A part of a quarter still takes one curve of its own.
    std::string small = drawn([](SPdfGen& p) { p.sector(100, 100, 10, 10, 0, 30); });
    EXPECT_EQ(countOf(small, " c"), 1);
    // 0 to 360 is a full turn with four curves and must not collapse to nothing, as the equal
    // angles 30 and 30 do in the table above.
    std::string full = drawn([](SPdfGen& p) { p.sector(100, 100, 10, 10, 0, 360); });
    EXPECT_EQ(countOf(full, " c"), 4);
}

TEST_F(SPdfDrawTest, ColoursAndWidthBeforeTheFirstPageOpenIt)
{
    SPdfGen pdf;
    pdf.init();
    pdf.setDrawColor(255, 0, 0);
    pdf.setFillColor(0, 0, 255);
    pdf.setLineWidth(1.0f);
    pdf.rect(0, 0, 1, 1, "");   // no page: dropped, not written into the file structure
    pdf.line(0, 0, 1, 1);
    EXPECT_EQ(pdf.buffer.getSize(), 9);   // "%PDF-1.3\n"
    pdf.addPage();
    // The settings made without a page are remembered and written when the page opens. The width
    // of 1 mm comes out as 72/25.4 = 2.83 pt.
    EXPECT_EQ(str(pdf.pages.getAt(1)), "2 J\n2.83 w\n1.000 0.000 0.000 RG\n0.000 0.000 1.000 rg\n");
    EXPECT_EQ(pdf.colorFlag, 1);
}

TEST_F(SPdfDrawTest, LineStyleWidthHoldsOnlyOnItsPage)
{
    SPdfGen pdf;
    pdf.init();
    pdf.addPage();
    pdf.setLineStyle(1.0f, "butt", "miter", "", 0, -2);
    // setLineStyle writes its width to the page but leaves the lineWidth member alone. addPage
    // starts a page from that member, so the second page is back at 0.57, whereas a width set by
    // setLineWidth is carried along.
    EXPECT_FLOAT_EQ(pdf.lineWidth, 0.567f / pdf.scale);
    pdf.addPage();
    EXPECT_EQ(str(pdf.pages.getAt(2)), "2 J\n0.57 w\n");
}

TEST_F(SPdfDrawTest, CaptureModeTakesShapesAndColours)
{
    SPdfGen pdf;
    pdf.init("P", "A4", "pt");
    pdf.addPage();
    // While this flag is set, drawing lines go to captured instead of the page.
    pdf.capture = 1;
    pdf.setDrawColor(255, 0, 0);
    pdf.rect(0, 0, 10, 10, "F");
    pdf.out("text line", 1);   // text output vanishes while capturing
    pdf.capture = 0;
    // Switching the flag off leaves the captured text in place, ready to be put on a page.
    EXPECT_EQ(str(pdf.captured), "1.000 0.000 0.000 RG\n0.00 841.89 10.00 -10.00 re f\n");
    EXPECT_EQ(str(pdf.pages.getAt(1)), kPageStart);

    // The captured lines are copied unchanged, still in page coordinates. The matrix scales them
    // about the lower left corner, so the rectangle's top at 841.89 appears at about 420.95. The q
    // and Q around them keep the matrix and the red stroke colour from reaching later content.
    pdf.placeContent(pdf.captured, 0.5f, 0.5f, 0, 0);
    EXPECT_EQ(str(pdf.pages.getAt(1)),
              kPageStart + "q\n0.50 0 0 0.50 0.00 0.00 cm\n1.000 0.000 0.000 RG\n0.00 841.89 10.00 -10.00 re f\nQ\n");

    // Capturing works without a page as well.
    SPdfGen blank;
    blank.init("P", "A4", "pt");
    blank.capture = 1;
    blank.line(0, 0, 1, 1);
    EXPECT_EQ(str(blank.captured), "0.00 841.89 m\n1.00 840.89 l S\n");
    // Only the 9 bytes of the version line are there: a line drawn without a page reaches captured
    // but not the file.
    EXPECT_EQ(blank.buffer.getSize(), 9);
}

TEST_F(SPdfDrawTest, DrawingAfterCloseChangesNothing)
{
    SPdfGen pdf;
    pdf.init();
    pdf.addPage();
    pdf.close();
    // The finished file must not grow, since its cross-reference table holds byte offsets.
    int size = pdf.buffer.getSize();
    pdf.setDrawColor(255, 0, 0);
    pdf.setLineWidth(3.0f);
    pdf.ellipse(10, 10, 5, 5, "");
    pdf.setLineStyle(1, "butt", "miter", "1,1", 0, 0);
    EXPECT_EQ(pdf.buffer.getSize(), size);
}

TEST_F(SPdfDrawTest, NumbersAreRoundedLikePrintf)
{
    struct Case {
        double value;
        int decimals;
        std::string text;
    };
    // 1.005 and 2.675 have no exact double and are stored slightly below, so they round down to
    // 1.00 and 2.67. A small negative value keeps its sign as "-0.00".
    const Case cases[] = {
        {0, 2, "0.00"},      {1.005, 2, "1.00"},       {2.675, 2, "2.67"},   {-141.7323, 2, "-141.73"},
        {0.50196, 3, "0.502"}, {1234567.891, 2, "1234567.89"}, {-0.001, 2, "-0.00"}, {785.197, 2, "785.20"},
    };
    for (const Case& c : cases) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.*f", c.decimals, c.value);
        // The two checks together tie number() to printf: it must give the written text, and
        // printf must give that same text.
        EXPECT_EQ(str(SPdfGen::number(c.value, c.decimals)), c.text) << c.value;
        EXPECT_EQ(c.text, expected) << c.value;
    }
}
