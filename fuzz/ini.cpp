// INI settings files: reading, lookups, edits and the write back.
#include "FuzzSupport.h"
#include "SFileIni.h"
#include "SMapStringToNum.h"
#include "SMapStringToString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::quiet();
    static const std::string path = fuzz::scratchPath(".ini");
    if (!fuzz::writeFile(path, data, size))
        return 0;
    SFileIni ini;
    if (!ini.open(path.c_str()))
        return 0;
    SStringList names;
    SStringList bodies;
    ini.findSections(names, "*", &bodies);
    ini.findSections(names, "!a*|*b|c", nullptr);
    SMapStringToString map;
    SMapStringToNum numbers;
    for (int i = 0; i < names.getCount() && i < 8; ++i) {
        const SString section = names.getAt(i);
        ini.getSectionValues(section, map);
        ini.getSectionValues(section, numbers);
        ini.getSectionText(section);
        SStringList lines;
        SStringList values;
        ini.getSectionLines(section, lines, &values);
        ini.getRecentEntries(section, lines);
        for (int k = 0; k < map.getCount() && k < 4; ++k)
            ini.getValue(section, *map.getKeyAt(k));
        ini.addRecentEntry(section, "entry");
        ini.setValue(section, "key", "value");
        ini.setValue(section, "key", "");
    }
    ini.setValue("new", "key", "value");
    ini.renameSection("new", "renamed");
    ini.save();
    SFileIni again;
    again.open(path.c_str());
    return 0;
}
