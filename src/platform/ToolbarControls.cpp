/*
 * Implements a toolbar and a rebar as window procedures over records kept in maps keyed by window
 * handle. A record is made at WM_CREATE and erased at WM_NCDESTROY; between the two, TB_* and RB_*
 * messages read and change it. Button rectangles are not stored: painting, hit testing and
 * rectangle queries compute them afresh from the button list, so they agree with each other. Mouse
 * input becomes WM_NOTIFY or WM_COMMAND sent to the parent, and a rebar passes both on to its own
 * parent. These sends are synchronous, so the parent may change or destroy the control before they
 * return.
 */
#include "ToolbarControls.h"

#include "Gdi.h"
#include "SystemControls.h"
#include "WindowCore.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Width in pixels a separator takes in place of the button width; its line is drawn in the middle,
// 4 pixels from its left edge.
constexpr int kSeparatorWidth = 8;

// One item of a toolbar, separators included. TB_ADDBUTTONSA fills it by position, so the order of
// the fields must match the list there.
struct Button {
    int image = I_IMAGENONE;
    int id = 0;
    BYTE state = TBSTATE_ENABLED;
    BYTE style = BTNS_BUTTON;
    DWORD_PTR data = 0;
    // Index into Toolbar::strings; a negative index, or one past the end of the list, means no
    // text.
    INT_PTR string = -1;
};

// State of one toolbar window. Buttons are only ever appended, so hot and pressed, which are
// indices into the list or -1 for none, stay valid as long as the record exists. Code that removes
// buttons would have to adjust both.
struct Toolbar {
    std::vector<Button> buttons;
    // Grows only: buttons refer to texts by index, so removing or reordering entries would give
    // buttons the wrong text.
    std::vector<std::string> strings;
    // Set by the program and not destroyed with the toolbar.
    HIMAGELIST images = nullptr;
    HWND tooltips = nullptr;
    DWORD extended = 0;
    int buttonWidth = 24, buttonHeight = 22;
    int hot = -1;       // index under the mouse
    int pressed = -1;   // index pressed by the left button
};

// The map is allocated once and not freed, so it can still be used while static objects are
// destroyed at exit. References to a record survive the insertion or removal of other windows, as
// std::map guarantees. Note that operator[] creates a default record for a handle that has none.
std::map<HWND, Toolbar>& toolbars()
{
    static auto* m = new std::map<HWND, Toolbar>;
    return *m;
}

std::string textOf(const Toolbar& tb, const Button& b)
{
    return b.string >= 0 && static_cast<size_t>(b.string) < tb.strings.size() ? tb.strings[static_cast<size_t>(b.string)]
                                                                                : std::string();
}

// Button rectangles, left to right.
std::vector<RECT> layout(HWND hwnd, const Toolbar& tb)
{
    // Holds one rectangle for each button, hidden ones too, so an index here is the same index in
    // tb.buttons.
    std::vector<RECT> out;
    int x = 0;
    for (const Button& b : tb.buttons) {
        // The separator style goes before autosize. An autosize width is estimated from the bytes
        // of the text, not measured with the font: "Save" takes 4 * 7 + 12 = 40 pixels, or 60 with
        // an image.
        int w = tb.buttonWidth;
        if (b.style & BTNS_SEP)
            w = kSeparatorWidth;
        else if (b.style & BTNS_AUTOSIZE)
            w = static_cast<int>(textOf(tb, b).size()) * 7 + 12 + (b.image >= 0 ? 20 : 0);
        // A hidden button keeps its place with zero width: its neighbours close up, and it can be
        // neither hit nor drawn.
        if (b.state & TBSTATE_HIDDEN)
            w = 0;
        out.push_back(RECT{x, 0, x + w, tb.buttonHeight});
        x += w;
    }
    return out;
}

// Translates a command id to an index, or -1. When several items share an id, the first one is
// found.
int indexOf(const Toolbar& tb, int id)
{
    for (size_t i = 0; i < tb.buttons.size(); ++i)
        if (tb.buttons[i].id == id)
            return static_cast<int>(i);
    return -1;
}

