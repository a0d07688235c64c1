#pragma once
// SControlPositioned: a control made with createCtrl at a rectangle given relative to its
// parent (negative values count from the parent's far edges). An entry of controlpos.ini
// may override the rectangle (section: the parent's class name; key: the control's class
// name and its design rectangle, as "SButton,10,-30,80,20"); the anchor makes it follow
// its parent's size; in positioning mode the user moves and sizes it.
#include "SControl.h"
#include "SRect.h"

class SPositioningWnd;

class SControlPositioned : public SControl {
public:
    static constexpr int KEEP = -2000000000;           // keeps the present width or height
    static constexpr UINT WM_POSITIONING_ON = 0x4450;
    static constexpr UINT WM_POSITIONING_OFF = 0x4451;
    static constexpr UINT WM_POSITIONING_UNUSED = 0x4452;
    static constexpr UINT WM_WRITE_POSITION = 0x4453;  // lParam: the section name

    SControlPositioned();

    LRESULT windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int handled, LRESULT result) override;
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SControlPositioned"; }
    ~SControlPositioned() override;

    // Sets x and y, and width and height unless KEEP, then creates; returns the control id.
    virtual int createCtrl(SWindow* parentWindow, const SString& text, int x, int y, int width, int height,
                           int anchorFlags);
    // Creates and shows the control at the rectangle; returns the control id.
    virtual int createCtrl(SWindow* parentWindow, const SString& text, SRect rect, int anchorFlags);
    // The positioning window over the control, and away again.
    virtual void showPositioner();
    virtual void hidePositioner();
    // Hooks: after the window was made (predefined controls subclass it there), and just
    // before (a control reads its style entries there).
    virtual void onCtrlCreated() {}
    virtual void loadStyle() {}

    const SRect& getDesignRect() const { return designRect; }
    SPositioningWnd* getPositioner() const { return positioner; }

    int positioningAllowed = 1;
    SRect designRect;
    int scaleWithApplication = 1;
    SPositioningWnd* positioner = nullptr;   // owned, while the positioning mode is on

protected:
    // Applies the controlpos.ini entry of the control, if there is one.
    void loadCtrlPos();
    SString positionKey(const SRect& r) const;
};
