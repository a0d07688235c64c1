// Fonts and images in the document: selection lines, font, width, descriptor, encoding and
// image objects, and the boxes of what cannot be used.
#include "PdfImageFiles.h"
#include "Presenter.h"
#include "SError.h"
#include "SLanguage.h"
#include "SApplicationBasic.h"
#include "SPdfGen.h"
#include "SResources.h"
#include "TempFolder.h"
#include "SStringText.h"
#include "SourceResources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

using namespace pdftest;

namespace {

// Takes the size from the buffer because streams may contain zero bytes. The tests call it after
// close(), when the objects have been written.
std::string resourceBytes(const SPdfGen& pdf)
{
    return std::string(reinterpret_cast<const char*>(pdf.buffer.getBuffer()), size_t(pdf.buffer.getSize()));
}
bool hasBytes(const std::string& text, const std::string& needle) { return text.find(needle) != std::string::npos; }
// Returns what stands between the object's head and its endobj, or an empty string if there is no
// such object, as for the -1 that reference() gives for a missing key.
std::string objectText(const std::string& doc, int n)
{
    // The leading line feed keeps object 2 from matching inside "12 0 obj".
    std::string head = "\n" + std::to_string(n) + " 0 obj\n";
    size_t at = doc.find(head);
    if (at == std::string::npos)
        return "";
    at += head.size();
    return doc.substr(at, doc.find("endobj\n", at) - at);
}
// The number n of "key n 0 R" in text, -1 when absent.
int reference(const std::string& text, const std::string& key)
{
    size_t at = text.find(key);
    // stoi stops at the first non-digit, so "/F1 7 0 R" with the key "/F1 " gives 7. It throws if
    // no number follows, as in "/Encoding /WinAnsiEncoding". The space at the end of the key keeps
    // /F1 from matching /F10.
    return at == std::string::npos ? -1 : std::stoi(text.substr(at + key.size()));
}

// Every file made here names the same font.ttf with a size of 4 bytes; only the font name and the
// encoding differences vary.
std::string metricFile(const std::string& name, const std::string& diff)
{
    std::string cw;
    for (int c = 0; c < 256; ++c)
        cw += (c ? "," : "") + std::string("chr(") + std::to_string(c) + ")=>600";
    return "<?php\n$type='TrueType';\n$name='" + name +
           "';\n$desc=array('Ascent'=>928,'Descent'=>-236,'CapHeight'=>729,'Flags'=>32,"
           "'FontBBox'=>'[-1021 -463 1793 1232]','ItalicAngle'=>0,'StemV'=>70,'MissingWidth'=>600);\n"
           "$up=-63;\n$ut=44;\n$cw=array(" +
           cw + ");\n$enc='cp1252';\n$diff='" + diff + "';\n$file='font.ttf';\n$originalsize=4;\n?>\n";
}

class SPdfResourcesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pdf.init("P", "A4", "mm");
        // Uncompressed streams let the tests compare page contents and objects as plain text.
        pdf.setCompression(0);
        pdf.fontPath = (std::string(ZENTRIM_SOURCE_DIR) + "/resources/").c_str();
    }
    std::string pageText(int n) { return str(pdf.pages.getAt(n)); }

    SLanguage language;
    SError error;
    ScriptedPresenter presenter;
    ScopedPresenter installed{presenter};
    TempFolder folder;
    // Declared last and so destroyed first, while the presenter is still installed.
    SPdfGen pdf;
};

} // namespace