// The right and bottom edges are exclusive, so a shared edge belongs to one button only: with two
// buttons 24 wide, x = 23 hits index 0 and x = 24 hits index 1. Separators are hit as well;
// callers that don't want them must check the style.
int hitIndex(HWND hwnd, const Toolbar& tb, POINT p)
{
    std::vector<RECT> rects = layout(hwnd, tb);
    for (size_t i = 0; i < rects.size(); ++i)
        if (p.x >= rects[i].left && p.x < rects[i].right && p.y >= rects[i].top && p.y < rects[i].bottom)
            return static_cast<int>(i);
    return -1;
}

// Fills in the header and returns the parent's answer, or 0 without a parent. The header must be
// the first member of the larger notification structure, because the parent casts the pointer back
// to that structure.
LRESULT notify(HWND hwnd, NMHDR& header, UINT code)
{
    header.hwndFrom = hwnd;
    header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
    header.code = code;
    HWND parent = GetParent(hwnd);
    return parent ? SendMessageA(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header)) : 0;
}

// Does nothing while the mouse stays on the same item, so the parent is told once per change. An
// id of 0 stands for no item.
void setHot(HWND hwnd, int index)
{
    Toolbar& tb = toolbars()[hwnd];
    if (index == tb.hot)
        return;
    NMTBHOTITEM nm{};
    nm.idOld = tb.hot >= 0 ? tb.buttons[static_cast<size_t>(tb.hot)].id : 0;
    nm.idNew = index >= 0 ? tb.buttons[static_cast<size_t>(index)].id : 0;
    // Stored before the parent is told, so a handler that sends TB_GETHOTITEM gets the new index.
    // The notification comes last because tb may be gone after it.
    tb.hot = index;
    InvalidateRect(hwnd, nullptr, TRUE);
    notify(hwnd, nm.hdr, TBN_HOTITEMCHANGE);
}

