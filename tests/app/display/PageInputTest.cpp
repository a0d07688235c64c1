// On a display (Xvfb), in WebKit: what a new user meets on the start page. Every board
// tile shows its picture and its whole label; empty file fields show no "file not found";
// a path typed character by character into the flash file field, 10 to 300 ms apart
// while the page updates its previews every 200 ms, stays as typed.
#include "../AppTestHarness.h"

#include "SHtmlElement.h"
#include "SHtmlInputElement.h"
#include "WebKitPageHost.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using apptest::AppRun;
using apptest::evaluate;
using apptest::innerText;

TEST(PageInput, TilesShowPicturesAndLabelsEmptyFieldsNoErrorTypedNamesStay)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    apptest::HomeFolder home;
    TempFolder programFolder;
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({}, programFolder.path(), false);
    Fenster window;

    const std::string typed = "/tmp/a/b.hex";
    // Ticks of 50 ms to wait before each key: 10 to 300 ms between keys.
    const int pauses[] = {1, 6, 2, 1, 4, 1, 3, 6, 1, 2, 1, 5};
    int ready = 0;
    size_t next = 0;
    int waited = 0;
    std::string missingPictures, cutLabels, emptyFlashView, emptyEepromView, value;
    int exitCode = run.run(window, [&] {
        if (!AppRun::pageReady(window))
            return;
        if (++ready < 30)
            return;
        if (ready == 30) {
            missingPictures = evaluate(window,
                                       "Array.from(document.querySelectorAll('.board img'))"
                                       ".filter(i => !(i.complete && i.naturalWidth > 0)).map(i => i.getAttribute('src'))"
                                       ".join(' ')");
            cutLabels = evaluate(window,
                                 "Array.from(document.querySelectorAll('.board label span'))"
                                 ".filter(s => s.scrollWidth > s.clientWidth || s.scrollHeight > s.clientHeight)"
                                 ".map(s => s.textContent).join(' | ')");
            emptyFlashView = innerText(window, "viewFileFlash");
            emptyEepromView = innerText(window, "viewFileEEprom");
            window.view.sendJS("tabSelect('mytab','filesearch');document.getElementById('dateiFlash').focus();");
            return;
        }
        if (next < typed.size()) {
            if (++waited < pauses[next % (sizeof pauses / sizeof pauses[0])])
                return;
            waited = 0;
            // One character at a time at the caret's end, as a key press leaves it.
            std::string code = "var e = document.getElementById('dateiFlash'); e.value += '";
            code += typed[next];
            code += "'; e.dispatchEvent(new Event('input')); 'ok'";
            evaluate(window, code.c_str());
            ++next;
            return;
        }
        // Several preview ticks after the last key.
        if (++waited < 20)
            return;
        SString text;
        SHtmlInputElement(window.view.getElement("dateiFlash").getInterface()).get_value(text);
        value = text.c_str();
        window.view.getElement("btnClose").click();
    });
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(missingPictures, "");
    EXPECT_EQ(cutLabels, "");
    EXPECT_EQ(emptyFlashView.find("nicht gefunden"), std::string::npos) << emptyFlashView;
    EXPECT_EQ(emptyEepromView.find("nicht gefunden"), std::string::npos) << emptyEepromView;
    EXPECT_EQ(value, typed);
}

} // namespace