TEST_F(SPdfResourcesTest, CoreFontSelectionWritesItsLines)
{
    pdf.addPage();
    // Size 0 keeps the current size, which is 12 at the start.
    pdf.setFont("Helvetica", "", 0);
    pdf.setFont("helvetica", "", 12);   // the same: nothing written
    pdf.setFont("helvetica", "b", 0);
    // An empty family keeps the current one, and the order of the style letters does not matter:
    // IB selects bold oblique.
    pdf.setFont("", "IB", 9);
    pdf.setFontSize(9);                 // unchanged: nothing
    pdf.setFontSize(10.5f);
    // Underline is a flag and not part of the font, so this goes back to /F1 and leaves the style
    // empty.
    pdf.setFont("helvetica", "U", 0);
    EXPECT_EQ(pageText(1), "2 J\n0.57 w\nBT /F1 12.00 Tf ET\nBT /F2 12.00 Tf ET\nBT /F3 9.00 Tf ET\n"
                           "BT /F3 10.50 Tf ET\nBT /F1 10.50 Tf ET\n");
    EXPECT_EQ(pdf.underline, 1);
    EXPECT_EQ(str(pdf.fontStyle), "");
    // The size is kept in user units: 10.5 points are about 3.70 mm.
    EXPECT_FLOAT_EQ(pdf.fontSize, 10.5f / pdf.scale);
    EXPECT_EQ(pdf.fonts.getCount(), 3);
    // Widths are in thousandths of the font size: an A at 10.5 points is 667 * 10.5 / 1000 = 7.0
    // points wide.
    EXPECT_EQ(*pdf.fonts.getAt(0)->cw.getValue(SString('A')), 667);
    EXPECT_EQ(presenter.callCount(), 0u);

    pdf.addPage();   // the font comes back on the next page, underline kept
    EXPECT_EQ(pageText(2), "2 J\n0.57 w\nBT /F1 10.50 Tf ET\n");
    EXPECT_EQ(pdf.underline, 1);

    pdf.close();
    std::string doc = resourceBytes(pdf);
    // Object 2 holds the resources, whose font names lead to the numbers of the font objects.
    std::string resources = objectText(doc, 2);
    int f1 = reference(resources, "/F1 ");
    EXPECT_EQ(objectText(doc, f1), "<</Type /Font\n/BaseFont /Helvetica\n/Subtype /Type1\n/Encoding /WinAnsiEncoding\n>>\n");
    EXPECT_TRUE(hasBytes(objectText(doc, reference(resources, "/F3 ")), "/BaseFont /Helvetica-BoldOblique\n"));
    // Helvetica is one of the standard PDF fonts, so its object needs neither widths nor a
    // descriptor.
    EXPECT_FALSE(hasBytes(doc, "/Widths"));
}

TEST_F(SPdfResourcesTest, FontsThatCannotBeUsedShowABox)
{
    pdf.addPage();
    pdf.setFont("Times", "B", 0);
    EXPECT_EQ(presenter.lastCall().text, "Undefined font: Times B");
    EXPECT_EQ(pdf.currentFont, -1);

    // The folder holds no metric files yet. Helvetica has not been loaded before, so it must be
    // looked up now and fails with a message other than that for an unknown family.
    pdf.fontPath = (folder.path() + "/").c_str();
    pdf.setFont("helvetica", "", 0);
    EXPECT_EQ(presenter.lastCall().text, "Could not include font metric file " + folder.path() + "/helvetica.php");
    EXPECT_EQ(pdf.fonts.getCount(), 0);

    pdf.addFont("Missing", "");
    EXPECT_EQ(presenter.lastCall().text, "Could not include font definition file: missing.php");
    // The file can be read but lacks the name, widths and the rest; it gets the same message as a
    // missing one.
    folder.write("broken.php", "<?php\n$type='TrueType';\n?>\n");
    pdf.addFont("broken", "");
    EXPECT_EQ(presenter.lastCall().text, "Could not include font definition file: broken.php");
    // None of the failed calls may leave a font selection on the page.
    EXPECT_EQ(pageText(1), "2 J\n0.57 w\n");
    EXPECT_EQ(pdf.fonts.getCount(), 0);
}

