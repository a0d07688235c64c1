// SDevice: the drawing operations.
#include "SColor.h"
#include "SDevice.h"
#include "SError.h"

#include "Gdi.h"

#include <cmath>
#include <vector>

namespace {

RECT rectOf(const SRect& r)
{
    return RECT{r.x, r.y, r.getRight(), r.getBottom()};
}

} // namespace

bool SDevice::notPainting(const char* operation)
{
    if (deviceContext)
        return false;
    SString text("Es wurde ein SDevice::");
    text.append(operation);
    text.append("(..) au\xDF" "erhalb von onPaint(..) bzw. ohne vorheriges SDevice::beginPaint(..) verwendet.");
    SError::instance().log(text, 0);
    return true;
}

void SDevice::shape(const char* operation, SRect rect, COLORREF penColour, COLORREF brushColour,
                    const std::function<void(HDC dc, const RECT& r)>& draw)
{
    if (notPainting(operation))
        return;
    addDrawnRect(rect);
    setTempPenColor(penColour);
    setTempBrushColor(brushColour);
    selectPen();
    selectBrush();
    draw(deviceContext, rectOf(rect));
    setTempPenColor(RESTORE);
    setTempBrushColor(RESTORE);
}

void SDevice::rectangle(SRect rect, COLORREF penColour, COLORREF brushColour)
{
    shape("rectangle", rect, penColour, brushColour,
          [](HDC dc, const RECT& r) { Rectangle(dc, r.left, r.top, r.right, r.bottom); });
}

void SDevice::ellipse(SRect rect, COLORREF penColour, COLORREF brushColour)
{
    shape("ellipse", rect, penColour, brushColour,
          [](HDC dc, const RECT& r) { Ellipse(dc, r.left, r.top, r.right, r.bottom); });
}

void SDevice::roundRect(SRect rect, SSize corner, COLORREF penColour, COLORREF brushColour)
{
    shape("roundRect", rect, penColour, brushColour, [corner](HDC dc, const RECT& r) {
        RoundRect(dc, r.left, r.top, r.right, r.bottom, corner.width, corner.height);
    });
}

void SDevice::line(int x1, int y1, int x2, int y2, COLORREF colour)
{
    if (notPainting("line"))
        return;
    addDrawnPoint(SPoint(x1, y1));
    addDrawnPoint(SPoint(x2, y2));
    setTempPenColor(colour);
    selectPen();
    MoveToEx(deviceContext, x1, y1, nullptr);
    LineTo(deviceContext, x2, y2);
    setTempPenColor(RESTORE);
}

void SDevice::fillRectangle(SRect rect, COLORREF colour)
{
    if (notPainting("fillRectangle"))
        return;
    addDrawnRect(rect);
    setTempBrushColor(colour);
    selectBrush();
    RECT r = rectOf(rect);
    FillRect(deviceContext, &r, brush);
    setTempBrushColor(RESTORE);
}

void SDevice::polygon(const SPointList& points, COLORREF penColour, COLORREF brushColour)
{
    if (notPainting("polygon"))
        return;
    std::vector<POINT> pts;
    pts.reserve(static_cast<size_t>(points.getCount()));
    SPoint* const* data = points.getData();
    for (int i = 0; i < points.getCount(); ++i) {
        addDrawnPoint(*data[i]);
        pts.push_back(POINT{data[i]->x, data[i]->y});
    }
    setTempPenColor(penColour);
    setTempBrushColor(brushColour);
    selectPen();
    selectBrush();
    Polygon(deviceContext, pts.data(), static_cast<int>(pts.size()));
    setTempPenColor(RESTORE);
    setTempBrushColor(RESTORE);
}

SPoint SDevice::piePoint(const SRect& rect, int angle)
{
    const double rad = angle * M_PI / 180.0;
    int cx = rect.x + rect.width / 2;
    int cy = rect.y + rect.height / 2;
    return SPoint(cx + static_cast<int>(rect.width * std::sin(rad) / 2),
                  cy - static_cast<int>(rect.height * std::sin(M_PI / 2 - rad) / 2));
}

