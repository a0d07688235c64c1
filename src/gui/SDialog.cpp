#include "SDialog.h"

#include "WindowCore.h"

SDialog::SDialog() = default;

int SDialog::createOkButton(const SString& text, int x, int y, int width, int height)
{
    okButton.setDefault();
    okButton.setId(IDOK);
    return okButton.createCtrl(this, text, x, y, width, height, 1);
}

int SDialog::createCancelButton(const SString& text, int x, int y, int width, int height)
{
    cancelButton.setId(IDCANCEL);
    return cancelButton.createCtrl(this, text, x, y, width, height, 1);
}

void SDialog::endDialog(int result)
{
    modalResult = result;
    if (modalState & MODAL_SHOWN)
        modalState &= ~MODAL_RUNNING;
    else
        close();
}

void SDialog::setDefaultButton(int buttonId)
{
    sendToChildren(SButtonCtrl::WM_MARK_DEFAULT, 0, buttonId);
}

void SDialog::pressButton(int buttonId)
{
    sendToChildren(SButtonCtrl::WM_PRESS_BUTTON, 0, buttonId);
}

LRESULT SDialog::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int handled, LRESULT result)
{
    if (msg == WM_COMMAND && (hwnd == nullptr || (handle && hwnd == handle))) {
        if (wParam == IDOK && onOk())
            endDialog(IDOK);
        else if (wParam == IDCANCEL && onCancel())
            endDialog(IDCANCEL);
    }
    return SFrameWindow::windowProc(hwnd, msg, wParam, lParam, handled, result);
}

int SDialog::onKeyDown(int character, int, UINT, bool)
{
    switch (character) {
    case 13:
        pressButton(0);
        return 1;
    case 27:
        pressButton(IDCANCEL);
        return 1;
    case 9:
        if (GetKeyState(VK_SHIFT) & 0x8000)
            focusPrevious();
        else
            focusNext();
        return 1;
    default:
        return 0;
    }
}

void SDialog::focusNext()
{
    moveFocus(true);
}

void SDialog::focusPrevious()
{
    moveFocus(false);
}

void SDialog::moveFocus(bool forward)
{
    if (!handle || !IsWindow(handle))
        return;
    // A tab stop that cannot take the focus (hidden or disabled) is passed over.
    auto takes = [](HWND h) {
        DWORD s = static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE));
        return (s & WS_TABSTOP) && (s & WS_VISIBLE) && !(s & WS_DISABLED);
    };
    auto first = [this, forward]() {
        HWND c = GetWindow(handle, GW_CHILD);
        return forward || !c ? c : GetWindow(c, GW_HWNDLAST);
    };
    UINT step = forward ? GW_HWNDNEXT : GW_HWNDPREV;
    HWND focus = GetFocus();
    HWND candidate = focus && focus != handle && GetParent(focus) == handle ? GetWindow(focus, step) : first();
    bool wrapped = false;
    for (;;) {
        if (!candidate) {
            if (wrapped)
                return;
            wrapped = true;
            candidate = first();
            continue;
        }
        if (takes(candidate))
            break;
        candidate = GetWindow(candidate, step);
    }
    SetFocus(candidate);
}
