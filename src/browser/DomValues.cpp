#include "DomValues.h"

#include "Cp1252.h"

namespace domvalue {

SString programText(const std::string& utf8)
{
    SString text;
    std::string converted = cp1252::fromOs(utf8);
    text.append(converted.data(), static_cast<int>(converted.size()));
    return text;
}

HRESULT putText(VARIANT* out, const std::string& utf8)
{
    std::u16string wide;
    if (!cp1252::utf8ToUtf16(utf8, wide))
        wide.clear();
    out->vt = VT_BSTR;
    out->bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    return S_OK;
}

HRESULT putBool(VARIANT* out, bool value)
{
    out->vt = VT_BOOL;
    out->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT putLong(VARIANT* out, long value)
{
    out->vt = VT_I4;
    out->lVal = static_cast<LONG>(value);
    return S_OK;
}

} // namespace domvalue

using namespace domvalue;

namespace {

// Keys and mouse buttons are never pressed; positions are 0, there is no layout to measure
// them in.
HRESULT notPressed(const DomEvent&, VARIANT* out)
{
    return putBool(out, false);
}

HRESULT noPosition(const DomEvent&, VARIANT* out)
{
    return putLong(out, 0);
}

const struct {
    const char* name;
    HRESULT (*get)(const DomEvent& event, VARIANT* out);
} kEventProperties[] = {
    {"type", [](const DomEvent& e, VARIANT* out) { return putText(out, e.type); }},
    {"returnValue", [](const DomEvent& e, VARIANT* out) { return VariantCopy(out, &e.returnValue); }},
    {"cancelBubble", [](const DomEvent& e, VARIANT* out) { return putBool(out, e.cancelBubble); }},
    {"keyCode", [](const DomEvent& e, VARIANT* out) { return putLong(out, e.keyCode); }},
    {"altKey", notPressed},
    {"ctrlKey", notPressed},
    {"shiftKey", notPressed},
    {"button", noPosition},
    {"reason", noPosition},
    {"x", noPosition},
    {"y", noPosition},
    {"clientX", noPosition},
    {"clientY", noPosition},
    {"offsetX", noPosition},
    {"offsetY", noPosition},
    {"screenX", noPosition},
    {"screenY", noPosition},
};

} // namespace

DomEvent::DomEvent()
{
    VariantInit(&returnValue);
}

DomEvent::~DomEvent()
{
    VariantClear(&returnValue);
}

HRESULT DomEvent::get(const char* property, VARIANT* out) const
{
    const auto* row = findRow(kEventProperties, property);
    return row ? row->get(*this, out) : E_NOTIMPL;
}
