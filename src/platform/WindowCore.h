#pragma once
// The window core: an in-process table of windows in place of the Win32 window manager.
//
// Windows have a class (registered with RegisterClassExA, per instance or global), a
// window procedure, styles, a text, an id, a parent and children (in Z order: the first
// child is the top one, a new child goes to the bottom), a rectangle (relative to the
// parent's client area for children, screen coordinates for top-level windows; there is
// no non-client frame, so the client area is the whole window), visibility, an enabled
// flag, and an update region (kept as one bounding rectangle). The keyboard focus,
// the active top-level window and the mouse capture are process-wide.
//
// Messages run on the run loop (RunLoop.h): every window is registered there with its
// procedure, so PostMessage, SendMessage across threads, GetMessage, PeekMessage,
// DispatchMessage, timers and the pumping waits all reach it. Painting is lazy as in
// Win32: InvalidateRect marks the window and schedules one paint task on the loop,
// which sends WM_PAINT when the window is visible and still needs it; UpdateWindow paints
// at once. BeginPaint asks the installed host (WindowHost.h) for the device context.
// A child with WS_EX_TRANSPARENT is not cut out of its parent's painting and paints again
// after the parent painted beneath it.
//
// The calls are those of Win32 with the same names, arguments and results, for the
// subset the program uses; texts are cp1252. A call on a handle that is not a window
// fails (FALSE, 0 or nullptr) with ERROR_INVALID_WINDOW_HANDLE for GetLastError.
#include "WinTypes.h"

#include <string>
#include <vector>

// ---- Last error (per thread) -------------------------------------------------------------
DWORD GetLastError();
void SetLastError(DWORD error);

// ---- Classes -------------------------------------------------------------------------------
// A class is found by name (ASCII case ignored) among the classes of the given instance,
// then among the global ones (CS_GLOBALCLASS or instance 0).
ATOM RegisterClassExA(const WNDCLASSEXA* windowClass);
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
BOOL GetClassInfoA(HINSTANCE instance, LPCSTR className, WNDCLASSEXA* out);
BOOL GetClassInfoExA(HINSTANCE instance, LPCSTR className, WNDCLASSEXA* out);
int GetClassNameA(HWND hwnd, LPSTR buffer, int size);

// ---- Creation and destruction ---------------------------------------------------------------
// Sends WM_NCCREATE, WM_CREATE (creation fails when it answers -1), WM_SIZE and WM_MOVE,
// and shows the window when the style has WS_VISIBLE. CW_USEDEFAULT picks a position and
// size. For a child window hMenu is its id.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
// Hides the window, destroys the windows it owns, sends WM_DESTROY to it and then to its
// children, WM_NCDESTROY, and removes them all.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);

// ---- Procedures and messages --------------------------------------------------------------
LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageA(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// 1 for a message, 0 for WM_QUIT, -1 when hwnd names no window.
BOOL GetMessageA(MSG* msg, HWND hwnd, UINT first, UINT last);
BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT first, UINT last, UINT removeFlags);
// WM_KEYDOWN / WM_SYSKEYDOWN that give a character post WM_CHAR / WM_SYSCHAR.
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
BOOL WaitMessage();

// ---- Timers --------------------------------------------------------------------------------
typedef void (*TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT milliseconds, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// ---- Window attributes ------------------------------------------------------------------
LONG GetWindowLongA(HWND hwnd, int index);
LONG SetWindowLongA(HWND hwnd, int index, LONG value);
LONG_PTR GetWindowLongPtrA(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);
BOOL SetWindowTextA(HWND hwnd, LPCSTR text);
int GetWindowTextA(HWND hwnd, LPSTR buffer, int size);
int GetWindowTextLengthA(HWND hwnd);
int GetDlgCtrlID(HWND hwnd);
HWND GetDlgItem(HWND parent, int id);

// ---- Tree ------------------------------------------------------------------------------------
HWND GetParent(HWND hwnd);          // the parent of a child, the owner of a popup
HWND GetAncestor(HWND hwnd, UINT flags);
HWND SetParent(HWND hwnd, HWND newParent);
HWND GetWindow(HWND hwnd, UINT command);
BOOL IsChild(HWND parent, HWND hwnd);
HWND GetDesktopWindow();

// ---- Visibility, state, placement --------------------------------------------------------
BOOL ShowWindow(HWND hwnd, int command);      // previous visibility
BOOL IsWindowVisible(HWND hwnd);               // visible with all its parents
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);     // previous state was disabled
BOOL IsWindowEnabled(HWND hwnd);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL BringWindowToTop(HWND hwnd);
BOOL GetWindowRect(HWND hwnd, RECT* out);      // screen coordinates
BOOL GetClientRect(HWND hwnd, RECT* out);
BOOL ScreenToClient(HWND hwnd, POINT* point);
BOOL ClientToScreen(HWND hwnd, POINT* point);
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* out);
BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement);
HWND WindowFromPoint(POINT screenPoint);
HWND ChildWindowFromPoint(HWND parent, POINT clientPoint);
int GetSystemMetrics(int index);
// The area left for windows on every monitor (screen coordinates), the primary one first.
std::vector<RECT> monitorWorkAreas();
// False on a display that never tells where a window lies (Wayland).
bool displayReportsWindowPlace();

