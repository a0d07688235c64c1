// Under openbox, on a machine whose devices and files carry script: USB adapters that name
// themselves with it (also through the program's own escape, "\x81{27}" for a quote), CP210x
// serial numbers and /dev/serial/by-id link names with markup, a port text of the command
// line and a fuse file's key that do the same. Everything shows as text where the page shows
// it (the port suggestions, the search findings, the read-out page, the protocol), none of it
// becomes an element, avrdude is never started, and the one run that burns is the one the
// user's real click on Burn started.
#include "../AppTestHarness.h"
#include "../FakeSerialPorts.h"
#include "DesktopHarness.h"
#include "OutputManager.h"
#include "PtyDevice.h"
#include "SEventHandler.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using apptest::AppRun;
using desktop::evaluate;

// Script in an element's markup: it would retitle the page and burn.
const std::string kScript = "<img src=x onerror=\"document.title='hit';cmd('burn')\">";

void settleSafety(int ms = 400)
{
    platform::RunLoop::pumpFor(ms);
}

// A real click on the middle of the page's element, brought into view first.
bool clickSafetyElement(Fenster& window, const std::string& id)
{
    evaluate(window.view, "document.getElementById('" + id + "').scrollIntoView({block: 'center'}); 1");
    settleSafety(200);
    GtkWidget* main = desktop::shownWindow("Quelt Zentrim");
    if (desktop::activeWindow() != desktop::xidOf(main)) {
        std::system(("xdotool windowactivate --sync " + std::to_string(desktop::xidOf(main)) + " >/dev/null 2>&1").c_str());
        settleSafety(300);
    }
    int x = 0, y = 0;
    return desktop::pagePointOnScreen(main, evaluate(window.view, desktop::middleScript(id)), x, y) &&
           desktop::clickAt(x, y);
}

// The runs that begin (the run state turns busy), each named by what the test did then.
class RunsBegun : public SEventHandler {
public:
    int onEvent(SEvent* event) override
    {
        if (event && event->target == OutputManager::EVENT_TARGET && event->kind == OutputManager::EVENT_STATE &&
            event->number == OutputManager::STATE_BUSY)
            runs.push_back(phase);
        return 0;
    }
    std::string phase = "start";
    std::vector<std::string> runs;
};

} // namespace

