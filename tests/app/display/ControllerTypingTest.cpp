// On a display (Xvfb), in WebKit: a controller's name typed on the keyboard into the closed
// controller list picks that very controller, whichever was shown before, also where
// longer names begin with it (ATmega8: ATmega88, ATmega8515 ...); a part of a name ("1614")
// finds the controller whose name holds it.
#include "../AppTestHarness.h"

#include "WebKitPageHost.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using apptest::AppRun;
using apptest::evaluate;

GtkWidget* findView(GtkWidget* widget)
{
    if (g_type_is_a(G_OBJECT_TYPE(widget), g_type_from_name("WebKitWebView")))
        return widget;
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* c = children; c && !found; c = c->next)
        found = findView(GTK_WIDGET(c->data));
    g_list_free(children);
    return found;
}

// A key pressed and let go, as the keyboard sends it to the window.
void typeCharacter(char character)
{
    GtkWidget* view = nullptr;
    GList* tops = gtk_window_list_toplevels();
    for (GList* t = tops; t && !view; t = t->next)
        view = findView(GTK_WIDGET(t->data));
    g_list_free(tops);
    if (!view)
        return;
    GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(view));
    guint keyval = gdk_unicode_to_keyval(static_cast<guint32>(static_cast<unsigned char>(character)));
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_window_get_display(window)), keyval, &keys, &count);
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(window));
        event->key.keyval = keyval;
        event->key.hardware_keycode = count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
        event->key.state = character >= 'A' && character <= 'Z' ? GDK_SHIFT_MASK : 0;
        event->key.time = GDK_CURRENT_TIME;
        gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
    g_free(keys);
}

TEST(ControllerTyping, TheWholeNameTypedPicksThatController)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    struct Case {
        const char* shownBefore;
        const char* typed;
        const char* picked;
    };
    const Case cases[] = {
        {"ATmega16", "ATmega8", "ATmega8"},    {"ATmega88", "ATmega8", "ATmega8"},
        {"ATmega8515", "ATmega8", "ATmega8"},  {"ATtiny13", "ATmega88", "ATmega88"},
        {"ATmega8", "ATmega16", "ATmega16"},   {"ATmega88", "atmega8", "ATmega8"},
        {"ATmega16", "ATmega85", "ATmega8515"}, {"ATmega88", "ATmega8", "ATmega8"},
        // a part of the name finds it anywhere in the name
        {"ATmega8", "1614", "ATtiny1614"},     {"ATmega8", "tiny1614", "ATtiny1614"},
    };
    apptest::HomeFolder home;
    TempFolder programFolder;
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({}, programFolder.path(), false);
    Fenster window;

    size_t index = 0;
    size_t typedCount = 0;
    int ready = 0;
    int wait = 0;
    std::vector<std::string> picked;
    int exitCode = run.run(window, [&] {
        if (!AppRun::pageReady(window) || ++ready < 10)
            return;
        if (index == sizeof cases / sizeof cases[0]) {
            window.view.getElement("btnClose").click();
            return;
        }
        const Case& c = cases[index];
        if (typedCount == 0 && wait == 0) {
            window.view.getPageHost()->focus();
            evaluate(window, std::string("var l = document.getElementById('mcu'); l.value = '") + c.shownBefore +
                                 "'; l.focus(); 'ok'");
        }
        // The whole name in one tick, as a typist's keys come: one key a tick could leave more
        // than the list's wait for more keys between two of them on a loaded machine. Then a
        // pause longer than that wait.
        if (typedCount < std::strlen(c.typed)) {
            while (typedCount < std::strlen(c.typed))
                typeCharacter(c.typed[typedCount++]);
            return;
        }
        if (++wait < 30)
            return;
        picked.push_back(evaluate(window, "document.getElementById('mcu').value"));
        ++index;
        typedCount = 0;
        wait = 0;
    });
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(exitCode, 0);
    ASSERT_EQ(picked.size(), sizeof cases / sizeof cases[0]);
    for (size_t i = 0; i < picked.size(); ++i)
        EXPECT_EQ(picked[i], cases[i].picked) << cases[i].shownBefore << " + typed " << cases[i].typed;
}

} // namespace
