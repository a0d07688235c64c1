#pragma once
// SPdfDevice: a painter that turns a window's drawing calls into PDF drawing operators.
// It keeps one generator in capture mode, so the operators collect as text, and the
// bounding rectangle of what was drawn. Coordinates arrive in hundredths of a millimetre;
// lines and curves take y as growing upwards (y negative on the page), rectangles take the
// absolute y, ellipses negate y of an upward rectangle. Lines, curves, rectangles, rounded
// rectangles and ellipses are drawn; text, pies, polygons and brushes are not.
//
// Colours are COLORREF values; -1 and -2 mean no colour: it is not set and the shape is
// neither stroked nor filled for it.
#include "SPainter.h"
#include "SPdfGen.h"
#include "SRect.h"

class SPdfDevice : public SPainter {
public:
    SPdfDevice();
    ~SPdfDevice() override;
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SPdfDevice"; }

    // Prepares a fresh drawing on an A4 page in millimetres; call once before drawing.
    void open();
    SRectFloat getRect() const { return bounds; }
    SString getOutput() const;

    void bezier(SPoint start, SPoint end, SPoint control1, SPoint control2, int width, COLORREF colour) override;
    using SPainter::drawText;
    int drawText(SRect& rect, const SString& text, const SString& format) override { return 0; }
    void ellipse(SRect rect, COLORREF pen, COLORREF brush) override;
    void line(int x1, int y1, int x2, int y2, COLORREF colour) override;
    void pie(SRect rect, int startAngle, int endAngle, int arcDirection, int width, COLORREF pen,
             COLORREF brush) override
    {
    }
    void rectangle(SRect rect, COLORREF pen, COLORREF brush) override;
    void roundRect(SRect rect, SSize corner, COLORREF pen, COLORREF brush) override;
    void selectFont() override {}
    void selectPen() override {}
    void selectBrush() override {}
    // The width counts in whole millimetres.
    void setPen(COLORREF colour, int width, int style) override;
    void endPaint() override {}
    SSize getTextSize(const SString& text) override { return SSize(0, 0); }

    int penWidth = 1;
    // Bounding rectangle of everything drawn, millimetres; width -1 while nothing was drawn.
    SRectFloat bounds;
    SPdfGen generator;

private:
    // The style letters of a shape ("D" for a border, "F" for a fill), setting their colours.
    SString shapeStyle(COLORREF pen, COLORREF brush);
    void setDrawColor(COLORREF colour);
    // Grows the bounds by a point or a rectangle, widened by half the pen on every side.
    void include(float px, float py);
    void include(SRectFloat area);
    // A rectangle's box in millimetres (y and height taken as absolute), added to the bounds.
    SRectFloat box(const SRect& rect);
};
