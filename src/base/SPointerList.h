#pragma once
// List of pointers the list does not own; compared as unsigned addresses. getAt with a
// bad index writes the list error into the error protocol and gives the clamped slot.

#include "SArrayList.h"
#include "SString.h"

class SPointerList : public SValueArrayList<void*> {
public:
    SPointerList() : SValueArrayList<void*>(SListRange::LogClamp, 10) {}
    SPointerList(const SPointerList& other) = default;
    SPointerList& operator=(const SPointerList& other) = default;

    const char* getClassName() const override { return "SPointerList"; }
    static const char* getClassNameStatic() { return "SPointerList"; }
    ~SPointerList() override = default;
};
