// On a display (Xvfb): a popup menu without a scripted chooser shows its own window; a
// click on an item chooses it (the owner gets its WM_COMMAND), Escape and a click outside
// the menu close it with nothing chosen, keys pressed in the owner move in the menu. The clicks and keys are GDK test events sent to
// the menu's window while the menu's loop runs. With ZENTRIM_SCREENSHOT_DIR set a
// picture of the open menu, its first item under the mouse, is kept there.
#include "DisplayHost.h"
#include "MenuWindow.h"
#include "Menus.h"
#include "Presenter.h"
#include "RunLoop.h"
#include "SApplication.h"
#include "SError.h"
#include "SPopupMenu.h"
#include "SWindow.h"
#include "WindowCore.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

class OwnerWindow : public SWindow {
public:
    void onCommand(int id, HWND, int) override { commands.push_back(id); }
    int onKeyDown(int, int, UINT virtualKey, bool) override
    {
        keys.push_back(virtualKey);
        return 1;
    }
    std::vector<int> commands;
    std::vector<UINT> keys;
};

// What the timer does once the menu's window is on the screen (it runs inside the menu's
// loop); after about five seconds without it the menu is ended so that a fault fails the
// test instead of hanging it.
std::function<void(GtkWidget*, GdkWindow*)> action;
bool acted = false;
int ticks = 0;

void onPopupTick(HWND, UINT, UINT_PTR, DWORD)
{
    ++ticks;
    GtkWidget* menu = platform::menuWindowWidget(0);
    if (!acted && menu && gtk_widget_get_mapped(menu) && gtk_widget_get_window(menu)) {
        acted = true;
        action(menu, gtk_widget_get_window(menu));
    }
    if (ticks > 250)
        EndMenu();
}

UINT trackWith(SPopupMenu& menu, OwnerWindow& owner, std::function<void(GtkWidget*, GdkWindow*)> what,
               SPoint at = SPoint(150, 150))
{
    action = std::move(what);
    acted = false;
    ticks = 0;
    SetTimer(owner.getHandle(), 7, 20, onPopupTick);
    UINT chosen = menu.track(owner.getHandle(), at);
    KillTimer(owner.getHandle(), 7);
    EXPECT_TRUE(acted);
    EXPECT_EQ(platform::menuWindowWidget(0), nullptr);   // gone with the menu
    return chosen;
}

void clickAt(GdkWindow* window, int x, int y)
{
    gdk_test_simulate_button(window, x, y, 1, static_cast<GdkModifierType>(0), GDK_BUTTON_PRESS);
    gdk_test_simulate_button(window, x, y, 1, GDK_BUTTON1_MASK, GDK_BUTTON_RELEASE);
}

