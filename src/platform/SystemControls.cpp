/*
 * Implements the push button, text label and tooltip window classes as ordinary window procedures
 * and registers them under their system names. Buttons and tooltips keep their state in maps keyed
 * by window handle, which their procedures drop on WM_NCDESTROY; labels keep none and read style
 * and text when painting. Input changes the state and invalidates the window, and the drawing
 * follows from WM_PAINT through paintClient. Tooltips reach the user in two ways: tracking ones
 * are pushed to the display module's popup, while toolTipAt lets a caller look up the text for a
 * mouse position. registerSystemClasses has to run before windows of these classes can be created.
 */
#include "SystemControls.h"

#include "BarControls.h"
#include "ToolbarControls.h"

#include "Cp1252.h"
#include "DisplayHost.h"
#include "DisplayModule.h"
#include "Gdi.h"
#include "MouseTracking.h"
#include "Presenter.h"
#include "WindowCore.h"

#include <map>
#include <mutex>
#include <vector>

namespace {

// Guards the three flags below, which make repeated registration harmless. It does not cover the
// button and tooltip maps.
std::mutex classMutex;
bool buttonRegistered = false;
bool tooltipRegistered = false;
bool staticRegistered = false;

// ---- BUTTON -------------------------------------------------------------------------------------

struct ButtonState {
    bool pushed = false;     // drawn pressed
    bool tracking = false;   // the left button went down on it and is held
    // Holds whatever BM_SETCHECK passed; a click does not change it.
    WPARAM check = 0;
};

std::map<HWND, ButtonState>& buttons()
{
    static std::map<HWND, ButtonState> m;
    return m;
}

// Creates a default entry on first access, so a button needs no handling at creation. References
// stay valid while other buttons are added, as std::map does not move its nodes, but end when
// WM_NCDESTROY erases the entry.
ButtonState& buttonState(HWND hwnd)
{
    return buttons()[hwnd];
}

// Tells the parent of a click, and does nothing for a window without a parent or without WS_CHILD.
// The message is sent, not posted, so the parent's handler has run by the time this returns and
// may have destroyed the button; callers must not touch its state afterwards. With control id 1001
// and BN_CLICKED being 0, wParam is 1001.
void buttonClick(HWND hwnd)
{
    HWND parent = GetParent(hwnd);
    if (parent && (GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD))
        SendMessageA(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(hwnd)), BN_CLICKED),
                     reinterpret_cast<LPARAM>(hwnd));
}

