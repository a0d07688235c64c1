// Under a window manager (openbox on Xvfb), the real window reads the flash of an ATmega8
// through the MK2's AVR911 mode and saves it with GTK's own save dialog, by the keyboard as
// a user does: "Save as" cannot be used before anything was read, the dialog opens in the
// folder of the flash file proposing a name of controller, memory and day, the name typed
// and one Enter save the file there, and lines on the read-out page and in the protocol say
// what was read and where it went.
#include "../AppTestHarness.h"
#include "DesktopHarness.h"

#include "GtkPresenter.h"
#include "IntelHexText.h"
#include "PtyDevice.h"
#include "SHexFile.h"
#include "SMem.h"
#include "Tobrix2Sim.h"
#include "TobrixXX.h"
#include "WebKitPageHost.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using apptest::AppRun;
using apptest::evaluate;
using apptest::innerText;

// The text with its no-break blanks (as the protocol shows them) as plain ones.
std::string plainSpaces(std::string text)
{
    for (char& c : text)
        if (c == '\xA0')
            c = ' ';
    return text;
}

// The file chooser that is on screen, or null.
GtkWidget* shownChooser()
{
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* l = windows; l; l = l->next) {
        auto* widget = static_cast<GtkWidget*>(l->data);
        if (GTK_IS_FILE_CHOOSER_DIALOG(widget) && gtk_widget_get_mapped(widget))
            found = widget;
    }
    g_list_free(windows);
    return found;
}

// The day as the proposed file names carry it.
std::string today()
{
    char day[16] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(day, sizeof day, "%Y-%m-%d", &local);
    return day;
}

std::string chooserFolder(GtkWidget* dialog)
{
    gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
    std::string text = folder ? folder : "";
    g_free(folder);
    return text;
}

