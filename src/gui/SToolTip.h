#pragma once
// SToolTip: the tooltip of a window, over the system class "tooltips_class32". The tool
// covers the owner's client area (or, for a tracking tooltip, is placed by the program);
// its text is asked for through TTN_GETDISPINFOA, which the owner's WM_NOTIFY handling
// hands to onMessage.
#include "SPoint.h"
#include "SRect.h"
#include "SString.h"
#include "WinTypes.h"

class SToolTip {
public:
    SToolTip();
    SToolTip(const SToolTip&) = delete;
    SToolTip& operator=(const SToolTip&) = delete;

    // WM_NOTIFY to the owner with TTN_GETDISPINFOA gets the stored text; the result is
    // passed through unchanged.
    virtual LRESULT onMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int handled, LRESULT result);
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SToolTip"; }
    virtual ~SToolTip();

    // Makes the tooltip window and adds the tool (tracking: placed by trackPosition).
    bool create(HWND owner, bool balloon, bool tracking = false);
    int setText(const SString& text, const SString& title, int icon);
    int setMaxWidth(int width);
    int setInitialDelay(int milliseconds);
    int activate(bool on);
    int removeTool();
    int setRect(const SRect& rect);
    int trackActivate(bool on);
    int trackPosition(const SPoint& point);
    int pop();

    HWND getWindow() const { return window; }
    const SString& getText() const { return text; }

    HWND window = nullptr;
    TOOLINFOA tool{};
    int trackOffsetX = 15;
    int trackOffsetY = 15;
    HWND owner = nullptr;
    SString text;

private:
    LRESULT send(UINT msg, WPARAM wParam, LPARAM lParam);
};
