// The GDI layer on cairo: handle checks, saved states and mapping, monochrome masks in
// blits, text measuring, metafiles written as SVG.
#include "Gdi.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(Gdi, HandlesAreChecked)
{
    int notAnObject = 0;
    EXPECT_FALSE(DeleteObject(&notAnObject));
    EXPECT_FALSE(SelectObject(reinterpret_cast<HDC>(&notAnObject), GetStockObject(BLACK_PEN)));
    EXPECT_EQ(GetObjectType(&notAnObject), 0u);
    EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));   // stock objects stay
    EXPECT_EQ(GetObjectType(GetStockObject(WHITE_BRUSH)), OBJ_BRUSH);

    HDC screenLike = platform::gdi::createImageDC(10, 10);
    HDC memory = CreateCompatibleDC(screenLike);
    HBITMAP bitmap = CreateCompatibleBitmap(screenLike, 8, 4);
    HGDIOBJ old = SelectObject(memory, bitmap);
    EXPECT_FALSE(DeleteObject(bitmap));   // still selected
    HDC other = CreateCompatibleDC(screenLike);
    EXPECT_FALSE(SelectObject(other, bitmap));   // one context at a time
    SelectObject(memory, old);
    EXPECT_TRUE(DeleteObject(bitmap));
    BITMAP bm{};
    EXPECT_EQ(GetObjectA(bitmap, sizeof bm, &bm), 0);
    DeleteDC(other);
    DeleteDC(memory);
    DeleteDC(screenLike);
}

TEST(Gdi, SavedStatesAndMapping)
{
    HDC dc = platform::gdi::createImageDC(100, 100);
    int saved = SaveDC(dc);
    SetMapMode(dc, MM_LOENGLISH);
    SetWindowOrgEx(dc, 10, 0, nullptr);
    POINT p{110, -100};   // one inch right of the origin, one inch down
    LPtoDP(dc, &p, 1);
    EXPECT_EQ(p.x, 96);
    EXPECT_EQ(p.y, 96);
    DPtoLP(dc, &p, 1);
    EXPECT_EQ(p.x, 110);
    EXPECT_EQ(p.y, -100);
    EXPECT_FALSE(SetWorldTransform(dc, nullptr));
    XFORM x{2, 0, 0, 2, 0, 0};
    EXPECT_FALSE(SetWorldTransform(dc, &x));   // only in GM_ADVANCED
    SetGraphicsMode(dc, GM_ADVANCED);
    EXPECT_TRUE(SetWorldTransform(dc, &x));
    RestoreDC(dc, saved);
    EXPECT_EQ(GetMapMode(dc), MM_TEXT);
    EXPECT_EQ(GetGraphicsMode(dc), GM_COMPATIBLE);
    EXPECT_FALSE(RestoreDC(dc, saved));   // already taken
    DeleteDC(dc);
}

TEST(Gdi, MonochromeMasksFollowTheBackgroundColour)
{
    HDC screen = platform::gdi::createImageDC(4, 1);
    SetPixel(screen, 0, 0, 0x0000FF);
    SetPixel(screen, 1, 0, 0x00FF00);
    // Colour to monochrome: the source's background colour becomes white, the rest black.
    HDC maskDC = CreateCompatibleDC(screen);
    HBITMAP mask = CreateCompatibleBitmap(maskDC, 4, 1);
    BITMAP bm{};
    GetObjectA(mask, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    SelectObject(maskDC, mask);
    SetBkColor(screen, 0x0000FF);
    BitBlt(maskDC, 0, 0, 4, 1, screen, 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(maskDC, 0, 0), 0xFFFFFFu);
    EXPECT_EQ(GetPixel(maskDC, 1, 0), 0u);
    // Monochrome to colour: black takes the text colour, white the background colour.
    HDC target = platform::gdi::createImageDC(4, 1);
    SetTextColor(target, 0x123456);
    SetBkColor(target, 0x654321);
    BitBlt(target, 0, 0, 4, 1, maskDC, 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(target, 0, 0), 0x654321u);
    EXPECT_EQ(GetPixel(target, 1, 0), 0x123456u);
    DeleteDC(target);
    DeleteDC(maskDC);
    DeleteObject(mask);
    DeleteDC(screen);
}

TEST(Gdi, TextMeasuresGrowWithTheFont)
{
    HDC dc = platform::gdi::createImageDC(300, 100);
    LOGFONTA lf{};
    lf.lfHeight = -20;
    strcpy(lf.lfFaceName, "Arial");
    HFONT big = CreateFontIndirectA(&lf);
    lf.lfHeight = -10;
    HFONT small = CreateFontIndirectA(&lf);
    SIZE a{}, b{}, wide{};
    SelectObject(dc, big);
    GetTextExtentPoint32A(dc, "Hallo", 5, &a);
    GetTextExtentPoint32A(dc, "Hallo Hallo", 11, &wide);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, small);
    GetTextExtentPoint32A(dc, "Hallo", 5, &b);
    EXPECT_NEAR(a.cx, 2 * b.cx, 3);
    EXPECT_GT(wide.cx, 2 * a.cx);
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    EXPECT_GE(tm.tmHeight, 20);
    EXPECT_EQ(a.cy, tm.tmHeight);
    RECT r{0, 0, 300, 100};
    int height = DrawTextA(dc, "x", 1, &r, DT_CALCRECT);
    EXPECT_GT(height, 0);
    EXPECT_EQ(r.bottom, height);
    EXPECT_LT(r.right, 20);
    DeleteObject(big);
    DeleteObject(small);
    DeleteDC(dc);
}

TEST(Gdi, MetafileRecordsAndWritesSvg)
{
    TempFolder folder;
    std::string path = folder.file("bild.emf");
    RECT frame{0, 0, 2540, 2540};   // one inch square
    HDC dc = CreateEnhMetaFileA(nullptr, path.c_str(), &frame, nullptr);
    ASSERT_TRUE(dc);
    EXPECT_EQ(GetObjectType(dc), OBJ_ENHMETADC);
    HBRUSH b = CreateSolidBrush(0x0000FF);
    RECT r{10, 10, 50, 30};
    FillRect(dc, &r, b);
    DeleteObject(b);
    HENHMETAFILE m = CloseEnhMetaFile(dc);
    ASSERT_TRUE(m);
    RECT ink;
    ASSERT_TRUE(platform::gdi::metafileExtents(m, ink));
    EXPECT_EQ(ink.left, 10);
    EXPECT_EQ(ink.right, 50);
    std::string svg = TempFolder::read(path);
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_TRUE(DeleteEnhMetaFile(m));
    EXPECT_FALSE(CreateEnhMetaFileA(nullptr, folder.file("fehlt/bild.emf").c_str(), nullptr, nullptr));
}

} // namespace
