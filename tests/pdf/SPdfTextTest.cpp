// Text layout of the generator: the operators of text and cells, borders, fills, underline,
// line breaking and justification, page breaks, the current position, tables and links.
// Documents in points, so that the written numbers are the user units.
#include "Presenter.h"
#include "SError.h"
#include "SLanguage.h"
#include "SPdfGen.h"
#include "SStringText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

size_t countIn(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}
bool hasText(const std::string& text, const std::string& needle) { return text.find(needle) != std::string::npos; }

// What a page holds after its set-up lines and the font selection.
const std::string kPageStart = "2 J\n0.57 w\nBT /F1 12.00 Tf ET\n";

class SPdfTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pdf.init("P", "A4", "pt");
        pdf.setCompression(0);
        pdf.fontPath = (std::string(ZENTRIM_SOURCE_DIR) + "/resources/").c_str();
    }
    // A page with Helvetica 12; returns the content written after that.
    void start()
    {
        pdf.addPage();
        pdf.setFont("helvetica", "", 12);
        ASSERT_EQ(page(1), kPageStart);
    }
    std::string page(int n) { return str(pdf.pages.getAt(n)); }
    std::string written(int n = 1)
    {
        std::string p = page(n);
        return n == 1 ? p.substr(kPageStart.size()) : p;
    }

    SLanguage language;
    SError error;
    ScriptedPresenter presenter;
    ScopedPresenter installed{presenter};
    SPdfGen pdf;
};

} // namespace

TEST_F(SPdfTextTest, TextIsEscapedUnderlinedAndColoured)
{
    start();
    // Helvetica: a and b 556, the parentheses 333 each: 1778 / 1000 * 12 = 21.336.
    EXPECT_FLOAT_EQ(pdf.getStringWidth("a(b)"), 1778 * 12 / 1000.0f);
    pdf.text(10, 20, "a(b)");
    pdf.setFont("helvetica", "U", 12);
    pdf.text(10, 20, "a(b)");
    pdf.text(10, 40, "");   // underline only under some text
    pdf.setFont("helvetica", "", 12);
    pdf.setTextColor(255, 0, 0);
    pdf.text(10, 20, "rot");
    EXPECT_EQ(written(), "BT 10.00 821.89 Td (a\\(b\\)) Tj ET\n"
                         "BT 10.00 821.89 Td (a\\(b\\)) Tj ET 10.00 820.69 21.34 -0.60 re f\n"
                         "BT 10.00 801.89 Td () Tj ET\n"
                         "q 1.000 0.000 0.000 rg BT 10.00 821.89 Td (rot) Tj ET Q\n");
    EXPECT_EQ(presenter.callCount(), 0u);
}

