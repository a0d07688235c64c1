/*
 * Keeps the range, page and position of scroll bars, both a window's own bars and SCROLLBAR
 * controls, and turns mouse input on them into WM_HSCROLL and WM_VSCROLL. Records are made on
 * first use in a map keyed by window and bar; barMutex guards that map and the single mouse hold
 * shared by all bars. Dragging changes only the track position and notifies the window; the
 * position itself changes only through SetScrollInfo, which SetScrollPos and SetScrollRange also
 * use. scrollBarLook computes the geometry, and scrollBarMouse hit-tests against the same result.
 */
#include "ScrollBars.h"

#include "WindowCore.h"
#include "WindowHost.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace {

struct Bar {
    int min = 0;
    int max = 0;
    // 0 means no page size: the thumb then gets a fixed length and the last position is max
    // itself.
    UINT page = 0;
    int pos = 0;
    // Position under a dragged thumb. SetScrollInfo sets it back to pos unless this bar's thumb is
    // held.
    int trackPos = 0;
    // ESB bits; scrollBarLook treats the bar as disabled only when both are set.
    UINT disabled = ESB_ENABLE_BOTH;
};

// What the mouse holds down on a bar.
struct Tracking {
    // Null while no bar is held. A press on an enabled bar that has no room for a thumb still sets
    // it, with kind None.
    HWND hwnd = nullptr;
    int bar = 0;
    enum Kind { None, First, Last, PageBefore, PageAfter, Thumb } kind = None;
    int grab = 0;   // mouse offset in the thumb
};

// Recursive because scrollBarMouse calls scrollBarLook while it already holds the lock.
std::recursive_mutex barMutex;
using Lock = std::lock_guard<std::recursive_mutex>;

std::map<std::pair<HWND, int>, Bar>& bars()
{
    // Allocated once and not freed, so the map outlives static destructors that may still use it
    // at exit. Callers hold barMutex.
    static auto* m = new std::map<std::pair<HWND, int>, Bar>;
    return *m;
}

Tracking tracking;

bool isScrollBarControl(HWND hwnd)
{
    // A longer class name is cut to 15 characters, which still cannot equal the nine of SCROLLBAR;
    // if the call fails the buffer stays empty and the answer is false.
    char name[16] = {};
    GetClassNameA(hwnd, name, sizeof name);
    return strcasecmp(name, "SCROLLBAR") == 0;
}

// The bar's record; null when the window has no such bar.
Bar* barOf(HWND hwnd, int bar)
{
    if (!IsWindow(hwnd) || bar < SB_HORZ || bar > SB_CTL)
        return nullptr;
    // SB_CTL is valid only for a SCROLLBAR control, and such a control has no SB_HORZ or SB_VERT
    // record of its own.
    if ((bar == SB_CTL) != isScrollBarControl(hwnd))
        return nullptr;
    // The window's scroll styles are not checked, so a range set while the bar is hidden is kept.
    // Map nodes do not move, so the pointer survives later insertions, but not dropScrollBars; use
    // it only under the lock.
    auto key = std::make_pair(hwnd, bar);
    auto it = bars().find(key);
    if (it != bars().end())
        return &it->second;
    Bar fresh;
    if (bar != SB_CTL)
        fresh.max = 100;   // a window's own bar starts with 0..100
    return &bars().emplace(key, fresh).first->second;
}

bool isVertical(HWND hwnd, int bar)
{
    if (bar == SB_CTL)
        return (GetWindowLongA(hwnd, GWL_STYLE) & SBS_VERT) != 0;
    return bar == SB_VERT;
}

DWORD barStyle(int bar)
{
    return bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
}

// The largest position: the page ends at the range's end.
int maxPosition(const Bar& b)
{
    // For 0..100 with page 10 the last position is 100 - 10 + 1 = 91, where the page covers
    // 91..100. Page 0 counts as 1 and gives 100. A page larger than the range falls back to min,
    // so min never exceeds the result and clamping to it is valid.
    int last = b.max - std::max(static_cast<int>(b.page), 1) + 1;
    return std::max(last, b.min);
}

// True when there is something to scroll. For 0..100, which has 101 positions, page 100 still
// needs the bar and page 101 does not.
bool needed(const Bar& b)
{
    if (b.max <= b.min)
        return false;
    return b.page == 0 || b.page <= static_cast<UINT>(b.max - b.min);
}

// A window's own bars are painted together, so for them the bar number only has to differ from
// SB_CTL.
void redrawBar(HWND hwnd, int bar)
{
    if (bar == SB_CTL)
        InvalidateRect(hwnd, nullptr, FALSE);
    else
        platform::paintScrollBars(hwnd);
}

