// Under openbox, with real keys and clicks: each controller keeps its own fuse and lock
// choices, and nothing asked for is dropped.
// - a controller typed into the list is in the settings file with no other choice made after
//   it;
// - CODESIZE and BOOTSIZE chosen for an AVR128DA48 are burnt onto it, and the ATmega328P
//   chosen next on the STK500 v2 burns without them; the lock chosen for an ATtiny1614 is on
//   no other chip, and is there again when the ATtiny1614 is chosen again;
// - the lock 0x00 chosen for an ATtiny1614 asks its own question, whose default button is No:
//   Return and Escape there write nothing, Yes burns the flash and locks the chip;
// - a fuse file with one line that cannot be applied changes nothing, and its box names that
//   line and why;
// - a burn that finds an AVR128DA48 locked asks before anything else is said: no avrdude
//   lines, no total, no error in the title; Return there erases nothing, and then the run says
//   why, its flash line "not done".
#include "../AppTestHarness.h"
#include "DesktopHarness.h"

#include "GtkPresenter.h"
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
    return iniSection(TempFolder::read(path), "Data")[key];
}

// A simulator behind a pseudo-terminal.
template <class Sim>
bool choiceOnLine(PtyDevice& line, Sim& sim)
{
    return line.start([&sim](const uint8_t* d, size_t n, const platform::SerialLine&) { return sim.receive(d, n); });
}

// A press on the page's element held a moment before it is let go, as a hand clicks (a list
// opens on the press, and the release may fall on the list).
bool choicePress(Fenster& window, const std::string& id)
{
    evaluate(window.view, "document.getElementById('" + id + "').scrollIntoView({block: 'center'}); 1");
    choiceSettle(200);
    int x = 0, y = 0;
    if (!desktop::pagePointOnScreen(desktop::shownWindow("Quelt Zentrim"),
                                    evaluate(window.view, desktop::middleScript(id)), x, y))
        return false;
    const std::string at = std::to_string(x) + " " + std::to_string(y);
    return std::system(("xdotool mousemove --sync " + at + " mousedown 1 sleep 0.3 mouseup 1").c_str()) == 0;
}

// While it lives, a test's step is inside: the step waits itself, and runs not again from
// inside its own wait.
struct ChoiceInside {
    explicit ChoiceInside(bool& flag) : flag(flag) { flag = true; }
    ~ChoiceInside() { flag = false; }
    ChoiceInside(const ChoiceInside&) = delete;
    ChoiceInside& operator=(const ChoiceInside&) = delete;
    bool& flag;
};

// A field of the page given a new text as a person does: clicked, emptied, typed, left with Tab.
bool choiceField(Fenster& window, const std::string& id, const std::string& text)
{
    if (!desktop::clickElement(window.view, id))
        return false;
    choiceSettle(150);
    desktop::pressKeys({"ctrl+a", "BackSpace"});
    const bool typed = std::system(("xdotool type --delay 30 '" + text + "'").c_str()) == 0;
    desktop::pressKey("Tab");
    return typed;
}

