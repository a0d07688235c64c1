/*
 * Builds toolbars, a rebar that holds them as bands, and a menu bar made of drop-down toolbar
 * buttons. Each system control keeps its own window procedure, which runs first; the message and
 * its result then go to the C++ object. Buttons are addressed by command id, which also keys the
 * tooltip texts and the menus. A click on a menu button is turned into a posted WM_OPEN_MENU, and
 * trackMenu then runs the menu and sends the chosen command to the parent. g_trackingBar lets the
 * static hook procedure find the bar that is tracking.
 */
#include "SToolbar.h"

#include "Menus.h"
#include "SApplication.h"
#include "SError.h"
#include "SToolTip.h"
#include "ToolbarControls.h"
#include "WindowCore.h"

#include <cstdlib>

// SToolbar and SCoolbar wrap different system classes, so each needs its own saved procedure; one
// pointer for both would send messages to the wrong control.
WNDPROC SToolbar::classProc = nullptr;
WNDPROC SCoolbar::classProc = nullptr;

namespace {

SMenubar* g_trackingBar = nullptr;   // the menu bar whose menu is open

} // namespace

// ---- SToolbar ----------------------------------------------------------------------------------------

SToolbar::SToolbar()
{
    style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | TBSTYLE_LIST | TBSTYLE_FLAT | CCS_NODIVIDER |
            CCS_NORESIZE;
    // Assigned, not added: these are toolbar styles for TB_SETEXTENDEDSTYLE, not WS_EX_ window
    // styles. With TBSTYLE_EX_MIXEDBUTTONS a list-style toolbar shows text only on buttons that
    // have BTNS_SHOWTEXT.
    exStyle = TBSTYLE_EX_DRAWDDARROWS | TBSTYLE_EX_MIXEDBUTTONS;
}

int SToolbar::createToolbar(SWindow* parentWindow)
{
    if (!parentWindow) {
        SError::instance().messageBox("createToolbar(..) muss ein g\xFCltigen pParent \xFC" "bergeben bekommen.", 0,
                                      SError::kCaption, MB_ICONERROR);
        return 0;
    }
    if (handle) {
        SError::instance().messageBox("createToolbar(..) Die Toolbar wurde bereits erzeugt.", 0, SError::kCaption,
                                      MB_ICONERROR);
        return 0;
    }
    SApplication& app = SApplication::instance();
    app.registerWindow(this, nullptr);
    loadWindowPos();
    parent = parentWindow;
    created = 1;
    // The control starts with no bitmaps and no buttons; addButton supplies both. The button
    // height follows toolbarHeight: 36 gives buttons 34 high.
    handle = CreateToolbarEx(parentWindow->getHandle(), style, static_cast<UINT>(controlId), 0, nullptr, 0, nullptr, 0, 50,
                             toolbarHeight - 2, bitmapWidth, bitmapHeight, sizeof(TBBUTTON));
    device.window = handle;
    imageList.create(bitmapWidth, bitmapHeight, 0x21, 10, 10);
    if (handle)
        SendMessageA(handle, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(imageList.getHandle()));
    SendMessageA(handle, TB_SETEXTENDEDSTYLE, 0, static_cast<LPARAM>(exStyle));
    COLORSCHEME scheme{sizeof(COLORSCHEME), 0xFFFFFF, 0x781414};
    SendMessageA(handle, CCM_SETCOLORSCHEME, 0, reinterpret_cast<LPARAM>(&scheme));
    onToolbarCreated();
    return handle ? 1 : 0;
}

bool SToolbar::createWithTextBelow(SWindow* parentWindow)
{
    // TBSTYLE_LIST puts the text beside the image. Style and height must change before create,
    // because createToolbar reads them only when it makes the control.
    style &= ~TBSTYLE_LIST;
    toolbarHeight = 36;
    return create(parentWindow) != 0;
}

LRESULT SToolbar::subclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT r = classProc ? CallWindowProcA(classProc, hwnd, msg, wParam, lParam) : 0;
    SWindow* object = SApplication::instance().findWindow(hwnd);
    // The 1 tells the object that the control has already handled the message; r is the control's
    // own result.
    return object ? object->windowProc(hwnd, msg, wParam, lParam, 1, r) : r;
}

