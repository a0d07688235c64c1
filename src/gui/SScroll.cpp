/*
 * Keeps a window's scroll bars, the drawing offset of its device and the places of its child
 * windows in step. A scroll request is turned into a new position, written to the bar and read
 * back, and the difference goes to move(), which shifts offset, children and picture. The content
 * size sets the range and the client size the page; when either makes Windows change the position,
 * follow() carries the change over. The bar holds the valid position, and the device offset the
 * one last applied.
 */
#include "SScroll.h"

#include "SApplication.h"
#include "SError.h"
#include "SWindow.h"
#include "ScrollBars.h"
#include "WindowCore.h"

#include <cstdlib>

namespace {

constexpr int kFixedHorizontally = 1;   // window flags: stays when the parent scrolls
constexpr int kFixedVertically = 2;
constexpr int kGraphicsAdvanced = 2;    // map modes counting y upwards

} // namespace

// ---- Bars ------------------------------------------------------------------------------------------

HWND SScroll::barWindow(bool vertical, int& bar) const
{
    // A separate bar control has priority while its window exists, and is then addressed by its
    // own handle with SB_CTL. Otherwise the owner's built-in bar is used; the result is null
    // without an owner.
    SWindow* control = vertical ? verticalBar : horizontalBar;
    if (control && control->isWindow()) {
        bar = SB_CTL;
        return control->getHandle();
    }
    bar = vertical ? SB_VERT : SB_HORZ;
    return owner ? owner->getHandle() : nullptr;
}

bool SScroll::readBar(bool vertical, SCROLLINFO& info) const
{
    int bar;
    HWND hwnd = barWindow(vertical, bar);
    info.cbSize = sizeof(SCROLLINFO);
    return hwnd && GetScrollInfo(hwnd, bar, &info);
}

int SScroll::writeBar(bool vertical, SCROLLINFO info, bool redraw)
{
    int bar;
    HWND hwnd = barWindow(vertical, bar);
    if (!hwnd)
        return 0;
    info.cbSize = sizeof(SCROLLINFO);
    // Windows then greys the bar when the page covers the whole range, instead of removing it.
    // info is a copy, so the caller's mask stays unchanged.
    if (!autoHide)
        info.fMask |= SIF_DISABLENOSCROLL;
    return SetScrollInfo(hwnd, bar, &info, redraw ? TRUE : FALSE);
}

bool SScroll::showBar(bool vertical, bool show)
{
    if (!owner || !owner->isWindow()) {
        SString text("SScroll::");
        text += vertical ? "showBarVert" : "showBarHor";
        text += "(..) kann nur auf ein existierendes Fenster angewendet werden.\r\nBitte f\xFChren Sie zuerst create(...) aus.";
        SError::instance().messageBox(text, 0, SError::kCaption, MB_ICONERROR);
        return false;
    }
    int bar;
    HWND hwnd = barWindow(vertical, bar);
    bool ok = ShowScrollBar(hwnd, bar, show ? TRUE : FALSE) != FALSE;
    // onScroll() ignores requests for an axis whose flag is not set, so the flag follows only a
    // successful call.
    if (ok)
        (vertical ? shownVert : shownHor) = show ? 1 : 0;
    return ok;
}

bool SScroll::showBarHor(bool show)
{
    return showBar(false, show);
}

bool SScroll::showBarVert(bool show)
{
    return showBar(true, show);
}

void SScroll::enableBarHor(bool enable)
{
    int bar;
    if (HWND hwnd = barWindow(false, bar))
        EnableScrollBar(hwnd, bar, enable ? ESB_ENABLE_BOTH : ESB_DISABLE_BOTH);
}

void SScroll::enableBarVert(bool enable)
{
    int bar;
    if (HWND hwnd = barWindow(true, bar))
        EnableScrollBar(hwnd, bar, enable ? ESB_ENABLE_BOTH : ESB_DISABLE_BOTH);
}

void SScroll::setBarControls(SWindow* horizontal, SWindow* vertical)
{
    // The pointers are borrowed and have to stay valid while set; null returns to the built-in
    // bar. Range and page are not carried over to the new bar here.
    horizontalBar = horizontal;
    verticalBar = vertical;
}

// ---- Requests -----------------------------------------------------------------------------------

int SScroll::stepAmount(int step, bool vertical, UINT page) const
{
    int content = vertical ? contentHeight : contentWidth;
    unsigned magnitude = static_cast<unsigned>(std::abs(step));
    // A positive step is an amount in scroll units, a negative one a percentage of the page: -10
    // with a page of 300 gives 30. Without content or page the bare number is used, so -10 then
    // gives 10.
    if (step < 0 && content > 0 && page != 0)
        return static_cast<int>(magnitude * page / 100u);
    return static_cast<int>(magnitude);
}

