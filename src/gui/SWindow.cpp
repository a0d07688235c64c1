/*
 * Wraps a Win32 window in an object, from class registration and creation through message handling
 * and modal loops to destruction. The constructor fills in defaults that can be changed until
 * createWindow turns them into a real window, so several setters store a value before creation and
 * call the system afterwards. From then on messages enter through handleMessage and reach
 * windowProc, which unpacks the parameters, calls the matching hook and passes on to
 * DefWindowProcA what was not handled. The object registers with SApplication on construction and
 * signs off on destruction, after closing a window that still exists.
 */
#include "SWindow.h"

#include "Gdi.h"
#include "MouseTracking.h"
#include "Presenter.h"
#include "SApplication.h"
#include "SDebug.h"
#include "SError.h"
#include "SToolTip.h"
#include "SystemControls.h"
#include "WindowCore.h"

#include <cstring>
#include <vector>

namespace {

// Set by a constructor that finds it null and cleared when that object is destroyed. After that
// the next object constructed takes the place, not an older one that is still alive.
SWindow* g_firstWindow = nullptr;

// Window classes of the system: created without registration, not in the dispatch list.
bool isPredefinedClass(const SString& name)
{
    // The comparison is case-sensitive, so className must be spelled exactly as here; "Edit" would
    // go through registration like a class of the program.
    static const char* const names[] = {"BUTTON",  "COMBOBOX",           "EDIT",           "LISTBOX",          "SCROLLBAR",
                                        "STATIC",  "msctls_statusbar32", "SysTabControl32", "msctls_progress32"};
    for (const char* n : names)
        if (strcmp(name.getBuffer(), n) == 0)
            return true;
    return false;
}

// English text of the Win32 error codes the window core sets.
SString windowErrorText(DWORD error)
{
    // Codes without a text of their own leave through the default branch with their number, so 5
    // gives "Error 5.".
    const char* text;
    switch (error) {
    case ERROR_CANNOT_FIND_WND_CLASS:
        text = "Cannot find window class.";
        break;
    case ERROR_TLW_WITH_WSCHILD:
        text = "Cannot create a top-level child window.";
        break;
    case ERROR_INVALID_WINDOW_HANDLE:
        text = "Invalid window handle.";
        break;
    case ERROR_CLASS_ALREADY_EXISTS:
        text = "Class already exists.";
        break;
    case ERROR_INVALID_PARAMETER:
        text = "The parameter is incorrect.";
        break;
    default: {
        SString t;
        t.format("Error %u.", static_cast<unsigned>(error));
        return t;
    }
    }
    SString t;
    t.append(text);
    return t;
}

} // namespace

SWindow* SWindow::getFirstWindow()
{
    return g_firstWindow;
}

int SWindow::IsWindowHandle(HWND h)
{
    // handle keeps its old value after the window is destroyed, so a null test alone is not enough
    // and the system is asked as well.
    return h && IsWindow(h) ? 1 : 0;
}

SWindow::SWindow()
{
    // The painting and scrolling members work on this window through their back pointers, which
    // must be set before either is used.
    device.owner = this;
    scroll.owner = this;
    SApplication::instance().addWindowObject(this);
    className.append("QOX_WINDOW");
    if (!g_firstWindow)
        g_firstWindow = this;
    // Named with its class because an override in a derived class cannot run yet: that part of the
    // object is not constructed. A derived class changes these defaults in its own constructor.
    SWindow::onPreCreateWindow();
}

SWindow::~SWindow()
{
    // Destroying the window first lets its last messages arrive while the object is still
    // registered. Virtual calls made from here reach the versions of this class, since the derived
    // part is already gone.
    if (IsWindowHandle(handle))
        close();
    SApplication& app = SApplication::instance();
    app.removeWindowObject(this);
    app.removeWindow(this);
    if (cursor)
        DestroyCursor(cursor);
    delete tooltip;
    tooltip = nullptr;
    if (g_firstWindow == this)
        g_firstWindow = nullptr;
}

void SWindow::setTimerCalls(bool on)
{
    timerCalls = on;
    // Only switching on needs the wake-up; switching off just makes windowProc ignore WM_TIMER.
    if (on)
        SApplication::instance().wakeForTicks();
}

void SWindow::onPreCreateWindow()
{
    SApplication& app = SApplication::instance();
    // A position of -1 means "centre on this axis", which createWindow resolves; the size is 600
    // by 400 unless changed before creation.
    rect = SRect(-1, -1, 600, 400);
    // -1 in both fields stands for "not set"; createWindow then takes over the size from rect.
    creationSize = SSize(-1, -1);
    title = "Pemo - Windows Application mit Qox";
    device.setFont(app.getFontName(), static_cast<int>(app.getScaleFactor() * 10), -2, -2, -2);
    device.setBackgroundColor(SApplication::BACKGROUND_COLOR);
    device.setTextColors(0, SApplication::BACKGROUND_COLOR);
    device.setBrushColor(SApplication::BACKGROUND_COLOR);
    // Must come before the assignments below, which fill in single fields; those not named stay
    // zero.
    memset(&windowClass, 0, sizeof windowClass);
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_DBLCLKS;
    windowClass.hIcon = LoadIconA(nullptr, MAKEINTRESOURCEA(IDI_APPLICATION));
    windowClass.hIconSm = windowClass.hIcon;
    windowClass.hCursor = LoadCursorById(IDC_ARROW);
}

