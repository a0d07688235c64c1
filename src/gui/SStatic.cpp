#include "SStatic.h"

#include "SApplication.h"
#include "SResources.h"
#include "SStringList.h"
#include "WindowCore.h"

#include <cmath>

WNDPROC SStatic::classProc = nullptr;

SStatic::SStatic()
{
    style &= ~WS_TABSTOP;
    className = "STATIC";
    device.setTextColors(SDevice::KEEP, SDevice::NONE);
    styleKey = "SStatic-normal";
    // The parent paints beneath the label (the window core leaves such a window out of
    // its parent's clipping), so a new text never shows over the old one.
    exStyle |= WS_EX_TRANSPARENT;
}

int SStatic::setText(const SString& text)
{
    if (parent && handle && device.getTextBackgroundColor() == SDevice::NONE)
        parent->invalidateRect(getWindowRect(false));
    return SControlPredefined::setText(text);
}

void SStatic::onCtrlCreated()
{
    subclass(classProc, subclassProc);
}

LRESULT SStatic::subclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT r = classProc ? CallWindowProcA(classProc, hwnd, msg, wParam, lParam) : 0;
    return passToObject(hwnd, msg, wParam, lParam, r);
}

void SStatic::loadStyle()
{
    SStringList pieces;
    pieces.split(SResources::instance().getStyle(styleKey), ",");
    if (pieces.getCount() <= 3)
        return;
    double scale = SApplication::instance().getScaleFactor();
    device.setFont(pieces.getAt(2), static_cast<int>(std::trunc(pieces.getAt(0).toInt() * scale)), 0, 0,
                   pieces.getAt(3).toInt());
    device.setTextColors(static_cast<COLORREF>(pieces.getAt(1).toLong()), SDevice::NONE);
}
