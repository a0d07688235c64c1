/*
 * Reads a range from text by cutting a private copy at the separator.
 */
#include "SRange.h"

void SRange::parse(const SString& text, const SString& separator)
{
    SString rest(text);
    min = rest.splitOff(separator).toInt();
    max = rest.toInt();
}