// ---- Creation ---------------------------------------------------------------------------------

int SWindow::create(SWindow* parentWindow)
{
    return createWindow(parentWindow);
}

int SWindow::createWindow(SWindow* parentWindow)
{
    SApplication& app = SApplication::instance();
    // An object makes its window once; a second call reports the existing window's title and
    // changes nothing.
    if (created) {
        SString text("SWindow::create(): Dieses Fenster wurde bereits erzeugt.\r\n'");
        text += getWindowText();
        text += "'";
        SError::instance().messageBox(text, 0, SError::kCaption, MB_ICONERROR);
        return 0;
    }
    created = 1;
    parent = parentWindow;
    // Has to run before the centring below, which replaces only coordinates that are still -1.
    loadWindowPos();

    // Each axis is tested by itself, so a fixed x can be combined with a centred y. Because -1 is
    // the marker, a window cannot be created at exactly that coordinate. Without a parent, a
    // usable screen height of 1000 and a window height of 400 give y = (1000 - 400) / 2 = 300.
    if (rect.x == -1 || rect.y == -1) {
        if (!parent) {
            if (rect.y == -1)
                rect.y = (GetSystemMetrics(SM_CYFULLSCREEN) - rect.height) / 2;
            if (rect.x == -1)
                rect.x = (GetSystemMetrics(SM_CXFULLSCREEN) - rect.width) / 2;
        } else {
            // A window without WS_CHILD is placed in screen coordinates, so the parent's screen
            // rectangle is asked for. A parent at x 100 with width 800 and a window 600 wide give
            // 100 + 400 - 300 = 200.
            SRect p = parent->getWindowRect(!(style & WS_CHILD));
            if (rect.y == -1)
                rect.y = p.y + p.height / 2 - rect.height / 2;
            if (rect.x == -1)
                rect.x = p.x + p.width / 2 - rect.width / 2;
        }
    }
    // Both fields must be unset; a creationSize given in only one direction is left as it is.
    if (creationSize.width == -1 && creationSize.height == -1)
        creationSize = SSize(rect.width, rect.height);

    if (!isPredefinedClass(className)) {
        windowClass.lpszClassName = className.getBuffer();
        // Many objects share one class name, the default one above all, so a class that already
        // exists is no failure here.
        if (!app.registerWindow(this, &windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            DWORD error = GetLastError();
            app.removeWindow(this);
            SError::instance().messageBox("Registrierung fehlgeschlagen, ", static_cast<int>(error), SError::kCaption,
                                          MB_ICONERROR);
            return 0;
        }
    }

    app.beginCreation(this);
    // CreateWindowExA sends messages, WM_CREATE among them, before it returns, while handle is
    // still null. windowProc therefore takes the handle from WM_CREATE, so that onCreate can
    // already use it.
    HWND h = CreateWindowExA(exStyle, className, title, style, rect.x, rect.y, rect.width, rect.height,
                             parent ? parent->handle : nullptr, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)),
                             app.getInstance(), nullptr);
    app.endCreation(this);
    // Also resets the handle to null when WM_CREATE had stored one but creation failed afterwards.
    handle = h;
    device.window = h;
    if (!h) {
        // Fetched before the calls below, which may overwrite the thread's error code.
        DWORD error = GetLastError();
        // A window that was not made must not stay in the dispatch list.
        app.removeWindow(this);
        SString caption("Fehler beim Erzeugen des Fensters: ");
        caption += className;
        caption += " (";
        caption += title;
        caption += ")";
        // No window exists at this point, so messageBox shows the text without an owner and also
        // writes it to the log.
        messageBox(windowErrorText(error), caption, MB_ICONERROR);
        return 0;
    }
    return 1;
}

// ---- Message handling ------------------------------------------------------------------------------

LRESULT SWindow::handleMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Entry point for a message: it starts as not handled, with result 0.
    return windowProc(hwnd, msg, wParam, lParam, 0, 0);
}

