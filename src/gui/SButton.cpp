/*
 * Turns mouse clicks, keyboard presses and paint requests into calls on button objects. A keyboard
 * press arrives as WM_PRESS_BUTTON and is sent to the parent as an ordinary WM_COMMAND, so both
 * kinds of click end in onReflectedNotify and onClicked. The owner-drawn button adds two flags,
 * defaultButton and mouseOver, which its messages and mouse handlers change and which drawButton
 * reads at the next repaint. loadStyle supplies the colours, corner size and font that the drawing
 * uses.
 */
#include "SButton.h"

#include "SApplication.h"
#include "SResources.h"
#include "SStringList.h"
#include "WindowCore.h"

#include <cmath>

// ---- SButtonCtrl -------------------------------------------------------------------------------------

WNDPROC SButtonCtrl::classProc = nullptr;

SButtonCtrl::SButtonCtrl()
{
    className = "BUTTON";
}

// SendMessageA returns only after the parent has handled the click. The command carries 16 bits of
// the id, so ids must stay below 65536 to arrive unchanged.
void SButtonCtrl::click()
{
    if (!parent || !parent->handle)
        return;
    // With the button's window, as a click sends it, so that the button's own onClicked
    // runs for a press by keyboard too.
    SendMessageA(parent->handle, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(controlId), BN_CLICKED),
                 reinterpret_cast<LPARAM>(handle));
}

bool SButtonCtrl::visibleAndEnabled() const
{
    // Only the button's own style bits count; a hidden or disabled parent is not noticed here.
    DWORD s = getStyle();
    return (s & WS_VISIBLE) && !(s & WS_DISABLED);
}

int SButtonCtrl::onReflectedNotify(int code, NMHDR*)
{
    // BN_CLICKED is 0. The method returns 0 even after a click, so SControl::windowProc does not
    // mark the message as handled.
    if (code == 0)
        onClicked();
    return 0;
}

void SButtonCtrl::onCtrlCreated()
{
    subclass(classProc, subclassProc);
}

LRESULT SButtonCtrl::subclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT r = 0;
    // If the style has any bit of 0x0B (the value of BS_OWNERDRAW), the class procedure does not
    // get to erase the background; r stays 0 and the object still receives the message.
    bool ownerLook = (GetWindowLongA(hwnd, GWL_STYLE) & 0x0B) != 0;
    if (classProc && !(msg == WM_ERASEBKGND && ownerLook))
        r = CallWindowProcA(classProc, hwnd, msg, wParam, lParam);
    return passToObject(hwnd, msg, wParam, lParam, r);
}

LRESULT SButtonCtrl::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int handled, LRESULT result)
{
    if (handle && hwnd == handle && msg == WM_PRESS_BUTTON && visibleAndEnabled()) {
        if (lParam != 0 && lParam == controlId)
            click();
        else if (lParam == 0 && LOWORD(getStyle()) == BS_DEFPUSHBUTTON)
            click();
    }
    return SControlPredefined::windowProc(hwnd, msg, wParam, lParam, handled, result);
}

// ---- SButton ---------------------------------------------------------------------------------------------

SButton::SButton()
{
    style |= BS_OWNERDRAW;
}

LRESULT SButton::getState()
{
    return sendMessage(BM_GETSTATE, 0, 0);
}

void SButton::setDefault()
{
    // Without a window or parent there is nobody to tell, so only the own flag is set. Otherwise
    // the broadcast sets it: each SButton compares the id with its own, so the former default
    // button clears itself.
    if (!handle || !parent) {
        defaultButton = 1;
        return;
    }
    parent->sendToChildren(WM_MARK_DEFAULT, 0, controlId);
}

void SButton::refresh()
{
    invalidate();
}

LRESULT SButton::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int handled, LRESULT result)
{
    if (handle && hwnd == handle) {
        switch (msg) {
        case WM_MARK_DEFAULT: {
            // An lParam of 0 matches no button and so clears the mark everywhere. Only a button
            // whose flag changes is repainted.
            int now = lParam != 0 && lParam == controlId ? 1 : 0;
            if (now != defaultButton) {
                defaultButton = now;
                invalidate();
            }
            break;
        }
        case WM_PRESS_BUTTON:
            // Handles Enter only; a press by id is left to SButtonCtrl::windowProc below. That
            // does not click a second time for Enter, because BS_OWNERDRAW in the low style word
            // differs from BS_DEFPUSHBUTTON.
            if (lParam == 0 && defaultButton && visibleAndEnabled())
                click();
            break;
        case WM_DRAWITEM_REFLECT: {
            auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
            if (item)
                drawButton(SRect(item->rcItem), item->itemState, item->hDC);
            return 1;
        }
        default:
            break;
        }
    }
    return SButtonCtrl::windowProc(hwnd, msg, wParam, lParam, handled, result);
}

