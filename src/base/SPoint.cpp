/*
 * Converts points to and from text; parsing consumes the caller's string, so several points can be
 * read from it by repeated calls with the same separator.
 */
#include "SPoint.h"

#include <cstdlib>

SString SPoint::toText(const SString& separator) const
{
    SString result;
    result += x;
    result += separator;
    result += y;
    return result;
}

void SPoint::parse(SString& text, const SString& separator)
{
    x = text.splitOff(separator).toInt();
    y = text.splitOff(separator).toInt();
}

void SPointFloat::parse(SString& text, const SString& separator)
{
    x = static_cast<float>(std::atof(text.splitOff(separator).c_str()));
    y = static_cast<float>(std::atof(text.splitOff(separator).c_str()));
}
