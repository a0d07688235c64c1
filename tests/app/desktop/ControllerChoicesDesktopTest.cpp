// Under openbox, with real keys and clicks: each controller keeps its own fuse and lock
// choices, and nothing asked for is dropped.
// - a controller typed into the list is in the settings file with no other choice made after
//   it;
// - CODESIZE and BOOTSIZE chosen for an AVR128DA48 are burnt onto it, and the ATmega328P
//   chosen next on the STK500 v2 burns without them; the lock chosen for an ATtiny1614 is on
//   no other chip, and is there again when the ATtiny1614 is chosen again;
#include "../AppTestHarness.h"
#include "DesktopHarness.h"

#include "IntelHexText.h"
#include "PtyDevice.h"
#include "SerialUpdiSim.h"
#include "Stk500v2Sim.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using apptest::AppRun;
using desktop::evaluate;

void choiceSettle(int ms = 300)
{
    platform::RunLoop::pumpFor(ms);
}

bool choiceTools()
{
    return std::system("command -v xdotool >/dev/null") == 0;
}

// The value of a key of the section "Data" of the settings file, "" when it has none.
std::string choiceSaved(const std::string& path, const std::string& key)
{
    const std::string text = TempFolder::read(path);
    bool inside = false;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '[')
            inside = line == "[Data]";
        else if (inside && line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    }
    return "";
}

// A real click on the middle of the page's element, brought into view first.
bool choiceClick(Fenster& window, const std::string& id)
{
    evaluate(window.view, "document.getElementById('" + id + "').scrollIntoView({block: 'center'}); 1");
    choiceSettle(200);
    GtkWidget* main = desktop::shownWindow("Quelt Zentrim");
    int x = 0, y = 0;
    if (!desktop::pagePointOnScreen(main, evaluate(window.view, desktop::middleScript(id)), x, y))
        return false;
    // Pressed and let go as a hand does: a moment in between.
    const std::string at = std::to_string(x) + " " + std::to_string(y);
    return std::system(("xdotool mousemove --sync " + at + " mousedown 1 sleep 0.3 mouseup 1").c_str()) == 0;
}

// A field of the page given a new text as a person does: clicked, emptied, typed, left with Tab.
bool choiceField(Fenster& window, const std::string& id, const std::string& text)
{
    if (!choiceClick(window, id))
        return false;
    choiceSettle(150);
    desktop::pressKeys({"ctrl+a", "BackSpace"});
    const bool typed = std::system(("xdotool type --delay 30 '" + text + "'").c_str()) == 0;
    desktop::pressKey("Tab");
    return typed;
}

// The keyboard on the closed controller list, and the name typed into it.
void choiceController(Fenster& window, const std::string& name)
{
    evaluate(window.view, "document.getElementById('mcu').focus(); 1");
    choiceSettle(200);
    std::system(("xdotool type --delay 40 '" + name + "'").c_str());
}

std::string choiceChecked(Fenster& window, const std::string& id)
{
    return evaluate(window.view, "String(document.getElementById('" + id + "').checked)");
}

std::string choiceValue(Fenster& window, const std::string& id)
{
    return evaluate(window.view, "document.getElementById('" + id + "').value");
}

class ControllerChoicesDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
            GTEST_SKIP() << "needs a display (runs on its own Xvfb under openbox)";
        if (!choiceTools())
            GTEST_SKIP() << "needs xdotool";
        settingsPath = home.folder.file("config/Qox/zentrim.cfg");
    }

    apptest::HomeFolder home;
    TempFolder programFolder;
    std::string settingsPath;
};

} // namespace

TEST_F(ControllerChoicesDesktop, AControllerTypedIntoTheListIsSavedWithoutAnotherChoice)
{
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    home.folder.write("config/Qox/zentrim.cfg", "[Data]\nmcu=ATmega8\n");
    const std::vector<std::string> typed = {"ATtiny1614", "ATmega328P", "AVR128DA48", "ATmega8", "ATxmega16A4U",
                                            "ATtiny85"};
    AppRun run({}, programFolder.path(), false);
    Fenster window;
    std::vector<std::string> shown, saved;
    int ready = 0;
    bool done = false;
    run.run(window, [&] {
        if (done || !AppRun::pageReady(window) || ++ready < 20)
            return;
        done = true;
        for (size_t i = 0; i < typed.size(); ++i) {
            const std::string& name = typed[i];
            if (i % 2 == 0) {
                // The keyboard on the closed list, as Tab brings it there; then the name, its keys
                // as fast as they come.
                evaluate(window.view, "document.getElementById('mcu').focus(); 1");
                choiceSettle(200);
                std::system(("xdotool type --delay 1 '" + name + "'").c_str());
            } else {
                // The list opened with a click, the name typed into it, taken with Return.
                choiceClick(window, "mcu");
                choiceSettle(600);
                std::system(("xdotool type --delay 40 '" + name + "'").c_str());
                choiceSettle(200);
                desktop::pressKey("Return");
            }
            // Nothing else is done: the file has it when the page has taken the keys.
            std::string value;
            for (int waited = 0; waited < 5000 && value != name; waited += 50) {
                choiceSettle(50);
                value = choiceSaved(settingsPath, "mcu");
            }
            shown.push_back(evaluate(window.view, "document.getElementById('mcu').value"));
            saved.push_back(value);
            // A second apart, so the list takes the next name as a name of its own.
            choiceSettle(1100);
        }
        window.worker.closeMainWindow();
    });
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(shown, typed);
    EXPECT_EQ(saved, typed);
}

