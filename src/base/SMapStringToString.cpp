/*
 * Fills in a template one entry at a time in a working copy, so later entries also replace inside
 * values inserted by earlier ones.
 */
#include "SMapStringToString.h"

SString SMapStringToString::substitute(const SString& text, const SString& prefix,
                                       const SString& suffix) const
{
    SString result(text);
    for (int i = 0; i < entries.nCount; ++i) {
        SString what(prefix);
        what += *entries.list[i].key;
        what += suffix;
        result.replace(what, *entries.list[i].value, false);
    }
    return result;
}
