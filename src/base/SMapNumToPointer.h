#pragma once
// Array map from signed 32-bit numbers to pointers it does not own (see SArrayMap.h); absent keys give a null pointer.

#include "SArrayMap.h"
#include "SString.h"

class SMapNumToPointer : public SArrayMap<int, void*> {
public:
    SMapNumToPointer() = default;
    SMapNumToPointer(const SMapNumToPointer& other) = default;
    SMapNumToPointer& operator=(const SMapNumToPointer& other) = default;

    const char* getClassName() const override { return "SMapNumToPointer"; }
    static const char* getClassNameStatic() { return "SMapNumToPointer"; }
    ~SMapNumToPointer() override = default;
};
