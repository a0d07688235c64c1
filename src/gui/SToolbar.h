#pragma once
// SToolbar: a toolbar with an image list, a tooltip per button and check buttons.
// SCoolbar: a rebar holding toolbars as bands at the top of a window; adding or removing a
// band moves the top of its parent's inner client area to the rebar's bottom edge.
// SMenubar: a toolbar whose buttons open popup menus, with hot-tracking from one menu to
// the next while one is open.
#include "SControl.h"
#include "SControlPredefined.h"
#include "SImageList.h"
#include "SMapNumToString.h"
#include "SPoint.h"
#include "SPopupMenu.h"
#include "SRect.h"

struct REBARBANDINFOA;

class SToolbar : public SControl {
public:
    SToolbar();

    int create(SWindow* parent) override { return createToolbar(parent); }
    void onMouseMove(int keys, int x, int y) override;
    void onSize(int type, int width, int height) override;
    const char* onToolTipText() override;
    int onReflectedNotify(int code, NMHDR* header) override;
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SToolbar"; }
    ~SToolbar() override = default;
    virtual void onDropDown(int buttonId) {}
    virtual void onToolbarCreated();

    int createToolbar(SWindow* parent);
    // The texts below the images.
    bool createWithTextBelow(SWindow* parent);
    // id 0 takes the next control id; -1 when the bitmap cannot be added.
    int addButton(const SString& text, const SString& bitmapFile, int id, BYTE style, DWORD data);
    void addSeparator();
    void setButtonText(int id, const SString& text);
    // -1 when no button has the id.
    int getButtonState(int id);
    int getButtonStyle(int id);
    void setButtonState(int id, int state);
    // mode 1 sets the check mark, 0 clears it, -1 toggles it; the state before.
    int setCheck(int id, int mode);
    int getButtonCount();
    SRect getButtonRect(int id);
    int buttonAt(const SPoint& point);
    void setToolTip(int id, const SString& text);

    int toolbarHeight = 22;
    int toolTipBalloon = 1;
    int toolTipWidth = 200;
    int bitmapHeight = 16;
    SImageList imageList;
    int bitmapWidth = 16;
    SMapNumToString toolTipTexts;
    SPoint mousePosition;

protected:
    static LRESULT subclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static WNDPROC classProc;
};

class SCoolbar : public SControlLoaded {
public:
    SCoolbar();
    ~SCoolbar() override;

    void onCtrlCreated() override;
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SCoolbar"; }

    LRESULT addBand(SControl* child, const SString& text);
    void deleteBand(int index);
    int getBandCount();

private:
    void updateParentInset();
    static LRESULT subclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static WNDPROC classProc;
    REBARBANDINFOA* band;   // the template of every band
};

class SMenubar : public SToolbar {
public:
    static constexpr UINT WM_OPEN_MENU = 2025;

    SMenubar();
    ~SMenubar() override;

    LRESULT windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int handled, LRESULT result) override;
    int onReflectedNotify(int code, NMHDR* header) override;
    void onDropDown(int buttonId) override;
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SMenubar"; }

    // A menu under a new button; the caller fills it.
    SPopupMenu* addMenu(const SString& text);
    void trackMenu(int id);
    // The menu bar whose menu is open (null when none).
    static SMenubar* trackingBar();

    int trackedId = 0;
    HHOOK hook = nullptr;
    HWND trackingWindow = nullptr;
    SRect screenRect;
    SMapNumToMenuPointer menus;

private:
    static LRESULT hookProc(int code, WPARAM wParam, LPARAM lParam);
};