// A derived class can override this, deal with a message and then call this version with handled
// set; DefWindowProcA is then skipped and result is returned, unless a case below changes either
// of them.
LRESULT SWindow::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int handled, LRESULT result)
{
    SApplication& app = SApplication::instance();
    // Three kinds of message count as this window's own: those for its handle, those with a null
    // hwnd, which a child uses to pass a key on to its parent, and WM_CREATE while no handle is
    // known yet. Others get only the default handling and the listeners.
    bool mine = (handle && hwnd == handle) || hwnd == nullptr || (!handle && msg == WM_CREATE);
    // WM_SYSCOMMAND skips the switch, so closing by the system menu comes back as WM_CLOSE from
    // the default handling.
    if (mine && msg != WM_SYSCOMMAND) {
        // The coordinates are read as signed values, since they can be negative while the mouse is
        // captured or on a monitor left of or above the main one.
        int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        int keys = LOWORD(wParam);
        switch (msg) {
        case WM_CREATE:
            handle = hwnd;
            device.window = hwnd;
            onCreate(reinterpret_cast<CREATESTRUCTA*>(lParam));
            break;
        case WM_DESTROY: {
            // The hook runs first, while the event calls and the registration of the window still
            // exist.
            onDestroy();
            eventCalls.removeAll();
            if (app.getMainWindow() == this)
                SError::instance().showProtocol();
            modalState &= ~1;
            app.removeWindow(this);
            SWindow* main = app.getMainWindow();
            // The end of the main window ends the program: the quit message stops the message
            // loop. The handles are compared, so it has to keep its value up to here.
            if (main && main->handle == handle)
                PostQuitMessage(app.getExitCode());
            break;
        }
        case WM_SIZE:
            // Whichever of WM_SIZE and WM_SHOWWINDOW comes first triggers onFirstShow. The flag is
            // cleared before the call, because the hook may itself resize or show the window and
            // would otherwise be entered again.
            if (firstShowPending) {
                firstShowPending = false;
                onFirstShow();
            }
            onSize(static_cast<int>(wParam), LOWORD(lParam), HIWORD(lParam));
            scroll.update();
            // After a size change the system by itself repaints little more than the newly
            // uncovered strip; with a fit mode other than 0 the whole area is drawn again.
            if (backgroundImage.getBitmap() && backgroundImageMode != 0)
                invalidate();
            break;
        case WM_SHOWWINDOW:
            if (firstShowPending) {
                firstShowPending = false;
                onFirstShow();
            }
            if (wParam == 1)
                onShow();
            else
                onHide();
            break;
        case WM_ACTIVATE: {
            // The focus goes back to the window of this tree that had it last; without one
            // the default handling gives it to the window itself.
            HWND focus = app.getFocusWindow();
            // A low word of 0 means the window is being deactivated, so there is no focus to
            // restore.
            if (!LOWORD(wParam))
                break;
            if (focus && IsWindow(focus) && (focus == handle || IsChild(handle, focus))) {
                SetFocus(focus);
                handled = 1;
                result = 0;
            }
            break;
        }
        case WM_SETFOCUS:
            app.setFocusWindow(handle);
            onSetFocus(reinterpret_cast<HWND>(wParam));
            break;
        case WM_KILLFOCUS: {
            // The focus moves on to the window named in wParam; when it leaves the program
            // (no window there), this window keeps the place for the next activation.
            HWND next = reinterpret_cast<HWND>(wParam);
            app.setFocusWindow(next && IsWindow(next) ? next : handle);
            onKillFocus(next);
            break;
        }
        case WM_PAINT:
            device.window = handle;
            device.beginPaint(nullptr);
            // The background goes first, so that onPaint draws on top of it.
            onPaintBackground(device);
            onPaint(device);
            device.endPaint();
            result = 0;
            break;
        case WM_ERASEBKGND:
            // Reports the erasing as done without drawing anything; the background then appears
            // only in WM_PAINT, together with the content, which avoids the flash in between.
            if (device.noFlicker) {
                handled = 1;
                result = 1;
                break;
            } else {
                // The device borrows the context that came with the message and gets its own back
                // right after the hook, since the borrowed one belongs to the system.
                HDC old = device.exchangeContext(reinterpret_cast<HDC>(wParam));
                int erased = onEraseBackground(device);
                device.exchangeContext(old);
                if (erased) {
                    sendToChildren(WM_ERASEBKGND, wParam, lParam);
                    handled = erased;
                    result = erased;
                }
            }
            break;
        case WM_NCPAINT: {
            // This context covers the whole window including the frame, unlike the one for the
            // client area. The device must let go of it before it is released.
            HDC dc = GetWindowDC(handle);
            HDC old = device.exchangeContext(dc);
            bool painted = onNcPaint(device);
            device.exchangeContext(old);
            ReleaseDC(handle, dc);
            // Without a custom frame the message falls through and the system draws the standard
            // one.
            if (painted) {
                handled = 1;
                result = 0;
            }
            break;
        }
        case WM_CLOSE:
            // A refusal is marked as handled, which keeps DefWindowProcA from destroying the
            // window. When onClose agrees, the message falls through and the default handling
            // destroys it.
            if (!onClose()) {
                modalState &= ~1;
                handled = 1;
                result = 0;
            }
            break;
        case WM_SETCURSOR:
            // A window without a cursor of its own leaves the choice to the default handling,
            // which uses the cursor of the window class.
            if (cursor) {
                // While busy the wait cursor stays when the mouse moves.
                SetCursor(busyCount > 0 && waitCursor ? waitCursor : cursor);
                handled = 1;
                result = 0;
            }
            break;
        case WM_TIMER:
            if (timerCalls)
                onTimer(lParam);
            break;
        case WM_KEYDOWN: {
            BYTE state[256];
            GetKeyboardState(state);
            // Stays 0 for keys that produce no character, such as the arrow keys.
            WORD ch = 0;
            UINT scan = (static_cast<DWORD>(lParam) >> 16) & 0xFF;
            ToAscii(static_cast<UINT>(wParam), scan, state, &ch, 0);
            int scanCode = static_cast<signed char>((static_cast<DWORD>(lParam) >> 16) & 0xFF);
            // Bits 16 to 23 of lParam hold the scan code and bit 30 tells whether the key was
            // already down. The last argument is thus 1 for the first press and 0 for auto-repeat:
            // lParam 0x401E0001 gives scan code 0x1E and, with bit 30 set, 0.
            bool keyHandled = onKeyDown(ch, scanCode, static_cast<UINT>(wParam), !(lParam & (1 << 30))) != 0;
            // The key is offered to the parent when the hook here did not take it; the null hwnd
            // makes the parent accept it as its own. A return value of 0 counts as handled.
            if (!keyHandled && parent && parent->windowProc(nullptr, WM_KEYDOWN, wParam, lParam, handled, result) == 0)
                keyHandled = true;
            result = 1;
            if (keyHandled) {
                result = 0;
                handled = 1;
            }
            break;
        }
        case WM_CHAR: {
            BYTE state[256];
            GetKeyboardState(state);
            WORD ch = 0;
            UINT scan = (static_cast<DWORD>(lParam) >> 16) & 0xFF;
            ToAscii(static_cast<UINT>(wParam), scan, state, &ch, 0);
            // The last argument is bit 30 itself, the opposite sense from onKeyDown: here 1 means
            // the key was already down.
            if (onChar(ch, static_cast<int>(scan), static_cast<UINT>(wParam), (lParam >> 30) & 1)) {
                handled = 1;
                result = 0;
            }
            break;
        }
        case WM_COMMAND: {
            if (!controlKind) {
                // A window that is not a control sends the command back to the control it came
                // from, in the form of a notification. WM_COMMAND carries no NMHDR, so one is
                // built on the stack; it is valid only during this call and must not be kept by
                // the receiver.
                NMHDR block{reinterpret_cast<HWND>(lParam), LOWORD(wParam), 0};
                result = SendMessageA(reinterpret_cast<HWND>(lParam), WM_REFLECT, LOWORD(wParam),
                                      reinterpret_cast<LPARAM>(&block));
            }
            // Runs whatever the control answered, unlike onNotify below, which is skipped when the
            // control returns a nonzero result.
            onCommand(LOWORD(wParam), reinterpret_cast<HWND>(lParam), HIWORD(wParam));
            break;
        }
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            if (!header)
                break;
            if (tooltip)
                tooltip->onMessage(hwnd, WM_NOTIFY, wParam, lParam, handled, result);
            if (header->code == TTN_GETDISPINFOA) {
                if (const char* tipText = onToolTipText()) {
                    auto* info = reinterpret_cast<NMTTDISPINFOA*>(lParam);
                    // The tooltip receives the pointer, not a copy, so the text returned by
                    // onToolTipText must outlive this call; a local buffer would be gone too
                    // early.
                    info->lpszText = const_cast<char*>(tipText);
                    // Null marks lpszText as a string; with a module here it could be taken for a
                    // resource id.
                    info->hinst = nullptr;
                    result = 1;
                }
            }
            if (header->code == TTN_SHOW || header->code == TTN_POP || header->code == TTN_GETDISPINFOA)
                result = onToolTipNotify(static_cast<int>(header->code), header);
            if (!controlKind)
                result = SendMessageA(header->hwndFrom, WM_REFLECT, wParam, lParam);
            // The control that sent the notification has the first say; the parent's hook is asked
            // only when the result is still 0.
            if (result == 0)
                result = onNotify(static_cast<int>(wParam), header->hwndFrom, static_cast<int>(header->code), header);
            // A nonzero result has to reach the sender, so the default handling must not replace
            // it.
            if (result)
                handled = 1;
            break;
        }
        case WM_HELP:
            handled = onHelp(reinterpret_cast<HELPINFO*>(lParam));
            break;
        case WM_CONTEXTMENU:
            handled = onContextMenu(x, y);
            break;
        case WM_MOUSEMOVE:
            onMouseMove(keys, x, y);
            // Children get the move with lParam unchanged: the coordinates are relative to this
            // window, not to the child.
            sendToChildren(WM_PARENT_MOUSEMOVE, wParam, lParam);
            break;
        case WM_LBUTTONDOWN:
            onLButtonDown(keys, x, y);
            break;
        case WM_LBUTTONUP:
            onLButtonUp(keys, x, y);
            break;
        case WM_LBUTTONDBLCLK:
            onLButtonDblClk(keys, x, y);
            break;
        case WM_RBUTTONDOWN:
            onRButtonDown(keys, x, y);
            break;
        case WM_RBUTTONUP:
            onRButtonUp(keys, x, y);
            break;
        case WM_RBUTTONDBLCLK:
            onRButtonDblClk(keys, x, y);
            break;
        case WM_MBUTTONDOWN:
            onMButtonDown(keys, x, y);
            break;
        case WM_MBUTTONUP:
            onMButtonUp(keys, x, y);
            break;
        case WM_MBUTTONDBLCLK:
            onMButtonDblClk(keys, x, y);
            break;
        case WM_MOUSEWHEEL:
            // The wheel distance is signed but HIWORD is not, hence the cast: 0xFF88 becomes -120,
            // one notch towards the user. Unlike in the other mouse messages, x and y are screen
            // coordinates here.
            if (onMouseWheel(keys, static_cast<short>(HIWORD(wParam)), x, y)) {
                handled = 1;
                result = 0;
            }
            break;
        // Hover and leave messages arrive only after trackMouse has asked for them.
        case WM_MOUSEHOVER:
            onMouseHover(static_cast<int>(wParam));
            break;
        case WM_MOUSELEAVE:
            onMouseLeave();
            break;
        case WM_HSCROLL:
            // The scroll state is updated first, so that the hook afterwards works with the new
            // position.
            scroll.onHScroll(wParam);
            onHScroll();
            break;
        case WM_VSCROLL:
            scroll.onVScroll(wParam);
            onVScroll();
            break;
        case WM_SIZING:
            onSizing(static_cast<int>(wParam), reinterpret_cast<RECT*>(lParam));
            break;
        case SApplication::WM_LISTENER_NOTIFY: {
            auto* n = reinterpret_cast<SListenerNotify*>(lParam);
            if (n)
                onListenerNotify(n->source, n->msg, n->wParam, n->lParam, n->data);
            break;
        }
        default:
            break;
        }
    }
    // Cases that leave handled at 0 end here, and what they stored in result is replaced by the
    // system's answer.
    if (!handled)
        result = DefWindowProcA(hwnd, msg, wParam, lParam);
    // Listeners hear of each message that gets this far, after the window itself has dealt with
    // it, including those that skipped the switch.
    app.notifyListeners(hwnd, msg, wParam, lParam);
    return result;
}

