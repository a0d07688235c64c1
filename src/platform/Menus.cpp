/*
 * Keeps popup menus as plain data behind made-up handles and runs the modal loop that waits for a
 * choice from one of them. TrackPopupMenuEx copies the items into a view, then takes its answer
 * from a chooser polled in the loop or from a window host that calls back with an id; EndMenu ends
 * the wait without a choice. One recursive mutex guards the menu table and the tracking state. The
 * filter hooks live in a list per thread, and the loop offers them messages before any window gets
 * them.
 */
#include "Menus.h"

#include "RunLoop.h"
#include "WindowCore.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace {

struct Item {
    std::string text;
    UINT id = 0;
    UINT state = 0;
    UINT type = MFT_STRING;
    HMENU subMenu = nullptr;
};

struct Menu {
    std::vector<Item> items;
    HBRUSH background = nullptr;
};

// Recursive because locked code calls functions that lock again: TrackPopupMenuEx calls menuItems
// while it holds the mutex.
std::recursive_mutex menuMutex;
using Lock = std::lock_guard<std::recursive_mutex>;

// The map is never freed, so it stays usable while other statics are being destroyed at exit.
std::map<HMENU, Menu>& menus()
{
    static auto* m = new std::map<HMENU, Menu>;
    return *m;
}
// Handles are counted up from here and are not addresses, so they must only be looked up, not
// dereferenced.
uintptr_t nextMenu = 0x20010;

// The caller must hold menuMutex for as long as it uses the pointer. Adding other menus does not
// move the entry; erasing this one ends it.
Menu* findMenu(HMENU h)
{
    auto it = menus().find(h);
    return it == menus().end() ? nullptr : &it->second;
}

// The menu being tracked (one at a time).
struct Tracking {
    bool active = false;
    bool ended = false;
    // 0 means no choice, so an item with id 0 cannot be told from a cancelled menu.
    UINT chosen = 0;
};
Tracking tracking;

platform::MenuChooser& chooser()
{
    static auto* c = new platform::MenuChooser;
    return *c;
}
platform::MenuWindowShow& windowShow()
{
    static auto* s = new platform::MenuWindowShow;
    return *s;
}
std::function<void()>& windowClose()
{
    static auto* c = new std::function<void()>;
    return *c;
}
std::function<void(UINT)>& windowKey()
{
    static auto* k = new std::function<void(UINT)>;
    return *k;
}

struct Hook {
    HHOOK handle;
    HOOKPROC proc;
};
// Per thread and therefore without a lock: a hook sees only what is filtered on the thread that
// installed it.
thread_local std::vector<Hook> msgFilters;   // the newest last
uintptr_t nextHook = 0x30010;

bool isMouse(UINT msg)
{
    return msg >= WM_MOUSEMOVE && msg <= WM_MBUTTONDBLCLK;
}

} // namespace

// ---- Menus ----------------------------------------------------------------------------------------

HMENU CreatePopupMenu()
{
    Lock lk(menuMutex);
    HMENU h = reinterpret_cast<HMENU>(nextMenu++);
    menus()[h] = Menu{};
    return h;
}

BOOL DestroyMenu(HMENU menu)
{
    // The submenu handles are gathered and the menu erased before the recursion. A menu that
    // contains itself thus ends the recursion, since the second call no longer finds it.
    std::vector<HMENU> subs;
    {
        Lock lk(menuMutex);
        Menu* m = findMenu(menu);
        if (!m)
            return FALSE;
        for (const Item& i : m->items)
            if (i.subMenu)
                subs.push_back(i.subMenu);
        menus().erase(menu);
    }
    // Submenus go with their menu, as in Win32.
    for (HMENU s : subs)
        DestroyMenu(s);
    return TRUE;
}

BOOL IsMenu(HMENU menu)
{
    Lock lk(menuMutex);
    return findMenu(menu) ? TRUE : FALSE;
}