// The Files page, "Write fuses and lock bits" and the lock ticked, the lock's value typed.
void choiceLock(Fenster& window, const std::string& value)
{
    desktop::clickElement(window.view, "mytab_tab_filesearch");
    choiceSettle();
    desktop::clickElement(window.view, "chkFuse");
    desktop::clickElement(window.view, "chkLock");
    choiceField(window, "lock", value);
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

// The text of the page's element (the program's code page), its non-breaking spaces as blanks.
std::string choiceText(Fenster& window, const char* id)
{
    std::string text = apptest::innerText(window, id);
    std::replace(text.begin(), text.end(), '\xA0', ' ');
    return text;
}

std::string choiceValue(Fenster& window, const std::string& id)
{
    return evaluate(window.view, "document.getElementById('" + id + "').value");
}

// The program's boxes shown by the toolkit as ever, each one's text and flags noted.
class NotingPresenter : public Presenter {
public:
    int messageBox(HWND owner, const std::string& text, const std::string& caption, UINT flags) override
    {
        texts.push_back(text);
        flagsSeen.push_back(flags);
        return platform::gtkPresenter().messageBox(owner, text, caption, flags);
    }
    std::vector<std::string> texts;
    std::vector<UINT> flagsSeen;
};

// Which of the box's buttons has the keyboard and which is its default: "Yes", "No" or "-".
std::string choiceBoxButtons(GtkWidget* box)
{
    auto which = [box](GtkWidget* widget) {
        if (widget && widget == gtk_dialog_get_widget_for_response(GTK_DIALOG(box), IDYES))
            return std::string("Yes");
        if (widget && widget == gtk_dialog_get_widget_for_response(GTK_DIALOG(box), IDNO))
            return std::string("No");
        return std::string("-");
    };
    return "focus=" + which(gtk_window_get_focus(GTK_WINDOW(box))) +
           " default=" + which(gtk_window_get_default_widget(GTK_WINDOW(box)));
}

// The title of the shown window that is no box and names the program.
std::string choiceMainTitle()
{
    std::string title;
    GList* windows = gtk_window_list_toplevels();
    for (GList* l = windows; l; l = l->next) {
        const char* shown = gtk_window_get_title(GTK_WINDOW(l->data));
        if (!GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)) && shown &&
            std::string(shown).find("Zentrim") != std::string::npos)
            title = shown;
    }
    g_list_free(windows);
    return title;
}

