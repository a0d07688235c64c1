#include "WindowCore.h"

#include "MouseTracking.h"
#include "RunLoop.h"
#include "ScrollBars.h"
#include "WindowHost.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include <unistd.h>

namespace {

// ---- Tables ------------------------------------------------------------------------------------

struct ClassRec {
    std::string name;          // as registered
    std::string menuName;
    WNDCLASSEXA wc{};
    bool global = false;
};

struct Win {
    HWND hwnd = nullptr;
    std::shared_ptr<ClassRec> cls;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::string text;
    HWND parent = nullptr;     // WS_CHILD windows only
    HWND owner = nullptr;      // top-level windows only
    std::vector<HWND> children;  // Z order, top first
    RECT rect{};               // parent client coordinates (child) or screen (top-level)
    RECT normalRect{};         // placement to restore from maximised
    bool haveNormal = false;
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    HINSTANCE instance = nullptr;
    HFONT font = nullptr;
    bool hasUpdate = false;
    RECT update{};
    bool erase = false;
    bool paintScheduled = false;
    bool paintBegun = false;   // BeginPaint ran during the present WM_PAINT
    bool destroying = false;
    DWORD thread = 0;
};

struct Table {
    std::recursive_mutex m;
    std::map<HWND, std::unique_ptr<Win>> windows;
    std::vector<HWND> topLevels;            // creation order
    std::vector<std::shared_ptr<ClassRec>> classes;
    uintptr_t nextHandle = 0x10010;
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND capture = nullptr;
    int cascade = 0;
    BYTE keyState[256]{};
    unsigned keyChar[512]{};                // last character a scan code gave, per scan code
    UINT keyVk[512]{};
    bool translatorInstalled = false;
};

Table& table()
{
    static Table* t = new Table;   // never destroyed: windows may outlive static objects
    return *t;
}

using Lock = std::lock_guard<std::recursive_mutex>;

thread_local DWORD tlsLastError = 0;

Win* find(HWND hwnd)
{
    if (!hwnd)
        return nullptr;
    auto& t = table();
    auto it = t.windows.find(hwnd);
    return it == t.windows.end() ? nullptr : it->second.get();
}

// Looks the window up and sets ERROR_INVALID_WINDOW_HANDLE when there is none.
Win* findOrFail(HWND hwnd)
{
    Win* w = find(hwnd);
    if (!w)
        tlsLastError = ERROR_INVALID_WINDOW_HANDLE;
    return w;
}

std::string lower(const char* s)
{
    std::string r = s ? s : "";
    for (char& c : r)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return r;
}

bool isAtomName(LPCSTR name)
{
    return reinterpret_cast<uintptr_t>(name) < 0x10000;
}

std::shared_ptr<ClassRec> findClass(HINSTANCE instance, LPCSTR name)
{
    if (!name || isAtomName(name))
        return nullptr;
    std::string key = lower(name);
    auto& t = table();
    for (auto& c : t.classes)
        if (!c->global && c->wc.hInstance == instance && lower(c->name.c_str()) == key)
            return c;
    for (auto& c : t.classes)
        if (c->global && lower(c->name.c_str()) == key)
            return c;
    return nullptr;
}

int rw(const RECT& r) { return r.right - r.left; }
int rh(const RECT& r) { return r.bottom - r.top; }

bool isChildWin(const Win* w) { return (w->style & WS_CHILD) && w->parent; }

// Offset of the window's client area in its top-level window's client area.
void offsetInTop(const Win* w, int& dx, int& dy)
{
    dx = 0;
    dy = 0;
    while (w && isChildWin(w)) {
        dx += w->rect.left;
        dy += w->rect.top;
        w = find(w->parent);
    }
}

HWND topOf(const Win* w)
{
    while (w && isChildWin(w)) {
        Win* p = find(w->parent);
        if (!p)
            break;
        w = p;
    }
    return w ? w->hwnd : nullptr;
}

// Screen position of the client area's top-left corner.
POINT clientOrigin(const Win* w)
{
    int dx, dy;
    offsetInTop(w, dx, dy);
    Win* top = find(topOf(w));
    POINT p{dx, dy};
    if (top) {
        p.x += top->rect.left;
        p.y += top->rect.top;
    }
    return p;
}

bool visibleChain(const Win* w)
{
    while (w) {
        if (!(w->style & WS_VISIBLE))
            return false;
        if (!isChildWin(w))
            return true;
        w = find(w->parent);
    }
    return false;
}

bool rectEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT unite(const RECT& a, const RECT& b)
{
    if (rectEmpty(a))
        return b;
    if (rectEmpty(b))
        return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

RECT intersect(const RECT& a, const RECT& b)
{
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (rectEmpty(r))
        return RECT{0, 0, 0, 0};
    return r;
}

// The window's own scroll bars take a strip at the right and the bottom edge.
constexpr int kBarSize = 17;

RECT clientRectOf(const Win* w)
{
    if (w->style & WS_MINIMIZE)
        return RECT{0, 0, 0, 0};
    int width = rw(w->rect), height = rh(w->rect);
    if (w->style & WS_VSCROLL)
        width = std::max(0, width - kBarSize);
    if (w->style & WS_HSCROLL)
        height = std::max(0, height - kBarSize);
    return RECT{0, 0, width, height};
}

bool hasBars(const Win* w)
{
    return (w->style & (WS_HSCROLL | WS_VSCROLL)) != 0;
}

LRESULT send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return platform::RunLoop::send(hwnd, msg, wParam, lParam);
}

void runPaint(HWND hwnd);

void schedulePaint(Win* w)
{
    if (w->paintScheduled)
        return;
    w->paintScheduled = true;
    HWND hwnd = w->hwnd;
    platform::RunLoop::postTask(w->thread, [hwnd] { runPaint(hwnd); });
}

void invalidate(Win* w, const RECT* rect, bool erase)
{
    RECT client = clientRectOf(w);
    RECT r = rect ? intersect(*rect, client) : client;
    if (rectEmpty(r))
        return;
    w->update = w->hasUpdate ? unite(w->update, r) : r;
    w->hasUpdate = true;
    w->erase = w->erase || erase;
    schedulePaint(w);
}

// Invalidates the area a child covers (or covered) in its parent.
void invalidateInParent(Win* w, const RECT& rectInParent)
{
    if (!isChildWin(w))
        return;
    if (Win* p = find(w->parent))
        invalidate(p, &rectInParent, true);
}

// Whether the window is to get a WM_PAINT now. A host that paints nothing takes the
// update as done. Called with the table locked.
bool takePaint(Win* w)
{
    if (!w->hasUpdate || !visibleChain(w) || (w->style & WS_MINIMIZE))
        return false;
    if (platform::windowHost().paintsWindows())
        return true;
    w->hasUpdate = false;
    w->erase = false;
    return false;
}

void runPaint(HWND hwnd)
{
    bool doPaint = false;
    {
        Lock lk(table().m);
        Win* w = find(hwnd);
        if (!w)
            return;
        w->paintScheduled = false;
        doPaint = takePaint(w);
    }
    if (doPaint)
        send(hwnd, WM_PAINT, 0, 0);
}

// Handler registered with the run loop: calls the window's present procedure. A WM_PAINT
// whose procedure never called BeginPaint still counts as painted, so a window can never
// loop on WM_PAINT; what was invalidated during a paint stays for the next one.
LRESULT callProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    WNDPROC proc;
    bool outerBegun = false;
    {
        Lock lk(table().m);
        Win* w = find(hwnd);
        if (!w)
            return 0;
        proc = w->proc;
        if (msg == WM_PAINT) {
            outerBegun = w->paintBegun;
            w->paintBegun = false;
        }
    }
    LRESULT r = proc ? proc(hwnd, msg, wParam, lParam) : DefWindowProcA(hwnd, msg, wParam, lParam);
    if (msg == WM_PAINT) {
        bool bars = false;
        {
            Lock lk(table().m);
            if (Win* w = find(hwnd)) {
                if (!w->paintBegun) {
                    w->hasUpdate = false;
                    w->erase = false;
                }
                w->paintBegun = outerBegun;
                bars = hasBars(w);
            }
        }
        // The window's own scroll bars lie outside the client area it painted.
        if (bars)
            platform::paintScrollBars(hwnd);
    }
    return r;
}