void SWindow::onPaintBackground(SDevice& dev)
{
    backgroundImage.draw(dev.getDC(), handle);
}

// ---- Attributes and state ----------------------------------------------------------------------

int SWindow::setText(const SString& text)
{
    // Before creation the text waits in title, which createWindow hands to the system. Afterwards
    // the system holds the valid text and title is not updated.
    if (handle)
        return SetWindowTextA(handle, text);
    title = text;
    return 1;
}

SString SWindow::getWindowText()
{
    if (!IsWindowHandle(handle)) {
        SError::instance().log(
            "Es wurde versucht mittels getWindowText() auf ein nicht existierendes Fenster zuzugreifen.", 0);
        return SString();
    }
    int n = GetWindowTextLengthA(handle);
    // One byte more than the length for the terminator; the zero fill keeps the buffer a valid
    // empty string even when nothing is copied.
    std::vector<char> buffer(static_cast<size_t>(n) + 1, 0);
    GetWindowTextA(handle, buffer.data(), n + 1);
    SString text;
    text.append(buffer.data());
    return text;
}

void SWindow::show(int showCommand)
{
    if (handle)
        ShowWindow(handle, showCommand);
    // Before creation the wish is kept as the WS_VISIBLE bit, so the window comes up shown or
    // hidden when createWindow uses the style.
    if (!created) {
        if (showCommand)
            style |= WS_VISIBLE;
        else
            style &= ~WS_VISIBLE;
    }
}

