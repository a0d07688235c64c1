/*
 * Works out a child's new rectangle from a stored reference instead of its last position, so
 * rounding losses do not add up over many resizes. If no reference is set, calcRect only takes one
 * and reports no move. Later calls apply the size difference on the axes whose FOLLOW bit is set.
 */
#include "SAnchor.h"

void SAnchor::init(const SRect& childRect, const SSize& parentSize)
{
    if (flags & INITIALISED)
        return;
    refRect = childRect;
    refSize = parentSize;
    flags |= INITIALISED;
}

void SAnchor::deriveFlags(const SRect& parent, const SRect& child)
{
    if (!(flags & AUTOMATIC))
        return;
    flags &= ~EDGE_BITS;
    int w = parent.width;
    int h = parent.height;
    int mw = static_cast<int>(w * 0.2);
    int mh = static_cast<int>(h * 0.2);
    // With a parent 500 wide, mw is 100. A child at x 120, 300 wide, passes 100 and ends at 420,
    // past 400, so it gets both STRETCH_H and FOLLOW_H and grows.
    if (child.x > mw)
        flags |= STRETCH_H;
    if (child.y > mh)
        flags |= STRETCH_V;
    if (child.x + child.width > w - mw)
        flags |= FOLLOW_H;
    if (child.y + child.height > h - mh)
        flags |= FOLLOW_V;
    // A child that covers the parent's whole width or height (the page view filling its
    // window) grows with it rather than sliding away.
    if (child.x <= 0 && child.x + child.width >= w)
        flags |= STRETCH_H;
    if (child.y <= 0 && child.y + child.height >= h)
        flags |= STRETCH_V;
}

bool SAnchor::calcRect(SRect& out, SRect current, SSize parentSize)
{
    if (!(flags & INITIALISED)) {
        init(current, parentSize);
        return false;
    }
    if (!(flags & EDGE_BITS))
        return false;
    out = current;
    int dW = parentSize.width - refSize.width;
    int dH = parentSize.height - refSize.height;
    // STRETCH_H alone changes nothing; it only picks width over x once FOLLOW_H is set.
    if (flags & FOLLOW_H) {
        if (flags & STRETCH_H)
            out.width = refRect.width + static_cast<int>(dW * factorWidth);
        else
            out.x = refRect.x + static_cast<int>(dW * factorX);
    }
    if (flags & FOLLOW_V) {
        if (flags & STRETCH_V)
            out.height = refRect.height + static_cast<int>(dH * factorHeight);
        else
            out.y = static_cast<int>(refRect.y + dH * factorY);
    }
    return true;
}