// Keyboard translation for the run loop's pumps (same as TranslateMessage).
bool translator(const MSG& msg)
{
    return TranslateMessage(&msg) != FALSE;
}

void sendSizeMove(HWND hwnd, bool moved, bool sized)
{
    RECT r{};
    DWORD style = 0;
    POINT origin{};
    {
        Lock lk(table().m);
        Win* w = find(hwnd);
        if (!w)
            return;
        r = clientRectOf(w);
        style = w->style;
        origin = POINT{w->rect.left, w->rect.top};
    }
    if (sized) {
        WPARAM type = (style & WS_MINIMIZE) ? SIZE_MINIMIZED : (style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : SIZE_RESTORED;
        int wdt = rw(r);
        int hgt = rh(r);
        send(hwnd, WM_SIZE, type, MAKELPARAM(static_cast<WORD>(wdt), static_cast<WORD>(hgt)));
    }
    if (moved)
        send(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(origin.x), static_cast<WORD>(origin.y)));
}

// Moves/sizes without telling the host (the host's own placements come this way).
void place(HWND hwnd, const RECT& newRect, bool repaint, bool tellHost)
{
    bool moved, sized;
    {
        Lock lk(table().m);
        Win* w = find(hwnd);
        if (!w)
            return;
        RECT old = w->rect;
        moved = old.left != newRect.left || old.top != newRect.top;
        sized = rw(old) != rw(newRect) || rh(old) != rh(newRect);
        if (!moved && !sized)
            return;
        w->rect = newRect;
        if (!(w->style & (WS_MAXIMIZE | WS_MINIMIZE))) {
            w->normalRect = newRect;
            w->haveNormal = true;
        }
        if (w->style & WS_VISIBLE) {
            invalidateInParent(w, old);
            if (repaint || sized)
                invalidate(w, nullptr, true);
        }
    }
    if (tellHost)
        platform::windowHost().windowMoved(hwnd);
    sendSizeMove(hwnd, moved, sized);
}

void collectSubtree(HWND hwnd, std::vector<HWND>& out)
{
    Win* w = find(hwnd);
    if (!w)
        return;
    out.push_back(hwnd);
    for (HWND c : w->children)
        collectSubtree(c, out);
}

bool inSubtree(HWND root, HWND hwnd)
{
    Win* w = find(hwnd);
    while (w) {
        if (w->hwnd == root)
            return true;
        if (!isChildWin(w))
            return false;
        w = find(w->parent);
    }
    return false;
}

void unlinkFromParent(Win* w)
{
    auto& t = table();
    if (isChildWin(w)) {
        if (Win* p = find(w->parent))
            std::erase(p->children, w->hwnd);
    } else {
        std::erase(t.topLevels, w->hwnd);
    }
}

// Another visible top-level window to activate when the active one goes.
HWND nextActive(HWND leaving)
{
    auto& t = table();
    Win* w = find(leaving);
    if (w && w->owner) {
        Win* o = find(w->owner);
        if (o && (o->style & WS_VISIBLE) && !o->destroying)
            return o->hwnd;
    }
    for (auto it = t.topLevels.rbegin(); it != t.topLevels.rend(); ++it) {
        Win* c = find(*it);
        if (c && c->hwnd != leaving && (c->style & WS_VISIBLE) && !c->destroying && !(c->style & WS_MINIMIZE))
            return c->hwnd;
    }
    return nullptr;
}

// The focus leaves the subtree of hwnd (hidden, destroyed, deactivated).
void dropFocusFrom(HWND hwnd, HWND newFocus)
{
    HWND old;
    {
        Lock lk(table().m);
        old = table().focus;
        if (!old || !inSubtree(hwnd, old))
            return;
        table().focus = newFocus;
    }
    send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(newFocus), 0);
    if (newFocus)
        send(newFocus, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
}

void activate(HWND hwnd, bool tellHost)
{
    HWND prev;
    {
        Lock lk(table().m);
        prev = table().active;
        if (prev == hwnd)
            return;
        table().active = hwnd;
    }
    if (prev && IsWindow(prev))
        send(prev, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
    if (prev)
        dropFocusFrom(prev, nullptr);
    if (hwnd) {
        send(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(prev));
        if (tellHost)
            platform::windowHost().windowActivated(hwnd);
    }
}

} // namespace

// ---- Last error ---------------------------------------------------------------------------------

DWORD GetLastError()
{
    return tlsLastError;
}

void SetLastError(DWORD error)
{
    tlsLastError = error;
}

namespace platform {
namespace {
WindowHost nullHost;
WindowHost* installedHost = nullptr;
} // namespace

WindowHost& windowHost()
{
    return installedHost ? *installedHost : nullHost;
}

WindowHost* setWindowHost(WindowHost* host)
{
    WindowHost* previous = installedHost;
    installedHost = host;
    return previous;
}
} // namespace platform

// ---- Classes ------------------------------------------------------------------------------------

