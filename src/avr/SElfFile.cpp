/*
 * Reads a 32-bit little-endian ELF file from memory and builds from it the images of flash,
 * EEPROM, fuses and lock. SElfFile::parse checks the header first, then turns every section header
 * into a SElfSection, and finally works out load addresses from the program headers. SElfHeader
 * and SElfSection hold raw pointers into the bytes they were given, so SElfFile's own data must
 * stay unchanged while they are in use. getMemory then picks sections by name or by load address
 * and records in spans which ranges of the image it filled; getSize and getSection answer from the
 * same parsed sections.
 */
#include "SElfFile.h"

#include "SDebug.h"
#include "SFile.h"
#include "SStringList.h"

#include <algorithm>
#include <cstring>

namespace {

// ELF32 constants used here.
constexpr uint32_t kHeaderSize = 52;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kProgramHeaderSize = 32;
constexpr uint32_t SHT_NOBITS = 8;
constexpr uint32_t SHF_ALLOC = 0x2;
constexpr uint32_t PT_LOAD = 1;

// Puts the value together byte by byte, low byte first, so neither the host's byte order nor the
// alignment of p matters: 0x34 0x12 gives 0x1234.
uint16_t u16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t u32(const uint8_t* p)
{
    // Each byte is widened before its shift; p[3] << 24 on a plain int would run into the sign bit
    // from 0x80 up.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// True when [offset, offset + length) lies inside a block of size bytes.
bool inside(uint64_t offset, uint64_t length, uint64_t size)
{
    // The first test keeps size - offset from wrapping below zero. With offset 90, length 20 and
    // size 100, 20 <= 10 fails and the range is refused.
    return offset <= size && length <= size - offset;
}

} // namespace

// ---- SElfHeader --------------------------------------------------------------------------------

bool SElfHeader::parse(const SMem& bytes)
{
    // Cleared first, so that a failed parse leaves a header whose counts are -1 and whose lookups
    // give nullptr.
    file = nullptr;
    fileSize = 0;
    errorText = SString();
    const uint8_t* p = bytes.getBuffer();
    const uint32_t size = uint32_t(bytes.getSize());
    // The size test must stay in front: the bytes of p, and the header fields further down, are
    // only read once more than 52 bytes are known to exist.
    if (size <= kHeaderSize || p[0] != 0x7F || p[1] != 'E' || p[2] != 'L' || p[3] != 'F') {
        errorText = "~~elfNoHeader~~Die Datei hat keinen g\xFCltigen ELF-Kopf.";
        return false;
    }
    if (p[4] != 1 || p[5] != 1 || p[6] != 1) {
        errorText = "~~elfNotAvr~~Die Datei ist keine 32-Bit-ELF-Datei in Little-Endian.";
        return false;
    }
    const uint32_t shoff = u32(p + 32);
    const uint16_t shentsize = u16(p + 46);
    const uint16_t shnum = u16(p + 48);
    const uint16_t shstrndx = u16(p + 50);
    const uint32_t phoff = u32(p + 28);
    const uint16_t phentsize = u16(p + 42);
    const uint16_t phnum = u16(p + 44);
    bool ok = true;
    // The tables are checked here once, and the getters rely on it without checking the file size
    // again. Entries may be longer than the structure but not shorter. The product is taken in 64
    // bits because two uint16_t values multiply as int, which 65535 * 65535 would overflow.
    if (shnum > 0)
        ok = shentsize >= kSectionHeaderSize && inside(shoff, uint64_t(shnum) * shentsize, size)
             && shstrndx < shnum;
    if (ok && phnum > 0)
        ok = phentsize >= kProgramHeaderSize && inside(phoff, uint64_t(phnum) * phentsize, size);
    if (!ok) {
        errorText = "~~elfDamaged~~Die ELF-Datei ist besch\xE4" "digt oder abgeschnitten.";
        return false;
    }
    file = p;
    fileSize = size;
    return true;
}

int SElfHeader::getSectionCount() const
{
    return file ? u16(file + 48) : -1;
}

const uint8_t* SElfHeader::getSectionHeader(int index) const
{
    if (!file || index < 0 || index >= getSectionCount())
        return nullptr;
    // Steps by the entry size the file states, not by kSectionHeaderSize, as a file may use longer
    // entries.
    return file + u32(file + 32) + uint32_t(index) * u16(file + 46);
}

const uint8_t* SElfHeader::getStringTableHeader() const
{
    // Without sections the index is not below the count, so getSectionHeader gives nullptr here
    // too.
    return file ? getSectionHeader(u16(file + 50)) : nullptr;
}

int SElfHeader::getProgramHeaderCount() const
{
    return file ? u16(file + 44) : -1;
}

const uint8_t* SElfHeader::getProgramHeader(int index) const
{
    if (!file || index < 0 || index >= getProgramHeaderCount())
        return nullptr;
    return file + u32(file + 28) + uint32_t(index) * u16(file + 42);
}

// ---- SElfSection -------------------------------------------------------------------------------

bool SElfSection::parse(const SMem& bytes, const uint8_t* sectionHeader, const uint8_t* stringTableHeader)
{
    // header is set again only at the very end, so a section that failed to parse reports a size
    // of -1.
    header = nullptr;
    contents = nullptr;
    name = SString();
    const uint8_t* p = bytes.getBuffer();
    const uint64_t fileSize = uint64_t(bytes.getSize());
    if (fileSize == 0 || !sectionHeader || !stringTableHeader)
        return false;

    const uint32_t nameOffset = u32(sectionHeader + 0);
    type = u32(sectionHeader + 4);
    flags = u32(sectionHeader + 8);
    address = u32(sectionHeader + 12);
    offset = u32(sectionHeader + 16);
    size = u32(sectionHeader + 20);
    loadAddress = address;

    // Offset 0 stands for the empty name, as the first entry of a section table has it; the string
    // table is not looked at then.
    if (nameOffset == 0) {
        name = "none";
    } else {
        const uint32_t tableOffset = u32(stringTableHeader + 16);
        const uint32_t tableSize = u32(stringTableHeader + 20);
        if (!inside(tableOffset, tableSize, fileSize) || nameOffset >= tableSize)
            return false;
        const uint8_t* table = p + tableOffset;
        // The scan stops at the table's end, not the file's. In a table of "\0.text\0", offset 1
        // ends at 6 and gives the 5 characters ".text".
        uint32_t end = nameOffset;
        while (end < tableSize && table[end] != 0)
            ++end;
        if (end >= tableSize)
            return false;   // the name is not terminated inside its table
        name.append(reinterpret_cast<const char*>(table + nameOffset), int(end - nameOffset));
    }

    // A NOBITS section such as .bss has a size but no bytes in the file, so its range is not
    // checked and contents stays null.
    if (type != SHT_NOBITS) {
        if (!inside(offset, size, fileSize))
            return false;
        contents = p + offset;
    }
    header = sectionHeader;
    return true;
}

void SElfSection::appendTo(SMem& out) const
{
    if (contents && size > 0)
        out.append(contents, size);
}

int SElfSection::getSize() const
{
    return header ? int(size) : -1;
}

// ---- SElfFile ----------------------------------------------------------------------------------

bool SElfFile::load(const SString& path)
{
    SMem bytes(0u);
    SString readError;
    if (!SFile::readAllBytes(path, bytes, &readError)) {
        errorText = readError;
        return false;
    }
    return parse(bytes);
}

bool SElfFile::parse(const SMem& bytes)
{
    errorText = SString();
    sections.removeAll();
    hasLoadSegments = false;
    if (bytes.getSize() <= 0) {
        header.parse(bytes);
        errorText = header.getErrorText();
        return false;
    }
    // The header and the sections point into data, not into the caller's bytes, so the assignment
    // has to come before any parsing.
    data = bytes;
    if (!header.parse(data)) {
        errorText = header.getErrorText();
        return false;
    }
    const uint8_t* stringTable = header.getStringTableHeader();
    const int count = header.getSectionCount();
    for (int i = 0; i < count; ++i) {
        int index = sections.add();
        if (!sections.getElement(index).parse(data, header.getSectionHeader(i), stringTable)) {
            // A section whose name or contents lie outside the file: the file is refused.
            sections.removeAll();
            // Parsing an empty block resets the header, so nothing of the refused file can be
            // reached through it.
            header.parse(SMem(0u));
            errorText = "~~elfDamaged~~Die ELF-Datei ist besch\xE4" "digt oder abgeschnitten.";
            SDebug::instance().printf("SElfFile::parse(..) section %d refused", i);
            return false;
        }
    }
    // Needs all sections parsed, since it compares each with the segments.
    computeLoadAddresses();
    return true;
}

// A section's load address, as the binutils give it: for a section with contents inside a
// loadable segment, the segment's physical address plus the section's place in it; else its
// address. (Linkers that leave every physical address 0 with several segments: the address.)
void SElfFile::computeLoadAddresses()
{
    const int phnum = header.getProgramHeaderCount();
    int loads = 0;
    bool anyPhysical = false;
    for (int j = 0; j < phnum; ++j) {
        const uint8_t* ph = header.getProgramHeader(j);
        if (u32(ph + 0) == PT_LOAD)
            ++loads;
        if (u32(ph + 12) != 0)
            anyPhysical = true;
    }
    hasLoadSegments = loads > 0;
    // A single segment at physical address 0 is a normal program at the start of the flash; only
    // several segments that all say 0 carry no usable information.
    if (!anyPhysical && loads > 1)
        return;

    for (int i = 0; i < sections.getCount(); ++i) {
        SElfSection& section = sections.getElement(i);
        if (!(section.getFlags() & SHF_ALLOC) || section.getType() == SHT_NOBITS)
            continue;
        for (int j = 0; j < phnum; ++j) {
            const uint8_t* ph = header.getProgramHeader(j);
            if (u32(ph + 0) != PT_LOAD)
                continue;
            const uint64_t pOffset = u32(ph + 4);
            const uint64_t pVaddr = u32(ph + 8);
            const uint64_t pPaddr = u32(ph + 12);
            const uint64_t pFilesz = u32(ph + 16);
            const uint64_t pMemsz = u32(ph + 20);
            const uint64_t sOffset = section.getFileOffset();
            // getSize gives an int; the cast back restores sizes above 0x7FFFFFFF before they are
            // widened.
            const uint64_t sSize = uint32_t(section.getSize());
            const uint64_t sAddr = section.getAddress();
            const bool inFile = sOffset >= pOffset && sOffset + sSize <= pOffset + pFilesz;
            const bool inMemory = sAddr >= pVaddr && sAddr + sSize <= pVaddr + pMemsz;
            if (inFile && inMemory) {
                // For a segment at file offset 0x200 with physical address 0x1F0, a section at
                // file offset 0x210 gets 0x1F0 + 0x210 - 0x200 = 0x200. The first segment that
                // fits decides.
                section.setLoadAddress(uint32_t(pPaddr + sOffset - pOffset));
                break;
            }
        }
    }
}

// Of several sections with the same name the first one is found. The pointer refers into sections,
// which the next parse empties.
SElfSection* SElfFile::findSection(const SString& sectionName)
{
    for (int i = 0; i < sections.getCount(); ++i)
        if (sections.getElement(i).getName() == sectionName)
            return &sections.getElement(i);
    return nullptr;
}

// Builds a memory from the named sections, one after the other. found tells whether any of
// them exists.
bool SElfFile::placeSections(const char* const* names, int count, SMem& out, bool& found)
{
    // Addresses play no part here: the order of names decides, and a missing section leaves no
    // gap. With 100 bytes of .text, .data starts at offset 100.
    out.setSize(0);
    found = false;
    for (int i = 0; i < count; ++i)
        if (const SElfSection* s = findSection(names[i])) {
            found = true;
            s->appendTo(out);
        }
    return true;
}

// The flash image of a linked program: every loadable section with contents whose load
// address lies in the flash's address range, at that address, as avr-objcopy takes them.
bool SElfFile::placeFlash(SMem& out, bool& found)
{
    out.setSize(0);
    found = false;
    // The first pass only finds the highest end address, so that the image is sized before
    // anything is copied. With .text at 0 to 0x200 and 0x10 bytes of .data loaded at 0x200, end is
    // 0x210.
    uint64_t end = 0;
    for (int i = 0; i < sections.getCount(); ++i) {
        const SElfSection& s = sections.getElement(i);
        if (!isFlashSection(s))
            continue;
        found = true;
        end = std::max<uint64_t>(end, uint64_t(s.getLoadAddress()) + s.getContentSize());
    }
    if (end > MAX_IMAGE_SIZE) {
        errorText = "~~elfAddressTooHigh~~Die Ladeadresse eines Abschnitts liegt au\xDF" "erhalb des Speichers.";
        return false;
    }
    if (!out.setSize(uint32_t(end)))
        return false;
    // Bytes between the sections are no part of the program: they read as erased flash.
    std::memset(out.getBuffer(), 0xFF, size_t(end));
    for (int i = 0; i < sections.getCount(); ++i) {
        const SElfSection& s = sections.getElement(i);
        if (!isFlashSection(s))
            continue;
        // Stays inside the image because the first pass used the same isFlashSection test for end;
        // both loops must keep selecting the same sections.
        std::memcpy(out.getBuffer() + s.getLoadAddress(), s.getContents(), s.getContentSize());
        // Records the bytes that really come from the file, which the 0xFF filling alone would not
        // show.
        spans.add(s.getLoadAddress(), s.getLoadAddress() + s.getContentSize());
    }
    return true;
}

bool SElfFile::isFlashSection(const SElfSection& s)
{
    // The AVR tool chain puts the data space at 0x800000 and EEPROM, fuse, lock and signature
    // bytes above it; flash addresses lie below.
    constexpr uint32_t kDataSpace = 0x800000;
    // The sum is taken in 64 bits, so a load address near 0xFFFFFFFF cannot wrap round and pass as
    // flash.
    return (s.getFlags() & SHF_ALLOC) && s.getType() != SHT_NOBITS && s.getContentSize() > 0 &&
           uint64_t(s.getLoadAddress()) + s.getContentSize() <= kDataSpace;
}

bool SElfFile::getMemory(const SString& memoryName, SMem& out)
{
    static const char* const flash[] = {".text", ".data"};
    static const char* const eeprom[] = {".eeprom"};
    static const char* const fuses[] = {".fuse", ".lock"};
    static const char* const lock[] = {".lock"};

    errorText = SString();
    spans.clear();
    out.setSize(0);
    bool found = false;
    bool ok = false;
    if (memoryName == "flash" && hasLoadSegments)
        ok = placeFlash(out, found);
    else if (memoryName == "flash")
        ok = placeSections(flash, 2, out, found);
    else if (memoryName == "eeprom")
        ok = placeSections(eeprom, 1, out, found);
    else if (memoryName == "fuses")
        ok = placeSections(fuses, 2, out, found);
    else if (memoryName == "fuse")
        ok = placeSections(fuses, 1, out, found);
    else if (memoryName == "lock")
        ok = placeSections(lock, 1, out, found);
    // An unknown memory name also ends here, with an empty errorText; only placeFlash sets a
    // reason.
    if (!ok) {
        out.setSize(0);
        spans.clear();
        return false;
    }
    // Images joined by placeSections have no gaps, so one span covers them whole.
    if (spans.isEmpty())
        spans.add(0, uint32_t(out.getSize()));
    return out.getSize() > 0;
}

int SElfFile::getSize(const SString& name)
{
    if (name == "flash" || name == "eeprom" || name == "fuses" || name == "fuse" || name == "lock") {
        SMem memory(0u);
        // Runs the full build, which also replaces the errorText and spans of an earlier getMemory
        // call.
        getMemory(name, memory);
        return memory.getSize() > 0 ? memory.getSize() : -1;
    }
    // Any other name is taken as a section's. A .bss section reports its size in memory here
    // although getSection would deliver no bytes for it.
    const SElfSection* s = findSection(name);
    return s ? s->getSize() : -1;
}

bool SElfFile::getSection(const SString& sectionName, SMem& out)
{
    out.setSize(0);
    const SElfSection* s = findSection(sectionName);
    if (!s)
        return false;
    // The result says that the section exists, not that it has bytes: a NOBITS section gives true
    // and an empty out.
    s->appendTo(out);
    return true;
}

int SElfFile::getSectionNames(SStringList& out)
{
    // Names are added to what out already holds, in file order, so that a name's place matches its
    // section only if out was empty.
    for (int i = 0; i < sections.getCount(); ++i)
        out.add(sections.getElement(i).getName());
    return sections.getCount();
}
