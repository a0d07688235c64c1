// On a display (Xvfb), the real window with the real GTK file chooser: Browse on the files
// tab, then the dialog ended by Escape, by its Cancel button, by the window's close or by a
// chosen file. Each way the dialog is made and destroyed once, and GLib and GTK say nothing
// critical or warning on stderr.
#include "../AppTestHarness.h"

#include "GtkPresenter.h"
#include "IntelHexText.h"
#include "WebKitPageHost.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using apptest::AppRun;
using apptest::evaluate;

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

int chooserCount()
{
    int count = 0;
    GList* windows = gtk_window_list_toplevels();
    for (GList* l = windows; l; l = l->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(l->data))
            ++count;
    g_list_free(windows);
    return count;
}

// The Escape key in the dialog: what GTK's key bindings of the dialog do with it (a display
// server's synthetic key presses do not reach a window that lacks the input focus).
bool pressEscape(GtkWidget* dialog)
{
    return gtk_bindings_activate(G_OBJECT(dialog), GDK_KEY_Escape, GdkModifierType(0));
}

enum class End { Escape, Cancel, CloseWindow, ChooseFile };

struct Case {
    const char* what;
    End end;
    bool chosen;
};

} // namespace

TEST(FileDialog, IsMadeAndDestroyedOnceWhateverEndsIt)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    const Case cases[] = {
        {"Escape", End::Escape, false},
        {"Cancel", End::Cancel, false},
        {"the window's close", End::CloseWindow, false},
        {"a chosen file", End::ChooseFile, true},
    };
    // One home for every case (GLib keeps the user's folders it found first), as a user has
    // it: GTK notes a chosen file among the recent ones there.
    apptest::HomeFolder home;
    std::filesystem::create_directories(home.folder.file(".local/share"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder work;
        const std::string file = work.write("chosen.hex", intelHex({1, 2, 3, 4}));
        TempFolder capture;
        const std::string errPath = capture.file("stderr.txt");
        std::fflush(stderr);
        int saved = ::dup(2);
        ASSERT_GE(saved, 0);
        std::FILE* errFile = std::fopen(errPath.c_str(), "w");
        ASSERT_TRUE(errFile);
        ::dup2(::fileno(errFile), 2);

        std::string field;
        bool timedOut = false;
        int chooserSeen = 0;
        int choosersAfter = -1;
        int reached = 0;
        bool escapeBound = c.end != End::Escape;
        {
            TempFolder programFolder;
            // The dialogs are GTK's own here, as the user meets them.
            ScopedPresenter scoped(platform::gtkPresenter());
            AppRun run({}, programFolder.path(), false, true);
            Fenster window;
            int settle = 0;
            int phase = 0;
            int waited = 0;
            run.run(window, [&] {
                if (phase == 0) {
                    if (!AppRun::pageReady(window) || ++settle < 20)
                        return;
                    phase = 1;
                    // The click returns only when the dialog has ended: its modal run
                    // serves these steps meanwhile.
                    evaluate(window, "document.querySelectorAll('#filesearch button')[0].click()");
                    return;
                }
                if (phase == 1) {
                    GtkWidget* dialog = shownChooser();
                    if (!dialog)
                        return;
                    chooserSeen = chooserCount();
                    switch (c.end) {
                    case End::Escape:
                        escapeBound = pressEscape(dialog);
                        phase = 3;
                        break;
                    case End::Cancel:
                        gtk_button_clicked(
                            GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL)));
                        phase = 3;
                        break;
                    case End::CloseWindow:
                        gtk_window_close(GTK_WINDOW(dialog));
                        phase = 3;
                        break;
                    case End::ChooseFile:
                        gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), file.c_str());
                        phase = 2;
                        break;
                    }
                    return;
                }
                if (phase == 2) {
                    GtkWidget* dialog = shownChooser();
                    if (!dialog)
                        return;
                    gchar* selected = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
                    bool ready = selected && file == selected;
                    g_free(selected);
                    if (!ready && ++waited < 100)
                        return;
                    gtk_button_clicked(
                        GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT)));
                    phase = 3;
                    return;
                }
                if (phase == 3) {
                    // Back in the window's own loop: the dialog is gone.
                    if (shownChooser())
                        return;
                    phase = 4;   // before the pump below, which serves these steps again
                    platform::RunLoop::pumpFor(100);
                    choosersAfter = chooserCount();
                    field = evaluate(window, "document.getElementById('dateiFlash').value");
                    window.worker.closeMainWindow();
                }
            });
            reached = phase;
            timedOut = run.timedOut;
        }
        platform::RunLoop::pumpFor(200);
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        std::fclose(errFile);
        const std::string err = TempFolder::read(errPath);
        ASSERT_FALSE(timedOut) << "phase " << reached << "\n" << err;
        EXPECT_TRUE(escapeBound);
        EXPECT_EQ(chooserSeen, 1);
        EXPECT_EQ(choosersAfter, 0);
        EXPECT_EQ(field, c.chosen ? file : std::string()) << err;
        for (const char* mark : {"CRITICAL", "GLib-GObject-WARNING", "GLib-WARNING", "Gtk-WARNING",
                                 "invalid (NULL) class pointer"})
            EXPECT_EQ(err.find(mark), std::string::npos) << mark << "\n" << err;
    }
}
