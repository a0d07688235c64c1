// Image file readers: what the records hold for PNG, BMP and JPEG files, and which files are
// refused with which message (then nothing is added to the list).
#include "PdfImageFiles.h"
#include "Presenter.h"
#include "SError.h"
#include "SLanguage.h"
#include "SPdfLists.h"
#include "TempFolder.h"
#include "SStringText.h"

#include <gtest/gtest.h>

#include <string>

using namespace pdftest;

namespace {

std::string bytesOf(const SMem& m) { return std::string(reinterpret_cast<const char*>(m.getBuffer()), size_t(m.getSize())); }

class SPdfImageReaderTest : public ::testing::Test {
protected:
    // Adds the file to a fresh list; the record when it was added.
    SPdfImage* read(const std::string& bytes, int type, const char* name = "image")
    {
        path = folder.write(name, bytes);
        presenter.reset();
        list.removeAll();
        bool ok = list.add(path.c_str(), type, -1);
        EXPECT_EQ(list.getCount(), ok ? 1 : 0);
        return ok ? list.getAt(0) : nullptr;
    }

    SLanguage language;
    SError error;
    ScriptedPresenter presenter;
    ScopedPresenter installed{presenter};
    TempFolder folder;
    SPdfImageList list;
    std::string path;
};

std::string rgbScanlines()
{
    // Two rows of two pixels, filter byte 0: red, green / blue, white.
    return std::string("\0\xff\0\0\0\xff\0" "\0\0\0\xff\xff\xff\xff", 14);
}

} // namespace

TEST_F(SPdfImageReaderTest, PngRecords)
{
    Png rgb;
    rgb.scanlines = rgbScanlines();
    rgb.idatPieces = 3;
    SPdfImage* image = read(rgb.bytes(), SPdfImageList::Png);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 2);
    EXPECT_EQ(image->height, 2);
    EXPECT_EQ(str(image->colorSpace), "DeviceRGB");
    EXPECT_EQ(image->bitsPerComponent, 8);
    EXPECT_EQ(str(image->filter), "FlateDecode");
    EXPECT_EQ(str(image->decodeParms), "/DecodeParms <</Predictor 15 /Colors 3 /BitsPerComponent 8 /Columns 2>>");
    EXPECT_EQ(bytesOf(image->data), deflate(rgb.scanlines));   // the IDAT pieces joined, unchanged
    EXPECT_EQ(image->objectNumber, -1);
    EXPECT_EQ(image->transparency.getCount(), 0);
    EXPECT_EQ(presenter.callCount(), 0u);

    Png grey;
    grey.colorType = 0;
    grey.depth = 4;
    grey.width = 3;
    grey.scanlines = std::string("\0\x12\x30\0\x45\x60", 6);
    std::string trns;
    put32be(trns, 0);
    trns.resize(2);
    trns[1] = 5;   // grey value 5 is transparent
    grey.before.push_back(chunk("tRNS", trns));
    image = read(grey.bytes(), SPdfImageList::Png);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(str(image->colorSpace), "DeviceGray");
    EXPECT_EQ(str(image->decodeParms), "/DecodeParms <</Predictor 15 /Colors 1 /BitsPerComponent 4 /Columns 3>>");
    ASSERT_EQ(image->transparency.getCount(), 1);
    EXPECT_EQ(str(image->transparency.getAt(0)), "5");

    Png rgbKey;
    rgbKey.scanlines = rgbScanlines();
    rgbKey.before.push_back(chunk("tRNS", std::string("\0\xff\0\0\0\x10", 6)));
    image = read(rgbKey.bytes(), SPdfImageList::Png);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->transparency.getCount(), 3);   // numbers, also where a byte is 0
    EXPECT_EQ(str(image->transparency.getAt(0)), "255");
    EXPECT_EQ(str(image->transparency.getAt(1)), "0");
    EXPECT_EQ(str(image->transparency.getAt(2)), "16");

    Png indexed;
    indexed.colorType = 3;
    indexed.scanlines = std::string("\0\x00\x01\0\x02\x01", 6);
    indexed.before.push_back(chunk("PLTE", std::string("\xff\0\0\0\xff\0\0\0\xff", 9)));
    indexed.before.push_back(chunk("tRNS", std::string("\xff\xff\0", 3)));
    image = read(indexed.bytes(), SPdfImageList::Png);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(str(image->colorSpace), "Indexed");
    EXPECT_EQ(image->palette.getSize(), 9);
    ASSERT_EQ(image->transparency.getCount(), 1);
    EXPECT_EQ(str(image->transparency.getAt(0)), "2");
}

