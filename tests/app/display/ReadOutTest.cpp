// On a display (Xvfb), the real window reading the flash through avrdude from the STK500v2
// simulator: the type chosen in the save dialog decides the file's format and gives a bare
// name its extension; a read that fails after a good one takes the good one's bytes off the
// page and leaves nothing to save; a burn that fails on a missing file shows no size of the
// file named before.
#include "../AppTestHarness.h"

#include "IntelHexText.h"
#include "PtyDevice.h"
#include "Stk500v2Sim.h"
#include "Tobrix2Sim.h"
#include "TobrixXX.h"
#include "WebKitPageHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using apptest::AppRun;
using apptest::evaluate;
using apptest::innerText;

bool displayAndAvrdudeHere()
{
    return platform::startDisplay(true) == platform::DisplayMode::Gtk &&
           std::system("command -v avrdude >/dev/null") == 0;
}

// The text with its no-break blanks (as the dump shows them) as plain ones.
std::string plainSpaces(std::string text)
{
    for (char& c : text)
        if (c == '\xA0')
            c = ' ';
    return text;
}

// The run started by the page has ended with that state.
bool ended(Fenster& window, int state)
{
    return window.view.isIdle() && window.view.lastRunState == state;
}

} // namespace

TEST(ReadOut, TheChosenTypeDecidesTheFormatAndAFailedReadLeavesNothingToSave)
{
    if (!displayAndAvrdudeHere())
        GTEST_SKIP() << "needs a display (runs under xvfb-run) and avrdude";
    std::vector<uint8_t> image(300);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i * 5 + 1);
    Stk500v2Sim sim;
    sim.setFlash(image);
    PtyDevice device;
    ASSERT_TRUE(device.start([&](const uint8_t* d, size_t n, const platform::SerialLine&) { return sim.receive(d, n); }));
    apptest::HomeFolder home;
    TempFolder programFolder;
    TempFolder work;
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    // "BIN file" chosen in the save dialog, the name typed without an extension.
    presenter.pushFileAnswer({work.file("image")}, 3);
    AppRun run({"-p=stk500v2", "-c=" + device.path(), "-m=ATmega8"}, programFolder.path(), false, true);
    Fenster window;

    std::string goodDump, failedDump, protocol;
    size_t requestsBeforeSecondSave = 0;
    size_t boxesBeforeSecondSave = 0;
    int settle = 0;
    int phase = 0;
    int ticks = 0;
    run.run(window, [&] {
        switch (phase) {
        case 0:
            if (!AppRun::pageReady(window) || ++settle < 20)
                return;
            phase = 1;
            window.view.sendJS("cmd('read:flash');");
            return;
        case 1:
            if (!ended(window, 1))
                return;
            goodDump = plainSpaces(innerText(window, "dumpReadFlash"));
            phase = 2;
            window.view.sendJS("cmd('saveFile:Flash');");
            return;
        case 2:
            if (!std::filesystem::exists(work.file("image.bin")) && ++ticks < 200)
                return;
            // The programmer is unplugged: the next read fails. Hung up, not closed: the port's
            // number stays taken, so no other test's simulator gets it meanwhile.
            device.hangUp();
            window.view.lastRunState = 3;
            phase = 3;
            window.view.sendJS("cmd('read:flash');");
            return;
        case 3:
            if (!ended(window, 0))
                return;
            failedDump = plainSpaces(innerText(window, "dumpReadFlash"));
            protocol = innerText(window, "protokoll");
            requestsBeforeSecondSave = presenter.fileRequests().size();
            boxesBeforeSecondSave = presenter.callCount();
            phase = 4;
            ticks = 0;
            window.view.sendJS("cmd('saveFile:Flash');");
            return;
        case 4:
            if (presenter.callCount() == boxesBeforeSecondSave && ++ticks < 200)
                return;
            phase = 5;
            window.worker.closeMainWindow();
            return;
        default:
            return;
        }
    });
    ASSERT_FALSE(run.timedOut) << protocol;

    // The good read: shown, and saved as raw bytes under the type's extension.
    EXPECT_NE(goodDump.find("01 06 0B"), std::string::npos) << goodDump;
    ASSERT_TRUE(std::filesystem::exists(work.file("image.bin")));
    EXPECT_FALSE(std::filesystem::exists(work.file("image.hex")));
    const std::string saved = TempFolder::read(work.file("image.bin"));
    EXPECT_EQ(saved, std::string(image.begin(), image.end()));

    // The failed read: the page no longer shows the good one's bytes, and saving says so
    // without asking for a file or writing one.
    EXPECT_EQ(failedDump.find("01 06 0B"), std::string::npos) << failedDump;
    EXPECT_EQ(presenter.fileRequests().size(), requestsBeforeSecondSave);
    ASSERT_EQ(presenter.callCount(), boxesBeforeSecondSave + 1);
    EXPECT_NE(presenter.lastCall().text.find("nichts ausgelesen"), std::string::npos) << presenter.lastCall().text;
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(work.path()))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);
}

