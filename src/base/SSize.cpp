/*
 * Reads a width and then a height by splitting a copy of the text at the separator; a missing
 * number becomes 0.
 */
#include "SSize.h"

#include <cstdlib>

void SSize::parse(const SString& text, const SString& separator)
{
    SString rest(text);
    width = rest.splitOff(separator).toInt();
    height = rest.splitOff(separator).toInt();
}

void SSizeFloat::parse(const SString& text, const SString& separator)
{
    SString rest(text);
    width = static_cast<float>(std::atof(rest.splitOff(separator).c_str()));
    height = static_cast<float>(std::atof(rest.c_str()));
}
