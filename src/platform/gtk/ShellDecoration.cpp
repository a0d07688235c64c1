/*
 * Connects a top-level window to desktop features: class icons, stacking over its owner, tooltips
 * and mouse-leave notice. decorateShell sets these up on the widgets it is given, and its signal
 * handlers later pass the events on to the platform code. The tooltip popup functions are separate
 * and keep no state: the caller holds the pointer between calls.
 */
#include "ShellDecoration.h"

#include "GdiCairo.h"
#include "GtkHost.h"
#include "MouseTracking.h"
#include "SystemControls.h"
#include "WindowCore.h"

#include <gtk/gtk.h>

namespace {

// Asks on each query what tip belongs at this point of the area; FALSE shows none. A title goes on
// a line of its own above the text.
gboolean onQueryToolTip(GtkWidget*, gint x, gint y, gboolean, GtkTooltip* tooltip, gpointer data)
{
    std::string text, title;
    if (!platform::toolTipAt(static_cast<HWND>(data), x, y, text, title))
        return FALSE;
    gtk_tooltip_set_text(tooltip, title.empty() ? text.c_str() : (title + "\n" + text).c_str());
    return TRUE;
}

gboolean onLeave(GtkWidget*, GdkEventCrossing* e, gpointer)
{
    // A pointer grab by a child widget is no leaving.
    if (e->mode == GDK_CROSSING_NORMAL)
        platform::noteMouseTarget(nullptr, 0, 0);
    return FALSE;
}

// Returns a new pixbuf that the caller must unref, or null when the handle has no usable image.
GdkPixbuf* pixbufOfIcon(HICON handle)
{
    auto* icon = static_cast<platform::gdi::Icon*>(platform::gdi::object(handle, platform::gdi::Kind::Icon));
    if (!icon || !icon->surface || icon->width <= 0 || icon->height <= 0)
        return nullptr;
    // Pending drawing must reach the surface before its pixels are read.
    cairo_surface_flush(icon->surface);
    return gdk_pixbuf_get_from_surface(icon->surface, 0, 0, icon->width, icon->height);
}

} // namespace

namespace platform {

void decorateShell(HWND topLevel, void* windowWidget, void* areaWidget)
{
    GtkWindow* window = GTK_WINDOW(windowWidget);
    GtkWidget* area = GTK_WIDGET(areaWidget);

    // The icons of the window class (the system's default icon is none of ours).
    char name[256];
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(topLevel, GWLP_HINSTANCE));
    if (GetClassNameA(topLevel, name, sizeof name) > 0 && GetClassInfoExA(instance, name, &wc)) {
        GList* icons = nullptr;
        for (HICON h : {wc.hIcon, wc.hIconSm})
            if (GdkPixbuf* pb = h ? pixbufOfIcon(h) : nullptr)
                icons = g_list_append(icons, pb);
        if (icons) {
            gtk_window_set_icon_list(window, icons);
            // The window keeps its own references, so both the list and the pixbufs made here are
            // released.
            g_list_free_full(icons, g_object_unref);
        }
    }

    // An owned window (a dialog over its main window) stays above its owner.
    HWND owner = GetWindow(topLevel, GW_OWNER);
    // Null when the host is of another kind; the transient link is then skipped.
    auto* host = dynamic_cast<GtkHost*>(&windowHost());
    // The owner may be a child window, and only top-level windows have a shell, hence topLevelOf.
    if (GtkHost::Shell* shell = owner && host ? host->shellOf(topLevelOf(owner)) : nullptr)
        gtk_window_set_transient_for(window, GTK_WINDOW(shell->window));

    // Without this mask the area might not receive the leave events onLeave waits for.
    gtk_widget_add_events(area, GDK_LEAVE_NOTIFY_MASK);
    g_signal_connect(area, "leave-notify-event", G_CALLBACK(onLeave), topLevel);
    gtk_widget_set_has_tooltip(area, TRUE);
    g_signal_connect(area, "query-tooltip", G_CALLBACK(onQueryToolTip), topLevel);
}

// Pass null the first time and the returned pointer from then on; the same window is reused with
// new text, width and position.
void* showToolTipPopup(void* popup, const std::string& utf8Text, int maxWidth, int x, int y)
{
    auto* window = static_cast<GtkWidget*>(popup);
    if (!window) {
        window = gtk_window_new(GTK_WINDOW_POPUP);
        GtkWidget* label = gtk_label_new(nullptr);
        gtk_container_set_border_width(GTK_CONTAINER(window), 4);
        gtk_container_add(GTK_CONTAINER(window), label);
        gtk_widget_show(label);
    }
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(window));
    gtk_label_set_text(GTK_LABEL(label), utf8Text.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), maxWidth > 0);
    // With no maximum the request is reset to -1, so a width from an earlier tip does not linger.
    gtk_widget_set_size_request(label, maxWidth > 0 ? maxWidth : -1, -1);
    gtk_window_move(GTK_WINDOW(window), x, y);
    gtk_widget_show(window);
    return window;
}

void hideToolTipPopup(void* popup)
{
    if (popup)
        gtk_widget_hide(static_cast<GtkWidget*>(popup));
}

// The pointer is dead afterwards; the caller has to start again from null.
void destroyToolTipPopup(void* popup)
{
    if (popup)
        gtk_widget_destroy(static_cast<GtkWidget*>(popup));
}

} // namespace platform
