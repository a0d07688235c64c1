// One-dimensional SAFEARRAY of VARIANTs, as the document's write and writeln take it. Only
// what the browser code needs: create a vector, put and get elements, destroy.
#pragma once

#include "Variant.h"
#include "WinTypes.h"

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    PVOID pvData;
    SAFEARRAYBOUND rgsabound[1];
};

constexpr USHORT FADF_VARIANT = 0x0800;

// A vector of count elements from lower bound lbound; only VT_VARIANT is supported (null
// for any other type). The elements start empty.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lbound, ULONG count);
// Copies the VARIANT at *value (VariantCopy) into the element at *index.
HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* index, const void* value);
// Copies the element at *index into the VARIANT at *value (which is overwritten, not cleared).
HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* index, void* value);
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
// Clears every element and frees the array; null is accepted.
HRESULT SafeArrayDestroy(SAFEARRAY* array);
