// Drawing operations of SPdfGen: colours, line width and style, paths and shapes.
#include "SPdfGen.h"

#include <cmath>
#include <numbers>

namespace {

// Control-point factor of a quarter circle drawn as one Bézier curve.
constexpr double kQuarter = 0.5522847498307935;
constexpr double kDegree = std::numbers::pi / 180;

// Each component of 0 to 255 is divided by 255: (255, 0, 0) gives "1.000 0.000 0.000" plus the RGB
// operator. Black, or a g of -1, takes the shorter grey form from r alone, so 128 with the
// defaults gives "0.502". The caller picks stroking or filling through the operator text, which
// brings its own leading space.
SString colorText(int r, int g, int b, const char* grey, const char* rgb)
{
    if ((r == 0 && g == 0 && b == 0) || g == -1)
        return SPdfGen::number(r / 255.0, 3) + grey;
    return SPdfGen::number(r / 255.0, 3) + " " + SPdfGen::number(g / 255.0, 3) + " " +
           SPdfGen::number(b / 255.0, 3) + rgb;
}

// Index of a name in a list of three, or -1.
int nameIndex(const SString& name, const char* a, const char* b, const char* c)
{
    if (name == a)
        return 0;
    if (name == b)
        return 1;
    if (name == c)
        return 2;
    return -1;
}

// A dash length as written: digits with at most one "." and nothing else; "" when the
// element is no such length.
SString dashElement(SString element)
{
    // The parameter is a copy, so trimming and padding leave the caller's list alone. "3" becomes
    // "3.00", "1.5" stays as it is, and "-1" is refused because of its sign.
    element.trim();
    if (element.isEmpty())
        return SString();
    int dots = 0;
    for (int i = 0; i < element.getLength(); ++i) {
        char c = element.charAt(i);
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return SString();
    }
    if (dots > 1 || element == ".")
        return SString();
    if (dots == 0)
        element.append(".00");
    return element;
}

} // namespace

SString SPdfGen::point(float px, float py) const
{
    // PDF measures y upwards from the bottom edge, hence the subtraction. With scale 2 and a page
    // 100 high, (10, 20) becomes "20.00 160.00".
    return number(px * scale, 2) + " " + number((pageSize.height - py) * scale, 2);
}

SString SPdfGen::paintOperator(const SString& style)
{
    if (style == "F")
        return "f";
    if (style == "FD" || style == "DF")
        return "B";
    return "S";
}

// ---- colours and line -----------------------------------------------------------------------------

void SPdfGen::setDrawColor(int r, int g, int b)
{
    // The finished operator is stored even before the first page, when nothing is written yet.
    drawColor = colorText(r, g, b, " G", " RG");
    if (page > 0)
        draw(drawColor);
}

void SPdfGen::setFillColor(int r, int g, int b)
{
    fillColor = colorText(r, g, b, " g", " rg");
    // The flag compares operator texts, not colours: fill (100) and text (100, 100, 100) look the
    // same but give "g" and "rg" forms, so it becomes 1.
    colorFlag = fillColor != textColor ? 1 : 0;
    if (page > 0)
        draw(fillColor);
}

void SPdfGen::setTextColor(int r, int g, int b)
{
    // Only the state changes here; no operator goes into the content, unlike with the other two
    // colours.
    textColor = colorText(r, g, b, " g", " rg");
    colorFlag = fillColor != textColor ? 1 : 0;
}

void SPdfGen::setLineWidth(float width)
{
    lineWidth = width;
    if (page > 0)
        draw(number(width * scale, 2) + " w");
}

