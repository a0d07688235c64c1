// XML documents as text.
#include "FuzzSupport.h"
#include "SXmlData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SXmlData xml;
    xml.parse(fuzz::text(data, size));
    xml.toString(false);
    xml.toString(true);
    SXmlData copy(xml);
    copy.getTag("board");
    return 0;
}