TEST_F(SPdfResourcesTest, EmbeddedFontsHaveWidthsDescriptorFileAndEncoding)
{
    pdf.fontPath = (folder.path() + "/").c_str();
    // Four bytes, matching $originalsize=4 in the metric files; they are embedded as they are.
    folder.write("font.ttf", "TTF!");
    folder.write("one.php", metricFile("One", "128 /Euro"));
    folder.write("two.php", metricFile("Two", "128 /Euro"));
    folder.write("three.php", metricFile("Three", ""));
    pdf.addFont("One", "", "one.php");
    pdf.addFont("two", "b", "two.php");
    pdf.addFont("Three", "", "three.php");
    // Family names are compared without regard to case, so this is the first font again. The
    // message ends in a space because the style is empty.
    pdf.addFont("one", "", "one.php");
    EXPECT_EQ(presenter.lastCall().text, "Font already added: one ");
    EXPECT_EQ(presenter.callCount(), 1u);
    EXPECT_EQ(pdf.diffs.getCount(), 1);     // one encoding for both fonts with the same differences
    // All three metric files name font.ttf, which is kept only once.
    EXPECT_EQ(pdf.fontFiles.getCount(), 1);
    EXPECT_EQ(pdf.fontFiles.getAt(0)->length1, 4);

    pdf.addPage();
    // The numbers follow the order of adding, not of use: two is /F2 although it is selected
    // first.
    pdf.setFont("two", "B", 8);
    pdf.setFont("one", "", 0);
    EXPECT_EQ(pageText(1), "2 J\n0.57 w\nBT /F2 8.00 Tf ET\nBT /F1 8.00 Tf ET\n");
    pdf.close();
    std::string doc = resourceBytes(pdf);
    std::string resources = objectText(doc, 2);

    std::string one = objectText(doc, reference(resources, "/F1 "));
    int encoding = reference(one, "/Encoding ");
    EXPECT_EQ(objectText(doc, encoding),
              "<</Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [128 /Euro]>>\n");
    // Same object number, so the second font refers to the shared encoding instead of writing its
    // own.
    EXPECT_EQ(reference(objectText(doc, reference(resources, "/F2 ")), "/Encoding "), encoding);
    // Without differences the encoding is given by name and there is no separate object.
    EXPECT_TRUE(hasBytes(objectText(doc, reference(resources, "/F3 ")), "/Encoding /WinAnsiEncoding\n"));

    EXPECT_TRUE(hasBytes(one, "/BaseFont /One\n/Subtype /TrueType\n/FirstChar 32\n/LastChar 255\n"));
    std::string widths = objectText(doc, reference(one, "/Widths "));
    EXPECT_EQ(widths.substr(0, 9), "[600 600 ");
    // Characters 32 to 255 are 224 widths, each followed by a space.
    EXPECT_EQ(std::count(widths.begin(), widths.end(), ' '), 224);
    std::string descriptor = objectText(doc, reference(one, "/FontDescriptor "));
    EXPECT_EQ(descriptor.substr(0, 56), "<</Type /FontDescriptor /FontName /One /Ascent 928 /Desc");
    EXPECT_TRUE(hasBytes(descriptor, " /FontBBox [-1021 -463 1793 1232]"));
    std::string fontFile = objectText(doc, reference(descriptor, "/FontFile2 "));
    EXPECT_EQ(fontFile, "<</Length 4\n/Length1 4\n>>\nstream\nTTF!\nendstream\n");
}

