// On a display (Xvfb): a frame with a menu bar and a tool bar in its rebar, a status bar
// with parts and both scroll bars, read back from the X server. With
// ZENTRIM_SCREENSHOT_DIR set the picture is kept there.
#include "DisplaySupport.h"
#include "SFrameWindow.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>
#include <filesystem>

namespace {

TEST(FrameBarsDisplay, MenuToolStatusAndScrollBars)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    DisplayProgram program;

    SFrameWindow frame;
    frame.title = "Leisten";
    frame.rect = SRect(-1, -1, 480, 320);
    frame.style |= WS_VISIBLE;
    frame.showLogo = 0;
    ASSERT_TRUE(frame.create(nullptr));
    ASSERT_TRUE(frame.createMenuBar());
    frame.menuBar.addMenu("Datei")->addItem("Beenden");
    frame.menuBar.addMenu("Hilfe")->addItem("Info");
    ASSERT_TRUE(frame.createToolBar(false));
    frame.toolBar.addButton("Neu", "", 0, 0, 0);
    frame.toolBar.addButton("Pr\xFC" "fen", "", 0, 2, 0);
    frame.layoutBars();
    ASSERT_TRUE(frame.createStatusBar());
    frame.statusBar.setParts("150,300");
    frame.statusBar.setText(0, "Bereit");
    frame.statusBar.setText(1, "COM1");
    ASSERT_TRUE(frame.createScrollBars(true, true));
    frame.getScroll().setContentHeight(2000);
    frame.getScroll().setContentWidth(1000);

    ASSERT_TRUE(platform::RunLoop::pumpWhile([&] { return !IsWindowVisible(frame.getHandle()); }, 5, 5000));
    platform::RunLoop::pumpWhile([] { return true; }, 20, 800);
    std::string shot = program.folder.file("frame.png");
    ASSERT_TRUE(platform::saveScreenshotPng(frame.getHandle(), shot));
    if (const char* keep = std::getenv("ZENTRIM_SCREENSHOT_DIR"))
        std::filesystem::copy_file(shot, std::string(keep) + "/frame.png", std::filesystem::copy_options::overwrite_existing);
    GdkPixbuf* image = gdk_pixbuf_new_from_file(shot.c_str(), nullptr);
    ASSERT_TRUE(image);
    EXPECT_EQ(gdk_pixbuf_get_width(image), frame.getClientSize().width);
    g_object_unref(image);
    frame.close();
    platform::destroyAllWindows();
    platform::RunLoop::pumpPending();
}

} // namespace