TEST_F(SPdfTextTest, CellBordersFillsAlignmentAndPosition)
{
    start();
    struct Case {
        const char* border;
        int fill;
        const char* align;
        const char* text;
        std::string expected;
    };
    // A cell 50 x 20 at (100, 100); the text "ab" is 1112 / 1000 * 12 = 13.344 wide, the
    // cell margin 2.835, the baseline at 100 + 10 + 0.3 * 12 = 113.6.
    const Case cases[] = {
        {"LR", 0, "", "", "100.00 741.89 m 100.00 721.89 l S 150.00 741.89 m 150.00 721.89 l S "},
        {"1", 1, "", "", "100.00 741.89 50.00 -20.00 re B "},
        {"1", 0, "", "", "100.00 741.89 50.00 -20.00 re S "},
        {"0", 1, "", "", "100.00 741.89 50.00 -20.00 re f "},
        {"TB", 1, "", "", "100.00 741.89 50.00 -20.00 re f 100.00 741.89 m 150.00 741.89 l S "
                          "100.00 721.89 m 150.00 721.89 l S "},
        {"0", 0, "", "ab", "BT 102.83 728.29 Td (ab) Tj ET"},
        {"0", 0, "C", "ab", "BT 118.33 728.29 Td (ab) Tj ET"},
        {"0", 0, "R", "ab", "BT 133.82 728.29 Td (ab) Tj ET"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.border) + "/" + c.align + "/" + c.text);
        pdf.pages.getAt(1) = "";
        pdf.setXY(100, 100);
        pdf.cell(50, 20, c.text, c.border, 0, c.align, c.fill);
        EXPECT_EQ(page(1), c.expected + "\n");
        EXPECT_FLOAT_EQ(pdf.getX(), 150);
        EXPECT_FLOAT_EQ(pdf.getY(), 100);
        EXPECT_FLOAT_EQ(pdf.lastHeight, 20);
    }

    // ln 1: to the left margin of the next line; ln 2: straight below; w 0: to the margin.
    pdf.setXY(100, 100);
    pdf.cell(50, 20, "", "0", 1);
    EXPECT_FLOAT_EQ(pdf.getX(), pdf.leftMargin);
    EXPECT_FLOAT_EQ(pdf.getY(), 120);
    pdf.setXY(100, 100);
    pdf.cell(50, 20, "", "0", 2);
    EXPECT_FLOAT_EQ(pdf.getX(), 100);
    EXPECT_FLOAT_EQ(pdf.getY(), 120);
    pdf.pages.getAt(1) = "";
    pdf.setXY(100, 100);
    pdf.cell(0, 20, "", "1");
    EXPECT_EQ(page(1), "100.00 741.89 466.93 -20.00 re S \n");

    // Different fill and text colours wrap the text in its own colour.
    pdf.pages.getAt(1) = "";
    pdf.setFillColor(0, 0, 255);
    pdf.setXY(100, 100);
    pdf.cell(50, 20, "ab", "0", 0, "", 1);
    EXPECT_EQ(page(1), "0.000 0.000 1.000 rg\n"
                       "100.00 741.89 50.00 -20.00 re f q 0 g BT 102.83 728.29 Td (ab) Tj ET Q\n");
}

TEST_F(SPdfTextTest, PositionsCountFromTheFarEdgesWhenNegative)
{
    start();
    pdf.setX(-20);
    EXPECT_FLOAT_EQ(pdf.getX(), 595.28f - 20);
    pdf.setY(-15);
    EXPECT_FLOAT_EQ(pdf.getY(), 841.89f - 15);
    EXPECT_FLOAT_EQ(pdf.getX(), pdf.leftMargin);
    pdf.setXY(-30, 40);
    EXPECT_FLOAT_EQ(pdf.getX(), 595.28f - 30);
    EXPECT_FLOAT_EQ(pdf.getY(), 40);
    pdf.cell(10, 7);
    pdf.newLine();
    EXPECT_FLOAT_EQ(pdf.getX(), pdf.leftMargin);
    EXPECT_FLOAT_EQ(pdf.getY(), 47);
    pdf.newLine(3);
    EXPECT_FLOAT_EQ(pdf.getY(), 50);
    EXPECT_FLOAT_EQ(pdf.getPrintableWidth(), 595.28f - 2 * 28.35f);
}

TEST_F(SPdfTextTest, CellsBreakThePageButNeverInTheFooter)
{
    start();
    pdf.setXY(100, pdf.pageBreakTrigger - 10);
    pdf.inFooter = 1;
    pdf.cell(20, 20, "unten");
    EXPECT_EQ(pdf.getPage(), 1);
    pdf.inFooter = 0;

    // Word spacing is switched off at the end of the page and on again on the next one.
    pdf.wordSpacing = 1.5f;
    pdf.setXY(100, pdf.pageBreakTrigger - 10);
    pdf.cell(20, 20, "neu");
    EXPECT_EQ(pdf.getPage(), 2);
    EXPECT_TRUE(hasText(page(1), "0 Tw\n"));
    EXPECT_EQ(page(2), kPageStart + "1.500 Tw\nBT 102.83 799.94 Td (neu) Tj ET\n");
    EXPECT_FLOAT_EQ(pdf.getX(), 120);

    pdf.setAutoPageBreak(0);
    pdf.setY(-5);
    pdf.cell(20, 20, "aus");
    EXPECT_EQ(pdf.getPage(), 2);
    pdf.setAutoPageBreak(1, 56.7f);
    pdf.checkPageBreak(1000);
    EXPECT_EQ(pdf.getPage(), 3);
}

