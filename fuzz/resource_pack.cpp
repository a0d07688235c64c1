// The resource pack as the program carries it: the input is the pack's bytes. Its table is
// read, then every entry it names, in place, as a run reads them on use.
#include "FuzzSupport.h"
#include "SResources.h"
#include "SStringList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::quiet();
    SResources::buildMarker[10] = '1';
    SResources resources;
    resources.setPack(data, size);
    if (!resources.extractPack())
        return 0;
    SStringList names;
    resources.getPackEntries(names);
    for (int i = 0; i < names.getCount(); ++i) {
        SString content;
        resources.getContent(names.getAt(i), content);
    }
    return 0;
}