ATOM RegisterClassExA(const WNDCLASSEXA* wc)
{
    if (!wc || !wc->lpszClassName || isAtomName(wc->lpszClassName) || !*wc->lpszClassName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Lock lk(table().m);
    bool global = (wc->style & CS_GLOBALCLASS) || wc->hInstance == nullptr;
    std::string key = lower(wc->lpszClassName);
    for (auto& c : table().classes)
        if (c->global == global && (global || c->wc.hInstance == wc->hInstance) && lower(c->name.c_str()) == key) {
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
    auto rec = std::make_shared<ClassRec>();
    rec->name = wc->lpszClassName;
    rec->wc = *wc;
    rec->global = global;
    if (wc->lpszMenuName && !isAtomName(wc->lpszMenuName))
        rec->menuName = wc->lpszMenuName;
    rec->wc.lpszClassName = nullptr;
    rec->wc.lpszMenuName = nullptr;
    table().classes.push_back(rec);
    return static_cast<ATOM>(0xC000 + table().classes.size());
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance)
{
    Lock lk(table().m);
    auto rec = findClass(instance, className);
    if (!rec) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    std::erase(table().classes, rec);
    return TRUE;
}

BOOL GetClassInfoExA(HINSTANCE instance, LPCSTR className, WNDCLASSEXA* out)
{
    Lock lk(table().m);
    auto rec = findClass(instance, className);
    if (!rec) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if (out) {
        UINT size = out->cbSize;
        *out = rec->wc;
        out->cbSize = size ? size : sizeof(WNDCLASSEXA);
        out->lpszClassName = className;
        out->lpszMenuName = rec->menuName.empty() ? nullptr : rec->menuName.c_str();
    }
    return TRUE;
}

BOOL GetClassInfoA(HINSTANCE instance, LPCSTR className, WNDCLASSEXA* out)
{
    return GetClassInfoExA(instance, className, out);
}

int GetClassNameA(HWND hwnd, LPSTR buffer, int size)
{
    Lock lk(table().m);
    Win* w = findOrFail(hwnd);
    if (!w || !buffer || size <= 0)
        return 0;
    int n = std::min<int>(static_cast<int>(w->cls->name.size()), size - 1);
    memcpy(buffer, w->cls->name.data(), n);
    buffer[n] = 0;
    return n;
}

// ---- Creation and destruction --------------------------------------------------------------------

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    auto& t = table();
    HWND hwnd;
    {
        Lock lk(t.m);
        auto cls = findClass(instance, className);
        if (!cls) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        Win* p = parent ? find(parent) : nullptr;
        if (parent && !p) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        if ((style & WS_CHILD) && !p) {
            SetLastError(ERROR_TLW_WITH_WSCHILD);
            return nullptr;
        }
        if (!t.translatorInstalled) {
            platform::RunLoop::setTranslator(&translator);
            t.translatorInstalled = true;
        }
        auto w = std::make_unique<Win>();
        hwnd = reinterpret_cast<HWND>(t.nextHandle);
        t.nextHandle += 4;
        w->hwnd = hwnd;
        w->cls = cls;
        w->proc = cls->wc.lpfnWndProc;
        w->style = style & ~WS_VISIBLE;
        w->exStyle = exStyle;
        w->instance = instance;
        w->thread = platform::RunLoop::currentThreadId();
        bool child = (style & WS_CHILD) != 0;
        if (child) {
            w->parent = parent;
            w->id = reinterpret_cast<LONG_PTR>(menu);
        } else {
            // The parent of a top-level window is its owner (the top-level of the given one).
            w->owner = p ? topOf(p) : nullptr;
            if (x == CW_USEDEFAULT) {
                x = 40 + 24 * (t.cascade % 10);
                y = 40 + 24 * (t.cascade % 10);
                ++t.cascade;
            }
            if (width == CW_USEDEFAULT) {
                width = 640;
                height = 480;
            }
        }
        if (x == CW_USEDEFAULT)
            x = y = 0;
        if (width == CW_USEDEFAULT)
            width = height = 0;
        w->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
        w->normalRect = w->rect;
        w->haveNormal = true;
        if (child)
            p->children.push_back(hwnd);
        else
            t.topLevels.push_back(hwnd);
        t.windows.emplace(hwnd, std::move(w));
    }
    platform::RunLoop::registerWindow(hwnd, &callProc);

    CREATESTRUCTA cs{};
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.cx = width;
    cs.cy = height;
    cs.x = x;
    cs.y = y;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    if (!send(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) || !IsWindow(hwnd)) {
        DestroyWindow(hwnd);
        if (GetLastError() == 0 || GetLastError() == ERROR_INVALID_WINDOW_HANDLE)
            SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (send(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1 || !IsWindow(hwnd)) {
        DestroyWindow(hwnd);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    platform::windowHost().windowCreated(hwnd);
    sendSizeMove(hwnd, true, true);
    if (style & WS_VISIBLE) {
        int cmd = (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                  : (style & WS_MINIMIZE) ? SW_SHOWMINNOACTIVE
                  : (style & WS_CHILD) ? SW_SHOWNA : SW_SHOW;
        ShowWindow(hwnd, cmd);
    }
    return IsWindow(hwnd) ? hwnd : nullptr;
}

BOOL DestroyWindow(HWND hwnd)
{
    auto& t = table();
    std::vector<HWND> owned;
    std::vector<HWND> subtree;
    RECT oldRect{};
    bool wasVisible;
    {
        Lock lk(t.m);
        Win* w = findOrFail(hwnd);
        if (!w)
            return FALSE;
        if (w->destroying)
            return TRUE;
        w->destroying = true;
        wasVisible = (w->style & WS_VISIBLE) != 0;
        oldRect = w->rect;
        for (HWND h : t.topLevels) {
            Win* o = find(h);
            if (o && o->owner == hwnd)
                owned.push_back(h);
        }
    }
    for (HWND h : owned)
        DestroyWindow(h);

    {
        Lock lk(t.m);
        Win* w = find(hwnd);
        if (wasVisible) {
            w->style &= ~WS_VISIBLE;
            invalidateInParent(w, oldRect);
        }
        if (t.capture && inSubtree(hwnd, t.capture))
            t.capture = nullptr;
    }
    dropFocusFrom(hwnd, nullptr);
    HWND successor = nullptr;
    bool wasActive;
    {
        Lock lk(t.m);
        wasActive = t.active == hwnd;
        if (wasActive) {
            successor = nextActive(hwnd);
            t.active = nullptr;
        }
    }
    if (wasVisible)
        platform::windowHost().windowShown(hwnd, SW_HIDE);

    // WM_DESTROY goes to the window first, then down its tree.
    {
        Lock lk(t.m);
        collectSubtree(hwnd, subtree);
        for (HWND h : subtree)
            if (Win* c = find(h))
                c->destroying = true;
    }
    for (HWND h : subtree)
        if (IsWindow(h))
            send(h, WM_DESTROY, 0, 0);
    for (auto it = subtree.rbegin(); it != subtree.rend(); ++it) {
        HWND h = *it;
        if (!IsWindow(h))
            continue;
        send(h, WM_NCDESTROY, 0, 0);
        platform::windowHost().windowDestroyed(h);
        platform::dropScrollBars(h);
        platform::RunLoop::unregisterWindow(h);
        Lock lk(t.m);
        Win* c = find(h);
        if (!c)
            continue;
        unlinkFromParent(c);
        if (t.focus == h)
            t.focus = nullptr;
        if (t.active == h)
            t.active = nullptr;
        if (t.capture == h)
            t.capture = nullptr;
        t.windows.erase(h);
    }
    if (wasActive && successor && IsWindow(successor))
        activate(successor, true);
    return TRUE;
}

BOOL IsWindow(HWND hwnd)
{
    Lock lk(table().m);
    return find(hwnd) != nullptr;
}

// ---- Procedures and messages -------------------------------------------------------------------

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
        if (cs && cs->lpszName && !isAtomName(cs->lpszName)) {
            Lock lk(table().m);
            if (Win* w = find(hwnd))
                w->text = cs->lpszName;
        }
        return TRUE;
    }
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            return send(hwnd, WM_CLOSE, 0, 0);
        case SC_MINIMIZE:
            ShowWindow(hwnd, SW_MINIMIZE);
            return 0;
        case SC_MAXIMIZE:
            ShowWindow(hwnd, SW_MAXIMIZE);
            return 0;
        case SC_RESTORE:
            ShowWindow(hwnd, SW_RESTORE);
            return 0;
        default:
            return 0;
        }
    case WM_SETTEXT: {
        {
            Lock lk(table().m);
            Win* w = find(hwnd);
            if (!w)
                return FALSE;
            w->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        }
        platform::windowHost().windowTextChanged(hwnd);
        return TRUE;
    }
    case WM_GETTEXT: {
        Lock lk(table().m);
        Win* w = find(hwnd);
        char* buffer = reinterpret_cast<char*>(lParam);
        if (!w || !buffer || wParam == 0)
            return 0;
        size_t n = std::min<size_t>(w->text.size(), wParam - 1);
        memcpy(buffer, w->text.data(), n);
        buffer[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
        Lock lk(table().m);
        Win* w = find(hwnd);
        return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_SETFONT: {
        Lock lk(table().m);
        if (Win* w = find(hwnd)) {
            w->font = reinterpret_cast<HFONT>(wParam);
            if (LOWORD(static_cast<DWORD_PTR>(lParam)))
                invalidate(w, nullptr, true);
        }
        return 0;
    }
    case WM_GETFONT: {
        Lock lk(table().m);
        Win* w = find(hwnd);
        return w ? reinterpret_cast<LRESULT>(w->font) : 0;
    }
    case WM_ERASEBKGND: {
        HBRUSH brush;
        RECT client;
        {
            Lock lk(table().m);
            Win* w = find(hwnd);
            if (!w)
                return 0;
            brush = w->cls->wc.hbrBackground;
            client = clientRectOf(w);
        }
        if (!brush || !wParam)
            return 0;
        return platform::windowHost().fillRect(reinterpret_cast<HDC>(wParam), client, brush) ? 1 : 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE) {
            HWND focus = GetFocus();
            if (!focus || !inSubtree(hwnd, focus))
                SetFocus(hwnd);
        }
        return 0;
    case WM_SETCURSOR: {
        HWND parent = GetParent(hwnd);
        if (parent && (GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD) && send(parent, WM_SETCURSOR, wParam, lParam))
            return TRUE;
        HCURSOR cursor = nullptr;
        {
            Lock lk(table().m);
            if (Win* w = find(hwnd))
                cursor = w->cls->wc.hCursor;
        }
        if (cursor && LOWORD(static_cast<DWORD_PTR>(lParam)) == HTCLIENT)
            SetCursor(cursor);
        return FALSE;
    }
    case WM_MOUSEWHEEL:
    case WM_CONTEXTMENU: {
        HWND parent = GetParent(hwnd);
        if (parent && (GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD))
            return send(parent, msg, wParam, lParam);
        return 0;
    }
    case WM_NCHITTEST:
        return HTCLIENT;
    case WM_MOUSEACTIVATE:
        return 1;   // MA_ACTIVATE
    case WM_QUERYENDSESSION:
        return TRUE;
    default:
        return 0;
    }
}

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return send(hwnd, msg, wParam, lParam);
}

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (hwnd && !IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return platform::RunLoop::post(hwnd, msg, wParam, lParam) ? TRUE : FALSE;
}

BOOL PostThreadMessageA(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!platform::RunLoop::postThread(threadId, msg, wParam, lParam)) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return TRUE;
}

void PostQuitMessage(int exitCode)
{
    platform::RunLoop::postQuit(exitCode);
}

BOOL GetMessageA(MSG* msg, HWND hwnd, UINT first, UINT last)
{
    if (!msg || (hwnd && !IsWindow(hwnd))) {
        SetLastError(msg ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (!hwnd && first == 0 && last == 0)
        return platform::RunLoop::get(*msg);
    for (;;) {
        if (platform::RunLoop::peek(*msg, true, hwnd, first, last))
            return msg->message == WM_QUIT ? 0 : 1;
        if (hwnd && !IsWindow(hwnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return -1;
        }
        platform::RunLoop::waitMessage();
    }
}

BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT first, UINT last, UINT removeFlags)
{
    if (!msg)
        return FALSE;
    return platform::RunLoop::peek(*msg, (removeFlags & PM_REMOVE) != 0, hwnd, first, last) ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG* msg)
{
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN))
        return FALSE;
    BYTE state[256];
    GetKeyboardState(state);
    WORD ch = 0;
    UINT scan = (static_cast<DWORD>(msg->lParam) >> 16) & 0x1FF;
    if (ToAscii(static_cast<UINT>(msg->wParam), scan, state, &ch, 0) != 1)
        return FALSE;
    UINT charMsg = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
    return platform::RunLoop::post(msg->hwnd, charMsg, ch & 0xFF, msg->lParam) ? TRUE : FALSE;
}

LRESULT DispatchMessageA(const MSG* msg)
{
    return msg ? platform::RunLoop::dispatch(*msg) : 0;
}

BOOL WaitMessage()
{
    platform::RunLoop::waitMessage();
    return TRUE;
}

// ---- Timers ---------------------------------------------------------------------------------------

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT milliseconds, TIMERPROC proc)
{
    if (hwnd && !IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return platform::RunLoop::setTimer(hwnd, id, milliseconds, proc);
}

BOOL KillTimer(HWND hwnd, UINT_PTR id)
{
    return platform::RunLoop::killTimer(hwnd, id) ? TRUE : FALSE;
}

// ---- Window attributes ---------------------------------------------------------------------------

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index)
{
    Lock lk(table().m);
    Win* w = findOrFail(hwnd);
    if (!w)
        return 0;
    switch (index) {
    case GWL_STYLE:
        return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle));
    case GWLP_ID:
        return w->id;
    case GWLP_USERDATA:
        return w->userData;
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
        return reinterpret_cast<LONG_PTR>(isChildWin(w) ? w->parent : w->owner);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
}

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value)
{
    Lock lk(table().m);
    Win* w = findOrFail(hwnd);
    if (!w)
        return 0;
    LONG_PTR old = GetWindowLongPtrA(hwnd, index);
    switch (index) {
    case GWL_STYLE:
        w->style = static_cast<DWORD>(value);
        break;
    case GWL_EXSTYLE:
        w->exStyle = static_cast<DWORD>(value);
        break;
    case GWLP_ID:
        w->id = value;
        break;
    case GWLP_USERDATA:
        w->userData = value;
        break;
    case GWLP_WNDPROC:
        w->proc = reinterpret_cast<WNDPROC>(value);
        break;
    case GWLP_HINSTANCE:
        w->instance = reinterpret_cast<HINSTANCE>(value);
        break;
    case GWLP_HWNDPARENT:
        if (!isChildWin(w))
            w->owner = reinterpret_cast<HWND>(value);
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return old;
}

LONG GetWindowLongA(HWND hwnd, int index)
{
    return static_cast<LONG>(GetWindowLongPtrA(hwnd, index));
}

LONG SetWindowLongA(HWND hwnd, int index, LONG value)
{
    LONG_PTR v = value;
    if (index == GWL_STYLE || index == GWL_EXSTYLE)
        v = static_cast<LONG_PTR>(static_cast<DWORD>(value));
    return static_cast<LONG>(SetWindowLongPtrA(hwnd, index, v));
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text)
{
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return send(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = 0;
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(send(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND hwnd)
{
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(send(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

int GetDlgCtrlID(HWND hwnd)
{
    return static_cast<int>(GetWindowLongPtrA(hwnd, GWLP_ID));
}

HWND GetDlgItem(HWND parent, int id)
{
    Lock lk(table().m);
    Win* p = findOrFail(parent);
    if (!p)
        return nullptr;
    for (HWND c : p->children)
        if (Win* w = find(c); w && w->id == id)
            return c;
    return nullptr;
}

// ---- Tree -------------------------------------------------------------------------------------------

HWND GetParent(HWND hwnd)
{
    Lock lk(table().m);
    Win* w = findOrFail(hwnd);
    if (!w)
        return nullptr;
    return isChildWin(w) ? w->parent : w->owner;
}

HWND GetAncestor(HWND hwnd, UINT flags)
{
    Lock lk(table().m);
    Win* w = findOrFail(hwnd);
    if (!w)
        return nullptr;
    switch (flags) {
    case GA_PARENT:
        return isChildWin(w) ? w->parent : nullptr;
    case GA_ROOT:
        return topOf(w);
    case GA_ROOTOWNER: {
        Win* r = find(topOf(w));
        while (r && r->owner && find(r->owner))
            r = find(r->owner);
        return r ? r->hwnd : nullptr;
    }
    default:
        return nullptr;
    }
}

HWND SetParent(HWND hwnd, HWND newParent)
{
    HWND old;
    {
        Lock lk(table().m);
        Win* w = findOrFail(hwnd);
        Win* p = newParent ? findOrFail(newParent) : nullptr;
        if (!w || (newParent && !p))
            return nullptr;
        if (newParent && inSubtree(hwnd, newParent)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        old = isChildWin(w) ? w->parent : nullptr;
        if (w->style & WS_VISIBLE)
            invalidateInParent(w, w->rect);
        unlinkFromParent(w);
        if (newParent) {
            // Keep the window where it is on the screen, now relative to the new parent.
            POINT origin = clientOrigin(w);
            POINT pOrigin = clientOrigin(p);
            int width = rw(w->rect), height = rh(w->rect);
            w->rect = RECT{origin.x - pOrigin.x, origin.y - pOrigin.y, origin.x - pOrigin.x + width,
                           origin.y - pOrigin.y + height};
            w->parent = newParent;
            w->style |= WS_CHILD;
            w->owner = nullptr;
            p->children.insert(p->children.begin(), hwnd);
        } else {
            POINT origin = clientOrigin(w);
            int width = rw(w->rect), height = rh(w->rect);
            w->rect = RECT{origin.x, origin.y, origin.x + width, origin.y + height};
            w->parent = nullptr;
            w->style &= ~WS_CHILD;
            table().topLevels.push_back(hwnd);
        }
        if (w->style & WS_VISIBLE)
            invalidate(w, nullptr, true);
    }
    platform::windowHost().windowParentChanged(hwnd);
    return old ? old : GetDesktopWindow();
}

HWND GetWindow(HWND hwnd, UINT command)
{
    Lock lk(table().m);
    Win* w = findOrFail(hwnd);
    if (!w)
        return nullptr;
    if (command == GW_CHILD)
        return w->children.empty() ? nullptr : w->children.front();
    if (command == GW_OWNER)
        return isChildWin(w) ? nullptr : w->owner;
    std::vector<HWND>* siblings = &table().topLevels;
    std::vector<HWND> topOrder;
    if (isChildWin(w)) {
        siblings = &find(w->parent)->children;
    } else {
        // Top-level Z order: the newest window is on top.
        topOrder.assign(table().topLevels.rbegin(), table().topLevels.rend());
        siblings = &topOrder;
    }
    auto it = std::find(siblings->begin(), siblings->end(), hwnd);
    switch (command) {
    case GW_HWNDFIRST:
        return siblings->front();
    case GW_HWNDLAST:
        return siblings->back();
    case GW_HWNDNEXT:
        return (it == siblings->end() || it + 1 == siblings->end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV:
        return (it == siblings->begin() || it == siblings->end()) ? nullptr : *(it - 1);
    default:
        return nullptr;
    }
}

BOOL IsChild(HWND parent, HWND hwnd)
{
    Lock lk(table().m);
    Win* w = find(hwnd);
    if (!w || !find(parent) || parent == hwnd)
        return FALSE;
    while (w && isChildWin(w)) {
        if (w->parent == parent)
            return TRUE;
        w = find(w->parent);
    }
    return FALSE;
}

HWND GetDesktopWindow()
{
    // A handle that no window of the table ever gets.
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10000));
}

namespace platform {

std::vector<HWND> topLevelWindows()
{
    Lock lk(table().m);
    return table().topLevels;
}

std::vector<HWND> childWindows(HWND parent)
{
    Lock lk(table().m);
    Win* w = find(parent);
    return w ? w->children : std::vector<HWND>{};
}

} // namespace platform

// ---- Visibility, state, placement ------------------------------------------------------------------

BOOL ShowWindow(HWND hwnd, int command)
{
    auto& t = table();
    bool wasVisible, child, becomesVisible = false, sized = false, moved = false;
    bool doActivate = false;
    {
        Lock lk(t.m);
        Win* w = findOrFail(hwnd);
        if (!w)
            return FALSE;
        wasVisible = (w->style & WS_VISIBLE) != 0;
        child = isChildWin(w);
        if (command == SW_HIDE && !wasVisible)
            return FALSE;
    }
    if (command == SW_HIDE) {
        send(hwnd, WM_SHOWWINDOW, FALSE, 0);
        HWND successor = nullptr;
        bool wasActive;
        {
            Lock lk(t.m);
            Win* w = find(hwnd);
            if (!w)
                return TRUE;
            w->style &= ~WS_VISIBLE;
            invalidateInParent(w, w->rect);
            wasActive = t.active == hwnd;
            if (wasActive)
                successor = nextActive(hwnd);
        }
        dropFocusFrom(hwnd, child ? GetParent(hwnd) : nullptr);
        platform::windowHost().windowShown(hwnd, SW_HIDE);
        if (wasActive)
            activate(successor, true);
        return TRUE;
    }

    {
        Lock lk(t.m);
        Win* w = find(hwnd);
        RECT before = w->rect;
        DWORD styleBefore = w->style;
        switch (command) {
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
        case SW_SHOWMINNOACTIVE:
        case 11:   // SW_FORCEMINIMIZE
            if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE))) {
                w->normalRect = w->rect;
                w->haveNormal = true;
            }
            w->style = (w->style | WS_MINIMIZE) & ~WS_MAXIMIZE;
            doActivate = command == SW_SHOWMINIMIZED;
            break;
        case SW_SHOWMAXIMIZED: {
            if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE))) {
                w->normalRect = w->rect;
                w->haveNormal = true;
            }
            w->style = (w->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
            RECT area;
            if (child) {
                Win* p = find(w->parent);
                area = clientRectOf(p);
            } else {
                area = platform::windowHost().workArea();
            }
            w->rect = area;
            doActivate = !child;
            break;
        }
        case SW_RESTORE:
        case SW_SHOWNORMAL:
        case SW_SHOWDEFAULT:
            if ((w->style & (WS_MINIMIZE | WS_MAXIMIZE)) && w->haveNormal)
                w->rect = w->normalRect;
            w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
            doActivate = !child;
            break;
        case SW_SHOW:
            doActivate = !child;
            break;
        default:   // SW_SHOWNA, SW_SHOWNOACTIVATE
            break;
        }
        becomesVisible = !wasVisible;
        w->style |= WS_VISIBLE;
        sized = rw(before) != rw(w->rect) || rh(before) != rh(w->rect) ||
                ((styleBefore ^ w->style) & (WS_MINIMIZE | WS_MAXIMIZE)) != 0;
        moved = before.left != w->rect.left || before.top != w->rect.top;
        if (moved || sized)
            invalidateInParent(w, before);
    }
    if (becomesVisible)
        send(hwnd, WM_SHOWWINDOW, TRUE, 0);
    platform::windowHost().windowShown(hwnd, command);
    if (moved || sized)
        platform::windowHost().windowMoved(hwnd);
    sendSizeMove(hwnd, moved, sized);
    {
        Lock lk(t.m);
        if (Win* w = find(hwnd)) {
            if (becomesVisible || sized)
                invalidate(w, nullptr, true);
            if (becomesVisible)
                invalidateInParent(w, w->rect);
        }
    }
    if (doActivate && IsWindow(hwnd) && !(GetWindowLongA(hwnd, GWL_STYLE) & WS_MINIMIZE))
        activate(hwnd, true);
    return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd)
{
    Lock lk(table().m);
    Win* w = find(hwnd);
    return w && visibleChain(w) ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd)
{
    return (GetWindowLongA(hwnd, GWL_STYLE) & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd)
{
    return (GetWindowLongA(hwnd, GWL_STYLE) & WS_MAXIMIZE) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    bool wasDisabled;
    {
        Lock lk(table().m);
        Win* w = findOrFail(hwnd);
        if (!w)
            return FALSE;
        wasDisabled = (w->style & WS_DISABLED) != 0;
        if (wasDisabled == !enable)
            return wasDisabled ? TRUE : FALSE;
        if (enable)
            w->style &= ~WS_DISABLED;
        else
            w->style |= WS_DISABLED;
    }
    if (!enable) {
        if (table().capture && inSubtree(hwnd, table().capture))
            ReleaseCapture();
        dropFocusFrom(hwnd, nullptr);
    }
    send(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    platform::windowHost().windowEnabled(hwnd, enable != FALSE);
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd)
{
    Lock lk(table().m);
    Win* w = find(hwnd);
    return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint)
{
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    place(hwnd, RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)}, repaint != FALSE, true);
    return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags)
{
    RECT target;
    {
        Lock lk(table().m);
        Win* w = findOrFail(hwnd);
        if (!w)
            return FALSE;
        target = w->rect;
        if (!(flags & SWP_NOMOVE)) {
            target.right += x - target.left;
            target.bottom += y - target.top;
            target.left = x;
            target.top = y;
        }
        if (!(flags & SWP_NOSIZE)) {
            target.right = target.left + std::max(width, 0);
            target.bottom = target.top + std::max(height, 0);
        }
        if (!(flags & SWP_NOZORDER) && isChildWin(w)) {
            Win* p = find(w->parent);
            std::erase(p->children, hwnd);
            if (insertAfter == HWND_BOTTOM) {
                p->children.push_back(hwnd);
            } else {
                auto it = std::find(p->children.begin(), p->children.end(), insertAfter);
                if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST ||
                    it == p->children.end())
                    p->children.insert(p->children.begin(), hwnd);
                else
                    p->children.insert(it + 1, hwnd);
            }
            if (w->style & WS_VISIBLE)
                invalidate(w, nullptr, true);
        }
    }
    place(hwnd, target, !(flags & SWP_NOREDRAW), true);
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW)
        ShowWindow(hwnd, SW_HIDE);
    if (!(flags & (SWP_NOACTIVATE | SWP_HIDEWINDOW)) && !(GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD) &&
        IsWindowVisible(hwnd))
        activate(hwnd, true);
    return TRUE;
}

