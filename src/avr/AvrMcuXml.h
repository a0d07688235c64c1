#pragma once
// AvrMcuXml: the controller database avr.cxf (from the resources), loaded once on first use.
// It answers which controllers exist, their flash and EEPROM sizes, their names by
// signature, the number of their calibration and fuse bytes and the factory defaults of
// their fuse and lock bytes.
//
// Wherever a controller name is taken, "" means the current controller (selectMcu); an
// unknown name gives the null element, for which every query gives its "unknown" result
// (-1 sizes, 0 calibration bytes, "" names and defaults).
//
// XmlMcus: a second reader of the same document, with the name and signature lookups only.

#include "SMapStringToString.h"
#include "SString.h"
#include "SStringList.h"
#include "SXmlData.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class AvrMcuXml {
public:
    AvrMcuXml();
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "AvrMcuXml"; }
    virtual ~AvrMcuXml();
    AvrMcuXml(const AvrMcuXml&) = delete;
    AvrMcuXml& operator=(const AvrMcuXml&) = delete;

    // The object main() constructed, or (no such object, as in tests) a default one.
    // The newest constructed object wins; its destruction brings back the one before.
    static AvrMcuXml& instance();

    // Loads avr.cxf once; a caller that comes while another loads waits for it. A failed
    // load is tried again by the next call.
    bool init();
    // Load states
    static constexpr int NOT_LOADED = 0;
    static constexpr int LOADING = 1;
    static constexpr int LOADED = 2;
    int getLoadState() const { return loadState; }

    bool selectMcu(const SString& name);
    // The controller's AVRPART element (the current one for ""), or the null element.
    SXmlTag* getPart(const SString& name = "");
    // Every mcu name as key and value; true when there is any.
    bool getMcuList(SMapStringToString& list);
    int getFlashSize(const SString& name = "");
    int getEepromSize(const SString& name = "");
    // Bytes of one flash page (PROG_FLASH_PAGE); 0 for flash that is not page-programmed,
    // -1 for an unknown controller.
    int getFlashPageSize(const SString& name = "");
    int getOscCalCount(const SString& name = "");
    int getFuseCount(const SString& name = "");
    // Display name of the controller with that signature (0x1E9307, 1E9307, 9307, 07931E).
    SString getMcuNameBySignature(const SString& signature);
    // Factory value of "lfuse", "hfuse", "efuse", "fuse" or "lock" as "0x%02X" (a stored
    // FUSEDEFAULT text as it is); "" when the controller has no such byte.
    SString getFuseDefault(const SString& fuse, const SString& name = "");
    // ---- controllers programmed over UPDI, TPI or PDI ---------------------------------------
    // "UPDI", "TPI" or "PDI"; "ISP" for the classic controllers, "" for an unknown one.
    SString getInterface(const SString& name = "");
    // The part avrdude is told with -p: the database's DUDE_PART, else the name itself.
    SString getDudePart(const SString& name = "");
    // Bytes of the user row (USERROW), 0 when the controller has none, -1 when unknown.
    int getUserRowSize(const SString& name = "");
    // Bytes of one EEPROM page (EEPROM_PAGE); 0 when not given, -1 when unknown.
    int getEepromPageSize(const SString& name = "");
    // The configuration bytes by their data-sheet names as keys ("bodcfg", or avrdude's
    // "fuse1" where avrdude has no such alias) in the order of the list; empty for a classic
    // controller. memories gets avrdude's memory of each ("fuse1").
    int getConfigBytes(SStringList& keys, SStringList* memories = nullptr, const SString& name = "");
    // The lock's unlocked value ("0xC5") where the database gives one (UPDI, TPI, PDI), else "".
    SString getUnlockedLock(const SString& name = "");
    // avrdude's memory for a byte of ours: the lock's MEMORY ("lockbits" of the TPI parts),
    // every other key as it is.
    SString getDudeMemory(const SString& key, const SString& name = "");
    // Whether the controller's lock is one byte, of which every value is a lock value (its
    // lock bits decide how far it locks; on the tinyAVR and megaAVR 0/1/2 every value but
    // the unlocked one locks): true for a classic or unknown controller, false for the AVR
    // Dx/Ex, whose lock is a key of several bytes.
    bool hasLockByte(const SString& name = "");
    // A configuration byte of a UPDI, TPI or PDI controller ("bodcfg", "fuse5") with its
    // reserved bits (those no field names) at the factory value's: nothing read from the
    // chip, no setting or file clears them. Any other value (a lock) as it is given.
    uint8_t withReservedBits(const SString& key, uint8_t value, const SString& name = "");

    // Same controller: the same name ignoring case, or both known with the same signature.
    bool isSameMcu(const SString& a, const SString& b);
    SXmlTag* findPartByName(const SString& name);
    SXmlTag* findPartBySignature(const SString& signature);

    // The signature as the database stores it: "0x" and "1E" dropped, byte-reversed forms
    // turned round, upper case (only for texts longer than four characters).
    static SString normaliseSignature(const SString& signature);

    // One byte of a controller's FUSE list as the database holds it.
    struct FuseEntry {
        int place = 0;               // in the list
        SString name;                // as the list and the data sheet name it ("BODCFG", "LOW")
        SXmlTag* element = nullptr;  // its element under FUSE
        SString key;                 // KEY: the name -F and avrdude use ("bodcfg"); "" for a classic byte
        SString memory;              // MEMORY: avrdude's memory of it ("fuse5")
        SString offset;              // OFFSET in the configuration memory, as written
    };
    // The one walk over a controller's FUSE list (the part's element, as findPartByName
    // gives it): each entry that has its element, in the list's order, until each returns
    // true. Every reader of the database's bytes of a controller walks it here.
    static void forEachFuseEntry(SXmlTag* part, const std::function<bool(const FuseEntry& entry)>& each);
    // The entries of the part's FUSE list, counted as written.
    static int fuseEntryCount(SXmlTag* part);

private:
    // Reads the controllers' heads of avr.cxf; false when the file is not in its usual form.
    bool loadParts();
    SXmlTag* nullElement();
    SXmlTag* partOf(const SString& name);
    // The controller of that name read alone, while the whole database is not loaded; null
    // when there is no such controller or the database is loaded.
    SXmlTag* singlePart(const SString& name);
    SXmlTag* findPart(const char* attribute, const SString& value);

    SXmlFile document;
    // The controllers read alone, by their names in lower case.
    std::mutex singlesLock;
    std::map<std::string, std::unique_ptr<SXmlFile>> singles;
    SXmlTag* currentPart = nullptr;
    bool currentIsSingle = false;   // currentPart is a controller read alone (see singlePart)
    std::atomic<int> loadState {NOT_LOADED};
    AvrMcuXml* previous = nullptr;
};

class XmlMcus : public SXmlFile {
public:
    XmlMcus();
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "XmlMcus"; }
    ~XmlMcus() override;
    XmlMcus(const XmlMcus&) = delete;
    XmlMcus& operator=(const XmlMcus&) = delete;

    static XmlMcus& instance();

    // Loads the file when it exists; true when loaded.
    bool loadFile(const SString& path);
    SString getMcuNameBySignature(const SString& signature);
    SXmlTag* findPartByName(const SString& name);
    SXmlTag* findPartBySignature(const SString& signature);
    // This reader keeps no sizes.
    int getFlashSize(const SString&) { return 0; }
    int getEepromSize(const SString&) { return -1; }

private:
    SXmlTag* findPart(const char* attribute, const SString& value);

    XmlMcus* previous = nullptr;
};