void SWindow::hide()
{
    show(SW_HIDE);
}

int SWindow::enable(bool on)
{
    // Reports the earlier state, not success: nonzero when the window was disabled before.
    return EnableWindow(handle, on ? TRUE : FALSE);
}

bool SWindow::isVisible() const
{
    return IsWindowVisible(handle) != FALSE;
}

int SWindow::setFocus()
{
    // SetFocus returns the window that had the focus before, so the result is false when there was
    // none, even though the focus was set.
    return SetFocus(handle) != nullptr;
}

bool SWindow::hasFocus() const
{
    return handle && GetFocus() == handle;
}

DWORD SWindow::getStyle() const
{
    return static_cast<DWORD>(GetWindowLongA(handle, GWL_STYLE));
}

void SWindow::setStyle(DWORD newStyle)
{
    // Changes the existing window only, not the member style that createWindow reads. The system
    // caches frame styles, so a new border shows only after SetWindowPos with SWP_FRAMECHANGED.
    SetWindowLongA(handle, GWL_STYLE, static_cast<LONG>(newStyle));
}

int SWindow::invalidate()
{
    return InvalidateRect(handle, nullptr, TRUE);
}

int SWindow::invalidateRect(const SRect& r)
{
    RECT rc{r.x, r.y, r.getRight(), r.getBottom()};
    return InvalidateRect(handle, &rc, TRUE);
}

LRESULT SWindow::sendMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    return handle ? SendMessageA(handle, msg, wParam, lParam) : 0;
}

bool SWindow::setBackgroundImage(const SString& file, int mode)
{
    bool ok = backgroundImage.load(file, 0, 0, true);
    // Fit and mode are stored even when loading fails; only the return value tells about the file.
    backgroundImage.setFit(mode);
    backgroundImageMode = mode;
    invalidate();
    return ok;
}

SSize SWindow::getClientSize()
{
    // Stays zero when the call fails, so a window that does not exist has the size 0 by 0.
    RECT r{0, 0, 0, 0};
    GetClientRect(handle, &r);
    return SSize(r.right - r.left, r.bottom - r.top);
}

SRect SWindow::getClientRect()
{
    SSize s = getClientSize();
    return SRect(0, 0, s.width, s.height);
}

SRect SWindow::getWindowRect(bool screen)
{
    RECT r;
    if (!GetWindowRect(handle, &r)) {
        SError::instance().log(
            "Es wurde versucht mittels getWindowRect() auf ein nicht existierendes Fenster zuzugreifen.", 0);
        return SRect();
    }
    SRect out(r);
    // With screen false the position is converted to the parent's client area, the form move needs
    // for a child window; the size stays the same. A window at screen position 130, 170 in a
    // parent whose client area starts at 100, 150 gives 30, 20.
    if (parent && !screen) {
        POINT p{r.left, r.top};
        if (ScreenToClient(parent->handle, &p)) {
            out.x = p.x;
            out.y = p.y;
        }
    }
    return out;
}

