/*
 * Builds a popup menu item by item and shows it modally. The adding methods prepare a
 * MENUITEMINFOA and leave the id and the insertion to insertItem(), which appends when the
 * position is -1. track() paints the background with a temporary brush, waits for the choice and
 * returns its id, with 0 meaning that nothing was chosen. trackTexts() uses the same path with ids
 * derived from the order of the pieces.
 */
#include "SPopupMenu.h"

#include "Gdi.h"
#include "Menus.h"
#include "SApplication.h"
#include "SError.h"
#include "SStringList.h"
#include "SSystem.h"
#include "WindowCore.h"

#include <string>

namespace {

std::string plain(const SString& s)
{
    return std::string(s.getBuffer() ? s.getBuffer() : "", static_cast<size_t>(s.getLength()));
}

// Assigning translates a "~~" text.
std::string translated(const std::string& text)
{
    return plain(SString(text.c_str()));
}

} // namespace

SPopupMenu::SPopupMenu() : menu(CreatePopupMenu()) {}

SPopupMenu::~SPopupMenu()
{
    // A submenu goes with the menu that holds it.
    if (menu && !subMenu)
        DestroyMenu(menu);
}

int SPopupMenu::insertItem(MENUITEMINFOA& info, int position, bool byPosition, int id)
{
    info.cbSize = sizeof(MENUITEMINFOA);
    info.fMask |= MIIM_ID;
    // No item may keep id 0, since track() returns 0 for "nothing chosen". Separators and submenus
    // get a control id this way too.
    if (id == 0)
        id = SApplication::instance().getNextControlId();
    info.wID = static_cast<UINT>(id);
    if (position == -1) {
        position = getItemCount();
        byPosition = true;
    }
    if (!InsertMenuItemA(menu, static_cast<UINT>(position), byPosition ? TRUE : FALSE, &info)) {
        SString text("Fehler beim Einf\xFCgen eines Men\xFCpunktes. (");
        text += SSystem::getErrorText(GetLastError());
        text += ")";
        SError::instance().log(text);
    }
    return id;
}

int SPopupMenu::addItem(const SString& text, int id, UINT state)
{
    std::string t = plain(text);
    std::string prefix, shortcut;
    // "1. Open" is split into the prefix "1. " and "Open", so the translation sees the text
    // without its number. Only a single digit counts, and the whole text needs at least five
    // characters.
    if (t.size() > 4 && t[0] >= '0' && t[0] <= '9' && t[1] == '.' && t[2] == ' ') {
        size_t blank = t.find(' ');
        prefix = t.substr(0, blank) + " ";
        t = t.substr(blank + 1);
    }
    size_t tab = t.find('\t');
    if (tab != std::string::npos) {
        std::string label = translated(t.substr(0, tab)) + "\t";
        std::string rest = t.substr(tab + 1);
        // Key names cut at a blank or a "+", each translated, one "+" between them.
        while (!rest.empty()) {
            // Searching from index 1 keeps each piece at least one character long, so the loop
            // always advances. "Ctrl + S" gives "Ctrl"; the leftover "+ S" loses its leading "+"
            // and blank, then gives "S", and the result is "Ctrl+S".
            size_t end = rest.find(' ', 1);
            if (end == std::string::npos)
                end = rest.find('+', 1);
            std::string piece = rest.substr(0, end);
            rest = end == std::string::npos ? "" : rest.substr(end + 1);
            size_t skip = rest.find_first_not_of(" +");
            rest = skip == std::string::npos ? "" : rest.substr(skip);
            if (piece.empty() || piece == "+")
                continue;
            if (!shortcut.empty())
                shortcut += "+";
            shortcut += translated(piece);
        }
        t = label;
    } else {
        t = translated(t);
    }
    std::string itemText = prefix + t + shortcut;
    MENUITEMINFOA info{};
    info.fMask = MIIM_STATE | MIIM_FTYPE | MIIM_STRING;
    info.fType = MFT_STRING;
    info.fState = state;
    // The structure only points into itemText, which therefore has to live until the insertion has
    // copied it.
    info.dwTypeData = itemText.data();
    info.cch = static_cast<UINT>(itemText.size());
    return insertItem(info, -1, true, id);
}

int SPopupMenu::addSeparator()
{
    MENUITEMINFOA info{};
    info.fMask = MIIM_FTYPE;
    info.fType = MFT_SEPARATOR;
    return insertItem(info, -1, true, 0);
}

int SPopupMenu::addSubMenu(const SString& text, SPopupMenu* sub, UINT state)
{
    std::string t = translated(plain(text));
    // Hands the menu handle over to this menu, so the destructor of sub will not destroy it a
    // second time. The SPopupMenu object itself still belongs to the caller.
    sub->subMenu = 1;
    sub->backgroundColor = backgroundColor;
    MENUITEMINFOA info{};
    info.fMask = MIIM_STATE | MIIM_SUBMENU | MIIM_FTYPE | MIIM_STRING;
    info.fType = MFT_STRING;
    info.fState = state;
    info.hSubMenu = sub->getHandle();
    info.dwTypeData = t.data();
    info.cch = static_cast<UINT>(t.size());
    return insertItem(info, -1, true, 0);
}

int SPopupMenu::getItemCount() const
{
    return GetMenuItemCount(menu);
}

UINT SPopupMenu::track(HWND owner, const SPoint& point)
{
    if (!menu)
        return 0;
    // TPM_RETURNCMD makes the call return the chosen id, and TPM_NONOTIFY keeps Windows from
    // notifying the owner. That is why WM_COMMAND is sent by hand below.
    UINT flags = furtherTrackFlags | trackFlags | TPM_NONOTIFY | TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_VERPOSANIMATION;
    HBRUSH brush = CreateSolidBrush(backgroundColor);
    MENUINFO info{};
    info.cbSize = sizeof info;
    info.fMask = MIM_BACKGROUND;
    info.hbrBack = brush;
    SetMenuInfo(menu, &info);
    onBeforeTrack();
    UINT command = static_cast<UINT>(TrackPopupMenuEx(menu, flags, point.x, point.y, owner, nullptr));
    if (sendCommand && command)
        SendMessageA(owner, WM_COMMAND, command, 0);
    // The menu has to let go of the brush before it is deleted, or it would keep a dead handle for
    // its next display.
    info.hbrBack = nullptr;
    SetMenuInfo(menu, &info);
    DeleteObject(brush);
    return command;
}

SString SPopupMenu::trackTexts(HWND owner, const SPoint& point, const SString& items, const SString& separator)
{
    // The ids here are only piece numbers and would mean nothing to the owner as commands. The
    // switch stays off for this object afterwards.
    sendCommand = 0;
    SStringList pieces;
    pieces.split(items, separator);
    for (int i = 0; i < pieces.getCount(); ++i) {
        // Ids are index + 1, which leaves 0 free, and empty pieces are counted too. "Open||Close"
        // cut at "|" gives Open the id 1 and Close the id 3, which leads back to piece 2.
        if (pieces.getAt(i).isEmpty())
            addSeparator();
        else
            addItem(pieces.getAt(i), i + 1, 0);
    }
    UINT command = track(owner, point);
    if (command == 0 || static_cast<int>(command) > pieces.getCount())
        return SString();
    return pieces.getAt(static_cast<int>(command) - 1);
}