void SToolbar::onToolbarCreated()
{
    if (!handle)
        return;
    WNDPROC present = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(handle, GWLP_WNDPROC));
    // The procedure is saved only once, for all toolbars, and never when it is already
    // subclassProc: saving that would make subclassProc call itself without end.
    if (present != subclassProc) {
        if (!classProc)
            classProc = present;
        SetWindowLongPtrA(handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(subclassProc));
    }
    addToolTip("", "", 0, toolTipWidth, toolTipBalloon != 0);
    // Done before buttons exist, since a toolbar registers its buttons with the tooltip control as
    // they are added.
    if (tooltip)
        SendMessageA(handle, TB_SETTOOLTIPS, reinterpret_cast<WPARAM>(tooltip->getWindow()), 0);
}

// Returns the button's id, or -1 if the bitmap could not be loaded. The image comes first, so that
// failure leaves no string or button behind. An id of 0 asks for the next free control id.
int SToolbar::addButton(const SString& text, const SString& bitmapFile, int buttonId, BYTE buttonStyle, DWORD data)
{
    if (buttonId == 0)
        buttonId = SApplication::instance().getNextControlId();
    int image = I_IMAGENONE;
    if (!bitmapFile.isEmpty()) {
        image = imageList.add(bitmapFile, "MASK_TOPLEFT");
        if (image < 0)
            return -1;
    }
    SString shown = text.isEmpty() ? SString(" ") : text;
    LRESULT string = sendMessage(TB_ADDSTRINGA, 0, reinterpret_cast<LPARAM>(shown.getBuffer()));
    // The button refers to its text by the index that TB_ADDSTRINGA returned, not by pointer.
    TBBUTTON button{image, buttonId, TBSTATE_ENABLED, buttonStyle, {}, data, static_cast<INT_PTR>(string)};
    sendMessage(TB_ADDBUTTONSA, 1, reinterpret_cast<LPARAM>(&button));
    return buttonId;
}

void SToolbar::addSeparator()
{
    // A separator has the id 0, which onToolTipText treats as no button.
    TBBUTTON button{0, 0, TBSTATE_ENABLED, BTNS_SEP, {}, 0, 0};
    sendMessage(TB_ADDBUTTONSA, 1, reinterpret_cast<LPARAM>(&button));
}

void SToolbar::setButtonText(int buttonId, const SString& text)
{
    TBBUTTONINFOA info{};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_TEXT;
    info.pszText = const_cast<char*>(text.getBuffer());
    sendMessage(TB_SETBUTTONINFOA, static_cast<WPARAM>(buttonId), reinterpret_cast<LPARAM>(&info));
}

int SToolbar::getButtonState(int buttonId)
{
    TBBUTTONINFOA info{};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_STATE;
    // The message returns the button's index, where 0 is the valid first button; only a negative
    // value means an unknown id.
    if (!handle || sendMessage(TB_GETBUTTONINFOA, static_cast<WPARAM>(buttonId), reinterpret_cast<LPARAM>(&info)) < 0)
        return -1;
    return info.fsState;
}

int SToolbar::getButtonStyle(int buttonId)
{
    TBBUTTONINFOA info{};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_STYLE;
    if (!handle || sendMessage(TB_GETBUTTONINFOA, static_cast<WPARAM>(buttonId), reinterpret_cast<LPARAM>(&info)) < 0)
        return -1;
    return info.fsStyle;
}

void SToolbar::setButtonState(int buttonId, int state)
{
    // Replaces the whole state, so a value without TBSTATE_ENABLED disables the button.
    sendMessage(TB_SETSTATE, static_cast<WPARAM>(buttonId), MAKELPARAM(static_cast<WORD>(state), 0));
}

