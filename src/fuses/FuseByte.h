#pragma once
// FuseByte: one fuse or lock byte of the fuse editor with its settings, bit names and the
// masks of the bits ISP can read and write. FuseList: the bytes of one controller in the
// order low, high, extended fuse, lock byte.

#include "FuseLists.h"
#include "SMem.h"
#include "SStringList.h"

#include <cstdint>
#include <vector>

class FuseByte {
public:
    FuseByte() = default;
    FuseByte(const FuseByte&) = default;
    FuseByte& operator=(const FuseByte&) = default;
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "FuseByte"; }
    virtual ~FuseByte() = default;

    // Reads the settings and the bit names of a LOW/HIGH/EXTENDED or LOCKBIT element.
    bool init(SXmlTag* element);
    bool initConfigs(SXmlTag* element);

    // Applies setting index: its bits (toggle false) or the inverse of its bits (toggle
    // true, a setting shown alone). False, nothing changed, for an index that names no
    // setting.
    bool applyConfig(int index, bool toggle);

    // ---- HTML of the fuse page ----------------------------------------------------------
    SString getTableHtml() const;
    SString getPageHtml(const SString& pageTemplate) const;
    // One setting input; an empty text means the setting's own text.
    SString getConfigHtml(int index, const SString& text) const;
    // Id of the page's check box that chooses the byte for writing (low_fuse_chk_id).
    SString getCheckboxId() const;
    // The bit name entry shown for bit (0..7): "NAME:description", or "unbekannt".
    SString getBitTitle(int bit) const;

    uint8_t readMask = 0xFF;
    uint8_t progMask = 0xFF;
    SString name;
    SString key;
    uint8_t configsMask = 0;
    uint8_t value = 0xFF;
    ConfigList configs;
    WarningsList warnings;
    SString checked = "FALSE";
    SStringList bitNames;
    // A lock unlocked at one value only (UPDI: "0xC5"), with its warning for every other
    // value; empty for lock bits that are unlocked at 1. lockWarnMask: the bits whose change
    // locks (XMEGA: LB only; the boot lock bits limit only the program's own SPM and LPM).
    SString unlocked;
    SString lockWarning;
    uint8_t lockWarnMask = 0xFF;

    // Bits no field names (reserved, in a configuration byte of a UPDI, TPI or PDI part): they
    // keep what the chip gave, and before any read the factory value's bits. No setting,
    // default or file clears them.
    uint8_t reservedMask = 0;
    uint8_t reservedBits = 0;
    uint8_t withReserved(uint8_t given) const
    {
        return uint8_t((given & ~reservedMask) | (reservedBits & reservedMask));
    }
    // The bits of the byte's element that have no name: FUSEn without NAME, or beyond the count.
    uint8_t unnamedBits() const;

    // A byte this avrdude has no memory for: shown with its factory value and a note, never
    // read, written or handed out.
    bool noMemory = false;

    // The warnings that the value now chosen calls for: the database's warnings whose bits
    // match, and for a lock with one unlocked value any other value.
    SStringList warningsFor(uint8_t chosen) const;
    // The same for a value as the job map carries it (a lock key: all its bytes).
    SStringList warningsFor(const SMem& chosen) const;

    // A byte that counts blocks of flash: where the boot section (BOOTEND, BOOTSIZE) or the
    // application code (APPEND, CODESIZE) ends. Its whole value is the count: the page offers
    // a number field and shows the boundary in bytes.
    bool isBlockCount() const;
    // Bytes per block: 256 on the tinyAVR and megaAVR 0, 512 on the AVR Dx/Ex (CODESIZE,
    // BOOTSIZE), as their data sheets give them.
    int blockBytes() const;
    // The boundary the count makes, as a sentence.
    SString boundaryText() const;

    // A lock key of several bytes (AVR Dx/Ex: 4), unlocked at one value only: its value is
    // wide, its settings the named values; value, the bits and configs are unused then.
    bool initKey(SXmlTag* element);
    bool isKey() const { return size > 1; }
    // The key as avrdude's memory holds it, lowest byte first, and back.
    SMem keyBlock() const;
    void setKeyBlock(const SMem& block);
    // Takes a key from a hexadecimal text of all its digits ("0x5CC5C55C"); false, nothing
    // changed, for any other text.
    bool setKeyText(const SString& text);
    SString keyText() const;

    int size = 1;
    uint32_t wide = 0xFFFFFFFF;
    std::vector<uint32_t> keyValues;
    SStringList keyTexts;
};

class FuseList : public FuseObjectList<FuseByte> {
public:
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "FuseList"; }

    // Sets value and checked of the byte with that key; a byte ISP cannot read gets 0xFF.
    // fromChip: the value was read from the chip (or just written to it), so its reserved bits
    // are the chip's; otherwise the byte's reserved bits stay as they are.
    void setOrgData(const SString& key, int value, const SString& checked, bool fromChip = false);
    // value of the byte with that key, 0 when there is none.
    int getValue(const SString& key);
    // An ISPInterface mask entry: "Fuse..." entries give the fuse bytes' masks in the order
    // low, high, extended; others the lock byte's; "Prog" the write mask, else the read mask.
    void setIspMasks(const SString& name, const SString& text);
    // A FuseWarning text: appended to the byte its first field names (0 low, 1 high,
    // 2 extended fuse; on a controller with named configuration bytes the n-th byte).
    void addWarning(const SString& text);

    // Index of the byte with that key or display name; -1 when there is none.
    int findKey(const SString& key) const;
    int findName(const SString& name) const;
};
