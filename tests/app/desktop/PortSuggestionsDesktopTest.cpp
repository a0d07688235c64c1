// Under openbox, with a real click and real keys: a port field offers the serial ports there
// are, in a list under the field that names the adapter of each. A pseudo-terminal linked
// under serial/by-id of the test's own /dev comes first; Down and Enter take it into the
// field, and the field stays free for typing. Many ports with long names stay within the
// window: a long name wraps, and the list scrolls.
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

// Lets the window work until the page's script gives that answer (a click or a key has been
// taken), at most 20 s on a loaded machine; the answer last read.
std::string settleUntil(Fenster& window, const char* script, const std::string& wanted)
{
    std::string answer;
    for (int waited = 0; waited < 20000; waited += 50) {
        answer = evaluate(window.view, script);
        if (answer == wanted)
            break;
        platform::RunLoop::pumpFor(50);
    }
    return answer;
}

const char* const kPortField = "document.getElementById('portStk500').value";
const char* const kRowCount = "String(document.querySelectorAll('#portSuggestions .suggestion').length)";

// The suggestions the page shows now: "port=adapter" joined by newlines.
const char* const kOffered = "(function () { var b = document.getElementById('portSuggestions');"
                             " if (!b || b.style.display == 'none') return '(none)'; var out = [];"
                             " var rows = b.querySelectorAll('.suggestion');"
                             " for (var i = 0; i < rows.length; i++) { var w = rows[i].querySelector('.what');"
                             "   out.push(rows[i].querySelector('.path').textContent + '=' + (w ? w.textContent : '')); }"
                             " return out.join('\\n'); })()";

// Where the list stands: right under the field, from its left or, where the window ends
// before the list does, as far left as the window needs; the adapters' names to be seen.
const char* const kPlace = "(function () { var b = document.getElementById('portSuggestions');"
                           " var f = document.getElementById('portStk500'); if (!b || b.style.display == 'none')"
                           " return 'hidden'; var r = b.getBoundingClientRect(), q = f.getBoundingClientRect();"
                           " var w = b.querySelector('.what');"
                           " var fits = r.right <= document.documentElement.clientWidth;"
                           " return Math.abs(r.top - q.bottom) < 2 && fits && (Math.abs(r.left - q.left) < 2 ||"
                           " (r.left < q.left && r.right > document.documentElement.clientWidth - 6)) && w &&"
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
        settleUntil(window, kRowCount, "2");
        settleFor();
        place = evaluate(window.view, kPlace);
        offered = evaluate(window.view, kOffered);
        // The first suggestion, chosen with the keyboard.
        desktop::pressKey("Down");
        settleFor();
        desktop::pressKey("Return");
        taken = settleUntil(window, kPortField, link);
        // Typing stays possible.
        evaluate(window.view, "document.getElementById('portStk500').select(); 1");
        desktop::pressKeys({"slash", "t", "m", "p"});
        typed = settleUntil(window, kPortField, "/tmp");
        window.worker.closeMainWindow();
    });
    ASSERT_FALSE(run.timedOut);
    EXPECT_TRUE(clicked);
    EXPECT_EQ(place, "under the field");
    EXPECT_EQ(offered, link + "=\n/dev/ttyUSB0=CP2102 USB to UART Bridge Controller (Silicon Labs)");
    EXPECT_EQ(taken, link);
    EXPECT_EQ(typed, "/tmp");
}

TEST(PortSuggestionsDesktop, ManyPortsWithLongNamesStayWithinTheWindow)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display";
    apptest::HomeFolder home;
    TempFolder programFolder;
    FakeSerialPorts ports;
    PtyDevice programmer;
    ASSERT_TRUE(programmer.start());
    ports.byId("usb-A_Very_Long_Maker_Name_Incorporated_Serial_Programmer_With_A_Long_Product_Name_0123456789ABCDEF-if00-"
               "port0",
               programmer.path());
    for (int i = 0; i < 14; ++i)
        ports.usbPort("ttyUSB" + std::to_string(i), "1-" + std::to_string(i + 2), "cp210x",
                      "CP2102N USB to UART Bridge Controller with a product string as long as some adapters give",
                      "Silicon Laboratories Incorporated, Austin, Texas");
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({"-p=stk500v2", "-m=ATmega8"}, programFolder.path(), false);
    Fenster window;
    std::string rows, within;
    int ready = 0;
    bool done = false;
    run.run(window, [&] {
        if (done || !AppRun::pageReady(window) || ++ready < 20)
            return;
        done = true;
        desktop::clickElement(window.view, "portStk500");
        rows = settleUntil(window, kRowCount, "15");
        settleFor();
        within = evaluate(window.view,
                          "(function () { var b = document.getElementById('portSuggestions'), e = "
                          "document.documentElement; if (!b || b.style.display == 'none') return 'hidden';"
                          " var r = b.getBoundingClientRect(); var out = [];"
                          " if (r.left < 0 || r.right > e.clientWidth) out.push('past the sides');"
                          " if (r.top < 0 || r.bottom > e.clientHeight) out.push('past the top or bottom');"
                          " if (b.scrollWidth > b.clientWidth) out.push('cut at the side');"
                          " return out.length ? out.join(', ') : 'within'; })()");
        window.worker.closeMainWindow();
    });
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(rows, "15");
    EXPECT_EQ(within, "within");
}
