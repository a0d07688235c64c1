#pragma once
// Mouse tracking in place of _TrackMouseEvent: a window that asks for it gets one
// WM_MOUSELEAVE when the mouse moves on to another window (or leaves the program's
// windows) and one WM_MOUSEHOVER when the mouse rests on it for the hover time. Each
// request is good for one message of its kind, as in Win32.
#include "WinTypes.h"

BOOL TrackMouseEvent(TRACKMOUSEEVENT* request);

namespace platform {

// The window core reports every mouse message's target window and point (client
// coordinates of the target); a host reports the mouse leaving its windows with null.
void noteMouseTarget(HWND target, int x, int y);

} // namespace platform
