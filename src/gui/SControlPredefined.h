#pragma once
// SControlPredefined: a positioned control whose window belongs to a predefined window
// class (BUTTON, STATIC, the common controls). The window's procedure is replaced by a
// subclass procedure that first lets the class procedure work and then hands the message
// to the object, so that the object's handlers see what the control gets.
//
// SControlLoaded: a predefined control of the common-controls library, whose classes are
// registered (InitCommonControlsEx with the class flags) just before the window is made.
#include "SControlPositioned.h"

class SControlPredefined : public SControlPositioned {
public:
    SControlPredefined();

    LRESULT windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int handled, LRESULT result) override;
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SControlPredefined"; }
    ~SControlPredefined() override = default;

protected:
    // The class procedure goes into the slot (the first time), the window gets the
    // subclass procedure.
    void subclass(WNDPROC& classSlot, WNDPROC subclassProc);
    // What every subclass procedure does after the class procedure gave its result: the
    // object of the window (if any) handles the message as handled, with that result;
    // WM_NCHITTEST goes on unhandled so the default hit test answers.
    static LRESULT passToObject(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT classResult);
};

class SControlLoaded : public SControlPredefined {
public:
    SControlLoaded() = default;

    // Registers the common-control classes of the class flags.
    void loadWindowPos() override;
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SControlLoaded"; }
    ~SControlLoaded() override = default;

    DWORD commonControlClasses = 0;
};
