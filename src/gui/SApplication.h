#pragma once
// SApplication: the one application object of the windowing framework. It starts the
// program (command line, program folder, resource pack, the 10 ms application timer, the
// main window), routes every window message of the framework's windows (dispatchMessage),
// hands key-downs to the windows that registered for accelerators, relays messages to
// listener windows and holds the exit code.
//
// WinMain runs the start and the message loop; all windows of the framework share
// sharedWindowProc, which hands every message to dispatchMessage.
#include "SPointerList.h"
#include "SSound.h"
#include "SString.h"
#include "WinTypes.h"

#include <vector>

class SWindow;

// What a listener window receives with message 0x4B6 (lParam points at it).
struct SListenerNotify {
    HWND source;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    int data;
};

class SApplication {
public:
    static constexpr UINT WM_LISTENER_NOTIFY = 0x4B6;   // WM_USER + 182
    static constexpr COLORREF BACKGROUND_COLOR = 0xA08D8C;

    SApplication();
    SApplication(const SApplication&) = delete;
    SApplication& operator=(const SApplication&) = delete;
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SApplication"; }
    virtual ~SApplication();

    // The object main() constructed, or (no such object, as in tests) a default one.
    // The newest constructed object wins; its destruction brings back the one before.
    static SApplication& instance();

    // Start-up; false means the program ends at once with exit code 0.
    bool start(HINSTANCE instance, HINSTANCE previous);
    LRESULT dispatchMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    // Adds the window to the dispatch list and registers its class (unless null).
    bool registerWindow(SWindow* window, WNDCLASSEXA* windowClass);
    // Takes the window out of the dispatch list and drops its listener records.
    void removeWindow(SWindow* window);
    // The application timer wakes the idle loop again until its next tick finds out whether
    // anyone takes the ticks (a window that wants them, a sound queued).
    void wakeForTicks();
    bool ticksWanted();
    SWindow* findWindow(HWND hwnd);
    int getNextControlId();
    HBRUSH getBackgroundBrush() const { return backgroundBrush; }
    int regAccelerator(HWND hwnd);
    int translateAccelerator(MSG msg);
    int addListener(HWND listener, HWND source, UINT msg, int data);
    void removeListeners(HWND listener, UINT msg);
    void notifyListeners(HWND source, UINT msg, WPARAM wParam, LPARAM lParam);
    void bringWindowToFront(HWND hwnd);
    void releaseResources();

    // Bookkeeping of the window objects (SWindow's constructor, destructor and create).
    void addWindowObject(SWindow* window);
    void removeWindowObject(SWindow* window);
    // A window's creation runs between these two calls: while it has no handle yet it
    // receives the messages of the window that is being made, and nothing else.
    void beginCreation(SWindow* window);
    void endCreation(SWindow* window);

    SWindow* getMainWindow() const { return mainWindow; }
    void setMainWindow(SWindow* window) { mainWindow = window; }
    int getExitCode() const { return exitCode; }
    void setExitCode(int code) { exitCode = code; }
    HINSTANCE getInstance() const { return hInstance; }
    HWND getFocusWindow() const { return focusWindow; }
    void setFocusWindow(HWND hwnd) { focusWindow = hwnd; }
    const SString& getFontName() const { return fontName; }
    double getScaleFactor() const { return scaleFactor; }
    void setScaleFactor(double factor) { scaleFactor = factor; }
    UINT_PTR getTimerId() const { return timerId; }
    SSound& getSound() { return sound; }
    int getRegisteredCount() const { return registeredWindows.getCount(); }
    int getListenerCount() const { return listeners.getCount(); }

    HINSTANCE hInstance = nullptr;
    HINSTANCE hPrevInstance = nullptr;
    SWindow* mainWindow = nullptr;
    SPointerList allWindows;
    SSound sound;
    HWND focusWindow = nullptr;
    int exitCode = 0;
    SString fontName;
    double scaleFactor = 1.0;
    SPointerList registeredWindows;
    int nextControlId = 3000;
    UINT_PTR timerId = 0;
    HBRUSH backgroundBrush = nullptr;
    SPointerList acceleratorWindows;
    SPointerList listeners;
    // Whether the last dispatchMessage reached any window.
    bool lastDispatchReached = false;

private:
    struct Listener {
        HWND listener;
        HWND source;
        UINT msg;
        int data;
    };
    struct Creation {
        SWindow* window;
        HWND hwnd;   // the handle its first message came with
    };
    bool receives(SWindow* window, HWND hwnd);

    std::vector<Creation> creating;
    SApplication* previous = nullptr;
};

LRESULT sharedWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void applicationTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
// The program's entry: start, then the message loop; returns the exit code of WM_QUIT.
int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);
