#pragma once
// SPopupMenu: a popup menu with translated item texts and shortcut names, separators,
// submenus and a background colour, shown at a point with the chosen command returned
// (and, unless switched off, sent to the owner as WM_COMMAND). trackTexts builds a
// throw-away menu from one text and returns the chosen piece.
// SMapNumToMenuPointer: popup menus by toolbar button id (not owned).
#include "SArrayMap.h"
#include "SPoint.h"
#include "SString.h"
#include "WinTypes.h"

struct MENUITEMINFOA;

class SPopupMenu {
public:
    SPopupMenu();
    SPopupMenu(const SPopupMenu&) = delete;
    SPopupMenu& operator=(const SPopupMenu&) = delete;

    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SPopupMenu"; }
    virtual ~SPopupMenu();
    // Called just before the menu is shown.
    virtual void onBeforeTrack() {}

    // A text item at the end; id 0 takes the next control id. "1. " in front stays as it is,
    // the label and the shortcut names after a tab are translated. Returns the id.
    int addItem(const SString& text, int id = 0, UINT state = 0);
    int addSeparator();
    int addSubMenu(const SString& text, SPopupMenu* sub, UINT state = 0);
    HMENU getHandle() const { return menu; }
    int getItemCount() const;
    // The chosen command, 0 when nothing was chosen.
    UINT track(HWND owner, const SPoint& screenPoint);
    // Items from text cut at separator (an empty piece is a separator line); the chosen
    // piece, or "" when nothing was chosen.
    SString trackTexts(HWND owner, const SPoint& screenPoint, const SString& items, const SString& separator);

    UINT trackFlags = 0;
    int sendCommand = 1;
    UINT furtherTrackFlags = 0;
    COLORREF backgroundColor = 0xEBB9B9;
    HMENU menu = nullptr;
    BYTE subMenu = 0;

private:
    int insertItem(MENUITEMINFOA& info, int position, bool byPosition, int id);
};

class SMapNumToMenuPointer : public SArrayMap<int, SPopupMenu*> {
public:
    SMapNumToMenuPointer() = default;
    const char* getClassName() const override { return "SMapNumToMenuPointer"; }
    static const char* getClassNameStatic() { return "SMapNumToMenuPointer"; }
    ~SMapNumToMenuPointer() override = default;
};
