#pragma once
// System window classes the framework's controls stand on, in place of those of user32
// and comctl32, registered as global classes of the window core:
//  - "BUTTON": push buttons (BS_PUSHBUTTON, BS_DEFPUSHBUTTON) drawn here, owner-drawn
//    buttons (BS_OWNERDRAW) drawn by the parent through WM_DRAWITEM. A click (left button
//    pressed and released over the button, or the space key) sends WM_COMMAND BN_CLICKED
//    to the parent; BM_GETSTATE, BM_SETSTATE and BM_CLICK as in Win32.
//  - "STATIC": a text label aligned by SS_LEFT, SS_CENTER, SS_RIGHT (SS_CENTERIMAGE: one
//    line, centred vertically); colours and background brush come from the parent's
//    answer to WM_CTLCOLORSTATIC, a hollow brush leaving what lies beneath.
//  - "tooltips_class32": tooltips with tools over a window's client area (shown by the
//    GTK host when the mouse rests there) and tracking tools placed by the program; the
//    TTM_* messages the framework sends. A tool's text may come back through
//    TTN_GETDISPINFOA sent to the tool's window.
#include "WinTypes.h"

#include <functional>
#include <string>

// Registers the common-control classes (idempotent); TRUE.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* classes);
// The icon in an icon file (any format gdk-pixbuf reads); only index 0 exists.
HICON ExtractIconA(HINSTANCE instance, LPCSTR file, UINT index);

namespace platform {

// Registers a global window class with the arrow cursor.
void registerGlobal(const char* name, WNDPROC proc, UINT style);
// A control's WM_PAINT: paint(device context, client rectangle) between BeginPaint and
// EndPaint; not called when there is no device context.
void paintClient(HWND hwnd, const std::function<void(HDC dc, RECT client)>& paint);
// Registers "BUTTON", "STATIC" and the tooltip class (idempotent).
void registerSystemClasses();

// The tooltip that a point of a top-level window's client area shows (UTF-8 texts);
// false when no active tool covers it.
bool toolTipAt(HWND topLevel, int x, int y, std::string& text, std::string& title);

} // namespace platform