// Shows or hides a window's own bars by their styles; the client area changes with them.
void setBarStyles(HWND hwnd, DWORD add, DWORD remove)
{
    DWORD style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
    DWORD now = (style | add) & ~remove;
    // Without this check, every SetScrollInfo call that sets a range or page would trigger a new
    // layout even when the bar's visibility stays the same.
    if (now == style)
        return;
    SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>(now));
    platform::clientAreaChanged(hwnd);
}

// A control notifies its parent and passes its own handle in lParam; a window's own bar notifies
// the window itself with 0. The position is cut to 16 bits, so 70000 arrives as 4464; a handler
// gets the full value from GetScrollInfo with SIF_TRACKPOS. Call it without barMutex, since the
// handler may run on another thread and need the lock.
void send(HWND hwnd, int bar, WORD code, int pos)
{
    HWND target = bar == SB_CTL ? GetParent(hwnd) : hwnd;
    if (!target)
        return;
    UINT msg = isVertical(hwnd, bar) ? WM_VSCROLL : WM_HSCROLL;
    LPARAM from = bar == SB_CTL ? reinterpret_cast<LPARAM>(hwnd) : 0;
    SendMessageA(target, msg, MAKEWPARAM(code, static_cast<WORD>(pos)), from);
}

// Length and thickness of a bar: its strip, or the control's client area.
bool barExtent(HWND hwnd, int bar, int& length, int& thickness)
{
    RECT r;
    if (bar == SB_CTL) {
        if (!GetClientRect(hwnd, &r))
            return false;
    } else if (!platform::scrollBarRect(hwnd, bar, r)) {
        return false;
    }
    bool vertical = isVertical(hwnd, bar);
    length = vertical ? r.bottom - r.top : r.right - r.left;
    thickness = vertical ? r.right - r.left : r.bottom - r.top;
    return true;
}

// Thumb placement for a position.
void thumbOf(const Bar& b, int position, int length, int arrow, int& start, int& size)
{
    // With length 200, arrows of 16, range 0..100 and page 10, the track is 168 and the thumb 168
    // * 10 / 101 = 16. Position 45 starts it at 16 + 152 * 45 / 91 = 91, and position 91 at 168,
    // so it ends at 184 where the last arrow begins. Size 0 tells callers there is no thumb.
    int track = length - 2 * arrow;
    start = arrow;
    size = 0;
    int span = b.max - b.min + 1;
    if (track <= 0 || span <= 0)
        return;
    size = b.page ? static_cast<int>(static_cast<long long>(track) * b.page / span) : std::min(arrow, track);
    // Keeps the thumb at least 8 long so it can be grabbed, or as long as the track when that is
    // shorter.
    size = std::clamp(size, std::min(8, track), track);
    int positions = maxPosition(b) - b.min;
    if (positions > 0)
        start = arrow + static_cast<int>(static_cast<long long>(track - size) * (position - b.min) / positions);
}

} // namespace

// ---- Win32 calls -------------------------------------------------------------------------------

BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info)
{
    Lock lk(barMutex);
    Bar* b = barOf(hwnd, bar);
    if (!b || !info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (info->fMask & SIF_RANGE) {
        info->nMin = b->min;
        info->nMax = b->max;
    }
    if (info->fMask & SIF_PAGE)
        info->nPage = b->page;
    if (info->fMask & SIF_POS)
        info->nPos = b->pos;
    if (info->fMask & SIF_TRACKPOS)
        info->nTrackPos = b->trackPos;
    return TRUE;
}

int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw)
{
    bool show = false, hide = false;
    int pos;
    {
        Lock lk(barMutex);
        Bar* b = barOf(hwnd, bar);
        if (!b || !info)
            return 0;
        // Range and page are stored before the position is clamped, so one call can set all three
        // and have the position checked against the new limits.
        if (info->fMask & SIF_RANGE) {
            b->min = info->nMin;
            b->max = info->nMax;
        }
        if (info->fMask & SIF_PAGE)
            b->page = info->nPage;
        if (info->fMask & SIF_POS)
            b->pos = info->nPos;
        // The page is never larger than the range, the position never beyond its end.
        long long size = static_cast<long long>(b->max) - b->min + 1;
        if (size <= 0)
            b->page = 0;
        else if (b->page > size)
            b->page = static_cast<UINT>(size);
        // Runs even when only the range or page changed. Shrinking to 0..9 with page 50 cuts the
        // page to 10, the last position becomes 0, and the old position is pulled back to it.
        b->pos = std::clamp(b->pos, b->min, maxPosition(*b));
        // During a drag the track position belongs to the mouse; overwriting it here would make
        // the thumb jump when the handler updates the bar.
        if (tracking.hwnd != hwnd || tracking.bar != bar || tracking.kind != Tracking::Thumb)
            b->trackPos = b->pos;
        pos = b->pos;
        if (info->fMask & (SIF_RANGE | SIF_PAGE)) {
            bool need = needed(*b);
            // With this flag an unneeded bar is disabled but not hidden. Without it a window's own
            // bar is shown or hidden by need, and a control is only ever enabled again, not
            // disabled.
            if (info->fMask & SIF_DISABLENOSCROLL) {
                b->disabled = need ? ESB_ENABLE_BOTH : ESB_DISABLE_BOTH;
                show = need && bar != SB_CTL;
            } else if (bar != SB_CTL) {
                show = need;
                hide = !need;
            } else if (need) {
                b->disabled = ESB_ENABLE_BOTH;
            }
        }
    }
    // Done after the lock is released, using only copied values, because a layout change can lead
    // to other code that drops or changes the record.
    if (show)
        setBarStyles(hwnd, barStyle(bar), 0);
    else if (hide)
        setBarStyles(hwnd, 0, barStyle(bar));
    if (redraw)
        redrawBar(hwnd, bar);
    return pos;
}