// ---- Focus, activation, capture ------------------------------------------------------------
HWND SetFocus(HWND hwnd);                      // previous focus
HWND GetFocus();
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);
BOOL AttachThreadInput(DWORD attach, DWORD attachTo, BOOL doAttach);

// ---- Painting --------------------------------------------------------------------------------
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL GetUpdateRect(HWND hwnd, RECT* out, BOOL erase);
BOOL UpdateWindow(HWND hwnd);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);

// ---- Keyboard --------------------------------------------------------------------------------
BOOL GetKeyboardState(BYTE* keyState256);
SHORT GetKeyState(int virtualKey);
SHORT GetAsyncKeyState(int virtualKey);
// The character of a key for the given key state (1: one character written, 0: none).
int ToAscii(UINT virtualKey, UINT scanCode, const BYTE* keyState, WORD* out, UINT flags);

// ---- Cursors -----------------------------------------------------------------------------------
// System cursors only: the handle stands for the IDC_* id.
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR idAsName);
HCURSOR LoadCursorById(int cursorId);
HCURSOR SetCursor(HCURSOR cursor);
BOOL DestroyCursor(HCURSOR cursor);
HICON LoadIconA(HINSTANCE instance, LPCSTR idAsName);
// MAKEINTRESOURCEA in place of the macro.
inline LPCSTR MAKEINTRESOURCEA(int id)
{
    return reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(static_cast<WORD>(id)));
}

namespace platform {

// Top-level windows in creation order.
std::vector<HWND> topLevelWindows();
// Direct children in Z order (top first).
std::vector<HWND> childWindows(HWND parent);

// Input from a host: the core finds the target window and sends the message.
// Key: the virtual key, the scan code (set-1, with 0x100 for an extended key), the
// character the key gives (0: none), down or up.
void hostKey(HWND topLevel, UINT virtualKey, UINT scanCode, unsigned character, bool down);
// Mouse: msg is one of WM_MOUSEMOVE, WM_LBUTTONDOWN ... (a double click as
// WM_xBUTTONDBLCLK, turned into a press for classes without CS_DBLCLKS); the point is in
// the top-level window's client coordinates; keys are MK_* flags. The message goes to the
// capture window or to the deepest visible, enabled child under the point.
void hostMouse(HWND topLevel, UINT msg, int x, int y, WPARAM keys);
// Wheel: delta in WHEEL_DELTA units, point in screen coordinates; goes to the focus window.
void hostWheel(HWND topLevel, int delta, int screenX, int screenY, WPARAM keys);
// The host moved or resized a top-level window (screen coordinates): WM_MOVE, WM_SIZE.
void hostPlaced(HWND topLevel, const RECT& screenRect);
// The host's window came to the front or lost it: activation and WM_ACTIVATE.
void hostActivated(HWND topLevel, bool active);
// The user asked to close the window: WM_SYSCOMMAND SC_CLOSE.
void hostClose(HWND topLevel);
// The host's window was minimised, maximised or restored by the user.
void hostShowState(HWND topLevel, int showCommand);

// The top-level window runs modally over its owner's top-level window (a dialog the window
// manager keeps above it, the owner getting no input meanwhile), or no more.
void setWindowModal(HWND topLevel, bool modal);
// The window's top-level window shows the busy pointer all over, or no more; calls nest.
void setWindowBusy(HWND hwnd, bool busy);

// Everything that needs painting is painted now (tests and hosts).
void paintPending();
// True while a paint is scheduled for the window or it has an update region.
bool needsPaint(HWND hwnd);
// The window's rectangle relative to its top-level window's client area.
bool clientRectInTopLevel(HWND hwnd, RECT& out);
HWND topLevelOf(HWND hwnd);
// The whole window (client area and its own scroll bars) relative to its top-level
// window's client area.
bool windowRectInTopLevel(HWND hwnd, RECT& out);
// The window's own scroll bars came or went: its client area is repainted and it gets
// WM_SIZE with the new client size.
void clientAreaChanged(HWND hwnd);
// Draws the window's own scroll bars through the host (when they show).
void paintScrollBars(HWND hwnd);
// Destroys every window (tests; the end of a run).
void destroyAllWindows();

} // namespace platform
