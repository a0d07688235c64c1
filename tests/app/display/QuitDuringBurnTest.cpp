// On a display (Xvfb), in WebKit: Quit pressed while avrdude burns into the STK500v2
// simulator asks first. No lets the burn go on to its OK; Yes stops it as Cancel does, also
// on a line that has stopped answering: the output says so, avrdude has ended and the
// program holds the port no more when the window closes, and the program ends with 1. The
// copy of the program file made for avrdude is gone with the window, whatever the answer.
#include "../AppTestHarness.h"

#include "DudeLocator.h"
#include "PtyDevice.h"
#include "Stk500v2Sim.h"
#include "WebKitPageHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using apptest::AppRun;

// How many file descriptors of this process are open on the path.
int ownDescriptorsOn(const std::string& path)
{
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code readError;
        if (std::filesystem::read_symlink(entry.path(), readError).string() == path)
            ++count;
    }
    return count;
}

// How many avrdude processes this process has started and not yet seen end.
size_t ownAvrdudes()
{
    size_t count = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream in(task.path() / "children");
        std::string pid;
        while (in >> pid) {
            std::ifstream comm("/proc/" + pid + "/comm");
            std::string name;
            if (std::getline(comm, name) && name == "avrdude")
                ++count;
        }
    }
    return count;
}

// The main window as it closes for good: what the output said, and whether avrdude and the
// port were let go by then.
class WatchedWindow : public Fenster {
public:
    int onClose() override
    {
        if (view.isIdle() && !closing) {
            closing = true;
            view.pumpOutput();
            protocol = apptest::innerText(*this, "protokoll");
            std::replace(protocol.begin(), protocol.end(), '\xA0', ' ');
            avrdudesAtClose = ownAvrdudes();
            descriptorsAtClose = ownDescriptorsOn(portPath);
        }
        return Fenster::onClose();
    }
    std::string portPath;
    bool closing = false;
    std::string protocol;
    size_t avrdudesAtClose = 99;
    int descriptorsAtClose = -1;
};

TEST(QuitDuringBurn, AsksNoLetsTheBurnEndOkYesStopsItAndClosesThePort)
{
    // GLib keeps the first case's home for the toolkit's settings store, which would write
    // into that home after it was removed: the settings stay in memory.
    ScopedEnv settingsStore("GSETTINGS_BACKEND", "memory");
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    if (DudeLocator::findProgram("").isEmpty())
        GTEST_SKIP() << "needs avrdude";
    struct Case {
        const char* name;
        int answer;
        int exitCode;
        bool burnt;
        bool lineStops;   // the programmer stops answering before the Quit
    };
    for (const Case& c : {Case{"No", IDNO, 0, true, false}, Case{"Yes", IDYES, 1, false, false},
                          Case{"Yes on a stopped line", IDYES, 1, false, true}}) {
        SCOPED_TRACE(c.name);
        apptest::HomeFolder home;
        TempFolder programFolder;
        TempFolder temp;
        ScopedEnv tmpdir("TMPDIR", temp.path());
        // Flash beyond the first page, so that the burn is still going on at the Quit.
        const std::string hex = home.folder.write("prog.hex", apptest::countingHex(64));

        ScriptedPresenter presenter;
        ScopedPresenter scoped(presenter);
        presenter.pushAnswer(c.answer);
        Stk500v2Sim sim;
        PtyDevice device;
        WatchedWindow* shown = nullptr;
        const platform::ThreadId tester = platform::RunLoop::currentThreadId();
        std::atomic<int> chunks{0};
        // Some way into the burn the user presses Quit; on a stopped line avrdude waits for an
        // answer that never comes.
        ASSERT_TRUE(device.start([&](const uint8_t* d, size_t n, const platform::SerialLine&) {
            const int chunk = ++chunks;
            if (c.lineStops && chunk == 12)
                sim.injectFaultOn(0x13, Stk500v2Sim::Fault::NoAnswer, 0, true);
            if (chunk == 12)
                platform::RunLoop::postTask(tester, [&shown] { shown->view.getElement("btnClose").click(); });
            return sim.receive(d, n);
        }));
        AppRun run({"-burn", "-p=stk500v2", "-c=" + device.path(), "-m=ATmega8", "-f=" + hex}, programFolder.path(),
                   false);
        WatchedWindow window;
        window.portPath = device.path();
        shown = &window;
        bool started = false;
        int ready = 0;
        int descriptorsBefore = -2;
        bool closedAfterOk = false;
        size_t questionsWhileRunning = 0;
        int exitCode = run.run(
            window,
            [&] {
                if (!started && AppRun::pageReady(window) && ++ready == 20) {
                    started = true;
                    descriptorsBefore = ownDescriptorsOn(device.path());
                    window.view.getElement("btnBurn").click();
                    return;
                }
                if (!started || !window.view.isIdle() || closedAfterOk)
                    return;
                // No: the burn ended by itself; now the user quits an idle window.
                if (window.view.lastRunState == 1) {
                    closedAfterOk = true;
                    questionsWhileRunning = presenter.callCount();
                    window.view.getElement("btnClose").click();
                }
            },
            120000);
        ASSERT_FALSE(run.timedOut) << window.protocol;
        EXPECT_GE(chunks.load(), 12);
        EXPECT_EQ(exitCode, c.exitCode) << window.protocol;
        EXPECT_FALSE(window.isWindow());

        // One question, the same with either answer, asked during the run.
        std::string boxes;
        for (const ScriptedPresenter::Call& call : presenter.calls())
            boxes += call.text + "\n";
        ASSERT_EQ(presenter.callCount(), 1u) << boxes;
        ScriptedPresenter::Call question = presenter.lastCall();
        EXPECT_NE(question.text.find("Brennvorgang"), std::string::npos) << question.text;
        EXPECT_EQ(question.flags & MB_TYPEMASK, UINT(MB_YESNO));
        EXPECT_EQ(question.answer, c.answer);

        EXPECT_EQ(closedAfterOk, c.burnt);
        if (c.burnt) {
            EXPECT_EQ(questionsWhileRunning, 1u);
            EXPECT_EQ(sim.flash()[0x3F0], 0x3F) << window.protocol;
            EXPECT_EQ(window.protocol.find("Abbruch durch Nutzer"), std::string::npos) << window.protocol;
        } else {
            EXPECT_NE(window.protocol.find("Abbruch durch Nutzer"), std::string::npos) << window.protocol;
        }
        EXPECT_EQ(window.avrdudesAtClose, 0u);
        EXPECT_EQ(window.descriptorsAtClose, descriptorsBefore);
        EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
    }
}

} // namespace
