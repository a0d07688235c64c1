#pragma once
// SImageControl: an own-drawn control that shows a bitmap, aligned inside the control
// (0x200 centred / 0x400 right horizontally, 0x02 centred / 0x04 bottom vertically) or
// scaled to it, on an optional background colour. A clickable one reports left clicks to
// its parent as WM_COMMAND (wParam the control id, lParam its window) and shows the hand.
#include "SControlPositioned.h"
#include "SImage.h"
#include "SPoint.h"

class SImageControl : public SControlPositioned {
public:
    static constexpr int CENTER_H = 0x200;
    static constexpr int RIGHT = 0x400;
    static constexpr int CENTER_V = 0x02;
    static constexpr int BOTTOM = 0x04;

    SImageControl();

    void onLButtonDown(int keys, int x, int y) override;
    void onPaint(SPainter& painter) override;
    void onMouseMove(int keys, int x, int y) override;
    int onEraseBackground(SDevice& device) override { return 1; }
    void onSize(int type, int width, int height) override;
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SImageControl"; }
    ~SImageControl() override = default;

    // Loads the picture (shown at once); false when it cannot be read.
    bool loadBitmap(const SString& path);
    void setProportional(bool on);
    void setStretch(bool on);
    void setAlignment(int flags);
    // -1: no background is painted.
    void setBackgroundColor(COLORREF colour);
    // -1 opaque, -2 the colour of the top-left pixel.
    void setTransparentColor(COLORREF colour);
    SImage& getImage() { return image; }
    int getAlignment() const { return alignment; }
    const SPoint& getClickPoint() const { return clickPoint; }

    int clickable = 0;

private:
    // Places the image inside the control by the alignment.
    void fitImage();
    // The control's window size (its design size before the window exists).
    SSize windowSize();

    SPoint clickPoint;
    SImage image;
    int alignment = CENTER_H | CENTER_V;
    COLORREF backgroundColor = SDevice::NONE;
};
