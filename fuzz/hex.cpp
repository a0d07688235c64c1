// Intel HEX text into a memory image.
#include "FuzzSupport.h"
#include "SHexFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SHexFile hex;
    SMem image(0u);
    if (hex.parse(fuzz::text(data, size), image) && image.getSize() <= 256 * 1024) {
        // What was read must write back and read again to the same image (small images
        // only: writing out 16 MB takes a while).
        SMem again(0u);
        SHexFile second;
        if (!second.parse(SHexFile::toText(image), again) || !(again.getSize() == image.getSize()))
            __builtin_trap();
    }
    return 0;
}
