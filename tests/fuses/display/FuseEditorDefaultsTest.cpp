// On a display (Xvfb): the fuse editor's "Defaults" button in WebKit sets the factory values
// of the controller's device file, and the page then marks the clock source those values
// select.
#include "../FuseEditorFixture.h"
#include "WebKitPageHost.h"
#include "SourceResources.h"

#include <cstdio>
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

std::string evaluate(FusesDlg& dialog, const std::string& code)
{
    auto* host = dynamic_cast<WebKitPageHost*>(dialog.control.getPageHost());
    SString result;
    if (!host || !host->evaluate(code.c_str(), result))
        return "";
    return str(result);
}

// The labels of the ticked settings of the low fuse's clock group on the page.
const char* kClockChosen = R"((function () {
  var chosen = [];
  var inputs = document.getElementsByTagName('input');
  for (var i = 0; i < inputs.length; i++) {
    var input = inputs[i];
    if (input.name == 'gr_Low Fuse|63' && input.checked) {
      var label = document.querySelector("label[for='" + input.id + "']");
      chosen.push(label ? label.textContent : '?');
    }
  }
  return chosen.join('|');
})())";

struct Case {
    const char* mcu;
    int low;
    int extended;
    const char* clock;   // what the device file's initial low fuse selects
};

const Case kCases[] = {
    {"ATmega32M1", 0x62, 0xFF, "Internal RC oscillator 8 MHz; start-up 6 CK from power-down, after a reset 14 CK + 65 ms more"},
    {"ATmega16U2", 0x5E, 0xF4, "External crystal 8 MHz and up; start-up 258 CK + 65 ms"},
};

} // namespace

TEST(FuseEditorDefaults, TheDefaultsButtonSelectsTheDeviceFilesClock)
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
    SLanguage::instance().language = "en";
    SApplication application;
    fuseeditor::MainWindow main;
    ASSERT_TRUE(main.create(nullptr));
    application.setMainWindow(&main);

    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mcu);
        ScriptedWorker worker;
        worker.init(false);
        worker.config.setValue("mcu", c.mcu);
        // Start from values the user had: a full-swing crystal and the brown-out bits programmed.
        worker.config.setValue("fuseLow", "FF");
        worker.config.setValue("fuseExt", "F0");
        FusesDlg dialog;
        dialog.worker = &worker;
        ASSERT_TRUE(dialog.loadFuses());
        ASSERT_TRUE(dialog.create(&main));
        dialog.show(SW_SHOWNORMAL);
        ASSERT_TRUE(dialog.control.hasBrowser());
        for (int i = 0; i < 300 && innerHtml(dialog, "pages").empty(); ++i)
            platform::RunLoop::pumpFor(20);
        ASSERT_FALSE(innerHtml(dialog, "pages").empty());
        ASSERT_EQ(dialog.control.fuses.bytes.getValue("lfuse"), 0xFF);

        // The page's own button, as the user presses it.
        evaluate(dialog, "document.getElementById('btnDefaults').click()");
        for (int i = 0; i < 300 && dialog.control.fuses.bytes.getValue("lfuse") == 0xFF; ++i)
            platform::RunLoop::pumpFor(20);
        EXPECT_EQ(dialog.control.fuses.bytes.getValue("lfuse"), c.low);
        EXPECT_EQ(dialog.control.fuses.bytes.getValue("efuse"), c.extended);
        // The page is built again from the model; then it marks the chosen clock.
        std::string chosen;
        for (int i = 0; i < 300 && chosen != c.clock; ++i) {
            platform::RunLoop::pumpFor(20);
            chosen = evaluate(dialog, kClockChosen);
        }
        EXPECT_EQ(chosen, c.clock);
        char heading[16];
        std::snprintf(heading, sizeof heading, "(0x%02X)", c.low);
        EXPECT_NE(innerHtml(dialog, "Low Fuse").find(heading), std::string::npos);
        EXPECT_EQ(presenter.callCount(), 0u);
        dialog.control.onBeforeNavigate2(fuseeditor::raw("qox:cmd:exit"));
        EXPECT_EQ(dialog.getModalResult(), 2);
    }
    WebBrowserObject::setHostMaker({});
}
