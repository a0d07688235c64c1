/*
 * Computes with rectangles kept as a corner plus a size, once in int and once in float. The
 * templates at the top hold the one-axis arithmetic that both twins share: shifting a span,
 * joining two vertical spans and placing a rectangle in free room. Methods work in place on the
 * public fields and derive the far edges from them on demand, so no edge is cached. In SRect the
 * upward flag decides on which side of y the body lies. When two rectangles are combined, the
 * receiver's flag picks the comparisons, so both should point the same way.
 */
#include "SRect.h"

#include "SPointList.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// v must be greater than INT_MIN, whose negation does not fit an int.
int absInt(int v)
{
    return v < 0 ? -v : v;
}

// Moves a span along one axis into its bounds: back by its overhang at the far end when it
// starts inside, to the near end when it starts before them.
template <typename T>
void moveSpanInto(T& start, T end, T boundsStart, T boundsEnd)
{
    // A span from 8 to 14 in bounds 0 to 10 overhangs by 4, so start becomes 4. At most one branch
    // runs, so the span has to be no longer than its bounds to end up wholly inside.
    if (start >= boundsStart && end > boundsEnd)
        start += boundsEnd - end;
    else if (start < boundsStart)
        start = boundsStart;
}

// The top and bottom of the union of two rectangles' vertical spans; upward: y grows
// upward, so the top is the greater y.
template <typename T>
void uniteVertical(bool upward, T y1, T bottom1, T y2, T bottom2, T& top, T& bottom)
{
    if (upward) {
        top = std::max(y1, y2);
        bottom = std::min(bottom1, bottom2);
    } else {
        top = std::min(y1, y2);
        bottom = std::max(bottom1, bottom2);
    }
}

// Free room along one axis after fitting, and where the rectangle goes in it.
template <typename T>
T alignOffset(T free, int align, int full, int half)
{
    // The full bit wins when both are set; with neither, the rectangle stays at the near edge. For
    // integers half of an odd room is rounded down: 25 gives 12.
    if (align & full)
        return free;
    if (align & half)
        return free / 2;
    return 0;
}

} // namespace

// ---- SRect ----------------------------------------------------------------------------------

SRect::SRect(int x, int y, int width, int height, bool upward)
    : height(height), x(x), y(y), width(width), upward(upward ? 1 : 0)
{
}

// Yields a downward rectangle. The differences keep their sign, so a RECT whose bottom is less
// than its top gives a negative height.
SRect::SRect(const RECT& r)
    : height(r.bottom - r.top), x(r.left), y(r.top), width(r.right - r.left), upward(0)
{
}

void SRect::set(int nx, int ny, int w, int h, bool up)
{
    x = nx;
    y = ny;
    width = w;
    height = h;
    upward = up ? 1 : 0;
}

void SRect::setRECT(const RECT& r, bool up)
{
    x = r.left;
    y = r.top;
    width = r.right - r.left;
    height = r.bottom - r.top;
    // A page RECT has its top above its bottom in value: top 100 and bottom 40 differ by -60,
    // stored as height 60, and getBottom then returns 40 again.
    if (up) {
        width = absInt(width);
        height = absInt(height);
    }
    upward = up ? 1 : 0;
}

int SRect::getRight() const
{
    return x + absInt(width);
}

int SRect::getBottom() const
{
    return upward ? y - absInt(height) : y + absInt(height);
}

// The result points into this object: the next call overwrites it, and it must not outlive the
// rectangle.
RECT* SRect::getRECT()
{
    rc.left = x;
    rc.top = y;
    rc.right = getRight();
    rc.bottom = getBottom();
    return &rc;
}

void SRect::setSize(const SSize& s)
{
    width = s.width;
    height = s.height;
}

// Halves are integer divisions, so x 10 with width 5 gives 12. The sizes are used with their sign
// here, unlike in getRight and getBottom.
SPoint SRect::getCenter() const
{
    return SPoint(x + width / 2, upward ? y - height / 2 : y + height / 2);
}

bool SRect::contains(const SPoint& p) const
{
    return x <= p.x && p.x <= getRight() && y <= p.y && p.y <= getBottom();
}

