#pragma once
// Fuses: the fuse and lock bytes of one controller as the fuse editor shows and edits them,
// built from the controller's AVRPART element of the controller database, with its
// oscillator calibration entries. It hands out the job map a device read fills, takes the
// read values back, gives the edited values as a map of byte key to value and produces the
// HTML fragments of the fuse page. It does no device input or output of its own except
// through a board object the caller hands in.

#include "FuseByte.h"
#include "FuseLists.h"
#include "SMapStringToMem.h"
#include "SString.h"

class SAvrBoard;
class SXmlData;
class SXmlTag;

class Fuses {
public:
    Fuses() = default;
    Fuses(const Fuses&) = delete;
    Fuses& operator=(const Fuses&) = delete;
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "Fuses"; }
    virtual ~Fuses() = default;

    // Builds the model from an AVRPART element; missing parts are only left out.
    bool init(SXmlTag* part);
    // Builds the model from a document whose root is an AVRPART element; no document: true
    // and nothing done.
    bool init(SXmlData* document);

    // Start value and choice for writing of the byte with that key, from a hexadecimal text
    // with or without "0x". A text that is no number gives 0xFF (nothing programmed).
    void setOrgValue(const SString& key, const SString& text, const SString& checkedText);
    // The same rule for value alone.
    void setValue(const SString& key, const SString& text);
    SString getByteName(const SString& key);

    // Applies setting index of the byte with that display name and returns the byte's new
    // table; "" and nothing changed for an unknown byte or an index that names no setting.
    SString applyConfig(const SString& name, int index, bool toggle);
    // The same with the index as it comes in a page link: decimal digits only.
    SString applyConfig(const SString& name, const SString& index, bool toggle);

    // Sets a count of blocks (BOOTEND, APPEND, CODESIZE, BOOTSIZE: its display name) from the
    // decimal text of its field and returns the byte's new table; "" and nothing changed for
    // another byte or a text that is no count from 0 to 255.
    SString setBlocks(const SString& name, const SString& count);

    // Every byte key with a zero byte and "calibration" with one zero byte per entry.
    bool getJobMap(SMapStringToMem& map);
    // Takes the result of a device read; read bytes are no longer chosen for writing.
    bool setFuses(SMapStringToMem& map);
    // Every byte key to its value with the bits outside all masks set.
    bool getValueMap(SMapStringToMem& map);
    // Every byte key to its value as it is.
    bool getRawValueMap(SMapStringToMem& map);

    // Device access over a board object: read "all" or a comma-separated list of keys,
    // write a comma-separated list of keys, write every byte.
    bool readFromBoard(SAvrBoard& board, const SString& keys);
    bool writeToBoard(SAvrBoard& board, const SString& keys);
    bool writeAll(SAvrBoard& board);

    // ---- HTML of the fuse page ----------------------------------------------------------
    SString getByteTablesHtml();
    SString getPagesHtml(const SString& pageTemplate);
    SString getCalibrationHtml();

    const SString& getErrorText() const { return errorText; }

    CalibrationList calibrations;
    FuseList bytes;
    // The controller's bytes are named configuration bytes (UPDI, TPI, PDI), whose settings
    // that cut off programming are warned of before they are written.
    bool namedBytes = false;

private:
    // A named byte's reserved bits and the factory value they take until a read.
    static void keepReservedBits(FuseByte& byte, const SString& factoryText);
    void addBytesWithoutMemory(SXmlTag* part);

    SString errorText;
};

// Converts a byte text of the settings or the database ("E1", "0xE1"); false (and value
// 0xFF) when it is no hexadecimal number.
bool parseFuseText(const SString& text, int& value);