// Mode 1 checks, 0 unchecks and -1 toggles. Returns the state from before the change, or -1 for an
// unknown button; a button without BTNS_CHECK is left alone and sends no command.
int SToolbar::setCheck(int buttonId, int mode)
{
    int state = getButtonState(buttonId);
    int buttonStyle = getButtonStyle(buttonId);
    if (state == -1 || !(buttonStyle & BTNS_CHECK))
        return state;
    bool checked = (state & TBSTATE_CHECKED) != 0;
    if ((mode == 1 || mode == -1) && !checked)
        sendMessage(TB_CHECKBUTTON, static_cast<WPARAM>(buttonId), TRUE);
    else if ((mode == 0 || mode == -1) && checked && !(buttonStyle & BTNS_GROUP))
        sendMessage(TB_CHECKBUTTON, static_cast<WPARAM>(buttonId), FALSE);
    // TB_CHECKBUTTON does not notify the parent, so the command is sent by hand as a click would
    // do, even when the check did not change.
    if (parent)
        parent->sendMessage(WM_COMMAND, static_cast<WPARAM>(buttonId), 0);
    return state;
}

int SToolbar::getButtonCount()
{
    return handle ? static_cast<int>(sendMessage(TB_BUTTONCOUNT, 0, 0)) : 0;
}

SRect SToolbar::getButtonRect(int buttonId)
{
    RECT r{0, 0, 0, 0};
    // TB_GETRECT takes the command id, not the index. Its edges are turned into a size: left 30
    // and right 80 give a width of 50.
    sendMessage(TB_GETRECT, static_cast<WPARAM>(buttonId), reinterpret_cast<LPARAM>(&r));
    return SRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

int SToolbar::buttonAt(const SPoint& point)
{
    POINT p{point.x, point.y};
    LRESULT index = std::labs(static_cast<long>(sendMessage(TB_HITTEST, 0, reinterpret_cast<LPARAM>(&p))));
    TBBUTTON button{};
    // TB_GETBUTTON fails for an index that has no button; 0 then stands for no button.
    if (!sendMessage(TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&button)))
        return 0;
    return button.idCommand;
}

void SToolbar::setToolTip(int buttonId, const SString& text)
{
    toolTipTexts.setAt(buttonId, text);
}

const char* SToolbar::onToolTipText()
{
    static SString* shown = new SString;   // lives until the program ends
    int buttonId = buttonAt(mousePosition);
    SString text;
    if (buttonId)
        toolTipTexts.lookup(buttonId, text);
    if (text.isEmpty())
        text = "Toolbar-Schaltfl\xE4" "chen";
    *shown = text;
    return shown->getBuffer();
}

void SToolbar::onMouseMove(int keys, int x, int y)
{
    // onToolTipText gets no position of its own and looks up the button under this last one.
    mousePosition = SPoint(x, y);
}

void SToolbar::onSize(int type, int width, int height)
{
    // The tooltip's tool has a fixed rectangle, so it must follow the toolbar's new size.
    if (tooltip)
        tooltip->setRect(SRect(0, 0, width, height));
}

int SToolbar::onReflectedNotify(int code, NMHDR* header)
{
    // The notification codes are unsigned values near the top of the range, hence the cast of the
    // signed code.
    if (static_cast<UINT>(code) == TBN_DROPDOWN)
        onDropDown(reinterpret_cast<NMTOOLBARA*>(header)->iItem);
    return 0;
}

// ---- SCoolbar ----------------------------------------------------------------------------------------

SCoolbar::SCoolbar() : band(new REBARBANDINFOA{})
{
    commonControlClasses = ICC_COOL_CLASSES;
    className = "ReBarWindow32";
    style = WS_CHILD | WS_VISIBLE | WS_BORDER | RBS_BANDBORDERS | RBS_VARHEIGHT | CCS_NODIVIDER | CCS_NOPARENTALIGN;
    exStyle |= WS_EX_TOPMOST;
    rect.height = 40;
    band->cbSize = 80;
    // The band structure is a template used again by each addBand call. The rebar reads only the
    // fields named in this mask, so a further field also needs its flag here.
    band->fMask = RBBIM_STYLE | RBBIM_COLORS | RBBIM_TEXT | RBBIM_CHILD | RBBIM_CHILDSIZE;
    band->fStyle = RBBS_BREAK | RBBS_CHILDEDGE | RBBS_NOVERT | RBBS_FIXEDBMP | RBBS_NOGRIPPER;
    band->clrFore = 0xFFFFFF;
    band->clrBack = 0xEBB9B9;
    band->cxMinChild = 50;
    band->cyMinChild = 20;
}

