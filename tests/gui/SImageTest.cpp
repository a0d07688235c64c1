// Images on image surfaces: loading, display size and fitting, transparent colours,
// icons, a window's background image, image lists with masks.
#include "Gdi.h"
#include "GuiTestSupport.h"
#include "SImage.h"
#include "SImageList.h"
#include "SWindow.h"

#include <functional>
#include <string>

namespace {

constexpr COLORREF kRedPixel = 0x0000FF;
constexpr COLORREF kBlue = 0xFF0000;
constexpr COLORREF kGreenPixel = 0x00FF00;
constexpr COLORREF kMagenta = 0xFF00FF;

// The edges are inclusive, hence the + 1: left 10 and right 209 give width 200. The start values
// are inverted so that the first pixel found sets all four edges, and an untouched box reports
// size 0.
struct Box {
    int left = 100000, top = 100000, right = -1, bottom = -1;
    int width() const { return right < 0 ? 0 : right - left + 1; }
    int height() const { return bottom < 0 ? 0 : bottom - top + 1; }
};

// Finds the bounds by comparing every pixel with the background. Something drawn in the background
// colour itself goes unseen, so test pictures must not use it.
Box paintedArea(HDC dc, int w, int h, COLORREF background)
{
    Box b;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (platform::gdi::devicePixel(dc, x, y) != background) {
                b.left = std::min(b.left, x);
                b.top = std::min(b.top, y);
                b.right = std::max(b.right, x);
                b.bottom = std::max(b.bottom, y);
            }
    return b;
}

class SImageTest : public GuiTest {
protected:
    SImageTest()
    {
        // Columns 0 to 99 are red and 100 to 199 blue, so shifting, scaling or cropping shows up
        // in the colours.
        halves = folder.write("halves.bmp", bmpBytes(200, 100, [](int x, int) { return x < 100 ? kRedPixel : kBlue; }));
        // A magenta border 4 pixels wide around a red square covering 4 to 15 in both directions.
        framed = folder.write("framed.bmp", bmpBytes(20, 20, [](int x, int y) {
                                  return (x < 4 || y < 4 || x >= 16 || y >= 16) ? kMagenta : kRedPixel;
                              }));
        // Green occurs in neither picture, so paintedArea can tell drawn pixels from untouched
        // ones.
        canvas = platform::gdi::createImageDC(500, 300, kGreenPixel);
    }
    // googletest builds a new fixture for each test, so every test gets its own green canvas and
    // gives it back here.
    ~SImageTest() override { DeleteDC(canvas); }
    COLORREF at(int x, int y) { return platform::gdi::devicePixel(canvas, x, y); }

