/*
 * Wraps one tooltip window that serves a single tool, identified by the owner window and the id 0.
 * create makes the window and fills in the tool structure, which setRect, removeTool and
 * trackActivate later pass back to the control. The text is kept in the object: the control asks
 * for it through the owner's WM_NOTIFY, answered in onMessage, or gets it directly from setText.
 * Messages to the control go through send, which drops them while there is no window.
 */
#include "SToolTip.h"

#include "SApplication.h"
#include "SystemControls.h"
#include "WindowCore.h"

SToolTip::SToolTip()
{
    text = "Tip-Text";
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_SUBCLASS;
    tool.lpszText = LPSTR_TEXTCALLBACKA;
}

SToolTip::~SToolTip()
{
    if (window && IsWindow(window))
        DestroyWindow(window);
}

LRESULT SToolTip::send(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Windows destroys an owned window together with its owner, so the stored handle can outlive
    // the tooltip; 0 is then the answer.
    if (!window || !IsWindow(window))
        return 0;
    return SendMessageA(window, msg, wParam, lParam);
}

bool SToolTip::create(HWND ownerWindow, bool balloon, bool tracking)
{
    INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    owner = ownerWindow;
    DWORD style = WS_POPUP | TTS_NOPREFIX | (balloon ? TTS_BALLOON : 0);
    HINSTANCE instance = SApplication::instance().getInstance();
    window = CreateWindowExA(WS_EX_TOPMOST, "tooltips_class32", nullptr, style, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, instance, nullptr);
    if (!window)
        return false;
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    tool.cbSize = sizeof tool;
    // With TTF_SUBCLASS the control watches the owner's mouse messages itself. A tracking tooltip
    // gets none of this and depends on trackActivate and trackPosition; TTF_ABSOLUTE puts it
    // exactly at the given point.
    tool.uFlags = tracking ? (TTF_TRACK | TTF_ABSOLUTE) : TTF_SUBCLASS;
    tool.hwnd = owner;
    tool.uId = 0;
    GetClientRect(owner, &tool.rect);
    tool.hinst = instance;
    tool.lpszText = LPSTR_TEXTCALLBACKA;
    send(TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
    return true;
}

int SToolTip::setText(const SString& newText, const SString& title, int icon)
{
    // Stored even without a window: a tooltip created later asks for this text through the
    // callback.
    text = newText;
    if (!window)
        return 0;
    // The text goes into a copy, so that tool keeps its callback entry for later messages.
    TOOLINFOA info = tool;
    info.lpszText = text.getBuffer();
    send(TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&info));
    // An empty title with icon 0 sends nothing, so a title set earlier stays.
    if (!title.isEmpty() || icon != 0)
        send(TTM_SETTITLEA, static_cast<WPARAM>(icon), reinterpret_cast<LPARAM>(title.getBuffer()));
    return 1;
}

int SToolTip::setMaxWidth(int width)
{
    // -1 removes the width limit, so widths of 0 and below mean unlimited.
    return static_cast<int>(send(TTM_SETMAXTIPWIDTH, 0, width < 1 ? -1 : width));
}

int SToolTip::setInitialDelay(int milliseconds)
{
    return static_cast<int>(send(TTM_SETDELAYTIME, TTDT_INITIAL, milliseconds));
}

int SToolTip::activate(bool on)
{
    return static_cast<int>(send(TTM_ACTIVATE, on ? TRUE : FALSE, 0));
}

int SToolTip::removeTool()
{
    return static_cast<int>(send(TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&tool)));
}

int SToolTip::setRect(const SRect& rect)
{
    // The new rectangle is also kept in tool, so later messages carry it.
    tool.rect = RECT{rect.x, rect.y, rect.getRight(), rect.getBottom()};
    return static_cast<int>(send(TTM_NEWTOOLRECTA, 0, reinterpret_cast<LPARAM>(&tool)));
}

int SToolTip::trackActivate(bool on)
{
    return static_cast<int>(send(TTM_TRACKACTIVATE, on ? TRUE : FALSE, reinterpret_cast<LPARAM>(&tool)));
}

int SToolTip::trackPosition(const SPoint& point)
{
    int x = point.x + trackOffsetX;
    int y = point.y + trackOffsetY;
    // Each coordinate travels as a signed 16-bit word, which keeps positions left of or above the
    // primary screen: x -20 with offset 15 gives -5, sent as 0xFFFB.
    return static_cast<int>(
        send(TTM_TRACKPOSITION, 0, MAKELPARAM(static_cast<WORD>(static_cast<short>(x)), static_cast<WORD>(static_cast<short>(y)))));
}

int SToolTip::pop()
{
    return static_cast<int>(send(TTM_POP, 0, 0));
}

LRESULT SToolTip::onMessage(HWND hwnd, UINT msg, WPARAM, LPARAM lParam, int, LRESULT result)
{
    if (msg != WM_NOTIFY || hwnd != owner || !lParam)
        return result;
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    // The control gets a pointer into the member text, not a copy, so the string must stay in
    // place while the control reads it.
    if (header->code == TTN_GETDISPINFOA)
        reinterpret_cast<NMTTDISPINFOA*>(lParam)->lpszText = text.getBuffer();
    return result;
}
