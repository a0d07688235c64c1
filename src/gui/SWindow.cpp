#include "SWindow.h"

#include "Presenter.h"
#include "SApplication.h"
#include "SError.h"
#include "WindowCore.h"

#include <cstring>
#include <vector>

namespace {

SWindow* g_firstWindow = nullptr;

// Window classes of the system: created without registration, not in the dispatch list.
bool isPredefinedClass(const SString& name)
{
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
    return h && IsWindow(h) ? 1 : 0;
}

SWindow::SWindow()
{
    device.owner = this;
    SApplication::instance().addWindowObject(this);
    className.append("QOX_WINDOW");
    if (!g_firstWindow)
        g_firstWindow = this;
    SWindow::onPreCreateWindow();
}

SWindow::~SWindow()
{
    if (IsWindowHandle(handle))
        close();
    SApplication& app = SApplication::instance();
    app.removeWindowObject(this);
    app.removeWindow(this);
    if (cursor)
        DestroyCursor(cursor);
    if (g_firstWindow == this)
        g_firstWindow = nullptr;
}

void SWindow::onPreCreateWindow()
{
    SApplication& app = SApplication::instance();
    rect = SRect(-1, -1, 600, 400);
    creationSize = SSize(-1, -1);
    title = "Pemo - Windows Application mit Qox";
    device.setFont(app.getFontName(), static_cast<int>(app.getScaleFactor() * 10), -2, -2, -2);
    device.setBackgroundColor(SApplication::BACKGROUND_COLOR);
    device.setTextColors(0, SApplication::BACKGROUND_COLOR);
    device.setBrushColor(SApplication::BACKGROUND_COLOR);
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
    if (created) {
        SString text("SWindow::create(): Dieses Fenster wurde bereits erzeugt.\r\n'");
        text += getWindowText();
        text += "'";
        SError::instance().messageBox(text, 0, "Fehler !", MB_ICONERROR);
        return 0;
    }
    created = 1;
    parent = parentWindow;
    loadWindowPos();

    if (rect.x == -1 || rect.y == -1) {
        if (!parent) {
            if (rect.y == -1)
                rect.y = (GetSystemMetrics(SM_CYFULLSCREEN) - rect.height) / 2;
            if (rect.x == -1)
                rect.x = (GetSystemMetrics(SM_CXFULLSCREEN) - rect.width) / 2;
        } else {
            SRect p = parent->getWindowRect(!(style & WS_CHILD));
            if (rect.y == -1)
                rect.y = p.y + p.height / 2 - rect.height / 2;
            if (rect.x == -1)
                rect.x = p.x + p.width / 2 - rect.width / 2;
        }
    }
    if (creationSize.width == -1 && creationSize.height == -1)
        creationSize = SSize(rect.width, rect.height);

    if (!isPredefinedClass(className)) {
        windowClass.lpszClassName = className.getBuffer();
        if (!app.registerWindow(this, &windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            DWORD error = GetLastError();
            app.removeWindow(this);
            SError::instance().messageBox("Registrierung fehlgeschlagen, ", static_cast<int>(error), "Fehler !",
                                          MB_ICONERROR);
            return 0;
        }
    }

    app.beginCreation(this);
    HWND h = CreateWindowExA(exStyle, className, title, style, rect.x, rect.y, rect.width, rect.height,
                             parent ? parent->handle : nullptr, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)),
                             app.getInstance(), nullptr);
    app.endCreation(this);
    handle = h;
    device.window = h;
    if (!h) {
        DWORD error = GetLastError();
        // A window that was not made must not stay in the dispatch list.
        app.removeWindow(this);
        SString caption("Fehler beim Erzeugen des Fensters: ");
        caption += className;
        caption += " (";
        caption += title;
        caption += ")";
        messageBox(windowErrorText(error), caption, MB_ICONERROR);
        return 0;
    }
    return 1;
}

// ---- Message handling ------------------------------------------------------------------------------

LRESULT SWindow::handleMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return windowProc(hwnd, msg, wParam, lParam, 0, 0);
}