// Keys typed on the display, as the keyboard sends them: they reach the window that has the
// input focus.
bool typeOnDisplay(const std::string& keys)
{
    return std::system(("xdotool " + keys + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

TEST(ReadOutSave, SaveAsOpensInTheFlashFilesFolderAndOneEnterSavesWhatWasRead)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs on its own Xvfb)";
    if (std::system("command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "needs xdotool";
    TobrixXX::resetLastGoodBaud();
    Tobrix2Sim sim("a");
    std::vector<uint8_t> image(8192, 0xFF);
    for (size_t i = 0; i < 600; ++i)
        image[i] = uint8_t(i * 7 + 3);
    sim.avr911.setFlash(image);
    PtyDevice device;
    ASSERT_TRUE(device.start(
        [&](const uint8_t* d, size_t n, const platform::SerialLine& line) { return sim.receive(d, n, line.baud); }));
    apptest::HomeFolder home;
    std::filesystem::create_directories(home.folder.file(".local/share"));
    TempFolder programFolder;
    TempFolder work;
    const std::string flashFile = work.write("files/blink.hex", intelHex({1, 2, 3, 4}));
    const std::string folder = work.file("files");
    const std::string saved = folder + "/ausgelesen.hex";
    // The dialogs are GTK's own, as the user meets them.
    ScopedPresenter scoped(platform::gtkPresenter());
    AppRun run({"-burn", "-p=Tobrix2", "-c=" + device.path(), "-m=ATmega8", "-f=" + flashFile}, programFolder.path(),
               false, true);
    Fenster window;

    std::string disabledBefore, disabledAfter, readNote, dialogFolder, proposed, savedNote, protocol, leftOpen;
    const std::string dayBefore = today();
    bool typed = false;
    int settle = 0;
    int phase = 0;
    int ticks = 0;
    run.run(window, [&] {
        switch (phase) {
        case 0:
            if (!AppRun::pageReady(window) || ++settle < 20)
                return;
            disabledBefore = evaluate(window, "String(document.getElementById('btnSaveFlash').disabled)");
            phase = 1;
            evaluate(window, "document.querySelector(\"button[data-href*='read:flash']\").click(); 1");
            return;
        case 1:
            // A read that failed or never started ends the steps: the checks below say so.
            if (!window.view.isIdle() || (window.view.lastRunState != 1 && window.view.lastRunState != 0)) {
                if (++ticks > 3000)
                    phase = 4;
                return;
            }
            ticks = 0;
            if (window.view.lastRunState != 1) {
                phase = 4;
                return;
            }
            disabledAfter = evaluate(window, "String(document.getElementById('btnSaveFlash').disabled)");
            readNote = innerText(window, "noteReadFlash");
            phase = 2;
            // The click returns only when the dialog has ended: its modal run serves these
            // steps meanwhile.
            evaluate(window, "document.getElementById('btnSaveFlash').click(); 1");
            return;
        case 2: {
            GtkWidget* dialog = shownChooser();
            if (!dialog || !gtk_window_is_active(GTK_WINDOW(dialog))) {
                if (++ticks > 200)
                    phase = 4;   // never came up or never got the keyboard: the checks say so
                return;
            }
            dialogFolder = chooserFolder(dialog);
            if (gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog))) {
                proposed = name;
                g_free(name);
            }
            typed = typeOnDisplay("type --delay 20 ausgelesen") && typeOnDisplay("key Return");
            phase = 3;
            ticks = 0;
            return;
        }
        case 3:
            // One Enter ends the dialog.
            if (shownChooser() && ++ticks < 100)
                return;
            phase = 4;
            return;
        case 4:
            if (GtkWidget* dialog = shownChooser()) {
                gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog));
                leftOpen = std::string("the dialog stayed open, its name field holding '") + (name ? name : "") + "'";
                g_free(name);
                gtk_window_close(GTK_WINDOW(dialog));
            }
            savedNote = innerText(window, "noteReadFlash");
            protocol = plainSpaces(innerText(window, "protokoll"));
            phase = 5;
            window.worker.closeMainWindow();
            return;
        default:
            return;
        }
    });
    ASSERT_FALSE(run.timedOut) << "phase " << phase << "\n" << protocol;

    EXPECT_EQ(disabledBefore, "true");
    EXPECT_EQ(disabledAfter, "false") << protocol;
    EXPECT_EQ(readNote, "8192 Bytes Flash gelesen.");
    EXPECT_EQ(dialogFolder, folder);
    const std::string dayAfter = today();
    EXPECT_TRUE(proposed == "ATmega8_flash_" + dayBefore + ".hex" || proposed == "ATmega8_flash_" + dayAfter + ".hex")
        << proposed;
    EXPECT_TRUE(typed);
    EXPECT_EQ(leftOpen, "");
    ASSERT_TRUE(std::filesystem::exists(saved)) << savedNote;
    // Up to the last programmed byte, as Intel HEX.
    SMem back(0u);
    ASSERT_TRUE(SHexFile().load(saved.c_str(), back));
    EXPECT_EQ(std::vector<uint8_t>(back.getBuffer(), back.getBuffer() + back.getSize()),
              std::vector<uint8_t>(image.begin(), image.begin() + 600));
    EXPECT_NE(savedNote.find(saved), std::string::npos) << savedNote;
    EXPECT_NE(protocol.find("8192 Bytes Flash gelesen."), std::string::npos) << protocol;
    EXPECT_NE(protocol.find("Flash gespeichert: " + saved), std::string::npos) << protocol;
}

