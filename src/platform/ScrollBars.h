#pragma once
// Scroll bars of the window core: a window's own bars (SB_HORZ, SB_VERT; shown by the
// styles WS_HSCROLL and WS_VSCROLL, they take a strip of SM_CXVSCROLL / SM_CYHSCROLL
// pixels at the right and bottom edge from the client area) and scroll-bar controls
// (SB_CTL on a window of the "SCROLLBAR" class, SBS_VERT for a vertical one).
//
// Each bar keeps a range, a page, a position, a track position and its disabled arrows.
// Writes clamp the position to min .. max - page + 1 and the page to the range's size.
// A bar that the range does not need is disabled with SIF_DISABLENOSCROLL; without it a
// window's own bar is hidden (and shown again when the range needs it).
//
// Mouse input on a bar (scrollBarMouse) becomes the requests of Win32: a press on an
// arrow SB_LINEUP / SB_LINEDOWN, on the free track SB_PAGEUP / SB_PAGEDOWN, dragging the
// thumb SB_THUMBTRACK with the track position, its release SB_THUMBPOSITION, and every
// release SB_ENDSCROLL. They are sent as WM_HSCROLL / WM_VSCROLL to the window owning
// the bar, for a control to its parent with the control as lParam.
#include "WinTypes.h"

constexpr DWORD SBS_HORZ = 0x0000;
constexpr DWORD SBS_VERT = 0x0001;
constexpr int SIMPLEREGION = 2;
constexpr int NULLREGION = 1;

BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info);
// The new position.
int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw);
int GetScrollPos(HWND hwnd, int bar);
// The previous position.
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);
BOOL GetScrollRange(HWND hwnd, int bar, int* min, int* max);
BOOL SetScrollRange(HWND hwnd, int bar, int min, int max, BOOL redraw);
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show);
// FALSE when the bar already was in that state.
BOOL EnableScrollBar(HWND hwnd, int bar, UINT arrows);
// Moves the client area's pixels (inside the clip rectangle) by dx, dy; with
// SW_INVALIDATE the uncovered part is invalidated (SW_ERASE: with erasing), with
// SW_SCROLLCHILDREN the children move as well. SIMPLEREGION, or NULLREGION when nothing
// is uncovered; 0 on error.
int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scrollRect, const RECT* clipRect, void* updateRegion,
                   RECT* updateRect, UINT flags);

namespace platform {

// What a bar shows, for drawing.
struct ScrollBarLook {
    bool vertical = false;
    bool enabled = true;
    int thumbStart = 0;     // along the bar, from its start
    int thumbLength = 0;    // 0: no thumb (disabled or no room)
    int arrow = 0;          // length of each arrow button
    bool pressedFirst = false, pressedLast = false;   // an arrow held down
};

// The strip a window's own bar takes (window coordinates, which are client coordinates
// here), false when that bar is not shown.
bool scrollBarRect(HWND hwnd, int bar, RECT& out);
// The look of a bar that is `length` pixels long and `thickness` thick.
ScrollBarLook scrollBarLook(HWND hwnd, int bar, int length, int thickness);
// Mouse input at a point of the bar (relative to the bar's strip): WM_LBUTTONDOWN,
// WM_MOUSEMOVE, WM_LBUTTONUP. True when the bar took it.
bool scrollBarMouse(HWND hwnd, int bar, UINT msg, POINT point);
// The window and bar whose thumb is being dragged or whose arrow is held (null when none).
HWND scrollBarTracking(int& bar);
// Forgets the bars of a window (when it goes).
void dropScrollBars(HWND hwnd);

} // namespace platform
