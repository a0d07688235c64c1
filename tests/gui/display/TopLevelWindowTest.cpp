// On a display (Xvfb): the main window opens as a GtkWindow, paints a rectangle and a text,
// the screen shows them, and closing it through GTK ends WinMain with the exit code.
#include "DisplayHost.h"
#include "Presenter.h"
#include "SApplication.h"
#include "SError.h"
#include "SResources.h"
#include "SWindow.h"
#include "TempFolder.h"
#include "WindowCore.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

namespace {

constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kWhite = 0xFFFFFF;

class ShowWindow_ : public SWindow {
public:
    ShowWindow_()
    {
        rect = SRect(-1, -1, 320, 200);
        title = "Zentrim Anzeigetest";
        device.setBackgroundColor(kWhite);
    }
    void onPaint(SPainter& d) override
    {
        d.rectangle(SRect(20, 20, 120, 80), 0, kRed);
        d.setFont("Arial", 20, 0, 0, FW_BOLD);
        d.setTextColors(0, SDevice::NONE);
        d.textOut(170, 40, "Zentrim", 7);
        ++paints;
    }
    void onTimer(LPARAM) override
    {
        ++ticks;
        if (ticks > 1500) {   // nothing happened for 15 s: give up
            PostQuitMessage(99);
            return;
        }
        if (paints == 0 || closing)
            return;
        if (++ticksSincePaint < 40)   // let the X server show the drawing
            return;
        screenshotOk = platform::saveScreenshotPng(handle, screenshot);
        closing = true;
        // Close the way a user does: GTK's close request on the window.
        for (GList* l = gtk_window_list_toplevels(); l; l = l->next) {
            GtkWindow* w = GTK_WINDOW(l->data);
            const char* t = gtk_window_get_title(w);
            if (t && std::string(t) == "Zentrim Anzeigetest")
                gtk_window_close(w);
        }
    }
    int paints = 0;
    int ticks = 0;
    int ticksSincePaint = 0;
    bool closing = false;
    bool screenshotOk = false;
    std::string screenshot;
};

TEST(TopLevelWindow, OpensPaintsAndClosesWithItsExitCode)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    TempFolder folder;
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    SError error;
    SResources::buildMarker[10] = '0';
    SResources resources;
    SApplication app;
    ShowWindow_ main;
    main.screenshot = std::string(ZENTRIM_BINARY_DIR) + "/tests/gui-display-toplevel.png";
    app.setExitCode(5);

    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 5);
    EXPECT_GE(main.paints, 1);
    EXPECT_FALSE(main.isWindow());
    ASSERT_TRUE(main.screenshotOk);

    GError* e = nullptr;
    GdkPixbuf* shot = gdk_pixbuf_new_from_file(main.screenshot.c_str(), &e);
    ASSERT_TRUE(shot) << (e ? e->message : "");
    int n = gdk_pixbuf_get_n_channels(shot), stride = gdk_pixbuf_get_rowstride(shot);
    const guchar* px = gdk_pixbuf_read_pixels(shot);
    auto colour = [&](int x, int y) {
        const guchar* p = px + y * stride + x * n;
        return RGB(p[0], p[1], p[2]);
    };
    EXPECT_EQ(gdk_pixbuf_get_width(shot), 320);
    EXPECT_EQ(gdk_pixbuf_get_height(shot), 200);
    EXPECT_EQ(colour(80, 60), kRed);       // inside the rectangle
    EXPECT_EQ(colour(20, 20), 0u);         // its black outline
    EXPECT_EQ(colour(10, 150), kWhite);    // the background
    int dark = 0;
    for (int y = 40; y < 75; ++y)
        for (int x = 170; x < 310; ++x)
            if (GetRValue(colour(x, y)) < 100)
                ++dark;
    EXPECT_GT(dark, 100);                  // the text
    g_object_unref(shot);
}

} // namespace