    std::string halves, framed;
    HDC canvas;
};

TEST_F(SImageTest, LoadedImageIsDrawnOneToOne)
{
    SImage image;
    ASSERT_TRUE(image.load(halves.c_str(), 10, 20, true));
    EXPECT_EQ(image.getSize(), SSize(200, 100));
    EXPECT_EQ(image.getRect(), SRect(10, 20, 200, 100));
    image.draw(canvas, nullptr);
    Box b = paintedArea(canvas, 500, 300, kGreenPixel);
    EXPECT_EQ(b.left, 10);
    EXPECT_EQ(b.top, 20);
    EXPECT_EQ(b.width(), 200);
    EXPECT_EQ(b.height(), 100);
    // Columns 99 and 100 lie on either side of the colour change, so an error of a single pixel
    // would be noticed.
    EXPECT_EQ(at(10 + 99, 20 + 50), kRedPixel);
    EXPECT_EQ(at(10 + 100, 20 + 50), kBlue);
}

TEST_F(SImageTest, FittingKeepsTheProportionsWhenAsked)
{
    // The picture is 200 x 100. In a 100 x 100 target the width allows a factor of 0.5 and the
    // height 1; keeping proportions takes the smaller, giving 100 x 50. The 400 x 200 target shows
    // that fitting also enlarges.
    struct Case {
        SRect target;
        bool proportional;
        int stretchAfter;
        SSize drawn;
    } cases[] = {
        {SRect(0, 0, 100, 100), true, 1, SSize(100, 50)},
        {SRect(0, 0, 400, 200), true, 1, SSize(400, 200)},
        {SRect(0, 0, 100, 100), false, 1, SSize(100, 100)},
        {SRect(0, 0, 100, 100), true, 0, SSize(200, 100)},   // setStretch(0): own size again
    };
    for (const Case& c : cases) {
        // The cases share one canvas. Without repainting it, the 400 x 200 drawing would still be
        // there and widen the box measured for the next case.
        HBRUSH green = CreateSolidBrush(kGreenPixel);
        RECT all{0, 0, 500, 300};
        FillRect(canvas, &all, green);
        DeleteObject(green);
        SImage image;
        ASSERT_TRUE(image.load(halves.c_str(), 0, 0, true));
        image.setFit(1);
        image.setProportional(c.proportional ? 1 : 0);
        image.fitInto(c.target);
        image.setStretch(c.stretchAfter);
        image.draw(canvas, nullptr);
        Box b = paintedArea(canvas, 500, 300, kGreenPixel);
        EXPECT_EQ(b.width(), c.drawn.width) << c.target.width << " proportional " << c.proportional;
        EXPECT_EQ(b.height(), c.drawn.height) << c.target.width << " proportional " << c.proportional;
        EXPECT_EQ(at(0, 0), kRedPixel);
        // Blue in the last column proves scaling: a picture merely cropped to 100 columns would
        // still be red at column 99.
        EXPECT_EQ(at(c.drawn.width - 1, 0), kBlue);
    }
}

TEST_F(SImageTest, TopLeftColourIsTransparentEverywhere)
{
    SImage image;
    ASSERT_TRUE(image.load(framed.c_str(), 5, 5, true));
    image.setTransparentColor(SImage::TOP_LEFT);
    image.draw(canvas, nullptr);
    EXPECT_EQ(at(5, 5), kGreenPixel);
    EXPECT_EQ(at(5 + 19, 5 + 19), kGreenPixel);
    EXPECT_EQ(at(5 + 10, 5 + 10), kRedPixel);
    Box b = paintedArea(canvas, 500, 300, kGreenPixel);
    // The image starts at 5 and its border is 4 wide, so red begins at 9 and spans 20 - 4 - 4 = 12
    // columns.
    EXPECT_EQ(b.left, 9);
    EXPECT_EQ(b.width(), 12);

    // The same colour left out of an icon.
    HICON icon = image.createIcon();
    ASSERT_TRUE(icon);
    HDC other = platform::gdi::createImageDC(40, 40, kBlue);
    // With width and height 0 and no DI_DEFAULTSIZE, the icon is drawn at its own size, so the
    // pixel positions below match those of the bitmap.
    DrawIconEx(other, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
    EXPECT_EQ(platform::gdi::devicePixel(other, 1, 1), kBlue);
    EXPECT_EQ(platform::gdi::devicePixel(other, 10, 10), kRedPixel);
    DestroyIcon(icon);
    DeleteDC(other);
}

TEST_F(SImageTest, HiddenOrMissingImagesDrawNothing)
{
    SImage image;
    // Loaded with the visible flag false, so the first draw must leave the canvas alone; the
    // second draw checks hide() on an image that was made visible.
    ASSERT_TRUE(image.load(halves.c_str(), 0, 0, false));
    image.draw(canvas, nullptr);
    image.setVisible(true);
    image.hide();
    image.draw(canvas, nullptr);
    EXPECT_EQ(paintedArea(canvas, 500, 300, kGreenPixel).width(), 0);

    // The object still holds the earlier picture. The failed load must drop it and leave the image
    // invisible, although true was passed.
    EXPECT_FALSE(image.load("nichtda.bmp", 0, 0, true));
    EXPECT_FALSE(image.getBitmap());
    EXPECT_FALSE(image.isVisible());
    EXPECT_NE(error.getProtocol().find("Fehler beim Laden des Bitmap nichtda.bmp"), -1);
}

// A window with a background image fitted to its client area.
TEST_F(SImageTest, BackgroundImageFillsTheWindow)
{
    SWindow w;
    w.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    w.rect = SRect(0, 0, 60, 40);
    ASSERT_TRUE(w.create(nullptr));
    ASSERT_TRUE(w.setBackgroundImage(halves.c_str(), 1));
    platform::paintPending();
    EXPECT_EQ(platform::windowPixel(w.handle, 0, 0), kRedPixel);
    // Keeping the 2:1 proportions would give only 60 x 30, so blue in row 39 shows that the
    // picture is stretched over the whole client area.
    EXPECT_EQ(platform::windowPixel(w.handle, 59, 39), kBlue);
    EXPECT_EQ(w.backgroundImage.getRect(), SRect(0, 0, 60, 40));
}

TEST_F(SImageTest, ImageListMasks)
{
    SImageList list;
    ASSERT_TRUE(list.create(20, 20, ILC_MASK | ILC_COLOR24, 1, 1));
    EXPECT_EQ(list.add(framed.c_str(), "MASK_TOPLEFT"), 0);
    std::string strip = folder.write("strip.bmp", bmpBytes(40, 20, [](int x, int) { return x < 20 ? kRedPixel : kBlue; }));
    // In every 20 pixel tile the left half is white and the right half black; in the mask white
    // means transparent.
    std::string mask = folder.write("mask.bmp", bmpBytes(40, 20, [](int x, int) { return x % 20 < 10 ? 0xFFFFFF : 0; }));
    // The strip is 40 wide and the list's images 20, so one call adds two images. It returns the
    // index of the first, 1, and the count becomes 3.
    EXPECT_EQ(list.add(strip.c_str(), mask.c_str()), 1);
    EXPECT_EQ(list.getCount(), 3);

    ImageList_Draw(list.getHandle(), 0, canvas, 0, 0, ILD_NORMAL);
    EXPECT_EQ(at(1, 1), kGreenPixel);     // magenta masked out
    EXPECT_EQ(at(10, 10), kRedPixel);
    // Index 2 is the blue tile, drawn from x = 100. Pixel 105 is its column 5, under the white
    // half of the mask, and 115 its column 15, under the black half.
    ImageList_Draw(list.getHandle(), 2, canvas, 100, 0, ILD_NORMAL);
    EXPECT_EQ(at(105, 5), kGreenPixel);   // white in the mask file
    EXPECT_EQ(at(115, 5), kBlue);
    // Nothing has been reported so far, so the counts 1 and 2 below belong to the two failures.
    EXPECT_EQ(presenter.callCount(), 0u);

    // The failed add takes up no index: the next image added gets 3.
    EXPECT_EQ(list.add("fehlt.bmp", ""), -1);
    ASSERT_EQ(presenter.callCount(), 1u);
    EXPECT_EQ(presenter.lastCall().caption, "Fehler !");
    EXPECT_EQ(presenter.lastCall().text.find("SImageList.add(..): Fehler beim Laden des Bitmaps\r\nfehlt.bmp\r\n"), 0u);

    // A mask that cannot be loaded is reported; the image comes in without one.
    EXPECT_EQ(list.add(framed.c_str(), "fehlt-maske.bmp"), 3);
    ASSERT_EQ(presenter.callCount(), 2u);
    EXPECT_NE(presenter.lastCall().text.find("fehlt-maske.bmp"), std::string::npos);
    ImageList_Draw(list.getHandle(), 3, canvas, 200, 0, ILD_NORMAL);
    // One pixel inside the magenta border, which stays visible because this image has no mask.
    EXPECT_EQ(platform::gdi::devicePixel(canvas, 201, 1), kMagenta);
}

} // namespace