int GetScrollPos(HWND hwnd, int bar)
{
    SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, 0, 0};
    return GetScrollInfo(hwnd, bar, &si) ? si.nPos : 0;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw)
{
    int before = GetScrollPos(hwnd, bar);
    SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, pos, 0};
    SetScrollInfo(hwnd, bar, &si, redraw);
    return before;
}

BOOL GetScrollRange(HWND hwnd, int bar, int* min, int* max)
{
    SCROLLINFO si{sizeof si, SIF_RANGE, 0, 0, 0, 0, 0};
    BOOL ok = GetScrollInfo(hwnd, bar, &si);
    if (min)
        *min = ok ? si.nMin : 0;
    if (max)
        *max = ok ? si.nMax : 0;
    return ok;
}

BOOL SetScrollRange(HWND hwnd, int bar, int min, int max, BOOL redraw)
{
    {
        // Looked up first because SetScrollInfo returns 0 both for a missing bar and for position
        // 0.
        Lock lk(barMutex);
        if (!barOf(hwnd, bar))
            return FALSE;
    }
    SCROLLINFO si{sizeof si, SIF_RANGE, min, max, 0, 0, 0};
    SetScrollInfo(hwnd, bar, &si, redraw);
    return TRUE;
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show)
{
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (bar == SB_CTL) {
        if (!isScrollBarControl(hwnd))
            return FALSE;
        ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE);
        return TRUE;
    }
    // SB_BOTH changes both styles in one step, so the client area is laid out once. Any other
    // unknown bar value gives 0 and fails.
    DWORD styles = bar == SB_BOTH ? (WS_HSCROLL | WS_VSCROLL) : bar == SB_HORZ ? WS_HSCROLL : bar == SB_VERT ? WS_VSCROLL : 0;
    if (!styles)
        return FALSE;
    if (show)
        setBarStyles(hwnd, styles, 0);
    else
        setBarStyles(hwnd, 0, styles);
    return TRUE;
}

BOOL EnableScrollBar(HWND hwnd, int bar, UINT arrows)
{
    bool changed = false;
    {
        Lock lk(barMutex);
        // SB_BOTH stands for the window's two own bars and not for a control; any other value
        // matches just itself.
        for (int one : {SB_HORZ, SB_VERT, SB_CTL}) {
            if (!(one == bar || (bar == SB_BOTH && one != SB_CTL)))
                continue;
            Bar* b = barOf(hwnd, one);
            if (!b)
                continue;
            changed = changed || b->disabled != (arrows & ESB_DISABLE_BOTH);
            b->disabled = arrows & ESB_DISABLE_BOTH;
        }
    }
    if (changed)
        redrawBar(hwnd, bar == SB_BOTH ? SB_HORZ : bar);
    return changed ? TRUE : FALSE;
}

