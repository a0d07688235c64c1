/*
 * Puts the Windows scroll bar and status bar behind window objects. The constructors only record
 * class name and styles; onCtrlCreated needs the live window, hooks it and reserves its room in
 * the parent's insets. From then on a message runs through the control's class procedure first,
 * and that result travels on to passToObject. Each class keeps this procedure in one static that
 * all its objects share.
 */
#include "SBars.h"

#include "BarControls.h"
#include "SNumList.h"
#include "ScrollBars.h"
#include "WindowCore.h"

#include <vector>

WNDPROC SScrollBar::classProc = nullptr;
WNDPROC SStatusBar::classProc = nullptr;

// ---- SScrollBar ------------------------------------------------------------------------------------

SScrollBar::SScrollBar()
{
    className = "SCROLLBAR";
    commonControlClasses = ICC_BAR_CLASSES;
    style = WS_CHILD | WS_CLIPSIBLINGS;
    exStyle |= WS_EX_TOPMOST;
}

void SScrollBar::onCtrlCreated()
{
    subclass(classProc, subclassProc);
    if (!parent)
        return;
    // The size is added, not assigned, so bars on one parent add up: a horizontal bar 17 high and
    // a status bar 22 high raise insets.height by 39.
    SRect mine = getWindowRect(false);
    if (!(getStyle() & SBS_VERT))
        parent->insets.height += mine.height;
    else
        parent->insets.width += mine.width;
}

LRESULT SScrollBar::subclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT r = classProc ? CallWindowProcA(classProc, hwnd, msg, wParam, lParam) : 0;
    return passToObject(hwnd, msg, wParam, lParam, r);
}

// Returns the position before the change, so 0 can mean either that or a missing window.
int SScrollBar::setPos(int pos)
{
    return isWindow() ? SetScrollPos(handle, SB_CTL, pos, TRUE) : 0;
}

bool SScrollBar::setRange(int min, int max)
{
    return isWindow() && SetScrollRange(handle, SB_CTL, min, max, TRUE);
}

int SScrollBar::getPos()
{
    return isWindow() ? GetScrollPos(handle, SB_CTL) : 0;
}

// ---- SStatusBar ------------------------------------------------------------------------------------

SStatusBar::SStatusBar()
{
    className = "msctls_statusbar32";
    commonControlClasses = ICC_BAR_CLASSES;
    style = WS_CHILD | WS_CLIPSIBLINGS | SBARS_TOOLTIPS;
    exStyle |= WS_EX_TOPMOST;
}

void SStatusBar::onCtrlCreated()
{
    subclass(classProc, subclassProc);
    if (isWindow() && parent)
        parent->insets.height += getWindowRect(false).height;
}

LRESULT SStatusBar::subclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT r = classProc ? CallWindowProcA(classProc, hwnd, msg, wParam, lParam) : 0;
    return passToObject(hwnd, msg, wParam, lParam, r);
}

int SStatusBar::onReflectedNotify(int code, NMHDR* header)
{
    // NM_CLICK is an unsigned constant, hence the cast. The 1 returned after a click makes
    // SControl::windowProc mark the message as handled.
    if (code != static_cast<int>(NM_CLICK))
        return 0;
    onPartClicked(static_cast<int>(reinterpret_cast<NMMOUSE*>(header)->dwItemSpec));
    return 1;
}

bool SStatusBar::isSimple()
{
    return sendMessage(SB_ISSIMPLE, 0, 0) != 0;
}

bool SStatusBar::setParts(const SString& text)
{
    SString used = text;
    // A closing -1 is cut off because one is appended below: "100,200,-1" and "100,200" both give
    // the edges 100, 200, -1. The -1 lets the last part run to the right border.
    int cut = used.find(",-1");
    if (cut >= 0)
        used = used.left(cut);
    SNumList edges;
    edges.split(used, ",");
    std::vector<int> parts;
    for (int i = 0; i < edges.getCount(); ++i)
        parts.push_back(static_cast<int>(edges.getAt(i)));
    parts.push_back(-1);
    if (parts.size() < 2) {
        sendMessage(SB_SIMPLE, TRUE, 0);
        return false;
    }
    sendMessage(SB_SIMPLE, FALSE, 0);
    return sendMessage(SB_SETPARTS, parts.size(), reinterpret_cast<LPARAM>(parts.data())) != 0;
}

bool SStatusBar::setText(int part, const SString& text, UINT flags)
{
    // With parts, the index sits in the low byte and the drawing flags above it: part 2 with 0x100
    // gives 0x102.
    WPARAM w = isSimple() ? flags : (static_cast<WPARAM>(part) | flags);
    return sendMessage(SB_SETTEXTA, w, reinterpret_cast<LPARAM>(text.getBuffer())) != 0;
}

int SStatusBar::getPartCount()
{
    if (isSimple())
        return 0;
    return static_cast<int>(sendMessage(SB_GETPARTS, 128, 0));
}

bool SStatusBar::setTipText(int part, const SString& text)
{
    if (isSimple())
        return false;
    return sendMessage(SB_SETTIPTEXTA, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(text.getBuffer())) != 0;
}