// Draws in two stages: the parent is asked once for the whole toolbar and, if it wants that, once
// more before each visible button that is not a separator.
void toolbarPaint(HWND hwnd)
{
    platform::paintClient(hwnd, [&](HDC dc, RECT rc) {
        FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
        HFONT font = reinterpret_cast<HFONT>(SendMessageA(hwnd, WM_GETFONT, 0, 0));
        HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
        NMCUSTOMDRAW cd{};
        cd.dwDrawStage = CDDS_PREPAINT;
        cd.hdc = dc;
        cd.rc = rc;
        // The parent may ask to be told before each button is drawn.
        bool perItem = (notify(hwnd, cd.hdr, NM_CUSTOMDRAW) & CDRF_NOTIFYITEMDRAW) != 0;
        // The parent's answers may change the buttons: a copy is drawn.
        auto found = toolbars().find(hwnd);
        // find is used because operator[] would bring back a record if the parent destroyed the
        // window while answering; an empty toolbar is drawn then.
        const Toolbar tb = found != toolbars().end() ? found->second : Toolbar{};
        std::vector<RECT> rects = layout(hwnd, tb);
        SetBkMode(dc, TRANSPARENT);
        HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(16));
        HGDIOBJ oldPen = SelectObject(dc, shadow);
        for (size_t i = 0; i < tb.buttons.size(); ++i) {
            const Button& b = tb.buttons[i];
            RECT r = rects[i];
            if (r.right <= r.left)
                continue;
            if (b.style & BTNS_SEP) {
                MoveToEx(dc, (r.left + r.right) / 2, r.top + 3, nullptr);
                LineTo(dc, (r.left + r.right) / 2, r.bottom - 3);
                continue;
            }
            // The item held by the left button is drawn down until the release, even when the
            // mouse has moved off it.
            bool down = (b.state & (TBSTATE_CHECKED | TBSTATE_PRESSED)) || static_cast<int>(i) == tb.pressed;
            if (perItem) {
                // The parent may have selected another font for the previous item, so each item
                // starts from the toolbar's own.
                if (font)
                    SelectObject(dc, font);
                NMCUSTOMDRAW item{};
                item.dwDrawStage = CDDS_ITEMPREPAINT;
                item.hdc = dc;
                item.rc = r;
                item.dwItemSpec = static_cast<DWORD_PTR>(b.id);
                item.uItemState = (down ? CDIS_SELECTED : 0) | ((b.state & TBSTATE_CHECKED) ? CDIS_CHECKED : 0) |
                                  ((b.state & TBSTATE_ENABLED) ? 0 : CDIS_DISABLED) |
                                  (static_cast<int>(i) == tb.hot ? CDIS_HOT : 0);
                item.lItemlParam = static_cast<LPARAM>(b.data);
                LRESULT answer = notify(hwnd, item.hdr, NM_CUSTOMDRAW);
                // The parent may have destroyed the window while answering. Leaving the loop, not
                // the function, still restores the device context and deletes the pen.
                if (!IsWindow(hwnd))
                    break;
                // The parent has drawn this item itself.
                if (answer & CDRF_SKIPDEFAULT)
                    continue;
                // Without CDRF_NEWFONT the font the parent may have chosen is not used.
                if (!(answer & CDRF_NEWFONT) && font)
                    SelectObject(dc, font);
            }
            if (down || static_cast<int>(i) == tb.hot) {
                // A COLORREF holds blue in its highest colour byte, so both are pale blues; the
                // darker one marks a button that is down, also when the mouse is over it.
                HBRUSH light = CreateSolidBrush(down ? 0xE0C8C8 : 0xF4E4E4);
                FillRect(dc, &r, light);
                DeleteObject(light);
                // With the hollow brush, Rectangle draws only the outline and leaves the fill just
                // made.
                SelectObject(dc, GetStockObject(NULL_BRUSH));
                Rectangle(dc, r.left, r.top, r.right, r.bottom);
            }
            int x = r.left + 4;
            if (b.image >= 0 && tb.images) {
                // Centres an image 16 pixels high: in a button 22 high it starts 3 pixels below
                // the top. The text then moves 20 pixels to the right.
                ImageList_Draw(tb.images, b.image, dc, x, r.top + (r.bottom - r.top - 16) / 2, ILD_TRANSPARENT);
                x += 20;
            }
            std::string text = textOf(tb, b);
            SetTextColor(dc, GetSysColor((b.state & TBSTATE_ENABLED) ? 18 : 17));
            RECT tr{x, r.top, r.right - 2, r.bottom};
            DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        }
        // The pen must be out of the device context before it is deleted.
        SelectObject(dc, oldPen);
        DeleteObject(shadow);
        if (oldFont)
            SelectObject(dc, oldFont);
    });
}

// Applies the check mark first and sends WM_COMMAND last, so the parent's handler reads the new
// state with TB_GETSTATE. The index must be valid.
void click(HWND hwnd, int index)
{
    Toolbar& tb = toolbars()[hwnd];
    Button& b = tb.buttons[static_cast<size_t>(index)];
    if (b.style & BTNS_CHECK) {
        // All check-group buttons of the toolbar form a single group, wherever they stand.
        // Clicking the marked one leaves it marked, while a plain check button toggles.
        if (b.style & BTNS_GROUP) {
            // One of a group: the others lose their mark.
            for (Button& o : tb.buttons)
                if ((o.style & (BTNS_CHECK | BTNS_GROUP)) == (BTNS_CHECK | BTNS_GROUP))
                    o.state &= static_cast<BYTE>(~TBSTATE_CHECKED);
            b.state |= TBSTATE_CHECKED;
        } else {
            b.state ^= TBSTATE_CHECKED;
        }
    }
    // Only the low 16 bits reach the parent, with a zero notification code above them: an id of
    // 70000 would arrive as 4464.
    int id = b.id;
    InvalidateRect(hwnd, nullptr, TRUE);
    if (HWND parent = GetParent(hwnd))
        SendMessageA(parent, WM_COMMAND, static_cast<WPARAM>(static_cast<WORD>(id)), reinterpret_cast<LPARAM>(hwnd));
}

