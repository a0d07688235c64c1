#pragma once
// SAnchor: the resize rule of a child window. It remembers the child's rectangle and the
// parent's client size at one moment (the reference) and, when the parent's size changes,
// moves or stretches the child by a share of the change.
#include "SRect.h"
#include "SSize.h"

class SAnchor {
public:
    static constexpr int AUTOMATIC = 0x0001;     // deriveFlags may set the edge bits
    static constexpr int INITIALISED = 0x0002;   // the reference is set
    static constexpr int STRETCH_V = 0x1000;     // vertical change goes into the height
    static constexpr int STRETCH_H = 0x2000;     // horizontal change goes into the width
    static constexpr int FOLLOW_H = 0x4000;      // follow horizontal changes
    static constexpr int FOLLOW_V = 0x8000;      // follow vertical changes
    static constexpr int EDGE_BITS = STRETCH_V | STRETCH_H | FOLLOW_H | FOLLOW_V;

    SAnchor() = default;
    SAnchor(const SAnchor&) = default;
    SAnchor& operator=(const SAnchor&) = default;
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SAnchor"; }
    virtual ~SAnchor() = default;

    // Stores the reference unless it is set already.
    void init(const SRect& childRect, const SSize& parentSize);
    // With AUTOMATIC set: the edge bits from where the child lies in the parent.
    void deriveFlags(const SRect& parentRect, const SRect& childRect);
    // True when the child must move to out; an unset anchor takes the reference instead.
    bool calcRect(SRect& out, SRect current, SSize parentSize);

    int flags = 0;
    float factorX = 1.0f;        // share of the horizontal change that moves the left
    float factorY = 1.0f;        // share of the vertical change that moves the top
    float factorWidth = 1.0f;    // share of the horizontal change added to the width
    float factorHeight = 1.0f;   // share of the vertical change added to the height
    SRect refRect;
    SSize refSize;
};
