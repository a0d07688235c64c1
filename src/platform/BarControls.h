#pragma once
// Bar controls drawn by our code, registered as global classes of the window core:
//  - "SCROLLBAR": a scroll-bar control (SBS_VERT for a vertical one) whose range, page and
//    position are those of ScrollBars.h (SB_CTL); the mouse on it sends WM_HSCROLL or
//    WM_VSCROLL to its parent with the control as lParam.
//  - "msctls_statusbar32": a status bar at its parent's bottom edge (it places itself there
//    when made and whenever it gets WM_SIZE), with parts (SB_SETPARTS: their right edges,
//    -1 the parent's right edge) or one simple text, texts and tooltips per part; clicks
//    send NM_CLICK, NM_DBLCLK or NM_RCLICK to the parent with the part in NMMOUSE.
// The same drawing shows a window's own scroll bars.
#include "ScrollBars.h"

constexpr DWORD SBARS_TOOLTIPS = 0x0800;
constexpr UINT SB_SETTEXTA = WM_USER + 1;
constexpr UINT SB_GETTEXTA = WM_USER + 2;
constexpr UINT SB_GETTEXTLENGTHA = WM_USER + 3;
constexpr UINT SB_SETPARTS = WM_USER + 4;
constexpr UINT SB_GETPARTS = WM_USER + 6;
constexpr UINT SB_SIMPLE = WM_USER + 9;
constexpr UINT SB_ISSIMPLE = WM_USER + 14;
constexpr UINT SB_SETTIPTEXTA = WM_USER + 16;
constexpr UINT SB_GETTIPTEXTA = WM_USER + 18;
constexpr WPARAM SB_SIMPLEID = 0xFF;
constexpr int kStatusBarHeight = 22;

namespace platform {

// Registers the bar classes (idempotent).
void registerBarClasses();

// Draws a scroll bar into the strip of a context.
void drawScrollBar(HDC dc, const RECT& strip, const ScrollBarLook& look);

} // namespace platform
