#pragma once
// SStatic: a text label on the predefined STATIC control. Its font and text colour come
// from the style entry "SStatic-normal" (size, text colour, face, weight); the text is
// drawn on a transparent background, so the parent's background shows through.
#include "SControlPredefined.h"

class SStatic : public SControlPredefined {
public:
    SStatic();

    // Repaints the parent under the old text first when the background is transparent.
    int setText(const SString& text) override;
    void onCtrlCreated() override;
    void loadStyle() override;
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SStatic"; }
    ~SStatic() override = default;

private:
    static LRESULT subclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static WNDPROC classProc;
};
