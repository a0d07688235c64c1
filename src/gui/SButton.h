#pragma once
// SButtonCtrl wraps the predefined BUTTON control; SButton is an owner-drawn button that
// paints itself with rounded rectangles in the colours of the style entries
// "SButton-normal", "-selected", "-mouseover" and "-disabled" (face, first border, second
// border, text). Dialogs mark their default button with message 0x4490 and press buttons
// from the keyboard with 0x4491 (lParam 0: the default button, else the button's id).
#include "SControlPredefined.h"
#include "SNumList.h"
#include "SSize.h"

class SButtonCtrl : public SControlPredefined {
public:
    static constexpr UINT WM_MARK_DEFAULT = 0x4490;   // lParam: id of the default button, 0 none
    static constexpr UINT WM_PRESS_BUTTON = 0x4491;   // lParam: 0 Enter, else the id to press

    SButtonCtrl();

    LRESULT windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int handled, LRESULT result) override;
    int onReflectedNotify(int code, NMHDR* header) override;
    void onCtrlCreated() override;
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SButtonCtrl"; }
    ~SButtonCtrl() override = default;
    // Called for every click (BN_CLICKED) of the button.
    virtual void onClicked() {}

    // Sends WM_COMMAND with the control id (BN_CLICKED) to the parent.
    void click();

protected:
    bool visibleAndEnabled() const;
    static LRESULT subclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static WNDPROC classProc;
};

class SButton : public SButtonCtrl {
public:
    SButton();

    LRESULT windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int handled, LRESULT result) override;
    void loadStyle() override;
    void onMouseMove(int keys, int x, int y) override;
    void onMouseLeave() override;
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SButton"; }
    ~SButton() override = default;
    virtual void drawButton(SRect rect, UINT itemState, HDC dc);
    // Repaints the whole button.
    virtual void refresh();

    // BM_GETSTATE of the window.
    LRESULT getState();
    // Makes this button its parent's default button (all its buttons are told).
    void setDefault();
    bool isDefault() const { return defaultButton != 0; }

    SSize cornerSize;
    SNumList normalColors;
    SNumList selectedColors;
    int mouseOver = 0;
    SNumList mouseOverColors;
    SNumList disabledColors;
    int defaultButton = 0;
};
