#pragma once
// The popup window of a tracked menu on the display: a GTK popup drawn with cairo (items
// with their shortcuts right-aligned, separator lines, check marks, greyed items, an
// arrow before a submenu, which opens beside its item when the mouse rests on it). The
// item under the mouse is highlighted; letting the button go on an item chooses it; the
// arrow keys move between the items, Enter chooses; Escape, or a click outside the menu
// and outside the program's windows, closes it with nothing chosen. GTK dispatches its events from the run loop, on which the menu's own
// loop waits (Menus.h).
#include "WinTypes.h"

#include <gtk/gtk.h>

namespace platform {

// Registers the window as the display's way of showing menus (setMenuWindowHost).
void installMenuWindow();

// The module shows only its entry point; what tests look at is shown too.
#define ZENTRIM_DISPLAY_TESTED __attribute__((visibility("default")))

// What tests look at while a menu is open: the window of a level (0: the menu itself,
// 1: its open submenu...), null when there is none; and the rectangle of the item with
// an id in that window's coordinates (false when it shows no such item).
ZENTRIM_DISPLAY_TESTED GtkWidget* menuWindowWidget(int level = 0);
ZENTRIM_DISPLAY_TESTED bool menuWindowItemRect(UINT id, GdkRectangle& rect, int level = 0);

} // namespace platform