SCoolbar::~SCoolbar()
{
    delete band;
}

void SCoolbar::onCtrlCreated()
{
    subclass(classProc, subclassProc);
}

LRESULT SCoolbar::subclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT r = classProc ? CallWindowProcA(classProc, hwnd, msg, wParam, lParam) : 0;
    return passToObject(hwnd, msg, wParam, lParam, r);
}

// The child's window should exist already, as the band takes its handle now. The text pointer
// belongs to the caller and is set anew for each band.
LRESULT SCoolbar::addBand(SControl* child, const SString& text)
{
    band->hwndChild = child ? child->getHandle() : nullptr;
    band->lpText = const_cast<char*>(text.getBuffer());
    // A toolbar tells its height; any other control keeps the template's.
    if (auto* toolbar = dynamic_cast<SToolbar*>(child))
        band->cyMinChild = static_cast<UINT>(toolbar->toolbarHeight);
    // The index -1 appends the band at the end.
    LRESULT r = sendMessage(RB_INSERTBANDA, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(band));
    updateParentInset();
    return r;
}

void SCoolbar::deleteBand(int index)
{
    sendMessage(RB_DELETEBAND, static_cast<WPARAM>(index), 0);
    updateParentInset();
}

int SCoolbar::getBandCount()
{
    return static_cast<int>(sendMessage(RB_GETBANDCOUNT, 0, 0));
}

void SCoolbar::updateParentInset()
{
    if (!parent)
        return;
    SRect mine = getWindowRect(false);
    // The rebar's lower edge becomes the parent's top inset: at y 0 with height 40 the inset is
    // 40. Bands change the height, so addBand and deleteBand both call this.
    parent->insets.y = mine.y + mine.height;
}

// ---- SMenubar ----------------------------------------------------------------------------------------

SMenubar::SMenubar()
{
    // Leaves out TBSTYLE_EX_DRAWDDARROWS, which the base constructor set, so menu buttons have no
    // separate arrow part.
    exStyle = TBSTYLE_EX_MIXEDBUTTONS;
}

SMenubar::~SMenubar()
{
    // Nobody may reach this bar after it is gone.
    if (g_trackingBar == this)
        g_trackingBar = nullptr;
    if (hook)
        UnhookWindowsHookEx(hook);
    // The bar owns the menus that addMenu created; pointers returned by addMenu end here.
    for (int i = 0; i < menus.getCount(); ++i)
        delete *menus.getValueAt(i);
    menus.removeAll();
}

SMenubar* SMenubar::trackingBar()
{
    return g_trackingBar;
}

SPopupMenu* SMenubar::addMenu(const SString& text)
{
    auto* menu = new SPopupMenu;
    menu->sendCommand = 0;
    // Without a bitmap file addButton cannot return -1, so the id is usable as the key.
    // BTNS_SHOWTEXT is needed for the caption to appear under TBSTYLE_EX_MIXEDBUTTONS.
    int buttonId = addButton(text, "", 0, BTNS_DROPDOWN | BTNS_AUTOSIZE | BTNS_SHOWTEXT, 0);
    menus.setAt(buttonId, menu);
    return menu;
}

void SMenubar::onDropDown(int buttonId)
{
    // Posted, not sent, so that the toolbar finishes its drop-down notification before the menu
    // runs.
    PostMessageA(handle, WM_OPEN_MENU, static_cast<WPARAM>(buttonId), 0);
}

LRESULT SMenubar::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int handled, LRESULT result)
{
    if (msg == WM_OPEN_MENU && hwnd == handle)
        trackMenu(static_cast<int>(wParam));
    return SToolbar::windowProc(hwnd, msg, wParam, lParam, handled, result);
}