void SRect::inflate(int d)
{
    x -= d;
    width += 2 * d;
    height += 2 * d;
    // The top edge moves outward, which is towards greater y when upward: y 10 with height 4
    // inflated by 1 becomes y 11 with height 6, so the bottom goes from 6 to 5.
    y += upward ? d : -d;
}

// Each side grows on its own and the position stays, so the aspect may change.
void SRect::extendToSize(const SSize& s)
{
    width = std::max(width, s.width);
    height = std::max(height, s.height);
}

void SRect::limitToSize(const SSize& s)
{
    width = std::min(width, s.width);
    height = std::min(height, s.height);
}

void SRect::moveInto(const SRect& bounds, bool shrink)
{
    // Must come before the moves, because getRight and getBottom below have to see the reduced
    // size.
    if (shrink)
        limitToSize(bounds.getSize());
    moveSpanInto(x, getRight(), bounds.x, bounds.getRight());
    moveSpanInto(y, getBottom(), bounds.y, bounds.getBottom());
}

// A rectangle of size zero still counts as a point, so uniting into a fresh SRect draws 0,0 into
// the result.
void SRect::unite(const SRect& other)
{
    // All four edges are worked out before any field is written, since getRight and getBottom read
    // x, y and the size.
    int left = std::min(x, other.x);
    int right = std::max(getRight(), other.getRight());
    int top;
    int bottom;
    uniteVertical(upward, y, getBottom(), other.y, other.getBottom(), top, bottom);
    x = left;
    y = top;
    width = absInt(right - left);
    // Upward, bottom is the smaller value: top 10 and bottom 4 differ by -6 and give height 6.
    height = absInt(bottom - top);
}

void SRect::includePoint(const SPoint& p)
{
    // The point becomes a rectangle without extent that takes over this one's direction.
    unite(SRect(p.x, p.y, 0, 0, upward != 0));
}

// An empty list changes nothing. Entries are dereferenced without a check, so the list must hold
// no null pointers.
void SRect::includePoints(const SPointList& points)
{
    SPoint* const* data = points.getData();
    for (int i = 0; i < points.getCount(); ++i)
        includePoint(*data[i]);
}

void SRect::setFromPoints(const SPoint& a, const SPoint& b)
{
    x = std::min(a.x, b.x);
    width = absInt(a.x - b.x);
    // With equal y, b counts as the upper point, which makes no difference because both then give
    // the same y and height 0.
    bool aIsUpper = upward ? a.y > b.y : a.y < b.y;
    const SPoint& upper = aIsUpper ? a : b;
    const SPoint& lower = aIsUpper ? b : a;
    y = upper.y;
    height = lower.y - upper.y;
}

int SRect::overlap(const SRect& other) const
{
    // from is the top and to the bottom, so the order of the comparison flips when y grows upward.
    auto within = [this](int v, int from, int to) {
        return upward ? (to <= v && v <= from) : (from <= v && v <= to);
    };
    int vertical = 0;
    if (within(y, other.y, other.getBottom()))
        vertical = absInt(other.getBottom() - y);
    else if (within(other.y, y, getBottom()))
        vertical = absInt(getBottom() - other.y);
    int horizontal = 0;
    // Measures from the later start to the end of the span that starts first: 0 to 10 against 6 to
    // 20 gives 4.
    if (other.x <= x && x <= other.getRight())
        horizontal = other.getRight() - x;
    else if (x <= other.x && other.x <= getRight())
        horizontal = getRight() - other.x;
    // Rectangles that only touch at an edge have 0 on that axis and so do not overlap.
    if (vertical == 0 || horizontal == 0)
        return 0;
    return std::max(vertical, horizontal);
}

void SRect::fitInto(const SRect& bounds, int align)
{
    // A side of 0 gets an infinite ratio so that the other side decides; with both 0 there is
    // nothing to scale. For example, 200 x 100 into 50 x 50 has ratios 0.25 and 0.5, and the
    // smaller one gives 50 x 25.
    if (width != 0 || height != 0) {
        double rx = width != 0 ? double(bounds.width) / width : HUGE_VAL;
        double ry = height != 0 ? double(bounds.height) / height : HUGE_VAL;
        double ratio = std::min(rx, ry);
        width = static_cast<int>(width * ratio);
        height = static_cast<int>(height * ratio);
    }
    x = bounds.x + alignOffset(bounds.width - width, align, 0x400, 0x200);
    int dy = alignOffset(bounds.height - height, align, 4, 2);
    // Going down the page means a smaller y in an upward rectangle, hence the sign.
    y = bounds.y + (upward ? -dy : dy);
}