void buttonPaint(HWND hwnd)
{
    platform::paintClient(hwnd, [&](HDC dc, RECT rc) {
        DWORD style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
        const ButtonState& st = buttonState(hwnd);
        bool focused = GetFocus() == hwnd;
        bool disabled = (style & WS_DISABLED) != 0;
        // An owner-drawn button is left wholly to its parent: the state is translated into ODS_*
        // bits, and none of the drawing below happens. The struct lives on the stack, so it is
        // valid only during the SendMessageA call.
        if ((style & BS_TYPEMASK) == BS_OWNERDRAW) {
            DRAWITEMSTRUCT di{};
            di.CtlType = ODT_BUTTON;
            di.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
            di.itemAction = ODA_DRAWENTIRE;
            di.itemState = (st.pushed ? ODS_SELECTED : 0) | (focused ? ODS_FOCUS : 0) | (disabled ? ODS_DISABLED : 0);
            di.hwndItem = hwnd;
            di.hDC = dc;
            di.rcItem = rc;
            if (HWND parent = GetParent(hwnd))
                SendMessageA(parent, WM_DRAWITEM, static_cast<WPARAM>(di.CtlID), reinterpret_cast<LPARAM>(&di));
            return;
        }
        // A plain push button: face, a light and a dark edge (swapped while pressed), the
        // text in the middle, a frame for the default button and a line for the focus.
        FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
        HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(20));
        HPEN dark = CreatePen(PS_SOLID, 1, GetSysColor(16));
        HPEN black = CreatePen(PS_SOLID, 1, 0);
        // The first pen draws the left and top edges, the second the right and bottom ones.
        // Swapping the two makes the raised face look sunken. The pen selected before is kept for
        // the end.
        HGDIOBJ oldPen = SelectObject(dc, st.pushed ? dark : light);
        MoveToEx(dc, rc.left, rc.bottom - 1, nullptr);
        LineTo(dc, rc.left, rc.top);
        LineTo(dc, rc.right - 1, rc.top);
        // The current position is still the top right corner, so the second half of the outline
        // continues from there without another MoveToEx.
        SelectObject(dc, st.pushed ? light : dark);
        LineTo(dc, rc.right - 1, rc.bottom - 1);
        LineTo(dc, rc.left, rc.bottom - 1);
        if ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
            SelectObject(dc, black);
            SelectObject(dc, GetStockObject(NULL_BRUSH));
            Rectangle(dc, rc.left, rc.top, rc.right, rc.bottom);
        }
        int n = GetWindowTextLengthA(hwnd);
        // One extra character leaves room for the terminator that GetWindowTextA writes; the
        // resize afterwards takes it off again.
        std::string text(static_cast<size_t>(n) + 1, '\0');
        GetWindowTextA(hwnd, text.data(), n + 1);
        text.resize(static_cast<size_t>(n));
        HFONT font = reinterpret_cast<HFONT>(SendMessageA(hwnd, WM_GETFONT, 0, 0));
        HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(disabled ? 17 : 18));
        RECT tr = rc;
        // Moving all four sides shifts the text without changing its space: 0,0,80,24 becomes
        // 1,1,81,25, so the label appears to sink with the face.
        if (st.pushed) {
            ++tr.left;
            ++tr.top;
            ++tr.right;
            ++tr.bottom;
        }
        DrawTextA(dc, text.c_str(), n, &tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        if (focused) {
            SelectObject(dc, dark);
            MoveToEx(dc, rc.left + 4, rc.bottom - 4, nullptr);
            LineTo(dc, rc.right - 4, rc.bottom - 4);
        }
        if (oldFont)
            SelectObject(dc, oldFont);
        // A pen must not be deleted while it is selected into a device context, so the old one
        // goes back first.
        SelectObject(dc, oldPen);
        DeleteObject(light);
        DeleteObject(dark);
        DeleteObject(black);
    });
}

