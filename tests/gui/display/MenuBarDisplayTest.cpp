// On a display (Xvfb): a frame's menu bar opens its menu in the menu's own window when
// its button is clicked; the mouse moving onto the next menu button closes that menu and
// opens the next; a click on an item there sends its command to the frame. The clicks
// are GDK test events; the move is a motion event handed to the frame's drawing area.
#include "DisplaySupport.h"
#include "MenuWindow.h"
#include "Menus.h"
#include "SFrameWindow.h"
#include "SPopupMenu.h"
#include "ToolbarControls.h"

#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace {

class CommandFrame : public SFrameWindow {
public:
    void onCommand(int id, HWND, int) override { commands.push_back(id); }
    std::vector<int> commands;
};

// Runs inside the menu's loop on every tick of a timer of the frame.
struct Script {
    GtkWidget* area = nullptr;
    POINT nextButton{0, 0};   // in the frame's client area
    UINT quitId = 0;
    UINT infoId = 0;
    std::vector<std::string> opened;
    int ticks = 0;
};
Script script;

void onTick(HWND, UINT, UINT_PTR, DWORD)
{
    if (++script.ticks > 250) {
        EndMenu();   // a fault fails the test instead of hanging it
        return;
    }
    GtkWidget* menu = platform::menuWindowWidget(0);
    if (!menu || !gtk_widget_get_mapped(menu) || !gtk_widget_get_window(menu))
        return;
    GdkRectangle r;
    if (platform::menuWindowItemRect(script.infoId, r)) {
        // The second menu: its item is clicked.
        if (script.opened.empty() || script.opened.back() != "Hilfe") {
            script.opened.push_back("Hilfe");
            GdkWindow* window = gtk_widget_get_window(menu);
            gdk_test_simulate_button(window, r.x + 5, r.y + 5, 1, static_cast<GdkModifierType>(0), GDK_BUTTON_PRESS);
            gdk_test_simulate_button(window, r.x + 5, r.y + 5, 1, GDK_BUTTON1_MASK, GDK_BUTTON_RELEASE);
        }
    } else if (script.opened.empty() && platform::menuWindowItemRect(script.quitId, r)) {
        // The first menu: the mouse moves onto the next button of the bar.
        script.opened.push_back("Datei");
        GdkEventMotion motion{};
        motion.type = GDK_MOTION_NOTIFY;
        motion.window = gtk_widget_get_window(script.area);
        motion.x = script.nextButton.x;
        motion.y = script.nextButton.y;
        gboolean handled = FALSE;
        g_signal_emit_by_name(script.area, "motion-notify-event", &motion, &handled);
    }
}

GtkWidget* menuDrawingArea(const char* title)
{
    GtkWidget* area = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
        const char* t = gtk_window_get_title(GTK_WINDOW(l->data));
        if (!t || std::string(t) != title)
            continue;
        GtkWidget* overlay = gtk_bin_get_child(GTK_BIN(l->data));
        GList* kids = gtk_container_get_children(GTK_CONTAINER(overlay));
        area = kids ? GTK_WIDGET(kids->data) : nullptr;
        g_list_free(kids);
    }
    g_list_free(all);
    return area;
}

POINT buttonPointInFrame(CommandFrame& frame, int id)
{
    SRect b = frame.menuBar.getButtonRect(id);
    POINT p{b.x + 5, b.y + 5};
    MapWindowPoints(frame.menuBar.getHandle(), frame.getHandle(), &p, 1);
    return p;
}

TEST(MenuBarDisplay, MenusOpenMoveOnAndSendTheirCommand)
{
    // GDK's test events are core X events; GTK listens for them only in this mode.
    setenv("GDK_CORE_DEVICE_EVENTS", "1", 1);
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    platform::setMenuChooser({});
    DisplayProgram program;

    CommandFrame frame;
    frame.title = "Men\xFC" "leiste";
    frame.rect = SRect(60, 60, 420, 260);
    frame.style |= WS_VISIBLE;
    frame.showLogo = 0;
    ASSERT_TRUE(frame.create(nullptr));
    ASSERT_TRUE(frame.createMenuBar());
    SPopupMenu* file = frame.menuBar.addMenu("Datei");
    script = Script{};
    script.quitId = static_cast<UINT>(file->addItem("Beenden", 0));
    SPopupMenu* help = frame.menuBar.addMenu("Hilfe");
    script.infoId = static_cast<UINT>(help->addItem("Info", 0));
    TBBUTTON first{}, second{};
    frame.menuBar.sendMessage(TB_GETBUTTON, 0, reinterpret_cast<LPARAM>(&first));
    frame.menuBar.sendMessage(TB_GETBUTTON, 1, reinterpret_cast<LPARAM>(&second));

    ASSERT_TRUE(platform::RunLoop::pumpWhile([&] { return !IsWindowVisible(frame.getHandle()); }, 5, 5000));
    GtkWidget* area = nullptr;
    ASSERT_TRUE(platform::RunLoop::pumpWhile(
        [&] {
            area = menuDrawingArea("Men\xC3\xBC" "leiste");
            return !area || !gtk_widget_get_window(area) || !gtk_widget_get_mapped(area);
        },
        5, 5000));
    platform::RunLoop::pumpWhile([] { return true; }, 10, 300);
    script.area = area;
    script.nextButton = buttonPointInFrame(frame, second.idCommand);

    SetTimer(frame.getHandle(), 9, 20, onTick);
    POINT at = buttonPointInFrame(frame, first.idCommand);
    GdkWindow* window = gtk_widget_get_window(area);
    ASSERT_TRUE(gdk_test_simulate_button(window, at.x, at.y, 1, static_cast<GdkModifierType>(0), GDK_BUTTON_PRESS));
    gdk_test_simulate_button(window, at.x, at.y, 1, GDK_BUTTON1_MASK, GDK_BUTTON_RELEASE);
    platform::RunLoop::pumpWhile([&] { return frame.commands.empty() && script.ticks <= 250; }, 5, 8000);
    KillTimer(frame.getHandle(), 9);

    EXPECT_EQ(script.opened, (std::vector<std::string>{"Datei", "Hilfe"}));
    EXPECT_EQ(frame.commands, std::vector<int>{static_cast<int>(script.infoId)});
    EXPECT_LE(script.ticks, 250);
    EXPECT_EQ(platform::menuWindowWidget(0), nullptr);
    EXPECT_EQ(SMenubar::trackingBar(), nullptr);
    frame.close();
    platform::destroyAllWindows();
    platform::RunLoop::pumpPending();
}

} // namespace