// Writes the fields in the order parse reads them. The direction is not part of the text.
SString SRect::toText(const SString& separator) const
{
    SString result;
    result += x;
    result += separator;
    result += y;
    result += separator;
    result += width;
    result += separator;
    result += height;
    return result;
}

// Leaves upward as it was, so the caller sets the direction separately.
void SRect::parse(SString& text, const SString& separator)
{
    x = text.splitOff(separator).toInt();
    y = text.splitOff(separator).toInt();
    width = text.splitOff(separator).toInt();
    height = text.splitOff(separator).toInt();
}

// Compares neither upward nor the scratch field rc.
bool SRect::operator==(const SRect& o) const
{
    return x == o.x && y == o.y && width == o.width && height == o.height;
}

// ---- SRectc ---------------------------------------------------------------------------------

SRectc::SRectc() : SRect(0, 0, 0, 0, true) {}

SRectc::SRectc(int x, int y, int width, int height, bool up) : SRect(x, y, width, height, up) {}

// y keeps its value rather than being mirrored: a downward 10 to 15 becomes an upward 10 to 5.
SRectc::SRectc(const SRect& r) : SRect(r)
{
    if (!r.upward) {
        upward = 1;
        height = absInt(height);
    }
}

// Hides SRect::set, which is not virtual; a call through an SRect reference stores the height with
// its sign.
void SRectc::set(int nx, int ny, int w, int h, bool up)
{
    SRect::set(nx, ny, w, absInt(h), up);
}

bool SRectc::contains(const SPoint& p) const
{
    // For y 10 and height 6 this accepts 4 to 10.
    return x <= p.x && p.x <= getRight() && getBottom() <= p.y && p.y <= y;
}

// ---- SRectFloat -----------------------------------------------------------------------------

SRectFloat::SRectFloat(float x, float y, float width, float height, bool up)
    : upward(up ? 1 : 0), height(height), x(x), y(y), width(width)
{
}

// Subtracts in integers before converting, so the size does not suffer from rounded edges.
SRectFloat::SRectFloat(const RECT& r)
    : upward(0), height(float(r.bottom - r.top)), x(float(r.left)), y(float(r.top)),
      width(float(r.right - r.left))
{
}

// Takes whole numbers only; fractions enter through the constructor or the fields.
void SRectFloat::set(int nx, int ny, int w, int h, bool up)
{
    x = float(nx);
    y = float(ny);
    width = float(w);
    height = float(h);
    upward = up ? 1 : 0;
}

void SRectFloat::setRECT(const RECT& r, bool up)
{
    int w = r.right - r.left;
    int h = r.bottom - r.top;
    if (up) {
        w = absInt(w);
        h = absInt(h);
    }
    set(r.left, r.top, w, h, up);
}

int SRectFloat::getRight() const
{
    return static_cast<int>(x + width);
}

float SRectFloat::getBottom() const
{
    return y + height;
}

// Casts truncate towards zero, so 2.7 becomes 2 and -2.7 becomes -2. The pointer refers to the
// member rc, as in SRect.
RECT* SRectFloat::getRECT()
{
    rc.left = static_cast<LONG>(x);
    rc.top = static_cast<LONG>(y);
    rc.right = getRight();
    rc.bottom = static_cast<LONG>(getBottom());
    return &rc;
}

void SRectFloat::setSize(const SSize& s)
{
    width = float(s.width);
    height = float(s.height);
}

SPointFloat SRectFloat::getCenter() const
{
    return SPointFloat(x + width / 2, upward ? y - height / 2 : y + height / 2);
}

bool SRectFloat::contains(const SPointFloat& p) const
{
    // Uses x + width instead of getRight, whose truncation would shut out a point at 10.5 when the
    // edge is at 10.8.
    return x <= p.x && p.x <= x + width && y <= p.y && p.y <= getBottom();
}

void SRectFloat::inflate(float d)
{
    x -= d;
    y -= d;
    width += 2 * d;
    height += 2 * d;
}

