/*
 * Implements the window classes SCROLLBAR and msctls_statusbar32 and draws scroll bars for the
 * platform layer. The scroll bar procedure keeps no state here: it passes mouse events to
 * scrollBarMouse, and for painting drawScrollBar turns what scrollBarLook returns into pixels. The
 * status bar keeps its parts and texts in a map keyed by window, with an entry set up at WM_CREATE
 * and erased at WM_NCDESTROY. Messages that change what is shown update that entry and invalidate
 * the window, and painting reads it back.
 */
#include "BarControls.h"

#include "Gdi.h"
#include "SystemControls.h"
#include "WindowCore.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::once_flag registered;

// A raised button face with a light top-left and a dark bottom-right edge.
void drawFace(HDC dc, const RECT& r, bool pressed)
{
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(20));
    HPEN dark = CreatePen(PS_SOLID, 1, GetSysColor(16));
    // The edge is drawn in two strokes from the bottom-left corner: up and right with the first
    // pen, then down and back left with the other, as the current position survives the change of
    // pen. Pressed swaps the pens, which makes the face look sunken.
    HGDIOBJ old = SelectObject(dc, pressed ? dark : light);
    MoveToEx(dc, r.left, r.bottom - 1, nullptr);
    LineTo(dc, r.left, r.top);
    LineTo(dc, r.right - 1, r.top);
    SelectObject(dc, pressed ? light : dark);
    LineTo(dc, r.right - 1, r.bottom - 1);
    LineTo(dc, r.left, r.bottom - 1);
    // Pens must be out of the device context before they are deleted.
    SelectObject(dc, old);
    DeleteObject(light);
    DeleteObject(dark);
}

// A small triangle pointing up, down, left or right in the middle of the rectangle.
void drawArrow(HDC dc, const RECT& r, bool vertical, bool first, bool enabled)
{
    int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    // In a 16 by 16 square s is 4; the up arrow then has its tip at y 5 and its base at y 9, the
    // down arrow at 11 and 7.
    int s = std::max(2, std::min(r.right - r.left, r.bottom - r.top) / 4);
    POINT p[3];
    if (vertical) {
        int tip = first ? cy - s / 2 - 1 : cy + s / 2 + 1;
        int base = first ? tip + s : tip - s;
        p[0] = POINT{cx, tip};
        p[1] = POINT{cx - s, base};
        p[2] = POINT{cx + s, base};
    } else {
        int tip = first ? cx - s / 2 - 1 : cx + s / 2 + 1;
        int base = first ? tip + s : tip - s;
        p[0] = POINT{tip, cy};
        p[1] = POINT{base, cy - s};
        p[2] = POINT{base, cy + s};
    }
    COLORREF colour = GetSysColor(enabled ? 18 : 17);
    HBRUSH brush = CreateSolidBrush(colour);
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    Polygon(dc, p, 3);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
}

// ---- SCROLLBAR --------------------------------------------------------------------------------------

void scrollBarPaint(HWND hwnd)
{
    platform::paintClient(hwnd, [&](HDC dc, RECT rc) {
        bool vertical = (GetWindowLongA(hwnd, GWL_STYLE) & SBS_VERT) != 0;
        int length = vertical ? rc.bottom : rc.right, thickness = vertical ? rc.right : rc.bottom;
        platform::drawScrollBar(dc, rc, platform::scrollBarLook(hwnd, SB_CTL, length, thickness));
    });
}

