// SIDispatch: the minimal IDispatch of the program's own sink objects. It counts
// references but never deletes itself (its objects live inside their owner), answers
// IDispatch and IUnknown, refuses type information with an error box, and does nothing
// on Invoke; the sinks derived from it dispatch their events there.
#pragma once

#include "Ole.h"
#include "SString.h"
#include "Variant.h"

class SIDispatch : public IDispatch {
public:
    SIDispatch() = default;
    SIDispatch(const SIDispatch&) = delete;
    SIDispatch& operator=(const SIDispatch&) = delete;

    IDISPATCH_METHODS

    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SIDispatch"; }
    virtual ~SIDispatch() = default;

    ULONG getRefCount() const { return refCount; }

protected:
    // The argument at position from the front of the call (DISPPARAMS hold them last first),
    // a by-reference variant read through; null when there is no such argument.
    static const VARIANT* argument(const DISPPARAMS* params, UINT fromFront);
    // Text, object, number and flag of an argument (by-reference values read through);
    // empty, null or 0 when the argument holds something else.
    static SString textOf(const VARIANT* value);
    static IDispatch* objectOf(const VARIANT* value);
    static long longOf(const VARIANT* value);
    static VARIANT_BOOL boolOf(const VARIANT* value);

private:
    ULONG refCount = 0;
};
