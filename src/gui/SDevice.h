#pragma once
// SDevice: the screen painter. A window opens a paint on its device (beginPaint), draws
// through it and closes it (endPaint); a caller may also open a paint on a device context
// of its own (a memory context, a metafile). The device keeps the pen, brush and font as
// descriptions and makes their GDI objects lazily, again only when a description changed.
// It maps coordinates (map mode, zoom, scroll offset), can paint double buffered
// (noFlicker) and records the bounding box of what it drew (the drawn area).
//
// Drawing needs an open paint: outside one, each drawing call writes
// "Es wurde ein SDevice::<call>(..) außerhalb von onPaint(..) bzw. ohne vorheriges
// SDevice::beginPaint(..) verwendet." to the error protocol and draws nothing.
#include "SPainter.h"
#include "SPointList.h"
#include "SRect.h"
#include "SString.h"
#include "WinTypes.h"

#include <functional>

class SWindow;

class SDevice : public SPainter {
public:
    static constexpr int FLAG_CALLER_DC = 4;   // the open paint uses the caller's context
    static constexpr COLORREF NONE = 0xFFFFFFFFu;       // -1
    static constexpr COLORREF KEEP = 0xFFFFFFFEu;       // -2
    static constexpr COLORREF RESTORE = 0xFFFFFFFDu;    // -3
    static constexpr COLORREF RELEASE = 0xFFFFFFFBu;    // -5

    SDevice();
    ~SDevice() override;
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SDevice"; }

    // ---- Paint cycle ----------------------------------------------------------------------
    void beginPaint(HDC dc = nullptr) override;
    void endPaint() override;
    bool isPainting() const { return deviceContext != nullptr; }
    HDC getDC() const { return deviceContext; }
    // Lets the device draw into a context for a moment (the window's erase and non-client
    // handling); returns the context it had.
    HDC exchangeContext(HDC dc)
    {
        HDC old = deviceContext;
        deviceContext = dc;
        return old;
    }
    // Applies map mode, graphics mode, zoom and offset and the font to a context
    // (0: the device context).
    void prepareDC(HDC dc = nullptr);
    // Deletes the pen, brush and font objects; they are made again when needed.
    void releaseObjects();

    // ---- Pen, brush, font, colours --------------------------------------------------------
    void setPen(COLORREF colour, int width, int style) override;
    void setBrushColor(COLORREF colour) override;
    void selectPen() override;
    void selectBrush() override;
    void selectFont() override;
    void setFont(const SString& faceName, int size, int underline, int italic, int weight) override;
    void setBold(bool bold) override;
    void setTextColors(COLORREF text, COLORREF background) override;
    void setTempPenColor(COLORREF colour);
    void setTempBrushColor(COLORREF colour);
    void setBackgroundColor(COLORREF colour);
    COLORREF getBackgroundColor() const { return backgroundColor; }
    HBRUSH getBackgroundBrush();
    HFONT getFont() const { return font; }
    void getLogFont(LOGFONTA& out) const { out = fontDescription; }
    const LOGPEN& getPenDescription() const { return penDescription; }
    COLORREF getBrushColor() const { return brushColor; }
    COLORREF getTextColor() const { return textColor; }
    COLORREF getTextBackgroundColor() const { return textBackgroundColor; }

    // ---- Mapping, zoom, offset ------------------------------------------------------------
    // graphicsMode -4 lets the device choose (GM_COMPATIBLE for MM_TEXT and the scalable
    // modes, GM_ADVANCED for the metric ones).
    void setMapMode(int mode, int graphicsMode = -4);
    int getMapMode() const { return mapMode; }
    int getGraphicsMode() const { return graphicsMode; }
    // Negative factors count as their value, 0 as 1.0, 4294967296.0 keeps an axis.
    void setZoom(double x, double y);
    void setZoom(double factor) { setZoom(factor, factor); }
    float getZoomX() const { return zoomX; }
    float getZoomY() const { return zoomY; }
    // -2 keeps an axis.
    void setOffset(int x, int y);
    int getOffsetX() const { return offsetX; }
    int getOffsetY() const { return offsetY; }
    void setZoomAndOffsetOnDC(HDC dc = nullptr);

