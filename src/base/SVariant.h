#pragma once
// Owns one VARIANT for the browser's automation calls and converts between it and SString,
// integers and booleans.

#include "SString.h"
#include "Variant.h"

class SVariant {
public:
    SVariant();
    SVariant(const SString& text);
    SVariant(const char* text);
    SVariant(bool value);
    SVariant(int value);
    // VariantCopy; a failed copy leaves the VARIANT empty.
    SVariant(const VARIANT& value);
    SVariant(const SVariant& other);
    SVariant& operator=(const SVariant& other);
    SVariant& operator=(const SString& text);
    SVariant& operator=(const char* text);
    SVariant& operator=(bool value);
    SVariant& operator=(int value);

    virtual const char* getClassName() const { return "SVariant"; }
    static const char* getClassNameStatic() { return "SVariant"; }
    virtual ~SVariant();

    // Converts the held VARIANT in place to VT_I4 (VT_BOOL); 0 (false) and no change when
    // the conversion is refused.
    int toInt();
    bool toBool();
    SString toString() const;
    // A plain copy: a BSTR inside stays owned by this object.
    VARIANT getVariant() const { return var; }
    VARIANT* getVariantPtr() { return &var; }
    void clear();

private:
    VARIANT var;
};
