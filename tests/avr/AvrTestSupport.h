#pragma once
// Helpers of the device-library tests: a resource folder that SResources searches (files put
// into it are what getFile finds), the AVR tool chain found on PATH, and file bytes.
#include "Presenter.h"
#include "SMem.h"
#include "SResources.h"
#include "SString.h"
#include "TempFolder.h"
#include "SMemBytes.h"
#include "SStringText.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace avrtest {

using ::str;

// True when an executable of that name is found on PATH.
inline bool onPath(const std::string& tool)
{
    const char* path = std::getenv("PATH");
    if (!path)
        return false;
    std::string all(path);
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos)
            end = all.size();
        std::filesystem::path candidate = std::filesystem::path(all.substr(start, end - start)) / tool;
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec))
            return true;
        start = end + 1;
    }
    return false;
}

// Runs a shell command line (test side only: compilers and converters); true on exit code 0.
inline bool shell(const std::string& commandLine)
{
    return std::system(commandLine.c_str()) == 0;
}

inline std::string quote(const std::string& path)
{
    return "'" + path + "'";
}

inline std::vector<uint8_t> bytes(const SMem& mem)
{
    return memBytes(mem);
}

using ::memOf;

inline bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The generated controller database cut down to the named controllers (the whole file takes
// long to load).
inline std::string partsDatabase(std::initializer_list<const char*> mcus)
{
    const std::string all = TempFolder::read(ZENTRIM_SOURCE_DIR "/resources/avr.cxf");
    std::string parts;
    for (const char* mcu : mcus) {
        const size_t start = all.find(std::string("<AVRPART mcu=\"") + mcu + "\"");
        const size_t end = all.find("</AVRPART>", start);
        parts += all.substr(start, end + 10 - start) + "\r\n";
    }
    return "<AVR>\r\n" + parts + "</AVR>\r\n";
}

inline std::vector<unsigned char> bytesOf(const std::string& text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

// A program folder without a pack, set up as the running program's resources. Files put
// into it are found by SResources::getFile; message boxes are recorded, not shown.
class ResourceFolder {
public:
    ResourceFolder() : tmpEnv("TMPDIR", tmp.path())
    {
        dir.write("prog", "no pack here");
        resources.setProgramFolder(dir.path().c_str());
        resources.setProgramPath(dir.file("prog").c_str());
        resources.init();
    }
    // Writes a resource file; returns its path.
    std::string put(const std::string& name, const std::string& bytes)
    {
        return dir.write("Qox-Resourcen/" + name, bytes);
    }
    std::string copy(const std::string& name, const std::string& from)
    {
        return put(name, TempFolder::read(from));
    }

    TempFolder dir;
    TempFolder tmp;
    ScopedEnv tmpEnv;
    ScriptedPresenter presenter;
    ScopedPresenter scoped {presenter};
    SResources resources;
};

// ---- ELF files made by the tests -------------------------------------------------------------

struct ElfSection {
    std::string name;
    uint32_t type = 1;      // SHT_PROGBITS
    uint32_t flags = 0x2;   // SHF_ALLOC
    uint32_t address = 0;
    std::string data;
};

// A loadable segment holding exactly one section (by its index in the list given to makeElf).
struct ElfSegment {
    int section;
    uint32_t virtualAddress;
    uint32_t physicalAddress;
};

// Offsets of the parts of a file made by makeElf.
struct ElfLayout {
    uint32_t programHeaders = 0;
    uint32_t sectionHeaders = 0;   // header i (0 = the null section) at sectionHeaders + 40 * i
    uint32_t stringTable = 0;
    uint32_t stringTableSize = 0;
};

inline void put16(std::string& s, size_t at, uint32_t v)
{
    s[at] = char(v & 0xFF);
    s[at + 1] = char((v >> 8) & 0xFF);
}

inline void put32(std::string& s, size_t at, uint32_t v)
{
    put16(s, at, v & 0xFFFF);
    put16(s, at + 2, v >> 16);
}

// An ELF32 little-endian file: header, program headers, the sections' bytes, the name table
// (.shstrtab, the last section) and the section headers (a null one first).
inline std::string makeElf(const std::vector<ElfSection>& sections, const std::vector<ElfSegment>& segments = {},
                           ElfLayout* layout = nullptr)
{
    std::string file(52, '\0');
    file[0] = 0x7F;
    file[1] = 'E';
    file[2] = 'L';
    file[3] = 'F';
    file[4] = 1;   // 32-bit
    file[5] = 1;   // little-endian
    file[6] = 1;   // version
    put16(file, 16, 2);    // ET_EXEC
    put16(file, 18, 83);   // EM_AVR
    put32(file, 20, 1);
    put16(file, 40, 52);

    const uint32_t phoff = segments.empty() ? 0 : 52;
    file.resize(52 + 32 * segments.size(), '\0');

    std::vector<uint32_t> offsets;
    for (const ElfSection& s : sections) {
        offsets.push_back(uint32_t(file.size()));
        file += s.type == 8 ? std::string() : s.data;
    }
    std::string names("\0", 1);
    std::vector<uint32_t> nameAt;
    for (const ElfSection& s : sections) {
        nameAt.push_back(uint32_t(names.size()));
        names += s.name;
        names += '\0';
    }
    const uint32_t shstrtabName = uint32_t(names.size());
    names += ".shstrtab";
    names += '\0';
    const uint32_t strtab = uint32_t(file.size());
    file += names;
    while (file.size() % 4)
        file += '\0';
    const uint32_t shoff = uint32_t(file.size());
    const uint32_t shnum = uint32_t(sections.size()) + 2;
    file.resize(file.size() + 40 * shnum, '\0');
    for (size_t i = 0; i < sections.size(); ++i) {
        size_t h = shoff + 40 * (i + 1);
        put32(file, h + 0, nameAt[i]);
        put32(file, h + 4, sections[i].type);
        put32(file, h + 8, sections[i].flags);
        put32(file, h + 12, sections[i].address);
        put32(file, h + 16, offsets[i]);
        put32(file, h + 20, uint32_t(sections[i].data.size()));
    }
    size_t h = shoff + 40 * (sections.size() + 1);
    put32(file, h + 0, shstrtabName);
    put32(file, h + 4, 3);   // SHT_STRTAB
    put32(file, h + 16, strtab);
    put32(file, h + 20, uint32_t(names.size()));

    for (size_t j = 0; j < segments.size(); ++j) {
        const ElfSegment& g = segments[j];
        size_t p = phoff + 32 * j;
        uint32_t size = uint32_t(sections[size_t(g.section)].data.size());
        put32(file, p + 0, 1);   // PT_LOAD
        put32(file, p + 4, offsets[size_t(g.section)]);
        put32(file, p + 8, g.virtualAddress);
        put32(file, p + 12, g.physicalAddress);
        put32(file, p + 16, size);
        put32(file, p + 20, size);
    }
    put32(file, 28, phoff);
    put16(file, 42, 32);
    put16(file, 44, uint32_t(segments.size()));
    put32(file, 32, shoff);
    put16(file, 46, 40);
    put16(file, 48, shnum);
    put16(file, 50, shnum - 1);
    if (layout) {
        layout->programHeaders = phoff;
        layout->sectionHeaders = shoff;
        layout->stringTable = strtab;
        layout->stringTableSize = uint32_t(names.size());
    }
    return file;
}

inline std::string filled(size_t n, int start)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((start + int(i)) & 0xFF);
    return s;
}

} // namespace avrtest
