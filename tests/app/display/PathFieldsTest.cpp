// On a display (Xvfb), in WebKit: a path longer than its field shows its end, where the file
// name is: the flash and EEPROM files named on the command line once the files tab is shown,
// a port chosen from the search findings, and a field the keyboard has left again.
#include "../AppTestHarness.h"

#include "IntelHexText.h"
#include "WebKitPageHost.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using apptest::AppRun;
using apptest::evaluate;

// "end" when the field shows the end of its text, else what it shows of it.
std::string shownPart(Fenster& window, const std::string& id)
{
    return evaluate(window, "(function () { var f = document.getElementById('" + id +
                                "'); if (f.scrollWidth <= f.clientWidth) return 'fits';"
                                " return f.scrollLeft + f.clientWidth >= f.scrollWidth - 1 ? 'end' :"
                                " 'from ' + f.scrollLeft + ' of ' + f.scrollWidth; })()");
}

} // namespace

TEST(PathFields, ALongPathShowsItsEnd)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    apptest::HomeFolder home;
    TempFolder programFolder;
    TempFolder work;
    const std::string deep = "ein/recht/langer/Ordnername/mit/vielen/Stufen/damit/der/Pfad/nicht/in/das/Feld/passt";
    const std::string flash = work.write(deep + "/blink.hex", intelHex({1, 2, 3, 4}));
    const std::string eeprom = work.write(deep + "/daten.eep", intelHex({5, 6}));
    const std::string port = "/dev/serial/by-id/usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_0001-if00-port0";
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({"-burn", "-p=Tobrix2", "-c=/dev/zentrim-no-such-port", "-m=ATmega8", "-f=" + flash, "-e=" + eeprom},
               programFolder.path(), false);
    Fenster window;

    std::string flashShown, eepromShown, portShown, leftShown;
    int settle = 0;
    int phase = 0;
    run.run(window, [&] {
        switch (phase) {
        case 0:
            if (!AppRun::pageReady(window) || ++settle < 20)
                return;
            window.view.sendJS(SString(("cmd('setPort:" + port + "');").c_str()));
            evaluate(window, "document.querySelector(\"#mytab_head a[id$='filesearch']\").click(); 1");
            phase = 1;
            settle = 0;
            return;
        case 1:
            if (++settle < 10)
                return;
            flashShown = shownPart(window, "dateiFlash");
            eepromShown = shownPart(window, "dateiEEprom");
            // The keyboard goes into the field, to its beginning, and leaves it again.
            evaluate(window, "var f = document.getElementById('dateiFlash'); f.focus(); f.setSelectionRange(0, 0);"
                             " f.scrollLeft = 0; document.getElementById('dateiEEprom').focus(); 1");
            phase = 2;
            settle = 0;
            return;
        case 2:
            if (++settle < 10)
                return;
            leftShown = shownPart(window, "dateiFlash");
            evaluate(window, "document.querySelector(\"#mytab_head a[id$='page_hardware']\").click(); 1");
            phase = 3;
            settle = 0;
            return;
        case 3:
            if (++settle < 10)
                return;
            portShown = shownPart(window, "portTBX2");
            phase = 4;
            window.worker.closeMainWindow();
            return;
        default:
            return;
        }
    });
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(flashShown, "end");
    EXPECT_EQ(eepromShown, "end");
    EXPECT_EQ(portShown, "end");
    EXPECT_EQ(leftShown, "end");
}
