// On a display (Xvfb), in WebKit: a settings file that names a controller of 10,000
// characters. The list shows the name cut short with an ellipsis and stays inside the window;
// the name itself stays the setting. A long unbroken text in the protocol and in production
// mode's fail reason wraps inside its box.
#include "../AppTestHarness.h"

#include "OutputManager.h"
#include "WebKitPageHost.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using apptest::AppRun;
using apptest::evaluate;

} // namespace

TEST(LongNames, AControllerNameOfTenThousandCharactersStaysInsideTheWindowAndLongTextWraps)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    const std::string name(10000, 'M');
    apptest::HomeFolder home;
    home.folder.write("config/Qox/zentrim.cfg", "[Data]\nmcu=" + name + "\n");
    TempFolder programFolder;
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({}, programFolder.path(), false);
    Fenster window;

    std::string listWidth, pageWidth, pageScrolls, valueLength, shown, protocolScrolls, reasonScrolls;
    int settle = 0;
    bool done = false;
    run.run(window, [&] {
        if (done || !AppRun::pageReady(window) || ++settle < 20)
            return;
        done = true;
        listWidth = evaluate(window, "String(Math.round(document.getElementById('mcu').getBoundingClientRect().width))");
        pageWidth = evaluate(window, "String(document.documentElement.clientWidth)");
        pageScrolls = evaluate(window, "String(document.documentElement.scrollWidth > document.documentElement.clientWidth)");
        valueLength = evaluate(window, "String(document.getElementById('mcu').value.length)");
        shown = evaluate(window, "document.getElementById('mcu').selectedOptions[0].textContent");
        // Long unbroken text from outside, in the protocol and as production mode's reason.
        window.worker.outputManager.outError(SString(("Fehler: " + std::string(3000, 'x')).c_str()));
        window.view.pumpOutput();
        evaluate(window, "tabSelect('mytab','ausgabe'); var box = document.getElementById('chkProduction'); "
                         "if (!box.checked) box.click(); "
                         "document.getElementById('prodReason').textContent = 'y'.repeat(3000); 1");
        platform::RunLoop::pumpFor(100);
        protocolScrolls = evaluate(window, "var p = document.getElementById('protokoll'); "
                                           "String(p.scrollWidth > p.clientWidth)");
        reasonScrolls = evaluate(window, "var r = document.getElementById('prodReason'); "
                                         "String(r.scrollWidth > r.clientWidth || r.getBoundingClientRect().right > "
                                         "document.documentElement.clientWidth)");
        window.worker.closeMainWindow();
    });
    ASSERT_FALSE(run.timedOut);
    ASSERT_FALSE(pageWidth.empty());
    EXPECT_LT(std::stoi(listWidth), std::stoi(pageWidth)) << listWidth << " of " << pageWidth;
    EXPECT_EQ(pageScrolls, "false");
    EXPECT_EQ(valueLength, "10000");
    // Cut short, ending in the ellipsis (in the program's form or as UTF-8).
    EXPECT_EQ(shown.rfind(std::string(47, 'M'), 0), 0u) << shown.size();
    EXPECT_TRUE(shown == std::string(47, 'M') + "\x85" || shown == std::string(47, 'M') + "\xE2\x80\xA6")
        << shown.size();
    EXPECT_EQ(protocolScrolls, "false");
    EXPECT_EQ(reasonScrolls, "false");
}
