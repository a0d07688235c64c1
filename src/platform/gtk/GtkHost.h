#pragma once
// The GTK window host: every top-level window is a GtkWindow showing the window's image
// (SurfaceHost) in a drawing area; GDK events become the window messages. Native widgets
// sit in an overlay above the drawing area at their child window's rectangle.
#include "SurfaceHost.h"

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <string>

namespace platform {

class GtkHost : public SurfaceHost {
public:
    const char* hostName() const override { return "gtk"; }

    void windowCreated(HWND hwnd) override;
    void windowDestroyed(HWND hwnd) override;
    void windowShown(HWND hwnd, int showCommand) override;
    void windowMoved(HWND hwnd) override;
    void windowTextChanged(HWND hwnd) override;
    void windowEnabled(HWND hwnd, bool enabled) override;
    void windowParentChanged(HWND hwnd) override;
    void windowActivated(HWND hwnd) override;
    void windowModal(HWND hwnd, bool modal) override;
    void windowBusy(HWND hwnd, bool busy) override { windowBusy(hwnd, busy, false); }
    // again: the busy pointer shown anew (on windows made since), the count unchanged.
    void windowBusy(HWND hwnd, bool busy, bool again);
    RECT screenRect() const override;
    RECT workArea() const override;
    std::vector<RECT> workAreas() const override;
    bool reportsWindowPlace() const override;
    void setCursor(int cursorId) override;

    bool embed(HWND child, GtkWidget* widget);
    // Keys while a native widget has the keyboard go to the widget, not to the window
    // core; the child window's filter sees them first (WM_KEYDOWN or WM_KEYUP, virtual
    // key, lParam) and keeps a key from the widget by answering true.
    using NativeKeyFilter = std::function<bool(UINT, WPARAM, LPARAM)>;
    void setNativeKeyFilter(HWND child, NativeKeyFilter filter);
    // -1 when no native widget of the top-level window has the keyboard, else the answer
    // for GTK (TRUE: the key was kept).
    int nativeKey(HWND topLevel, UINT virtualKey, UINT scanCode, bool down);
    // A key for the top-level window while its keyboard is nowhere: back to its native
    // widget when it has one.
    void keepKeyboardInWindow(HWND topLevel);
    bool screenshot(HWND topLevel, const std::string& path);

    struct Shell {
        HWND hwnd = nullptr;
        GtkWidget* window = nullptr;
        GtkWidget* overlay = nullptr;
        GtkWidget* area = nullptr;
        GtkWidget* fixed = nullptr;
        int placing = 0;   // >0 while we move the window ourselves
        bool shownOnce = false;
        int busy = 0;   // >0 while the window shows the busy cursor
    };
    Shell* shellOf(HWND topLevel);

protected:
    void presented(HWND topLevel, const RECT& area) override;

private:
    // Before a window is first shown: its size and place made fit for the work area of its
    // monitor with the window manager's frame around it, and its minimum size as well.
    void fitIntoWorkArea(Shell& shell);
    // The first visible native widget of the top-level window (the browser view).
    GtkWidget* firstNative(HWND topLevel);
    void applyCursor(Shell& shell);
    void placeNative(HWND child);
    void placeNativeTree(HWND hwnd);

    std::map<HWND, Shell> shells;
    std::map<HWND, GtkWidget*> natives;
    std::map<HWND, NativeKeyFilter> keyFilters;
};

} // namespace platform