int SWindow::move(const SRect& r, bool repaint)
{
    return move(r.x, r.y, r.width, r.height, repaint);
}

int SWindow::move(int x, int y, int width, int height, bool repaint)
{
    // Before creation the rectangle is only stored; createWindow uses it, and a coordinate of -1
    // then still means centring.
    if (!created) {
        rect = SRect(x, y, width, height);
        return 1;
    }
    return MoveWindow(handle, x, y, width, height, repaint ? TRUE : FALSE);
}

void SWindow::setParent(SWindow* newParent)
{
    if (!created) {
        parent = newParent;
        return;
    }
    if (!newParent) {
        SetParent(handle, nullptr);
        parent = nullptr;
        return;
    }
    // A null handle must not reach SetParent, which would take it as a request to make the desktop
    // the parent.
    if (!newParent->handle) {
        SError::instance().log("SWindow::setParent(..): Das Elternfenster existiert noch nicht.", 0);
        return;
    }
    SetParent(handle, newParent->handle);
    parent = newParent;
}

void SWindow::sendToChildren(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The handles are collected before anything is sent, because a child may destroy or reorder
    // windows while it handles the message, which would upset a walk along the live chain.
    std::vector<HWND> children;
    for (HWND c = GetWindow(handle, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (IsWindow(c))
            children.push_back(c);
    // The chain starts at the topmost child, so going backwards serves the lowest one first. Only
    // direct children are reached.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        SendMessageA(*it, msg, wParam, lParam);
}

void SWindow::close()
{
    // DestroyWindow sends no WM_CLOSE, so onClose has to be asked here, and it is asked just once.
    if (onClose())
        DestroyWindow(handle);
}

int SWindow::messageBox(const SString& text, const SString& caption, UINT flags)
{
    HWND owner = handle;
    if (!IsWindowHandle(handle)) {
        owner = nullptr;
        SString entry("Es wurde ein SWindow::messageBox() verwendet, ohne dass das Fenster existierte.\r\n(Text: ");
        entry += text;
        entry += ")";
        SError::instance().log(entry, 0);
    }
    return MessageBoxA(owner, text, caption, flags);
}

void SWindow::applyAnchors(const SSize& parentClientSize)
{
    // Relative to the parent, because the result goes straight into move.
    SRect current = getWindowRect(false);
    SRect out;
    if (!anchor.calcRect(out, current, parentClientSize))
        return;
    // The old place is marked in the parent before the move, so that what the window uncovers is
    // drawn again.
    if (parent)
        parent->invalidateRect(current);
    move(out, true);
}

// ---- More attributes ---------------------------------------------------------------------------------

int SWindow::setDisabled(bool on)
{
    // EnableWindow tells whether the window was disabled before; turned round, the result is 1
    // when it was enabled until now.
    return EnableWindow(handle, on ? FALSE : TRUE) ? 0 : 1;
}

bool SWindow::isEnabled() const
{
    return IsWindowEnabled(handle) != FALSE;
}

int SWindow::bringToTop()
{
    return BringWindowToTop(handle);
}

int SWindow::getShowState() const
{
    WINDOWPLACEMENT wp{};
    // GetWindowPlacement fails unless the length is set.
    wp.length = sizeof wp;
    if (!GetWindowPlacement(handle, &wp))
        return 0;
    return static_cast<int>(wp.showCmd);
}

bool SWindow::isMinimized() const
{
    int state = getShowState();
    return state == SW_SHOWMINIMIZED || state == SW_MINIMIZE || state == SW_SHOWMINNOACTIVE;
}

int SWindow::getTextLength()
{
    return static_cast<int>(sendMessage(WM_GETTEXTLENGTH, 0, 0));
}

SRect SWindow::getInnerClientRect()
{
    SRect r = getClientRect();
    // In insets, x and y are the left and top margins, while width and height are the right and
    // bottom ones. A client area of 600 by 400 with a top margin of 30 and a bottom margin of 20
    // gives 0, 30 with size 600 by 350. Margins larger than the area make the size negative.
    r.x += insets.x;
    r.y += insets.y;
    r.width -= insets.x + insets.width;
    r.height -= insets.y + insets.height;
    return r;
}

SSize SWindow::getInnerClientSize()
{
    SRect r = getInnerClientRect();
    return SSize(r.width, r.height);
}

SPoint SWindow::screenToClient(const SPoint& point)
{
    POINT p{point.x, point.y};
    // When the conversion fails, the point comes back unchanged.
    if (!ScreenToClient(handle, &p))
        return point;
    return SPoint(p.x, p.y);
}

SPoint SWindow::clientToScreen(const SPoint& point)
{
    POINT p{point.x, point.y};
    if (!ClientToScreen(handle, &p))
        return point;
    return SPoint(p.x, p.y);
}

// ---- Cursor and busy state -------------------------------------------------------------------------------

void SWindow::setCursor(int id)
{
    // Id 0 keeps the current choice and only shows it again; setBusy uses this after changing the
    // counter.
    if (id != 0 && id != cursorId) {
        if (cursor)
            DestroyCursor(cursor);
        cursorId = id;
    }
    cursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(cursorId));
    HCURSOR shown = cursor;
    // While busy the new cursor is stored but the wait cursor is shown; the stored one appears
    // when the counter is back at 0.
    if (busyCount > 0) {
        if (!waitCursor)
            waitCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_WAIT));
        shown = waitCursor;
    }
    SetCursor(shown);
    if (!shown) {
        SString text("Cursor konnte nicht geladen werden: ");
        text += busyCount > 0 ? IDC_WAIT : cursorId;
        SError::instance().log(text, static_cast<int>(GetLastError()));
    }
}