TEST_F(SPdfResourcesTest, ImagesArePlacedAndWritten)
{
    Png indexed;
    indexed.colorType = 3;
    indexed.width = 4;
    indexed.height = 2;
    // At 4 bits a pixel a row is a filter byte and two data bytes: 00 11 are the indexes 0, 0, 1,
    // 1. Two rows make 6 bytes.
    indexed.scanlines = std::string("\0\x00\x11\0\x11\x00", 6);
    indexed.depth = 4;
    indexed.before.push_back(chunk("PLTE", std::string("\xff\0\0\0\0\xff", 6)));
    // Alpha values by index: entry 0 is opaque, entry 1 fully transparent, which becomes /Mask [1
    // 1 ] in the image object.
    indexed.before.push_back(chunk("tRNS", std::string("\xff\0", 2)));
    std::string png = folder.write("pal.png", indexed.bytes());

    pdf.addPage();
    // The width 0 is derived from the 4:2 pixels: 20 mm high gives 40 mm wide, 113.39 points. The
    // lower edge is 40 mm below the top of the page: 841.89 - 113.39 = 728.50.
    pdf.image(png.c_str(), 10, 20, 0, 20, "", "https://example.org");
    // Here the height follows from the width, 15 mm or 42.52 points. The same file again reuses
    // /I0, so only one image is stored.
    pdf.image(png.c_str(), 10, 50, 30);
    EXPECT_EQ(pageText(1), "2 J\n0.57 w\n"
                           "q 113.39 0 0 56.69 28.35 728.50 cm /I0 Do Q\n"
                           "q 85.04 0 0 42.52 28.35 657.64 cm /I0 Do Q\n");
    ASSERT_EQ(pdf.pageLinks.getCount(), 1);
    EXPECT_EQ(str(pdf.pageLinks.getAt(0)->link), "https://example.org");
    EXPECT_EQ(pdf.images.getCount(), 1);

    pdf.image("picture", 0, 0, 10, 10);
    EXPECT_EQ(presenter.lastCall().text, "Image file has no extension and no type was specified: picture");
    pdf.image("picture.gif", 0, 0, 10, 10);
    EXPECT_EQ(presenter.lastCall().text, "Unsupported image file type: gif");
    // 40 bytes cover the signature and the header chunk, 33 together, and break off inside the
    // next chunk.
    pdf.image(folder.write("cut.png", indexed.bytes().substr(0, 40)).c_str(), 0, 0, 10, 10);
    // rfind from position 0 gives 0 only if the text starts with these words; the rest of the
    // message is left open.
    EXPECT_EQ(presenter.lastCall().text.rfind("Incorrect PNG file: ", 0), 0u);
    EXPECT_EQ(presenter.callCount(), 3u);
    // Refused files add no image, so the numbering of the good ones stays without gaps.
    EXPECT_EQ(pdf.images.getCount(), 1);

    pdf.close();
    std::string doc = resourceBytes(pdf);
    int i0 = reference(objectText(doc, 2), "/I0 ");
    std::string image = objectText(doc, i0);
    // The palette is the object right after the image, and its highest index is 6 / 3 - 1 = 1.
    // Predictor 15 tells the reader that every row starts with a PNG filter byte.
    EXPECT_TRUE(hasBytes(image, "<</Type /XObject\n/Subtype /Image\n/Width 4\n/Height 2\n/ColorSpace [/Indexed /DeviceRGB 1 " +
                               std::to_string(i0 + 1) + " 0 R]\n/BitsPerComponent 4\n/Filter /FlateDecode\n"
                               "/DecodeParms <</Predictor 15 /Colors 1 /BitsPerComponent 4 /Columns 4>>\n/Mask [1 1 ]\n"))
        << image;
    // The length 38 is needed because the palette contains zero bytes: 21 before it, 6 of palette
    // and 11 after it.
    EXPECT_EQ(objectText(doc, i0 + 1), std::string("<</Length 6>>\nstream\n\xff\0\0\0\0\xff\nendstream\n", 38));
    // Object 3 is the first page. The link covers the first placement: from 28.35 to 28.35 +
    // 113.39 across, and from 785.20 down to 728.50.
    EXPECT_TRUE(hasBytes(objectText(doc, 3), "/Annots [<</Type /Annot /Subtype /Link /Rect [28.35 785.20 141.73 728.50]"));
}

TEST(SPdfResourcesLookupTest, CoreFontWidthsComeFromTheResources)
{
    TempFolder dir;
    // These variables point into the temporary folder until the end of the test and must be set
    // before the objects below look up any paths.
    ScopedEnv home{"HOME", dir.path() + "/home"};
    ScopedEnv xdg{"XDG_CONFIG_HOME", dir.path() + "/config"};
    ScopedEnv tmp{"TMPDIR", dir.path()};
    SLanguage language;
    SError error;
    ScriptedPresenter presenter;
    ScopedPresenter installed{presenter};
    SApplicationBasic app;
    SResources resources;
    std::string program = dir.path() + "/prog";
    std::filesystem::create_directories(program);
    dir.write("prog/zentrim", "no pack here");
    app.setProgramPath((program + "/zentrim").c_str());
    app.setProgramFolder(program.c_str());
    resources.setProgramFolder(program.c_str());
    resources.setProgramPath((program + "/zentrim").c_str());
    // Has to come before init(), after which the metric files are found through the resources.
    useSourceResources(resources);
    resources.init();
    presenter.reset();   // the box about the missing pack

    SPdfGen pdf;   // no font path: the metric files are looked up in the resources
    pdf.init();
    pdf.addPage();
    pdf.setFont("helvetica", "BI", 10);
    // Counted since the reset above, so any box here comes from the PDF calls.
    EXPECT_EQ(presenter.callCount(), 0u) << presenter.lastCall().text;
    ASSERT_EQ(pdf.fonts.getCount(), 1);
    EXPECT_EQ(*pdf.fonts.getAt(0)->cw.getValue(SString('W')), 944);
}
