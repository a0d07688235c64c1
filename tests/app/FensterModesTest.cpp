// The whole application in-process on the headless page host: the configuration mode
// writes the chosen setup into the result file and ends with 0 only after saveConfig; the
// command line reaches the settings, and its fuse values are kept as no controller's
// choices; a run that waits for a silent programmer ends from the page, and a close during
// it asks, then cancels it and closes. A settings file made read-only is kept and its failed
// save said.
#include "AppTestHarness.h"

#include "DudeLocator.h"
#include "FusesDlg.h"
#include "ProcessState.h"
#include "PtyDevice.h"
#include "STimerEvent.h"

#include "SFileIni.h"
#include "SHtmlElement.h"
#include "SHtmlSelectElement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <vector>

namespace {

using apptest::AppRun;

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class FensterModes : public ::testing::Test {
protected:
    apptest::HomeFolder home;
    TempFolder programFolder;
    ScriptedPresenter presenter;
    ScopedPresenter scopedPresenter{presenter};
};

// The setup chosen is saved and the run ends with 0. A settings file its owner made
// read-only is kept: the save of a change fails, is said in one box that names the file once,
// as an error, and the configuration ends with 1. No port chosen leaves the result file's
// port empty.
TEST_F(FensterModes, ConfigurationModeSavesTheSetupAndEndsWithZeroOrSaysWhyNot)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool readOnly;
        int exitCode;
        const char* setup;   // lines of the result file's section
    };
    const Case cases[] = {
        {"saved", {"-p=stk500v2", "-c=/dev/ttyUSB3", "-m=ATmega8"}, false, 0,
         "[setup]\nboard=stk500v2\nprogSonst=\nport=/dev/ttyUSB3\nmcu=ATmega8\n"},
        {"read-only settings, no port", {}, true, 1, "\nport=\nmcu=ATmega16\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string settings = home.folder.file("config/Qox/zentrim.cfg");
        if (c.readOnly) {
            home.folder.write("config/Qox/zentrim.cfg", "[Data]\nboard=stk500v2\n");
            ASSERT_EQ(chmod(settings.c_str(), 0444), 0);
        }
        const std::string result = home.folder.file(std::string(c.name) + ".ini");
        std::vector<std::string> args = {"-cfg", "-o=" + result};
        args.insert(args.end(), c.args.begin(), c.args.end());
        AppRun run(args, programFolder.path(), true);
        Fenster window;
        window.requireDisplayForPerson = false;
        bool clicked = false;
        const size_t boxes = presenter.calls().size();
        int exitCode = run.run(window, [&] {
            if (clicked || !AppRun::pageReady(window))
                return;
            clicked = true;
            EXPECT_EQ(SApplication::instance().getExitCode(), 1);
            if (c.readOnly)
                SHtmlSelectElement(window.view.getElement("mcu").getInterface()).put_value("ATmega16");
            window.view.getElement("btnSave").click();
        });
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(exitCode, c.exitCode);
        const std::string text = readFile(result);
        EXPECT_NE(text.find(c.setup), std::string::npos) << text;
        if (!c.readOnly) {
            EXPECT_EQ(presenter.calls().size(), boxes);
            continue;
        }
        EXPECT_EQ(readFile(settings), "[Data]\nboard=stk500v2\n");
        struct stat st {};
        ASSERT_EQ(stat(settings.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0444u);
        const auto calls = presenter.calls();
        ASSERT_EQ(calls.size(), boxes + 1);
        const std::string& said = calls.back().text;
        EXPECT_NE(said.find(settings), std::string::npos) << said;
        EXPECT_EQ(said.find(settings), said.rfind(settings)) << said;
        EXPECT_NE(said.find("(die Datei ist schreibgesch"), std::string::npos) << said;
        EXPECT_EQ(calls.back().flags & MB_ICONMASK, MB_ICONERROR);
    }
}

TEST_F(FensterModes, ConfigurationModeCancelledEndsWithOne)
{
    std::string result = home.folder.file("r.ini");
    AppRun run({"-cfg", "-o=" + result}, programFolder.path(), true);
    Fenster window;
    window.requireDisplayForPerson = false;
    bool clicked = false;
    int exitCode = run.run(window, [&] {
        if (clicked || !AppRun::pageReady(window))
            return;
        clicked = true;
        window.view.getElement("btnClose").click();
    });
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(readFile(result), "");
}

TEST_F(FensterModes, TheCommandLineReachesTheSettings)
{
    std::string hex = home.folder.write("p.hex", ":00000001FF\r\n");
    AppRun run({"-burn", "-p=Tobrix", "-c=/dev/ttyACM7", "-m=ATmega328P", "-f=" + hex, "-fh=D9", "-l=3F", "-ps=usbasp"},
               programFolder.path(), true);
    Fenster window;
    window.requireDisplayForPerson = false;
    bool done = false;
    int exitCode = run.run(window, [&] {
        if (done || !AppRun::pageReady(window))
            return;
        done = true;
        ZentrimConfig& config = window.worker.config;
        EXPECT_EQ(std::string(config.getValue("board").c_str()), "Tobrix2");
        EXPECT_EQ(std::string(config.getValue("portTBX2").c_str()), "/dev/ttyACM7");
        EXPECT_EQ(std::string(config.getValue("mcu").c_str()), "ATmega328P");
        EXPECT_EQ(std::string(config.getValue("progSonst").c_str()), "usbasp");
        EXPECT_EQ(std::string(config.getValue("dateiFlash").c_str()), hex);
        EXPECT_EQ(std::string(config.getValue("fuseHigh").c_str()), "D9");
        EXPECT_EQ(std::string(config.getValue("lock").c_str()), "3F");
        for (const char* key : {"chkFlash", "chkFuse", "chkFuseDontAsk", "chkFuseHigh", "chkLock"})
            EXPECT_EQ(std::string(config.getValue(key).c_str()), "TRUE") << key;
        EXPECT_EQ(std::string(config.getValue("chkFuseLow").c_str()), "FALSE");
        EXPECT_FALSE(window.worker.isBatchMode());
        // A burn switch alone starts nothing; the window closes when asked.
        PostMessageA(window.getHandle(), WM_CLOSE, 0, 0);
    });
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(exitCode, 0);
    // The settings saved at the end, in a new file: its sections one blank line apart.
    const std::string saved = readFile(home.folder.file("config/Qox/zentrim.cfg"));
    EXPECT_NE(saved.find("[Data]\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\n\n["), std::string::npos) << saved;
    EXPECT_EQ(saved.find("\n\n\n"), std::string::npos) << saved;
}

// Fuse and lock values the command line gave are the run's: another controller chosen in the
// window afterwards does not keep them as the first one's choices, and none is saved.
TEST_F(FensterModes, CommandLineFuseValuesAreNotSavedAsTheControllersChoices)
{
    std::string hex = home.folder.write("p.hex", ":00000001FF\r\n");
    AppRun run({"-burn", "-p=stk500v2", "-c=/dev/zentrim-no-port", "-m=ATmega328P", "-f=" + hex, "-fh=D9", "-l=C0"},
               programFolder.path(), true);
    Fenster window;
    window.requireDisplayForPerson = false;
    int step = 0;
    int exitCode = run.run(window, [&] {
        if (!AppRun::pageReady(window))
            return;
        ZentrimConfig& config = window.worker.config;
        if (step == 0) {
            step = 1;
            EXPECT_EQ(std::string(config.getValue("lock").c_str()), "C0");
            SHtmlSelectElement(window.view.getElement("mcu").getInterface()).put_value("ATtiny1614");
            window.view.saveChoices();
        } else if (step == 1) {
            step = 2;
            EXPECT_EQ(std::string(config.getValue("mcu").c_str()), "ATtiny1614");
            for (const char* key : {"chkFuse", "chkFuseHigh", "fuseHigh", "chkLock", "lock"})
                EXPECT_FALSE(config.getMap().hasKey(SString("ATmega328P.") + key)) << key;
            PostMessageA(window.getHandle(), WM_CLOSE, 0, 0);
        }
    });
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(exitCode, 0);
    const std::string saved = readFile(home.folder.file("config/Qox/zentrim.cfg"));
    EXPECT_NE(saved.find("mcu=ATtiny1614"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("ATmega328P."), std::string::npos) << saved;
    EXPECT_EQ(saved.find("C0"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("D9"), std::string::npos) << saved;
}

TEST_F(FensterModes, APlainFileArgumentIsTheFlashFileAndTheSavedSettingsStay)
{
    struct Case {
        bool twoFiles;
        const char* flashCheck;
    };
    for (const Case& c : {Case{false, "TRUE"}, Case{true, "FALSE"}}) {
        std::string hex = home.folder.write("p.hex", ":00000001FF\r\n");
        home.folder.write("config/Qox/zentrim.cfg", "[Data]\r\nmcu=ATtiny13\r\nchkFlash=FALSE\r\nchkEEprom=TRUE\r\n");
        std::vector<std::string> args = {hex};
        if (c.twoFiles)
            args.push_back(hex);
        AppRun run(args, programFolder.path(), true);
        Fenster window;
        window.requireDisplayForPerson = false;
        bool done = false;
        int exitCode = run.run(window, [&] {
            if (done || !AppRun::pageReady(window))
                return;
            done = true;
            ZentrimConfig& config = window.worker.config;
            EXPECT_EQ(std::string(config.getValue("mcu").c_str()), "ATtiny13");
            EXPECT_EQ(std::string(config.getValue("chkFlash").c_str()), c.flashCheck);
            if (!c.twoFiles) {
                EXPECT_EQ(std::string(config.getValue("dateiFlash").c_str()), hex);
                EXPECT_EQ(std::string(config.getValue("chkEEprom").c_str()), "FALSE");
            }
            PostMessageA(window.getHandle(), WM_CLOSE, 0, 0);
        });
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(exitCode, 0);
    }
}

// Takes the fuse editor's values once its page is filled. The editor runs modally inside
// the main window's first show, before the run's own step timer starts: this timer of its
// own is started before.
class TakeFuseValues : public STimerEvent {
public:
    TakeFuseValues() { startTimer(50); }
    void onTimer(unsigned int, unsigned int, unsigned int, unsigned int) override
    {
        FusesDlg* dialog = FusesDlg::shown();
        if (taken || !dialog)
            return;
        SString pages;
        SHtmlElement element = dialog->control.getElement("pages");
        if (!element.isValid() || (element.get_innerHTML(pages), pages.isEmpty()))
            return;
        taken = true;
        killAllTimers();
        low = dialog->control.fuses.bytes.getValue("lfuse");
        high = dialog->control.fuses.bytes.getValue("hfuse");
        lowTicked = dialog->control.readCheckboxes("lfuse") == "TRUE";
        dialog->control.onBeforeNavigate2(nullptr, "qox:cmd:fuse:saveChanges", "", SVariant(), "");
    }
    bool taken = false;
    int low = -1;
    int high = -1;
    bool lowTicked = false;
};

TEST_F(FensterModes, FusesOnlyModeHandsTheEditorsValuesToTheSettings)
{
    std::string result = home.folder.file("r.ini");
    AppRun run({"-fuse", "-m=ATmega8", "-o=" + result}, programFolder.path(), true);
    Fenster window;
    window.requireDisplayForPerson = false;
    TakeFuseValues take;
    int exitCode = run.run(window, {}, 60000);
    ASSERT_FALSE(run.timedOut);
    ASSERT_TRUE(take.taken);
    EXPECT_EQ(exitCode, 0);
    char low[3];
    char high[3];
    snprintf(low, sizeof low, "%02X", take.low);
    snprintf(high, sizeof high, "%02X", take.high);
    ZentrimConfig& config = window.worker.config;
    EXPECT_EQ(std::string(config.getValue("fuseLow").c_str()), low);
    EXPECT_EQ(std::string(config.getValue("fuseHigh").c_str()), high);
    EXPECT_EQ(std::string(config.getValue("chkFuseHigh").c_str()), "");
    EXPECT_NE(readFile(result).find("[FuseNLock]"), std::string::npos) << readFile(result);
}

// The result file's FuseNLock: a classic controller's bytes by value, as ever; a UPDI, TPI or
// PDI controller's by the names -F and -l take, so that a calling program can hand them back.
TEST_F(FensterModes, FusesOnlyModeResultFileNamesAModernPartsBytes)
{
    struct Case {
        const char* mcu;
        std::string fuses;   // the section's text
    };
    const Case cases[] = {
        {"ATmega8", "FUSES = { 0xE1, 0xD9 };\nLOCKBITS = { 0x3F };\n"},
        {"ATtiny1614", "FUSES = { .wdtcfg = 0x00, .bodcfg = 0x00, .osccfg = 0x7E, .tcd0cfg = 0x00, .syscfg0 = 0xF6, "
                       ".syscfg1 = 0xFF, .append = 0x00, .bootend = 0x00 };\nLOCKBITS = { .lock = 0xC5 };\n"},
        {"ATxmega128A1", "FUSES = { .fuse0 = 0xFF, .fuse1 = 0x00, .fuse2 = 0xFF, .fuse4 = 0xFE, .fuse5 = 0xFF };"
                         "\nLOCKBITS = { .lock = 0xFF };\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mcu);
        // Settings of its own: the editor starts from the settings' lock byte.
        apptest::HomeFolder own;
        std::string result = own.folder.file(std::string(c.mcu) + ".ini");
        AppRun run({"-fuse", std::string("-m=") + c.mcu, "-o=" + result}, programFolder.path(), true);
        Fenster window;
        window.requireDisplayForPerson = false;
        TakeFuseValues take;
        int exitCode = run.run(window, {}, 60000);
        ASSERT_FALSE(run.timedOut);
        ASSERT_TRUE(take.taken);
        EXPECT_EQ(exitCode, 0);
        EXPECT_EQ(readFile(result), "[FuseNLock]\n" + c.fuses) << readFile(result);
    }
}

// A calling program reads exit code 0 without fuse bytes as "cancelled": the fuse bytes of an
// earlier run go before the editor opens, everything else in the file stays. A result file
// that cannot be changed is said at once and ends the program with 1.
TEST_F(FensterModes, FusesOnlyModeCancelledLeavesNoFuseBytesInTheResultFile)
{
    const std::string earlier = "[FuseNLock]\r\nFUSES = { 0x11, 0x22 };\r\nLOCKBITS = { 0x33 };\r\n\r\n"
                                "[setup]\r\nboard=stk500v2\r\n";
    struct Case {
        const char* name;
        bool readOnly;
        int exitCode;
    };
    const Case cases[] = {{"writable", false, 0}, {"read-only", true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string result = home.folder.write(std::string(c.name) + ".ini", earlier);
        if (c.readOnly)
            chmod(result.c_str(), 0444);
        AppRun run({"-fuse", "-m=ATmega8", "-o=" + result}, programFolder.path(), true);
        Fenster window;
        window.requireDisplayForPerson = false;
        int exitCode = run.run(
            window,
            [] {
                if (FusesDlg* dialog = FusesDlg::shown())
                    dialog->takeValues(2);
            },
            60000);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(exitCode, c.exitCode);
        const std::string text = readFile(result);
        if (c.readOnly) {
            EXPECT_EQ(text, earlier);
            const auto calls = presenter.calls();
            EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [&](const ScriptedPresenter::Call& call) {
                return call.text.find("Die Ergebnisdatei konnte nicht geschrieben werden: " + result) != std::string::npos;
            }));
        } else {
            EXPECT_EQ(text.find("FuseNLock"), std::string::npos) << text;
            EXPECT_EQ(text.find("FUSES"), std::string::npos) << text;
            EXPECT_NE(text.find("[setup]\nboard=stk500v2\n"), std::string::npos) << text;
        }
    }
}

TEST_F(FensterModes, FusesOnlyModeStartsTheEditorFromTheFusesOfABurnCommandLine)
{
    AppRun run({"-burn", "-fuse", "-m=ATmega8", "-fl=E2"}, programFolder.path(), true);
    Fenster window;
    window.requireDisplayForPerson = false;
    TakeFuseValues take;
    int exitCode = run.run(window, {}, 60000);
    ASSERT_FALSE(run.timedOut);
    ASSERT_TRUE(take.taken);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(take.low, 0xE2);
    EXPECT_TRUE(take.lowTicked);
    ZentrimConfig& config = window.worker.config;
    EXPECT_EQ(std::string(config.getValue("fuseLow").c_str()), "E2");
    EXPECT_EQ(std::string(config.getValue("chkFuseLow").c_str()), "TRUE");
}

TEST_F(FensterModes, FusesOnlyModeWithoutControllerDataEndsWithOne)
{
    AppRun run({"-fuse", "-m=ATnothing"}, programFolder.path(), true);
    Fenster window;
    window.requireDisplayForPerson = false;
    int exitCode = run.run(window, [] {
        if (FusesDlg* dialog = FusesDlg::shown())
            dialog->takeValues(2);
    });
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(exitCode, 1);
    ASSERT_GE(presenter.callCount(), 1u);
    EXPECT_NE(presenter.lastCall().text.find("keine Daten vorhanden."), std::string::npos) << presenter.lastCall().text;
}

TEST_F(FensterModes, ARunWaitingForASilentProgrammerEndsFromThePage)
{
    if (DudeLocator::findProgram("").isEmpty())
        GTEST_SKIP() << "avrdude is not installed";
    // avrdude waits for a silent STK500v2 programmer for minutes; the buttons end it at once.
    struct Case {
        const char* button;
        bool closes;
    };
    for (const Case& c : {Case{"btnCancelRun", false}, Case{"btnClose", true}}) {
        SCOPED_TRACE(c.button);
        std::string hex = home.folder.write("p.hex", ":0400000001020304F2\r\n:00000001FF\r\n");
        PtyDevice silent;
        Fenster* shown = nullptr;
        const platform::ThreadId tester = platform::RunLoop::currentThreadId();
        std::atomic<bool> armed{true};
        // The first bytes that reach the programmer: the user presses the button.
        ASSERT_TRUE(silent.start([&](const uint8_t*, size_t, const platform::SerialLine&) {
            if (armed.exchange(false))
                platform::RunLoop::postTask(tester, [&shown, &c] { shown->view.getElement(c.button).click(); });
            return std::vector<uint8_t>();
        }));
        AppRun run({"-burn", "-f=" + hex, "-p=stk500v2", "-c=" + silent.path(), "-m=ATmega8"}, programFolder.path(),
                   true);
        // Quit asks whether to stop the run: the user says yes.
        presenter.reset();
        if (c.closes)
            presenter.pushAnswer(IDYES);
        Fenster window;
        window.requireDisplayForPerson = false;
        shown = &window;
        bool started = false;
        bool checked = false;
        size_t threadsBefore = 0;
        int exitCode = run.run(
            window,
            [&] {
                if (!started && AppRun::pageReady(window)) {
                    started = true;
                    threadsBefore = ownThreadCount();
                    window.worker.dudeSilenceTimeout = 600000;
                    window.view.getElement("btnBurn").click();
                    return;
                }
                // The button was pressed and the run has ended.
                if (!started || checked || armed.load() || !window.view.isIdle() || window.view.lastRunState == 2)
                    return;
                checked = true;
                EXPECT_EQ(window.view.lastRunState, 0);
                window.view.pumpOutput();
                std::string protocol = apptest::innerText(window, "protokoll");
                std::replace(protocol.begin(), protocol.end(), '\xA0', ' ');
                EXPECT_NE(protocol.find("Abbruch durch Nutzer"), std::string::npos) << protocol;
                EXPECT_EQ(ownChildCount(), 0u);
                EXPECT_EQ(ownThreadCountSettledTo(threadsBefore), threadsBefore) << ownThreadNames();
                if (!c.closes)
                    window.close();
            },
            60000);
        ASSERT_FALSE(run.timedOut);
        EXPECT_FALSE(armed.load());
        EXPECT_EQ(checked, !c.closes);
        EXPECT_EQ(exitCode, 1);
        EXPECT_FALSE(window.isWindow());
        EXPECT_EQ(presenter.callCount(), c.closes ? 1u : 0u);
    }
}

} // namespace