void SWindow::setCursorHandle(intptr_t value)
{
    // Values up to 0xFFFF are cursor ids, anything else is taken as a handle, following the
    // system's own split between resource ids and pointers.
    if (value >= 0 && value <= 0xFFFF) {
        setCursor(static_cast<int>(value));
        return;
    }
    if (busyCount > 0) {
        if (!waitCursor)
            waitCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_WAIT));
        SetCursor(waitCursor);
        return;
    }
    // A handle is shown but not stored, so it lasts only until the cursor is next set and remains
    // the caller's to destroy.
    SetCursor(reinterpret_cast<HCURSOR>(value));
}

void SWindow::setBusy(bool busy)
{
    // Calls nest: after two calls with true, the first false leaves the counter at 1 and the wait
    // cursor in place, and the second restores the normal one. A surplus false is ignored.
    if (busy)
        ++busyCount;
    else if (busyCount > 0)
        --busyCount;
    setCursor(0);
}

bool SWindow::trackMouse(bool leave, bool hover)
{
    // The request is used up by the message it asks for, so it has to be made again for the next
    // one.
    TRACKMOUSEEVENT request{};
    request.cbSize = sizeof request;
    request.dwFlags = (leave ? TME_LEAVE : 0) | (hover ? TME_HOVER : 0);
    request.hwndTrack = handle;
    request.dwHoverTime = HOVER_DEFAULT;
    return TrackMouseEvent(&request) != FALSE;
}

// ---- Modal showing -------------------------------------------------------------------------------------

