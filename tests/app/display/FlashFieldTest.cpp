// On a display (Xvfb), in WebKit: the flash field of the Files page.
// - A file in a folder whose name holds a line break, given on the command line or chosen in
//   the dialog, is found and kept, though a text field cannot show the line break.
// - Files and fuse values the command line gives without -burn are not taken, and the Files
//   page says so where the flash file would stand.
#include "../AppTestHarness.h"

#include "IntelHexText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using apptest::AppRun;
using apptest::evaluate;

std::string flashSetting(Fenster& window)
{
    const SString value = window.view.getSetting("dateiFlash");
    return std::string(value.getBuffer(), size_t(value.getLength()));
}

} // namespace

TEST(FlashField, AFolderWithALineBreakInItsNameKeepsItsFile)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    apptest::HomeFolder home;
    home.folder.write("config/Qox/zentrim.cfg", "[setup]\nlanguage=de\n");
    TempFolder programFolder;
    TempFolder work;
    const std::string given = work.write("zwei\nZeilen/prog.hex", intelHex({1, 2, 3, 4}));
    const std::string chosen = work.write("noch\neine/other.hex", intelHex({5, 6, 7, 8}));
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({"-burn", "-p=stk500v2", "-c=/dev/zentrim-no-such-port", "-m=ATmega8", "-f=" + given},
               programFolder.path(), false);
    Fenster window;
    std::string givenPreview, givenKept, chosenPreview, chosenKept;
    int phase = 0, ticks = 0;
    run.run(window, [&] {
        // The step waits itself: never from inside its own wait.
        if (phase == 0 && AppRun::pageReady(window) && ++ticks > 20) {
            phase = 1;
            evaluate(window, "tabSelect('mytab','filesearch'); 1");
            // A choice made on the page stores its fields.
            window.view.saveData();
            platform::RunLoop::pumpFor(400);
            givenPreview = evaluate(window, "document.getElementById('viewFileFlash').textContent");
            givenKept = flashSetting(window);
            // The same for a file chosen in the dialog.
            presenter.pushFileAnswer({chosen});
            window.view.runCommand("searchFile:Flash", true);
            platform::RunLoop::pumpFor(400);
            window.view.fillDumps("Flash", true);
            chosenPreview = evaluate(window, "document.getElementById('viewFileFlash').textContent");
            chosenKept = flashSetting(window);
            window.worker.closeMainWindow();
        }
    });
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(givenKept, given);
    EXPECT_NE(givenPreview.find("01\xA0" "02\xA0" "03"), std::string::npos) << givenPreview;
    EXPECT_EQ(givenPreview.find("nicht gefunden"), std::string::npos) << givenPreview;
    EXPECT_EQ(chosenKept, chosen);
    EXPECT_NE(chosenPreview.find("05\xA0" "06\xA0" "07"), std::string::npos) << chosenPreview;
}

TEST(FlashField, FilesOfTheCommandLineWithoutBurnAreSaidNotTaken)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    apptest::HomeFolder home;
    home.folder.write("config/Qox/zentrim.cfg", "[setup]\nlanguage=de\n");
    TempFolder programFolder;
    TempFolder work;
    const std::string hex = work.write("prog.hex", intelHex({1, 2, 3, 4}));
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({"-p=stk500v2", "-m=ATmega8", "-f=" + hex, "-fl=E2"}, programFolder.path(), false);
    Fenster window;
    std::string field, preview;
    int ticks = 0;
    bool done = false;
    run.run(window, [&] {
        if (done || !AppRun::pageReady(window) || ++ticks < 20)
            return;
        done = true;
        field = evaluate(window, "document.getElementById('dateiFlash').value");
        preview = evaluate(window, "document.getElementById('viewFileFlash').textContent");
        window.worker.closeMainWindow();
    });
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(field, "");
    EXPECT_NE(preview.find("Ohne -burn nimmt Zentrim von der Kommandozeile nicht: -f=" + hex + ", -fl=E2."),
              std::string::npos)
        << preview;
}
