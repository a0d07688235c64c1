/*
 * Turns reports of the mouse position into single leave and hover messages for the windows that
 * asked for them. TrackMouseEvent stores a request, noteMouseTarget updates or ends it on each
 * report, and a timer that runs hoverDue posts the hover. They share the tracked map and
 * mouseWindow under trackMutex. An entry goes when its last flag is served or cancelled, or when
 * the mouse is reported elsewhere.
 */
#include "MouseTracking.h"

#include "WindowCore.h"

#include <map>
#include <mutex>

namespace {

struct Tracked {
    DWORD flags = 0;
    DWORD hoverTime = 400;
    UINT_PTR hoverTimer = 0;
    POINT at{0, 0};
};

std::mutex trackMutex;
std::map<HWND, Tracked> tracked;
HWND mouseWindow = nullptr;

constexpr DWORD defaultHoverMs = 400;

// The hover timer of a tracked window fell due: one WM_MOUSEHOVER.
void hoverDue(HWND, UINT, UINT_PTR id, DWORD)
{
    // SetTimer repeats until killed, so this makes the hover a single event.
    KillTimer(nullptr, id);
    POINT at{};
    HWND hwnd = nullptr;
    {
        std::lock_guard<std::mutex> lock(trackMutex);
        // The timer belongs to no window, so its id is the only link to the request. No match
        // means the request was dropped or re-armed in the meantime.
        for (auto& [h, t] : tracked)
            if (t.hoverTimer == id) {
                hwnd = h;
                break;
            }
        if (!hwnd)
            return;
        Tracked& t = tracked[hwnd];
        t.hoverTimer = 0;
        t.flags &= ~TME_HOVER;
        // Copied out because the erase below ends the entry and the message is posted after the
        // lock is released.
        at = t.at;
        if (!t.flags)
            tracked.erase(hwnd);
    }
    if (IsWindow(hwnd))
        PostMessageA(hwnd, WM_MOUSEHOVER, 0, MAKELPARAM(static_cast<WORD>(at.x), static_cast<WORD>(at.y)));
}

void armHover(Tracked& t)
{
    // Stops the old timer first, so a window has at most one hover timer.
    if (t.hoverTimer)
        KillTimer(nullptr, t.hoverTimer);
    t.hoverTimer = SetTimer(nullptr, 0, t.hoverTime, hoverDue);
}

} // namespace

BOOL TrackMouseEvent(TRACKMOUSEEVENT* request)
{
    if (!request || !IsWindow(request->hwndTrack)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(trackMutex);
    if (request->dwFlags & TME_CANCEL) {
        auto it = tracked.find(request->hwndTrack);
        if (it != tracked.end()) {
            // Clears only the kinds named: TME_CANCEL with TME_HOVER leaves a leave request in
            // place. Cancelling for an untracked window still succeeds.
            it->second.flags &= ~(request->dwFlags & (TME_HOVER | TME_LEAVE));
            if (!(it->second.flags & TME_HOVER) && it->second.hoverTimer) {
                KillTimer(nullptr, it->second.hoverTimer);
                it->second.hoverTimer = 0;
            }
            if (!it->second.flags)
                tracked.erase(it);
        }
        return TRUE;
    }
    Tracked& t = tracked[request->hwndTrack];
    t.flags |= request->dwFlags & (TME_HOVER | TME_LEAVE);
    t.hoverTime = request->dwHoverTime == HOVER_DEFAULT || request->dwHoverTime == 0 ? defaultHoverMs
                                                                                       : request->dwHoverTime;
    if (t.flags & TME_HOVER)
        armHover(t);
    // Asking for a leave while the mouse is elsewhere gives it at once.
    if ((t.flags & TME_LEAVE) && mouseWindow != request->hwndTrack) {
        t.flags &= ~TME_LEAVE;
        PostMessageA(request->hwndTrack, WM_MOUSELEAVE, 0, 0);
        if (!t.flags)
            tracked.erase(request->hwndTrack);
    }
    return TRUE;
}

namespace platform {

void noteMouseTarget(HWND target, int x, int y)
{
    std::lock_guard<std::mutex> lock(trackMutex);
    mouseWindow = target;
    for (auto it = tracked.begin(); it != tracked.end();) {
        Tracked& t = it->second;
        // The mouse is not on this window, so its whole entry goes, a pending hover included. A
        // null target matches no entry and ends them all.
        if (it->first != target) {
            if (t.flags & TME_LEAVE)
                PostMessageA(it->first, WM_MOUSELEAVE, 0, 0);
            if (t.hoverTimer)
                KillTimer(nullptr, t.hoverTimer);
            it = tracked.erase(it);
            continue;
        }
        t.at = POINT{x, y};
        // With a 400 ms hover time, reports at 0 and 300 ms put the hover at about 700 ms.
        if (t.flags & TME_HOVER)
            armHover(t);   // the hover time counts from the last move
        ++it;
    }
}

} // namespace platform
