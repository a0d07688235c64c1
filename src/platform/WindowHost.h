#pragma once
// What a display host does for the window core (WindowCore.h).
//
// The core keeps every window's state (class, procedure, styles, tree, rectangles,
// visibility, focus, update region) and sends the messages; a host shows the top-level
// windows somewhere and gives the device contexts that painting draws into. Two hosts
// exist (src/platform/gtk): the headless one keeps an off-screen surface per top-level
// window, the GTK one shows that surface in a GtkWindow and turns GDK events into
// messages. Without an installed host the core runs with a null host: windows work, but
// painting gets no device context.
//
// All calls come on the GUI thread.
#include "WinTypes.h"

#include <vector>

namespace platform {

class WindowHost {
public:
    virtual ~WindowHost() = default;
    virtual const char* hostName() const { return "null"; }

    // A window entered the table (after WM_CREATE) / is leaving it (after WM_DESTROY of it
    // and its children, before its handle becomes invalid).
    virtual void windowCreated(HWND) {}
    virtual void windowDestroyed(HWND) {}
    // The program changed visibility (ShowWindow command applied), placement (window
    // rectangle, in parent client or screen coordinates), text, enabled state, parent.
    virtual void windowShown(HWND, int /*showCommand*/) {}
    virtual void windowMoved(HWND) {}
    virtual void windowTextChanged(HWND) {}
    virtual void windowEnabled(HWND, bool) {}
    virtual void windowParentChanged(HWND) {}
    // The top-level window should come to the front and take the keyboard.
    virtual void windowActivated(HWND) {}
    // The top-level window runs modally over its owner's top-level window (a dialog that
    // keeps the owner's input while it is open), or no more.
    virtual void windowModal(HWND, bool /*modal*/) {}
    // The top-level window is busy (the pointer shows it all over the window), or no more;
    // calls nest.
    virtual void windowBusy(HWND, bool /*busy*/) {}

    // False for a host that shows its windows nowhere and keeps no pixels: the windows are
    // not painted at all (an update counts as done), as no one could see it.
    virtual bool paintsWindows() const { return true; }
    // Painting. beginPaint gives a context onto the window's client area (origin at the
    // client's top-left corner, clipped to the client area and the given rectangle);
    // endPaint takes it back, `painted` is the area that may have changed.
    virtual HDC beginPaint(HWND, const RECT& /*clientArea*/) { return nullptr; }
    virtual void endPaint(HWND, HDC) {}
    // Fills a rectangle of a context with a brush (the default background erase); false
    // when the host cannot draw.
    virtual bool fillRect(HDC, const RECT&, HBRUSH) { return false; }
    // GetDC / GetWindowDC / ReleaseDC. A null window asks for the screen.
    virtual HDC getDC(HWND) { return nullptr; }
    virtual int releaseDC(HWND, HDC) { return 0; }
    // Draws the window's own scroll bars (outside its client area).
    virtual void paintScrollBars(HWND) {}
    // Moves the pixels of an area of the window's client area by dx, dy; false when the
    // host keeps no pixels (the caller then repaints the whole area).
    virtual bool scrollPixels(HWND, const RECT& /*clientArea*/, int /*dx*/, int /*dy*/) { return false; }

    // Screen geometry (pixels): the whole screen and the area left for windows.
    virtual RECT screenRect() const { return RECT{0, 0, 1280, 1024}; }
    virtual RECT workArea() const { return screenRect(); }
    // The area left for windows on every monitor, the primary one first.
    virtual std::vector<RECT> workAreas() const { return {workArea()}; }
    // False on a display that never tells a program where its windows lie (Wayland): a
    // top-level window's place there is only the one the program gave it.
    virtual bool reportsWindowPlace() const { return true; }

    // The mouse pointer's shape for the window under it (an IDC_* id).
    virtual void setCursor(int /*cursorId*/) {}
};

// The installed host (a null host when none is installed).
WindowHost& windowHost();
// Installs a host; nullptr brings back the null host. Returns the previous one (null when
// it was the null host). The caller keeps ownership.
WindowHost* setWindowHost(WindowHost* host);

} // namespace platform
