#pragma once
// Helpers of the fuse tests: controller elements from hand-written XML or from the shipped
// controller database, and byte values of job maps.
#include "SMapStringToMem.h"
#include "SXmlData.h"

#include <memory>
#include <string>

namespace fusetest {

inline std::string s(const SString& text)
{
    return text.c_str();
}

// A document made of one hand-written AVRPART element.
class Part {
public:
    explicit Part(const std::string& xml) { document.parse(SString(xml.c_str())); }
    SXmlTag* get() { return document.getRoot(); }
    SXmlData document;
};

// The shipped avr.cxf, read once per test program.
inline SXmlFile& database()
{
    static std::unique_ptr<SXmlFile> file;
    if (!file) {
        file = std::make_unique<SXmlFile>();
        file->load(ZENTRIM_SOURCE_DIR "/resources/avr.cxf");
    }
    return *file;
}

inline SXmlTag* shippedPart(const char* mcu)
{
    return database().getRoot()->findChildByAttribute("mcu", mcu);
}

// First byte of the block under key, -1 when the key is absent.
inline int byteOf(SMapStringToMem& map, const char* key)
{
    SMem block;
    if (!map.lookup(key, block))
        return -1;
    return block.getAt(0);
}

inline std::string keysOf(SMapStringToMem& map)
{
    std::string keys;
    SString key;
    SMem block;
    for (int i = 0; i < map.getCount(); ++i) {
        map.getAt(i, key, block);
        keys += (keys.empty() ? "" : ",") + s(key);
    }
    return keys;
}

} // namespace fusetest
