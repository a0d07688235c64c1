// The resource pack at the end of a program file: the input is the whole file.
#include "FuzzSupport.h"
#include "SResources.h"

#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::quiet();
    static const std::string path = fuzz::scratchPath(".exe");
    if (!fuzz::writeFile(path, data, size))
        return 0;
    SResources::buildMarker[10] = '1';
    SResources resources;
    resources.setProgramPath(path.c_str());
    if (resources.extractPack() && !resources.getPackFolder().isEmpty()) {
        // Only init marks a pack as loaded and so has it removed: remove it here.
        std::error_code ignored;
        std::filesystem::remove_all(resources.getPackFolder().c_str(), ignored);
    }
    return 0;
}