void SButton::loadStyle()
{
    SResources& resources = SResources::instance();
    cornerSize.parse(resources.getStyle("SButton-form"), ",");
    normalColors.split(resources.getStyle("SButton-normal"), ",");
    selectedColors.split(resources.getStyle("SButton-selected"), ",");
    mouseOverColors.split(resources.getStyle("SButton-mouseover"), ",");
    disabledColors.split(resources.getStyle("SButton-disabled"), ",");
    SStringList font;
    font.split(resources.getStyle("stdFont"), ",");
    // Entries 0, 2 and 3 are read, so a shorter list leaves the device's font as it was. The
    // scaled size is cut, not rounded: 14 at scale 1.25 is 17.5 and becomes 17.
    if (font.getCount() > 3) {
        double scale = SApplication::instance().getScaleFactor();
        device.setFont(font.getAt(2), static_cast<int>(std::trunc(font.getAt(0).toInt() * scale)), 0, 0,
                       font.getAt(3).toInt());
    }
}

void SButton::onMouseMove(int, int, int)
{
    // Only the first move after onMouseLeave repaints and calls trackMouse; without the flag each
    // move would do both.
    if (!mouseOver) {
        mouseOver = 1;
        trackMouse(true, false);
        refresh();
    }
    setCursor(IDC_HAND);
}

void SButton::onMouseLeave()
{
    mouseOver = 0;
    invalidate();
}

void SButton::drawButton(SRect rect, UINT itemState, HDC dc)
{
    // Paired with endPaint at the end, so an early return must not be added in between.
    device.beginPaint(dc);
    device.setPen(1, 1, 0);
    SNumList* colors = &normalColors;
    // The order sets the priority: disabled beats pressed, and pressed beats mouse-over.
    if (itemState & (ODS_GRAYED | ODS_DISABLED))
        colors = &disabledColors;
    else if (itemState & ODS_SELECTED)
        colors = &selectedColors;
    else if (mouseOver)
        colors = &mouseOverColors;
    auto colour = [colors](int i) { return static_cast<COLORREF>(colors->getAt(i)); };
    COLORREF face = colour(0), border1 = colour(1), border2 = colour(2), text = colour(3);

    SRect textRect = rect;
    if (border1 == border2) {
        // Flat: one rounded rectangle, a second border inside for the default button.
        device.roundRect(rect, cornerSize, border1, face);
        SRect inner = rect;
        if (defaultButton) {
            inner.inflate(-1);
            device.roundRect(inner, cornerSize, border1, SDevice::NONE);
        }
        inner.inflate(-1);
        textRect.x = inner.x;
        textRect.width = inner.width;
    } else {
        // Raised: a shadow down and right, a light border up and left.
        SRect r;
        if (defaultButton) {
            r = SRect(rect.x + 2, rect.y + 2, rect.width - 2, rect.height - 2);
            device.roundRect(r, cornerSize, border2, face);
            // The face is already filled by the rectangle above; NONE keeps the next one from
            // filling it again over that outline.
            face = SDevice::NONE;
            r = SRect(rect.x + 1, rect.y + 1, rect.width - 2, rect.height - 2);
            textRect.x = rect.x + 3;
        } else {
            r = SRect(rect.x + 1, rect.y + 1, rect.width - 1, rect.height - 1);
            textRect.x = rect.x + 2;
        }
        // For a rect of 0, 0, 80, 24 without the default mark, the shadow is 1, 1, 79, 23, the
        // text starts at x 2 and is 77 wide, and the light border is 0, 0, 79, 23.
        textRect.width = r.width - 2;
        device.roundRect(r, cornerSize, border2, face);
        r.x -= 1;
        r.y -= 1;
        device.roundRect(r, cornerSize, border1, SDevice::NONE);
    }
    device.setTextColors(text, SDevice::NONE);
    // Both branches set only x and width of the text; the height is the full button, so the
    // caption is placed alike in either look.
    textRect.y = rect.y;
    textRect.height = rect.height;
    SString caption = handle ? getWindowText() : title;
    device.drawText(textRect, caption, "hve");
    // The focus mark is a line in the text colour, 6 in from each side: 68 wide on a button of 80.
    if (itemState & ODS_FOCUS) {
        SRect f(rect.x + 6, rect.y + 4, rect.width - 12, rect.height - 8);
        device.line(f.x, f.getBottom(), f.getRight(), f.getBottom(), text);
    }
    device.endPaint();
}
