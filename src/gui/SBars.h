#pragma once
// SScrollBar: a scroll-bar control (class SCROLLBAR; SBS_VERT added by the caller for a
// vertical one). SStatusBar: a status bar (class msctls_statusbar32) with parts, texts and
// tooltips. Once created, each takes its room from its parent's insets: a horizontal
// scroll bar and the status bar from the bottom, a vertical scroll bar from the right.
#include "SControlPredefined.h"

class SScrollBar : public SControlLoaded {
public:
    SScrollBar();

    void onCtrlCreated() override;
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SScrollBar"; }
    ~SScrollBar() override = default;

    // Each only while the window exists (else 0).
    int setPos(int pos);
    bool setRange(int min, int max);
    int getPos();

private:
    static LRESULT subclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static WNDPROC classProc;
};

class SStatusBar : public SControlLoaded {
public:
    SStatusBar();

    void onCtrlCreated() override;
    int onReflectedNotify(int code, NMHDR* header) override;
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SStatusBar"; }
    ~SStatusBar() override = default;
    // A click on a part (NM_CLICK).
    virtual void onPartClicked(int part) {}

    bool isSimple();
    // Right edges separated by ","; fewer than two parts in all switch to simple mode (false).
    bool setParts(const SString& text);
    // The window's own text stays reachable beside the part texts.
    using SControlLoaded::setText;
    bool setText(int part, const SString& text, UINT flags = 0);
    int getPartCount();
    bool setTipText(int part, const SString& text);

private:
    static LRESULT subclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static WNDPROC classProc;
};
