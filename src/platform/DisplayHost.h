#pragma once
// Choosing and reaching the window host (WindowHost.h).
//
// The headless host keeps an off-screen image per top-level window: windows paint into it
// as they would on a screen, tests read its pixels. The GTK host shows that image in a
// GtkWindow per top-level window (child windows are painted by our own code into their
// top-level's image) and turns GDK events into the window messages; native GTK widgets
// (the browser view) can be placed at a child window's rectangle.
#include "WinTypes.h"

#include <functional>
#include <string>

namespace platform {

enum class DisplayMode { None, Headless, Gtk };

// Installs the GTK host when wantDisplay is set and a display can be opened, else the
// headless host. Once a host is installed, returns its mode without changing it.
// The display's libraries are opened only now (DisplayModule.h); when they cannot be, one
// line on stderr names the missing library and the headless host takes over.
DisplayMode startDisplay(bool wantDisplay = true);
// Whether a display is named at all (X, Wayland, a backend the user chose).
bool displayNamed();
// Installs the headless host, replacing the GTK host only when no window exists. A painting
// one comes from the display module, which is opened for it; one without painting needs
// no module.
DisplayMode startHeadless();
DisplayMode displayMode();
// Whether the headless host paints its windows into images (the default) or not at all.
void setHeadlessPainting(bool on);

// The painted image of a top-level window: one pixel (client coordinates), or the whole
// image as a PNG file. CLR_INVALID / false when the window has none.
COLORREF windowPixel(HWND topLevel, int x, int y);
bool saveWindowPng(HWND topLevel, const std::string& path);

// GTK host: a picture of what the screen shows inside the window's client area (taken
// from the X server), as a PNG file. False without a display.
bool saveScreenshotPng(HWND topLevel, const std::string& path);
// GTK host: places a GtkWidget (passed as void*) at the child window's rectangle and keeps
// it there, shown while the window is visible. False without a display.
bool embedNativeWidget(HWND child, void* gtkWidget);
// GTK host: while the child's native widget has the keyboard, its keys go to the filter
// first (WM_KEYDOWN / WM_KEYUP, virtual key, lParam); true keeps a key from the widget.
// An empty filter removes it. False without a display.
bool setNativeKeyFilter(HWND child, std::function<bool(UINT, WPARAM, LPARAM)> filter);

} // namespace platform