    SPoint deviceToLogical(SPoint p) override;
    SRect deviceToLogical(SRect r) override;
    int deviceToLogicalX(int v) override;
    int deviceToLogicalY(int v) override;
    SPoint logicalToDevice(SPoint p) override;
    SRect logicalToDevice(SRect r) override;
    int logicalToDeviceX(int v) override;
    int logicalToDeviceY(int v) override;

    int getFontHeight(bool withLeading);
    SSize getMaxCharSize();

    // ---- Drawing (SDeviceDraw.cpp) ----------------------------------------------------------
    using SPainter::drawText;
    void rectangle(SRect rect, COLORREF pen, COLORREF brush) override;
    void ellipse(SRect rect, COLORREF pen, COLORREF brush) override;
    void roundRect(SRect rect, SSize corner, COLORREF pen, COLORREF brush) override;
    void line(int x1, int y1, int x2, int y2, COLORREF colour) override;
    void fillRectangle(SRect rect, COLORREF colour) override;
    void polygon(const SPointList& points, COLORREF pen, COLORREF brush) override;
    void pie(SRect rect, int startAngle, int endAngle, int arcDirection, int width, COLORREF pen,
             COLORREF brush) override;
    void bezier(SPoint start, SPoint end, SPoint control1, SPoint control2, int width, COLORREF colour) override;
    void textOut(int x, int y, const char* text, int length) override;
    void textOut(int x, int y, const SString& text);
    // In the map modes whose y axis points up a positive height is reported and negated.
    int drawText(SRect& rect, const SString& text, const SString& format) override;
    SSize getTextSize(const SString& text) override;
    // mode GRADIENT_FILL_RECT_H (0) or GRADIENT_FILL_RECT_V (1).
    void gradientFill(SRect rect, COLORREF from, COLORREF to, int mode);
    // The DrawText flags of a format text ("hv", "rb", "w&" ...).
    static UINT formatFlags(const SString& format);
    // The point of an angle (degrees clockwise from 12 o'clock) on a pie's rectangle.
    static SPoint piePoint(const SRect& rect, int angle);

    // ---- Drawn area ------------------------------------------------------------------------
    const SRectc& getDrawnArea() const { return drawnArea; }
    void addDrawnRect(const SRect& rect);
    void addDrawnPoint(const SPoint& point);

    // Set directly by the owning window.
    HWND window = nullptr;
    SWindow* owner = nullptr;
    bool noFlicker = false;

private:
    // Writes the "outside a paint" message for the call; true when no paint is open.
    bool notPainting(const char* operation);
    // A filled shape in rect with the pens and brushes given for it, drawn by draw.
    void shape(const char* operation, SRect rect, COLORREF penColour, COLORREF brushColour,
               const std::function<void(HDC dc, const RECT& r)>& draw);
    SString ownerClassName() const;
    bool withTemporaryContext(const std::function<void(HDC)>& f);
    void replaceObject(HGDIOBJ& object, HGDIOBJ replacement);

    HDC deviceContext = nullptr;
    PAINTSTRUCT paintRecord{};
    int flags = 0;
    COLORREF textBackgroundColor = NONE;
    COLORREF textColor = 0;
    SRectc drawnArea;
    HPEN pen = nullptr;
    HBRUSH brush = nullptr;
    LOGPEN penDescription{0, POINT{1, 0}, 0};
    int savedDCState = 0;
    LOGFONTA fontDescription{};
    HFONT font = nullptr;
    COLORREF brushColor = NONE;
    HBRUSH textBackgroundBrush = nullptr;
    LOGFONTA fontInUse{};
    int mapMode = 0;
    int graphicsMode = 1;
    float zoomX = 1.0f;
    float zoomY = 1.0f;
    int offsetX = 0;
    int offsetY = 0;
    COLORREF backgroundColor = 0xA08D8C;
    HBRUSH backgroundBrush = nullptr;
    HDC noFlickerRealHDC = nullptr;
    HBITMAP noFlickerHBitmap = nullptr;
    HGDIOBJ previousBitmap = nullptr;
    RECT clientRect{};
    LOGPEN penInUse{};
    COLORREF brushColorInUse = NONE;
    COLORREF savedPenColor = KEEP;
    COLORREF savedBrushColor = KEEP;
    HFONT windowFont = nullptr;   // the window's own copy of the font (WM_SETFONT)
    bool doubleBuffering = false;

    static float ratioX;
    static float ratioY;
};