LRESULT scrollBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_PAINT:
        scrollBarPaint(hwnd);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // Capture keeps moves and the release coming here when the pointer leaves the bar. A
        // double-click is handed on as a plain press.
        SetCapture(hwnd);
        platform::scrollBarMouse(hwnd, SB_CTL, WM_LBUTTONDOWN, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    case WM_MOUSEMOVE:
        platform::scrollBarMouse(hwnd, SB_CTL, msg, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    case WM_LBUTTONUP:
        // Released only if this bar still holds it, so that a capture taken by another window
        // meanwhile stays.
        if (GetCapture() == hwnd)
            ReleaseCapture();
        platform::scrollBarMouse(hwnd, SB_CTL, msg, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

// ---- msctls_statusbar32 ------------------------------------------------------------------------------

struct StatusBar {
    bool simple = false;
    // Right edges of the parts in client pixels; -1 reaches to the bar's right end, so a new bar
    // has one part over its full width.
    std::vector<int> edges{-1};
    std::map<int, std::string> texts;   // by part; SB_SIMPLEID the simple text
    std::map<int, std::string> tips;
};

// The map is never deleted, so windows that go during program exit still find it. Its operator[]
// creates a default entry for a window without one, and references to an entry stay valid while
// others are added.
std::map<HWND, StatusBar>& statusBars()
{
    static auto* m = new std::map<HWND, StatusBar>;
    return *m;
}

// Right at the parent's bottom edge, as wide as the parent's client area.
void statusBarPlace(HWND hwnd)
{
    HWND parent = GetParent(hwnd);
    RECT pc, mine;
    if (!parent || !GetClientRect(parent, &pc) || !GetWindowRect(hwnd, &mine))
        return;
    POINT at{mine.left, mine.top};
    ScreenToClient(parent, &at);
    int height = kStatusBarHeight;
    // MoveWindow sends WM_SIZE when the size changes, which leads back here; the comparison then
    // finds everything in place and ends the recursion.
    if (at.x != 0 || at.y != pc.bottom - height || mine.right - mine.left != pc.right || mine.bottom - mine.top != height)
        MoveWindow(hwnd, 0, pc.bottom - height, pc.right, height, TRUE);
}

// The parts' rectangles in the bar.
std::vector<RECT> statusParts(HWND hwnd, const StatusBar& bar)
{
    RECT rc;
    GetClientRect(hwnd, &rc);
    std::vector<RECT> out;
    if (bar.simple) {
        out.push_back(rc);
        return out;
    }
    int left = 0;
    // In a bar 300 wide the edges 100, 250, -1 give 0 to 100, 100 to 250 and 250 to 300. An edge
    // left of the one before gives an empty part instead of a negative width, so the index in the
    // result is still the part number.
    for (int edge : bar.edges) {
        int right = edge < 0 ? rc.right : std::min<int>(edge, rc.right);
        out.push_back(RECT{left, 0, std::max(left, right), rc.bottom});
        left = std::max(left, right);
    }
    return out;
}

void statusBarPaint(HWND hwnd)
{
    platform::paintClient(hwnd, [&](HDC dc, RECT rc) {
        FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
        const StatusBar& bar = statusBars()[hwnd];
        HFONT font = reinterpret_cast<HFONT>(SendMessageA(hwnd, WM_GETFONT, 0, 0));
        HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(18));
        HPEN dark = CreatePen(PS_SOLID, 1, GetSysColor(16));
        HGDIOBJ oldPen = SelectObject(dc, dark);
        MoveToEx(dc, 0, 0, nullptr);
        LineTo(dc, rc.right, 0);
        std::vector<RECT> parts = statusParts(hwnd, bar);
        for (size_t i = 0; i < parts.size(); ++i) {
            RECT r = parts[i];
            std::string text;
            if (bar.simple) {
                auto it = bar.texts.find(static_cast<int>(SB_SIMPLEID));
                text = it != bar.texts.end() ? it->second : (bar.texts.count(0) ? bar.texts.at(0) : "");
            } else if (bar.texts.count(static_cast<int>(i))) {
                text = bar.texts.at(static_cast<int>(i));
            }
            RECT tr{r.left + 4, r.top + 2, r.right - 4, r.bottom};
            DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
            if (!bar.simple && i + 1 < parts.size()) {
                MoveToEx(dc, r.right - 1, 3, nullptr);
                LineTo(dc, r.right - 1, r.bottom - 2);
            }
        }
        SelectObject(dc, oldPen);
        DeleteObject(dark);
        if (oldFont)
            SelectObject(dc, oldFont);
    });
}

void statusBarNotify(HWND hwnd, UINT code, int x, int y)
{
    HWND parent = GetParent(hwnd);
    if (!parent)
        return;
    const StatusBar& bar = statusBars()[hwnd];
    NMMOUSE nm{};
    nm.hdr.hwndFrom = hwnd;
    nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
    nm.hdr.code = code;
    nm.pt = POINT{x, y};
    nm.dwItemSpec = bar.simple ? SB_SIMPLEID : 0;
    // With edges 100, 250, -1 a click at x 120 reports part 1. Empty parts match no position.
    if (!bar.simple) {
        std::vector<RECT> parts = statusParts(hwnd, bar);
        for (size_t i = 0; i < parts.size(); ++i)
            if (x >= parts[i].left && x < parts[i].right)
                nm.dwItemSpec = i;
    }
    SendMessageA(parent, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
}

LRESULT statusBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CREATE:
        statusBars()[hwnd] = StatusBar{};
        return 0;
    case WM_NCDESTROY:
        statusBars().erase(hwnd);
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    case WM_SIZE:
        // The size in the message is ignored; any WM_SIZE, also one sent by the parent when it
        // changes, puts the bar back in place.
        statusBarPlace(hwnd);
        return 0;
    case WM_PAINT:
        statusBarPaint(hwnd);
        return 0;
    case WM_LBUTTONDOWN:
        statusBarNotify(hwnd, NM_CLICK, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_LBUTTONDBLCLK:
        statusBarNotify(hwnd, NM_DBLCLK, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_RBUTTONDOWN:
        statusBarNotify(hwnd, NM_RCLICK, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case SB_SIMPLE:
        statusBars()[hwnd].simple = wParam != 0;
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case SB_ISSIMPLE:
        return statusBars()[hwnd].simple ? TRUE : FALSE;
    case SB_SETPARTS: {
        auto* edges = reinterpret_cast<const int*>(lParam);
        // The limit of 256 matches part numbers 0 to 255, which is what the mask in the text
        // messages lets through. Texts are not touched here, so a part that returns shows its
        // former text.
        if (!edges || wParam == 0 || wParam > 256)
            return FALSE;
        statusBars()[hwnd].edges.assign(edges, edges + wParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case SB_GETPARTS: {
        const StatusBar& bar = statusBars()[hwnd];
        // At most wParam edges are written, but the full count is returned, so a call without a
        // buffer asks for the number of parts.
        if (auto* out = reinterpret_cast<int*>(lParam))
            for (size_t i = 0; i < bar.edges.size() && i < wParam; ++i)
                out[i] = bar.edges[i];
        return static_cast<LRESULT>(bar.edges.size());
    }
    case SB_SETTEXTA:
        // The low byte is the part number; other bits of wParam are dropped. The text is copied,
        // so the caller's buffer may go afterwards.
        statusBars()[hwnd].texts[static_cast<int>(wParam & 0xFF)] = lParam ? reinterpret_cast<const char*>(lParam) : "";
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case SB_GETTEXTLENGTHA:
    case SB_GETTEXTA: {
        const StatusBar& bar = statusBars()[hwnd];
        auto it = bar.texts.find(static_cast<int>(wParam & 0xFF));
        std::string text = it == bar.texts.end() ? "" : it->second;
        // Copies the closing zero too, so the buffer needs one byte more than the returned length:
        // "Ready" writes 6 bytes and returns 5.
        if (msg == SB_GETTEXTA && lParam)
            std::copy(text.c_str(), text.c_str() + text.size() + 1, reinterpret_cast<char*>(lParam));
        return static_cast<LRESULT>(text.size());
    }
    case SB_SETTIPTEXTA:
        statusBars()[hwnd].tips[static_cast<int>(wParam & 0xFF)] = lParam ? reinterpret_cast<const char*>(lParam) : "";
        return TRUE;
    case SB_GETTIPTEXTA: {
        const StatusBar& bar = statusBars()[hwnd];
        auto it = bar.tips.find(static_cast<int>(LOWORD(wParam)));
        std::string text = it == bar.tips.end() ? "" : it->second;
        // The high word is the buffer size with the closing zero: size 4 cuts "Ready" to "Rea".
        // Size 0 must stay out, as 0 - 1 would wrap to a huge length.
        if (lParam && HIWORD(wParam) > 0) {
            size_t n = std::min<size_t>(text.size(), HIWORD(wParam) - 1u);
            std::copy_n(text.c_str(), n, reinterpret_cast<char*>(lParam));
            reinterpret_cast<char*>(lParam)[n] = 0;
        }
        return 0;
    }
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

} // namespace

namespace platform {

void drawScrollBar(HDC dc, const RECT& strip, const ScrollBarLook& look)
{
    HBRUSH track = CreateSolidBrush(0xE8E8E8);
    FillRect(dc, &strip, track);
    DeleteObject(track);
    if (look.arrow <= 0)
        return;
    RECT first = strip, last = strip;
    if (look.vertical) {
        first.bottom = strip.top + look.arrow;
        last.top = strip.bottom - look.arrow;
    } else {
        first.right = strip.left + look.arrow;
        last.left = strip.right - look.arrow;
    }
    drawFace(dc, first, look.pressedFirst);
    drawFace(dc, last, look.pressedLast);
    drawArrow(dc, first, look.vertical, true, look.enabled);
    drawArrow(dc, last, look.vertical, false, look.enabled);
    if (look.thumbLength <= 0)
        return;
    RECT thumb = strip;
    if (look.vertical) {
        // thumbStart counts from the strip's start, arrow included: with the strip at 10, start 20
        // and length 30 give 30 to 60.
        thumb.top = strip.top + look.thumbStart;
        thumb.bottom = thumb.top + look.thumbLength;
    } else {
        thumb.left = strip.left + look.thumbStart;
        thumb.right = thumb.left + look.thumbLength;
    }
    drawFace(dc, thumb, false);
}

void registerBarClasses()
{
    std::call_once(registered, [] {
        registerGlobal("SCROLLBAR", scrollBarProc, 0);
        // Without CS_DBLCLKS Windows would send no WM_LBUTTONDBLCLK, and the parent would get no
        // NM_DBLCLK.
        registerGlobal("msctls_statusbar32", statusBarProc, CS_DBLCLKS);
    });
}

} // namespace platform
