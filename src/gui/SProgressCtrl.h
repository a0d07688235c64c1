#pragma once
// SProgressCtrl: an own-drawn progress indicator. It shows the percentage of its position
// within its range as a horizontal bar (mode 0), a bar growing from the bottom (mode 1) or
// a pie (mode 2), with the percentage written over it unless the text colour is -1.
#include "SControlPositioned.h"

class SProgressCtrl : public SControlPositioned {
public:
    SProgressCtrl();

    void onPaint(SPainter& painter) override;
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SProgressCtrl"; }
    ~SProgressCtrl() override = default;

    // The maximum is kept at least minimum + 1; the position stays inside the range.
    void setRange(int minimum, int maximum);
    // Clamps to the range; repaints only when the shown percentage changes.
    void setPos(int position);
    int getPos() const { return position; }
    int getMinimum() const { return minimum; }
    int getMaximum() const { return maximum; }
    int getPercent() const { return percent; }

    // Set by the owner before painting.
    int mode = 0;                    // 0 horizontal bar, 1 vertical bar, 2 pie
    COLORREF barColor = 0x780000;
    COLORREF textColor = 0xFFFFFF;   // -1: no percentage text

private:
    int percentOf(int pos) const;

    int minimum = 0;
    int maximum = 100;
    int position = 0;
    int percent = 0;
};
