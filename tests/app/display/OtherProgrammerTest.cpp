// On a display (Xvfb), in WebKit: the list of avrdude's programmers for "Other programmer"
// starts with none chosen, a burn then is refused with a line that names what is missing and
// starts no avrdude, and a programmer chosen shows its whole name in the list.
#include "../AppTestHarness.h"

#include "IntelHexText.h"
#include "WebKitPageHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using apptest::AppRun;
using apptest::evaluate;
using apptest::innerText;

// The chosen entry of the list: its value, and whether its text fits into the list's box
// beside the arrow.
const char* const kChosen =
    "(function () { var s = document.getElementById('progSonst'); var o = s.options[s.selectedIndex];"
    " var c = document.createElement('canvas').getContext('2d'); c.font = getComputedStyle(s).font;"
    " var fits = c.measureText(o.text).width + 30 <= s.clientWidth;"
    " return s.value + '|' + o.text + '|' + (fits ? 'whole' : 'cut'); })()";

// The text with its no-break blanks (as the protocol shows them) as plain ones.
std::string plainBlanks(std::string text)
{
    for (char& c : text)
        if (c == '\xA0')
            c = ' ';
    return text;
}

} // namespace

TEST(OtherProgrammer, StartsWithNoneChosenAndShowsWholeNames)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    if (std::system("command -v avrdude >/dev/null") != 0)
        GTEST_SKIP() << "needs avrdude (its list of programmers)";
    apptest::HomeFolder home;
    TempFolder programFolder;
    TempFolder work;
    const std::string flash = work.write("blink.hex", intelHex({1, 2, 3, 4}));
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({"-burn", "-p=sonst", "-c=usb", "-m=ATmega8", "-f=" + flash}, programFolder.path(), false);
    Fenster window;

    std::string atStart, chosen, protocol;
    int settle = 0;
    int phase = 0;
    run.run(window, [&] {
        switch (phase) {
        case 0:
            if (!AppRun::pageReady(window) || ++settle < 20)
                return;
            atStart = evaluate(window, kChosen);
            window.view.lastRunState = 3;
            window.view.getElement("btnBurn").click();
            phase = 1;
            return;
        case 1:
            if (!window.view.isIdle() || window.view.lastRunState != 0)
                return;
            protocol = plainBlanks(innerText(window, "protokoll"));
            evaluate(window, "document.querySelector(\"#mytab_head a[id$='page_hardware']\").click(); 1");
            phase = 2;
            settle = 0;
            return;
        case 2:
            if (++settle < 10)
                return;
            evaluate(window, "var s = document.getElementById('progSonst'); s.value = 'usbasp';"
                             " s.dispatchEvent(new Event('change', { bubbles: true })); 1");
            chosen = evaluate(window, kChosen);
            phase = 3;
            window.worker.closeMainWindow();
            return;
        default:
            return;
        }
    });
    ASSERT_FALSE(run.timedOut) << protocol;
    EXPECT_EQ(atStart, "|(bitte w\xE4hlen)|whole");
    EXPECT_NE(protocol.find("Es ist kein Programmer f\xFCr \"Anderer Programmer\" (sonst) gew\xE4hlt"), std::string::npos)
        << protocol;
    EXPECT_EQ(protocol.find("avrdude hat"), std::string::npos) << protocol;
    EXPECT_EQ(chosen.substr(0, 7), "usbasp|") << chosen;
    EXPECT_EQ(chosen.substr(chosen.size() - 6), "|whole") << chosen;
}
