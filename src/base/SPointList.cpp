/*
 * Appends points singly, from another list or from text, and writes them back as text with
 * separators only between points.
 */
#include "SPointList.h"

int SPointList::add(int x, int y)
{
    return SObjectArrayList<SPoint>::add(SPoint(x, y));
}

int SPointList::addAll(const SPointList& other)
{
    // Taken before the loop, so adding a list to itself stops after its original points.
    int count = other.getCount();
    for (int i = 0; i < count; ++i)
        add(*other.slots.list[i]);
    return count;
}

int SPointList::parse(const SString& text, const SString& coordSeparator,
                      const SString& pointSeparator)
{
    // Works on a copy because splitOff shortens it; "1,2;3,4" yields (1,2) and (3,4), then an
    // empty x ends the loop.
    SString rest(text);
    int n = 0;
    for (;;) {
        SString x = rest.splitOff(coordSeparator);
        if (x.isEmpty())
            break;
        SString y = rest.splitOff(pointSeparator);
        add(x.toInt(), y.toInt());
        ++n;
    }
    return n;
}

SString SPointList::toText(const SString& coordSeparator, const SString& pointSeparator) const
{
    SString result;
    for (int i = 0; i < slots.nCount; ++i) {
        if (i > 0)
            result += pointSeparator;
        result += slots.list[i]->x;
        result += coordSeparator;
        result += slots.list[i]->y;
    }
    return result;
}
