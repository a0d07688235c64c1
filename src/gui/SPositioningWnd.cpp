/*
 * Lets the user move and size a control by dragging a window that lies over it. attach() ties the
 * window to the control, a button press records the part hit and the starting place, and each
 * mouse move computes a new rectangle from that start and applies it to both windows. Parts are
 * numbered 1 for the body and 2 to 9 for the handles, and hit testing, cursors, dragging and
 * painting all rely on that numbering. A position message finally stores the place under a key
 * made of the control's class name and designRect.
 */
#include "SPositioningWnd.h"

#include "Gdi.h"
#include "SControlPositioned.h"
#include "SResources.h"
#include "WindowCore.h"

namespace {

constexpr COLORREF kOutside = 0xFF0000;
constexpr COLORREF kInside = 0x00FF00;

// The cursor of each handle part, 2..9.
int cursorOf(int part)
{
    // Opposite handles share a cursor; the side handles 5 and 9 take the default.
    switch (part) {
    case 2:
    case 6:
        return IDC_SIZENWSE;
    case 3:
    case 7:
        return IDC_SIZENS;
    case 4:
    case 8:
        return IDC_SIZENESW;
    default:
        return IDC_SIZEWE;
    }
}

} // namespace

SPositioningWnd::SPositioningWnd()
{
    style = WS_CHILD | WS_VISIBLE;
    exStyle = WS_EX_TRANSPARENT | WS_EX_TOPMOST;
    className = "QOX_POSITION_WINDOW";
    device.setBackgroundColor(static_cast<COLORREF>(-1));
}

void SPositioningWnd::loadWindowPos()
{
    // No background: the control stays visible through the window.
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    device.setBackgroundColor(static_cast<COLORREF>(-1));
}

void SPositioningWnd::attach(SControlPositioned* positioned)
{
    control = positioned;
    rect = positioned->getWindowRect(false);
    minimumSize = SSize(10, 10);
    // Three handles have to fit along each edge, so a control 30 wide gets handles 10 wide. The
    // sizes only shrink here and are not restored by a later attach().
    if (rect.width < 3 * handleWidth)
        handleWidth = rect.width / 3;
    if (rect.height < 3 * handleHeight)
        handleHeight = rect.height / 3;
}

SRect SPositioningWnd::handleRect(int part) const
{
    int w = rect.width, h = rect.height;
    // Once the window exists its live client size counts, so the handles follow during a drag.
    // Before that the rectangle from attach() is used.
    if (handle) {
        RECT c;
        GetClientRect(handle, &c);
        w = c.right;
        h = c.bottom;
    }
    // Parts not named below stay at the left or top edge. With a width of 100 and handles of 12,
    // the three columns start at 0, 44 and 88.
    int x = 0, y = 0;
    if (part == 3 || part == 7)
        x = (w - handleWidth) / 2;
    else if (part == 4 || part == 5 || part == 6)
        x = w - handleWidth;
    if (part == 5 || part == 9)
        y = (h - handleHeight) / 2;
    else if (part == 6 || part == 7 || part == 8)
        y = h - handleHeight;
    return SRect(x, y, handleWidth, handleHeight);
}

int SPositioningWnd::hitPart(const SPoint& point) const
{
    for (int part = 2; part <= 9; ++part)
        if (handleRect(part).contains(point))
            return part;
    return 1;
}

int SPositioningWnd::snap(int value) const
{
    // The high bit tells that the key is down at present.
    if (GetKeyState(VK_LSHIFT) & 0x8000)
        return value;
    // The division cuts towards zero: 27 becomes 20, and -7 becomes 0.
    return grid * (value / grid);
}

void SPositioningWnd::onLButtonDown(int keys, int x, int y)
{
    dragPart = hitPart(SPoint(x, y));
    dragStartPoint = SPoint(x, y);
    dragStartRect = getWindowRect(false);
    // With the capture the moves keep arriving when the pointer leaves this small window.
    SetCapture(handle);
    setCursor(IDC_HAND);
}

