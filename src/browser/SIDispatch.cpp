/*
 * Gives event sinks a basic IDispatch: identity and counting without deletion, refused type
 * information, and an Invoke that accepts everything. The static helpers are for derived sinks,
 * which pick an argument by its position and then convert it to the type they need. Missing or
 * unconvertible arguments become empty, null or 0, so a sink can chain the helpers without testing
 * between them.
 */
#include "SIDispatch.h"

#include "SError.h"
#include "SString.h"

HRESULT SIDispatch::QueryInterface(REFIID riid, void** ppvObject)
{
    if (!ppvObject)
        return E_POINTER;
    // IUnknown too: the identity every COM object must answer.
    if (riid == IID_IDispatch || riid == IID_IUnknown) {
        *ppvObject = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

ULONG SIDispatch::AddRef()
{
    return ++refCount;
}

ULONG SIDispatch::Release()
{
    // Part of its owner: never deleted here.
    if (refCount > 0)
        --refCount;
    return refCount;
}

HRESULT SIDispatch::GetTypeInfoCount(UINT* pctinfo)
{
    if (pctinfo)
        *pctinfo = 0;
    SError::instance().messageBox("GetTypeInfoCount", 0, SError::kCaption, MB_ICONERROR);
    return E_NOTIMPL;
}

HRESULT SIDispatch::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo)
{
    if (ppTInfo)
        *ppTInfo = nullptr;
    SError::instance().messageBox("GetTypeInfo", 0, SError::kCaption, MB_ICONERROR);
    return E_NOTIMPL;
}

HRESULT SIDispatch::GetIDsOfNames(REFIID, LPCWSTR*, UINT, LCID, DISPID*)
{
    SError::instance().messageBox("GetIDsOfNames", 0, SError::kCaption, MB_ICONERROR);
    return E_NOTIMPL;
}

HRESULT SIDispatch::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
{
    return S_OK;
}

const VARIANT* SIDispatch::argument(const DISPPARAMS* params, UINT fromFront)
{
    // The range test comes first because the index below is unsigned and would wrap for a position
    // past the end.
    if (!params || !params->rgvarg || fromFront >= params->cArgs)
        return nullptr;
    // With three arguments, position 0 reads rgvarg[2] and position 2 reads rgvarg[0].
    const VARIANT* value = &params->rgvarg[params->cArgs - 1 - fromFront];
    if (value->vt == (VT_BYREF | VT_VARIANT))
        return value->pvarVal;
    return value;
}

SString SIDispatch::textOf(const VARIANT* value)
{
    SString text;
    if (!value)
        return text;
    if (value->vt == VT_BSTR) {
        text = value->bstrVal;
    } else if (value->vt == (VT_BYREF | VT_BSTR) && value->pbstrVal) {
        text = *value->pbstrVal;
    } else if (value->vt != VT_EMPTY && value->vt != VT_NULL && !(value->vt & VT_BYREF)) {
        // Other types are converted into a temporary, so the caller's argument keeps its type and
        // value.
        VARIANT converted;
        VariantInit(&converted);
        if (VariantChangeType(&converted, value, 0, VT_BSTR) == S_OK)
            text = converted.bstrVal;
        VariantClear(&converted);
    }
    return text;
}

IDispatch* SIDispatch::objectOf(const VARIANT* value)
{
    if (!value)
        return nullptr;
    // The pointer is lent without AddRef; a sink that keeps it must add its own reference.
    if (value->vt == VT_DISPATCH)
        return value->pdispVal;
    if (value->vt == (VT_BYREF | VT_DISPATCH) && value->ppdispVal)
        return *value->ppdispVal;
    return nullptr;
}

long SIDispatch::longOf(const VARIANT* value)
{
    if (!value)
        return 0;
    VARIANT converted;
    VariantInit(&converted);
    if (VariantChangeType(&converted, value, 0, VT_I4) != S_OK)
        return 0;
    // A VT_I4 holds no allocated content, so the temporary needs no VariantClear.
    return converted.lVal;
}

VARIANT_BOOL SIDispatch::boolOf(const VARIANT* value)
{
    if (!value)
        return VARIANT_FALSE;
    VARIANT converted;
    VariantInit(&converted);
    if (VariantChangeType(&converted, value, 0, VT_BOOL) != S_OK)
        return VARIANT_FALSE;
    // The result is VARIANT_TRUE (-1) or VARIANT_FALSE, so a number such as 5 comes back as -1.
    return converted.boolVal;
}
