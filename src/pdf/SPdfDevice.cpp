/*
 * Turns painter calls into PDF operators: each shape is converted from hundredths of a millimetre
 * to millimetres, added to a running bounding box and handed to a generator in capture mode.
 * Colours go to the generator before the shape, so their operators precede the one that uses them.
 * open must run before any drawing, because it starts the page and marks the box as empty.
 * SWindow::paintToPdf drives the sequence: open, the window's onPaint, then the box and a copy of
 * the captured text.
 */
#include "SPdfDevice.h"

#include "SWindow.h"

#include <cstdlib>

namespace {

constexpr COLORREF kNoColour = 0xFFFFFFFFu;      // -1
constexpr COLORREF kKeepColour = 0xFFFFFFFEu;    // -2

// Both markers have a non-zero top byte, so they cannot collide with a plain RGB COLORREF, whose
// top byte is 0.
bool given(COLORREF colour) { return colour != kNoColour && colour != kKeepColour; }

// COLORREF keeps red in the lowest byte: 0x00FF8000 splits into red 0, green 128, blue 255.
int red(COLORREF c) { return int(c & 0xFF); }
int green(COLORREF c) { return int((c >> 8) & 0xFF); }
int blue(COLORREF c) { return int((c >> 16) & 0xFF); }

// Hundredths of a millimetre as millimetres, fraction kept.
float mm(int hundredths) { return float(hundredths) / 100.0f; }

} // namespace

SPdfDevice::SPdfDevice() { typeLetter = 'p'; }

SPdfDevice::~SPdfDevice() = default;

void SPdfDevice::open()
{
    bounds.width = -1;
    generator.init("P", "A4", "mm");
    generator.addPage("P");
    // Must follow init, which switches compression on again.
    generator.setCompression(0);
    // Capture starts only after addPage, so the page's opening operators stay out of the result;
    // clearing the text last drops anything gathered before.
    generator.capture = 1;
    generator.captured.clear();
}

SString SPdfDevice::getOutput() const
{
    SString copy;
    copy.append(generator.captured);
    return copy;
}

void SPdfDevice::include(float px, float py)
{
    include(SRectFloat(px, py, 0, 0));
}

void SPdfDevice::include(SRectFloat area)
{
    // Integer division rounds half the pen up: width 1 gives 1, width 2 gives 1, width 3 gives 2.
    float d = float((penWidth + 1) / 2);
    area.x -= d;
    area.y -= d;
    area.width += 2 * d;
    area.height += 2 * d;
    if (bounds.width == -1)
        bounds = area;
    else
        bounds.unite(area);
}

void SPdfDevice::setDrawColor(COLORREF colour)
{
    if (given(colour))
        generator.setDrawColor(red(colour), green(colour), blue(colour));
}

// Has the side effect of emitting the colours, so it is called before the shape is drawn. Pen and
// brush together give "DF"; two colourless arguments give an empty style.
SString SPdfDevice::shapeStyle(COLORREF pen, COLORREF brush)
{
    SString style;
    if (given(pen)) {
        setDrawColor(pen);
        style.append("D");
    }
    if (given(brush)) {
        generator.setFillColor(red(brush), green(brush), blue(brush));
        style.append("F");
    }
    return style;
}

void SPdfDevice::setPen(COLORREF colour, int width, int)
{
    penWidth = width;
    generator.setLineWidth(width);
    setDrawColor(colour);
}

void SPdfDevice::line(int x1, int y1, int x2, int y2, COLORREF colour)
{
    setDrawColor(colour);
    float ax = mm(x1);
    // Upward coordinates become distances down the page: y1 = -500 gives 5 mm.
    float ay = -mm(y1);
    float bx = mm(x2);
    float by = -mm(y2);
    include(ax, ay);
    include(bx, by);
    generator.line(ax, ay, bx, by);
}

void SPdfDevice::bezier(SPoint start, SPoint end, SPoint control1, SPoint control2, int, COLORREF colour)
{
    setDrawColor(colour);
    SPointFloat p[4];
    // The parameters list both ends first, while the curve operator wants start, control, control,
    // end. The control points enter the bounds too; the curve stays inside their hull, so the box
    // encloses it but may be larger than needed.
    const SPoint* in[4] = {&start, &control1, &control2, &end};
    for (int i = 0; i < 4; ++i) {
        p[i] = SPointFloat(mm(in[i]->x), -mm(in[i]->y));
        include(p[i].x, p[i].y);
    }
    generator.curve(p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y, p[3].x, p[3].y, "S");
}

SRectFloat SPdfDevice::box(const SRect& rect)
{
    SRectFloat area(mm(rect.x), std::abs(mm(rect.y)), mm(rect.width), std::abs(mm(rect.height)));
    include(area.x, area.y);
    include(area.x + area.width, area.y + area.height);
    return area;
}

void SPdfDevice::rectangle(SRect rect, COLORREF pen, COLORREF brush)
{
    SString style = shapeStyle(pen, brush);
    SRectFloat area = box(rect);
    generator.rect(area.x, area.y, area.width, area.height, style);
}

void SPdfDevice::roundRect(SRect rect, SSize corner, COLORREF pen, COLORREF brush)
{
    SString style = shapeStyle(pen, brush);
    SRectFloat area = box(rect);
    SPdfLineStyle line;
    line.set(0.2f, "butt", "miter", "", 0, -2);
    generator.roundedRect(area.x, area.y, area.width, area.height, mm(corner.width), mm(corner.height), line, "1111",
                          style, -2);
}

void SPdfDevice::ellipse(SRect rect, COLORREF pen, COLORREF brush)
{
    float py = mm(rect.y);
    if (rect.upward)
        py = -py;
    SRectFloat area(mm(rect.x), py, mm(rect.width), mm(rect.height));
    SString style = shapeStyle(pen, brush);
    float rx = area.width / 2.0f;
    float ry = area.height / 2.0f;
    include(area);
    generator.ellipse(area.x + rx, area.y + ry, rx, ry, style);
}

// ---- SWindow ----------------------------------------------------------------------------------------
// The window's export into PDF operators lives here, beside the device it paints into, so
// that the windowing library does not depend on the PDF generator.

bool SWindow::paintToPdf(SString& output, SRectFloat& rect)
{
    SPdfDevice device;
    device.open();
    // The previous value is put back afterwards, so a call made during another foreign paint
    // leaves that one's flag intact.
    bool was = paintingForeign;
    paintingForeign = true;
    onPaint(device);
    paintingForeign = was;
    device.endPaint();
    rect = device.getRect();
    output = device.getOutput();
    return true;
}