void SPositioningWnd::onMouseMove(int keys, int x, int y)
{
    // Ends a drag whose button release did not reach this window.
    if (!(keys & MK_LBUTTON))
        dragPart = 0;
    if (dragPart)
        drag(x, y);
    int cursorId = IDC_SIZEALL;
    if (dragPart) {
        cursorId = IDC_HAND;
    } else {
        for (int part = 2; part <= 9; ++part)
            if (handleRect(part).contains(SPoint(x, y)))
                cursorId = cursorOf(part);
    }
    setCursor(cursorId);
    // Only the first move after entering recolours the handles; onMouseLeave() clears the flag
    // again.
    if (!mouseOver) {
        frameColor = kInside;
        mouseOver = 1;
        trackMouse(true, false);
        invalidate();
    }
}

void SPositioningWnd::drag(int x, int y)
{
    SRect cur = getWindowRect(false);
    const SRect& start = dragStartRect;
    // x and y are relative to a window that itself moves during the drag, so its origin is added
    // on both sides. Pressed at 5 in a window at 100, with the pointer now at 8 and the window at
    // 120, dx is 128 - 105 = 23.
    int dx = (x + cur.x) - (dragStartPoint.x + start.x);
    int dy = (y + cur.y) - (dragStartPoint.y + start.y);
    if (!dx && !dy)
        return;
    // Each step starts from the rectangle at the button press, so the rounding of snap() does not
    // add up over many moves.
    SRect r = start;
    int part = dragPart;
    if (part == 1) {
        r.x = snap(r.x + dx);
        r.y = snap(r.y + dy);
    }
    if (part == 6 || part == 7 || part == 8)
        r.height = snap(r.height + dy);
    if (part == 2 || part == 3 || part == 4) {
        // With y 50, height 40 and dy -13, y snaps from 37 to 30 and the height becomes 60, so the
        // bottom remains at 90.
        r.y = snap(r.y + dy);
        r.height = start.y + start.height - r.y;   // the bottom edge stays
    }
    if (part == 2 || part == 8 || part == 9) {
        r.x = snap(r.x + dx);
        r.width = start.x + start.width - r.x;     // the right edge stays
    }
    if (part == 4 || part == 5 || part == 6)
        r.width = snap(r.width + dx);
    r.extendToSize(minimumSize);
    move(r, true);
    if (control)
        control->move(r, true);
    // cur was taken before the move, so the parent repaints the area just left.
    if (parent)
        parent->invalidateRect(cur);
}

void SPositioningWnd::onLButtonUp(int keys, int x, int y)
{
    dragPart = 0;
    ReleaseCapture();
}

void SPositioningWnd::onMouseLeave()
{
    dragPart = 0;
    frameColor = kOutside;
    invalidate();
    mouseOver = 0;
}

void SPositioningWnd::onPaint(SPainter& painter)
{
    // The cast below holds only for a screen device; other painters get no handles.
    if (painter.typeLetter != 's')
        return;
    SDevice& dev = static_cast<SDevice&>(painter);
    dev.setPen(handleOutlineColor, 1, PS_INSIDEFRAME);
    for (int part = 2; part <= 9; ++part)
        dev.rectangle(handleRect(part), handleOutlineColor, frameColor);
}

void SPositioningWnd::savePosition(const SString& section)
{
    if (!control)
        return;
    SString key;
    key.append(control->getClassName());
    key += ",";
    key += designRect.toText(",");
    SResources::instance().getControlPositions().setValue(section, key, getWindowRect(false).toText(","));
}

LRESULT SPositioningWnd::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int handled, LRESULT result)
{
    // lParam carries the section name as a C string. A call without a window handle is accepted as
    // meant for this window.
    if (msg == SControlPositioned::WM_WRITE_POSITION && (!hwnd || hwnd == handle)) {
        savePosition(SString(reinterpret_cast<const char*>(lParam)));
        handled = 1;
        result = 0;
    }
    // The base handling hands only the messages nobody handled to the default procedure,
    // so WM_CLOSE and the like act once.
    return SWindow::windowProc(hwnd, msg, wParam, lParam, handled, result);
}
