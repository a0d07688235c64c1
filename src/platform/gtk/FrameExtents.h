#pragma once
// The frame a window manager puts around a top-level window (title bar and borders), as
// far as it tells (the _NET_FRAME_EXTENTS of the X11 window manager standards).
#include <gtk/gtk.h>

namespace platform {

// The frame widths of a window not yet shown, in the window's own pixels: the window
// manager is asked for them and the answer awaited for at most timeoutMs. False (and
// zeros) without a window manager that tells, or not on X11.
bool requestFrameExtents(GtkWidget* window, int timeoutMs, GtkBorder& frame);

} // namespace platform