int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scrollRect, const RECT* clipRect, void*, RECT* updateRect,
                   UINT flags)
{
    RECT client;
    if (!GetClientRect(hwnd, &client))
        return 0;
    RECT area = scrollRect ? *scrollRect : client;
    if (clipRect)
        area = RECT{std::max(area.left, clipRect->left), std::max(area.top, clipRect->top),
                    std::min(area.right, clipRect->right), std::min(area.bottom, clipRect->bottom)};
    // What scrolls is the part common to the scroll rectangle, the clip rectangle and the client
    // area. It may come out empty or inverted, which the size test below catches.
    area = RECT{std::max(area.left, client.left), std::max(area.top, client.top), std::min(area.right, client.right),
                std::min(area.bottom, client.bottom)};
    if (flags & SW_SCROLLCHILDREN)
        for (HWND c : platform::childWindows(hwnd)) {
            RECT r;
            // GetWindowRect answers in screen coordinates while MoveWindow takes a child's
            // position in the parent's client coordinates, hence the conversion.
            GetWindowRect(c, &r);
            POINT p{r.left, r.top};
            ScreenToClient(hwnd, &p);
            MoveWindow(c, p.x + dx, p.y + dy, r.right - r.left, r.bottom - r.top, TRUE);
        }
    RECT uncovered{0, 0, 0, 0};
    if (area.right > area.left && area.bottom > area.top && (dx || dy)) {
        // Pixels are moved only if part of the area stays inside it and the window is visible.
        // Otherwise, or when the host reports that it could not move them, the whole area counts
        // as uncovered.
        bool moved = std::abs(dx) < area.right - area.left && std::abs(dy) < area.bottom - area.top &&
                     IsWindowVisible(hwnd) && platform::windowHost().scrollPixels(hwnd, area, dx, dy);
        if (!moved) {
            uncovered = area;
        } else {
            // The strips the moved pixels left; both axes at once uncover their bounding box.
            uncovered = area;
            // For an area from 0 to 100, dx = 20 uncovers 0..20 and dx = -20 uncovers 80..100.
            if (dx && !dy) {
                if (dx > 0)
                    uncovered.right = area.left + dx;
                else
                    uncovered.left = area.right + dx;
            } else if (dy && !dx) {
                if (dy > 0)
                    uncovered.bottom = area.top + dy;
                else
                    uncovered.top = area.bottom + dy;
            }
        }
    }
    if (updateRect)
        *updateRect = uncovered;
    bool empty = uncovered.right <= uncovered.left || uncovered.bottom <= uncovered.top;
    if (!empty && (flags & SW_INVALIDATE))
        InvalidateRect(hwnd, &uncovered, (flags & SW_ERASE) ? TRUE : FALSE);
    return empty ? NULLREGION : SIMPLEREGION;
}

// ---- Geometry and mouse --------------------------------------------------------------------------