BOOL InsertMenuItemA(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOA* info)
{
    Lock lk(menuMutex);
    Menu* m = findMenu(menu);
    if (!m || !info || info->cbSize < sizeof(MENUITEMINFOA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Fields whose mask bit is missing keep the defaults of Item: a string item with id 0, no
    // state and no submenu.
    Item it;
    if (info->fMask & MIIM_FTYPE)
        it.type = info->fType;
    if (info->fMask & MIIM_STATE)
        it.state = info->fState;
    if (info->fMask & MIIM_ID)
        it.id = info->wID;
    if (info->fMask & MIIM_SUBMENU)
        it.subMenu = info->hSubMenu;
    if ((info->fMask & MIIM_STRING) && info->dwTypeData)
        it.text = info->dwTypeData;
    // The end is the fallback. With 3 items, position 9 is clamped to 3 and appends; by id, the
    // new item goes in front of the first match, and an unknown id appends.
    size_t at = m->items.size();
    if (byPosition) {
        at = std::min<size_t>(item, m->items.size());
    } else {
        for (size_t i = 0; i < m->items.size(); ++i)
            if (m->items[i].id == item) {
                at = i;
                break;
            }
    }
    m->items.insert(m->items.begin() + static_cast<std::ptrdiff_t>(at), it);
    return TRUE;
}

int GetMenuItemCount(HMENU menu)
{
    Lock lk(menuMutex);
    Menu* m = findMenu(menu);
    return m ? static_cast<int>(m->items.size()) : -1;
}

BOOL GetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOA* info)
{
    Lock lk(menuMutex);
    Menu* m = findMenu(menu);
    if (!m || !info)
        return FALSE;
    const Item* found = nullptr;
    if (byPosition) {
        if (item < m->items.size())
            found = &m->items[item];
    } else {
        for (const Item& i : m->items)
            if (i.id == item)
                found = &i;
    }
    if (!found)
        return FALSE;
    if (info->fMask & MIIM_FTYPE)
        info->fType = found->type;
    if (info->fMask & MIIM_STATE)
        info->fState = found->state;
    if (info->fMask & MIIM_ID)
        info->wID = found->id;
    if (info->fMask & MIIM_SUBMENU)
        info->hSubMenu = found->subMenu;
    if (info->fMask & MIIM_STRING) {
        if (info->dwTypeData && info->cch > 0) {
            // One place is kept for the terminator: with cch 8, "Properties" is copied as
            // "Propert".
            size_t n = std::min<size_t>(found->text.size(), info->cch - 1);
            std::copy_n(found->text.data(), n, info->dwTypeData);
            info->dwTypeData[n] = 0;
        }
        // Reports the full length, 10 for "Properties", even when the copy was cut or no buffer
        // was given. A caller can ask with a null buffer first and then allocate one more than
        // this.
        info->cch = static_cast<UINT>(found->text.size());
    }
    return TRUE;
}

BOOL SetMenuInfo(HMENU menu, const MENUINFO* info)
{
    Lock lk(menuMutex);
    Menu* m = findMenu(menu);
    if (!m || !info)
        return FALSE;
    if (info->fMask & MIM_BACKGROUND)
        m->background = info->hbrBack;
    return TRUE;
}

BOOL GetMenuInfo(HMENU menu, MENUINFO* info)
{
    Lock lk(menuMutex);
    Menu* m = findMenu(menu);
    if (!m || !info)
        return FALSE;
    if (info->fMask & MIM_BACKGROUND)
        info->hbrBack = m->background;
    return TRUE;
}

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, void*)
{
    platform::MenuView view;
    {
        Lock lk(menuMutex);
        // The test and the claim below happen under one lock, so two threads cannot both start
        // tracking. A nested call from a hook or window procedure is refused too.
        if (!findMenu(menu) || tracking.active) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        tracking = Tracking{true, false, 0};
        view.menu = menu;
        view.owner = owner;
        view.at = POINT{x, y};
        view.flags = flags;
        // A snapshot: items inserted while the menu is open do not reach the view.
        view.items = platform::menuItems(menu);
    }
    // Copied once, so setMenuChooser during the loop affects only the next menu. The window host
    // is asked only when there is no chooser.
    platform::MenuChooser choose = chooser();
    bool menuWindow = false;
    if (!choose && windowShow())
        menuWindow = windowShow()(view, [](UINT id) {
            Lock lk(menuMutex);
            tracking.chosen = id;
            tracking.ended = true;
        });
    auto ended = [] {
        Lock lk(menuMutex);
        return tracking.ended;
    };
    // The menu's own loop: mouse input elsewhere belongs to the menu (the hooks see it in
    // screen coordinates), Escape and a click outside close it.
    while (!ended()) {
        // The owner can be destroyed by messages dispatched in this loop, so it is checked on
        // every round.
        if (owner && !IsWindow(owner))
            break;
        MSG m;
        if (platform::RunLoop::peek(m, true)) {
            if (m.message == WM_QUIT) {
                // The quit belongs to the program's outer loop, so it is posted again before this
                // loop is left.
                platform::RunLoop::postQuit(static_cast<int>(m.wParam));
                break;
            }
            if (isMouse(m.message)) {
                if (m.hwnd) {
                    POINT p{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
                    ClientToScreen(m.hwnd, &p);
                    // The casts keep the low 16 bits, so a negative screen coordinate survives: -5
                    // is stored as 0xFFFB and reads back as -5 through GET_X_LPARAM.
                    m.lParam = MAKELPARAM(static_cast<WORD>(static_cast<short>(p.x)), static_cast<WORD>(static_cast<short>(p.y)));
                }
                // The hooks see a button press before it closes the menu. Their answer is not
                // used, as mouse messages go no further either way.
                CallMsgFilterA(&m, MSGF_MENU);
                if (m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN)
                    break;
                continue;
            }
            // Must come before the Escape test, so that a host with a key function receives Escape
            // itself. Key releases and characters in this range are swallowed, and only presses
            // are passed on.
            if (menuWindow && windowKey() && m.message >= WM_KEYDOWN && m.message <= WM_SYSKEYUP) {
                if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN)
                    windowKey()(static_cast<UINT>(m.wParam));
                continue;
            }
            if (m.message == WM_KEYDOWN && m.wParam == static_cast<WPARAM>(VK_ESCAPE))
                break;
            // What no hook keeps is dispatched normally, so windows go on painting and timers go
            // on firing while the menu is open.
            if (CallMsgFilterA(&m, MSGF_MENU))
                continue;
            TranslateMessage(&m);
            DispatchMessageA(&m);
            continue;
        }
        // Reached only when no message is waiting, so queued input is handled before each question
        // to the chooser.
        if (choose) {
            int answer = choose(view);
            if (answer != platform::keepMenuOpen) {
                Lock lk(menuMutex);
                // The chooser may have called EndMenu itself, and then that result stands.
                // Negative answers other than keepMenuOpen become 0.
                if (!tracking.ended)
                    tracking.chosen = static_cast<UINT>(std::max(answer, 0));
                break;
            }
            continue;
        }
        if (!menuWindow)
            break;   // nobody to choose
        platform::RunLoop::waitMessage();
    }
    // Runs however the loop ended, also after a choice in the window. menuTracking() is still true
    // during the call.
    if (menuWindow && windowClose())
        windowClose()();
    UINT chosen;
    {
        Lock lk(menuMutex);
        chosen = tracking.ended && !tracking.chosen ? 0 : tracking.chosen;
        // Cleared before WM_COMMAND is posted, so the owner's handler can open another menu.
        tracking = Tracking{};
    }
    if (flags & TPM_RETURNCMD)
        return static_cast<BOOL>(chosen);
    if (chosen && !(flags & TPM_NONOTIFY) && owner)
        PostMessageA(owner, WM_COMMAND, chosen, 0);
    return chosen ? TRUE : FALSE;
}

