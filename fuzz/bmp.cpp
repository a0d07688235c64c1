// BMP images of the PDF writer.
#include "FuzzSupport.h"
#include "SPdfLists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::quiet();
    SPdfImage image;
    SPdfImageList::readBmp("fuzz.bmp", fuzz::bytes(data, size), image);
    return 0;
}