LRESULT SMenubar::hookProc(int code, WPARAM wParam, LPARAM lParam)
{
    SMenubar* bar = g_trackingBar;
    auto* msg = reinterpret_cast<MSG*>(lParam);
    // Passes mouse moves over the bar on to the toolbar, in its own coordinates: with the bar at
    // (100, 50), a pointer at (130, 60) becomes (30, 10). A negative code must go straight to the
    // next hook.
    if (code >= 0 && bar && msg && msg->message == WM_MOUSEMOVE) {
        SPoint p(GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam));
        if (bar->screenRect.contains(p))
            SendMessageA(bar->trackingWindow, WM_MOUSEMOVE, msg->wParam,
                         MAKELPARAM(static_cast<WORD>(p.x - bar->screenRect.x), static_cast<WORD>(p.y - bar->screenRect.y)));
    }
    return CallNextHookEx(bar ? bar->hook : nullptr, code, wParam, lParam);
}

void SMenubar::trackMenu(int buttonId)
{
    g_trackingBar = this;
    SPopupMenu* menu = nullptr;
    if (!menus.lookup(buttonId, menu) || !menu)
        return;
    setButtonState(buttonId, TBSTATE_ENABLED | TBSTATE_PRESSED);
    SRect button = getButtonRect(buttonId);
    hook = SetWindowsHookExA(WH_MSGFILTER, hookProc, nullptr, 0);
    // hookProc and onReflectedNotify read these fields while the menu is open, so they are set
    // before track.
    screenRect = getWindowRect(true);
    trackingWindow = handle;
    trackedId = buttonId;
    // The menu opens 3 pixels below the button: y 2 and height 24 give 29, then converted to
    // screen coordinates.
    SPoint at = clientToScreen(SPoint(button.x, button.y + button.height + 3));
    UINT command = menu->track(parent ? parent->getHandle() : nullptr, at);
    if (hook)
        UnhookWindowsHookEx(hook);
    trackingWindow = nullptr;
    hook = nullptr;
    trackedId = 0;
    // The tracking ends here: the pointer goes with it.
    if (g_trackingBar == this)
        g_trackingBar = nullptr;
    // Messages are still handled while the menu is open, so the window may be gone by now.
    if (handle)
        setButtonState(buttonId, TBSTATE_ENABLED);
    // 0 means that nothing was chosen. The command goes out last, after the tracking state is
    // cleared, so its handler can open another menu; no member is used after it.
    if (command && parent)
        parent->sendMessage(WM_COMMAND, command, 0);
}

int SMenubar::onReflectedNotify(int code, NMHDR* header)
{
    SToolbar::onReflectedNotify(code, header);
    if (static_cast<UINT>(code) == TBN_HOTITEMCHANGE) {
        auto* hot = reinterpret_cast<NMTBHOTITEM*>(header);
        SMenubar* bar = g_trackingBar;
        // Acts only while a menu is tracked with a hook set and the pointer reaches another
        // button. An id of 0 means it left the buttons, and the open menu's own button must not
        // close its menu.
        if (bar && bar->hook && hot->idNew != 0 && hot->idNew != bar->trackedId) {
            EndMenu();
            // Posted to this bar, which need not be the tracking one, so the next menu opens from
            // a message of its own and not inside this notification.
            PostMessageA(handle, WM_OPEN_MENU, static_cast<WPARAM>(hot->idNew), 0);
        }
        return 0;
    }
    if (static_cast<UINT>(code) == NM_CUSTOMDRAW) {
        DWORD stage = reinterpret_cast<NMCUSTOMDRAW*>(header)->dwDrawStage;
        // Without this answer the control would not send the custom-draw stages of the single
        // items.
        if (stage == CDDS_PREPAINT)
            return static_cast<int>(CDRF_NOTIFYITEMDRAW);
        if (stage == CDDS_ITEMPREPAINT || stage == 0x30001)
            return static_cast<int>(CDRF_NEWFONT);
    }
    return 0;
}
