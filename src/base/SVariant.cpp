#include "SVariant.h"

#include <string>

SVariant::SVariant()
{
    VariantInit(&var);
}

SVariant::SVariant(const SString& text) : SVariant()
{
    *this = text;
}

SVariant::SVariant(const char* text) : SVariant()
{
    *this = SString(text);
}

SVariant::SVariant(bool value) : SVariant()
{
    *this = value;
}

SVariant::SVariant(int value) : SVariant()
{
    *this = value;
}

SVariant::SVariant(const VARIANT& value) : SVariant()
{
    if (VariantCopy(&var, &value) != S_OK) {
        VariantClear(&var);
        VariantInit(&var);
    }
}

SVariant::SVariant(const SVariant& other) : SVariant(other.var) {}

SVariant& SVariant::operator=(const SVariant& other)
{
    if (this != &other && VariantCopy(&var, &other.var) != S_OK) {
        VariantClear(&var);
        VariantInit(&var);
    }
    return *this;
}

SVariant::~SVariant()
{
    VariantClear(&var);
}

SVariant& SVariant::operator=(const SString& text)
{
    VariantClear(&var);
    SString copy;   // raw copy: toWide needs its own string, no second translation
    copy.append(text.c_str(), text.getLength());
    var.vt = VT_BSTR;
    var.bstrVal = SysAllocString(copy.toWide());
    return *this;
}

SVariant& SVariant::operator=(const char* text)
{
    return *this = SString(text);
}

SVariant& SVariant::operator=(bool value)
{
    VariantClear(&var);
    var.vt = VT_BOOL;
    var.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return *this;
}

SVariant& SVariant::operator=(int value)
{
    VariantClear(&var);
    var.vt = VT_INT;
    var.intVal = value;
    return *this;
}

int SVariant::toInt()
{
    if (VariantChangeType(&var, &var, VARIANT_ALPHABOOL, VT_I4) != S_OK)
        return 0;
    return var.lVal;
}

bool SVariant::toBool()
{
    if (VariantChangeType(&var, &var, VARIANT_ALPHABOOL, VT_BOOL) != S_OK)
        return false;
    return var.boolVal != 0;
}

SString SVariant::toString() const
{
    return SString(var);
}

void SVariant::clear()
{
    VariantClear(&var);
}