TEST(PopupMenuDisplay, ClickChoosesEscapeAndOutsideGiveNothing)
{
    // GDK's test events are core X events; GTK listens for them only in this mode.
    setenv("GDK_CORE_DEVICE_EVENTS", "1", 1);
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    platform::setMenuChooser({});
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    SError error;
    SApplication app;
    OwnerWindow owner;
    owner.rect = SRect(100, 100, 300, 200);
    owner.title = "Men\xFC" "test";
    owner.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    ASSERT_TRUE(owner.create(nullptr));
    ASSERT_TRUE(platform::RunLoop::pumpWhile([&] { return !IsWindowVisible(owner.getHandle()); }, 5, 5000));
    platform::RunLoop::pumpWhile([] { return true; }, 10, 200);

    SPopupMenu menu;
    menu.addItem("\xD6" "ffnen", 11);
    menu.addSeparator();
    menu.addItem("Speichern\tStrg+S", 12);
    menu.addItem("Gesperrt", 13, MFS_GRAYED);

    // A click on "Speichern" chooses it.
    UINT chosen = trackWith(menu, owner, [](GtkWidget*, GdkWindow* window) {
        GdkRectangle r;
        if (const char* keep = std::getenv("ZENTRIM_SCREENSHOT_DIR")) {
            ASSERT_TRUE(platform::menuWindowItemRect(11, r));
            GdkEventMotion motion{};
            motion.type = GDK_MOTION_NOTIFY;
            motion.window = window;
            motion.x = r.x + 5;
            motion.y = r.y + 5;
            gboolean done = FALSE;
            g_signal_emit_by_name(platform::menuWindowWidget(0), "motion-notify-event", &motion, &done);
            platform::RunLoop::pumpWhile([] { return true; }, 10, 300);
            int x = 0, y = 0;
            gdk_window_get_origin(window, &x, &y);
            GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x - 20, y - 20,
                                                         gdk_window_get_width(window) + 40, gdk_window_get_height(window) + 40);
            if (shot) {
                gdk_pixbuf_save(shot, (std::string(keep) + "/menu.png").c_str(), "png", nullptr, nullptr);
                g_object_unref(shot);
            }
        }
        ASSERT_TRUE(platform::menuWindowItemRect(12, r));
        clickAt(window, r.x + r.width / 2, r.y + r.height / 2);
    });
    EXPECT_EQ(chosen, 12u);
    EXPECT_EQ(owner.commands, std::vector<int>{12});

    // A click on a greyed item chooses nothing and leaves the menu open; Escape closes it.
    chosen = trackWith(menu, owner, [](GtkWidget*, GdkWindow* window) {
        GdkRectangle r;
        ASSERT_TRUE(platform::menuWindowItemRect(13, r));
        clickAt(window, r.x + r.width / 2, r.y + r.height / 2);
        gdk_test_simulate_key(window, 1, 1, GDK_KEY_Escape, static_cast<GdkModifierType>(0), GDK_KEY_PRESS);
    });
    EXPECT_EQ(chosen, 0u);

    // Keys pressed in the owner's window belong to the menu: Down twice passes the
    // separator, Enter chooses.
    GdkWindow* ownerArea = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
        const char* t = gtk_window_get_title(GTK_WINDOW(l->data));
        if (t && std::string(t) == "Men\xC3\xBC" "test") {
            GList* kids = gtk_container_get_children(GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(l->data))));
            ownerArea = kids ? gtk_widget_get_window(GTK_WIDGET(kids->data)) : nullptr;
            g_list_free(kids);
        }
    }
    g_list_free(all);
    ASSERT_TRUE(ownerArea);
    owner.commands.clear();
    chosen = trackWith(menu, owner, [ownerArea](GtkWidget*, GdkWindow*) {
        for (guint key : {GDK_KEY_Down, GDK_KEY_Down, GDK_KEY_Return}) {
            gdk_test_simulate_key(ownerArea, 1, 1, key, static_cast<GdkModifierType>(0), GDK_KEY_PRESS);
            gdk_test_simulate_key(ownerArea, 1, 1, key, static_cast<GdkModifierType>(0), GDK_KEY_RELEASE);
        }
    });
    EXPECT_EQ(chosen, 12u);
    EXPECT_EQ(owner.commands, std::vector<int>{12});
    EXPECT_TRUE(owner.keys.empty());   // the owner saw none of them

    // A press outside the menu closes it. This menu is placed with its right edge at the
    // point.
    menu.trackFlags = TPM_RIGHTALIGN;
    int left = 0, top = 0, width = 0;
    chosen = trackWith(menu, owner, [&](GtkWidget* widget, GdkWindow* window) {
        gtk_window_get_position(GTK_WINDOW(widget), &left, &top);
        width = gtk_widget_get_allocated_width(widget);
        clickAt(window, width + 40, 5);
    }, SPoint(600, 150));
    EXPECT_EQ(left + width, 600);
    EXPECT_EQ(top, 150);
    EXPECT_EQ(chosen, 0u);
    EXPECT_EQ(owner.commands, std::vector<int>{12});
    EXPECT_LT(ticks, 250);   // each ended by its own event, not by the safety stop

    DestroyWindow(owner.getHandle());
    platform::RunLoop::pumpPending();
}

} // namespace
