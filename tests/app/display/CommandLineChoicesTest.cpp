// On a display (Xvfb), in WebKit: a window started with a command line that names another
// controller than the settings file (-m=ATtiny1614 with -l=00). The user ticks the lock with
// a value of its own and quits. The ATmega328P's choices the file holds stay as they were,
// its controller with them; what the user chose is the ATtiny1614's.
#include "../AppTestHarness.h"

#include "IniText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using apptest::AppRun;
using apptest::evaluate;

} // namespace

TEST(CommandLineChoices, AWindowOfAnotherControllerLeavesTheFilesControllerChoicesAsTheyWere)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    apptest::HomeFolder home;
    const std::string mega = "mcu=ATmega328P\nchkFuse=TRUE\nchkFuseLow=TRUE\nfuseLow=E2\nchkFuseHigh=TRUE\nfuseHigh=DA\n"
                             "chkFuseExt=TRUE\nfuseExt=FD\nchkLock=TRUE\nlock=2F\n";
    const std::string settings = home.folder.write("config/Qox/zentrim.cfg", "[Data]\n" + mega);
    TempFolder programFolder;
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({"-m=ATtiny1614", "-p=serialupdi", "-c=/dev/zentrim-no-such-port"}, programFolder.path(), false);
    Fenster window;
    std::string shownMcu;
    int settle = 0;
    bool done = false;
    const int exitCode = run.run(window, [&] {
        if (done || !AppRun::pageReady(window) || ++settle < 20)
            return;
        done = true;
        shownMcu = evaluate(window, "document.getElementById('mcu').value");
        // The lock ticked with 00, as the user does on the Files page.
        evaluate(window, "tabSelect('mytab','filesearch'); document.getElementById('lock').value = '00'; "
                         "var box = document.getElementById('chkLock'); if (!box.checked) box.click(); 1");
        window.view.getElement("btnClose").click();
    });
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(shownMcu, "ATtiny1614");
    const std::string saved = TempFolder::read(settings);
    auto data = iniSection(saved, "Data");
    auto before = iniSection("[Data]\n" + mega, "Data");
    for (const auto& [key, value] : before)
        EXPECT_EQ(data[key], value) << key << "\n" << saved;
    EXPECT_EQ(data["ATtiny1614.lock"], "00") << saved;
    EXPECT_EQ(data["ATtiny1614.chkLock"], "TRUE") << saved;
}
