// On a display (Xvfb): a frame window comes up at the placement saved in the user settings
// file, with the icon of its resources (never a picture of the current folder) and no smaller than it was made; a dialog with a
// Cancel button, shown modally, ends with 2 when Escape is pressed on it.
#include "DisplayHost.h"
#include "Presenter.h"
#include "RunLoop.h"
#include "SApplication.h"
#include "SApplicationBasic.h"
#include "SDialog.h"
#include "SError.h"
#include "SFrameWindow.h"
#include "SResources.h"
#include "TempFolder.h"
#include "WindowCore.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

GtkWindow* gtkWindowTitled(const char* title)
{
    GtkWindow* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
        const char* t = gtk_window_get_title(GTK_WINDOW(l->data));
        if (t && std::string(t) == title)
            found = GTK_WINDOW(l->data);
    }
    g_list_free(all);
    return found;
}

GdkWindow* drawingAreaOf(GtkWindow* window)
{
    GtkWidget* overlay = gtk_bin_get_child(GTK_BIN(window));
    if (!overlay)
        return nullptr;
    GList* kids = gtk_container_get_children(GTK_CONTAINER(overlay));
    GdkWindow* area = kids ? gtk_widget_get_window(GTK_WIDGET(kids->data)) : nullptr;
    g_list_free(kids);
    return area;
}

bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    return platform::RunLoop::pumpWhile([&] { return !done(); }, 5, timeoutMs);
}

class PlacedFrame : public SFrameWindow {
public:
    PlacedFrame()
    {
        rect = SRect(-1, -1, 320, 240);
        title = "Rahmentest";
        style |= WS_VISIBLE;
    }
    const char* getClassName() const override { return "PlacedFrame"; }
    void loadWindowPos() override
    {
        savePosition = 1;
        SFrameWindow::loadWindowPos();
    }
};

class EscapeDialog : public SDialog {
public:
    EscapeDialog()
    {
        rect = SRect(-1, -1, 300, 160);
        title = "Dialogtest";
        style = WS_POPUP | WS_CAPTION;
    }
};

class FrameDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GDK's test events are core X events; GTK listens for them only in this mode.
        setenv("GDK_CORE_DEVICE_EVENTS", "1", 1);
        if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
            GTEST_SKIP() << "needs a display (runs under xvfb-run)";
        SResources::buildMarker[10] = '0';
        resources.setProgramFolder(SString(folder.path().c_str()));
        resources.init();
        basic.setProgramPath(SString((folder.path() + "/zentrimtest").c_str()));
    }
    void TearDown() override
    {
        platform::destroyAllWindows();
        platform::RunLoop::pumpPending();
    }

    TempFolder folder;
    ScopedEnv xdg{"XDG_CONFIG_HOME", folder.path() + "/cfg"};
    ScriptedPresenter presenter;
    ScopedPresenter scopedPresenter{presenter};
    SError error;
    SApplicationBasic basic;
    SResources resources;
    SApplication app;
};

