// On a display (Xvfb), in WebKit: the configuration mode (-cfg) and the fuses-only mode
// (-fuse) start from the user's saved settings, and write back only what the user changed:
// quit without a change, the settings file stays byte for byte; another board chosen and
// saved, the section [Data] differs in that board alone.
#include "../AppTestHarness.h"

#include "FusesDlg.h"
#include "IniText.h"
#include "SFileIni.h"
#include "SHtmlElement.h"
#include "SHtmlInputElement.h"
#include "STimerEvent.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using apptest::AppRun;

const char* const kSaved = "[setup]\n"
                           "language=de\n"
                           "[Data]\n"
                           "chkFlash=TRUE\n"
                           "dateiFlash=/home/user/blink/blink.hex\n"
                           "chkEEprom=TRUE\n"
                           "dateiEEprom=/home/user/blink/blink.eep\n"
                           "chkFuse=TRUE\n"
                           "chkFuseDontAsk=FALSE\n"
                           "chkFuseLow=TRUE\n"
                           "fuseLow=E4\n"
                           "chkFuseHigh=TRUE\n"
                           "fuseHigh=D9\n"
                           "chkFuseExt=FALSE\n"
                           "chkLock=FALSE\n"
                           "board=stk500v2\n"
                           "mcu=ATmega168\n"
                           "portStk500=/dev/ttyUSB7\n"
                           "portAvrIspII=usb\n"
                           "\n"
                           "[Fenster]\n"
                           "winpos=220,160,840,680\n"
                           "winpostype=std\n";

// Cancels the fuse editor once its page is filled (it runs modally inside the main
// window's first show, before the run's step timer starts).
class CancelFuseEditor : public STimerEvent {
public:
    CancelFuseEditor() { startTimer(50); }
    void onTimer(unsigned int, unsigned int, unsigned int, unsigned int) override
    {
        FusesDlg* dialog = FusesDlg::shown();
        if (cancelled || !dialog)
            return;
        SString pages;
        SHtmlElement element = dialog->control.getElement("pages");
        if (!element.isValid() || (element.get_innerHTML(pages), pages.isEmpty()))
            return;
        cancelled = true;
        killAllTimers();
        dialog->takeValues(2);
    }
    bool cancelled = false;
};

class SettingsModes : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
            GTEST_SKIP() << "needs a display (runs under xvfb-run)";
        settingsPath = home.folder.write("config/Qox/zentrim.cfg", kSaved);
    }

    apptest::HomeFolder home;
    TempFolder programFolder;
    ScriptedPresenter presenter;
    ScopedPresenter scopedPresenter{presenter};
    std::string settingsPath;
};

TEST_F(SettingsModes, ConfigurationModeOpensOnTheSavedHardwareAndWritesBackOnlyTheChange)
{
    struct Case {
        const char* name;
        const char* chooseBoard;   // nullptr: quit without a change
        const char* button;
    };
    const Case cases[] = {{"quit unchanged", nullptr, "btnClose"}, {"other board saved", "avrispmkII", "btnSave"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        home.folder.write("config/Qox/zentrim.cfg", kSaved);
        const std::string before = TempFolder::read(settingsPath);
        AppRun run({"-cfg", "-o=" + home.folder.file("r.ini")}, programFolder.path(), false);
        Fenster window;
        int ready = 0;
        bool savedBoardShown = false;
        std::string port;
        int exitCode = run.run(window, [&] {
            if (!AppRun::pageReady(window) || ++ready != 10)
                return;
            int checked = 0;
            SHtmlInputElement(window.view.getElement("board_stk500v2").getInterface()).get_checked(&checked);
            savedBoardShown = checked != 0;
            SString value;
            SHtmlInputElement(window.view.getElement("portStk500").getInterface()).get_value(value);
            port = value.c_str();
            if (c.chooseBoard)
                window.view.getElement(SString("board_") + c.chooseBoard).click();
            window.view.getElement(c.button).click();
        });
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(exitCode, c.chooseBoard ? 0 : 1);
        EXPECT_TRUE(savedBoardShown);
        EXPECT_EQ(port, "/dev/ttyUSB7");
        const std::string after = TempFolder::read(settingsPath);
        if (!c.chooseBoard) {
            EXPECT_EQ(after, before);
            continue;
        }
        // Every saved value stays but the board chosen (fields the settings lacked may come
        // along with the page's values).
        std::map<std::string, std::string> saved = iniSection(after, "Data");
        for (const auto& [key, value] : iniSection(before, "Data"))
            EXPECT_EQ(saved[key], key == "board" ? std::string(c.chooseBoard) : value) << key;
        EXPECT_EQ(iniSection(after, "setup"), iniSection(before, "setup")) << after;
    }
}

TEST_F(SettingsModes, FusesOnlyModeCancelledLeavesTheSettingsAsTheyWere)
{
    const std::string before = TempFolder::read(settingsPath);
    AppRun run({"-fuse", "-o=" + home.folder.file("r.ini")}, programFolder.path(), false);
    Fenster window;
    CancelFuseEditor cancel;
    int exitCode = run.run(window, {}, 60000);
    ASSERT_FALSE(run.timedOut);
    ASSERT_TRUE(cancel.cancelled);
    EXPECT_EQ(exitCode, 0);
    // The editor was opened on the saved controller.
    EXPECT_EQ(std::string(window.worker.config.getValue("mcu").c_str()), "ATmega168");
    EXPECT_EQ(TempFolder::read(settingsPath), before);
}

} // namespace