TEST(PageSafetyDesktop, OutsideTextShowsAsTextAndOnlyTheUsersClickOnBurnBurns)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs on its own Xvfb under openbox)";
    if (std::system("command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "needs xdotool";
    apptest::HomeFolder home;
    TempFolder programFolder;
    TempFolder work;
    // An avrdude first on the path that leaves a mark when it is started.
    const std::string started = work.file("avrdude-started");
    work.write("bin/avrdude", "#!/bin/sh\ntouch '" + started + "'\nexit 1\n");
    ASSERT_EQ(chmod(work.file("bin/avrdude").c_str(), 0755), 0);
    ScopedEnv path("PATH", work.file("bin") + ":" + std::getenv("PATH"));

    FakeSerialPorts ports;
    std::filesystem::create_directories(ports.dev() + "/../sys/module/cp210x");
    ports.usbPort("ttyUSB0", "1-2", "cp210x", "CP2102\xC2\x81{27}]);cmd(`burn`);//", "Silicon Labs",
                  "TobrixLight " + kScript);
    ports.usbPort("ttyUSB1", "1-3", "cp210x", "<b id=injected>CP2102</b>", "", "TobrixLight 2" + kScript);
    PtyDevice programmer;
    ASSERT_TRUE(programmer.start());
    ports.byId("usb-" + kScript + "-if00", programmer.path());
    const std::string port = "/dev/serial/by-id/usb-" + kScript + "-x";
    work.write("hostile.fuse", "[Fuse]\n<style>*{transform:rotate(180deg)}</style><h1>x</h1>=54\n");

    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({"-p=serialupdi", "-c=" + port, "-m=ATtiny1614"}, programFolder.path(), false);
    Fenster window;
    RunsBegun begun;
    window.worker.outputManager.addHandler(&begun);
    const char* const injected = "String(document.querySelectorAll('img[src=x], #injected, h1, body style').length)";
    std::string suggestions, findings, connection, protocol, afterSuggestions, afterAll, title;
    bool clickedPort = false, clickedBurn = false;
    int ready = 0;
    bool done = false;
    run.run(window, [&] {
        if (done || !AppRun::pageReady(window) || ++ready < 20)
            return;
        done = true;
        // A click into the port field: the ports, with what the adapters say of themselves.
        begun.phase = "port field";
        clickedPort = clickSafetyElement(window, std::string(window.worker.getPortKey("serialupdi").c_str()));
        settleSafety(800);
        suggestions = evaluate(window.view, "document.getElementById('portSuggestions').textContent");
        afterSuggestions = evaluate(window.view, injected);

        // The light programmer's search: two bridges that may be one, by their serial numbers.
        begun.phase = "search";
        evaluate(window.view, "startSearch('TobrixLight'); 1");
        platform::RunLoop::pumpWhile([&] { return begun.runs.size() < 1 || !window.view.isIdle(); }, 20, 20000);
        settleSafety();
        findings = evaluate(window.view, "document.getElementById('output').textContent");
        evaluate(window.view, "closeOutputFrame(); 1");

        // The read-out page names the connection, the port of the command line with it.
        begun.phase = "read-out page";
        evaluate(window.view, "cmd('onShowPage:mcuread'); 1");
        settleSafety();
        connection = evaluate(window.view, "document.getElementById('readConnectString').textContent");

        // The fuse file the user chose, then the user's click on Burn.
        window.view.loadFuseFile(SString(work.file("hostile.fuse").c_str()));
        begun.phase = "click on Burn";
        clickedBurn = clickSafetyElement(window, "btnBurn");
        platform::RunLoop::pumpWhile([&] { return begun.runs.size() < 2 || !window.view.isIdle(); }, 20, 20000);
        settleSafety();
        protocol = evaluate(window.view, "document.getElementById('protokoll').textContent");
        afterAll = evaluate(window.view, injected);
        title = evaluate(window.view, "document.title");
        window.worker.closeMainWindow();
    });
    ASSERT_FALSE(run.timedOut);
    EXPECT_TRUE(clickedPort);
    EXPECT_TRUE(clickedBurn);
    EXPECT_NE(suggestions.find("usb-" + kScript + "-if00"), std::string::npos) << suggestions;
    // U+0081 and "{27}" as they are (the page's text comes back in the program's form).
    EXPECT_NE(suggestions.find("CP2102\x81{81}{27}]);cmd(`burn`);// (Silicon Labs)"), std::string::npos) << suggestions;
    EXPECT_NE(suggestions.find("<b id=injected>CP2102</b>"), std::string::npos) << suggestions;
    EXPECT_EQ(afterSuggestions, "0");
    EXPECT_NE(findings.find("TobrixLight " + kScript), std::string::npos) << findings;
    EXPECT_NE(findings.find("TobrixLight 2" + kScript), std::string::npos) << findings;
    EXPECT_NE(connection.find(port), std::string::npos) << connection;
    // The burn is refused for the fuse file's key, named as the file gives it (or, where the
    // file is refused when it is loaded, in that box).
    const std::string key = "<style>*{transform:rotate(180deg)}</style><h1>x</h1>";
    bool keyShown = protocol.find(key) != std::string::npos;
    for (const ScriptedPresenter::Call& box : presenter.calls())
        keyShown = keyShown || box.text.find(key) != std::string::npos;
    EXPECT_TRUE(keyShown) << protocol;
    EXPECT_EQ(afterAll, "0");
    EXPECT_NE(title, "hit");
    EXPECT_EQ(begun.runs, (std::vector<std::string>{"search", "click on Burn"}));
    EXPECT_FALSE(std::filesystem::exists(started)) << "avrdude was started";
}

namespace {

// The program's close (the Quit button's command), each named by what the test did then.
class ClosesAsked : public SEventHandler {
public:
    int onEvent(SEvent* event) override
    {
        if (event && event->target == HtmlView::EVENT_TARGET && event->kind == HtmlView::EVENT_CLOSE)
            closes.push_back(phase);
        return 0;
    }
    std::string phase = "start";
    std::vector<std::string> closes;
};

} // namespace

// A script of the page (here the test's own, standing for a hostile one) sends Quit by
// itself, and makes the page's list of commands name Burn for the user's next click. Neither
// acts: Quit needs the user's click or key, and the user's click on a box burns nothing.
TEST(PageSafetyDesktop, AScriptNeitherQuitsNorTurnsTheUsersClickIntoABurn)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs on its own Xvfb under openbox)";
    if (std::system("command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "needs xdotool";
    apptest::HomeFolder home;
    TempFolder programFolder;
    TempFolder work;
    const std::string hex = work.write("prog.hex", apptest::countingHex(4));
    PtyDevice programmer;
    ASSERT_TRUE(programmer.start());
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({"-p=stk500v2", "-c=" + programmer.path(), "-m=ATmega8"}, programFolder.path(), false);
    Fenster window;
    RunsBegun begun;
    ClosesAsked closes;
    window.worker.outputManager.addHandler(&begun);
    window.worker.addHandler(&closes);
    bool clicked = false;
    std::string flashTicked, queue, boxState;
    int ready = 0;
    bool done = false;
    run.run(window, [&] {
        if (done || !AppRun::pageReady(window) || ++ready < 20)
            return;
        done = true;
        // Quit sent by a timer, long after any click: no user's gesture goes with it.
        closes.phase = "script's Quit";
        evaluate(window.view, "document.getElementById('dateiFlash').value = '" + hex +
                                  "'; setTimeout(function () { cmd('cancel'); }, 1500); 1");
        platform::RunLoop::pumpWhile(
            [&] { return evaluate(window.view, "String(commandsSent > 0 && commandQueue.length == 0)") != "true"; },
            20, 60000);
        // The Files page, where the box is.
        evaluate(window.view, "tabSelect('mytab','filesearch'); 1");
        platform::RunLoop::pumpWhile([&] { return evaluate(window.view, "String(commandQueue.length)") != "0"; }, 20,
                                     60000);
        // The list the program takes with the user's next click names Burn.
        closes.phase = begun.phase = "click on the box";
        evaluate(window.view, "takeCommands = function () { commandQueue = []; return JSON.stringify(['burn']); }; 1");
        clicked = clickSafetyElement(window, "chkFlash");
        platform::RunLoop::pumpWhile([&] { return window.worker.config.getValue("chkFlash") != "TRUE"; }, 20, 60000);
        flashTicked = std::string(window.worker.config.getValue("chkFlash").c_str());
        queue = evaluate(window.view, "String(commandQueue.length)");
        boxState = evaluate(window.view, "String(document.getElementById('chkFlash').checked) + ' ' + commandsSent + ' ' + "
                                         "String(document.getElementById('chkFlash').disabled)");
        closes.phase = begun.phase = "end";
        window.worker.closeMainWindow();
    });
    ASSERT_FALSE(run.timedOut);
    EXPECT_TRUE(clicked);
    EXPECT_EQ(flashTicked, "TRUE") << boxState;
    EXPECT_EQ(queue, "0");
    EXPECT_EQ(closes.closes, std::vector<std::string>{});
    EXPECT_EQ(begun.runs, std::vector<std::string>{});
}
