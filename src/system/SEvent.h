#pragma once
// SEvent: a plain record that names a target number and a kind number and carries texts
// and numbers. It lives on the sender's stack for one SEventManager::sendEvent call; the
// handler that takes it writes its answer back into it (kind 1 or 0, result).

#include "SPoint.h"
#include "SString.h"

#include <cstdint>

class SEvent {
public:
    SEvent() = default;
    SEvent(const SEvent&) = delete;
    SEvent& operator=(const SEvent&) = delete;
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SEvent"; }
    virtual ~SEvent() = default;

    int async = 0;          // non-zero: asynchronous delivery asked for (not provided)
    int target = 0;         // group of receivers; compared with the manager's id
    int kind = 0;           // on sending what is asked; on return the handler's result (1/0)
    SString text;           // main text argument
    SString text2;          // second text argument
    int number2 = 0;        // second number argument
    SString result;         // the handler's text answer
    intptr_t number = 0;    // main number argument, or the address of an object to fill
    SPoint point;           // position argument
    intptr_t data[4] = {0, 0, 0, 0};   // further arguments
};
