#pragma once
// Images: the program images of one burn, loaded once through the one loader (McuFile)
// before any port is opened, and handed to whichever way burns them, so that every way
// writes the same bytes (an external tool too reads them from a file of our own, never the
// chosen file again). Each memory keeps where it came from: the file, its kind, whether the
// file holds exactly the image, and which of its addresses the file gives: flash bytes
// between them are 0xFF and EEPROM bytes between them are not written.

#include "McuFile.h"
#include "SMem.h"
#include "SString.h"

#include <vector>

class Images {
public:
    struct Memory {
        SString file;                          // "" when this memory is not burnt
        SMem image{0u};
        McuFile::Kind kind = McuFile::KIND_NONE;
        bool plain = false;                    // McuFile::isPlain of the load
        ImageSpans spans;                      // McuFile::getSpans: the bytes the file gives
        std::vector<SString> notes;            // McuFile::getNotes of the load

        bool isChosen() const { return !file.isEmpty(); }
        int size() const { return image.getSize(); }
        // The bytes a burn writes: those the file and a serial number give; the whole image
        // when the load said nothing of its addresses.
        int givenBytes() const
        {
            int bytes = 0;
            for (const ImageSpans::Span& span : spans.withinOrWhole(uint32_t(size())))
                bytes += int(span.end - span.begin);
            return bytes;
        }
    };

    // Loads the memory ("flash" or "eeprom") of its file into memory.image; capacity is the
    // controller's memory size (0: no limit). False when the file cannot be burnt: loader
    // then tells why (McuFile::getErrorText, isTooLarge, getFileSize), or the image is
    // empty.
    static bool loadMemory(Memory& memory, const char* name, int capacity, McuFile& loader);

    Memory flash;
    Memory eeprom;
    // The user row of a UPDI part: written only where a production run puts its serial number.
    Memory userrow;
    // The fuse and lock bytes the flash file carries when it is an ELF file ("" otherwise).
    SMem elfFuse{0u};
    SMem elfLock{0u};
};
