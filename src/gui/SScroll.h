#pragma once
// SScroll: the scrollable content of a window. It keeps the window's horizontal and
// vertical scroll bars (its own, or two scroll-bar controls a frame registered) in step
// with the content size and the visible page, turns the bars' requests into a scroll
// position and moves the window's painting (the device offset), its children (except
// those fixed on that axis) and the pixels on the screen. Positions, ranges and pages are
// logical units of the owner's device; the position of a bar is the device offset on
// that axis.
#include "SRange.h"
#include "WinTypes.h"

class SWindow;

class SScroll {
public:
    SScroll() = default;
    SScroll(const SScroll&) = delete;
    SScroll& operator=(const SScroll&) = delete;

    // The requests of the two bars (the WPARAM of WM_HSCROLL / WM_VSCROLL).
    virtual void onHScroll(WPARAM request);
    virtual void onVScroll(WPARAM request);
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SScroll"; }
    virtual ~SScroll() = default;

    // Shows or hides a bar of the owner (which must exist); false on failure.
    bool showBarHor(bool show);
    bool showBarVert(bool show);
    void enableBarHor(bool enable);
    void enableBarVert(bool enable);
    void setContentWidth(int width);
    void setContentHeight(int height);
    // Ranges and pages from the content sizes and the client area.
    void update();
    void setRangeHor(int min, int max, bool redraw);
    void setRangeVert(int min, int max, bool redraw);
    // pos -1: the end of the range.
    void setPosHor(int pos, bool redraw);
    void setPosVert(int pos, bool redraw);
    int getPosHor();
    int getPosVert();
    SRange getRangeHor();
    SRange getRangeVert();
    // Scroll-bar controls used in place of the owner's own bars.
    void setBarControls(SWindow* horizontal, SWindow* vertical);
    bool usesControls() const { return horizontalBar != nullptr || verticalBar != nullptr; }
    bool isShownHor() const { return shownHor != 0; }
    bool isShownVert() const { return shownVert != 0; }

    SWindow* owner = nullptr;
    int autoHide = 0;
    int lineStep = -10;            // negative: percent of the page
    int pageStep = -90;
    SWindow* verticalBar = nullptr;
    SWindow* horizontalBar = nullptr;
    BYTE noScreenScroll = 0;
    BYTE repaintAll = 1;
    int contentHeight = 0;
    int contentWidth = 0;
    int shownHor = 0;
    int shownVert = 0;

private:
    // The window and bar code (SB_HORZ, SB_VERT or SB_CTL) of an axis.
    HWND barWindow(bool vertical, int& bar) const;
    bool readBar(bool vertical, SCROLLINFO& info) const;
    int writeBar(bool vertical, SCROLLINFO info, bool redraw);
    void onScroll(bool vertical, WPARAM request);
    int stepAmount(int step, bool vertical, UINT page) const;
    bool showBar(bool vertical, bool show);
    void setRange(bool vertical, int min, int max, bool redraw);
    void setPos(bool vertical, int pos, bool redraw);
    void updatePages();
    // Moves the device offset, the children and (with screenScroll) the pixels from one
    // position to another.
    void move(bool vertical, int from, int to, bool screenScroll, bool repaint);
    // After the bar clamped its position: offset and children follow it exactly.
    void follow(bool vertical);
};
