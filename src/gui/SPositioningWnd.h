#pragma once
// SPositioningWnd: while a frame is in positioning mode, a transparent child window of the
// same parent lies exactly over each positioned control and shows eight handles. Dragging
// its body moves the control, dragging a handle sizes it; places snap to a 10-pixel grid
// unless the left Shift key is held; nothing gets smaller than 10 x 10. When the mode
// ends it writes the control's new place into controlpos.ini.
#include "SWindow.h"

class SControlPositioned;

class SPositioningWnd : public SWindow {
public:
    SPositioningWnd();

    LRESULT windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int handled, LRESULT result) override;
    void onLButtonDown(int keys, int x, int y) override;
    void onPaint(SPainter& painter) override;
    void onMouseMove(int keys, int x, int y) override;
    void onLButtonUp(int keys, int x, int y) override;
    void onMouseLeave() override;
    void loadWindowPos() override;
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SPositioningWnd"; }
    ~SPositioningWnd() override = default;

    // Takes the control's place in its parent.
    void attach(SControlPositioned* control);
    // 1 for the body, 2..9 for the handles clockwise from the top left corner.
    int hitPart(const SPoint& point) const;
    // The handle of a part in window coordinates.
    SRect handleRect(int part) const;
    int snap(int value) const;
    // Writes the control's entry into controlpos.ini (the frame saves the file).
    void savePosition(const SString& section);

    int handleWidth = 12;
    int handleHeight = 12;
    int grid = 10;
    COLORREF frameColor = 0xFF0000;
    COLORREF handleOutlineColor = 0xFFFFFF;
    SRect designRect;
    SPoint dragStartPoint;
    SRect dragStartRect;
    int dragPart = 0;
    SControlPositioned* control = nullptr;
    int mouseOver = 0;
    SSize minimumSize{10, 10};

private:
    void drag(int x, int y);
};
