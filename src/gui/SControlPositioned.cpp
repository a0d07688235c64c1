/*
 * Makes a child control at a design rectangle and ties it to its parent's size. createCtrl scales
 * the rectangle, resolves values counted from the parent's far edges, creates the window, lets a
 * stored position override the place and then initialises the anchor from wherever the window
 * ended up, so the order of these steps matters. The positioning messages show or remove a helper
 * window over the control; on removal the anchor is set up again from the current place.
 */
#include "SControlPositioned.h"

#include "SApplication.h"
#include "SPositioningWnd.h"
#include "SResources.h"
#include "SStringList.h"
#include "WindowCore.h"

#include <cmath>

SControlPositioned::SControlPositioned()
{
    controlKind = 3;
    rect.width = 80;
    rect.height = 20;
}

SControlPositioned::~SControlPositioned()
{
    delete positioner;
}

int SControlPositioned::createCtrl(SWindow* parentWindow, const SString& text, int x, int y, int width, int height,
                                   int anchorFlags)
{
    rect.x = x;
    rect.y = y;
    if (width != KEEP)
        rect.width = width;
    if (height != KEEP)
        rect.height = height;
    SRect r = rect;
    return createCtrl(parentWindow, text, r, anchorFlags);
}

int SControlPositioned::createCtrl(SWindow* parentWindow, const SString& text, SRect r, int anchorFlags)
{
    id = controlId;
    anchor.flags = anchorFlags;
    if (scaleWithApplication) {
        double f = SApplication::instance().getScaleFactor();
        // Truncation goes toward zero: at a factor of 1.25 an x of -30 becomes -37 (from -37.5).
        r.x = static_cast<int>(std::trunc(r.x * f));
        r.y = static_cast<int>(std::trunc(r.y * f));
        r.width = static_cast<int>(std::trunc(r.width * f));
        r.height = static_cast<int>(std::trunc(r.height * f));
    }
    // Taken after scaling but before negative values are resolved, so the key built from it does
    // not change with the parent's size.
    designRect = r;
    if (parentWindow) {
        SSize client = parentWindow->getClientSize();
        if (r.x < 0)
            r.x = client.width + r.x;
        if (r.y < 0)
            r.y = client.height + r.y;
        // Needs the x resolved above: in a client area 400 wide, x 10 and width -10 give 400 - 10
        // - 10 = 380, which leaves 10 free at the right.
        if (r.width < 0)
            r.width = client.width - r.x + r.width;
        if (r.height < 0)
            r.height = client.height - r.y + r.height;
    }
    rect = r;
    title = text;
    loadStyle();
    if (!createWindow(parentWindow))
        return controlId;
    device.selectFont();   // makes the font object when there is none yet
    sendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(device.getFont()), TRUE);
    loadCtrlPos();
    if (parentWindow) {
        SRect mine = getWindowRect(false);
        anchor.deriveFlags(parentWindow->getClientRect(), mine);
        anchor.init(mine, parentWindow->getClientSize());
    }
    onCtrlCreated();
    show(SW_SHOW);
    return controlId;
}

SString SControlPositioned::positionKey(const SRect& r) const
{
    SString key;
    key.append(getClassName());
    key += ",";
    key += r.toText(",");
    return key;
}

void SControlPositioned::loadCtrlPos()
{
    if (!parent)
        return;
    SFileIni& positions = SResources::instance().getControlPositions();
    SString section;
    section.append(parent->getClassName());
    // The design rectangle is looked up first; the rectangle with its negative values resolved
    // serves as the second key.
    SString value = positions.getValue(section, positionKey(designRect), "");
    if (value.isEmpty())
        value = positions.getValue(section, positionKey(rect), "");
    if (value.isEmpty())
        return;
    // Pads a short entry with separators before the split, since four pieces are read by index
    // below.
    value += ",,,";
    SStringList pieces;
    pieces.split(value, ",");
    SRect stored(pieces.getAt(0).toInt(), pieces.getAt(1).toInt(), pieces.getAt(2).toInt(), pieces.getAt(3).toInt());
    stored.moveInto(parent->getClientRect(), true);
    move(stored, true);
}

LRESULT SControlPositioned::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int handled, LRESULT result)
{
    if (handle && hwnd == handle) {
        if (msg == WM_POSITIONING_OFF)
            hidePositioner();
        else if (msg == WM_POSITIONING_ON)
            showPositioner();
    }
    return SControl::windowProc(hwnd, msg, wParam, lParam, handled, result);
}

void SControlPositioned::showPositioner()
{
    if (!parent || !positioningAllowed)
        return;
    // A second switch-on replaces the helper window instead of leaking the first one.
    delete positioner;
    positioner = new SPositioningWnd;
    positioner->designRect = designRect;
    positioner->attach(this);
    positioner->create(parent);
    show(SW_SHOW);
    BringWindowToTop(positioner->getHandle());
}

void SControlPositioned::hidePositioner()
{
    if (!parent)
        return;
    delete positioner;
    positioner = nullptr;
    // The anchor starts again from the place the user chose.
    anchor.flags &= ~SAnchor::INITIALISED;
    anchor.deriveFlags(parent->getWindowRect(false), getWindowRect(false));
    applyAnchors(parent->getClientSize());
}
