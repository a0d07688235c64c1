#pragma once
// The small parts of the fuse model and the owning lists that hold them:
//   FuseConfig       one named setting of a byte (bit field under a mask with its value)
//   FuseWarning      a warning of the database for one byte (kept, not shown)
//   CalibrationByte  one oscillator calibration entry
// Each list owns its elements; getItem gives the element itself, or for an index outside
// the list an empty default element, never an error box.

#include "SArrayList.h"
#include "SString.h"

#include <cstdint>

class SXmlTag;

class FuseConfig {
public:
    FuseConfig() = default;
    FuseConfig(const FuseConfig&) = default;
    FuseConfig& operator=(const FuseConfig&) = default;
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "FuseConfig"; }
    virtual ~FuseConfig() = default;

    // Reads MASK, VALUE and TEXT of a TEXTn element; the text loses its bracketed parts
    // and a trailing semicolon.
    bool init(SXmlTag* element);
    // The setting text without "[...]" parts (each with an optional blank and ";" after
    // it), trimmed, without one trailing ";".
    static SString cleanText(const SString& text);

    uint8_t mask = 0xFF;
    uint8_t value = 0xFF;
    SString text;
};

class FuseWarning {
public:
    FuseWarning() = default;
    // Builds the warning from its database text (see init).
    explicit FuseWarning(const SString& text);
    FuseWarning(const FuseWarning&) = default;
    FuseWarning& operator=(const FuseWarning&) = default;
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "FuseWarning"; }
    virtual ~FuseWarning() = default;

    // "byte index,mask,value,text": the index is dropped, the rest after the third comma
    // is the text (commas in it stay).
    bool init(const SString& warning);

    uint8_t mask = 0;
    uint8_t value = 0;
    SString text;
};

class CalibrationByte {
public:
    CalibrationByte() = default;
    CalibrationByte(const CalibrationByte&) = default;
    CalibrationByte& operator=(const CalibrationByte&) = default;
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "CalibrationByte"; }
    virtual ~CalibrationByte() = default;

    bool isChanged() const { return value != orgValue; }

    SString name;
    uint8_t orgValue = 0;
    uint8_t value = 0;
};

// Owning list of the fuse model; out-of-range reads give the list's default element.
template <typename T>
class FuseObjectList : public SObjectArrayList<T> {
public:
    FuseObjectList() : SObjectArrayList<T>(SListRange::SilentSpare, 10) {}
    FuseObjectList(const FuseObjectList&) = default;
    FuseObjectList& operator=(const FuseObjectList&) = default;
    ~FuseObjectList() override = default;

    T& getItem(int index) { return this->getAt(index); }
    bool isIndex(int index) const { return index >= 0 && index < this->getCount(); }
};

class ConfigList : public FuseObjectList<FuseConfig> {
public:
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "ConfigList"; }
};

class WarningsList : public FuseObjectList<FuseWarning> {
public:
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "WarningsList"; }
};

class CalibrationList : public FuseObjectList<CalibrationByte> {
public:
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "CalibrationList"; }
};
