#pragma once
// List of points. The list owns its SPoint elements; getAt with a bad index gives the
// list's fallback point (0, 0) without a message (isFallback tells it apart).

#include "SArrayList.h"
#include "SPoint.h"
#include "SString.h"

class SPointList : public SObjectArrayList<SPoint> {
public:
    SPointList() : SObjectArrayList<SPoint>(SListRange::SilentSpare, 0) {}
    SPointList(const SPointList& other) = default;
    SPointList& operator=(const SPointList& other) = default;

    const char* getClassName() const override { return "SPointList"; }
    static const char* getClassNameStatic() { return "SPointList"; }
    ~SPointList() override = default;

    using SObjectArrayList<SPoint>::add;
    using SObjectArrayList<SPoint>::addAll;
    int add(int x, int y);
    int addAll(const SPointList& other);
    // Appends points read from text: x up to coordSeparator, y up to pointSeparator,
    // until the x cut off is empty.
    int parse(const SString& text, const SString& coordSeparator, const SString& pointSeparator);
    SString toText(const SString& coordSeparator, const SString& pointSeparator) const;
    bool isFallback(const SPoint* point) const { return isSpare(point); }
};
