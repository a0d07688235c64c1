#pragma once
// SDialog: a frame window with an OK and a Cancel button (ids 1 and 2) and the keyboard of
// a dialog: Enter presses the default button, Escape the button with id 2, Tab and
// Shift+Tab move the focus between the visible, enabled tab stops with wrap-around. It
// ends with a result (1 OK, 2 Cancel): shown modally it leaves its loop, else it closes.
#include "SButton.h"
#include "SFrameWindow.h"

class SDialog : public SFrameWindow {
public:
    SDialog();

    LRESULT windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int handled, LRESULT result) override;
    int onKeyDown(int character, int scanCode, UINT virtualKey, bool firstPress) override;
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SDialog"; }
    ~SDialog() override = default;
    // Asked before the dialog ends with 2 (Cancel) or 1 (OK); 0 keeps it open.
    virtual int onCancel() { return 1; }
    virtual int onOk() { return 1; }

    // The OK button (id 1, the default button) and the Cancel button (id 2), made at the
    // rectangle in the dialog; the result of createCtrl.
    int createOkButton(const SString& text, int x, int y, int width, int height);
    int createCancelButton(const SString& text, int x, int y, int width, int height);
    void endDialog(int result);
    // Tells all children which button is the default one (0x4490).
    void setDefaultButton(int id);
    // Presses a button by keyboard (0x4491): 0 the default button, else the id.
    void pressButton(int id);
    void focusNext();
    void focusPrevious();

    SButton okButton;
    SButton cancelButton;

private:
    void moveFocus(bool forward);
};