void SScroll::onHScroll(WPARAM request)
{
    onScroll(false, request);
}

void SScroll::onVScroll(WPARAM request)
{
    onScroll(true, request);
}

void SScroll::onScroll(bool vertical, WPARAM request)
{
    if (!(vertical ? shownVert : shownHor))
        return;
    bool repaint = repaintAll != 0;
    SCROLLINFO info{};
    // The thumb position is read from the bar because the request itself carries only 16 bits of
    // it.
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
    if (!readBar(vertical, info))
        return;
    int old = info.nPos;
    int pos = old;
    switch (LOWORD(request)) {
    case SB_LINEUP:
        pos -= stepAmount(lineStep, vertical, info.nPage);
        break;
    case SB_LINEDOWN:
        pos += stepAmount(lineStep, vertical, info.nPage);
        break;
    case SB_PAGEUP:
        pos -= stepAmount(pageStep, vertical, info.nPage);
        break;
    case SB_PAGEDOWN:
        pos += stepAmount(pageStep, vertical, info.nPage);
        break;
    case SB_THUMBPOSITION:
        // The end of a drag forces a full repaint, while the tracking steps below do not ask for
        // one, which keeps dragging quick.
        pos = info.nTrackPos;
        repaint = true;
        break;
    case SB_THUMBTRACK:
        pos = info.nTrackPos;
        repaint = false;
        break;
    case SB_TOP:
        pos = info.nMin;
        break;
    case SB_BOTTOM:
        pos = info.nMax;
        break;
    default:
        return;
    }
    SCROLLINFO write{};
    write.fMask = SIF_POS;
    write.nPos = pos;
    writeBar(vertical, write, true);
    SCROLLINFO back{};
    back.fMask = SIF_POS;
    // Windows limits the position to the maximum less the page plus one. With a range of 0 to 1000
    // and a page of 300, SB_BOTTOM writes 1000 and reads back 701, and only the real distance may
    // be scrolled.
    if (readBar(vertical, back))
        pos = back.nPos;
    // With noScreenScroll at 0 the picture is shifted and repainted only on request; at 1 it is
    // only repainted; other values do both.
    if (pos != old && owner)
        move(vertical, old, pos, noScreenScroll != 1, repaint || noScreenScroll != 0);
    else if (LOWORD(request) == SB_THUMBPOSITION && owner)
        owner->invalidate();   // the end of a drag whose last track already reached the place
}

