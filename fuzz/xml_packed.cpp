// XML files as read from disk, LZSS-packed (the input follows the pack identifier) or plain.
#include "FuzzSupport.h"
#include "SKompress.h"
#include "SXmlData.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::quiet();
    static const std::string path = fuzz::scratchPath(".xml");
    std::string file = {char(SKompress::ID0), char(SKompress::ID1), char(SKompress::ID2)};
    file.append(reinterpret_cast<const char*>(data), size);
    if (!fuzz::writeFile(path, reinterpret_cast<const uint8_t*>(file.data()), file.size()))
        return 0;
    SXmlFile xml;
    xml.load(path.c_str());
    xml.toString(false);
    // The packer must restore what it packed.
    SKompress pack;
    SMem packed = pack.compress(data, static_cast<uint32_t>(size));
    SKompress unpack;
    SMem& back = unpack.expand(packed);
    if (size > 0 && (size_t(back.getSize()) != size || std::memcmp(back.getBuffer(), data, size) != 0))
        __builtin_trap();
    return 0;
}