// A press comes from the mouse or the space bar. Both set pushed, but only the mouse sets
// tracking, and that difference decides what moving the mouse and losing the focus do to the
// press.
LRESULT buttonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_NCDESTROY:
        buttons().erase(hwnd);
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    case WM_PAINT:
        buttonPaint(hwnd);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        if (GetWindowLongA(hwnd, GWL_STYLE) & WS_DISABLED)
            return 0;
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        // With the capture, moves and the release arrive here even when the pointer has left the
        // button; without it a release outside would leave the button stuck in tracking.
        SetCapture(hwnd);
        // Looked up only after SetFocus and SetCapture, as both can send messages that run other
        // handlers first.
        ButtonState& st = buttonState(hwnd);
        st.tracking = true;
        st.pushed = true;
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case WM_MOUSEMOVE: {
        ButtonState& st = buttonState(hwnd);
        if (!st.tracking)
            return 0;
        RECT rc;
        GetClientRect(hwnd, &rc);
        int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        // The right and bottom sides are exclusive: in a client area 80 wide, x = 79 is inside and
        // x = 80 is not. Dragging out raises the button and dragging back presses it again.
        bool inside = x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom;
        if (inside != st.pushed) {
            st.pushed = inside;
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    }
    case WM_LBUTTONUP: {
        ButtonState& st = buttonState(hwnd);
        if (!st.tracking)
            return 0;
        st.tracking = false;
        // Remembered before pushed is cleared: releasing outside the button gives no click, since
        // WM_MOUSEMOVE has already reset pushed there.
        bool click = st.pushed;
        st.pushed = false;
        if (GetCapture() == hwnd)
            ReleaseCapture();
        InvalidateRect(hwnd, nullptr, TRUE);
        // The notification comes last, when state, capture and repaint are settled, because the
        // parent may open a dialog or destroy the button in answer. The reference st is not used
        // after it.
        if (click)
            buttonClick(hwnd);
        return 0;
    }
    case WM_KEYDOWN:
        // A held key repeats WM_KEYDOWN; testing pushed makes only the first one repaint. The
        // click itself waits for the key to come up.
        if (wParam == static_cast<WPARAM>(VK_SPACE) && !buttonState(hwnd).pushed) {
            buttonState(hwnd).pushed = true;
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    case WM_KEYUP:
        if (wParam == static_cast<WPARAM>(VK_SPACE) && buttonState(hwnd).pushed) {
            buttonState(hwnd).pushed = false;
            InvalidateRect(hwnd, nullptr, TRUE);
            buttonClick(hwnd);
        }
        return 0;
    case WM_KILLFOCUS: {
        ButtonState& st = buttonState(hwnd);
        // A press by the space bar is dropped, since the key release will go to the window that
        // now has the focus. A mouse press stays, as the capture still brings its release here.
        if (st.pushed && !st.tracking)
            st.pushed = false;
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case WM_SETFOCUS:
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_SETTEXT: {
        // The default procedure stores the new text first, so the repaint that follows reads it.
        LRESULT r = DefWindowProcA(hwnd, msg, wParam, lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return r;
    }
    case BM_GETSTATE: {
        const ButtonState& st = buttonState(hwnd);
        // The low two bits carry the check value and the higher ones the pushed and focus flags:
        // checked, pressed and focused gives 1 + 4 + 8 = 13.
        return (st.pushed ? BST_PUSHED : 0) | (GetFocus() == hwnd ? BST_FOCUS : 0) | static_cast<LRESULT>(st.check & 3);
    }
    case BM_SETSTATE: {
        ButtonState& st = buttonState(hwnd);
        if (st.pushed != (wParam != 0)) {
            st.pushed = wParam != 0;
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    }
    case BM_GETCHECK:
        return static_cast<LRESULT>(buttonState(hwnd).check);
    case BM_SETCHECK:
        buttonState(hwnd).check = wParam;
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    // Reports a click at once, without showing the button pressed or looking at WS_DISABLED.
    case BM_CLICK:
        buttonClick(hwnd);
        return 0;
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

// ---- STATIC ----------------------------------------------------------------------------------------

// A text label: the parent chooses the colours and background with WM_CTLCOLORSTATIC (a
// hollow brush leaves what lies beneath); the text is aligned by the SS_* style.
void staticPaint(HWND hwnd)
{
    platform::paintClient(hwnd, [&](HDC dc, RECT rc) {
        DWORD style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
        HFONT font = reinterpret_cast<HFONT>(SendMessageA(hwnd, WM_GETFONT, 0, 0));
        // The font goes in before the parent is asked for colours, and what was selected earlier
        // is remembered here, once, so the restore at the end is right even after the second
        // selection below.
        HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
        HBRUSH brush = nullptr;
        if (HWND parent = GetParent(hwnd))
            brush = reinterpret_cast<HBRUSH>(
                SendMessageA(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd)));
        // Without a parent or an answer from it, text colour, background mode and brush all come
        // from these defaults; a parent that returns a brush is responsible for the colours too.
        if (!brush) {
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            SetBkMode(dc, TRANSPARENT);
            brush = GetSysColorBrush(COLOR_BTNFACE);
        }
        FillRect(dc, &rc, brush);
        if (font)
            SelectObject(dc, font);   // the window's own font wins over the colour answer's
        int n = GetWindowTextLengthA(hwnd);
        std::string text(static_cast<size_t>(n) + 1, '\0');
        GetWindowTextA(hwnd, text.data(), n + 1);
        text.resize(static_cast<size_t>(n));
        UINT format = DT_EXPANDTABS;
        switch (style & SS_TYPEMASK) {
        case SS_CENTER:
            format |= DT_CENTER | DT_WORDBREAK;
            break;
        case SS_RIGHT:
            format |= DT_RIGHT | DT_WORDBREAK;
            break;
        default:
            format |= DT_LEFT | DT_WORDBREAK;
            break;
        }
        // Vertical centring works only on a single line, so word breaking is taken out again.
        if (style & SS_CENTERIMAGE)
            format = (format & ~DT_WORDBREAK) | DT_VCENTER | DT_SINGLELINE;
        if (style & SS_NOPREFIX)
            format |= DT_NOPREFIX;
        // Set after the parent's answer, so the disabled colour replaces whatever text colour the
        // parent chose.
        if (style & WS_DISABLED)
            SetTextColor(dc, GetSysColor(17));
        DrawTextA(dc, text.c_str(), n, &rc, format);
        if (oldFont)
            SelectObject(dc, oldFont);
    });
}

LRESULT staticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_PAINT:
        staticPaint(hwnd);
        return 0;
    case WM_ERASEBKGND:
        return 1;   // painted with the text
    case WM_SETTEXT: {
        LRESULT r = DefWindowProcA(hwnd, msg, wParam, lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return r;
    }
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

// ---- tooltips_class32 ------------------------------------------------------------------------------

struct Tool {
    UINT flags = 0;
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    RECT rect{};
    bool callback = true;
    std::string text;   // cp1252
};

// State of one tooltip window. The popup appears only while both active and tracking are set, and
// trackHwnd with trackId name the tool it shows, so the tool itself is looked up again each time
// and may have been deleted meanwhile.
struct Tip {
    std::vector<Tool> tools;
    std::string title;   // cp1252
    int icon = 0;
    int maxWidth = -1;
    int initialDelay = -1;
    bool active = true;
    bool tracking = false;
    UINT_PTR trackId = 0;
    HWND trackHwnd = nullptr;
    POINT trackAt{0, 0};
    void* popup = nullptr;   // the display module's popup window
};

std::map<HWND, Tip>& tips()
{
    static std::map<HWND, Tip> m;
    return m;
}

// The pointer leads into the vector, so it must not be kept across adding or deleting a tool.
Tool* findTool(Tip& tip, HWND hwnd, UINT_PTR id)
{
    for (Tool& t : tip.tools)
        if (t.hwnd == hwnd && t.id == id)
            return &t;
    return nullptr;
}

// The tool's text: stored, or asked from its window (TTN_GETDISPINFOA).
std::string toolText(HWND tipWindow, const Tool& tool)
{
    if (!tool.callback)
        return tool.text;
    NMTTDISPINFOA info{};
    info.hdr.hwndFrom = tipWindow;
    info.hdr.idFrom = tool.id;
    info.hdr.code = TTN_GETDISPINFOA;
    info.uFlags = tool.flags;
    // The window answers during this call, by setting lpszText or by filling szText. A tool
    // without a window is not asked and ends up with its stored text.
    if (tool.hwnd)
        SendMessageA(tool.hwnd, WM_NOTIFY, static_cast<WPARAM>(tool.id), reinterpret_cast<LPARAM>(&info));
    std::string answer;
    // A handler that sets lpszText back to the callback marker has given no pointer to read, so
    // the buffer is used instead.
    if (info.lpszText && info.lpszText != LPSTR_TEXTCALLBACKA) {
        answer = info.lpszText;
    } else {
        // A handler may fill szText to its last byte, so the end is forced before it is read as a
        // string.
        info.szText[sizeof info.szText - 1] = 0;
        answer = info.szText;
    }
    return answer.empty() ? tool.text : answer;
}

// Only hides: the pointer is kept so that the next showPopup can hand the same popup back. It is
// destroyed with the tooltip window.
void hidePopup(Tip& tip)
{
    if (tip.popup)
        platform::displayModule().hideToolTip(tip.popup);
}

// A tracking tooltip shown where the program placed it (only with a display).
void showPopup(HWND tipWindow, Tip& tip)
{
    if (platform::displayMode() != platform::DisplayMode::Gtk)
        return;
    Tool* tool = findTool(tip, tip.trackHwnd, tip.trackId);
    if (!tool)
        return;
    std::string text = withoutCr(toolText(tipWindow, *tool));
    // The title becomes the first line of the popup: "Volume" over "50 %" is passed on as
    // "Volume\n50 %".
    if (!tip.title.empty())
        text = withoutCr(tip.title) + "\n" + text;
    // The current popup, null the first time, goes in and the one to use from now on comes back,
    // so the result must be stored.
    tip.popup = platform::displayModule().showToolTip(tip.popup, cp1252::toUtf8(text), tip.maxWidth, tip.trackAt.x,
                                                      tip.trackAt.y);
}

LRESULT tooltipProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto it = tips().find(hwnd);
    // The entry is made here, and messages arriving before it exists or after it is erased fall
    // through to the default procedure.
    if (msg == WM_NCCREATE) {
        tips()[hwnd] = Tip{};
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
    if (it == tips().end())
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    Tip& tip = it->second;
    // Meaningful only for messages whose lParam is a TOOLINFOA. For others, such as
    // TTM_TRACKPOSITION with its packed coordinates, it must not be dereferenced.
    auto* info = reinterpret_cast<TOOLINFOA*>(lParam);
    switch (msg) {
    case WM_NCDESTROY:
        // The popup goes first, as erasing the entry loses the only pointer to it. After the
        // erase, tip and it are no longer valid.
        if (tip.popup)
            platform::displayModule().destroyToolTip(tip.popup);
        tips().erase(it);
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    case WM_PAINT:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    case TTM_ADDTOOLA: {
        if (!info)
            return FALSE;
        Tool t;
        t.flags = info->uFlags;
        t.hwnd = info->hwnd;
        t.id = info->uId;
        t.rect = info->rect;
        t.callback = info->lpszText == LPSTR_TEXTCALLBACKA;
        if (!t.callback && info->lpszText)
            t.text = info->lpszText;
        // Adding a tool with a known window and id replaces it in place, so the count stays the
        // same and its position in the search order is kept.
        if (Tool* old = findTool(tip, t.hwnd, t.id))
            *old = t;
        else
            tip.tools.push_back(t);
        return TRUE;
    }
    case TTM_DELTOOLA:
        if (info)
            std::erase_if(tip.tools, [&](const Tool& t) { return t.hwnd == info->hwnd && t.id == info->uId; });
        return 0;
    case TTM_UPDATETIPTEXTA:
        if (info) {
            // A tool added for the callback keeps asking its window; the text given here
            // is what it shows when the window gives none.
            if (Tool* t = findTool(tip, info->hwnd, info->uId)) {
                if (info->lpszText == LPSTR_TEXTCALLBACKA) {
                    t->callback = true;
                    t->text.clear();
                } else {
                    t->text = info->lpszText ? info->lpszText : "";
                }
            }
            if (tip.tracking)
                showPopup(hwnd, tip);
        }
        return 0;
    case TTM_NEWTOOLRECTA:
        if (info)
            if (Tool* t = findTool(tip, info->hwnd, info->uId))
                t->rect = info->rect;
        return 0;
    case TTM_GETTOOLCOUNT:
        return static_cast<LRESULT>(tip.tools.size());
    case TTM_SETTITLEA:
        tip.icon = static_cast<int>(wParam);
        tip.title = lParam ? reinterpret_cast<const char*>(lParam) : "";
        return TRUE;
    case TTM_SETMAXTIPWIDTH: {
        int old = tip.maxWidth;
        tip.maxWidth = static_cast<int>(lParam);
        return old;
    }
    case TTM_GETMAXTIPWIDTH:
        return tip.maxWidth;
    case TTM_SETDELAYTIME:
        // The low word is read as signed, so 500 stays 500 while 0xFFFF becomes -1, the value the
        // field starts with.
        if (wParam == TTDT_INITIAL || wParam == TTDT_AUTOMATIC)
            tip.initialDelay = static_cast<int>(static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lParam))));
        return 0;
    case TTM_ACTIVATE:
        tip.active = wParam != 0;
        if (!tip.active)
            hidePopup(tip);
        return 0;
    case TTM_TRACKACTIVATE:
        tip.tracking = wParam != 0;
        // lParam may be null; then the tool named earlier stays selected.
        if (info) {
            tip.trackHwnd = info->hwnd;
            tip.trackId = info->uId;
        }
        if (tip.tracking && tip.active)
            showPopup(hwnd, tip);
        else
            hidePopup(tip);
        return 0;
    case TTM_TRACKPOSITION:
        tip.trackAt = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (tip.tracking && tip.active)
            showPopup(hwnd, tip);
        return 0;
    // Tracking stays on, so the next TTM_TRACKPOSITION brings the popup back if the tooltip is
    // active.
    case TTM_POP:
        hidePopup(tip);
        return 0;
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

} // namespace

namespace platform {

// CS_GLOBALCLASS makes the class available to every module of the process, not only the one
// registering it.
void registerGlobal(const char* name, WNDPROC proc, UINT style)
{
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = style | CS_GLOBALCLASS;
    wc.lpfnWndProc = proc;
    wc.hCursor = LoadCursorById(IDC_ARROW);
    wc.lpszClassName = name;
    RegisterClassExA(&wc);
}

// Brackets the drawing with BeginPaint and EndPaint, which also mark the window as painted;
// without them WM_PAINT would keep coming. The callback gets the whole client area, not just the
// invalid part, and the device context is valid only until it returns.
void paintClient(HWND hwnd, const std::function<void(HDC dc, RECT client)>& paint)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (dc) {
        RECT rc;
        GetClientRect(hwnd, &rc);
        paint(dc, rc);
    }
    EndPaint(hwnd, &ps);
}

void registerSystemClasses()
{
    std::lock_guard<std::mutex> lock(classMutex);
    if (!buttonRegistered) {
        // CS_DBLCLKS turns the second of two quick presses into WM_LBUTTONDBLCLK, which buttonProc
        // treats like a normal press, so fast clicking counts each time.
        registerGlobal("BUTTON", buttonProc, CS_DBLCLKS);
        buttonRegistered = true;
    }
    if (!tooltipRegistered) {
        registerGlobal("tooltips_class32", tooltipProc, 0);
        tooltipRegistered = true;
    }
    if (!staticRegistered) {
        registerGlobal("STATIC", staticProc, 0);
        staticRegistered = true;
    }
    // These two run on every call and with classMutex held, so they must not call
    // registerSystemClasses themselves: the mutex is not recursive.
    registerBarClasses();
    registerToolbarClasses();
}

// Finds the tooltip for a point in client coordinates of topLevel. The point goes to screen
// coordinates to find the window beneath, then to that window's own coordinates for comparing with
// the tool areas. Tools shown by tracking are passed over. The texts are returned as UTF-8, with
// the title separate.
bool toolTipAt(HWND topLevel, int x, int y, std::string& text, std::string& title)
{
    POINT screen{x, y};
    if (!ClientToScreen(topLevel, &screen))
        return false;
    HWND under = WindowFromPoint(screen);
    if (!under)
        return false;
    POINT local = screen;
    ScreenToClient(under, &local);
    for (auto& [tipWindow, tip] : tips()) {
        if (!tip.active)
            continue;
        for (const Tool& tool : tip.tools) {
            if ((tool.flags & TTF_TRACK) || tool.hwnd != under)
                continue;
            if (local.x < tool.rect.left || local.x >= tool.rect.right || local.y < tool.rect.top ||
                local.y >= tool.rect.bottom)
                continue;
            text = cp1252::toUtf8(withoutCr(toolText(tipWindow, tool)));
            title = cp1252::toUtf8(withoutCr(tip.title));
            // The first matching tool ends the search even when its text is empty; the result is
            // then false, though text and title have been overwritten.
            return !text.empty();
        }
    }
    return false;
}

} // namespace platform

// The requested set of controls is ignored: all classes are registered, and calling it again is
// harmless for those guarded by flags.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX*)
{
    platform::registerSystemClasses();
    return TRUE;
}

HICON ExtractIconA(HINSTANCE, LPCSTR file, UINT index)
{
    // The file is loaded as a single icon image, so only index 0 exists; any other index,
    // including the -1 that asks Windows for a count, gives null.
    if (!file || !*file || index != 0)
        return nullptr;
    return static_cast<HICON>(LoadImageA(nullptr, file, IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
}