void SScroll::move(bool vertical, int from, int to, bool screenScroll, bool repaint)
{
    SDevice& device = owner->getDevice();
    int distance;
    if (vertical) {
        // The distance is in pixels and points the way the content moves. From 100 to 130 at one
        // pixel per unit it is -30, so the content goes up.
        distance = device.logicalToDeviceY(from) - device.logicalToDeviceY(to);
        // In this mode y grows upwards, so the sign has to be turned to match window coordinates.
        if (device.getGraphicsMode() == kGraphicsAdvanced)
            distance = -distance;
        device.setOffset(-2, to);
    } else {
        distance = device.logicalToDeviceX(from) - device.logicalToDeviceX(to);
        device.setOffset(to, -2);
    }
    HWND hwnd = owner->getHandle();
    // The offset is already set by now; without a window there is just nothing to shift on the
    // screen.
    if (!hwnd)
        return;
    // The children move with the content unless fixed on this axis; a child without a
    // window object of the framework moves like the others.
    SApplication& app = SApplication::instance();
    int fixedBit = vertical ? kFixedVertically : kFixedHorizontally;
    for (HWND c = GetWindow(hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (!IsWindow(c))
            continue;
        SWindow* child = app.findWindow(c);
        if (child && (child->windowFlags & fixedBit))
            continue;
        RECT r;
        GetWindowRect(c, &r);
        // GetWindowRect() gives screen coordinates, but MoveWindow() expects a child's place in
        // the client area of its parent.
        POINT p{r.left, r.top};
        ScreenToClient(hwnd, &p);
        if (vertical)
            p.y += distance;
        else
            p.x += distance;
        MoveWindow(c, p.x, p.y, r.right - r.left, r.bottom - r.top, TRUE);
    }
    if (screenScroll) {
        RECT client;
        GetClientRect(hwnd, &client);
        // The children were moved above, so SW_SCROLLCHILDREN is left out; with it they would move
        // twice. The uncovered strip is invalidated and gets painted with the new offset.
        ScrollWindowEx(hwnd, vertical ? 0 : distance, vertical ? distance : 0, nullptr, &client, nullptr, nullptr,
                       SW_INVALIDATE | SW_ERASE);
    }
    if (repaint)
        owner->invalidate();
}

// ---- Content, ranges, positions --------------------------------------------------------------------

void SScroll::setContentWidth(int width)
{
    if (width == contentWidth)
        return;
    contentWidth = width;
    // The range is set first, since the page that follows is measured against it when Windows
    // limits the position.
    setRange(false, 0, width, true);
    updatePages();
}

void SScroll::setContentHeight(int height)
{
    if (height == contentHeight)
        return;
    contentHeight = height;
    setRange(true, 0, height, true);
    updatePages();
}

void SScroll::update()
{
    // Applies known sizes again, which the two setters skip when the size is unchanged. An axis
    // with content 0 is left alone.
    if (!owner || (!contentWidth && !contentHeight))
        return;
    if (contentWidth)
        setRange(false, 0, contentWidth, true);
    if (contentHeight)
        setRange(true, 0, contentHeight, true);
    updatePages();
}

void SScroll::updatePages()
{
    if (!owner)
        return;
    SSize client = owner->getClientSize();
    SDevice& device = owner->getDevice();
    for (bool vertical : {false, true}) {
        if (!(vertical ? contentHeight : contentWidth))
            continue;
        int page = vertical ? std::abs(device.deviceToLogicalY(client.height)) - device.getOffsetY()
                            : std::abs(device.deviceToLogicalX(client.width) - device.getOffsetX());
        SCROLLINFO info{};
        info.fMask = SIF_PAGE;
        // An unchanged page is not written again, which spares a redraw of the bar.
        if (!readBar(vertical, info) || info.nPage == static_cast<UINT>(page))
            continue;
        info.fMask = SIF_PAGE;
        // A negative page would turn into a huge number in the unsigned field.
        info.nPage = static_cast<UINT>(std::max(page, 0));
        writeBar(vertical, info, true);
        // A larger page may pull the position back.
        follow(vertical);
    }
}

void SScroll::setRange(bool vertical, int min, int max, bool redraw)
{
    SCROLLINFO info{};
    info.fMask = SIF_RANGE;
    info.nMin = min;
    info.nMax = max;
    writeBar(vertical, info, redraw);
    // A narrower range can make Windows pull the position back without sending a scroll request,
    // so the offset has to be compared here.
    follow(vertical);
}

void SScroll::follow(bool vertical)
{
    if (!owner)
        return;
    SCROLLINFO info{};
    info.fMask = SIF_POS;
    if (!readBar(vertical, info))
        return;
    SDevice& device = owner->getDevice();
    int offset = vertical ? device.getOffsetY() : device.getOffsetX();
    // The offset is the position last applied. If the bar now says otherwise, children and offset
    // are moved by the difference and the whole window is repainted instead of shifted.
    if (info.nPos != offset)
        move(vertical, offset, info.nPos, false, true);
}

void SScroll::setRangeHor(int min, int max, bool redraw)
{
    setRange(false, min, max, redraw);
}

void SScroll::setRangeVert(int min, int max, bool redraw)
{
    setRange(true, min, max, redraw);
}

void SScroll::setPos(bool vertical, int pos, bool redraw)
{
    if (!owner || !owner->isWindow())
        return;
    // -1 means the end. In a range of 0 to 500 with a page of 100 this asks for 500, and Windows
    // settles on 401.
    if (pos == -1)
        pos = (vertical ? getRangeVert() : getRangeHor()).max;
    SCROLLINFO info{};
    info.fMask = SIF_POS;
    info.nPos = pos;
    writeBar(vertical, info, redraw);
    // The position is read back because Windows may have limited it; the offset has to agree with
    // the bar, not with the wish.
    int now = vertical ? getPosVert() : getPosHor();
    if (vertical)
        owner->getDevice().setOffset(-2, now);
    else
        owner->getDevice().setOffset(now, -2);
    if (redraw)
        owner->invalidate();
}

void SScroll::setPosHor(int pos, bool redraw)
{
    setPos(false, pos, redraw);
}

void SScroll::setPosVert(int pos, bool redraw)
{
    setPos(true, pos, redraw);
}

int SScroll::getPosHor()
{
    SCROLLINFO info{};
    info.fMask = SIF_POS;
    // 0 also stands for a bar that cannot be read, so it does not prove that one exists.
    return readBar(false, info) ? info.nPos : 0;
}

int SScroll::getPosVert()
{
    SCROLLINFO info{};
    info.fMask = SIF_POS;
    return readBar(true, info) ? info.nPos : 0;
}

SRange SScroll::getRangeHor()
{
    SCROLLINFO info{};
    info.fMask = SIF_RANGE;
    // An unreadable bar yields the empty range 0 to 0, so setPos() with -1 then asks for 0.
    return readBar(false, info) ? SRange(info.nMin, info.nMax) : SRange(0, 0);
}

SRange SScroll::getRangeVert()
{
    SCROLLINFO info{};
    info.fMask = SIF_RANGE;
    return readBar(true, info) ? SRange(info.nMin, info.nMax) : SRange(0, 0);
}
