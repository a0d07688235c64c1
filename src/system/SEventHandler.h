#pragma once
// SEventHandler: base of an event receiver. onEvent returns non-zero when this handler has
// taken the event (delivery stops there), 0 when the event is not for it.
//
// A handler remembers the managers it is registered with and removes itself from them
// when it is destroyed, so a manager never calls a dead handler.

#include <vector>

class SEvent;
class SEventManager;

class SEventHandler {
public:
    SEventHandler() = default;
    // A copy is a new handler: it is registered nowhere.
    SEventHandler(const SEventHandler&) {}
    SEventHandler& operator=(const SEventHandler&) { return *this; }
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SEventHandler"; }
    virtual ~SEventHandler();

    virtual int onEvent(SEvent* event);

private:
    friend class SEventManager;
    std::vector<SEventManager*> managers;   // where this handler is registered
};