// A real click on the box's button of that answer.
bool choiceClickButton(GtkWidget* box, int answer)
{
    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), answer);
    GdkWindow* window = button ? gtk_widget_get_window(box) : nullptr;
    if (!window)
        return false;
    int x = 0, y = 0, left = 0, top = 0;
    gtk_widget_translate_coordinates(button, box, 0, 0, &x, &y);
    gdk_window_get_origin(window, &left, &top);
    GtkAllocation size;
    gtk_widget_get_allocation(button, &size);
    return desktop::clickAt(left + x + size.width / 2, top + y + size.height / 2);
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
                choicePress(window, "mcu");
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
    ASSERT_TRUE(choiceOnLine(tinyLine, tiny));
    SerialUpdiSim dx(SerialUpdiSim::Target::avr128da48());
    PtyDevice dxLine;
    ASSERT_TRUE(choiceOnLine(dxLine, dx));
    Stk500v2Sim::Target atmega328p;
    atmega328p.name = "ATmega328P";
    atmega328p.signature[1] = 0x95;
    atmega328p.signature[2] = 0x0F;
    atmega328p.flashSize = 32768;
    atmega328p.eepromSize = 1024;
    atmega328p.lfuse = 0x62;
    Stk500v2Sim mega(atmega328p);
    PtyDevice megaLine;
    ASSERT_TRUE(choiceOnLine(megaLine, mega));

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
    // A run's end: its state and protocol noted; then another card (or the same) and controller.
    auto nextController = [&](std::string& protocol, const char* card, const char* controller) {
        states += std::to_string(window.view.lastRunState);
        protocol = apptest::innerText(window, "protokoll");
        desktop::clickElement(window.view, "mytab_tab_page_hardware");
        choiceSettle();
        if (card) {
            desktop::clickElement(window.view, card);
            choiceSettle();
        }
        choiceController(window, controller);
        next();
    };
    run.run(window, [&] {
        if (inside)
            return;
        const ChoiceInside held(inside);
        // 120 s in one phase (a SerialUPDI burn under a loaded machine with the sanitizers takes
        // over 60): the checks below say where it stopped.
        if (++ticks > 2400 && phase < 100) {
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
            choiceLock(window, "3A");
            next();
            return;
        case 1:
            if (setting("chkLock") != "TRUE" || setting("lock") != "3A")
                return;
            // The AVR128DA48 on the other line.
            desktop::clickElement(window.view, "mytab_tab_page_hardware");
            choiceSettle();
            choiceController(window, "AVR128DA48");
            choiceField(window, "portSerialUpdi", dxLine.path());
            next();
            return;
        case 2:
            if (setting("mcu") != "AVR128DA48" || setting("portSerialUpdi") != dxLine.path())
                return;
            desktop::clickElement(window.view, "mytab_tab_filesearch");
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
            desktop::clickElement(window.view, "chkFuse");
            desktop::clickElement(window.view, "chkNamed_codesize");
            choiceField(window, "named_codesize", "10");
            desktop::clickElement(window.view, "chkNamed_bootsize");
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
            // The STK500 v2 card and the ATmega328P, then Burn.
            nextController(dxProtocol, "board_stk500v2", "ATmega328P");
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
            nextController(megaProtocol, nullptr, "ATtiny1614");
            return;
        case 7:
            if (setting("mcu") != "ATtiny1614")
                return;
            desktop::clickElement(window.view, "mytab_tab_filesearch");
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

TEST_F(ControllerChoicesDesktop, TheLockQuestionSaysNoToReturnAndEscapeAndYesLocksTheChip)
{
    if (std::system("command -v avrdude >/dev/null") != 0)
        GTEST_SKIP() << "needs avrdude";
    SerialUpdiSim tiny(SerialUpdiSim::Target::attiny1614());
    PtyDevice tinyLine;
    ASSERT_TRUE(choiceOnLine(tinyLine, tiny));
    std::vector<uint8_t> program(256);
    for (size_t i = 0; i < program.size(); ++i)
        program[i] = uint8_t(i * 7 + 1);
    TempFolder work;
    const std::string hex = work.write("prog.hex", intelHex(program));
    home.folder.write("config/Qox/zentrim.cfg", "[Data]\nboard=serialupdi\nboardSonst=FALSE\nportSerialUpdi=" +
                                                    tinyLine.path() + "\nmcu=ATtiny1614\ndateiFlash=" + hex +
                                                    "\nchkFlash=TRUE\nchkFuse=FALSE\nchkFuseDontAsk=FALSE\n");
    NotingPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({}, programFolder.path(), false);
    Fenster window;

    // Each answer: how it was given, the box's buttons, what the chip had then, the run's state.
    struct Answer {
        std::string how;
        std::string buttons;
        size_t flashWritten = 0;
        int fuseWrites = 0;
        bool locked = false;
        int state = -1;
    };
    std::vector<Answer> answers(3);
    answers[0].how = "Return";
    answers[1].how = "Escape";
    answers[2].how = "Yes";
    size_t answering = 0;
    bool answered = false;
    int phase = 0, ticks = 0;
    bool runSeen = false, inside = false;
    auto runEnded = [&] {
        if (!window.view.isIdle())
            runSeen = true;
        return runSeen && window.view.isIdle() && (window.view.lastRunState == 0 || window.view.lastRunState == 1);
    };
    auto setting = [&](const char* key) { return std::string(window.view.getSetting(key).c_str()); };
    run.run(window, [&] {
        // The question is answered from inside its own wait.
        if (phase == 2 && !answered && !inside) {
            if (GtkWidget* box = desktop::shownMessageBox()) {
                inside = true;
                choiceSettle(400);
                Answer& answer = answers[answering];
                answer.buttons = choiceBoxButtons(box);
                if (answer.how == "Yes")
                    choiceClickButton(box, IDYES);
                else
                    desktop::pressKey(answer.how);
                answered = true;
                inside = false;
            }
            return;
        }
        if (inside)
            return;
        const ChoiceInside held(inside);
        if (++ticks > 1200 && phase < 100)
            phase = 100;
        switch (phase) {
        case 0:
            if (!AppRun::pageReady(window) || ticks < 20)
                return;
            // Lock 0x00, "without asking", on the Files page.
            choiceLock(window, "00");
            desktop::clickElement(window.view, "chkFuseDontAsk");
            phase = 1;
            ticks = 0;
            return;
        case 1:
            if (setting("lock") != "00" || setting("chkLock") != "TRUE" || setting("chkFuseDontAsk") != "TRUE")
                return;
            desktop::pressKey("F5");
            phase = 2;
            ticks = 0;
            runSeen = false;
            answered = false;
            return;
        case 2: {
            if (!answered || !runEnded())
                return;
            Answer& answer = answers[answering];
            answer.flashWritten = tiny.flashBytesWritten();
            answer.fuseWrites = tiny.fuseWrites();
            answer.locked = tiny.isLocked();
            answer.state = window.view.lastRunState;
            if (++answering < answers.size()) {
                phase = 1;
                ticks = 0;
                return;
            }
            phase = 3;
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
    }, 300000);
    ASSERT_FALSE(run.timedOut);
    ASSERT_EQ(phase, 3) << apptest::innerText(window, "protokoll");
    // Each burn asked one question, about the lock, with No as its default button.
    ASSERT_EQ(presenter.texts.size(), 3u);
    for (size_t i = 0; i < presenter.texts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(presenter.texts[i].find("Lockbits = 0x00"), std::string::npos) << presenter.texts[i];
        EXPECT_EQ(presenter.flagsSeen[i] & MB_DEFMASK, MB_DEFBUTTON2);
        EXPECT_EQ(answers[i].buttons, "focus=No default=No") << answers[i].how;
    }
    // Return and Escape: nothing written, the chip as it was.
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(answers[i].how);
        EXPECT_EQ(answers[i].flashWritten, 0u);
        EXPECT_EQ(answers[i].fuseWrites, 0);
        EXPECT_FALSE(answers[i].locked);
        EXPECT_EQ(answers[i].state, 0);
    }
    // Yes: the flash burnt and the chip locked.
    EXPECT_EQ(answers[2].state, 1) << apptest::innerText(window, "protokoll");
    EXPECT_GE(answers[2].flashWritten, program.size());
    EXPECT_TRUE(answers[2].locked);
    EXPECT_EQ(tiny.lock(), 0x00);
    EXPECT_EQ(tiny.protocolErrors(), 0);
}

// hfuse 0x79 (reset pin as I/O, ISP off) of an ATmega328P with "without asking" ticked asks
// its own question, whose default button is No: Return there writes nothing, the chip's fuse
// and flash stay as they were.
TEST_F(ControllerChoicesDesktop, AnAtmega328pHighFuseThatCutsOffIspAsksDespiteTheTickAndReturnWritesNothing)
{
    if (std::system("command -v avrdude >/dev/null") != 0)
        GTEST_SKIP() << "needs avrdude";
    Stk500v2Sim mega(Stk500v2Sim::Target::atmega328p());
    PtyDevice line;
    ASSERT_TRUE(choiceOnLine(line, mega));
    TempFolder work;
    std::vector<uint8_t> program(256);
    for (size_t i = 0; i < program.size(); ++i)
        program[i] = uint8_t(i * 5 + 3);
    const std::string hex = work.write("prog.hex", intelHex(program));
    home.folder.write("config/Qox/zentrim.cfg",
                      "[Data]\nboard=stk500v2\nboardSonst=FALSE\nportStk500=" + line.path() +
                          "\nmcu=ATmega328P\ndateiFlash=" + hex +
                          "\nchkFlash=TRUE\nchkFuse=TRUE\nchkFuseHigh=TRUE\nfuseHigh=79\nchkFuseDontAsk=TRUE\n");
    NotingPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({}, programFolder.path(), false);
    Fenster window;

    std::string buttons;
    bool answered = false, inside = false, runSeen = false;
    int phase = 0, ticks = 0, state = -1;
    uint8_t hfuseAfter = 0;
    uint8_t flashAfter = 0;
    run.run(window, [&] {
        // The question is answered from inside its own wait.
        if (phase == 1 && !answered && !inside) {
            if (GtkWidget* box = desktop::shownMessageBox()) {
                inside = true;
                choiceSettle(400);
                buttons = choiceBoxButtons(box);
                desktop::pressKey("Return");
                answered = true;
                inside = false;
            }
            return;
        }
        if (inside)
            return;
        if (++ticks > 1200 && phase < 100)
            phase = 100;
        switch (phase) {
        case 0:
            if (!AppRun::pageReady(window) || ticks < 20)
                return;
            desktop::pressKey("F5");
            phase = 1;
            ticks = 0;
            return;
        case 1:
            if (!window.view.isIdle())
                runSeen = true;
            if (!answered || !runSeen || !window.view.isIdle() ||
                (window.view.lastRunState != 0 && window.view.lastRunState != 1))
                return;
            state = window.view.lastRunState;
            hfuseAfter = mega.hfuse();
            flashAfter = mega.flash().at(0);
            phase = 2;
            window.worker.closeMainWindow();
            return;
        default:
            if (phase == 100) {
                phase = 101;
                window.worker.closeMainWindow();
            }
            return;
        }
    }, 300000);
    ASSERT_FALSE(run.timedOut);
    ASSERT_EQ(phase, 2) << apptest::innerText(window, "protokoll");
    // One question, the value's own, naming both bits; No is its default and has the keyboard.
    ASSERT_EQ(presenter.texts.size(), 1u);
    EXPECT_NE(presenter.texts[0].find("hfuse = 0x79"), std::string::npos) << presenter.texts[0];
    EXPECT_NE(presenter.texts[0].find("RSTDISBL"), std::string::npos) << presenter.texts[0];
    EXPECT_NE(presenter.texts[0].find("SPIEN"), std::string::npos) << presenter.texts[0];
    EXPECT_EQ(presenter.flagsSeen[0] & MB_DEFMASK, MB_DEFBUTTON2);
    EXPECT_EQ(buttons, "focus=No default=No");
    // Return: the run failed before any byte; the chip as it was.
    EXPECT_EQ(state, 0);
    EXPECT_EQ(hfuseAfter, 0xD9);
    EXPECT_EQ(flashAfter, 0xFF);
}

TEST_F(ControllerChoicesDesktop, AFuseFileWithOneBadLineChangesNothing)
{
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    home.folder.write("config/Qox/zentrim.cfg",
                      "[setup]\nlanguage=de\n[Data]\nmcu=ATtiny1614\nchkFuse=FALSE\nfusesByName=osccfg=0x01\n");
    TempFolder work;
    // BODCFG is a byte of the ATtiny1614, CODESIZE is not.
    const std::string file = work.write("tiny.fuse", "[Fuse]\r\nbodcfg=54\r\nLock=C5\r\ncodesize=10\r\n");
    AppRun run({}, programFolder.path(), false);
    Fenster window;
    std::string before, after;
    int ready = 0;
    bool done = false;
    auto pageState = [&] {
        return evaluate(window.view, "Array.from(document.querySelectorAll('#fuseGroup input, #chkFuse')).map("
                                     "function (e) { return e.id + '=' + (e.type == 'checkbox' ? e.checked : e.value); "
                                     "}).join(' ')");
    };
    run.run(window, [&] {
        if (done || !AppRun::pageReady(window) || ++ready < 20)
            return;
        done = true;
        desktop::clickElement(window.view, "mytab_tab_filesearch");
        choiceSettle();
        before = pageState();
        presenter.pushFileAnswer({file});
        evaluate(window.view, "document.querySelector(\"button[data-href='qox:cmd:loadFile:Fuse']\").id = 'fuseFile'; 1");
        desktop::clickElement(window.view, "fuseFile");
        for (int waited = 0; waited < 5000 && presenter.callCount() == 0; waited += 50)
            choiceSettle(50);
        choiceSettle(500);
        after = pageState();
        window.worker.closeMainWindow();
    });
    ASSERT_FALSE(run.timedOut);
    ASSERT_EQ(presenter.fileRequests().size(), 1u);
    ASSERT_EQ(presenter.callCount(), 1u);
    const std::string said = presenter.lastCall().text;
    EXPECT_NE(said.find("Zeile 'codesize=10': codesize ist kein Byte des ATtiny1614"), std::string::npos) << said;
    EXPECT_NE(said.find("nichts aus ihr ist gesetzt"), std::string::npos) << said;
    EXPECT_EQ(presenter.lastCall().flags & MB_ICONMASK, MB_ICONERROR);
    // Nothing of the file on the page or in the settings (saved when the window closed).
    EXPECT_EQ(after, before);
    EXPECT_NE(before.find("chkNamed_bodcfg=false"), std::string::npos) << before;
    EXPECT_NE(before.find("chkFuse=false"), std::string::npos) << before;
    EXPECT_EQ(choiceSaved(settingsPath, "fusesByName"), "osccfg=0x01");
    EXPECT_EQ(choiceSaved(settingsPath, "chkFuse"), "FALSE");
    EXPECT_EQ(choiceSaved(settingsPath, "chkLock"), "");
}

TEST_F(ControllerChoicesDesktop, ALockedPartIsAskedAboutFirstAndReturnErasesNothing)
{
    if (std::system("command -v avrdude >/dev/null") != 0)
        GTEST_SKIP() << "needs avrdude";
    SerialUpdiSim dx(SerialUpdiSim::Target::avr128da48());
    dx.setLock(0xA33A3AA3);
    PtyDevice dxLine;
    ASSERT_TRUE(choiceOnLine(dxLine, dx));
    TempFolder work;
    const std::string hex = work.write("prog.hex", intelHex(std::vector<uint8_t>(256, 0x5A)));
    home.folder.write("config/Qox/zentrim.cfg", "[setup]\nlanguage=de\n[Data]\nboard=serialupdi\nboardSonst=FALSE\n"
                                                "portSerialUpdi=" + dxLine.path() + "\nmcu=AVR128DA48\ndateiFlash=" +
                                                hex + "\nchkFlash=TRUE\nchkFuse=FALSE\n");
    NotingPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({}, programFolder.path(), false);
    Fenster window;
    std::string atQuestion, titleAtQuestion, buttons, after, flashLine;
    int phase = 0, ready = 0;
    bool runSeen = false;
    run.run(window, [&] {
        if (phase == 1) {
            if (GtkWidget* box = desktop::shownMessageBox()) {
                phase = 2;
                choiceSettle(400);
                atQuestion = choiceText(window, "protokoll");
                titleAtQuestion = choiceMainTitle();
                buttons = choiceBoxButtons(box);
                desktop::pressKey("Return");
            }
            return;
        }
        if (phase == 0 && AppRun::pageReady(window) && ++ready == 20) {
            phase = 1;
            desktop::pressKey("F5");
            return;
        }
        if (phase == 2) {
            if (!window.view.isIdle())
                runSeen = true;
            if (!window.view.isIdle() || window.view.lastRunState != 0)
                return;
            phase = 3;
            choiceSettle(300);
            after = choiceText(window, "protokoll");
            flashLine = choiceText(window, "progressFlashStatusText");
            window.worker.closeMainWindow();
        }
    }, 180000);
    ASSERT_FALSE(run.timedOut);
    ASSERT_EQ(phase, 3) << apptest::innerText(window, "protokoll");
    // The question came first, with No as its default button.
    ASSERT_EQ(presenter.texts.size(), 1u);
    EXPECT_NE(presenter.texts[0].find("Der AVR128DA48 ist gesperrt"), std::string::npos) << presenter.texts[0];
    EXPECT_EQ(buttons, "focus=No default=No");
    for (const char* early : {"device is locked", "Gesamtdauer", "Fehler"})
        EXPECT_EQ(atQuestion.find(early), std::string::npos) << early << " in\n" << atQuestion;
    EXPECT_EQ(titleAtQuestion.find("Fehler"), std::string::npos) << titleAtQuestion;
    // Return: nothing erased, nothing written; the run says why, the flash line was not done.
    EXPECT_EQ(dx.chipErases(), 0);
    EXPECT_EQ(dx.flashBytesWritten(), 0u);
    EXPECT_TRUE(dx.isLocked());
    EXPECT_NE(after.find("ist gesperrt"), std::string::npos) << after;
    EXPECT_NE(after.find("mit Nein beantwortet: Es wurde nichts gebrannt."), std::string::npos) << after;
    EXPECT_NE(flashLine.find("nicht ausgef\xFChrt"), std::string::npos) << flashLine;
    EXPECT_EQ(flashLine.find("Fehler"), std::string::npos) << flashLine;
}