TEST_F(ControllerChoicesDesktop, EachControllerBurnsItsOwnChoicesAndNoOther)
{
    if (std::system("command -v avrdude >/dev/null") != 0)
        GTEST_SKIP() << "needs avrdude";
    SerialUpdiSim tiny(SerialUpdiSim::Target::attiny1614());
    PtyDevice tinyLine;
    ASSERT_TRUE(tinyLine.start([&](const uint8_t* d, size_t n, const platform::SerialLine&) { return tiny.receive(d, n); }));
    SerialUpdiSim dx(SerialUpdiSim::Target::avr128da48());
    PtyDevice dxLine;
    ASSERT_TRUE(dxLine.start([&](const uint8_t* d, size_t n, const platform::SerialLine&) { return dx.receive(d, n); }));
    Stk500v2Sim::Target atmega328p;
    atmega328p.name = "ATmega328P";
    atmega328p.signature[1] = 0x95;
    atmega328p.signature[2] = 0x0F;
    atmega328p.flashSize = 32768;
    atmega328p.eepromSize = 1024;
    atmega328p.lfuse = 0x62;
    Stk500v2Sim mega(atmega328p);
    PtyDevice megaLine;
    ASSERT_TRUE(megaLine.start([&](const uint8_t* d, size_t n, const platform::SerialLine&) { return mega.receive(d, n); }));

    std::vector<uint8_t> program(512);
    for (size_t i = 0; i < program.size(); ++i)
        program[i] = uint8_t(i * 5 + 3);
    TempFolder work;
    const std::string hex = work.write("prog.hex", intelHex(program));
    home.folder.write("config/Qox/zentrim.cfg", "[Data]\nboard=serialupdi\nboardSonst=FALSE\nportSerialUpdi=" +
                                                    tinyLine.path() + "\nportStk500=" + megaLine.path() +
                                                    "\nmcu=ATtiny1614\ndateiFlash=" + hex +
                                                    "\nchkFlash=TRUE\nchkFuse=FALSE\nchkFuseDontAsk=FALSE\n");
    ScriptedPresenter presenter;
    presenter.setDefaultAnswer(IDYES);
    ScopedPresenter scoped(presenter);
    AppRun run({}, programFolder.path(), false);
    Fenster window;

    std::string dxPage, states, dxProtocol, megaProtocol, tinyAgain, stoppedWith;
    int phase = 0, ticks = 0, stoppedAt = -1;
    bool runSeen = false, inside = false;
    auto runEnded = [&] {
        if (!window.view.isIdle())
            runSeen = true;
        return runSeen && window.view.isIdle() && (window.view.lastRunState == 0 || window.view.lastRunState == 1);
    };
    auto next = [&] {
        ++phase;
        ticks = 0;
        runSeen = false;
    };
    auto setting = [&](const char* key) { return std::string(window.view.getSetting(key).c_str()); };
    run.run(window, [&] {
        if (inside)
            return;
        inside = true;
        struct Leave {
            bool& flag;
            ~Leave() { flag = false; }
        } leave{inside};
        if (++ticks > 1200 && phase < 100) {   // 60 s in one phase: the checks below say where it stopped
            stoppedAt = phase;
            stoppedWith = "mcu=" + setting("mcu") + " board=" + setting("board") + " chkLock=" + setting("chkLock") +
                          " lock=" + setting("lock") + " chkFuse=" + setting("chkFuse") + " fusesByName=" +
                          setting("fusesByName") + " port=" + setting("portSerialUpdi") + " page: " +
                          evaluate(window.view, "Array.from(document.querySelectorAll('#namedFuses input')).map("
                                                "function (e) { return e.id + '=' + (e.type == 'checkbox' ? e.checked : "
                                                "e.value); }).join(' ')");
            phase = 100;
        }
        switch (phase) {
        case 0:
            if (!AppRun::pageReady(window) || ticks < 20)
                return;
            // The ATtiny1614's lock 0x3A, chosen on the Files page and not burnt.
            choiceClick(window, "mytab_tab_filesearch");
            choiceSettle();
            choiceClick(window, "chkFuse");
            choiceClick(window, "chkLock");
            choiceField(window, "lock", "3A");
            next();
            return;
        case 1:
            if (setting("chkLock") != "TRUE" || setting("lock") != "3A")
                return;
            // The AVR128DA48 on the other line.
            choiceClick(window, "mytab_tab_page_hardware");
            choiceSettle();
            choiceController(window, "AVR128DA48");
            choiceField(window, "portSerialUpdi", dxLine.path());
            next();
            return;
        case 2:
            if (setting("mcu") != "AVR128DA48" || setting("portSerialUpdi") != dxLine.path())
                return;
            choiceClick(window, "mytab_tab_filesearch");
            choiceSettle();
            // Its bytes by name all within the window, the lock key with all its digits in sight.
            dxPage = "chkFuse=" + choiceChecked(window, "chkFuse") + " chkLock=" + choiceChecked(window, "chkLock") +
                     " inside=" +
                     evaluate(window.view, "String(Array.from(document.querySelectorAll('#fuseGroup input')).every("
                                           "function (e) { return e.getBoundingClientRect().right <= "
                                           "document.documentElement.clientWidth; }))") +
                     " key=" +
                     evaluate(window.view, "(function () { var e = document.getElementById('named_lock');"
                                           " return e.value + ' ' + (e.scrollWidth <= e.clientWidth); })()");
            // CODESIZE 16 and BOOTSIZE 2 blocks, then Burn.
            choiceClick(window, "chkFuse");
            choiceClick(window, "chkNamed_codesize");
            choiceField(window, "named_codesize", "10");
            choiceClick(window, "chkNamed_bootsize");
            choiceField(window, "named_bootsize", "02");
            next();
            return;
        case 3:
            if (setting("fusesByName") != "codesize=0x10;bootsize=0x02" || setting("chkFuse") != "TRUE")
                return;
            desktop::pressKey("F5");
            next();
            return;
        case 4:
            if (!runEnded())
                return;
            states += std::to_string(window.view.lastRunState);
            dxProtocol = apptest::innerText(window, "protokoll");
            // The STK500 v2 card and the ATmega328P, then Burn.
            choiceClick(window, "mytab_tab_page_hardware");
            choiceSettle();
            choiceClick(window, "board_stk500v2");
            choiceSettle();
            choiceController(window, "ATmega328P");
            next();
            return;
        case 5:
            if (setting("mcu") != "ATmega328P" || setting("board") != "stk500v2")
                return;
            desktop::pressKey("F5");
            next();
            return;
        case 6:
            if (!runEnded())
                return;
            states += std::to_string(window.view.lastRunState);
            megaProtocol = apptest::innerText(window, "protokoll");
            choiceClick(window, "mytab_tab_page_hardware");
            choiceSettle();
            choiceController(window, "ATtiny1614");
            next();
            return;
        case 7:
            if (setting("mcu") != "ATtiny1614")
                return;
            choiceClick(window, "mytab_tab_filesearch");
            choiceSettle();
            tinyAgain = "chkFuse=" + choiceChecked(window, "chkFuse") + " chkLock=" + choiceChecked(window, "chkLock") +
                        " lock=" + choiceValue(window, "lock");
            next();
            window.worker.closeMainWindow();
            return;
        default:
            if (phase == 100) {
                phase = 101;
                window.worker.closeMainWindow();
            }
            return;
        }
    }, 400000);
    ASSERT_FALSE(run.timedOut);
    ASSERT_EQ(phase, 8) << "stopped in phase " << stoppedAt << ": " << stoppedWith << "\n"
                        << apptest::innerText(window, "protokoll");
    // The AVR128DA48 showed none of the ATtiny1614's choices, and burnt its own.
    EXPECT_EQ(dxPage, "chkFuse=false chkLock=false inside=true key=5CC5C55C true");
    EXPECT_EQ(states, "11") << dxProtocol << "\n---\n" << megaProtocol;
    const std::vector<uint8_t> dxFuses = dx.fuses();
    ASSERT_EQ(dxFuses.size(), 9u);
    EXPECT_EQ(dxFuses[7], 0x10) << dxProtocol;
    EXPECT_EQ(dxFuses[8], 0x02) << dxProtocol;
    EXPECT_FALSE(dx.isLocked());
    // The ATmega328P: its flash, and no byte of another controller.
    const std::vector<uint8_t> megaFlash = mega.flash();
    EXPECT_TRUE(std::equal(program.begin(), program.end(), megaFlash.begin()));
    EXPECT_EQ(megaProtocol.find("codesize"), std::string::npos) << megaProtocol;
    EXPECT_EQ(mega.lock(), 0xFF);
    EXPECT_EQ(mega.lfuse(), 0x62);
    // The ATtiny1614 was never written, and has its lock choice back.
    EXPECT_EQ(tiny.fuseWrites(), 0);
    EXPECT_FALSE(tiny.isLocked());
    EXPECT_EQ(tinyAgain, "chkFuse=true chkLock=true lock=3A");
    EXPECT_EQ(tiny.protocolErrors() + dx.protocolErrors(), 0);
}
