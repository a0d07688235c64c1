#pragma once
// SControl: a child window with a control id and a style key. The parent hands it the
// notifications and colour requests Windows sends to the parent (messages 0x4404 and
// 0x4401), which reach onReflectedNotify and onCtlColor. Controls are made with
// createCtrl (SControlPositioned); create is refused.
#include "SString.h"
#include "SWindow.h"

class SControl : public SWindow {
public:
    static constexpr UINT WM_CTLCOLOR_REFLECT = 0x4401;   // colour request (wParam the DC)
    static constexpr UINT WM_DRAWITEM_REFLECT = 0x4403;   // owner drawing (as WM_DRAWITEM)

    // The control id comes from the application's counter.
    SControl();

    int create(SWindow* parentWindow) override;
    LRESULT windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int handled, LRESULT result) override;
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SControl"; }
    ~SControl() override = default;
    // A notification or command of this control reflected by its parent; non-zero
    // answers the parent's message.
    virtual int onReflectedNotify(int code, NMHDR* header) { return 0; }
    // The brush the control is drawn on (its device's text background), with the
    // device's brush and font selected into the DC.
    virtual HBRUSH onCtlColor(HDC dc);

    int getId() const { return controlId; }
    // Before createCtrl only (dialogs give OK and Cancel the ids 1 and 2 this way).
    void setId(int newId);

    SString styleKey;
    int controlId = 0;
};
