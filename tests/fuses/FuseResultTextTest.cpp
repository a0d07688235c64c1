// The result file's FuseNLock text: a classic controller's bytes by value, a UPDI, TPI or PDI
// controller's by the names -F and -l take, the AVR Dx/Ex lock key as one number.
#include "FuseEditorFixture.h"

#include "FusesIEControl.h"
#include "SMapStringToMem.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using fuseeditor::EditorTest;
using fuseeditor::str;

namespace {

SMapStringToMem valueMap(const std::vector<std::pair<const char*, std::vector<uint8_t>>>& bytes)
{
    SMapStringToMem map;
    for (const auto& byte : bytes) {
        SMem block(0u);
        block.append(byte.second.data(), uint32_t(byte.second.size()));
        map.set(byte.first, block);
    }
    return map;
}

TEST_F(EditorTest, ResultTextNamesAModernPartsBytes)
{
    struct Case {
        const char* mcu;
        std::vector<std::pair<const char*, std::vector<uint8_t>>> bytes;
        const char* text;
    };
    const Case cases[] = {
        {"ATmega8", {{"lfuse", {0xE4}}, {"hfuse", {0xD9}}, {"lock", {0x3C}}},
         "FUSES = { 0xE4, 0xD9 };\r\nLOCKBITS = { 0x3C };\r\n"},
        {"ATtiny1614", {{"bodcfg", {0x54}}, {"syscfg0", {0xF6}}, {"lock", {0xC5}}},
         "FUSES = { .bodcfg = 0x54, .syscfg0 = 0xF6 };\r\nLOCKBITS = { .lock = 0xC5 };\r\n"},
        {"AVR128DA48", {{"bootsize", {0x04}}, {"lock", {0xA3, 0x3A, 0x3A, 0xA3}}},
         "FUSES = { .bootsize = 0x04 };\r\nLOCKBITS = { .lock = 0xA33A3AA3 };\r\n"},
        {"AVR128DA48", {{"bootsize", {0x04}}}, "FUSES = { .bootsize = 0x04 };\r\nLOCKBITS = { .lock = 0x5CC5C55C };\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mcu);
        SMapStringToMem values = valueMap(c.bytes);
        EXPECT_EQ(str(FusesIEControl::resultText(values, PartFamily::of(c.mcu))), c.text);
    }
}

} // namespace