TEST_F(SPdfImageReaderTest, BmpRecordsHoldTheTopRowFirst)
{
    Bmp rgb;   // width 1: three bytes and one padding byte per row
    rgb.rows = {std::string("\x01\x02\x03", 3), std::string("\x04\x05\x06", 3)};
    SPdfImage* image = read(rgb.bytes(), SPdfImageList::Bmp);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(str(image->colorSpace), "DeviceRGB");
    EXPECT_EQ(image->bitsPerComponent, 8);
    EXPECT_EQ(str(image->filter), "");
    EXPECT_EQ(bytesOf(image->data), std::string("\x03\x02\x01\x06\x05\x04", 6));

    Bmp topDown = rgb;
    topDown.height = -2;
    image = read(topDown.bytes(), SPdfImageList::Bmp);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->height, 2);
    EXPECT_EQ(bytesOf(image->data), std::string("\x03\x02\x01\x06\x05\x04", 6));

    struct Case {
        int bits;
        int width;
        std::vector<std::string> rows;
        size_t paletteEntries;
        std::string data;
    };
    const Case cases[] = {
        {8, 3, {std::string("\x00\x01\x02", 3), std::string("\x02\x01\x00", 3)}, 256, std::string("\x00\x01\x02\x02\x01\x00", 6)},
        {4, 3, {std::string("\x01\x20", 2), std::string("\x32\x10", 2)}, 16, std::string("\x01\x20\x32\x10", 4)},
        {1, 10, {std::string("\xA5\x40", 2), std::string("\x5A\x80", 2)}, 2, std::string("\xA5\x40\x5A\x80", 4)},
    };
    for (const Case& c : cases) {
        Bmp bmp;
        bmp.bits = c.bits;
        bmp.width = c.width;
        bmp.rows = c.rows;
        bmp.palette.assign(c.paletteEntries, 0);
        bmp.palette[0] = 0x00FF8000;   // red ff, green 80, blue 00
        bmp.palette[1] = 0x000000FF;
        image = read(bmp.bytes(), SPdfImageList::Bmp);
        ASSERT_NE(image, nullptr) << c.bits;
        EXPECT_EQ(str(image->colorSpace), "Indexed");
        EXPECT_EQ(image->bitsPerComponent, c.bits);
        EXPECT_EQ(image->palette.getSize(), int(c.paletteEntries * 3));
        EXPECT_EQ(bytesOf(image->palette).substr(0, 6), std::string("\xff\x80\x00\x00\x00\xff", 6));
        EXPECT_EQ(bytesOf(image->data), c.data) << c.bits;
    }

    // Fewer colours used than the bit count allows: only those entries.
    Bmp few;
    few.bits = 8;
    few.palette = {0xFFFFFF, 0};
    few.rows = {std::string("\x01", 1), std::string("\x00", 1)};
    image = read(few.bytes(), SPdfImageList::Bmp);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->palette.getSize(), 6);
}

TEST_F(SPdfImageReaderTest, JpegIsTakenWholeForDct)
{
    std::string jpeg = TempFolder::read(std::string(ZENTRIM_SOURCE_DIR) + "/resources/nopic.jpg");
    ASSERT_FALSE(jpeg.empty());
    SPdfImage* image = read(jpeg, SPdfImageList::Jpeg, "nopic.jpg");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 160);
    EXPECT_EQ(image->height, 100);
    EXPECT_EQ(str(image->colorSpace), "DeviceGray");
    EXPECT_EQ(str(image->filter), "DCTDecode");
    EXPECT_EQ(bytesOf(image->data), jpeg);
}

