// On a display (Xvfb): the fuse editor for an ATmega8 in WebKit, looked at in a
// screenshot; a setting clicked in the page changes the byte table.
#include "../FuseEditorFixture.h"
#include "WebKitPageHost.h"
#include "SourceResources.h"

#include <gtk/gtk.h>

#include <sstream>
#include <string>
#include <vector>

using fuseeditor::ScriptedWorker;
using fuseeditor::str;

namespace {

std::string innerHtmlOf(FusesDlg& dialog, const char* id)
{
    SString text;
    SHtmlElement element = dialog.control.getElement(id);
    if (element.isValid())
        element.get_innerHTML(text);
    return str(text);
}

// Runs a script in the editor's page; its value as text ("" when it failed).
std::string evaluateJs(FusesDlg& dialog, const char* code)
{
    auto* host = dynamic_cast<WebKitPageHost*>(dialog.control.getPageHost());
    SString result;
    if (!host || !host->evaluate(code, result))
        return "";
    return str(result);
}

// The numbers of a comma-separated text.
std::vector<double> numbers(const std::string& text)
{
    std::vector<double> values;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        values.push_back(std::stod(item));
    return values;
}

// Where an element lies in the page's window: left, top, right, bottom, the window's
// inner width and height, and the widths of the document and of the window's view.
const char* kWhere = R"((function (id) {
  var r = document.getElementById(id).getBoundingClientRect();
  return [r.left, r.top, r.right, r.bottom, window.innerWidth, window.innerHeight,
          document.documentElement.scrollWidth, document.documentElement.clientWidth].join(',');
}))";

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
    useSourceResources(resources);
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

    for (int i = 0; i < 300 && innerHtmlOf(dialog, "pages").empty(); ++i)
        platform::RunLoop::pumpFor(20);
    ASSERT_FALSE(innerHtmlOf(dialog, "pages").empty());
    // Let WebKit lay out and paint the page before the picture.
    platform::RunLoop::pumpFor(600);
    EXPECT_NE(innerHtmlOf(dialog, "Low Fuse").find("(0xE1)"), std::string::npos);
    // The page's script made one tab per byte page.
    EXPECT_NE(innerHtmlOf(dialog, "pagetabs").find("Lockbits"), std::string::npos);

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
    // Index 3: internal RC 1 MHz with the shortest start-up (clock and start-up, mask 0x3F).
    dialog.control.getElement("Low Fuse|3").click();
    for (int i = 0; i < 100 && dialog.control.fuses.bytes.getValue("lfuse") == 0xE1; ++i)
        platform::RunLoop::pumpFor(20);
    EXPECT_EQ(dialog.control.fuses.bytes.getValue("lfuse"), 0xC1);
    EXPECT_NE(innerHtmlOf(dialog, "Low Fuse").find("(0xC1)"), std::string::npos);
    EXPECT_EQ(presenter.callCount(), 0u);

    dialog.control.onBeforeNavigate2(fuseeditor::raw("qox:cmd:exit"));
    EXPECT_EQ(dialog.getModalResult(), 2);
    WebBrowserObject::setHostMaker({});
}

TEST(FuseEditorWebKit, WholeLockTableInTheDefaultWindow)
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
    useSourceResources(resources);
    resources.init();
    SLanguage::instance().language = "de";
    SApplication application;
    fuseeditor::MainWindow main;
    ScriptedWorker worker;
    FusesDlg dialog;
    worker.init(false);
    application.setMainWindow(&main);
    // Four bytes, the widest row of byte tables.
    worker.config.setValue("mcu", "ATmega328P");
    dialog.worker = &worker;
    ASSERT_TRUE(dialog.loadFuses());
    ASSERT_TRUE(main.create(nullptr));
    ASSERT_TRUE(dialog.create(&main));   // the window in its own default size
    dialog.show(SW_SHOWNORMAL);
    ASSERT_TRUE(dialog.control.hasBrowser());
    for (int i = 0; i < 300 && innerHtmlOf(dialog, "pages").empty(); ++i)
        platform::RunLoop::pumpFor(20);
    ASSERT_FALSE(innerHtmlOf(dialog, "pages").empty());
    platform::RunLoop::pumpFor(600);

    // The lock byte's bit table lies wholly inside the window, the page needs no sideways
    // scrolling.
    std::string where = evaluateJs(dialog, (std::string(kWhere) + "('Lockbits')").c_str());
    ASSERT_FALSE(where.empty());
    std::vector<double> box = numbers(where);
    ASSERT_EQ(box.size(), 8u) << where;
    EXPECT_GT(box[4], 600) << "the view is not the window's width: " << where;
    EXPECT_GE(box[0], 0) << where;
    EXPECT_GE(box[1], 0) << where;
    EXPECT_LE(box[2], box[4]) << "the lock bits are cut off at the right: " << where;
    EXPECT_LE(box[3], box[5]) << where;
    EXPECT_LE(box[6], box[7]) << "the page is wider than the window: " << where;
    EXPECT_NE(innerHtmlOf(dialog, "Lockbits").find("id_LB1"), std::string::npos);
    EXPECT_NE(innerHtmlOf(dialog, "Lockbits").find("id_BLB12"), std::string::npos);

    // The lock byte's page with all its settings, shown by its tab, fits the window too.
    evaluateJs(dialog, "showFusePage(3)");
    platform::RunLoop::pumpFor(200);
    std::string page = evaluateJs(dialog, R"((function () {
      var pages = document.getElementById('pages').getElementsByTagName('div');
      for (var i = 0; i < pages.length; i++)
        if (pages[i].className == 'fusepage active') {
          var r = pages[i].getBoundingClientRect();
          return [pages[i].getAttribute('data-caption'), r.right, r.bottom, window.innerWidth,
                  window.innerHeight, pages[i].getElementsByTagName('input').length].join(',');
        }
      return '';
    })())");
    ASSERT_EQ(page.rfind("Lockbits,", 0), 0u) << page;
    std::vector<double> lockPage = numbers(page.substr(9));
    ASSERT_EQ(lockPage.size(), 5u) << page;
    EXPECT_LE(lockPage[0], lockPage[2]) << page;
    EXPECT_LE(lockPage[1], lockPage[3]) << "the lock settings run below the window: " << page;
    EXPECT_EQ(lockPage[4], 12) << page;   // the write box and the eleven lock settings

    const std::string shot = std::string(ZENTRIM_BINARY_DIR) + "/tests/fuses-display-lockbits.png";
    EXPECT_TRUE(platform::saveScreenshotPng(dialog.getHandle(), shot));
    dialog.control.onBeforeNavigate2(fuseeditor::raw("qox:cmd:exit"));
    WebBrowserObject::setHostMaker({});
}