BOOL BringWindowToTop(HWND hwnd)
{
    {
        Lock lk(table().m);
        Win* w = findOrFail(hwnd);
        if (!w)
            return FALSE;
        if (!isChildWin(w)) {
            std::erase(table().topLevels, hwnd);
            table().topLevels.push_back(hwnd);
        }
    }
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL GetWindowRect(HWND hwnd, RECT* out)
{
    Lock lk(table().m);
    Win* w = findOrFail(hwnd);
    if (!w || !out)
        return FALSE;
    POINT o = clientOrigin(w);
    *out = RECT{o.x, o.y, o.x + rw(w->rect), o.y + rh(w->rect)};
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* out)
{
    Lock lk(table().m);
    Win* w = findOrFail(hwnd);
    if (!w || !out)
        return FALSE;
    *out = clientRectOf(w);
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point)
{
    Lock lk(table().m);
    Win* w = findOrFail(hwnd);
    if (!w || !point)
        return FALSE;
    POINT o = clientOrigin(w);
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point)
{
    Lock lk(table().m);
    Win* w = findOrFail(hwnd);
    if (!w || !point)
        return FALSE;
    POINT o = clientOrigin(w);
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count)
{
    Lock lk(table().m);
    POINT a{0, 0}, b{0, 0};
    if (from) {
        Win* w = findOrFail(from);
        if (!w)
            return 0;
        a = clientOrigin(w);
    }
    if (to) {
        Win* w = findOrFail(to);
        if (!w)
            return 0;
        b = clientOrigin(w);
    }
    int dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* out)
{
    Lock lk(table().m);
    Win* w = findOrFail(hwnd);
    if (!w || !out)
        return FALSE;
    out->length = sizeof(WINDOWPLACEMENT);
    out->flags = 0;
    out->showCmd = (w->style & WS_MINIMIZE) ? SW_SHOWMINIMIZED : (w->style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    out->ptMinPosition = POINT{-1, -1};
    out->ptMaxPosition = POINT{-1, -1};
    out->rcNormalPosition = w->haveNormal ? w->normalRect : w->rect;
    return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement)
{
    if (!placement || !IsWindow(hwnd))
        return FALSE;
    {
        Lock lk(table().m);
        Win* w = find(hwnd);
        w->normalRect = placement->rcNormalPosition;
        w->haveNormal = true;
    }
    if (!(GetWindowLongA(hwnd, GWL_STYLE) & (WS_MINIMIZE | WS_MAXIMIZE))) {
        const RECT& r = placement->rcNormalPosition;
        MoveWindow(hwnd, r.left, r.top, rw(r), rh(r), TRUE);
    }
    if (placement->showCmd != 0 || IsWindowVisible(hwnd))
        ShowWindow(hwnd, static_cast<int>(placement->showCmd));
    return TRUE;
}

namespace {
// The deepest visible, enabled child of w containing the point (client coordinates of w).
HWND hitTest(Win* w, POINT p)
{
    // The window's own scroll bars cover its children there.
    RECT client = clientRectOf(w);
    if (p.x >= client.right || p.y >= client.bottom)
        return w->hwnd;
    for (HWND c : w->children) {
        Win* cw = find(c);
        if (!cw || !(cw->style & WS_VISIBLE))
            continue;
        if (p.x >= cw->rect.left && p.x < cw->rect.right && p.y >= cw->rect.top && p.y < cw->rect.bottom) {
            if (cw->style & WS_DISABLED)
                return w->hwnd;
            return hitTest(cw, POINT{p.x - cw->rect.left, p.y - cw->rect.top});
        }
    }
    return w->hwnd;
}
} // namespace

HWND WindowFromPoint(POINT screenPoint)
{
    Lock lk(table().m);
    auto& tops = table().topLevels;
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        Win* w = find(*it);
        if (!w || !(w->style & WS_VISIBLE) || (w->style & WS_MINIMIZE))
            continue;
        const RECT& r = w->rect;
        if (screenPoint.x >= r.left && screenPoint.x < r.right && screenPoint.y >= r.top && screenPoint.y < r.bottom)
            return hitTest(w, POINT{screenPoint.x - r.left, screenPoint.y - r.top});
    }
    return nullptr;
}

HWND ChildWindowFromPoint(HWND parent, POINT p)
{
    Lock lk(table().m);
    Win* w = findOrFail(parent);
    if (!w)
        return nullptr;
    RECT c = clientRectOf(w);
    if (p.x < c.left || p.x >= c.right || p.y < c.top || p.y >= c.bottom)
        return nullptr;
    for (HWND h : w->children) {
        Win* cw = find(h);
        if (cw && p.x >= cw->rect.left && p.x < cw->rect.right && p.y >= cw->rect.top && p.y < cw->rect.bottom)
            return h;
    }
    return parent;
}

std::vector<RECT> monitorWorkAreas()
{
    return platform::windowHost().workAreas();
}

bool displayReportsWindowPlace()
{
    return platform::windowHost().reportsWindowPlace();
}

int GetSystemMetrics(int index)
{
    const platform::WindowHost& host = platform::windowHost();
    RECT screen = host.screenRect();
    RECT work = host.workArea();
    constexpr int caption = 23;
    switch (index) {
    case SM_CXSCREEN:
        return rw(screen);
    case SM_CYSCREEN:
        return rh(screen);
    case SM_CXFULLSCREEN:
        return rw(work);
    case SM_CYFULLSCREEN:
        return rh(work) - caption;
    case SM_CYCAPTION:
        return caption;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
        return 17;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    case SM_CYMENU:
        return 20;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
        return 4;
    default:
        return 0;
    }
}

// ---- Focus, activation, capture ---------------------------------------------------------------------

HWND SetFocus(HWND hwnd)
{
    auto& t = table();
    HWND prev;
    if (hwnd) {
        HWND top;
        {
            Lock lk(t.m);
            Win* w = findOrFail(hwnd);
            if (!w)
                return nullptr;
            if (w->style & WS_DISABLED)
                return nullptr;
            top = topOf(w);
        }
        bool activeNow;
        {
            Lock lk(t.m);
            activeNow = t.active == top;
        }
        if (!activeNow)
            activate(top, true);
        if (!IsWindow(hwnd))
            return nullptr;
    }
    {
        Lock lk(t.m);
        prev = t.focus;
        if (prev == hwnd)
            return prev;
        t.focus = hwnd;
    }
    if (prev && IsWindow(prev))
        send(prev, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (hwnd && IsWindow(hwnd) && GetFocus() == hwnd)
        send(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(prev), 0);
    return prev;
}

HWND GetFocus()
{
    Lock lk(table().m);
    return table().focus;
}

HWND SetActiveWindow(HWND hwnd)
{
    HWND prev = GetActiveWindow();
    if (hwnd) {
        Lock lk(table().m);
        Win* w = findOrFail(hwnd);
        if (!w)
            return nullptr;
        hwnd = topOf(w);
    }
    activate(hwnd, true);
    return prev;
}

HWND GetActiveWindow()
{
    Lock lk(table().m);
    return table().active;
}

BOOL SetForegroundWindow(HWND hwnd)
{
    if (!IsWindow(hwnd))
        return FALSE;
    SetActiveWindow(hwnd);
    return TRUE;
}

HWND GetForegroundWindow()
{
    return GetActiveWindow();
}

HWND SetCapture(HWND hwnd)
{
    Lock lk(table().m);
    HWND prev = table().capture;
    if (hwnd && !find(hwnd))
        return prev;
    table().capture = hwnd;
    return prev;
}

BOOL ReleaseCapture()
{
    HWND prev;
    {
        Lock lk(table().m);
        prev = table().capture;
        table().capture = nullptr;
    }
    if (prev && IsWindow(prev))
        send(prev, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture()
{
    Lock lk(table().m);
    return table().capture;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId)
{
    Lock lk(table().m);
    Win* w = findOrFail(hwnd);
    if (!w)
        return 0;
    if (processId)
        *processId = static_cast<DWORD>(getpid());
    return w->thread;
}

BOOL AttachThreadInput(DWORD, DWORD, BOOL)
{
    // One input state for the whole process: nothing to attach.
    return TRUE;
}

// ---- Painting ----------------------------------------------------------------------------------------

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase)
{
    Lock lk(table().m);
    if (!hwnd) {
        for (HWND h : table().topLevels)
            if (Win* w = find(h))
                invalidate(w, nullptr, erase != FALSE);
        return TRUE;
    }
    Win* w = findOrFail(hwnd);
    if (!w)
        return FALSE;
    invalidate(w, rect, erase != FALSE);
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect)
{
    Lock lk(table().m);
    Win* w = findOrFail(hwnd);
    if (!w)
        return FALSE;
    // The update region is one rectangle: validating a part that covers it clears it.
    if (!rect || (rect->left <= w->update.left && rect->top <= w->update.top && rect->right >= w->update.right &&
                  rect->bottom >= w->update.bottom)) {
        w->hasUpdate = false;
        w->erase = false;
    }
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* out, BOOL)
{
    Lock lk(table().m);
    Win* w = findOrFail(hwnd);
    if (!w)
        return FALSE;
    if (out)
        *out = w->hasUpdate ? w->update : RECT{0, 0, 0, 0};
    return w->hasUpdate ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd)
{
    bool doPaint;
    {
        Lock lk(table().m);
        Win* w = findOrFail(hwnd);
        if (!w)
            return FALSE;
        doPaint = takePaint(w);
    }
    if (doPaint)
        send(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint)
{
    if (!paint)
        return nullptr;
    memset(paint, 0, sizeof(*paint));
    RECT area;
    bool erase;
    {
        Lock lk(table().m);
        Win* w = findOrFail(hwnd);
        if (!w)
            return nullptr;
        RECT client = clientRectOf(w);
        area = w->hasUpdate ? intersect(w->update, client) : RECT{0, 0, 0, 0};
        erase = w->hasUpdate && w->erase;
        w->hasUpdate = false;
        w->erase = false;
        w->paintBegun = true;
        // A transparent child shows what its parent paints beneath it: it paints again
        // over the parent's new pixels.
        if (!rectEmpty(area))
            for (HWND ch : w->children) {
                Win* c = find(ch);
                if (!c || !(c->exStyle & WS_EX_TRANSPARENT) || !(c->style & WS_VISIBLE))
                    continue;
                RECT over = intersect(c->rect, area);
                if (rectEmpty(over))
                    continue;
                RECT local{over.left - c->rect.left, over.top - c->rect.top, over.right - c->rect.left,
                           over.bottom - c->rect.top};
                invalidate(c, &local, true);
            }
    }
    HDC dc = platform::windowHost().beginPaint(hwnd, area);
    paint->hdc = dc;
    paint->rcPaint = area;
    if (erase && dc)
        paint->fErase = send(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
    else
        paint->fErase = erase ? TRUE : FALSE;
    return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint)
{
    if (!paint)
        return FALSE;
    if (paint->hdc)
        platform::windowHost().endPaint(hwnd, paint->hdc);
    return TRUE;
}

HDC GetDC(HWND hwnd)
{
    if (hwnd && !IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return platform::windowHost().getDC(hwnd);
}

HDC GetWindowDC(HWND hwnd)
{
    // No non-client frame: the window's context is its client context.
    return GetDC(hwnd);
}

int ReleaseDC(HWND hwnd, HDC dc)
{
    if (!dc)
        return 0;
    return platform::windowHost().releaseDC(hwnd, dc);
}

// ---- Keyboard ------------------------------------------------------------------------------------------

BOOL GetKeyboardState(BYTE* keyState)
{
    if (!keyState)
        return FALSE;
    Lock lk(table().m);
    memcpy(keyState, table().keyState, 256);
    return TRUE;
}

SHORT GetKeyState(int virtualKey)
{
    Lock lk(table().m);
    BYTE s = table().keyState[virtualKey & 0xFF];
    return static_cast<SHORT>(((s & 0x80) ? 0x8000 : 0) | (s & 1));
}

SHORT GetAsyncKeyState(int virtualKey)
{
    return static_cast<SHORT>(GetKeyState(virtualKey) & 0x8000);
}

int ToAscii(UINT vk, UINT scanCode, const BYTE* state, WORD* out, UINT)
{
    if (!out)
        return 0;
    bool shift = state && (state[VK_SHIFT] & 0x80);
    bool ctrl = state && (state[VK_CONTROL] & 0x80);
    bool alt = state && (state[VK_MENU] & 0x80);
    bool caps = state && (state[0x14] & 1);   // VK_CAPITAL toggled
    {
        // The character the host saw for this key, when it was this virtual key.
        Lock lk(table().m);
        UINT s = scanCode & 0x1FF;
        if (s && table().keyVk[s] == vk && table().keyChar[s]) {
            *out = static_cast<WORD>(table().keyChar[s] & 0xFF);
            return 1;
        }
    }
    unsigned ch = 0;
    if (vk >= 'A' && vk <= 'Z') {
        ch = (shift != caps) ? vk : vk - 'A' + 'a';
        if (ctrl && !alt)
            ch = vk - 'A' + 1;
    } else if (vk >= '0' && vk <= '9' && !shift) {
        ch = vk;
    } else if (vk == VK_SPACE) {
        ch = ' ';
    } else if (vk == VK_RETURN) {
        ch = '\r';
    } else if (vk == VK_BACK) {
        ch = 8;
    } else if (vk == VK_TAB) {
        ch = '\t';
    } else if (vk == VK_ESCAPE) {
        ch = 27;
    } else if (vk >= 0x60 && vk <= 0x69) {   // numeric keypad
        ch = '0' + (vk - 0x60);
    }
    if (!ch)
        return 0;
    *out = static_cast<WORD>(ch);
    return 1;
}

// ---- Cursors ---------------------------------------------------------------------------------------------

HCURSOR LoadCursorById(int cursorId)
{
    switch (cursorId) {
    case IDC_ARROW:
    case IDC_IBEAM:
    case IDC_WAIT:
    case IDC_CROSS:
    case IDC_SIZEALL:
    case IDC_HAND:
    case 32642:   // IDC_SIZENWSE
    case 32643:   // IDC_SIZENESW
    case 32644:   // IDC_SIZEWE
    case 32645:   // IDC_SIZENS
    case 32648:   // IDC_NO
    case 32650:   // IDC_APPSTARTING
        return reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(cursorId));
    default:
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
}

HCURSOR LoadCursorA(HINSTANCE, LPCSTR idAsName)
{
    if (!isAtomName(idAsName)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return LoadCursorById(static_cast<int>(reinterpret_cast<uintptr_t>(idAsName)));
}

namespace {
HCURSOR currentCursor = nullptr;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    HCURSOR prev = currentCursor;
    currentCursor = cursor;
    // The host is asked only when the shape changes (this runs on every mouse move).
    if (cursor && cursor != prev)
        platform::windowHost().setCursor(static_cast<int>(reinterpret_cast<uintptr_t>(cursor)));
    return prev;
}

BOOL DestroyCursor(HCURSOR)
{
    // System cursors are shared; there is nothing to free.
    return TRUE;
}

HICON LoadIconA(HINSTANCE, LPCSTR idAsName)
{
    if (!isAtomName(idAsName))
        return nullptr;
    return reinterpret_cast<HICON>(reinterpret_cast<uintptr_t>(idAsName));
}

// ---- Host input ----------------------------------------------------------------------------------------

namespace platform {

void hostKey(HWND topLevel, UINT vk, UINT scanCode, unsigned character, bool down)
{
    HWND target;
    LPARAM lParam;
    bool alt;
    {
        Lock lk(table().m);
        auto& t = table();
        Win* top = find(topLevel);
        if (!top)
            return;
        target = t.focus && inSubtree(topLevel, t.focus) ? t.focus : topLevel;
        BYTE& s = t.keyState[vk & 0xFF];
        bool wasDown = (s & 0x80) != 0;
        if (down) {
            if (!wasDown)
                s ^= 1;   // toggle state
            s |= 0x80;
        } else {
            s &= ~0x80;
        }
        // The generic modifier keys follow their left and right keys.
        auto combine = [&](int generic, int left, int right) {
            bool d = (t.keyState[left] | t.keyState[right] | (vk == static_cast<UINT>(generic) && down ? 0x80 : 0)) & 0x80;
            if (vk == static_cast<UINT>(generic) && !down)
                d = false;
            t.keyState[generic] = static_cast<BYTE>((t.keyState[generic] & 1) | (d ? 0x80 : 0));
        };
        combine(VK_SHIFT, 0xA0, 0xA1);
        combine(VK_CONTROL, 0xA2, 0xA3);
        combine(VK_MENU, 0xA4, 0xA5);
        UINT s9 = scanCode & 0x1FF;
        if (down && s9) {
            t.keyChar[s9] = character;
            t.keyVk[s9] = vk;
        }
        lParam = static_cast<LPARAM>(static_cast<DWORD>(1 | ((scanCode & 0xFF) << 16) | ((scanCode & 0x100) ? (1u << 24) : 0) |
                                                        (down ? (wasDown ? (1u << 30) : 0) : (3u << 30))));
        alt = (t.keyState[VK_MENU] & 0x80) && !(t.keyState[VK_CONTROL] & 0x80);
    }
    UINT msg = down ? (alt || vk == VK_F10 ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt || vk == VK_F10 ? WM_SYSKEYUP : WM_KEYUP);
    if (vk == static_cast<UINT>(VK_MENU))
        msg = down ? WM_SYSKEYDOWN : WM_SYSKEYUP;
    PostMessageA(target, msg, vk, lParam);
}

// Mouse input for a window's own scroll bar: while one is held, and a press on one.
static bool barMouse(HWND topLevel, UINT msg, int x, int y)
{
    int bar;
    HWND held = scrollBarTracking(bar);
    HWND target = held;
    if (!target) {
        if (msg != WM_LBUTTONDOWN && msg != WM_LBUTTONDBLCLK)
            return false;
        Lock lk(table().m);
        Win* top = find(topLevel);
        if (!top || (top->style & WS_DISABLED) || (table().capture && find(table().capture)))
            return false;
        target = hitTest(top, POINT{x, y});
    }
    RECT inTop;
    if (!windowRectInTopLevel(target, inTop) || topLevelOf(target) != topLevel)
        return false;
    POINT p{x - inTop.left, y - inTop.top};
    for (int b : {SB_VERT, SB_HORZ}) {
        if (held && b != bar)
            continue;
        RECT strip;
        if (!scrollBarRect(target, b, strip))
            continue;
        if (!held && (p.x < strip.left || p.x >= strip.right || p.y < strip.top || p.y >= strip.bottom))
            continue;
        return scrollBarMouse(target, b, msg, POINT{p.x - strip.left, p.y - strip.top});
    }
    return false;
}

void hostMouse(HWND topLevel, UINT msg, int x, int y, WPARAM keys)
{
    if (barMouse(topLevel, msg, x, y))
        return;
    HWND target;
    POINT p{x, y};
    {
        Lock lk(table().m);
        Win* top = find(topLevel);
        if (!top)
            return;
        if (table().capture && find(table().capture)) {
            target = table().capture;
        } else {
            if (top->style & WS_DISABLED)
                return;
            target = hitTest(top, p);
        }
        int dx, dy;
        offsetInTop(find(target), dx, dy);
        if (topOf(find(target)) == topLevel) {
            p.x -= dx;
            p.y -= dy;
        } else {
            POINT o = clientOrigin(find(target));
            p.x = x + top->rect.left - o.x;
            p.y = y + top->rect.top - o.y;
        }
        if (msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDBLCLK || msg == WM_MBUTTONDBLCLK) {
            Win* tw = find(target);
            if (!(tw->cls->wc.style & CS_DBLCLKS))
                msg = msg - 2;   // the press of that button
        }
    }
    platform::noteMouseTarget(target, p.x, p.y);
    send(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(static_cast<WORD>(HTCLIENT), static_cast<WORD>(msg)));
    PostMessageA(target, msg, keys, MAKELPARAM(static_cast<WORD>(static_cast<short>(p.x)), static_cast<WORD>(static_cast<short>(p.y))));
}

void hostWheel(HWND topLevel, int delta, int screenX, int screenY, WPARAM keys)
{
    HWND target;
    {
        Lock lk(table().m);
        if (!find(topLevel))
            return;
        target = table().focus && inSubtree(topLevel, table().focus) ? table().focus : topLevel;
    }
    WPARAM wParam = MAKEWPARAM(static_cast<WORD>(keys), static_cast<WORD>(static_cast<short>(delta)));
    PostMessageA(target, WM_MOUSEWHEEL, wParam,
                 MAKELPARAM(static_cast<WORD>(static_cast<short>(screenX)), static_cast<WORD>(static_cast<short>(screenY))));
}

void hostPlaced(HWND topLevel, const RECT& screenRect)
{
    place(topLevel, screenRect, false, false);
}

void hostActivated(HWND topLevel, bool active)
{
    if (!IsWindow(topLevel))
        return;
    if (active) {
        activate(topLevel, false);
        return;
    }
    bool wasActive;
    {
        Lock lk(table().m);
        wasActive = table().active == topLevel;
        if (wasActive)
            table().active = nullptr;
    }
    if (!wasActive)
        return;
    send(topLevel, WM_ACTIVATE, WA_INACTIVE, 0);
    dropFocusFrom(topLevel, nullptr);
}

void hostClose(HWND topLevel)
{
    PostMessageA(topLevel, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void hostShowState(HWND topLevel, int showCommand)
{
    DWORD style = static_cast<DWORD>(GetWindowLongA(topLevel, GWL_STYLE));
    bool min = (style & WS_MINIMIZE) != 0, max = (style & WS_MAXIMIZE) != 0;
    if ((showCommand == SW_MINIMIZE && min) || (showCommand == SW_MAXIMIZE && max) ||
        (showCommand == SW_RESTORE && !min && !max))
        return;
    ShowWindow(topLevel, showCommand);
}

void setWindowModal(HWND topLevel, bool modal)
{
    if (IsWindow(topLevel))
        windowHost().windowModal(topLevel, modal);
}

void setWindowBusy(HWND hwnd, bool busy)
{
    if (IsWindow(hwnd))
        windowHost().windowBusy(hwnd, busy);
}

void paintPending()
{
    std::vector<HWND> all;
    {
        Lock lk(table().m);
        for (HWND h : table().topLevels)
            collectSubtree(h, all);
    }
    for (HWND h : all)
        UpdateWindow(h);
}

bool needsPaint(HWND hwnd)
{
    Lock lk(table().m);
    Win* w = find(hwnd);
    return w && (w->hasUpdate || w->paintScheduled);
}

namespace {

// An area of the window's size, which size(w) gives as {width, height}, placed at the
// window's offset in its top-level window.
template <class Size>
bool inTopLevel(HWND hwnd, RECT& out, Size size)
{
    Lock lk(table().m);
    Win* w = find(hwnd);
    if (!w)
        return false;
    int dx, dy;
    offsetInTop(w, dx, dy);
    auto [width, height] = size(w);
    out = RECT{dx, dy, dx + width, dy + height};
    return true;
}

} // namespace

bool clientRectInTopLevel(HWND hwnd, RECT& out)
{
    return inTopLevel(hwnd, out, [](Win* w) {
        RECT c = clientRectOf(w);
        return std::pair{rw(c), rh(c)};
    });
}

bool windowRectInTopLevel(HWND hwnd, RECT& out)
{
    return inTopLevel(hwnd, out, [](Win* w) {
        bool minimized = (w->style & WS_MINIMIZE) != 0;
        return std::pair{minimized ? 0 : rw(w->rect), minimized ? 0 : rh(w->rect)};
    });
}

void clientAreaChanged(HWND hwnd)
{
    {
        Lock lk(table().m);
        Win* w = find(hwnd);
        if (!w)
            return;
        if (w->style & WS_VISIBLE) {
            invalidateInParent(w, w->rect);
            invalidate(w, nullptr, true);
        }
    }
    sendSizeMove(hwnd, false, true);
    paintScrollBars(hwnd);
}

void paintScrollBars(HWND hwnd)
{
    {
        Lock lk(table().m);
        Win* w = find(hwnd);
        if (!w || !hasBars(w) || !visibleChain(w) || (w->style & WS_MINIMIZE))
            return;
    }
    windowHost().paintScrollBars(hwnd);
}

HWND topLevelOf(HWND hwnd)
{
    Lock lk(table().m);
    return topOf(find(hwnd));
}

void destroyAllWindows()
{
    for (HWND h : topLevelWindows())
        if (IsWindow(h))
            DestroyWindow(h);
}

} // namespace platform
