/*
 * Turns the map into readable text in one pass over the entries, with each value written as a hex
 * dump.
 */
#include "SMapStringToMem.h"

SString SMapStringToMem::toText(const SString& keyValueSeparator, const SString& entrySeparator) const
{
    SString result;
    for (int i = 0; i < entries.nCount; ++i) {
        if (!result.isEmpty())
            result.append(entrySeparator);
        result.append(*entries.list[i].key);
        result.append(keyValueSeparator);
        result.append(entries.list[i].value->toHexDump(16));
    }
    return result;
}
