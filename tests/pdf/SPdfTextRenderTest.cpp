// A text document read by real PDF tools: qpdf's check, pdftotext's text and page count,
// pdftoppm's pixels with nothing on its stderr, and the link annotations in the raw objects.
#include "PdfTools.h"
#include "Presenter.h"
#include "SError.h"
#include "SLanguage.h"
#include "SPdfGen.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <string>

using namespace pdftest;

namespace {

using Rgb = std::array<int, 3>;

size_t count(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// The page number line at the bottom of the current page, written as a footer would.
void footerLine(SPdfGen& pdf)
{
    float keptX = pdf.getX();
    float keptY = pdf.getY();
    pdf.setAutoPageBreak(0);
    pdf.setY(-15);
    SString text;
    text.format("Seite %d von {nb}", pdf.getPage());
    pdf.cell(0, 10, text, "0", 0, "C");
    pdf.setAutoPageBreak(1, 20);
    pdf.setXY(keptX, keptY);
}

class SPdfTextRenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"qpdf", "pdftotext", "pdftoppm"})
            if (!haveTool(tool))
                GTEST_SKIP() << tool << " is not installed (Debian packages qpdf and poppler-utils)";
    }

    SLanguage language;
    SError error;
    ScriptedPresenter presenter;
    ScopedPresenter installed{presenter};
    TempFolder folder;
};

} // namespace

TEST_F(SPdfTextRenderTest, TextCellsFlowingTextAndLinks)
{
    SPdfGen pdf;
    pdf.init("P", "A4", "mm");
    pdf.setCompression(0);
    pdf.fontPath = (std::string(ZENTRIM_SOURCE_DIR) + "/resources/").c_str();
    pdf.addPage();
    pdf.setFont("helvetica", "", 10);
    footerLine(pdf);
    pdf.setFont("helvetica", "U", 14);
    pdf.text(20, 20, "Unterstrichen (mit Klammern)");
    pdf.setFont("helvetica", "", 12);

    // A red filled cell with a frame, a cell with side lines only, a link to page 2.
    pdf.setXY(20, 30);
    pdf.setFillColor(255, 0, 0);
    pdf.cell(60, 15, "Gefuellt", "1", 0, "C", 1);
    pdf.cell(60, 15, "Seiten", "LR", 1, "C");
    pdf.setXY(20, 50);
    pdf.cell(60, 10, "Zur zweiten Seite", "0", 0, "L", 0, "1");
    pdf.cell(60, 10, "Drucken in 3D", "0", 1, "L", 0, "https://example.org/3d-printing.html");
    pdf.setXY(20, 65);
    pdf.write(6, "Fliesstext beginnt hier ");
    pdf.write(6, "und geht weiter.");

    // A justified paragraph long enough to run over onto the second page.
    std::string paragraph;
    for (int i = 0; i < 90; ++i)
        paragraph += "Blocksatz mit vielen Woertern im Absatz " + std::to_string(i) + " ";
    pdf.setXY(20, 80);
    int lines = pdf.multiCell(170, 6, paragraph.c_str(), "1", "J");
    EXPECT_GT(lines, 40);
    ASSERT_EQ(pdf.getPage(), 2);
    footerLine(pdf);
    pdf.setLink(1, 20, 2);
    EXPECT_EQ(presenter.callCount(), 0u) << presenter.lastCall().text;

    std::string path = folder.file("text.pdf");
    ASSERT_TRUE(pdf.output(path.c_str(), 0));

    ToolRun check = run("qpdf --check '" + path + "'", folder);
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_EQ(check.err, "");

    ToolRun text = run("pdftotext -layout '" + path + "' -", folder);
    EXPECT_EQ(text.err, "");
    for (const char* expected : {"Unterstrichen (mit Klammern)", "Gefuellt", "Seiten", "Zur zweiten Seite",
                                 "Drucken in 3D", "Fliesstext beginnt hier und geht weiter.", "Absatz 0 ",
                                 "Absatz 89", "Seite 1 von 2", "Seite 2 von 2"})
        EXPECT_NE(text.out.find(expected), std::string::npos) << expected << "\n" << text.out;
    EXPECT_EQ(count(text.out, "\f"), 2u);   // two pages

    // Links: the annotation of page 1 jumps to page 2 (object 5), 20 mm below its top;
    // the other opens the address.
    ToolRun objects = run("qpdf --qdf --object-streams=disable '" + path + "' -", folder);
    EXPECT_EQ(objects.exitCode, 0);
    EXPECT_EQ(count(objects.out, "/Subtype /Link"), 2u);
    EXPECT_NE(objects.out.find("/URI (https://example.org/3d-printing.html)"), std::string::npos) << objects.out;
    std::string raw = TempFolder::read(path);
    EXPECT_NE(raw.find("/Dest [5 0 R /XYZ 0 785.20 null]"), std::string::npos);

    const int dpi = 50;
    std::string prefix = folder.file("page");
    ToolRun render = run("pdftoppm -r " + std::to_string(dpi) + " -f 1 -l 1 -singlefile '" + path + "' '" + prefix + "'",
                         folder);
    EXPECT_EQ(render.exitCode, 0);
    EXPECT_EQ(render.err, "");
    Image page = readPpm(prefix + ".ppm");
    ASSERT_GT(page.width, 0);
    EXPECT_EQ(page.at(24, 33, dpi), (Rgb{255, 0, 0}));          // inside the filled cell
    EXPECT_EQ(page.at(50, 100, dpi)[0], page.at(50, 100, dpi)[1]); // no colour in the text area
    EXPECT_EQ(page.at(200, 150, dpi), (Rgb{255, 255, 255}));     // beyond the right margin
}