void SRectFloat::extendToSize(const SSize& s)
{
    width = std::max(width, float(s.width));
    height = std::max(height, float(s.height));
}

void SRectFloat::limitToSize(const SSize& s)
{
    width = std::min(width, float(s.width));
    height = std::min(height, float(s.height));
}

void SRectFloat::moveInto(const SRectFloat& bounds, bool shrink)
{
    // Limits the float fields directly, because limitToSize takes an SSize and not the SSizeFloat
    // of getSize.
    if (shrink) {
        width = std::min(width, bounds.width);
        height = std::min(height, bounds.height);
    }
    moveSpanInto(x, x + width, bounds.x, bounds.x + bounds.width);
    moveSpanInto(y, getBottom(), bounds.y, bounds.getBottom());
}

void SRectFloat::unite(const SRectFloat& other)
{
    // Float edges (not the truncated getRight), so a union never loses a fraction.
    float left = std::min(x, other.x);
    float right = std::max(x + width, other.x + other.width);
    float top;
    float bottom;
    uniteVertical(upward, y, getBottom(), other.y, other.getBottom(), top, bottom);
    x = left;
    y = top;
    width = std::fabs(right - left);
    height = std::fabs(bottom - top);
}

void SRectFloat::includePoint(const SPointFloat& p)
{
    unite(SRectFloat(p.x, p.y, 0, 0, upward != 0));
}

void SRectFloat::setFromPoints(const SPoint& a, const SPoint& b)
{
    x = float(std::min(a.x, b.x));
    // The points are integers, so the differences are formed exactly before the conversion.
    width = float(absInt(a.x - b.x));
    bool aIsUpper = upward ? a.y > b.y : a.y < b.y;
    const SPoint& upper = aIsUpper ? a : b;
    const SPoint& lower = aIsUpper ? b : a;
    y = float(upper.y);
    height = float(lower.y - upper.y);
}

float SRectFloat::overlap(const SRectFloat& other) const
{
    float vertical = 0;
    if (other.y <= y && y <= other.getBottom())
        vertical = other.getBottom() - y;
    else if (y <= other.y && other.y <= getBottom())
        vertical = getBottom() - other.y;
    float horizontal = 0;
    // Right edges keep their fraction: spans 0 to 2.5 and 2 to 4 overlap by 0.5.
    float right = x + width;
    float otherRight = other.x + other.width;
    if (other.x <= x && x <= otherRight)
        horizontal = otherRight - x;
    else if (x <= other.x && other.x <= right)
        horizontal = right - other.x;
    if (vertical == 0 || horizontal == 0)
        return 0;
    return std::max(vertical, horizontal);
}

void SRectFloat::fitInto(const SRectFloat& bounds, int align)
{
    // Works as in SRect but drops no fractions, so the side that limits the scale fills its bounds
    // up to float rounding.
    if (width != 0 || height != 0) {
        float rx = width != 0 ? bounds.width / width : HUGE_VALF;
        float ry = height != 0 ? bounds.height / height : HUGE_VALF;
        float ratio = std::min(rx, ry);
        width *= ratio;
        height *= ratio;
    }
    x = bounds.x + alignOffset(bounds.width - width, align, 0x400, 0x200);
    float dy = alignOffset(bounds.height - height, align, 4, 2);
    y = bounds.y + (upward ? -dy : dy);
}

SString SRectFloat::toText(const SString& separator) const
{
    SString result;
    // %g keeps six significant digits, so larger or finer values are written rounded.
    result.appendFormat("%g", double(x));
    result += separator;
    result.appendFormat("%g", double(y));
    result += separator;
    result.appendFormat("%g", double(width));
    result += separator;
    result.appendFormat("%g", double(height));
    return result;
}

// Reads through toInt, so the fields hold whole numbers afterwards, even for text that toText
// wrote with fractions.
void SRectFloat::parse(SString& text, const SString& separator)
{
    x = float(text.splitOff(separator).toInt());
    y = float(text.splitOff(separator).toInt());
    width = float(text.splitOff(separator).toInt());
    height = float(text.splitOff(separator).toInt());
}

bool SRectFloat::operator==(const SRectFloat& o) const
{
    // Exact comparison: values that differ only by rounding count as different.
    return x == o.x && y == o.y && width == o.width && height == o.height;
}