TEST_F(SPdfTextTest, MultiCellBreaksJustifiesAndFramesLines)
{
    start();
    // An empty text is one empty cell and no line; framed by "1", its one line has all
    // four sides.
    pdf.setXY(100, 100);
    EXPECT_EQ(pdf.multiCell(50, 10, "", "1"), 0);
    EXPECT_EQ(written(), "100.00 741.89 m 100.00 731.89 l S 100.00 741.89 m 150.00 741.89 l S "
                         "150.00 741.89 m 150.00 731.89 l S 100.00 731.89 m 150.00 731.89 l S \n");
    EXPECT_EQ(pdf.countLines("", 50), 1);

    // A word longer than the cell is split between characters; every line is framed at
    // the sides, the first at the top, the last at the bottom.
    pdf.pages.getAt(1) = "";
    pdf.setXY(100, 100);
    // 30 - 2 * 2.835 leaves 24.33 points: four W of 11.3 are too wide, two fit.
    EXPECT_EQ(pdf.multiCell(30, 10, "WWWWW", "1", "L"), 3);
    std::string lines = page(1);
    EXPECT_EQ(countIn(lines, "(WW)"), 2u);
    EXPECT_EQ(countIn(lines, "(W)"), 1u);
    EXPECT_EQ(countIn(lines, " l S "), 2u * 3 + 2);   // L and R on each line, T and B once
    EXPECT_EQ(pdf.getX(), pdf.leftMargin);
    EXPECT_FLOAT_EQ(pdf.getY(), 130);
    EXPECT_EQ(pdf.countLines("WWWWW", 30), 3);
    EXPECT_EQ(pdf.countLines("a\nb\n", 30), 2);   // one trailing line feed is ignored

    // Justified: broken lines get word spacing, the last line and the end reset it.
    pdf.pages.getAt(1) = "";
    pdf.setXY(100, 100);
    int n = pdf.multiCell(120, 10, "eins zwei drei vier fuenf sechs sieben acht neun zehn elf", "0", "J");
    EXPECT_GT(n, 2);
    std::string justified = page(1);
    EXPECT_EQ(countIn(justified, " Tw\n"), size_t(n - 1) + 1);
    EXPECT_FALSE(hasText(justified, "\n0.000 Tw\n"));          // every broken line has spacing
    EXPECT_EQ(countIn(justified, "\n0 Tw\n"), 1u);            // reset before the last line
    EXPECT_GT(justified.find("BT", justified.find("\n0 Tw\n")), justified.find("\n0 Tw\n"));
    EXPECT_FLOAT_EQ(pdf.wordSpacing, 0);
    EXPECT_EQ(presenter.callCount(), 0u);
}

TEST_F(SPdfTextTest, WriteFlowsOnFromWhereItStopped)
{
    start();
    pdf.setXY(50, 100);
    pdf.write(14, "Hallo ");
    float after = pdf.getX();
    EXPECT_FLOAT_EQ(after, 50 + pdf.getStringWidth("Hallo "));
    pdf.write(14, "Welt");
    std::string p = written();
    EXPECT_TRUE(hasText(p, "BT 52.83 ")) << p;
    EXPECT_TRUE(hasText(p, "BT " + str(SPdfGen::number(after + pdf.cellMargin, 2)) + " ")) << p;
    EXPECT_FLOAT_EQ(pdf.getY(), 100);

    // A long text goes on at the left margin over the whole width.
    std::string words;
    for (int i = 0; i < 40; ++i)
        words += "Wort ";
    pdf.write(14, words.c_str());
    EXPECT_GT(pdf.getY(), 100);
    EXPECT_TRUE(hasText(written(), "BT " + str(SPdfGen::number(pdf.leftMargin + pdf.cellMargin, 2)) + " "));
}

TEST_F(SPdfTextTest, TextBeforeAnyFontShowsABoxAndWritesNothing)
{
    pdf.addPage();
    std::string before = page(1);
    pdf.text(10, 10, "ohne");
    pdf.cell(50, 10, "ohne", "1");
    EXPECT_EQ(pdf.multiCell(50, 10, "ohne", "1"), 0);
    pdf.write(10, "ohne");
    SStringList texts;
    texts.add("ohne");
    SNumList widths;
    widths.add(40);
    pdf.row(texts, widths);
    EXPECT_EQ(page(1), before);
    EXPECT_FALSE(hasText(page(1), "Tj"));
    ASSERT_EQ(presenter.callCount(), 5u);
    EXPECT_EQ(presenter.lastCall().caption, "Fehler !");
    EXPECT_EQ(presenter.lastCall().text, "No font set for the text: ohne");
    EXPECT_EQ(presenter.lastCall().flags, UINT(MB_ICONERROR));

    // Cells without text need no font.
    pdf.cell(50, 10, "", "1");
    EXPECT_TRUE(hasText(page(1), "re S"));
    EXPECT_EQ(presenter.callCount(), 5u);
}

