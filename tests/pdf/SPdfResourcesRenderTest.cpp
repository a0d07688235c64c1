// Fonts and images in documents read by real PDF tools: qpdf's check, pdftotext's text and
// pdftoppm's pixels (with nothing on its stderr); refused images leave the document valid.
#include "PdfImageFiles.h"
#include "PdfTools.h"
#include "Presenter.h"
#include "SError.h"
#include "SLanguage.h"
#include "SPdfGen.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace pdftest;

namespace {

const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// At 50 dpi a pixel is 25.4 / 50 = 0.508 mm, so a 20 mm square is about 39 pixels wide and samples
// taken 5 mm from an edge stay well inside it.
const int kDpi = 50;

using Rgb = std::array<int, 3>;

// Builds the text of a metric file in which all 256 characters are 600 wide; fileSize must be the
// byte count of the font stored next to it as DejaVuSans.ttf.
std::string dejaVuMetrics(size_t fileSize)
{
    std::string cw;
    // The comma goes before each entry except the first: chr(0)=>600,chr(1)=>600 and so on.
    for (int c = 0; c < 256; ++c)
        cw += (c ? "," : "") + std::string("chr(") + std::to_string(c) + ")=>600";
    return "<?php\n$type='TrueType';\n$name='DejaVuSans';\n"
           "$desc=array('Ascent'=>928,'Descent'=>-236,'CapHeight'=>729,'Flags'=>32,"
           "'FontBBox'=>'[-1021 -463 1793 1232]','ItalicAngle'=>0,'StemV'=>70,'MissingWidth'=>600);\n"
           "$up=-63;\n$ut=44;\n$cw=array(" +
           cw + ");\n$enc='cp1252';\n$diff='';\n$file='DejaVuSans.ttf';\n$originalsize=" + std::to_string(fileSize) +
           ";\n?>\n";
}

// A two-row image of each kind: the top row in one colour, the bottom row in another.
struct Picture {
    // Also the file name on disk, whose extension tells the generator the image type, and the
    // label in failure messages.
    const char* name;
    std::string bytes;
    // The colour expected on the rendered page, which for a transparent row is that of whatever
    // lies underneath.
    Rgb top;
    Rgb bottom;
};

// The order matters to the caller: entry 2 is drawn over the blue rectangle and entry 3 is cut
// short to make a broken file.
std::vector<Picture> pictures()
{
    std::vector<Picture> list;
    Png rgb;
    // Each row is a filter byte 0 and two RGB pixels, so 2 * (1 + 6) = 14 bytes. The length is
    // given because the literal contains zero bytes and would otherwise end at the first.
    rgb.scanlines = std::string("\0\xff\0\0\xff\0\0" "\0\0\0\xff\0\0\xff", 14);
    list.push_back({"rgb.png", rgb.bytes(), {255, 0, 0}, {0, 0, 255}});

    Png grey;
    grey.colorType = 0;
    grey.scanlines = std::string("\0\0\0" "\0\x80\x80", 6);
    list.push_back({"grey.png", grey.bytes(), {0, 0, 0}, {128, 128, 128}});

    Png indexed;   // index 0 is transparent: the blue underneath shows
    indexed.colorType = 3;
    indexed.scanlines = std::string("\0\0\0" "\0\1\1", 6);
    // Entry 0 is red and entry 1 green. If the transparency got lost, the top row would come out
    // red instead of blue.
    indexed.before.push_back(chunk("PLTE", std::string("\xff\0\0\0\xff\0", 6)));
    indexed.before.push_back(chunk("tRNS", std::string("\0\xff", 2)));
    list.push_back({"indexed.png", indexed.bytes(), {0, 0, 255}, {0, 255, 0}});

    Bmp bmp24;
    bmp24.width = 2;
    bmp24.rows = {std::string("\0\xff\0\0\xff\0", 6), std::string("\0\0\xff\0\0\xff", 6)};   // blue, green, red
    list.push_back({"24.bmp", bmp24.bytes(), {0, 255, 0}, {255, 0, 0}});

    Bmp topDown = bmp24;
    // A negative height marks a BMP whose rows are stored top first; the picture must look the
    // same as 24.bmp.
    topDown.height = -2;
    list.push_back({"topdown.bmp", topDown.bytes(), {0, 255, 0}, {255, 0, 0}});

    Bmp bmp8;
    bmp8.bits = 8;
    bmp8.width = 2;
    // Colours are 0xRRGGBB: index 0 is blue, index 1 yellow.
    bmp8.palette = {0x0000FF, 0xFFFF00};
    bmp8.rows = {std::string("\1\1", 2), std::string("\0\0", 2)};
    list.push_back({"8.bmp", bmp8.bytes(), {255, 255, 0}, {0, 0, 255}});

    Bmp bmp4 = bmp8;
    bmp4.bits = 4;
    // Two pixels share a byte here: 0x11 is index 1 twice. The rows are swapped against 8.bmp, so
    // blue is on top.
    bmp4.rows = {std::string("\0", 1), std::string("\x11", 1)};
    list.push_back({"4.bmp", bmp4.bytes(), {0, 0, 255}, {255, 255, 0}});

    Bmp bmp1;
    bmp1.bits = 1;
    // Eight pixels of one bit fill exactly one byte, so 0xff is a whole row of index 1, white.
    bmp1.width = 8;
    bmp1.palette = {0x000000, 0xFFFFFF};
    bmp1.rows = {std::string("\xff", 1), std::string("\0", 1)};
    list.push_back({"1.bmp", bmp1.bytes(), {255, 255, 255}, {0, 0, 0}});
    return list;
}

// Allows each channel to be off by up to 8, for rounding in the renderer: 128 matches 120 to 136.
bool near(const Rgb& a, const Rgb& b)
{
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[size_t(i)] - b[size_t(i)]) > 8)
            return false;
    return true;
}