TEST_F(FrameDisplayTest, AFrameComesUpWhereItWasLeft)
{
    folder.write("cfg/Qox/zentrimtest.cfg", "[PlacedFrame]\r\nwinpos=140,90,400,300\r\nwinpostype=std\r\n");
    // The window icon, the program's logo from the resources (here the folder beside the
    // program that someone made for them).
    std::filesystem::create_directories(folder.file("Qox-Resourcen"));
    std::filesystem::copy_file(ZENTRIM_SOURCE_DIR "/resources/zentrim_logo.svg", folder.file("Qox-Resourcen/zentrim_logo.svg"));
    // Pictures of 32 pixels under the names of icons in the folder the program runs in: none
    // is opened.
    TempFolder current;
    GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 32, 32);
    gdk_pixbuf_fill(picture, 0xFF0000FF);
    for (const char* name : {"app_big.ico", "app_smal.ico", "zentrim_logo.svg", "zentrim.svg"})
        ASSERT_TRUE(gdk_pixbuf_save(picture, current.file(name).c_str(), "png", nullptr, nullptr));
    g_object_unref(picture);
    const std::string before = std::filesystem::current_path();
    ASSERT_EQ(chdir(current.path().c_str()), 0);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, current.path().c_str(), IN_OPEN), 0);

    PlacedFrame frame;
    ASSERT_TRUE(frame.create(nullptr));
    GtkWindow* gw = gtkWindowTitled("Rahmentest");
    ASSERT_TRUE(gw);
    ASSERT_TRUE(pumpUntil([&] {
        int x = 0, y = 0, w = 0, h = 0;
        gtk_window_get_position(gw, &x, &y);
        gtk_window_get_size(gw, &w, &h);
        return gtk_widget_get_mapped(GTK_WIDGET(gw)) && x == 140 && y == 90 && w == 400 && h == 300;
    })) << "the GtkWindow is not at the saved placement";
    EXPECT_EQ(frame.getWindowRect(true), SRect(140, 90, 400, 300));
    GList* icons = gtk_window_get_icon_list(gw);
    // The logo is an SVG: gdk-pixbuf reads it with the loader of librsvg2-common.
    ASSERT_TRUE(icons) << "no icon: can gdk-pixbuf read SVG (librsvg2-common)?";
    EXPECT_EQ(gdk_pixbuf_get_width(GDK_PIXBUF(icons->data)), 64);
    g_list_free(icons);
    char events[4096];
    std::string opened;
    for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;)
        for (char* at = events; at < events + n; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
            if (reinterpret_cast<inotify_event*>(at)->len > 0)
                opened += std::string(reinterpret_cast<inotify_event*>(at)->name) + " ";
    close(watch);
    EXPECT_EQ(opened, "") << "opened in the current folder";
    ASSERT_EQ(chdir(before.c_str()), 0);

    // Made smaller by GTK, it stops at the size it was designed with.
    gtk_window_resize(gw, 100, 80);
    pumpUntil([] { return false; }, 300);
    int w = 0, h = 0;
    gtk_window_get_size(gw, &w, &h);
    EXPECT_GE(w, 320);
    EXPECT_GE(h, 240);

    // Moved by the person: the place is written once the moving stops.
    gtk_window_move(gw, 200, 120);
    ASSERT_TRUE(pumpUntil(
        [&] { return TempFolder::read(folder.file("cfg/Qox/zentrimtest.cfg")).find("winpos=200,120,") != std::string::npos; }));
    frame.close();
}

TEST_F(FrameDisplayTest, ADialogEndsWithTwoOnEscape)
{
    SFrameWindow main;
    main.title = "Hauptfenster";
    main.style |= WS_VISIBLE;
    main.showLogo = 0;
    ASSERT_TRUE(main.create(nullptr));
    EscapeDialog dialog;
    ASSERT_TRUE(dialog.create(&main));
    dialog.createOkButton("OK", 20, -40, 100, 26);
    dialog.createCancelButton("Abbrechen", 140, -40, 100, 26);

    // Once the dialog is on the screen, Escape is pressed on it.
    struct Press {
        bool sent = false;
        int tries = 0;
    } press;
    guint source = g_timeout_add(
        50,
        [](gpointer data) -> gboolean {
            auto* p = static_cast<Press*>(data);
            GtkWindow* gw = gtkWindowTitled("Dialogtest");
            if (++p->tries > 200)
                return G_SOURCE_REMOVE;
            if (!gw || !gtk_widget_get_mapped(GTK_WIDGET(gw)))
                return G_SOURCE_CONTINUE;
            GdkWindow* area = drawingAreaOf(gw);
            if (!area)
                return G_SOURCE_CONTINUE;
            gdk_test_simulate_key(area, 10, 10, GDK_KEY_Escape, static_cast<GdkModifierType>(0), GDK_KEY_PRESS);
            gdk_test_simulate_key(area, 10, 10, GDK_KEY_Escape, static_cast<GdkModifierType>(0), GDK_KEY_RELEASE);
            p->sent = true;
            return G_SOURCE_REMOVE;
        },
        &press);
    // Should the key go astray, the dialog is ended after 10 s (and the test fails).
    guint guard = g_timeout_add(
        10000,
        [](gpointer data) -> gboolean {
            static_cast<EscapeDialog*>(data)->endDialog(99);
            return G_SOURCE_REMOVE;
        },
        &dialog);

    EXPECT_EQ(dialog.showModal(), IDCANCEL);
    EXPECT_TRUE(press.sent);
    g_source_remove(guard);
    if (!press.sent)
        g_source_remove(source);
    EXPECT_FALSE(dialog.isWindow());
    EXPECT_TRUE(IsWindowEnabled(main.handle));
    EXPECT_FALSE(gtkWindowTitled("Dialogtest"));
}

} // namespace
