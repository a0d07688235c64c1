#pragma once
// A small reader of AVR ELF files (32-bit, little-endian): the memories a linker's output
// holds, made of its sections.
//
//   memory    sections
//   "flash"   every loadable section whose load address lies in flash (for an ordinary
//             program ".text" and ".data"), each at that address, as avr-objcopy places
//             them; without program headers ".text" then ".data"
//   "eeprom"  ".eeprom"
//   "fuses"   ".fuse", ".lock"   one after the other
//   "fuse"    ".fuse"
//   "lock"    ".lock"
//
// Every offset and size in the file is checked against the file's length before it is
// used: a truncated or damaged file is refused, never read beyond its end.
//
// SElfHeader      the file header, the section and program header tables
// SElfSection     one section: its name, contents and load address
// SElfSectionHeaderList  the sections in file order
// SElfFile        the file copy with both, and the memories

#include "ImageSpans.h"
#include "SArrayList.h"
#include "SMem.h"
#include "SString.h"

#include <cstdint>

class SStringList;

class SElfHeader {
public:
    SElfHeader() = default;
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SElfHeader"; }
    virtual ~SElfHeader() = default;

    // Accepts a file of more than 52 bytes with the ELF magic, class 1 (32-bit), encoding 1
    // (little-endian) and version 1, whose section and program header tables lie inside the
    // file and whose string-table index names one of its sections.
    bool parse(const SMem& bytes);
    bool isValid() const { return file != nullptr; }

    // e_shnum, -1 without an accepted header.
    int getSectionCount() const;
    // The section header of that index; nullptr for an index outside 0..count-1.
    const uint8_t* getSectionHeader(int index) const;
    // The header of the section that holds the section names.
    const uint8_t* getStringTableHeader() const;
    int getProgramHeaderCount() const;
    const uint8_t* getProgramHeader(int index) const;

    // Why the header was refused.
    const SString& getErrorText() const { return errorText; }

private:
    const uint8_t* file = nullptr;   // the file copy, once accepted
    uint32_t fileSize = 0;
    SString errorText;
};

class SElfSection {
public:
    SElfSection() = default;
    SElfSection(const SElfSection&) = default;
    SElfSection& operator=(const SElfSection&) = default;
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SElfSection"; }
    virtual ~SElfSection() = default;

    // Reads the section from its header; false when a header is missing or its name or
    // contents lie outside the file.
    bool parse(const SMem& bytes, const uint8_t* sectionHeader, const uint8_t* stringTableHeader);
    // The name; "none" for a section without one.
    const SString& getName() const { return name; }
    // Appends the contents (nothing for a section that takes no room in the file).
    void appendTo(SMem& out) const;
    // sh_size, -1 before parsing.
    int getSize() const;
    // Bytes that the file holds for the section (0 for .bss-like sections).
    uint32_t getContentSize() const { return contents ? size : 0; }
    const uint8_t* getContents() const { return contents; }

    uint32_t getAddress() const { return address; }
    uint32_t getFileOffset() const { return offset; }
    uint32_t getFlags() const { return flags; }
    uint32_t getType() const { return type; }
    // Where the section is loaded (its address in flash for .data); the address until set.
    uint32_t getLoadAddress() const { return loadAddress; }
    void setLoadAddress(uint32_t value) { loadAddress = value; }

private:
    const uint8_t* header = nullptr;
    SString name;
    const uint8_t* contents = nullptr;
    uint32_t size = 0;
    uint32_t address = 0;
    uint32_t offset = 0;
    uint32_t flags = 0;
    uint32_t type = 0;
    uint32_t loadAddress = 0;
};

class SElfSectionHeaderList : public SObjectArrayList<SElfSection> {
public:
    SElfSectionHeaderList() : SObjectArrayList<SElfSection>(SListRange::BoxClamp, 10) {}
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SElfSectionHeaderList"; }
    ~SElfSectionHeaderList() override = default;

    // Appends a new empty section; its index.
    int add() { return addNew(); }
    using SObjectArrayList<SElfSection>::add;
    SElfSection& getElement(int index) { return getAt(index); }
};

class SElfFile {
public:
    SElfFile() = default;
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SElfFile"; }
    virtual ~SElfFile() = default;
    SElfFile(const SElfFile&) = delete;   // the header and sections point into the copy
    SElfFile& operator=(const SElfFile&) = delete;

    // Reads the file and parses it; true when the file was accepted.
    bool load(const SString& path);
    bool parse(const SMem& bytes);

    // The memory (names above) into out; true when it is not empty. A name outside the
    // table gives false.
    bool getMemory(const SString& memoryName, SMem& out);
    // Size of the memory of that name, else of the section of that name; -1 when none.
    int getSize(const SString& name);
    // The contents of the first section of that name; false when there is none.
    bool getSection(const SString& sectionName, SMem& out);
    // Every section's name in file order; the count.
    int getSectionNames(SStringList& out);

    // After getMemory: the addresses of its image that the sections gave (bytes between
    // sections are 0xFF and not among them).
    const ImageSpans& getSpans() const { return spans; }

    // Why the last load, parse or getMemory failed.
    const SString& getErrorText() const { return errorText; }

    // A flash image that would reach beyond this is refused.
    static constexpr uint32_t MAX_IMAGE_SIZE = 16u * 1024u * 1024u;

private:
    SElfSection* findSection(const SString& sectionName);
    void computeLoadAddresses();
    bool placeSections(const char* const* names, int count, SMem& out, bool& found);
    bool placeFlash(SMem& out, bool& found);
    static bool isFlashSection(const SElfSection& section);

    SMem data {0u};
    SElfHeader header;
    SElfSectionHeaderList sections;
    bool hasLoadSegments = false;
    ImageSpans spans;
    SString errorText;
};
