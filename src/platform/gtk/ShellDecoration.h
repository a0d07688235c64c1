#pragma once
// What the GTK host adds to the windows our code paints: the decoration of a top-level
// window, and the popup of a tracking tooltip.
#include "WinTypes.h"

#include <string>

namespace platform {

// What the GTK host gives a new top-level window (window: its GtkWindow, area: the
// drawing area showing it): the icon of its window class, its owner's window to stay
// above, tooltips where its tools lie, and the mouse leaving it. (Its minimum size, asked
// with WM_GETMINMAXINFO, is given when it is first shown.)
void decorateShell(HWND topLevel, void* window, void* area);

// The popup of a tracking tooltip (made when popup is null): the text at a screen point,
// wrapped at maxWidth pixels when that is above 0.
void* showToolTipPopup(void* popup, const std::string& utf8Text, int maxWidth, int x, int y);
void hideToolTipPopup(void* popup);
void destroyToolTipPopup(void* popup);

} // namespace platform