int SWindow::showModal(bool hideOwner)
{
    if (!created) {
        SError::instance().messageBox("SWindow::showModal() konnte nicht durchgef\xFChrt werden, da das Fenster noch "
                                      "nicht mittels 'create()' erzeugt wurde.",
                                      0, SError::kCaption, MB_ICONERROR);
        return 0;
    }
    // A window that was made and is gone again could never end the loop.
    if (!IsWindowHandle(handle)) {
        SError::instance().messageBox("SWindow::showModal() konnte nicht durchgef\xFChrt werden, da das Fenster nicht "
                                      "mehr existiert.",
                                      0, SError::kCaption, MB_ICONERROR);
        return 0;
    }
    // The parent is the window to be blocked during the loop, so one is required.
    if (!parent) {
        SError::instance().messageBox(
            "SWindow::showModal() konnte nicht durchgef\xFChrt werden, kein Parent-Window existiert.", 0, SError::kCaption,
            MB_ICONERROR);
        return 0;
    }
    SApplication& app = SApplication::instance();
    HWND owner = parent->handle;
    modalState |= MODAL_RUNNING | MODAL_SHOWN;
    // A top-level window is the owner's dialog for the window manager as well.
    const bool topLevel = !(getStyle() & WS_CHILD);
    if (topLevel)
        platform::setWindowModal(handle, true);
    ShowWindow(handle, SW_SHOWNORMAL);
    // An owner that is already disabled, for instance by an outer modal window, is left alone and
    // no flag is set. The code after the loop undoes only what a flag records, so it does not
    // enable such an owner too early.
    if (owner && IsWindow(owner) && IsWindowEnabled(owner)) {
        if (hideOwner) {
            modalState |= MODAL_OWNER_HIDDEN;
            ShowWindow(owner, SW_HIDE);
        } else {
            modalState |= MODAL_OWNER_DISABLED;
            EnableWindow(owner, FALSE);
        }
    }

    bool quit = false;
    int quitCode = 0;
    MSG msg{};
    // The loop runs until someone clears the flag, which is tested again after each message.
    // WaitMessage sleeps while the queue is empty, so waiting costs no processor time.
    while (modalState & MODAL_RUNNING) {
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            WaitMessage();
            continue;
        }
        if (msg.message == WM_QUIT) {
            // The program ends: the loop ends too, and the outer loop gets the quit again.
            modalState &= ~MODAL_RUNNING;
            quit = true;
            quitCode = static_cast<int>(msg.wParam);
            break;
        }
        // A key an accelerator window took is done with.
        if (app.translateAccelerator(msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }

    modalState &= ~(MODAL_RUNNING | MODAL_SHOWN);
    if (topLevel && IsWindowHandle(handle))
        platform::setWindowModal(handle, false);
    if (IsWindowHandle(handle))
        SetWindowPos(handle, nullptr, 0, 0, 0, 0,
                     SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
    // The owner may have been destroyed during the loop, so its handle is tested again before each
    // use.
    if (owner && IsWindow(owner)) {
        if (modalState & MODAL_OWNER_HIDDEN)
            ShowWindow(owner, SW_SHOW);
        if (modalState & MODAL_OWNER_DISABLED)
            EnableWindow(owner, TRUE);
    }
    modalState &= ~(MODAL_OWNER_HIDDEN | MODAL_OWNER_DISABLED);
    // Comes after the owner has been shown or enabled again, so that it can take the activation.
    if (owner && IsWindow(owner))
        SetActiveWindow(owner);
    // close still asks onClose; after a refusal the window lives on, hidden.
    if (IsWindowHandle(handle))
        close();
    if (quit)
        PostQuitMessage(quitCode);
    return modalResult;
}

// ---- Event calls --------------------------------------------------------------------------------------------

void SWindow::runEventCalls(HWND, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Calls may add or remove records: the count is read on every step.
    for (int i = 0; i < eventCalls.getCount(); ++i) {
        // A copy, because the call may remove its own record from the list while it is running.
        const SEventCall record = eventCalls.getAt(i);
        // A record with a notification code also passes for WM_COMMAND when it was made for
        // another message; the tests below then compare the code.
        if (record.message != msg && !(msg == WM_COMMAND && record.notifyCode != 0))
            continue;
        bool call = false;
        // Control id 0 stands for all senders, and the notification code is not compared.
        if (record.controlId == 0) {
            call = true;
        } else if (record.controlId == LOWORD(wParam)) {
            // Code 0 accepts whatever the control reports. Otherwise the code is in the high word
            // for WM_COMMAND and in the NMHDR for WM_NOTIFY: a record for control 5 with code
            // 0x300 matches a WM_COMMAND whose wParam is 0x03000005.
            if (record.notifyCode == 0)
                call = true;
            else if (msg == WM_COMMAND && HIWORD(wParam) == record.notifyCode)
                call = true;
            else if (msg == WM_NOTIFY && lParam &&
                     static_cast<int>(reinterpret_cast<NMHDR*>(lParam)->code) == record.notifyCode)
                call = true;
        }
        if (call && record.call)
            record.call();
    }
}

// ---- Tooltips -----------------------------------------------------------------------------------------------

bool SWindow::makeToolTip(const SString& text, const SString& title, int icon, int maxWidth, bool balloon, bool tracking)
{
    // One tooltip per window; it is owned by this object and lives until the destructor deletes
    // it.
    if (tooltip) {
        SError::instance().log("SWindow::addToolTip() kann nicht mehrfach aufgerufen werden.", 0);
        return false;
    }
    if (!handle) {
        SError::instance().log("SWindow::addToolTip() kann nur auf schon erzeugte Fenster angewendet werden.", 0);
        return false;
    }
    tooltip = new SToolTip;
    tooltip->create(handle, balloon, tracking);
    tooltip->setText(text, title, icon);
    tooltip->setMaxWidth(maxWidth);
    return true;
}

bool SWindow::addToolTip(const SString& text, const SString& title, int icon, int maxWidth, bool balloon)
{
    return makeToolTip(text, title, icon, maxWidth, balloon, false);
}

bool SWindow::addTrackingToolTip(const SString& text, const SString& title, int icon, int maxWidth, bool balloon)
{
    return makeToolTip(text, title, icon, maxWidth, balloon, true);
}

// ---- Painting elsewhere ---------------------------------------------------------------------------------------

void SWindow::paintTo(SDevice& target)
{
    // The earlier value is put back instead of false, so that a nested call does not end the state
    // of the outer one.
    bool was = paintingForeign;
    paintingForeign = true;
    onPaint(target);
    paintingForeign = was;
}

HENHMETAFILE SWindow::createMetaFile(const SRect& area, const SString& fileName, const SString& footer)
{
    // The frame is measured in hundredths of a millimetre with y growing downwards, so the signs
    // are turned for an area whose y falls towards the bottom: y 0 and bottom -5000 become 0 and
    // 5000.
    RECT frame{area.x, -area.y, area.getRight(), -area.getBottom()};
    // Without a file name the metafile is kept in memory.
    HDC dc = CreateEnhMetaFileA(device.getDC(), fileName.isEmpty() ? nullptr : fileName.getBuffer(), &frame, nullptr);
    if (!dc) {
        SString line("SWindow::createMetaFile(..) FEHLER: ");
        line += SError::getSystemText(static_cast<int>(GetLastError()));
        line += ", filename=";
        line += fileName;
        SDebug::instance().print(line);
        return nullptr;
    }
    bool was = paintingMetaFile;
    paintingMetaFile = true;
    {
        // Lives in a block of its own, so that the device is gone before CloseEnhMetaFile ends the
        // context it draws on.
        SDevice meta;
        meta.owner = this;
        // A map mode of 0 means that none was set, and MM_TEXT takes its place.
        meta.setMapMode(device.getMapMode() ? device.getMapMode() : MM_TEXT, GM_ADVANCED);
        meta.beginPaint(dc);
        onPaint(meta);
        // The footer is drawn after onPaint, so it lies on top of the content.
        if (!footer.isEmpty()) {
            meta.setFont("Arial", 16, 0, 0, FW_NORMAL);
            SRect band = area;
            meta.drawText(band, footer, "rt");
        }
        meta.endPaint();
    }
    paintingMetaFile = was;
    HENHMETAFILE metafile = CloseEnhMetaFile(dc);
    if (metafile && !fileName.isEmpty())
        DeleteEnhMetaFile(metafile);
    return metafile;
}