void SPdfGen::setLineStyle(float width, const SString& cap, const SString& join, const SString& dash, float phase,
                           int color)
{
    // The width holds only in the content: the next page starts with the earlier one.
    float kept = lineWidth;
    setLineWidth(width);
    lineWidth = kept;

    // An unknown cap or join writes nothing, so that the current one stays.
    int capNumber = nameIndex(cap, "butt", "round", "square");
    // The index is itself the PDF operand: butt 0, round 1, square 2 for "J", and miter 0, round
    // 1, bevel 2 for "j". The order of the names in these calls must therefore stay.
    if (capNumber >= 0)
        draw(SString::formatNumber(capNumber) + " J");
    int joinNumber = nameIndex(join, "miter", "round", "bevel");
    if (joinNumber >= 0)
        draw(SString::formatNumber(joinNumber) + " j");

    // The pattern's lengths and phase are written as given; no usable length means solid.
    SStringList parts;
    parts.split(dash, ",");
    SString elements;
    for (int i = 0; i < parts.getCount(); ++i) {
        SString element = dashElement(parts.getAt(i));
        // Unusable elements are left out and the rest move up: "3,x,1.5" is written as "[3.00
        // 1.5]".
        if (!element.isEmpty())
            elements.appendItem(" ", element, false, false);
    }
    if (elements.isEmpty())
        draw("[] 0.00 d");
    else
        draw("[" + elements + "] " + number(phase, 2) + " d");

    // -2 leaves the draw colour alone. Otherwise red sits in the lowest byte, so 0x0000FF is pure
    // red. Unlike the width, this colour stays in drawColor afterwards.
    if (color != -2)
        setDrawColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

void SPdfGen::setLineStyle(const SPdfLineStyle& style)
{
    setLineStyle(style.width, style.cap, style.join, style.dash, style.phase, style.color);
}

// ---- paths ----------------------------------------------------------------------------------------

void SPdfGen::moveTo(float px, float py) { draw(point(px, py) + " m"); }

void SPdfGen::lineTo(float px, float py, const SString& op)
{
    // An empty op leaves the path open for more segments; a painting operator such as "S" ends it
    // on the same content line.
    SString text = point(px, py) + " l";
    if (!op.isEmpty())
        text.append(" " + op);
    draw(text);
}

void SPdfGen::curveTo(float x1, float y1, float x2, float y2, float x3, float y3, const SString& op)
{
    SString text = point(x1, y1) + " " + point(x2, y2) + " " + point(x3, y3) + " c";
    if (!op.isEmpty())
        text.append(" " + op);
    draw(text);
}

void SPdfGen::line(float x1, float y1, float x2, float y2)
{
    moveTo(x1, y1);
    lineTo(x2, y2, "S");
}

void SPdfGen::curve(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3, const SString& op)
{
    moveTo(x0, y0);
    curveTo(x1, y1, x2, y2, x3, y3, op);
}

// ---- shapes ---------------------------------------------------------------------------------------

void SPdfGen::rect(float px, float py, float w, float h, const SString& style)
{
    // The height is negated because (px, py) is the top left corner, while PDF's y axis points up.
    draw(point(px, py) + " " + number(w * scale, 2) + " " + number(-h * scale, 2) + " re " + paintOperator(style));
}

void SPdfGen::ellipse(float px, float py, float rx, float ry, const SString& style)
{
    // Distance of the control points from the axis points: a radius of 10 gives about 5.52. The
    // path starts at the rightmost point and passes top, left and bottom in quarter curves; only
    // the last one carries the paint operator, so the outline is painted as one path.
    float ox = float(rx * kQuarter);
    float oy = float(ry * kQuarter);
    moveTo(px + rx, py);
    curveTo(px + rx, py - oy, px + ox, py - ry, px, py - ry);
    curveTo(px - ox, py - ry, px - rx, py - oy, px - rx, py);
    curveTo(px - rx, py + oy, px - ox, py + ry, px, py + ry);
    curveTo(px + ox, py + ry, px + rx, py + oy, px + rx, py, paintOperator(style));
}

void SPdfGen::roundedRect(float px, float py, float w, float h, float cornerWidth, float cornerHeight,
                          const SPdfLineStyle& lineStyle, const SString& corners, const SString& style, int fillColor)
{
    (void)lineStyle;
    (void)fillColor;
    // The corner sizes are full widths and heights, so the radii are half of them: a cornerWidth
    // of 10 rounds with a radius of 5, its control points lying about 2.24 from the corner.
    float a = cornerWidth / 2;
    float b = cornerHeight / 2;
    const float k = 0.5522848f;
    SString op = paintOperator(style);
    auto rounded = [&](int i) { return corners.charAt(i) == '1'; };

    moveTo(px + a, py);
    lineTo(px + w - a, py);
    if (rounded(0))
        curveTo(px + w - a + a * k, py, px + w, py + b - b * k, px + w, py + b);
    else
        lineTo(px + w, py);
    lineTo(px + w, py + h - b);
    if (rounded(1))
        curveTo(px + w, py + h - b + b * k, px + w - a + a * k, py + h, px + w - a, py + h);
    else
        lineTo(px + w, py + h);
    lineTo(px + a, py + h);
    if (rounded(2))
        curveTo(px + a - a * k, py + h, px, py + h - b + b * k, px, py + h - b);
    else
        lineTo(px, py + h);
    lineTo(px, py + b);
    if (rounded(3)) {
        curveTo(px, py + b - b * k, px + a - a * k, py, px + a, py, op);
    } else {
        // A square last corner still has to return to the starting point, so that both branches
        // end with a closed outline and the paint operator.
        lineTo(px, py);
        lineTo(px + a, py, op);
    }
}

void SPdfGen::polygon(SPointFloatList& points, SPdfLineStyleList& lineStyles, const SString& style, int fill)
{
    int n = points.getCount();
    if (n == 0)
        return;
    SString op = paintOperator(style);
    // -2 keeps the current fill colour. The colour must be set before the outline begins, as PDF
    // allows no colour change between building a path and painting it.
    if (fill != -2 && op != "S")
        setFillColor(fill & 0xFF, (fill >> 8) & 0xFF, (fill >> 16) & 0xFF);

    // Goes back to the first point explicitly, so the closing edge is stroked too.
    auto outline = [&](const SString& paint) {
        moveTo(points.getAt(0)->x, points.getAt(0)->y);
        for (int i = 1; i < n; ++i)
            lineTo(points.getAt(i)->x, points.getAt(i)->y);
        lineTo(points.getAt(0)->x, points.getAt(0)->y);
        draw(paint);
    };

    if (op == "f") {
        outline("f");
        return;
    }
    int styles = lineStyles.getCount();
    if (styles <= 1) {
        if (styles == 1)
            setLineStyle(*lineStyles.getAt(0));
        outline(op);
        return;
    }
    // A single path cannot change its line style midway, so the area is filled first and the edges
    // are stroked one by one on top of it.
    if (op == "B")
        outline("f");
    // Edge i takes style i and runs from point i to the next one; for three points the last edge
    // goes from 2 back to 0. With several styles whose count differs from the points, no edge is
    // drawn.
    if (styles == n)
        for (int i = 0; i < n; ++i) {
            setLineStyle(*lineStyles.getAt(i));
            const SPointFloat* from = points.getAt(i);
            const SPointFloat* to = points.getAt((i + 1) % n);
            line(from->x, from->y, to->x, to->y);
        }
}

void SPdfGen::sector(float px, float py, float rx, float ry, float startAngle, float endAngle)
{
    // sin(90 - angle) is the cosine: 0 degrees gives the top of the ellipse and 90 its right end.
    auto at = [&](double angle) {
        return SPointFloat(float(px + rx * std::sin(angle * kDegree)), float(py - ry * std::sin((90 - angle) * kDegree)));
    };
    SPointFloat p1 = at(startAngle);
    SPointFloat p2 = at(endAngle);
    SString centre = point(px, py);
    draw(centre + " m " + point(p1.x, p1.y) + " l S");
    draw(centre + " m " + point(p2.x, p2.y) + " l S");

    // The arc runs clockwise from the start to the end angle; it is drawn from the end
    // back to the start in segments of at most a quarter circle.
    double sweep = std::fmod(double(endAngle) - double(startAngle), 360.0);
    // Brings the sweep into 0 to 360: from 350 to 10 the remainder is -340, which becomes 20. From
    // 0 to 360 it is 0, but differing angles mean a full turn. Equal angles leave only the radii.
    if (sweep < 0 || (sweep == 0 && endAngle != startAngle))
        sweep += 360;
    if (sweep == 0)
        return;
    // The small allowance keeps rounding noise just above a multiple of 90 from adding a segment.
    // A sweep of 200 gives 3 segments of about 66.67 degrees.
    int segments = int(std::ceil(sweep / 90 - 1e-9));
    double step = sweep / segments;
    // Standard tangent length for approximating an arc by a Bézier curve, relative to the radius;
    // at 90 degrees it equals kQuarter.
    double h = 4.0 / 3.0 * std::tan(step * kDegree / 4);
    if (std::fabs(step - 90) < 1e-9)
        h = kQuarter;
    SString arc = point(p2.x, p2.y) + " m";
    // Same direction as endAngle, but never below startAngle, so stepping down by step arrives at
    // the start.
    double from = double(startAngle) + sweep;
    for (int i = 0; i < segments; ++i) {
        double to = from - step;
        double f = from * kDegree;
        // The last segment ends exactly on p1, so accumulated rounding cannot leave a gap to the
        // first radius.
        double t = to * kDegree;
        // Points on the ellipse are (x + rx sin a, y - ry cos a); their tangents (rx cos a, ry sin a).
        SPointFloat end = i == segments - 1 ? p1 : at(to);
        // The tangents point clockwise while the drawing runs backwards, so the first control
        // point subtracts the tangent and the second adds it.
        float c1x = float(px + rx * std::sin(f) - h * rx * std::cos(f));
        float c1y = float(py - ry * std::cos(f) - h * ry * std::sin(f));
        float c2x = float(end.x + h * rx * std::cos(t));
        float c2y = float(end.y + h * ry * std::sin(t));
        arc.append(" " + point(c1x, c1y) + " " + point(c2x, c2y) + " " + point(end.x, end.y) + " c");
        from = to;
    }
    arc.append(" S");
    draw(arc);
}

void SPdfGen::placeContent(const SString& content, float sx, float sy, float tx, float ty)
{
    // q and Q enclose the matrix and any state the content changes, so later drawing is
    // unaffected.
    draw("q");
    // ty is not flipped as in point(): a positive value moves the content up the page. Scaling is
    // about the origin of the PDF coordinates, not the content's own corner.
    draw(number(sx, 2) + " 0 0 " + number(sy, 2) + " " + number(tx * scale, 2) + " " + number(ty * scale, 2) + " cm");
    SString body;
    body.append(content);
    // draw ends the line itself, so a trailing newline in the content would leave an empty line.
    if (body.endsWith("\n"))
        body.setLength(body.getLength() - 1);
    if (!body.isEmpty())
        draw(body);
    draw("Q");
}
