#pragma once
// SPainter: the painting interface every window paints through, so the same painting code
// can draw on the screen (SDevice) or into another kind of output.
//
// Colours are COLORREF values; in the colour arguments -1 means none (hollow brush,
// transparent text background) and -2 keeps the present value.
#include "SPoint.h"
#include "SPointList.h"
#include "SRect.h"
#include "SSize.h"
#include "SString.h"
#include "WinTypes.h"

class SPainter {
public:
    SPainter() = default;
    SPainter(const SPainter&) = delete;
    SPainter& operator=(const SPainter&) = delete;

    virtual void bezier(SPoint start, SPoint end, SPoint control1, SPoint control2, int width, COLORREF colour) = 0;
    // Returns the height of the text. The rectangle may be corrected (see SDevice).
    virtual int drawText(SRect& rect, const SString& text, const SString& format) = 0;
    virtual void ellipse(SRect rect, COLORREF pen, COLORREF brush) = 0;
    virtual void line(int x1, int y1, int x2, int y2, COLORREF colour) = 0;
    virtual void pie(SRect rect, int startAngle, int endAngle, int arcDirection, int width, COLORREF pen,
                     COLORREF brush) = 0;
    virtual void rectangle(SRect rect, COLORREF pen, COLORREF brush) = 0;
    virtual void roundRect(SRect rect, SSize corner, COLORREF pen, COLORREF brush) = 0;
    virtual void selectFont() = 0;
    virtual void selectPen() = 0;
    virtual void selectBrush() = 0;
    virtual void setPen(COLORREF colour, int width, int style) {}
    virtual SPoint deviceToLogical(SPoint p) { return p; }
    virtual SRect deviceToLogical(SRect r) { return r; }
    virtual int deviceToLogicalX(int v) { return v; }
    virtual int deviceToLogicalY(int v) { return v; }
    virtual SPoint logicalToDevice(SPoint p) { return p; }
    virtual SRect logicalToDevice(SRect r) { return r; }
    virtual int logicalToDeviceX(int v) { return v; }
    virtual int logicalToDeviceY(int v) { return v; }
    virtual void beginPaint(HDC dc) {}
    virtual void endPaint() {}
    virtual void fillRectangle(SRect rect, COLORREF colour) {}
    virtual void setBold(bool bold) {}
    virtual void setBrushColor(COLORREF colour) {}
    virtual void setFont(const SString& faceName, int size, int underline, int italic, int weight) {}
    virtual void setTextColors(COLORREF text, COLORREF background) {}
    virtual void textOut(int x, int y, const char* text, int length) {}
    virtual void polygon(const SPointList& points, COLORREF pen, COLORREF brush) {}
    virtual SSize getTextSize(const SString& text) = 0;
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SPainter"; }
    virtual ~SPainter() = default;

    // drawText for a rectangle the caller does not need back.
    int drawText(const SRect& rect, const SString& text, const SString& format)
    {
        SRect copy(rect);
        return drawText(copy, text, format);
    }

    char typeLetter = '-';
    SRect paintRect;
};
