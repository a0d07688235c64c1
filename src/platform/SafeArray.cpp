/*
 * Holds VARIANTs in a one-dimensional array that owns both its header and its element block.
 * Putting and getting go through element(), which turns an index counted from the lower bound into
 * a slot, and both copy with VariantCopy, so array and caller each keep their own value.
 */
#include "SafeArray.h"

#include <new>

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lbound, ULONG count)
{
    if (vt != VT_VARIANT)
        return nullptr;
    auto* array = new (std::nothrow) SAFEARRAY {};
    if (!array)
        return nullptr;
    // A count of 0 still gets one VARIANT, so pvData is not null; cElements stays 0, so no index
    // reaches that slot.
    auto* data = new (std::nothrow) VARIANT[count > 0 ? count : 1];
    if (!data) {
        delete array;
        return nullptr;
    }
    for (ULONG i = 0; i < (count > 0 ? count : 1); i++)
        VariantInit(&data[i]);
    array->cDims = 1;
    array->fFeatures = FADF_VARIANT;
    array->cbElements = sizeof(VARIANT);
    array->pvData = data;
    array->rgsabound[0].cElements = count;
    array->rgsabound[0].lLbound = lbound;
    return array;
}

static VARIANT* element(SAFEARRAY* array, const LONG* index)
{
    if (!array || !index || array->cDims != 1)
        return nullptr;
    // With lower bound 1 and 3 elements, index 3 gives offset 2, while index 4 gives 3 and is
    // refused.
    LONG offset = *index - array->rgsabound[0].lLbound;
    if (offset < 0 || static_cast<ULONG>(offset) >= array->rgsabound[0].cElements)
        return nullptr;
    return static_cast<VARIANT*>(array->pvData) + offset;
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* index, const void* value)
{
    if (!value)
        return E_INVALIDARG;
    VARIANT* slot = element(array, index);
    if (!slot)
        return DISP_E_BADINDEX;
    return VariantCopy(slot, static_cast<const VARIANT*>(value));
}

HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* index, void* value)
{
    if (!value)
        return E_INVALIDARG;
    VARIANT* slot = element(array, index);
    if (!slot)
        return DISP_E_BADINDEX;
    auto* out = static_cast<VARIANT*>(value);
    // VariantCopy clears its destination first, so without this it would release whatever garbage
    // the caller's memory holds.
    VariantInit(out);
    return VariantCopy(out, slot);
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound)
{
    if (!array || !bound || dim != 1)
        return E_INVALIDARG;
    *bound = array->rgsabound[0].lLbound;
    return S_OK;
}

// An empty array with lower bound 0 reports 0 + 0 - 1 = -1.
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound)
{
    if (!array || !bound || dim != 1)
        return E_INVALIDARG;
    *bound = array->rgsabound[0].lLbound + static_cast<LONG>(array->rgsabound[0].cElements) - 1;
    return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array)
{
    if (!array)
        return S_OK;
    auto* data = static_cast<VARIANT*>(array->pvData);
    for (ULONG i = 0; i < array->rgsabound[0].cElements; i++)
        VariantClear(&data[i]);
    delete[] data;
    delete array;
    return S_OK;
}