TEST(ReadOut, ABurnThatFailsOnAMissingFileShowsNoSizeOfTheFileBefore)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    apptest::HomeFolder home;
    TempFolder programFolder;
    TempFolder work;
    const std::string present = work.write("present.hex", intelHex(std::vector<uint8_t>(40, 0x12)));
    const std::string missing = work.file("missing.hex");
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({"-p=stk500v2", "-c=/dev/zentrim-no-such-port", "-m=ATmega8"}, programFolder.path(), false, true);
    Fenster window;

    std::string before, after, protocol;
    int settle = 0;
    int phase = 0;
    run.run(window, [&] {
        switch (phase) {
        case 0:
            if (!AppRun::pageReady(window) || ++settle < 20)
                return;
            // Typed in, as a key press leaves it: the field's value and its input event.
            evaluate(window, "var f = document.getElementById('dateiFlash'); f.value='" + present +
                                 "'; f.dispatchEvent(new Event('input')); var box = document.getElementById('chkFlash');"
                                 " if (!box.checked) box.click(); 1");
            phase = 1;
            return;
        case 1:
            // The preview has taken the file's size.
            if (window.view.getSetting("FlashBinSize") != "40")
                return;
            before = window.view.getSetting("FlashBinSize").c_str();
            evaluate(window, "var f = document.getElementById('dateiFlash'); f.value='" + missing +
                                 "'; f.dispatchEvent(new Event('input')); 1");
            phase = 2;
            return;
        case 2:
            // The preview has seen the file go.
            if (window.view.getSetting("dateiFlash") != SString(missing.c_str()))
                return;
            window.view.lastRunState = 3;
            window.view.getElement("btnBurn").click();
            phase = 3;
            return;
        case 3:
            if (!ended(window, 0))
                return;
            after = innerText(window, "progressFlashDone") + " / " + innerText(window, "progressFlashTotal");
            protocol = innerText(window, "protokoll");
            phase = 4;
            window.worker.closeMainWindow();
            return;
        default:
            return;
        }
    });
    ASSERT_FALSE(run.timedOut) << protocol;
    EXPECT_EQ(before, "40");
    EXPECT_EQ(after.find("40"), std::string::npos) << after << "\n" << protocol;
}

// A read through the MK2's AVR911 mode: the flash line shows the whole memory read by the time
// the protocol shows the run's "OK".
TEST(ReadOut, TheProgressLineIsCompleteWhenTheAvr911ReadEnds)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    TobrixXX::resetLastGoodBaud();
    Tobrix2Sim sim("a");
    std::vector<uint8_t> image(8192);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i * 7 + 3);
    sim.avr911.setFlash(image);
    PtyDevice device;
    ASSERT_TRUE(device.start(
        [&](const uint8_t* d, size_t n, const platform::SerialLine& line) { return sim.receive(d, n, line.baud); }));
    apptest::HomeFolder home;
    TempFolder programFolder;
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({"-p=Tobrix2", "-c=" + device.path(), "-m=ATmega8"}, programFolder.path(), false, true);
    Fenster window;

    std::string atOk, percent, done, total, protocol;
    int settle = 0;
    int phase = 0;
    run.run(window, [&] {
        switch (phase) {
        case 0:
            if (!AppRun::pageReady(window) || ++settle < 20)
                return;
            // The flash line's percentage at the moment the run's "OK" line first shows.
            evaluate(window, "window.percentAtOk = ''; new MutationObserver(function() {"
                             " if (window.percentAtOk) return;"
                             " var lines = document.getElementById('protokoll').innerText.split('\\n');"
                             " for (var i = 0; i < lines.length; ++i) if (lines[i].trim() == 'OK')"
                             " window.percentAtOk = document.getElementById('progressFlashPercent').innerText;"
                             " }).observe(document.getElementById('protokoll'),"
                             " {childList: true, subtree: true, characterData: true}); 1");
            window.view.lastRunState = 3;
            phase = 1;
            window.view.sendJS("cmd('read:flash');");
            return;
        case 1:
            // A read that fails (state 0) ends the steps at once: the checks below show its
            // protocol instead of a time-out.
            if (!ended(window, 1) && !ended(window, 0))
                return;
            atOk = evaluate(window, "window.percentAtOk");
            percent = innerText(window, "progressFlashPercent");
            done = innerText(window, "progressFlashDone");
            total = innerText(window, "progressFlashTotal");
            protocol = innerText(window, "protokoll");
            phase = 2;
            window.worker.closeMainWindow();
            return;
        default:
            return;
        }
    });
    ASSERT_FALSE(run.timedOut) << "phase " << phase << ", state " << window.view.lastRunState;
    ASSERT_EQ(window.view.lastRunState, 1) << protocol;
    EXPECT_EQ(atOk, "100%") << protocol;
    EXPECT_EQ(percent, "100%") << done << " / " << total << "\n" << protocol;
    EXPECT_EQ(done, total) << protocol;
}
