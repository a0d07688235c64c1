// On a display (Xvfb): the fuse editor for an ATmega8 in WebKit, looked at in a
// screenshot; a setting clicked in the page changes the byte table.
#include "../FuseEditorFixture.h"

#include <gtk/gtk.h>

#include <string>

using fuseeditor::ScriptedWorker;
using fuseeditor::str;

namespace {

std::string innerHtml(FusesDlg& dialog, const char* id)
{
    SString text;
    SHtmlElement element = dialog.control.getElement(id);
    if (element.isValid())
        element.get_innerHTML(text);
    return str(text);
}

} // namespace

TEST(FuseEditorWebKit, ShowsTheBytesAndTakesAClick)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    WebBrowserObject::setHostMaker({});
    TempFolder programFolder;
    TempFolder home;
    ScopedEnv homeEnv("HOME", home.path());
    ScopedEnv configEnv("XDG_CONFIG_HOME", home.file("config"));
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    SResources resources;
    SResources::buildMarker[10] = '0';
    programFolder.write("Qox-Resourcen/resource.ini", "[StandardResourcePath]\r\n[Build]\r\nCount=7\r\n");
    resources.setProgramFolder(programFolder.path().c_str());
    resources.setSourceResourceFolder(ZENTRIM_SOURCE_DIR "/resources");
    resources.init();
    SLanguage::instance().language = "de";
    SApplication application;
    fuseeditor::MainWindow main;
    ScriptedWorker worker;
    FusesDlg dialog;
    worker.init(false);
    application.setMainWindow(&main);
    worker.config.setValue("mcu", "ATmega8");
    worker.config.setValue("fuseLow", "E1");
    worker.config.setValue("chkFuseLow", "TRUE");
    dialog.worker = &worker;
    ASSERT_TRUE(dialog.loadFuses());
    ASSERT_TRUE(main.create(nullptr));
    ASSERT_TRUE(dialog.create(&main));
    dialog.show(SW_SHOWNORMAL);
    ASSERT_TRUE(dialog.control.hasBrowser());

    for (int i = 0; i < 300 && innerHtml(dialog, "pages").empty(); ++i)
        platform::RunLoop::pumpFor(20);
    ASSERT_FALSE(innerHtml(dialog, "pages").empty());
    // Let WebKit lay out and paint the page before the picture.
    platform::RunLoop::pumpFor(600);
    EXPECT_NE(innerHtml(dialog, "Low Fuse").find("(0xE1)"), std::string::npos);
    // The page's script made one tab per byte page.
    EXPECT_NE(innerHtml(dialog, "pagetabs").find("Lockbits"), std::string::npos);

    const std::string shot = std::string(ZENTRIM_BINARY_DIR) + "/tests/fuses-display-editor.png";
    ASSERT_TRUE(platform::saveScreenshotPng(dialog.getHandle(), shot));
    GError* e = nullptr;
    GdkPixbuf* picture = gdk_pixbuf_new_from_file(shot.c_str(), &e);
    ASSERT_TRUE(picture) << (e ? e->message : "");
    int n = gdk_pixbuf_get_n_channels(picture), stride = gdk_pixbuf_get_rowstride(picture);
    const guchar* px = gdk_pixbuf_read_pixels(picture);
    // The head of the page is a dark blue band.
    const guchar* head = px + 10 * stride + 200 * n;
    EXPECT_LT(head[0], 60);
    EXPECT_GT(head[2], 60);
    g_object_unref(picture);

    // A setting clicked in the page: its link comes back and the byte's table is redrawn.
    dialog.control.getElement("Low Fuse|3").click();
    for (int i = 0; i < 100 && dialog.control.fuses.bytes.getValue("lfuse") == 0xE1; ++i)
        platform::RunLoop::pumpFor(20);
    EXPECT_EQ(dialog.control.fuses.bytes.getValue("lfuse"), 0xE3);
    EXPECT_NE(innerHtml(dialog, "Low Fuse").find("(0xE3)"), std::string::npos);
    EXPECT_EQ(presenter.callCount(), 0u);

    dialog.control.onBeforeNavigate2(fuseeditor::raw("qox:cmd:exit"));
    EXPECT_EQ(dialog.getModalResult(), 2);
    WebBrowserObject::setHostMaker({});
}
