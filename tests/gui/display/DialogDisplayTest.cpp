// On a display (Xvfb): a dialog with a picture, a status text, a progress bar at 40 % and
// a Cancel button, read back from the X server. The bar's colour fills 40 % of its width:
// found at 35 %, not at 45 %. With ZENTRIM_SCREENSHOT_DIR set the picture is kept there.
#include "DisplaySupport.h"
#include "SDialog.h"
#include "SFrameWindow.h"
#include "SImageControl.h"
#include "SProgressCtrl.h"
#include "SStatic.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>

namespace {

class ProgressDialog : public SDialog {
public:
    ProgressDialog()
    {
        rect = SRect(-1, -1, 360, 220);
        title = "Fortschritt";
        style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
    }
};

struct Rgb {
    int r = -1, g = -1, b = -1;
};

Rgb pixelOf(GdkPixbuf* p, int x, int y)
{
    if (!p || x < 0 || y < 0 || x >= gdk_pixbuf_get_width(p) || y >= gdk_pixbuf_get_height(p))
        return {};
    const guchar* px = gdk_pixbuf_get_pixels(p) + y * gdk_pixbuf_get_rowstride(p) + x * gdk_pixbuf_get_n_channels(p);
    return {px[0], px[1], px[2]};
}

TEST(DialogDisplay, APictureAStatusTextAProgressBarAndCancel)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    DisplayProgram program;

    SFrameWindow main;
    main.title = "Hauptfenster";
    main.showLogo = 0;
    ASSERT_TRUE(main.create(nullptr));
    ProgressDialog dialog;
    ASSERT_TRUE(dialog.create(&main));

    // A green and yellow picture, the status text, the bar and the button.
    program.folder.write("bild.bmp", bmpBytes(64, 48, [](int x, int y) -> COLORREF { return (x / 8 + y / 8) % 2 ? 0x00C000 : 0x00E0E0; }));
    SImageControl picture;
    picture.createCtrl(&dialog, "", 20, 20, 64, 48, 1);
    ASSERT_TRUE(picture.loadBitmap(SString(program.folder.file("bild.bmp").c_str())));
    SStatic status;
    status.createCtrl(&dialog, "Schreibe Flash-Speicher ...", 100, 30, 220, 20, 1);
    SProgressCtrl progress;
    progress.createCtrl(&dialog, "", 20, 100, 300, 24, 1);
    progress.setPos(40);
    dialog.createCancelButton("Abbrechen", 220, -50, 100, 26);

    ASSERT_TRUE(platform::RunLoop::pumpWhile([&] { return !IsWindowVisible(dialog.getHandle()); }, 5, 5000));
    platform::RunLoop::pumpWhile([] { return true; }, 20, 800);   // the X server shows the drawing
    std::string shot = program.folder.file("dialog.png");
    ASSERT_TRUE(platform::saveScreenshotPng(dialog.getHandle(), shot));
    if (const char* keep = std::getenv("ZENTRIM_SCREENSHOT_DIR"))
        std::filesystem::copy_file(shot, std::string(keep) + "/dialog.png", std::filesystem::copy_options::overwrite_existing);

    GError* e = nullptr;
    GdkPixbuf* image = gdk_pixbuf_new_from_file(shot.c_str(), &e);
    ASSERT_TRUE(image) << (e ? e->message : "");
    SRect bar = progress.getWindowRect(false);
    int y = bar.y + 3;   // above the percentage text
    Rgb at35 = pixelOf(image, bar.x + bar.width * 35 / 100, y);
    Rgb at45 = pixelOf(image, bar.x + bar.width * 45 / 100, y);
    // The bar colour 0x780000 is blue 0x78.
    EXPECT_EQ(at35.r, 0);
    EXPECT_EQ(at35.g, 0);
    EXPECT_EQ(at35.b, 0x78);
    EXPECT_FALSE(at45.r == 0 && at45.g == 0 && at45.b == 0x78);
    // The picture is there too.
    Rgb inPicture = pixelOf(image, 24, 24);
    EXPECT_EQ(inPicture.g >= 0xC0 && inPicture.b < 0x20, true) << inPicture.r << "," << inPicture.g << "," << inPicture.b;
    g_object_unref(image);
    dialog.close();
    main.close();
    platform::destroyAllWindows();
    platform::RunLoop::pumpPending();
}

} // namespace