void SDevice::pie(SRect rect, int startAngle, int endAngle, int arcDirection, int width, COLORREF penColour,
                  COLORREF brushColour)
{
    // Like every drawing call, only inside a paint.
    if (notPainting("pie"))
        return;
    addDrawnRect(rect);
    int cx = rect.x + rect.width / 2;
    int cy = rect.y + rect.height / 2;
    SPoint from = piePoint(rect, startAngle);
    SPoint to = piePoint(rect, endAngle);
    int previous = SetArcDirection(deviceContext, arcDirection);
    setPen(penColour, width, PS_SOLID);
    setBrushColor(brushColour);
    selectBrush();
    if (startAngle == endAngle) {
        line(cx, cy, from.x, from.y, penDescription.lopnColor);
    } else {
        RECT r = rectOf(rect);
        Pie(deviceContext, r.left, r.top, r.right, r.bottom, from.x, from.y, to.x, to.y);
    }
    if (previous)
        SetArcDirection(deviceContext, previous);
}

void SDevice::bezier(SPoint start, SPoint end, SPoint control1, SPoint control2, int width, COLORREF colour)
{
    if (notPainting("bezier"))
        return;
    setPen(colour, width, PS_SOLID);
    POINT pts[4] = {{start.x, start.y}, {control1.x, control1.y}, {control2.x, control2.y}, {end.x, end.y}};
    PolyBezier(deviceContext, pts, 4);
}

void SDevice::textOut(int x, int y, const char* text, int length)
{
    if (notPainting("textOut"))
        return;
    selectFont();
    TextOutA(deviceContext, x, y, text, length);
}

void SDevice::textOut(int x, int y, const SString& text)
{
    textOut(x, y, text.getBuffer(), text.getLength());
}

UINT SDevice::formatFlags(const SString& format)
{
    UINT flags = 0;
    if (format.findChar('r') >= 0)
        flags |= DT_RIGHT;
    if (format.findChar('b') >= 0)
        flags |= DT_BOTTOM;
    if (format.findChar('v') >= 0)
        flags |= DT_VCENTER | DT_SINGLELINE;
    if (format.findChar('h') >= 0)
        flags |= DT_CENTER;
    if (format.findChar('w') >= 0)
        flags |= DT_WORDBREAK;
    if (format.findChar('e') >= 0)
        flags |= DT_WORD_ELLIPSIS;
    if (format.findChar('x') >= 0)
        flags |= DT_EXPANDTABS;
    if (format.findChar('&') < 0)
        flags |= DT_NOPREFIX;
    return flags;
}

int SDevice::drawText(SRect& rect, const SString& text, const SString& format)
{
    addDrawnRect(rect);
    if (notPainting("drawText"))
        return 0;
    if (mapMode >= MM_LOMETRIC && mapMode <= MM_TWIPS && rect.height > 0) {
        SString message("Es wurde SDevice::drawText(..) mit falschen Vorzeichen in SRect::height verwendet.\r\n(Text: '");
        message += text.left(15);
        message += "...')";
        SError::instance().log(message, 0);
        rect.height = -rect.height;
    }
    selectFont();
    RECT r = rectOf(rect);
    int height = DrawTextA(deviceContext, text.getBuffer(), text.getLength(), &r, formatFlags(format));
    return std::abs(height);
}

SSize SDevice::getTextSize(const SString& text)
{
    if (notPainting("getTextSize"))
        return SSize(0, 0);
    // Measured with the device's own font, whatever the context held before.
    selectFont();
    SIZE s{0, 0};
    GetTextExtentPoint32A(deviceContext, text.getBuffer(), text.getLength(), &s);
    return SSize(s.cx, s.cy);
}

void SDevice::gradientFill(SRect rect, COLORREF from, COLORREF to, int mode)
{
    if (notPainting("gradientFill"))
        return;
    SColor a(from), b(to);
    TRIVERTEX v[2];
    v[0] = TRIVERTEX{rect.x, rect.y, static_cast<COLOR16>(a.getRed() << 8), static_cast<COLOR16>(a.getGreen() << 8),
                     static_cast<COLOR16>(a.getBlue() << 8), static_cast<COLOR16>(a.getAlpha() << 8)};
    v[1] = TRIVERTEX{rect.getRight(), rect.getBottom(), static_cast<COLOR16>(b.getRed() << 8),
                     static_cast<COLOR16>(b.getGreen() << 8), static_cast<COLOR16>(b.getBlue() << 8),
                     static_cast<COLOR16>(b.getAlpha() << 8)};
    GRADIENT_RECT g{0, 1};
    GradientFill(deviceContext, v, 2, &g, 1, static_cast<ULONG>(mode));
}
