// On a display (Xvfb): the main window opens with the start page in WebKit, filled from
// the settings; the screen shows the page; the page's close button ends the program.
#include "../AppTestHarness.h"

#include "SHtmlElement.h"
#include "SHtmlInputElement.h"
#include "WebKitPageHost.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

namespace {

using apptest::AppRun;

TEST(MainWindow, ShowsTheStartPageInWebKitAndClosesFromThePage)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    apptest::HomeFolder home;
    TempFolder programFolder;
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({"-burn", "-p=stk500v2", "-c=/dev/ttyUSB5", "-m=ATmega8"}, programFolder.path(), false);
    Fenster window;

    const std::string shot = std::string(ZENTRIM_BINARY_DIR) + "/tests/app-display-mainwindow.png";
    int ready = 0;
    bool shotTaken = false;
    bool webkit = false;
    std::string port;
    bool radio = false;
    int exitCode = run.run(window, [&] {
        if (shotTaken || !AppRun::pageReady(window))
            return;
        // Let WebKit lay out and paint the page before the picture.
        if (++ready < 30)
            return;
        webkit = dynamic_cast<WebKitPageHost*>(window.view.getPageHost()) != nullptr;
        SString value;
        SHtmlInputElement(window.view.getElement("portStk500").getInterface()).get_value(value);
        port = value.c_str();
        int checked = 0;
        SHtmlInputElement(window.view.getElement("board_stk500v2").getInterface()).get_checked(&checked);
        radio = checked != 0;
        shotTaken = platform::saveScreenshotPng(window.getHandle(), shot);
        window.view.getElement("btnClose").click();
    });
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(webkit);
    EXPECT_EQ(port, "/dev/ttyUSB5");
    EXPECT_TRUE(radio);
    ASSERT_TRUE(shotTaken);

    GError* e = nullptr;
    GdkPixbuf* picture = gdk_pixbuf_new_from_file(shot.c_str(), &e);
    ASSERT_TRUE(picture) << (e ? e->message : "");
    int n = gdk_pixbuf_get_n_channels(picture), stride = gdk_pixbuf_get_rowstride(picture);
    const guchar* px = gdk_pixbuf_read_pixels(picture);
    // The head of the page is a dark blue band; below it the light page.
    const guchar* head = px + 10 * stride + 200 * n;
    EXPECT_LT(head[0], 60);
    EXPECT_GT(head[2], 60);
    int h = gdk_pixbuf_get_height(picture);
    const guchar* body = px + (h / 2) * stride + 5 * n;
    EXPECT_GT(body[0], 200);
    g_object_unref(picture);
}

} // namespace