BOOL EndMenu()
{
    Lock lk(menuMutex);
    if (!tracking.active)
        return FALSE;
    // Only marks the end; the loop notices it at its next check. A choice already stored is
    // dropped.
    tracking.ended = true;
    tracking.chosen = 0;
    return TRUE;
}

// ---- Hooks -----------------------------------------------------------------------------------------

HHOOK SetWindowsHookExA(int idHook, HOOKPROC proc, HINSTANCE, DWORD)
{
    // Only message-filter hooks are supported. The instance and thread id are ignored, and the
    // hook goes to the calling thread.
    if (idHook != WH_MSGFILTER || !proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HHOOK h = reinterpret_cast<HHOOK>(nextHook++);
    msgFilters.push_back(Hook{h, proc});
    return h;
}

BOOL UnhookWindowsHookEx(HHOOK hook)
{
    auto it = std::find_if(msgFilters.begin(), msgFilters.end(), [&](const Hook& h) { return h.handle == hook; });
    if (it == msgFilters.end())
        return FALSE;
    msgFilters.erase(it);
    return TRUE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam)
{
    // The next older hook after this one.
    auto it = std::find_if(msgFilters.begin(), msgFilters.end(), [&](const Hook& h) { return h.handle == hook; });
    // The first entry is the oldest and has nobody to pass to. An unknown handle also gives 0,
    // which means the message was not kept.
    if (it == msgFilters.end() || it == msgFilters.begin())
        return 0;
    return (it - 1)->proc(code, wParam, lParam);
}

BOOL CallMsgFilterA(MSG* msg, int code)
{
    if (msgFilters.empty() || !msg)
        return FALSE;
    // Calls only the newest hook; older ones run when it passes the message on with
    // CallNextHookEx. lParam is the address of the caller's message, not a copy.
    return msgFilters.back().proc(code, 0, reinterpret_cast<LPARAM>(msg)) ? TRUE : FALSE;
}

namespace platform {

std::vector<MenuItemView> menuItems(HMENU menu)
{
    Lock lk(menuMutex);
    std::vector<MenuItemView> out;
    if (Menu* m = findMenu(menu))
        for (const Item& i : m->items)
            out.push_back(MenuItemView{i.text, i.id, i.state, (i.type & MFT_SEPARATOR) != 0, i.subMenu});
    return out;
}

void setMenuChooser(MenuChooser c)
{
    Lock lk(menuMutex);
    chooser() = std::move(c);
}

bool menuTracking()
{
    Lock lk(menuMutex);
    return tracking.active;
}

void setMenuWindowHost(MenuWindowShow show, std::function<void()> close, std::function<void(UINT)> key)
{
    // The three functions are replaced under one lock as a set. An empty show function leaves
    // menus without a window.
    Lock lk(menuMutex);
    windowShow() = std::move(show);
    windowClose() = std::move(close);
    windowKey() = std::move(key);
}

} // namespace platform
