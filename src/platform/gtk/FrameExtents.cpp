/*
 * Reads a window's frame widths from the X property _NET_FRAME_EXTENTS and, when it is missing,
 * asks the window manager for it. requestFrameExtents realizes the widget, tries readFrameExtents
 * once, sends a client message to the root window, then calls the same reader again until it
 * succeeds or the deadline passes. The wait blocks the calling thread, and no main loop runs in
 * between.
 */
#include "FrameExtents.h"

#include <gdk/gdkx.h>

// Xlib's macros (None, Status, Bool ...) stay inside this file.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace platform {

namespace {

bool readFrameExtents(GdkWindow* window, GtkBorder& frame)
{
    GdkDisplay* display = gdk_window_get_display(window);
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    Atom property = gdk_x11_get_xatom_by_name_for_display(display, "_NET_FRAME_EXTENTS");
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // If the window is gone, the X server reports an error, which outside a trap would by default
    // end the program.
    gdk_x11_display_error_trap_push(display);
    int status = XGetWindowProperty(x, GDK_WINDOW_XID(window), property, 0, 4, False, XA_CARDINAL, &type, &format,
                                    &count, &after, &data);
    gdk_x11_display_error_trap_pop_ignored(display);
    bool found = status == Success && type == XA_CARDINAL && format == 32 && count == 4 && data;
    if (found) {
        // Format 32 comes as longs; the window manager counts screen pixels.
        const long* widths = reinterpret_cast<const long*>(data);
        int scale = gdk_window_get_scale_factor(window);
        if (scale < 1)
            scale = 1;
        // Rounds up, so a scaled frame is not counted too small: 37 screen pixels at scale 2 give
        // (37 + 1) / 2 = 19.
        auto logical = [scale](long pixels) { return static_cast<gint16>((pixels + scale - 1) / scale); };
        frame.left = logical(widths[0]);
        frame.right = logical(widths[1]);
        frame.top = logical(widths[2]);
        frame.bottom = logical(widths[3]);
    }
    if (data)
        XFree(data);
    return found;
}

} // namespace

bool requestFrameExtents(GtkWidget* widget, int timeoutMs, GtkBorder& frame)
{
    frame = GtkBorder{0, 0, 0, 0};
    // Realizing creates the GdkWindow, and so the X window id, without showing the widget.
    gtk_widget_realize(widget);
    GdkWindow* window = gtk_widget_get_window(widget);
    if (!window || !GDK_IS_X11_WINDOW(window))
        return false;
    if (readFrameExtents(window, frame))
        return true;
    GdkScreen* screen = gdk_window_get_screen(window);
    // A window manager without this hint would not answer, and the loop below would use up the
    // whole timeout.
    if (!gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_REQUEST_FRAME_EXTENTS")))
        return false;
    GdkDisplay* display = gdk_window_get_display(window);
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = GDK_WINDOW_XID(window);
    request.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(display, "_NET_REQUEST_FRAME_EXTENTS");
    request.xclient.format = 32;
    XSendEvent(x, GDK_WINDOW_XID(gdk_screen_get_root_window(screen)), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(x);
    // The window manager answers by setting the property on the window.
    gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(timeoutMs) * 1000;
    // The property is read before the clock is checked, so even a timeout of 0 gets one more try.
    for (;;) {
        XSync(x, False);
        if (readFrameExtents(window, frame))
            return true;
        if (g_get_monotonic_time() >= deadline)
            return false;
        g_usleep(2000);
    }
}

} // namespace platform
