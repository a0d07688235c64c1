#pragma once
// Rectangles stored as position and size. A downward rectangle (screen coordinates, the
// default) extends from y to y + |height|; an upward one (page coordinates) from y down
// to y - |height|. SRectc is upward by construction; SRectFloat is the float twin.

#include "SPoint.h"
#include "SSize.h"
#include "SString.h"
#include "WinTypes.h"

class SPointList;

class SRect {
public:
    SRect() = default;
    SRect(int x, int y, int width, int height, bool upward = false);
    SRect(const RECT& r);
    SRect(const SRect&) = default;
    SRect& operator=(const SRect&) = default;

    virtual const char* getClassName() const { return "SRect"; }
    static const char* getClassNameStatic() { return "SRect"; }
    virtual ~SRect() = default;

    void set(int x, int y, int width, int height, bool upward = false);
    void setRECT(const RECT& r, bool upward = false);
    int getRight() const;
    int getBottom() const;
    // Fills rc with {x, y, right, bottom}.
    RECT* getRECT();
    SSize getSize() const { return SSize(width, height); }
    void setSize(const SSize& s);
    SPoint getPosition() const { return SPoint(x, y); }
    SPoint getCenter() const;
    // Edges included. For an upward SRect the test fails unless its height is 0 (SRectc
    // tests between bottom and y instead).
    virtual bool contains(const SPoint& p) const;
    void inflate(int d);
    void extendToSize(const SSize& s);
    void limitToSize(const SSize& s);
    void moveInto(const SRect& bounds, bool shrink = false);
    void unite(const SRect& other);
    void includePoint(const SPoint& p);
    void includePoints(const SPointList& points);
    void setFromPoints(const SPoint& a, const SPoint& b);
    int overlap(const SRect& other) const;
    // Scales into bounds keeping the aspect; align 0x400/0x200 right/centre, 4/2 bottom/middle.
    void fitInto(const SRect& bounds, int align);
    SString toText(const SString& separator) const;
    // x, y, width, height (toInt), each cut off the front of the caller's text.
    void parse(SString& text, const SString& separator);
    bool operator==(const SRect& o) const;
    bool operator!=(const SRect& o) const { return !(*this == o); }

    int height = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int upward = 0;
    RECT rc{0, 0, 0, 0};
};

class SRectc : public SRect {
public:
    SRectc();
    SRectc(int x, int y, int width, int height, bool upward = true);
    // A copy; a downward source becomes upward with a positive height.
    SRectc(const SRect& r);
    SRectc(const SRectc&) = default;
    SRectc& operator=(const SRectc&) = default;

    const char* getClassName() const override { return "SRectc"; }
    static const char* getClassNameStatic() { return "SRectc"; }
    ~SRectc() override = default;

    // Stores the absolute value of height.
    void set(int x, int y, int width, int height, bool upward = true);
    bool contains(const SPoint& p) const override;
};

class SRectFloat {
public:
    SRectFloat() = default;
    SRectFloat(float x, float y, float width, float height, bool upward = false);
    SRectFloat(const RECT& r);
    SRectFloat(const SRectFloat&) = default;
    SRectFloat& operator=(const SRectFloat&) = default;

    virtual const char* getClassName() const { return "SRectFloat"; }
    static const char* getClassNameStatic() { return "SRectFloat"; }
    virtual ~SRectFloat() = default;

    void set(int x, int y, int width, int height, bool upward = false);
    void setRECT(const RECT& r, bool upward = false);
    // x + width truncated (width not taken as absolute).
    int getRight() const;
    // y + height; upward is not considered.
    float getBottom() const;
    RECT* getRECT();
    SSizeFloat getSize() const { return SSizeFloat(width, height); }
    void setSize(const SSize& s);
    SPointFloat getPosition() const { return SPointFloat(x, y); }
    SPointFloat getCenter() const;
    bool contains(const SPointFloat& p) const;
    void inflate(float d);
    void extendToSize(const SSize& s);
    void limitToSize(const SSize& s);
    void moveInto(const SRectFloat& bounds, bool shrink = false);
    void unite(const SRectFloat& other);
    void includePoint(const SPointFloat& p);
    void setFromPoints(const SPoint& a, const SPoint& b);
    float overlap(const SRectFloat& other) const;
    void fitInto(const SRectFloat& bounds, int align);
    SString toText(const SString& separator) const;
    void parse(SString& text, const SString& separator);
    bool operator==(const SRectFloat& o) const;
    bool operator!=(const SRectFloat& o) const { return !(*this == o); }

    int upward = 0;
    float height = 0;
    float x = 0;
    float y = 0;
    float width = 0;
    RECT rc{0, 0, 0, 0};
};
