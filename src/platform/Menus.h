#pragma once
// Popup menus and message-filter hooks in place of those of user32.
//
// A popup menu holds items (text, id, state, separator or submenu) and a background brush.
// TrackPopupMenuEx shows it and runs its own loop on the run loop until an item is chosen,
// the menu is closed (EndMenu, Escape, a click outside) or its owner goes. Mouse messages
// that arrive during the loop belong to the menu: they are handed, in screen
// coordinates, to the WH_MSGFILTER hooks of the thread (code MSGF_MENU) and then dropped.
//
// Who chooses: a chooser installed by setMenuChooser (tests, runs without a person) is
// asked on every round of the loop; without one the display host shows the menu as a
// popup window of our own (showMenuWindow), and headless nothing is chosen.
#include "WinTypes.h"

#include <functional>
#include <string>
#include <vector>

// ---- Menu items ----------------------------------------------------------------------------
constexpr UINT MIIM_STATE = 0x0001;
constexpr UINT MIIM_ID = 0x0002;
constexpr UINT MIIM_SUBMENU = 0x0004;
constexpr UINT MIIM_STRING = 0x0040;
constexpr UINT MIIM_FTYPE = 0x0100;
constexpr UINT MFT_STRING = 0x0000;
constexpr UINT MFT_SEPARATOR = 0x0800;
constexpr UINT MFS_GRAYED = 0x0003;
constexpr UINT MFS_DISABLED = 0x0003;
constexpr UINT MFS_CHECKED = 0x0008;
constexpr UINT MFS_DEFAULT = 0x1000;

struct MENUITEMINFOA {
    UINT cbSize;
    UINT fMask;
    UINT fType;
    UINT fState;
    UINT wID;
    HMENU hSubMenu;
    HBITMAP hbmpChecked;
    HBITMAP hbmpUnchecked;
    ULONG_PTR dwItemData;
    LPSTR dwTypeData;
    UINT cch;
    HBITMAP hbmpItem;
};

constexpr DWORD MIM_BACKGROUND = 0x00000002;
struct MENUINFO {
    DWORD cbSize;
    DWORD fMask;
    DWORD dwStyle;
    UINT cyMax;
    HBRUSH hbrBack;
    DWORD dwContextHelpID;
    ULONG_PTR dwMenuData;
};

constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_CENTERALIGN = 0x0004;
constexpr UINT TPM_RIGHTALIGN = 0x0008;
constexpr UINT TPM_VCENTERALIGN = 0x0010;
constexpr UINT TPM_BOTTOMALIGN = 0x0020;
constexpr UINT TPM_NONOTIFY = 0x0080;
constexpr UINT TPM_RETURNCMD = 0x0100;
constexpr UINT TPM_VERPOSANIMATION = 0x1000;

HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
BOOL InsertMenuItemA(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOA* info);
int GetMenuItemCount(HMENU menu);
BOOL GetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOA* info);
BOOL SetMenuInfo(HMENU menu, const MENUINFO* info);
BOOL GetMenuInfo(HMENU menu, MENUINFO* info);
// With TPM_RETURNCMD the chosen id (0: none); otherwise TRUE/FALSE and the choice is
// posted to the owner as WM_COMMAND (not with TPM_NONOTIFY).
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, void* params);
// Closes the menu that is being tracked.
BOOL EndMenu();

// ---- Message-filter hooks ------------------------------------------------------------------
constexpr int WH_MSGFILTER = -1;
constexpr int MSGF_MENU = 2;
typedef LRESULT (*HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);
HHOOK SetWindowsHookExA(int idHook, HOOKPROC proc, HINSTANCE instance, DWORD threadId);
BOOL UnhookWindowsHookEx(HHOOK hook);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
// Runs the thread's message-filter hooks for a message; TRUE when one kept it.
BOOL CallMsgFilterA(MSG* msg, int code);

namespace platform {

// What an open menu shows.
struct MenuItemView {
    std::string text;      // cp1252, "\t" before a shortcut
    UINT id = 0;
    UINT state = 0;
    bool separator = false;
    HMENU subMenu = nullptr;
};
struct MenuView {
    HMENU menu = nullptr;
    HWND owner = nullptr;
    POINT at{0, 0};
    UINT flags = 0;        // TrackPopupMenuEx's: the alignment at the point
    COLORREF background = CLR_INVALID;
    std::vector<MenuItemView> items;
};
std::vector<MenuItemView> menuItems(HMENU menu);

// A chooser answers with an item id, 0 for none, or keepMenuOpen to leave the menu open
// for another round of the loop. An empty function removes it.
constexpr int keepMenuOpen = -1;
using MenuChooser = std::function<int(const MenuView&)>;
void setMenuChooser(MenuChooser chooser);
// True while a menu is tracked.
bool menuTracking();

// The display host's part: shows the menu in a popup window of its own (false when it
// cannot) and calls `done` with the id the person chose (0: none); the close function
// takes it away. While it is shown, the keys pressed belong to the menu: each virtual key
// goes to the key function and no window sees it. Without a display there is none and
// nothing is chosen.
using MenuWindowShow = std::function<bool(const MenuView&, std::function<void(UINT)> done)>;
void setMenuWindowHost(MenuWindowShow show, std::function<void()> close, std::function<void(UINT)> key = {});

} // namespace platform