LRESULT SWindow::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int handled, LRESULT result)
{
    SApplication& app = SApplication::instance();
    bool mine = (handle && hwnd == handle) || hwnd == nullptr || (!handle && msg == WM_CREATE);
    if (mine && msg != WM_SYSCOMMAND) {
        int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        int keys = LOWORD(wParam);
        switch (msg) {
        case WM_CREATE:
            handle = hwnd;
            device.window = hwnd;
            onCreate(reinterpret_cast<CREATESTRUCTA*>(lParam));
            break;
        case WM_DESTROY: {
            onDestroy();
            if (app.getMainWindow() == this)
                SError::instance().showProtocol();
            modalState &= ~1;
            app.removeWindow(this);
            SWindow* main = app.getMainWindow();
            if (main && main->handle == handle)
                PostQuitMessage(app.getExitCode());
            break;
        }
        case WM_SIZE:
            if (firstShowPending) {
                firstShowPending = false;
                onFirstShow();
            }
            onSize(static_cast<int>(wParam), LOWORD(lParam), HIWORD(lParam));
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
        case WM_ACTIVATE:
            if (app.getFocusWindow() && wParam)
                SetFocus(app.getFocusWindow());
            handled = 1;
            result = 0;
            break;
        case WM_SETFOCUS:
            app.setFocusWindow(handle);
            onSetFocus(reinterpret_cast<HWND>(wParam));
            break;
        case WM_KILLFOCUS:
            app.setFocusWindow(handle);
            onKillFocus(reinterpret_cast<HWND>(wParam));
            break;
        case WM_PAINT:
            device.window = handle;
            device.beginPaint(nullptr);
            onPaintBackground(device);
            onPaint(device);
            device.endPaint();
            result = 0;
            break;
        case WM_ERASEBKGND:
            if (device.noFlicker) {
                handled = 1;
                result = 1;
                break;
            } else {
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
            HDC dc = GetWindowDC(handle);
            HDC old = device.exchangeContext(dc);
            bool painted = onNcPaint(device);
            device.exchangeContext(old);
            ReleaseDC(handle, dc);
            if (painted) {
                handled = 1;
                result = 0;
            }
            break;
        }
        case WM_CLOSE:
            if (!onClose()) {
                modalState &= ~1;
                handled = 1;
                result = 0;
            }
            break;
        case WM_SETCURSOR:
            if (cursor) {
                SetCursor(cursor);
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
            WORD ch = 0;
            UINT scan = (static_cast<DWORD>(lParam) >> 16) & 0xFF;
            ToAscii(static_cast<UINT>(wParam), scan, state, &ch, 0);
            int scanCode = static_cast<signed char>((static_cast<DWORD>(lParam) >> 16) & 0xFF);
            bool keyHandled = onKeyDown(ch, scanCode, static_cast<UINT>(wParam), !(lParam & (1 << 30))) != 0;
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
            if (onChar(ch, static_cast<int>(scan), static_cast<UINT>(wParam), (lParam >> 30) & 1)) {
                handled = 1;
                result = 0;
            }
            break;
        }
        case WM_COMMAND: {
            if (!controlKind) {
                NMHDR block{reinterpret_cast<HWND>(lParam), LOWORD(wParam), 0};
                result = SendMessageA(reinterpret_cast<HWND>(lParam), WM_REFLECT, LOWORD(wParam),
                                      reinterpret_cast<LPARAM>(&block));
            }
            onCommand(LOWORD(wParam), reinterpret_cast<HWND>(lParam), HIWORD(wParam));
            break;
        }
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            if (!header)
                break;
            if (!controlKind)
                result = SendMessageA(header->hwndFrom, WM_REFLECT, wParam, lParam);
            if (result == 0)
                result = onNotify(static_cast<int>(wParam), header->hwndFrom, static_cast<int>(header->code), header);
            if (result)
                handled = 1;
            break;
        }
        case WM_HELP:
            handled = onHelp(reinterpret_cast<void*>(lParam));
            break;
        case WM_CONTEXTMENU:
            handled = onContextMenu(x, y);
            break;
        case WM_MOUSEMOVE:
            onMouseMove(keys, x, y);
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
            if (onMouseWheel(keys, static_cast<short>(HIWORD(wParam)), x, y)) {
                handled = 1;
                result = 0;
            }
            break;
        case WM_MOUSEHOVER:
            onMouseHover(static_cast<int>(wParam));
            break;
        case WM_MOUSELEAVE:
            onMouseLeave();
            break;
        case WM_HSCROLL:
            onHScroll();
            break;
        case WM_VSCROLL:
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
    if (!handled)
        result = DefWindowProcA(hwnd, msg, wParam, lParam);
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
    return EnableWindow(handle, on ? TRUE : FALSE);
}

bool SWindow::isVisible() const
{
    return IsWindowVisible(handle) != FALSE;
}

int SWindow::setFocus()
{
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
    backgroundImage.setFit(mode);
    backgroundImageMode = mode;
    invalidate();
    return ok;
}

SSize SWindow::getClientSize()
{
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
    if (!newParent->handle) {
        SError::instance().log("SWindow::setParent(..): Das Elternfenster existiert noch nicht.", 0);
        return;
    }
    SetParent(handle, newParent->handle);
    parent = newParent;
}

void SWindow::sendToChildren(UINT msg, WPARAM wParam, LPARAM lParam)
{
    std::vector<HWND> children;
    for (HWND c = GetWindow(handle, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (IsWindow(c))
            children.push_back(c);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        SendMessageA(*it, msg, wParam, lParam);
}

void SWindow::close()
{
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
    SRect current = getWindowRect(false);
    SRect out;
    if (!anchor.calcRect(out, current, parentClientSize))
        return;
    if (parent)
        parent->invalidateRect(current);
    move(out, true);
}