TEST_F(SPdfTextTest, CaptureModeDropsTextAndCellsButKeepsShapes)
{
    start();
    pdf.capture = 1;
    pdf.text(10, 10, "weg");
    pdf.cell(50, 10, "weg", "1", 0, "", 1);
    pdf.rect(0, 0, 10, 10, "F");
    pdf.capture = 0;
    EXPECT_EQ(str(pdf.captured), "0.00 841.89 10.00 -10.00 re f\n");
    EXPECT_EQ(written(), "");
}

TEST_F(SPdfTextTest, TablesKeepTheirLastShortRow)
{
    start();
    SStringList texts;
    for (const char* t : {"a", "b", "c", "d", "e"})
        texts.add(t);
    SNumList widths;
    widths.add(40);
    widths.add(60);
    pdf.setXY(30, 100);
    pdf.table(2, texts, widths);
    std::string p = written();
    EXPECT_EQ(countIn(p, " re S\n"), 6u);   // three rows of two framed columns
    EXPECT_TRUE(hasText(p, "(e) Tj"));
    EXPECT_FLOAT_EQ(pdf.getY(), 115);

    // A row is as high as its tallest column: 5 units a line.
    pdf.pages.getAt(1) = "";
    SStringList tall;
    tall.add("eins zwei drei vier");
    tall.add("x");
    SNumList narrow;
    narrow.add(20);
    narrow.add(20);
    pdf.setXY(30, 200);
    pdf.row(tall, narrow);
    int lines = pdf.countLines("eins zwei drei vier", 20);
    EXPECT_GT(lines, 1);
    EXPECT_FLOAT_EQ(pdf.getY(), 200 + 5.0f * float(lines));
    EXPECT_TRUE(hasText(page(1), "30.00 641.89 20.00 " + str(SPdfGen::number(-5.0 * lines, 2)) + " re S\n"));
    EXPECT_TRUE(hasText(page(1), "50.00 641.89 20.00 "));
}

TEST_F(SPdfTextTest, LinkTargetsAreNumbersOnlyWhenAllDigits)
{
    struct Case {
        const char* target;
        bool number;
    };
    const Case cases[] = {{"1", true}, {"12", true}, {"0", false}, {"", false}, {"3d-printing.html", false},
                          {"12a", false}, {"-1", false}, {"https://example.org/", false}};
    for (const Case& c : cases)
        EXPECT_EQ(SPdfGen::isLinkNumber(c.target), c.number) << c.target;
}

TEST_F(SPdfTextTest, LinkAreasBecomeAnnotations)
{
    start();
    pdf.cell(40, 10, "intern", "0", 0, "", 0, "1");
    pdf.cell(40, 10, "extern", "0", 0, "", 0, "3d-printing.html");
    pdf.link(10, 100, 20, 10, "7");   // never set: left out
    pdf.addPage();
    pdf.setLink(1, 50);
    pdf.close();
    std::string doc(reinterpret_cast<const char*>(pdf.buffer.getBuffer()), size_t(pdf.buffer.getSize()));
    EXPECT_TRUE(hasText(doc, "/A <</S /URI /URI (3d-printing.html)>>>>")) << doc;
    EXPECT_TRUE(hasText(doc, "/Dest [5 0 R /XYZ 0 791.89 null]>>")) << doc;
    EXPECT_EQ(countIn(doc, "/Subtype /Link"), 2u);
    // The area lies over the text: from the cell's margin, as high as the font.
    const SPdfPageLink* area = pdf.pageLinks.getAt(0);
    EXPECT_FLOAT_EQ(area->x, 28.35f + 2.835f);
    EXPECT_FLOAT_EQ(area->width, pdf.getStringWidth("intern"));
    EXPECT_FLOAT_EQ(area->height, 12);
    EXPECT_EQ(area->page, 1);
}
