// On a display (Xvfb), in WebKit, in English, with the resources unpacked from a pack as
// the program unpacks them: the fuse editor's tooltips say what a bit or a setting is (never
// the editor's internal id), with one blank after a bit's name, and the connection line
// above the bytes has single blanks between its words.
#include "../FuseEditorFixture.h"

#include "PackedProgram.h"
#include "WebKitPageHost.h"

#include <string>

using fuseeditor::ScriptedWorker;
using fuseeditor::str;

namespace {

std::string evaluateIn(FusesDlg& dialog, const std::string& code)
{
    auto* host = dynamic_cast<WebKitPageHost*>(dialog.control.getPageHost());
    SString result;
    if (!host || !host->evaluate(code.c_str(), result))
        return "(no answer)";
    return str(result);
}

} // namespace

TEST(FuseEditorTooltips, NameTheBitOrSettingWithOneBlankAndTheConnectionLineHasSingleBlanks)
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
    ASSERT_FALSE(packedResources().empty());
    SResources resources;
    SResources::buildMarker[10] = '1';
    resources.setProgramFolder(programFolder.path().c_str());
    resources.setProgramPath(programFolder.file("zentrim").c_str());
    resources.setPack(packedResources().data(), packedResources().size());
    resources.init();
    ASSERT_TRUE(resources.isPackLoaded());
    resources.loadLanguage("en");
    SApplication application;
    fuseeditor::MainWindow main;
    ScriptedWorker worker;
    FusesDlg dialog;
    worker.init(false);
    application.setMainWindow(&main);
    worker.config.setValue("mcu", "ATmega8");
    worker.config.setValue("board", "stk500v2");
    worker.config.setValue("portStk500", "/dev/pts/3");
    dialog.worker = &worker;
    ASSERT_TRUE(dialog.loadFuses());
    ASSERT_TRUE(main.create(nullptr));
    ASSERT_TRUE(dialog.create(&main));
    dialog.navigate(resources.getFile("fuses_en.htm"));
    dialog.show(SW_SHOWNORMAL);
    ASSERT_TRUE(dialog.control.hasBrowser());
    for (int i = 0; i < 300 && evaluateIn(dialog, "document.getElementById('pages').innerHTML.length > 0") != "true"; ++i)
        platform::RunLoop::pumpFor(20);

    const std::string connection = evaluateIn(dialog, "document.getElementById('processorname').textContent");
    const std::string tooltips = evaluateIn(
        dialog, "Array.from(document.querySelectorAll('[title]')).map(function (e) { return e.title; }).join('\\n')");
    dialog.control.onBeforeNavigate2(fuseeditor::raw("qox:cmd:exit"));
    WebBrowserObject::setHostMaker({});

    EXPECT_NE(connection.find(" on /dev/pts/3 with "), std::string::npos) << connection;
    EXPECT_EQ(connection.find("  "), std::string::npos) << connection;

    ASSERT_NE(tooltips.find("BODLEVEL: "), std::string::npos) << tooltips;
    size_t count = 0;
    for (size_t from = 0; from < tooltips.size(); ++count) {
        size_t end = tooltips.find('\n', from);
        std::string tip = tooltips.substr(from, end == std::string::npos ? std::string::npos : end - from);
        from = end == std::string::npos ? tooltips.size() : end + 1;
        // No internal id ("Low Fuse|21"); a bit's name is followed by ": " and its text.
        EXPECT_EQ(tip.find('|'), std::string::npos) << tip;
        size_t colon = tip.find(':');
        if (colon != std::string::npos && colon + 1 < tip.size()) {
            EXPECT_EQ(tip[colon + 1], ' ') << tip;
        }
    }
    EXPECT_GT(count, 20u);
}