class SPdfResourcesRenderTest : public ::testing::Test {
protected:
    // A skip in SetUp also keeps the test body from running, so the body can rely on all three
    // tools.
    void SetUp() override
    {
        for (const char* tool : {"qpdf", "pdftotext", "pdftoppm"})
            if (!haveTool(tool))
                GTEST_SKIP() << tool << " is not installed (Debian packages qpdf and poppler-utils)";
    }

    SLanguage language;
    SError error;
    ScriptedPresenter presenter;
    // Refers to presenter, so it must be declared after it; it is then destroyed first.
    ScopedPresenter installed{presenter};
    TempFolder folder;
};

} // namespace

TEST_F(SPdfResourcesRenderTest, TextAndImagesAreReadBack)
{
    std::string font = TempFolder::read(kDejaVu);
    if (font.empty())
        GTEST_SKIP() << kDejaVu << " is missing (Debian package fonts-dejavu-core)";
    folder.write("DejaVuSans.ttf", font);
    folder.write("dejavusans.php", dejaVuMetrics(font.size()));
    // The font path is the temporary folder, so the core metrics for the regular and bold
    // Helvetica have to be there too.
    for (const char* core : {"helvetica.php", "helveticab.php"})
        folder.write(core, TempFolder::read(std::string(ZENTRIM_SOURCE_DIR) + "/resources/" + core));

    for (int compress : {0, 1}) {
        SCOPED_TRACE(compress ? "compressed" : "uncompressed");
        // The box counts of 0 and 3 below hold for one round, so the calls of the previous round
        // must go.
        presenter.reset();
        SPdfGen pdf;
        pdf.init("P", "A4", "mm");
        pdf.setCompression(compress);
        pdf.fontPath = (folder.path() + "/").c_str();
        pdf.addFont("DejaVuSans", "");
        pdf.addPage();
        pdf.setFont("helvetica", "", 14);
        // Raw operators use points from the lower left corner: 28.35 is 10 mm. textString supplies
        // the parentheses and escapes, which the literals below write themselves.
        pdf.out("BT 28.35 790.00 Td " + SPdfGen::textString("Klammern (a) und \\ Strich") + " Tj ET");
        pdf.setFont("helvetica", "B", 14);
        pdf.out("BT 28.35 770.00 Td (Fett gedruckt) Tj ET");
        pdf.setFont("dejavusans", "", 14);
        // The four bytes are umlauts and sharp s in cp1252, the encoding named in the metric file.
        pdf.out("BT 28.35 750.00 Td (Eingebettet: \xE4\xF6\xFC\xDF) Tj ET");

        // Images in a row of 20 mm squares from y = 100 mm; a blue square under the third
        // shows through its transparent pixels.
        std::vector<Picture> list = pictures();
        pdf.setFillColor(0, 0, 255);
        // Must come before the images, since later painting covers earlier. It lies under the top
        // half of entry 2, at x = 10 + 2 * 25 = 60.
        pdf.rect(60, 100, 20, 10, "F");
        for (size_t i = 0; i < list.size(); ++i) {
            std::string path = folder.write(list[i].name, list[i].bytes);
            // Four to a row: entry 5 goes to x = 10 + 1 * 25 = 35 and y = 100 + 1 * 25 = 125.
            pdf.image(path.c_str(), 10 + float(i % 4) * 25, 100 + float(i / 4) * 25, 20, 20);
        }
        std::string jpeg = std::string(ZENTRIM_SOURCE_DIR) + "/resources/nopic.jpg";
        pdf.image(jpeg.c_str(), 10, 160, 40);
        EXPECT_EQ(presenter.callCount(), 0u) << presenter.lastCall().text;

        // Refused images leave the document as it was.
        Png alpha;
        alpha.colorType = 6;
        alpha.scanlines = std::string(9, '\0');
        pdf.image(folder.write("alpha.png", alpha.bytes()).c_str(), 10, 220, 20, 20);
        // With the usual 54 bytes of headers and two rows padded from 6 to 8 bytes, 24.bmp takes
        // 70 bytes; 60 end inside the pixels.
        pdf.image(folder.write("cut.bmp", list[3].bytes.substr(0, 60)).c_str(), 40, 220, 20, 20);
        pdf.image(folder.write("fake.jpg", "not a jpeg").c_str(), 70, 220, 20, 20);
        EXPECT_EQ(presenter.callCount(), 3u);

        std::string path = folder.file("resources" + std::to_string(compress) + ".pdf");
        ASSERT_TRUE(pdf.output(path.c_str(), 0));

        ToolRun check = run("qpdf --check '" + path + "'", folder);
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
        // An empty error stream is required as well, so a mere warning fails the test.
        EXPECT_EQ(check.err, "");

        ToolRun text = run("pdftotext -layout '" + path + "' -", folder);
        EXPECT_EQ(text.err, "");
        EXPECT_NE(text.out.find("Klammern (a) und \\ Strich"), std::string::npos) << text.out;
        EXPECT_NE(text.out.find("Fett gedruckt"), std::string::npos) << text.out;
        // The same four letters as UTF-8: the cp1252 byte E4 must come back as C3 A4.
        EXPECT_NE(text.out.find("Eingebettet: \xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F"), std::string::npos) << text.out;

        // With -singlefile the output is page.ppm, without a page number in the name.
        ToolRun render = run("pdftoppm -r " + std::to_string(kDpi) + " -singlefile '" + path + "' '" +
                                 folder.file("page") + "'",
                             folder);
        EXPECT_EQ(render.exitCode, 0);
        EXPECT_EQ(render.err, "");
        Image page = readPpm(folder.file("page.ppm"));
        ASSERT_GT(page.width, 0);
        for (size_t i = 0; i < list.size(); ++i) {
            double x = 10 + double(i % 4) * 25 + 10;
            double y = 100 + double(i / 4) * 25;
            // Samples the middle of each row, a quarter and three quarters down the square, away
            // from the edge where scaling may blend the two colours.
            Rgb top = page.at(x, y + 5, kDpi);
            Rgb bottom = page.at(x, y + 15, kDpi);
            EXPECT_TRUE(near(top, list[i].top)) << list[i].name << " top " << top[0] << "," << top[1] << "," << top[2];
            EXPECT_TRUE(near(bottom, list[i].bottom))
                << list[i].name << " bottom " << bottom[0] << "," << bottom[1] << "," << bottom[2];
        }
        // The JPEG covers its area with something other than the white page.
        int marked = 0;
        // One sample per millimetre, 39 * 24 = 936 in all; a single one that is not white is
        // enough.
        for (double x = 11; x < 50; x += 1)
            for (double y = 161; y < 185; y += 1)
                if (page.at(x, y, kDpi) != Rgb{255, 255, 255})
                    ++marked;
        EXPECT_GT(marked, 0);
        // Where the refused images would have been, the page stays white.
        EXPECT_EQ(page.at(20, 230, kDpi), (Rgb{255, 255, 255}));
        // The centre of the square from x = 40 to 60 that cut.bmp would have filled.
        EXPECT_EQ(page.at(50, 230, kDpi), (Rgb{255, 255, 255}));
    }
}