TEST_F(SPdfImageReaderTest, DamagedAndUnsupportedFilesAreRefused)
{
    Png good;
    good.scanlines = rgbScanlines();
    const std::string png = good.bytes();
    auto pngWith = [](auto change) {
        Png p;
        p.scanlines = rgbScanlines();
        change(p);
        return p.bytes();
    };
    Bmp goodBmp;
    goodBmp.rows = {std::string("\x01\x02\x03", 3), std::string("\x04\x05\x06", 3)};
    const std::string bmp = goodBmp.bytes();
    auto bmpWith = [](auto change) {
        Bmp b;
        b.rows = {std::string("\x01\x02\x03", 3), std::string("\x04\x05\x06", 3)};
        change(b);
        return b.bytes();
    };
    std::string jpeg = TempFolder::read(std::string(ZENTRIM_SOURCE_DIR) + "/resources/nopic.jpg");
    std::string jpeg12 = jpeg;
    size_t sof = jpeg12.find("\xff\xc0");
    ASSERT_NE(sof, std::string::npos);
    jpeg12[sof + 4] = 12;

    struct Case {
        const char* name;
        std::string bytes;
        int type;
        std::string message;   // followed by the path
    };
    const Case cases[] = {
        {"not a PNG", bmp, SPdfImageList::Png, "Not a PNG file: "},
        {"PNG cut in the header", png.substr(0, 20), SPdfImageList::Png, "Incorrect PNG file: "},
        {"PNG cut in the data", png.substr(0, png.size() - 20), SPdfImageList::Png, "Incorrect PNG file: "},
        {"PNG without its end", png.substr(0, png.size() - 12), SPdfImageList::Png, "Incorrect PNG file: "},
        {"PNG of 16 bits", pngWith([](Png& p) { p.depth = 16; }), SPdfImageList::Png, "16-bit depth not supported: "},
        {"PNG grey and alpha", pngWith([](Png& p) { p.colorType = 4; }), SPdfImageList::Png, "Alpha channel not supported4 : "},
        {"PNG RGB and alpha", pngWith([](Png& p) { p.colorType = 6; }), SPdfImageList::Png, "Alpha channel not supported6 : "},
        {"PNG interlaced", pngWith([](Png& p) { p.interlace = 1; }), SPdfImageList::Png, "Interlacing not supported: "},
        {"PNG indexed without palette", pngWith([](Png& p) { p.colorType = 3; }), SPdfImageList::Png, "Missing palette in "},
        {"not a BMP", png, SPdfImageList::Bmp, "Not a BMP file: "},
        {"BMP cut in the header", bmp.substr(0, 30), SPdfImageList::Bmp, "Incorrect BMP file: "},
        {"BMP cut in the rows", bmp.substr(0, bmp.size() - 5), SPdfImageList::Bmp, "Incorrect BMP file: "},
        {"BMP compressed", bmpWith([](Bmp& b) { b.compression = 1; }), SPdfImageList::Bmp,
         "Compressed BMP files are not supported: "},
        {"BMP of 32 bits", bmpWith([](Bmp& b) { b.bits = 32; }), SPdfImageList::Bmp, "BMP bit count not supported: "},
        {"BMP of 16 bits", bmpWith([](Bmp& b) { b.bits = 16; }), SPdfImageList::Bmp, "BMP bit count not supported: "},
        {"BMP palette past the end", bmpWith([](Bmp& b) {
             b.bits = 8;
             b.rows = {"a", "b"};
             b.palette = {1, 2};
         }).substr(0, 58),
         SPdfImageList::Bmp, "Incorrect BMP file: "},
        {"BMP with more colours than bits", bmpWith([](Bmp& b) {
             b.bits = 1;
             b.palette = {1, 2, 3};
             b.rows = {"\x80", "\x00"};
         }),
         SPdfImageList::Bmp, "Incorrect BMP file: "},
        {"not a JPEG", png, SPdfImageList::Jpeg, "Not a JPEG file: "},
        {"JPEG cut before its frame", jpeg.substr(0, sof + 4), SPdfImageList::Jpeg, "Incorrect JPEG file: "},
        {"JPEG of 12 bits", jpeg12, SPdfImageList::Jpeg, "JPEG kind not supported: "},
        {"empty file", "", SPdfImageList::Png, "Not a PNG file: "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read(c.bytes, c.type), nullptr) << c.name;
        ASSERT_EQ(presenter.callCount(), 1u) << c.name;
        EXPECT_EQ(presenter.lastCall().text, c.message + path) << c.name;
        EXPECT_EQ(presenter.lastCall().caption, "Fehler !");
        EXPECT_EQ(presenter.lastCall().flags, UINT(MB_ICONERROR));
    }

    presenter.reset();
    EXPECT_FALSE(list.add(folder.file("missing.png").c_str(), SPdfImageList::Png, -1));
    // The presenter gets the text in UTF-8.
    EXPECT_EQ(presenter.lastCall().text, "Die Datei konnte nich ge\xC3\xB6" "ffnet werden: " + folder.file("missing.png"));
    EXPECT_FALSE(list.add(path.c_str(), 9, -1));   // no such type
    EXPECT_EQ(list.getCount(), 0);
}
