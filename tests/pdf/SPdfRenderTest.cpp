// Documents written by the generator, checked by real PDF readers: qpdf's structure check,
// pdfinfo's page sizes and pdftoppm's rendering (its stderr must stay empty, since it exits
// 0 even on syntax errors), and the same bytes under a German and the C locale.
#include "Presenter.h"
#include "SError.h"
#include "SLanguage.h"
#include "SPdfGen.h"
#include "PdfTools.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace pdftest;

namespace {

// Every shape, line style and colour the generator draws, on two pages.
void drawShapes(SPdfGen& pdf, int compress)
{
    pdf.init("P", "A4", "mm");
    pdf.setCompression(compress);
    pdf.setTitle("Formen (alle)");
    pdf.addPage();
    pdf.setFillColor(255, 0, 0);
    pdf.rect(10, 10, 50, 30, "F");                           // red block
    pdf.setFillColor(0, 0, 255);
    pdf.setDrawColor(0, 0, 0);
    pdf.ellipse(120, 30, 25, 15, "FD");                      // blue ellipse, black outline
    pdf.setLineStyle(0.5f, "round", "bevel", "3,1.5", 0, 0x008000);
    pdf.line(10, 60, 190, 60);                               // dashed green line
    pdf.curve(10, 70, 60, 90, 140, 50, 190, 70);
    pdf.setLineStyle(1, "square", "miter", "", 0, 0);
    pdf.roundedRect(10, 100, 80, 40, 10, 10, SPdfLineStyle(), "1111", "DF", -2);
    SPointFloatList points;
    points.add(120, 100);
    points.add(190, 110);
    points.add(150, 150);
    SPdfLineStyleList styles;
    pdf.polygon(points, styles, "F", 0x00C000);              // green triangle
    SPdfLineStyleList edges;
    edges.add(0.3f, "butt", "", "miter", 0, 0x0000FF);
    edges.add(0.6f, "round", "2,1", "round", 0, 0x00FF00);
    edges.add(0.9f, "square", "", "bevel", 0, 0xFF0000);
    SPointFloatList triangle;
    triangle.add(20, 160);
    triangle.add(80, 160);
    triangle.add(50, 200);
    pdf.polygon(triangle, edges, "FD", 0x00FFFF);
    pdf.setLineWidth(0.2f);
    pdf.sector(140, 200, 30, 30, 20, 250);
    pdf.addPage("L");
    pdf.setFillColor(0, 128, 0);
    pdf.rect(100, 50, 60, 40, "F");
    pdf.capture = 1;
    pdf.rect(0, 0, 20, 20, "F");
    pdf.capture = 0;
    pdf.placeContent(pdf.captured, 1, 1, 200, -150);
}

class SPdfRenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"qpdf", "pdfinfo", "pdftoppm"})
            if (!haveTool(tool))
                GTEST_SKIP() << tool << " is not installed (Debian packages qpdf and poppler-utils)";
    }

    std::string write(SPdfGen& pdf, const std::string& name)
    {
        std::string path = folder.file(name);
        EXPECT_TRUE(pdf.output(path.c_str(), 0));
        return path;
    }

    // qpdf finds nothing wrong; pdftoppm renders page n without a word on stderr.
    void checkReadable(const std::string& path)
    {
        ToolRun check = run("qpdf --check '" + path + "'", folder);
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
        EXPECT_NE(check.out.find("No syntax or stream encoding errors found"), std::string::npos) << check.out;
        EXPECT_EQ(check.err, "");
    }

    Image render(const std::string& path, int page, int dpi)
    {
        std::string prefix = folder.file("page");
        ToolRun r = run("pdftoppm -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " + std::to_string(page) +
                        " -singlefile '" + path + "' '" + prefix + "'",
                    folder);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "") << path;
        return readPpm(prefix + ".ppm");
    }

    SLanguage language;
    SError error;
    ScriptedPresenter presenter;
    ScopedPresenter installed{presenter};
    TempFolder folder;
};

} // namespace

TEST_F(SPdfRenderTest, EmptyDocumentHasOneBlankA4Page)
{
    SPdfGen pdf;
    pdf.init();
    std::string path = write(pdf, "empty.pdf");
    checkReadable(path);
    ToolRun info = run("pdfinfo '" + path + "'", folder);
    EXPECT_NE(info.out.find("Pages:           1\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Page size:       595.28 x 841.89 pts (A4)"), std::string::npos) << info.out;
    Image page = render(path, 1, 20);
    ASSERT_NEAR(page.width, 165, 1);   // 210 mm at 20 dpi
    EXPECT_EQ(page.at(100, 150, 20), (std::array<int, 3>{255, 255, 255}));
}

