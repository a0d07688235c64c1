// avrdude's console output through the output filter, whole and in two pieces.
#include "AvrdudeOutputFilter.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static AvrdudeOutputFilter* filter = new AvrdudeOutputFilter();   // its rules compile once
    filter->filter(fuzz::text(data, size));
    filter->filter(fuzz::text(data, size / 2));
    filter->filter(fuzz::text(data + size / 2, size - size / 2));
    filter->isUsbFound();
    filter->getLastOutput();
    return 0;
}
