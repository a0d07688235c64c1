// Under openbox, the window with a SerialUPDI programmer, as a user goes through a first day
// with UPDI parts behind the SerialUPDI simulator and the real avrdude:
// - the EEPROM of an ATtiny1614 read and saved, then burnt back onto the chip after its EEPROM
//   was zeroed: every byte comes back, the 0xFF bytes after the last other one included;
// - the Flash bar follows avrdude while it writes (past 50 % before the last byte is written);
// - BOOTEND, the UPDI pin as GPIO and a lock set in the fuse editor stand on the Files page; at
//   Burn the GPIO pin and the lock each ask their own question, and a No to the lock burns
//   nothing; without the lock the bytes arrive on the chip;
// - a locked AVR128DA48 is said to be locked at Burn, erased after the user's Yes and burnt.
#include "../AppTestHarness.h"
#include "DesktopHarness.h"

#include "FusesDlg.h"
#include "IntelHexText.h"
#include "PtyDevice.h"
#include "SHexFile.h"
#include "SHtmlInputElement.h"
#include "SerialUpdiSim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using apptest::AppRun;
using apptest::innerText;
using desktop::evaluate;

bool updiHas(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A real click on the page's element with that id, as a person clicks it.
bool clickUpdiPage(Fenster& window, const std::string& id)
{
    int x = 0, y = 0;
    GtkWidget* main = desktop::shownWindow("Quelt Zentrim ");
    evaluate(window.view, "document.getElementById('" + id + "').scrollIntoView(); 1");
    platform::RunLoop::pumpFor(200);
    return desktop::pagePointOnScreen(main, evaluate(window.view, desktop::middleScript(id)), x, y) &&
           desktop::clickAt(x, y);
}

// The index of the setting of the byte (display name) with that mask and value; -1 for none.
int updiSettingIndex(FusesDlg* dialog, const char* name, uint8_t mask, uint8_t value)
{
    Fuses& fuses = dialog->control.fuses;
    const int at = fuses.bytes.findName(name);
    if (at < 0)
        return -1;
    const FuseByte& byte = fuses.bytes.getItem(at);
    for (int i = 0; i < byte.configs.getCount(); ++i)
        if (byte.configs.getData()[i]->mask == mask && byte.configs.getData()[i]->value == value)
            return i;
    return -1;
}

std::vector<uint8_t> updiHexBytes(const std::string& path)
{
    SMem data(0u);
    if (!SHexFile().load(path.c_str(), data))
        return {};
    return std::vector<uint8_t>(data.getBuffer(), data.getBuffer() + data.getSize());
}

} // namespace

