// Font metric files of the PDF writer.
#include "FuzzSupport.h"
#include "SPdfLists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::quiet();
    static const std::string path = fuzz::scratchPath(".php");
    if (!fuzz::writeFile(path, data, size))
        return 0;
    SPdfFontList fonts;
    fonts.loadFontFile("f", path.c_str());
    fonts.find("f");
    return 0;
}