// Save as over a file that is there: the program asks itself whether to replace it, with No
// as the default. Return, Space and Escape at that question each keep the file and leave the
// dialog open for another name; the dialog ended with Escape saves nothing.
TEST(ReadOutSave, SaveAsOverAFileWithReturnSpaceOrEscapeKeepsTheFile)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs on its own Xvfb)";
    if (std::system("command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "needs xdotool";
    TobrixXX::resetLastGoodBaud();
    Tobrix2Sim sim("a");
    sim.avr911.setFlash(std::vector<uint8_t>(8192, 0x5A));
    PtyDevice device;
    ASSERT_TRUE(device.start(
        [&](const uint8_t* d, size_t n, const platform::SerialLine& line) { return sim.receive(d, n, line.baud); }));
    apptest::HomeFolder home;
    std::filesystem::create_directories(home.folder.file(".local/share"));
    TempFolder programFolder;
    TempFolder work;
    const std::string flashFile = work.write("files/blink.hex", intelHex({1, 2, 3, 4}));
    const std::string kept = "the user's own file\n";
    const std::string there = work.write("files/there.hex", kept);
    ScopedPresenter scoped(platform::gtkPresenter());
    AppRun run({"-burn", "-p=Tobrix2", "-c=" + device.path(), "-m=ATmega8", "-f=" + flashFile}, programFolder.path(),
               false, true);
    Fenster window;

    // The keys answering the question, one round each.
    const std::vector<std::string> answers = {"Return", "space", "Escape"};
    std::vector<std::string> asked;   // the question's text, each round
    std::string failure, note, protocol;
    size_t round = 0;
    int settle = 0;
    int phase = 0;
    int ticks = 0;
    // A step that waits too long ends the steps, naming what never came.
    auto waited = [&](bool ready, const char* what) {
        if (ready) {
            ticks = 0;
            return true;
        }
        if (++ticks > 2400) {
            failure = std::string("never came: ") + what + " (round " + std::to_string(round) + ")";
            phase = 6;
        }
        return false;
    };
    auto chooserActive = [] {
        GtkWidget* dialog = shownChooser();
        return dialog && gtk_window_is_active(GTK_WINDOW(dialog)) && !desktop::shownMessageBox();
    };
    run.run(window, [&] {
        switch (phase) {
        case 0:
            if (!AppRun::pageReady(window) || ++settle < 20)
                return;
            phase = 1;
            evaluate(window, "document.querySelector(\"button[data-href*='read:flash']\").click(); 1");
            return;
        case 1:
            if (!waited(window.view.isIdle() && window.view.lastRunState == 1, "the read's end"))
                return;
            phase = 2;
            evaluate(window, "document.getElementById('btnSaveFlash').click(); 1");
            return;
        case 2:
            // The name of the file that is there, typed over the proposed one.
            if (!waited(chooserActive(), "the save dialog"))
                return;
            typeOnDisplay("key --delay 40 ctrl+a") && typeOnDisplay("type --delay 20 there.hex") &&
                typeOnDisplay("key Return");
            phase = 3;
            return;
        case 3: {
            GtkWidget* box = desktop::shownMessageBox();
            if (!waited(box && gtk_window_is_active(GTK_WINDOW(box)), "the question"))
                return;
            asked.push_back(gtk_window_get_title(GTK_WINDOW(box)) ? gtk_window_get_title(GTK_WINDOW(box)) : "");
            typeOnDisplay("key " + answers[round]);
            phase = 4;
            return;
        }
        case 4:
            // The dialog is back with its name, for another.
            if (!waited(chooserActive(), "the save dialog after the answer"))
                return;
            if (++round < answers.size()) {
                typeOnDisplay("key Return");
                phase = 3;
                return;
            }
            typeOnDisplay("key Escape");
            phase = 5;
            return;
        case 5:
            if (!waited(!shownChooser(), "the dialog's end"))
                return;
            phase = 6;
            return;
        case 6:
            if (GtkWidget* box = desktop::shownMessageBox())
                gtk_window_close(GTK_WINDOW(box));
            if (GtkWidget* dialog = shownChooser())
                gtk_window_close(GTK_WINDOW(dialog));
            note = innerText(window, "noteReadFlash");
            protocol = plainSpaces(innerText(window, "protokoll"));
            phase = 7;
            window.worker.closeMainWindow();
            return;
        default:
            return;
        }
    });
    ASSERT_FALSE(run.timedOut) << "phase " << phase << "\n" << protocol;
    EXPECT_EQ(failure, "") << protocol;
    EXPECT_EQ(asked.size(), answers.size());
    EXPECT_EQ(TempFolder::read(there), kept);
    EXPECT_EQ(protocol.find("Flash gespeichert"), std::string::npos) << protocol;
    EXPECT_EQ(note.find(there), std::string::npos) << note;
}
