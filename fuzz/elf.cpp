// ELF files: header, sections, memories.
#include "FuzzSupport.h"
#include "SElfFile.h"
#include "SStringList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SElfFile elf;
    if (!elf.parse(fuzz::bytes(data, size)))
        return 0;
    SStringList names;
    elf.getSectionNames(names);
    SMem out(0u);
    for (int i = 0; i < names.getCount(); ++i) {
        elf.getSection(names.getAt(i), out);
        elf.getSize(names.getAt(i));
    }
    elf.getMemory("flash", out);
    elf.getMemory("eeprom", out);
    elf.getMemory("fuse", out);
    elf.getMemory("lock", out);
    return 0;
}
