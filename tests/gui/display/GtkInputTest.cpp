// On a display (Xvfb): GDK input reaches the windows as the window messages — a key with
// its virtual key, scan code and character, a click in a child window at the child's
// coordinates, a resize as WM_SIZE.
#include "DisplayHost.h"
#include "Presenter.h"
#include "RunLoop.h"
#include "SApplication.h"
#include "SError.h"
#include "SWindow.h"
#include "WindowCore.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace {

class InputWindow : public SWindow {
public:
    int onKeyDown(int character, int scanCode, UINT virtualKey, bool firstPress) override
    {
        keys.push_back({character, scanCode, virtualKey});
        return 1;
    }
    int onChar(int, int, UINT charCode, int) override
    {
        chars += static_cast<char>(charCode);
        return 1;
    }
    void onLButtonDown(int, int x, int y) override { clicks.push_back({x, y}); }
    void onSize(int, int width, int height) override { size = SSize(width, height); }
    void onPaint(SPainter&) override { ++paints; }

    struct Key {
        int character;
        int scanCode;
        UINT virtualKey;
    };
    struct Click {
        int x, y;
    };
    std::vector<Key> keys;
    std::string chars;
    std::vector<Click> clicks;
    SSize size;
    int paints = 0;
};

GtkWindow* windowTitled(const char* title)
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

// Dispatches what the loop has (with key translation, as the message loop does) until
// done() holds or the time is up.
bool pumpUntilDone(const std::function<bool()>& done, int timeoutMs = 5000)
{
    return platform::RunLoop::pumpWhile([&] { return !done(); }, 5, timeoutMs);
}

TEST(GtkInput, KeysClicksAndSizes)
{
    // GDK's test events are core X events; GTK listens for them only in this mode.
    setenv("GDK_CORE_DEVICE_EVENTS", "1", 1);
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    SError error;
    SApplication app;
    InputWindow top;
    top.rect = SRect(100, 100, 300, 200);
    top.title = "Eingabetest";
    top.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    ASSERT_TRUE(top.create(nullptr));
    InputWindow child;
    child.style = WS_CHILD | WS_VISIBLE;
    child.rect = SRect(50, 40, 100, 60);
    ASSERT_TRUE(child.create(&top));

    GtkWindow* gw = windowTitled("Eingabetest");
    ASSERT_TRUE(gw);
    ASSERT_TRUE(pumpUntilDone([&] { return top.paints > 0 && gtk_widget_get_mapped(GTK_WIDGET(gw)); }));
    GdkWindow* area = nullptr;
    ASSERT_TRUE(pumpUntilDone([&] {
        GtkWidget* overlay = gtk_bin_get_child(GTK_BIN(gw));
        GList* kids = gtk_container_get_children(GTK_CONTAINER(overlay));
        area = kids ? gtk_widget_get_window(GTK_WIDGET(kids->data)) : nullptr;
        g_list_free(kids);
        return area != nullptr;
    }));
    gtk_window_present(gw);
    pumpUntilDone([] { return false; }, 200);

    // A click at (70, 55) of the top-level lies at (20, 15) of the child.
    ASSERT_TRUE(gdk_test_simulate_button(area, 70, 55, 1, static_cast<GdkModifierType>(0), GDK_BUTTON_PRESS));
    gdk_test_simulate_button(area, 70, 55, 1, GDK_BUTTON1_MASK, GDK_BUTTON_RELEASE);
    ASSERT_TRUE(pumpUntilDone([&] { return !child.clicks.empty(); }));
    EXPECT_EQ(child.clicks[0].x, 20);
    EXPECT_EQ(child.clicks[0].y, 15);
    EXPECT_TRUE(top.clicks.empty());

    // A key goes to the focus window; TranslateMessage adds the character.
    SetFocus(top.handle);
    ASSERT_TRUE(gdk_test_simulate_key(area, 10, 10, GDK_KEY_a, static_cast<GdkModifierType>(0), GDK_KEY_PRESS));
    gdk_test_simulate_key(area, 10, 10, GDK_KEY_a, static_cast<GdkModifierType>(0), GDK_KEY_RELEASE);
    ASSERT_TRUE(pumpUntilDone([&] { return !top.keys.empty() && !top.chars.empty(); }));
    EXPECT_EQ(top.keys[0].virtualKey, static_cast<UINT>('A'));
    EXPECT_EQ(top.keys[0].scanCode, 0x1E);
    EXPECT_EQ(top.keys[0].character, 'a');
    EXPECT_EQ(top.chars, "a");

    // The window is made larger by GTK: WM_SIZE with the new client size.
    gtk_window_resize(gw, 360, 240);
    ASSERT_TRUE(pumpUntilDone([&] { return top.size == SSize(360, 240); }));
    RECT r;
    GetClientRect(top.handle, &r);
    EXPECT_EQ(r.right, 360);
    EXPECT_EQ(r.bottom, 240);
    DestroyWindow(top.handle);
    EXPECT_FALSE(windowTitled("Eingabetest"));
}

} // namespace
