#pragma once
// SEventManager: an ordered list of SEventHandler objects. sendEvent offers an event to
// them one after the other, synchronously on the calling thread, until one takes it.
// A manager with an id other than 0 delivers only events whose target equals it.
//
// Handlers may be added and removed on any thread, also while an event is being sent and
// from inside a handler: sendEvent walks a copy of the list taken when it starts, and skips
// a handler that has been removed since. Removing a handler (also by destroying it) and
// destroying a manager wait until calls of it under way on other threads have returned.
// A derived handler whose onEvent uses its own members removes itself in its own
// destructor, before they go.

#include "SArrayList.h"
#include "SEvent.h"
#include "SEventHandler.h"

// Handler pointers in registration order; the list does not own them.
class SEventHandlerList : public SValueArrayList<SEventHandler*> {
public:
    SEventHandlerList() : SValueArrayList<SEventHandler*>(SListRange::BoxClamp, 10) {}
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SEventHandlerList"; }
    // Out of line: the list's virtual functions are emitted with the manager's code, which
    // calls them directly (an optimised build links without their other users).
    ~SEventHandlerList() override;
};

// Event pointers; kept with the manager, filled by nothing.
class SEventList : public SValueArrayList<SEvent*> {
public:
    SEventList() : SValueArrayList<SEvent*>(SListRange::BoxClamp, 10) {}
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SEventList"; }
    ~SEventList() override;
};

class SEventManager {
public:
    SEventManager() = default;
    // A copy is a new manager with the same id and no handlers.
    SEventManager(const SEventManager& other) : id(other.id) {}
    SEventManager& operator=(const SEventManager& other);
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SEventManager"; }
    // Forgets its handlers (they are not destroyed).
    virtual ~SEventManager();

    // Appends the handler; returns its index. A handler added twice is asked twice.
    int addHandler(SEventHandler* handler);
    // Removes every entry of the handler.
    void removeHandler(SEventHandler* handler);
    // Asks the handlers in registration order until one returns non-zero; returns that
    // value, 0 when none took the event, 1 for an asynchronous event (which reaches nobody).
    int sendEvent(SEvent* event);

    int getHandlerCount() const;

    int id = 0;   // 0: every target; otherwise only events with this target

private:
    friend class SEventHandler;
    // Takes the handler out of every manager it is registered with (its destructor).
    static void forgetHandler(SEventHandler* handler);
    // Marks a call of the handler as under way; false when it is no longer registered.
    bool beginCall(SEventHandler* handler);
    void endCall(SEventHandler* handler);

    SEventHandlerList handlers;
    SEventList events;
};
