/*
 * Gives child controls their shared base: an id from the application's counter, default styles,
 * and the handling of messages that come back to the control from its parent. windowProc turns
 * these into calls of onCtlColor and onReflectedNotify, then passes the outcome to
 * SWindow::windowProc.
 */
#include "SControl.h"

#include "SApplication.h"
#include "SError.h"
#include "WindowCore.h"

SControl::SControl()
{
    controlId = SApplication::instance().getNextControlId();
    style = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    id = controlId;
    title = "";
    controlKind = 1;
}

void SControl::setId(int newId)
{
    // controlId and id must stay equal, so change them through here.
    controlId = newId;
    id = newId;
}

int SControl::create(SWindow*)
{
    SError::instance().messageBox("SControl::create(): Controls k\xF6nnen nicht mittels create(...) erzeugt werden, "
                                  "verwenden Sie statt dessen createCtrl(...).",
                                  0, SError::kCaption, MB_ICONERROR);
    return 0;
}

LRESULT SControl::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int handled, LRESULT result)
{
    if (handle && hwnd == handle) {
        if (msg == WM_CTLCOLOR_REFLECT) {
            result = reinterpret_cast<LRESULT>(onCtlColor(reinterpret_cast<HDC>(wParam)));
        } else if (msg == WM_REFLECT && lParam) {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            result = onReflectedNotify(static_cast<int>(header->code), header);
            // A result of 0 leaves handled as it came in.
            if (result)
                handled = 1;
        }
    }
    return SWindow::windowProc(hwnd, msg, wParam, lParam, handled, result);
}

HBRUSH SControl::onCtlColor(HDC dc)
{
    // The device borrows dc just for these selections; its own context must be put back before
    // returning. The brush becomes the message result in windowProc.
    HDC old = device.exchangeContext(dc);
    device.selectBrush();
    device.selectFont();
    device.exchangeContext(old);
    return device.getBackgroundBrush();
}