TEST_F(SPdfRenderTest, MixedOrientationsShowTheirSizes)
{
    SPdfGen pdf;
    pdf.init("P", "A4", "mm");
    pdf.addPage();
    pdf.addPage("L");
    pdf.addPage("landscape");
    pdf.addPage("p");
    std::string path = write(pdf, "mixed.pdf");
    checkReadable(path);
    ToolRun info = run("pdfinfo -f 1 -l 4 '" + path + "'", folder);
    EXPECT_NE(info.out.find("Pages:           4\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Page    1 size:  595.28 x 841.89 pts"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Page    2 size:  841.89 x 595.28 pts"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Page    3 size:  841.89 x 595.28 pts"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Page    4 size:  595.28 x 841.89 pts"), std::string::npos) << info.out;

    SPdfGen letter;
    letter.init("L", "letter", "in");
    letter.addPage();
    letter.addPage("P");
    std::string letterPath = write(letter, "letter.pdf");
    checkReadable(letterPath);
    ToolRun letterInfo = run("pdfinfo -f 1 -l 2 '" + letterPath + "'", folder);
    EXPECT_NE(letterInfo.out.find("Page    1 size:  792 x 612 pts"), std::string::npos) << letterInfo.out;
    EXPECT_NE(letterInfo.out.find("Page    2 size:  612 x 792 pts"), std::string::npos) << letterInfo.out;
}

TEST_F(SPdfRenderTest, ShapesRenderInTheirColoursWithAndWithoutCompression)
{
    for (int compress : {0, 1}) {
        SCOPED_TRACE(compress ? "compressed" : "uncompressed");
        SPdfGen pdf;
        drawShapes(pdf, compress);
        std::string path = write(pdf, "shapes" + std::to_string(compress) + ".pdf");
        checkReadable(path);
        ToolRun info = run("pdfinfo '" + path + "'", folder);
        EXPECT_NE(info.out.find("Title:           Formen (alle)\n"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("Pages:           2\n"), std::string::npos) << info.out;

        const int dpi = 50;
        Image first = render(path, 1, dpi);
        ASSERT_GT(first.width, 0);
        EXPECT_EQ(first.at(35, 25, dpi), (std::array<int, 3>{255, 0, 0}));     // red block
        EXPECT_EQ(first.at(120, 30, dpi), (std::array<int, 3>{0, 0, 255}));    // blue ellipse
        EXPECT_EQ(first.at(155, 115, dpi), (std::array<int, 3>{0, 192, 0}));   // green triangle
        EXPECT_EQ(first.at(50, 172, dpi), (std::array<int, 3>{255, 255, 0}));  // yellow triangle
        EXPECT_EQ(first.at(100, 250, dpi), (std::array<int, 3>{255, 255, 255}));
        EXPECT_EQ(first.at(5, 5, dpi), (std::array<int, 3>{255, 255, 255}));

        Image second = render(path, 2, dpi);
        ASSERT_GT(second.width, second.height);   // landscape
        EXPECT_EQ(second.at(130, 70, dpi), (std::array<int, 3>{0, 128, 0}));
        // The captured square was placed 200 mm right and 150 mm up.
        EXPECT_EQ(second.at(210, 160, dpi), (std::array<int, 3>{0, 128, 0}));
        EXPECT_EQ(second.at(20, 20, dpi), (std::array<int, 3>{255, 255, 255}));
    }
    EXPECT_EQ(presenter.callCount(), 0u);
}

TEST_F(SPdfRenderTest, SameBytesInEveryLocale)
{
    std::string before = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "the locale de_DE.UTF-8 is not installed (Debian package locales, locale-gen)";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.2f", 1.5);
    std::string german = probe;

    auto documentBytes = [](int compress) {
        SPdfGen pdf;
        drawShapes(pdf, compress);
        pdf.setDisplayMode("zoom", "75");
        pdf.close();
        std::string doc(reinterpret_cast<const char*>(pdf.buffer.getBuffer()), size_t(pdf.buffer.getSize()));
        // The creation date may change between the two writes at midnight.
        size_t date = doc.find("/CreationDate (D:");
        if (date != std::string::npos)
            doc.replace(date + 17, 8, "00000000");
        return doc;
    };
    std::string inGerman[2] = {documentBytes(0), documentBytes(1)};
    std::setlocale(LC_ALL, "C");
    std::string inC[2] = {documentBytes(0), documentBytes(1)};
    std::setlocale(LC_ALL, before.c_str());

    EXPECT_EQ(german, "1,50");   // the locale really writes a decimal comma
    EXPECT_EQ(inGerman[0], inC[0]);
    EXPECT_EQ(inGerman[1], inC[1]);
    EXPECT_NE(inC[0].find("/XYZ null null 0.75]"), std::string::npos);
    EXPECT_EQ(inC[0].find(" 0,"), std::string::npos);
}
