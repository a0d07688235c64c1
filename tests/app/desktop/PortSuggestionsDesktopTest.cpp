// Under openbox, with a real click and real keys: a port field offers the serial ports there
// are, in a list under the field that names the adapter of each. A pseudo-terminal linked
// under serial/by-id of the test's own /dev comes first; Down and Enter take it into the
// field, and the field stays free for typing.
#include "../AppTestHarness.h"
#include "../FakeSerialPorts.h"
#include "DesktopHarness.h"
#include "PtyDevice.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

namespace {

using apptest::AppRun;
using desktop::evaluate;

void settleFor(int ms = 400)
{
    platform::RunLoop::pumpFor(ms);
}

// The suggestions the page shows now: "port=adapter" joined by newlines.
const char* const kOffered = "(function () { var b = document.getElementById('portSuggestions');"
                             " if (!b || b.style.display == 'none') return '(none)'; var out = [];"
                             " var rows = b.querySelectorAll('.suggestion');"
                             " for (var i = 0; i < rows.length; i++) { var w = rows[i].querySelector('.what');"
                             "   out.push(rows[i].querySelector('.path').textContent + '=' + (w ? w.textContent : '')); }"
                             " return out.join('\\n'); })()";

// Where the list stands: right under the field, the adapters' names to be seen.
const char* const kPlace = "(function () { var b = document.getElementById('portSuggestions');"
                           " var f = document.getElementById('portStk500'); if (!b || b.style.display == 'none')"
                           " return 'hidden'; var r = b.getBoundingClientRect(), q = f.getBoundingClientRect();"
                           " var w = b.querySelector('.what');"
                           " return Math.abs(r.top - q.bottom) < 2 && Math.abs(r.left - q.left) < 2 && w &&"
                           " w.getBoundingClientRect().width > 0 ? 'under the field' : 'elsewhere'; })()";

} // namespace

TEST(PortSuggestionsDesktop, AClickIntoAPortFieldOffersTheByIdLinkFirstAndEnterTakesIt)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display";
    apptest::HomeFolder home;
    TempFolder programFolder;
    FakeSerialPorts ports;
    PtyDevice programmer;
    ASSERT_TRUE(programmer.start());
    const std::string link = ports.byId("usb-Quelt_STK500_0001-if00-port0", programmer.path());
    ports.usbPort("ttyUSB0", "1-2", "cp210x", "CP2102 USB to UART Bridge Controller", "Silicon Labs");
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({"-p=stk500v2", "-m=ATmega8"}, programFolder.path(), false);
    Fenster window;

    std::string place, offered, taken, typed;
    bool clicked = false;
    int ready = 0;
    bool done = false;
    run.run(window, [&] {
        if (done || !AppRun::pageReady(window) || ++ready < 20)
            return;
        done = true;
        GtkWidget* main = desktop::shownWindow("Quelt Zentrim ");
        evaluate(window.view, "document.getElementById('portStk500').scrollIntoView(); 1");
        settleFor();
        int x = 0, y = 0;
        clicked = desktop::pagePointOnScreen(main, evaluate(window.view, desktop::middleScript("portStk500")), x, y) &&
                  desktop::clickAt(x, y);
        settleFor(800);
        place = evaluate(window.view, kPlace);
        offered = evaluate(window.view, kOffered);
        // The first suggestion, chosen with the keyboard.
        desktop::pressKey("Down");
        settleFor();
        desktop::pressKey("Return");
        settleFor();
        taken = evaluate(window.view, "document.getElementById('portStk500').value");
        // Typing stays possible.
        evaluate(window.view, "document.getElementById('portStk500').select(); 1");
        desktop::pressKeys({"slash", "t", "m", "p"});
        settleFor();
        typed = evaluate(window.view, "document.getElementById('portStk500').value");
        window.worker.closeMainWindow();
    });
    ASSERT_FALSE(run.timedOut);
    EXPECT_TRUE(clicked);
    EXPECT_EQ(place, "under the field");
    EXPECT_EQ(offered, link + "=\n/dev/ttyUSB0=CP2102 USB to UART Bridge Controller (Silicon Labs)");
    EXPECT_EQ(taken, link);
    EXPECT_EQ(typed, "/tmp");
}