LRESULT toolbarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CREATE:
        toolbars()[hwnd] = Toolbar{};
        return 0;
    // Erased here because this is the last message a window receives.
    case WM_NCDESTROY:
        toolbars().erase(hwnd);
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    case WM_PAINT:
        toolbarPaint(hwnd);
        return 0;
    case WM_MOUSEMOVE:
        // Separators and disabled buttons can become hot too, since only the position is tested.
        setHot(hwnd, hitIndex(hwnd, toolbars()[hwnd], POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}));
        return 0;
    case WM_MOUSELEAVE:
        setHot(hwnd, -1);
        return 0;
    case WM_LBUTTONDOWN: {
        Toolbar& tb = toolbars()[hwnd];
        int i = hitIndex(hwnd, tb, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        if (i < 0 || (tb.buttons[static_cast<size_t>(i)].style & BTNS_SEP) ||
            !(tb.buttons[static_cast<size_t>(i)].state & TBSTATE_ENABLED))
            return 0;
        // A drop-down button acts on the press. It sets neither pressed nor the capture, so the
        // release that follows causes no click.
        if (tb.buttons[static_cast<size_t>(i)].style & BTNS_DROPDOWN) {
            NMTOOLBARA nm{};
            nm.iItem = tb.buttons[static_cast<size_t>(i)].id;
            nm.rcButton = layout(hwnd, tb)[static_cast<size_t>(i)];
            notify(hwnd, nm.hdr, TBN_DROPDOWN);
            return 0;
        }
        // With the capture held, the release arrives here even when it happens outside the
        // toolbar, and pressed is cleared.
        tb.pressed = i;
        SetCapture(hwnd);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case WM_LBUTTONUP: {
        Toolbar& tb = toolbars()[hwnd];
        // Taken and cleared before the click is sent, so messages handled while the parent runs
        // its command find no button held.
        int pressed = tb.pressed;
        tb.pressed = -1;
        if (GetCapture() == hwnd)
            ReleaseCapture();
        // A click counts only when the release falls on the button that was pressed; dragging off
        // it first cancels the click.
        if (pressed >= 0 && hitIndex(hwnd, tb, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}) == pressed)
            click(hwnd, pressed);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case TB_BUTTONSTRUCTSIZE:
        return 0;
    case TB_SETBUTTONSIZE:
        toolbars()[hwnd].buttonWidth = LOWORD(lParam);
        toolbars()[hwnd].buttonHeight = HIWORD(lParam);
        return TRUE;
    case TB_SETBITMAPSIZE:
        return TRUE;
    case TB_ADDSTRINGA: {
        // The result is the index of the new text, which a button's string field then refers to. A
        // null pointer adds an empty text.
        Toolbar& tb = toolbars()[hwnd];
        tb.strings.push_back(lParam ? reinterpret_cast<const char*>(lParam) : "");
        return static_cast<LRESULT>(tb.strings.size() - 1);
    }
    case TB_ADDBUTTONSA: {
        auto* in = reinterpret_cast<const TBBUTTON*>(lParam);
        if (!in)
            return FALSE;
        Toolbar& tb = toolbars()[hwnd];
        // New buttons go to the end of the list, and iString is taken as an index into the texts.
        for (WPARAM i = 0; i < wParam; ++i)
            tb.buttons.push_back(Button{in[i].iBitmap, in[i].idCommand, in[i].fsState, in[i].fsStyle, in[i].dwData, in[i].iString});
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case TB_BUTTONCOUNT:
        return static_cast<LRESULT>(toolbars()[hwnd].buttons.size());
    case TB_GETBUTTON: {
        const Toolbar& tb = toolbars()[hwnd];
        auto* out = reinterpret_cast<TBBUTTON*>(lParam);
        if (!out || wParam >= tb.buttons.size())
            return FALSE;
        const Button& b = tb.buttons[wParam];
        *out = TBBUTTON{b.image, b.id, b.state, b.style, {}, b.data, b.string};
        return TRUE;
    }
    case TB_COMMANDTOINDEX:
        return indexOf(toolbars()[hwnd], static_cast<int>(wParam));
    case TB_GETSTATE: {
        const Toolbar& tb = toolbars()[hwnd];
        // An unknown id gives -1, which no state byte can equal.
        int i = indexOf(tb, static_cast<int>(wParam));
        return i < 0 ? -1 : tb.buttons[static_cast<size_t>(i)].state;
    }
    case TB_SETSTATE:
    case TB_CHECKBUTTON: {
        Toolbar& tb = toolbars()[hwnd];
        int i = indexOf(tb, static_cast<int>(wParam));
        if (i < 0)
            return FALSE;
        // TB_SETSTATE replaces the whole state, while TB_CHECKBUTTON changes only the check mark.
        // Neither sends the parent a WM_COMMAND, unlike a click by the user.
        BYTE& state = tb.buttons[static_cast<size_t>(i)].state;
        if (msg == TB_SETSTATE)
            state = static_cast<BYTE>(LOWORD(lParam));
        else if (LOWORD(lParam))
            state |= TBSTATE_CHECKED;
        else
            state &= static_cast<BYTE>(~TBSTATE_CHECKED);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case TB_GETBUTTONINFOA:
    case TB_SETBUTTONINFOA: {
        Toolbar& tb = toolbars()[hwnd];
        auto* info = reinterpret_cast<TBBUTTONINFOA*>(lParam);
        if (!info)
            return -1;
        // wParam is an index with TBIF_BYINDEX and a command id without it; both give -1 when
        // there is no such button.
        int i = (info->dwMask & TBIF_BYINDEX) ? (wParam < tb.buttons.size() ? static_cast<int>(wParam) : -1)
                                                : indexOf(tb, static_cast<int>(wParam));
        if (i < 0)
            return -1;
        Button& b = tb.buttons[static_cast<size_t>(i)];
        if (msg == TB_GETBUTTONINFOA) {
            if (info->dwMask & TBIF_STATE)
                info->fsState = b.state;
            if (info->dwMask & TBIF_STYLE)
                info->fsStyle = b.style;
            if (info->dwMask & TBIF_IMAGE)
                info->iImage = b.image;
            if (info->dwMask & TBIF_COMMAND)
                info->idCommand = b.id;
            if ((info->dwMask & TBIF_TEXT) && info->pszText && info->cchText > 0) {
                std::string t = textOf(tb, b);
                // cchText counts the terminating zero: with room for 5, "Toolbar" is cut to
                // "Tool".
                size_t n = std::min<size_t>(t.size(), static_cast<size_t>(info->cchText - 1));
                std::copy_n(t.c_str(), n, info->pszText);
                info->pszText[n] = 0;
            }
            return i;
        }
        if (info->dwMask & TBIF_STATE)
            b.state = info->fsState;
        if (info->dwMask & TBIF_STYLE)
            b.style = info->fsStyle;
        if (info->dwMask & TBIF_IMAGE)
            b.image = info->iImage;
        if ((info->dwMask & TBIF_TEXT) && info->pszText) {
            // Appended, not written over the old text, because other buttons may refer to the same
            // index.
            tb.strings.push_back(info->pszText);
            b.string = static_cast<INT_PTR>(tb.strings.size() - 1);
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case TB_GETRECT: {
        const Toolbar& tb = toolbars()[hwnd];
        // The rectangle is in client coordinates; a hidden button gives one of zero width.
        int i = indexOf(tb, static_cast<int>(wParam));
        auto* out = reinterpret_cast<RECT*>(lParam);
        if (i < 0 || !out)
            return FALSE;
        *out = layout(hwnd, tb)[static_cast<size_t>(i)];
        return TRUE;
    }
    case TB_HITTEST: {
        const Toolbar& tb = toolbars()[hwnd];
        auto* p = reinterpret_cast<POINT*>(lParam);
        // A button gives its index and a separator the negated index, so one at index 3 gives -3.
        // A miss gives the negated button count, -5 for five buttons. An empty toolbar gives -1,
        // as 0 would name the first button.
        int i = p ? hitIndex(hwnd, tb, *p) : -1;
        if (i >= 0)
            return (tb.buttons[static_cast<size_t>(i)].style & BTNS_SEP) ? -i : i;
        // On no item: an index beyond the last one.
        return -static_cast<LRESULT>(std::max<size_t>(tb.buttons.size(), 1));
    }
    case TB_GETHOTITEM:
        return toolbars()[hwnd].hot;
    case TB_SETIMAGELIST: {
        // The previous list goes back to the caller, who decides what becomes of it.
        HIMAGELIST old = toolbars()[hwnd].images;
        toolbars()[hwnd].images = reinterpret_cast<HIMAGELIST>(lParam);
        return reinterpret_cast<LRESULT>(old);
    }
    case TB_SETTOOLTIPS:
        toolbars()[hwnd].tooltips = reinterpret_cast<HWND>(wParam);
        return 0;
    case TB_GETTOOLTIPS:
        return reinterpret_cast<LRESULT>(toolbars()[hwnd].tooltips);
    case TB_SETEXTENDEDSTYLE: {
        DWORD old = toolbars()[hwnd].extended;
        toolbars()[hwnd].extended = static_cast<DWORD>(lParam);
        return static_cast<LRESULT>(old);
    }
    case TB_GETEXTENDEDSTYLE:
        return static_cast<LRESULT>(toolbars()[hwnd].extended);
    case CCM_SETCOLORSCHEME:
        return 0;
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

// ---- ReBarWindow32 ------------------------------------------------------------------------------------

struct Band {
    // Belongs to the program, which may destroy it at any time; hence the IsWindow checks before
    // it is moved or given a new parent.
    HWND child = nullptr;
    // The exact height the child is given; its row is 4 pixels higher.
    UINT minHeight = 0;
    std::string text;
    // CLR_INVALID means the band sets no colour of its own.
    COLORREF back = CLR_INVALID;
};

// Allocated once and kept until the process ends, like the map of toolbars.
std::map<HWND, std::vector<Band>>& rebars()
{
    static auto* m = new std::map<HWND, std::vector<Band>>;
    return *m;
}

// Bands one below the other; the rebar as wide as its parent and as high as its bands.
void rebarLayout(HWND hwnd)
{
    const std::vector<Band>& bands = rebars()[hwnd];
    // Without a parent the width stays 0.
    RECT pc{0, 0, 0, 0}, mine;
    if (HWND parent = GetParent(hwnd))
        GetClientRect(parent, &pc);
    GetWindowRect(hwnd, &mine);
    // GetWindowRect gives screen coordinates, but MoveWindow expects a child's position relative
    // to its parent. The conversion keeps the rebar where it is while its size changes.
    POINT at{mine.left, mine.top};
    if (HWND parent = GetParent(hwnd))
        ScreenToClient(parent, &at);
    int y = 0;
    for (const Band& b : bands) {
        // Leaves 2 pixels above and below each child: minimum heights of 24 and 30 put the
        // children at y = 2 and y = 30 and make the rebar 62 high.
        int h = static_cast<int>(b.minHeight) + 4;
        if (IsWindow(b.child))
            MoveWindow(b.child, 2, y + 2, std::max<int>(0, pc.right - 4), static_cast<int>(b.minHeight), TRUE);
        y += h;
    }
    // A rebar without bands keeps a height of 1.
    MoveWindow(hwnd, at.x, at.y, pc.right, std::max(y, 1), TRUE);
}

LRESULT rebarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CREATE:
        rebars()[hwnd] = {};
        return 0;
    case WM_NCDESTROY:
        rebars().erase(hwnd);
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    case WM_PAINT: {
        platform::paintClient(hwnd, [&](HDC dc, RECT rc) {
            COLORREF back = GetSysColor(COLOR_BTNFACE);
            // One colour fills the whole rebar: that of the last band that sets one, or the button
            // face when none does.
            for (const Band& b : rebars()[hwnd])
                if (b.back != CLR_INVALID)
                    back = b.back;
            HBRUSH brush = CreateSolidBrush(back);
            FillRect(dc, &rc, brush);
            DeleteObject(brush);
        });
        return 0;
    }
    // The parent's answer is returned as it is, because a toolbar inside a band acts on it when it
    // asks about custom drawing.
    case WM_NOTIFY:
    case WM_COMMAND:
        // The bands' controls talk to the rebar's parent.
        if (HWND parent = GetParent(hwnd))
            return SendMessageA(parent, msg, wParam, lParam);
        return 0;
    case RB_INSERTBANDA: {
        auto* info = reinterpret_cast<const REBARBANDINFOA*>(lParam);
        if (!info)
            return FALSE;
        // fMask tells which fields the caller filled in; the others keep the defaults of Band.
        Band b;
        if (info->fMask & RBBIM_CHILD)
            b.child = info->hwndChild;
        if (info->fMask & RBBIM_CHILDSIZE)
            b.minHeight = info->cyMinChild;
        if ((info->fMask & RBBIM_TEXT) && info->lpText)
            b.text = info->lpText;
        if (info->fMask & RBBIM_COLORS)
            b.back = info->clrBack;
        std::vector<Band>& bands = rebars()[hwnd];
        int at = static_cast<int>(wParam);
        // An index of -1 or one past the end appends the band.
        if (at < 0 || static_cast<size_t>(at) > bands.size())
            at = static_cast<int>(bands.size());
        bands.insert(bands.begin() + at, b);
        // The child must belong to the rebar before the layout runs, since its position is given
        // in the rebar's coordinates.
        if (IsWindow(b.child))
            SetParent(b.child, hwnd);
        rebarLayout(hwnd);
        return TRUE;
    }
    case RB_DELETEBAND: {
        std::vector<Band>& bands = rebars()[hwnd];
        if (wParam >= bands.size())
            return FALSE;
        // Only the band's record is removed; the child window is not destroyed here.
        bands.erase(bands.begin() + static_cast<std::ptrdiff_t>(wParam));
        rebarLayout(hwnd);
        return TRUE;
    }
    case RB_GETBANDCOUNT:
        return static_cast<LRESULT>(rebars()[hwnd].size());
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

std::once_flag registered;

} // namespace

// Creates the toolbar and sets it up through its own messages; null when the window cannot be
// created. The unnamed parameters are ignored, so images have to be set with TB_SETIMAGELIST.
HWND CreateToolbarEx(HWND parent, DWORD style, UINT id, int, HINSTANCE instance, UINT_PTR, const TBBUTTON* buttons,
                     int buttonCount, int dxButton, int dyButton, int, int, UINT)
{
    // Must come first, as the window class has to exist before a window of it is created.
    platform::registerToolbarClasses();
    // For a child window the menu argument carries the control id, which notify reads back with
    // GetDlgCtrlID.
    HWND hwnd = CreateWindowExA(0, "ToolbarWindow32", "", style, 0, 0, 100, dyButton + 2, parent,
                                reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), instance, nullptr);
    if (!hwnd)
        return nullptr;
    SendMessageA(hwnd, TB_SETBUTTONSIZE, 0, MAKELPARAM(static_cast<WORD>(dxButton), static_cast<WORD>(dyButton)));
    if (buttons && buttonCount > 0)
        SendMessageA(hwnd, TB_ADDBUTTONSA, static_cast<WPARAM>(buttonCount), reinterpret_cast<LPARAM>(buttons));
    // Without CCS_NORESIZE a toolbar takes the width of its parent.
    if (parent && !(style & CCS_NORESIZE)) {
        // In a parent 300 pixels wide, with buttons 22 high, the toolbar becomes 300 by 24 at the
        // top left corner.
        RECT pc;
        GetClientRect(parent, &pc);
        MoveWindow(hwnd, 0, 0, pc.right, dyButton + 2, TRUE);
    }
    return hwnd;
}

namespace platform {

// May be called repeatedly and from several threads: call_once registers the classes a single
// time, and a concurrent caller waits until that is done.
void registerToolbarClasses()
{
    std::call_once(registered, [] {
        registerGlobal("ToolbarWindow32", toolbarProc, CS_DBLCLKS);
        registerGlobal("ReBarWindow32", rebarProc, 0);
    });
}

} // namespace platform