TEST(UpdiDayDesktop, EepromRestoredBarsFollowAvrdudeDangerousValuesAskALockedPartIsErased)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs on its own Xvfb)";
    if (std::system("command -v avrdude >/dev/null && command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "needs avrdude and xdotool";

    SerialUpdiSim tiny(SerialUpdiSim::Target::attiny1614());
    std::vector<uint8_t> eeprom(256, 0xFF);
    for (size_t i = 0; i < 200; ++i)
        eeprom[i] = uint8_t(i * 3 + 1);
    tiny.setEeprom(eeprom);
    PtyDevice tinyLine;
    ASSERT_TRUE(tinyLine.start([&](const uint8_t* d, size_t n, const platform::SerialLine&) { return tiny.receive(d, n); }));
    SerialUpdiSim dx(SerialUpdiSim::Target::avr128da48());
    dx.setLock(0xA33A3AA3);
    PtyDevice dxLine;
    ASSERT_TRUE(dxLine.start([&](const uint8_t* d, size_t n, const platform::SerialLine&) { return dx.receive(d, n); }));

    apptest::HomeFolder home;
    TempFolder programFolder;
    TempFolder work;
    std::vector<uint8_t> program(16384);
    for (size_t i = 0; i < program.size(); ++i)
        program[i] = uint8_t(i * 7 + 5);
    const std::string flashFile = work.write("prog.hex", intelHex(program));
    const std::string saved = work.file("eeprom.hex");
    home.folder.write("config/Qox/zentrim.cfg", "[Data]\nboard=serialupdi\nboardSonst=FALSE\nportSerialUpdi=" +
                                                    tinyLine.path() + "\nmcu=ATtiny1614\ndateiFlash=" + flashFile +
                                                    "\nchkFlash=TRUE\ndateiEEprom=" + saved +
                                                    "\nchkEEprom=TRUE\nchkFuse=FALSE\nchkFuseDontAsk=FALSE\n");
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({}, programFolder.path(), false, true);
    Fenster window;

    // What the day showed.
    std::vector<uint8_t> savedBytes;
    bool sawHalfWhileWriting = false;
    int highestWhileWriting = -1;
    std::vector<uint8_t> eepromAfterBurn, fusesAfterRefusal, fusesAfterBurn;
    std::string filesPage, burnStates, fuseBurnProtocol;
    std::vector<std::string> questionsOfRefusal, eraseQuestion;
    int phase = 0;
    int ticks = 0;
    bool runSeen = false;
    bool inside = false;
    size_t boxesBefore = 0;
    // A run started by the last action has ended (its state 0 or 1).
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
    run.run(window, [&] {
        // The step waits itself at times (and runs inside the editor's modal run): never twice.
        if (inside)
            return;
        inside = true;
        struct Leave {
            bool& flag;
            ~Leave() { flag = false; }
        } leave{inside};
        if (++ticks > 1500) {   // 75 s in one phase: the checks below say where it stopped
            phase = 100;
        }
        switch (phase) {
        case 0:
            if (!AppRun::pageReady(window) || ticks < 20)
                return;
            // The EEPROM read on the read-out page.
            evaluate(window.view, "tabSelect('mytab','mcuread'); document.querySelectorAll('#mcuread .readmem')[1]"
                                  ".querySelector('button').id = 'readEepromButton'; 1");
            clickUpdiPage(window, "readEepromButton");
            next();
            return;
        case 1:
            if (!runEnded())
                return;
            presenter.pushFileAnswer({saved});
            clickUpdiPage(window, "btnSaveEEprom");
            next();
            return;
        case 2:
            if (!std::filesystem::exists(saved))
                return;
            savedBytes = updiHexBytes(saved);
            // The chip's EEPROM zeroed; the line paced as a real one, so the bars can be seen.
            tiny.setEeprom(std::vector<uint8_t>(256, 0x00));
            tinyLine.setPacing(true);
            desktop::pressKey("F5");
            next();
            return;
        case 3: {
            // A percentage counts when the chip still lacked bytes after it was read.
            if (!window.view.isIdle() && int(tiny.flashBytesWritten()) < int(program.size())) {
                const int shown = std::atoi(innerText(window, "progressFlashPercent").c_str());
                if (int(tiny.flashBytesWritten()) < int(program.size())) {
                    highestWhileWriting = std::max(highestWhileWriting, shown);
                    sawHalfWhileWriting = sawHalfWhileWriting || shown >= 50;
                }
            }
            if (!runEnded())
                return;
            burnStates += std::to_string(window.view.lastRunState);
            eepromAfterBurn = tiny.eeprom();
            tinyLine.setPacing(false);
            // The fuse editor, from its button on the Files page.
            evaluate(window.view, "tabSelect('mytab','filesearch'); document.getElementById('chkFuse').parentNode"
                                  ".querySelectorAll('button')[1].id = 'fuseEditorButton'; 1");
            clickUpdiPage(window, "fuseEditorButton");
            next();
            return;
        }
        case 4: {
            FusesDlg* dialog = FusesDlg::shown();
            if (!dialog || !dialog->control.getElement("BOOTEND|blocks").isValid())
                return;
            platform::RunLoop::pumpFor(300);
            // BOOTEND typed as a count, as the page tells the program of it.
            desktop::evaluate(dialog->control, "var f = document.getElementById('BOOTEND|blocks'); f.value = '4';"
                                               "f.dispatchEvent(new Event('change', {bubbles: true})); 1");
            platform::RunLoop::pumpFor(300);
            SString gpio, locked;
            gpio.format("SYSCFG0|%d", updiSettingIndex(dialog, "SYSCFG0", 0x0C, 0x00));
            locked.format("Lockbits|%d", updiSettingIndex(dialog, "Lockbits", 0xFF, 0x3A));
            dialog->control.updateCheckboxes(gpio);
            dialog->control.updateCheckboxes(locked);
            for (const char* box : {"syscfg0_chk_id", "bootend_chk_id", "lockbits_chk_id"})
                SHtmlInputElement(dialog->control.getElement(box).getInterface()).put_checked(VARIANT_TRUE);
            desktop::pressKey("Return");
            next();
            return;
        }
        case 5:
            if (FusesDlg::shown())
                return;
            platform::RunLoop::pumpFor(300);
            filesPage = evaluate(window.view,
                                 "['chkFuse','chkNamed_bootend','chkNamed_syscfg0','chkLock'].map(function (id) {"
                                 " return id + '=' + document.getElementById(id).checked; }).join(' ') + ' ' +"
                                 "['named_bootend','named_syscfg0','lock'].map(function (id) {"
                                 " return id + '=' + document.getElementById(id).value; }).join(' ')");
            // Yes to the general question and to the GPIO pin, No to the lock.
            boxesBefore = presenter.callCount();
            presenter.pushAnswer(IDYES);
            presenter.pushAnswer(IDYES);
            presenter.pushAnswer(IDNO);
            desktop::pressKey("F5");
            next();
            return;
        case 6: {
            if (!runEnded())
                return;
            burnStates += std::to_string(window.view.lastRunState);
            const std::vector<ScriptedPresenter::Call> calls = presenter.calls();
            for (size_t i = boxesBefore; i < calls.size(); ++i)
                questionsOfRefusal.push_back(calls[i].text);
            fusesAfterRefusal = tiny.fuses();
            // The lock left out on the Files page: then the bytes are burnt.
            evaluate(window.view, "tabSelect('mytab','filesearch'); 1");
            clickUpdiPage(window, "chkLock");
            next();
            return;
        }
        case 7:
            // The untick taken by the program before Burn, as a person is no faster.
            if (window.view.getSetting("chkLock") != "FALSE")
                return;
            presenter.pushAnswer(IDYES);
            presenter.pushAnswer(IDYES);
            desktop::pressKey("F5");
            next();
            return;
        case 8:
            if (!runEnded())
                return;
            burnStates += std::to_string(window.view.lastRunState);
            fusesAfterBurn = tiny.fuses();
            fuseBurnProtocol = innerText(window, "protokoll");
            // The AVR128DA48 on the other line, its flash alone.
            evaluate(window.view, "tabSelect('mytab','page_hardware');"
                                  "function set(id, v) { var e = document.getElementById(id); e.value = v;"
                                  " e.dispatchEvent(new Event('change', {bubbles: true})); }"
                                  "set('mcu', 'AVR128DA48'); set('portSerialUpdi', '" + dxLine.path() + "');"
                                  "['chkFuse', 'chkEEprom'].forEach(function (id) { var e = document.getElementById(id);"
                                  " e.checked = false; e.dispatchEvent(new Event('change', {bubbles: true})); }); 1");
            next();
            return;
        case 9:
            if (ticks < 20)   // the choices saved
                return;
            boxesBefore = presenter.callCount();
            presenter.pushAnswer(IDYES);
            desktop::pressKey("F5");
            next();
            return;
        case 10: {
            // The first burn fails at the lock, the question comes, the second burn follows.
            if (!runEnded())
                return;
            burnStates += std::to_string(window.view.lastRunState);
            const std::vector<ScriptedPresenter::Call> calls = presenter.calls();
            for (size_t i = boxesBefore; i < calls.size(); ++i)
                eraseQuestion.push_back(calls[i].text);
            next();
            window.worker.closeMainWindow();
            return;
        }
        default:
            if (phase == 100) {
                phase = 101;
                window.worker.closeMainWindow();
            }
            return;
        }
    }, 400000);
    const std::string protocol = innerText(window, "protokoll");
    ASSERT_FALSE(run.timedOut);
    ASSERT_EQ(phase, 11) << "stopped in a phase\n" << protocol;

    // The EEPROM saved whole and burnt back onto the zeroed chip.
    EXPECT_EQ(savedBytes, eeprom);
    EXPECT_EQ(eepromAfterBurn, eeprom);
    // The Flash bar past half while avrdude was still writing.
    EXPECT_TRUE(sawHalfWhileWriting) << "highest while writing: " << highestWhileWriting;
    // The editor's bytes on the Files page.
    for (const char* shown : {"chkFuse=true", "chkNamed_bootend=true", "chkNamed_syscfg0=true", "chkLock=true",
                              "named_bootend=04", "lock=3A"})
        EXPECT_TRUE(updiHas(filesPage, shown)) << shown << " in " << filesPage;
    // Each dangerous value asked its own question; a No burnt nothing.
    ASSERT_EQ(questionsOfRefusal.size(), 3u);
    EXPECT_TRUE(updiHas(questionsOfRefusal[0], "Das \xC3\x84ndern der Fuse-Bytes")) << questionsOfRefusal[0];
    EXPECT_TRUE(updiHas(questionsOfRefusal[1], "SYSCFG0 = 0x") && updiHas(questionsOfRefusal[1], "Hochvolt-Programmer"))
        << questionsOfRefusal[1];
    EXPECT_TRUE(updiHas(questionsOfRefusal[2], "Lockbits = 0x3A") && updiHas(questionsOfRefusal[2], "sperrt den Chip"))
        << questionsOfRefusal[2];
    EXPECT_EQ(fusesAfterRefusal, SerialUpdiSim::Target::attiny1614().fuses);
    // Without the lock: BOOTEND and the GPIO pin on the chip, which stays unlocked.
    ASSERT_EQ(fusesAfterBurn.size(), 9u);
    EXPECT_EQ(fusesAfterBurn[8], 4) << fuseBurnProtocol;
    EXPECT_EQ(fusesAfterBurn[5] & 0x0C, 0x00);
    EXPECT_FALSE(tiny.isLocked());
    // The locked AVR128DA48: said so, erased on Yes, then burnt.
    ASSERT_EQ(eraseQuestion.size(), 1u);
    EXPECT_TRUE(updiHas(eraseQuestion[0], "Der AVR128DA48 ist gesperrt")) << eraseQuestion[0];
    EXPECT_TRUE(updiHas(eraseQuestion[0], "Flash und EEPROM werden gel\xC3\xB6scht")) << eraseQuestion[0];
    // The erase asked for, then avrdude's own before it writes the flash.
    EXPECT_GE(dx.chipErases(), 1);
    EXPECT_FALSE(dx.isLocked());
    const std::vector<uint8_t> dxFlash = dx.flash();
    EXPECT_TRUE(std::equal(program.begin(), program.end(), dxFlash.begin()));
    // The runs: the EEPROM burn, the refusal, the fuse burn, the erase and burn.
    EXPECT_EQ(burnStates, "1011") << protocol;
    EXPECT_EQ(tiny.protocolErrors(), 0);
    EXPECT_EQ(dx.protocolErrors(), 0);
}