namespace platform {

// Gives the strip in window coordinates, with the client area at the origin. A window of 200 x 100
// with a client area of 184 x 84 has its vertical bar at x 184..200, y 0..84 and its horizontal
// one at x 0..184, y 84..100; the corner belongs to neither.
bool scrollBarRect(HWND hwnd, int bar, RECT& out)
{
    DWORD style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
    if ((bar != SB_HORZ && bar != SB_VERT) || !(style & barStyle(bar)) || (style & WS_MINIMIZE))
        return false;
    RECT w, c;
    if (!GetWindowRect(hwnd, &w) || !GetClientRect(hwnd, &c))
        return false;
    int width = w.right - w.left, height = w.bottom - w.top;
    if (bar == SB_VERT)
        out = RECT{c.right, 0, width, c.bottom};
    else
        out = RECT{0, c.bottom, c.right, height};
    return out.right > out.left && out.bottom > out.top;
}

ScrollBarLook scrollBarLook(HWND hwnd, int bar, int length, int thickness)
{
    ScrollBarLook look;
    Lock lk(barMutex);
    Bar* b = barOf(hwnd, bar);
    if (!b)
        return look;
    look.vertical = isVertical(hwnd, bar);
    look.enabled = b->disabled != ESB_DISABLE_BOTH && IsWindowEnabled(hwnd);
    // On a bar shorter than two full arrows they share the length: 20 long and 16 thick gives
    // arrows of 10 and leaves no track.
    look.arrow = std::min(thickness, length / 2);
    // A dragged thumb is shown where the mouse has it, even if the window has not taken over that
    // position.
    int shown = tracking.hwnd == hwnd && tracking.bar == bar && tracking.kind == Tracking::Thumb ? b->trackPos : b->pos;
    if (look.enabled)
        thumbOf(*b, shown, length, look.arrow, look.thumbStart, look.thumbLength);
    bool held = tracking.hwnd == hwnd && tracking.bar == bar;
    look.pressedFirst = held && tracking.kind == Tracking::First;
    look.pressedLast = held && tracking.kind == Tracking::Last;
    return look;
}

// Takes a point measured from the bar's own start. The state changes under the lock; the resulting
// notifications go out after it is released. Returns true when the message is used up, which
// includes presses on a disabled bar.
bool scrollBarMouse(HWND hwnd, int bar, UINT msg, POINT point)
{
    int length, thickness;
    if (!barExtent(hwnd, bar, length, thickness))
        return false;
    bool vertical = isVertical(hwnd, bar);
    int along = vertical ? point.y : point.x;
    WORD code = SB_ENDSCROLL;
    int sendPos = 0;
    bool doSend = false, endScroll = false;
    {
        Lock lk(barMutex);
        Bar* b = barOf(hwnd, bar);
        if (!b)
            return false;
        ScrollBarLook look = scrollBarLook(hwnd, bar, length, thickness);
        bool mine = tracking.hwnd == hwnd && tracking.bar == bar;
        if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK) {
            if (!look.enabled)
                return true;
            tracking = Tracking{hwnd, bar, Tracking::None, 0};
            if (along < look.arrow) {
                tracking.kind = Tracking::First;
                code = SB_LINEUP;
            } else if (along >= length - look.arrow) {
                tracking.kind = Tracking::Last;
                code = SB_LINEDOWN;
            } else if (look.thumbLength && along < look.thumbStart) {
                tracking.kind = Tracking::PageBefore;
                code = SB_PAGEUP;
            } else if (look.thumbLength && along >= look.thumbStart + look.thumbLength) {
                tracking.kind = Tracking::PageAfter;
                code = SB_PAGEDOWN;
            } else if (look.thumbLength) {
                tracking.kind = Tracking::Thumb;
                // Remembering where the thumb was gripped keeps it from jumping to the pointer on
                // the first move.
                tracking.grab = along - look.thumbStart;
                b->trackPos = b->pos;
                redrawBar(hwnd, bar);
                return true;
            } else {
                return true;
            }
            doSend = true;
        } else if (msg == WM_MOUSEMOVE && mine && tracking.kind == Tracking::Thumb) {
            int start, size;
            thumbOf(*b, b->pos, length, look.arrow, start, size);
            int room = length - 2 * look.arrow - size;
            int positions = maxPosition(*b) - b->min;
            int now = b->min;
            // Inverse of thumbOf, rounded to the nearest position. In the example there, a thumb
            // gripped at offset 4 with the mouse at 95 gives (75 * 91 + 76) / 152 = 45.
            if (room > 0 && positions > 0)
                now = b->min + static_cast<int>((static_cast<long long>(along - tracking.grab - look.arrow) * positions +
                                                 room / 2) / room);
            now = std::clamp(now, b->min, maxPosition(*b));
            // Moves within the same position send nothing, so the window hears only of real
            // changes.
            if (now == b->trackPos)
                return true;
            b->trackPos = now;
            code = SB_THUMBTRACK;
            sendPos = now;
            doSend = true;
        } else if (msg == WM_LBUTTONUP && mine) {
            if (tracking.kind == Tracking::Thumb) {
                code = SB_THUMBPOSITION;
                sendPos = b->trackPos;
                doSend = true;
            }
            endScroll = true;
            // Cleared before the notifications go out, so when the handler of SB_THUMBPOSITION
            // calls SetScrollInfo, the track position follows the new position again.
            tracking = Tracking{};
        } else {
            // A move is used up only while this bar is held; other messages on the bar are
            // swallowed.
            return mine || msg != WM_MOUSEMOVE;
        }
    }
    if (doSend)
        send(hwnd, bar, code, sendPos);
    if (endScroll) {
        send(hwnd, bar, SB_ENDSCROLL, 0);
        // The handler may have destroyed the window, so it is checked again before painting.
        if (IsWindow(hwnd))
            redrawBar(hwnd, bar);
    } else if (code == SB_THUMBTRACK || msg == WM_LBUTTONDOWN) {
        redrawBar(hwnd, bar);
    }
    return true;
}

HWND scrollBarTracking(int& bar)
{
    Lock lk(barMutex);
    // A window can vanish while its bar is held; forgetting the hold here keeps later mouse input
    // from going to a dead handle.
    if (tracking.hwnd && !IsWindow(tracking.hwnd))
        tracking = Tracking{};
    // With nothing held this is 0, the same value as SB_HORZ, so test the returned handle first.
    bar = tracking.bar;
    return tracking.hwnd;
}

// Handles can be reused, and a record left behind would give a new window the old range and
// position.
void dropScrollBars(HWND hwnd)
{
    Lock lk(barMutex);
    for (int b : {SB_HORZ, SB_VERT, SB_CTL})
        bars().erase(std::make_pair(hwnd, b));
    if (tracking.hwnd == hwnd)
        tracking = Tracking{};
}

} // namespace platform
