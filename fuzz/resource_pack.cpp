// The resource pack at the end of a program file: the input is the whole file. Its table is
// read, then every entry it names, straight from the file as a run reads them on use.
#include "FuzzSupport.h"
#include "SResources.h"
#include "SStringList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::quiet();
    static const std::string path = fuzz::scratchPath(".exe");
    if (!fuzz::writeFile(path, data, size))
        return 0;
    SResources::buildMarker[10] = '1';
    SResources resources;
    resources.setProgramPath(path.c_str());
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
