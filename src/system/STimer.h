#pragma once
// STimer: the one owner of the timers of STimerEvent objects. Each timer is a thread timer
// of the run loop; its table maps the timer id to the receiver and the values given at
// start, and dispatch (called from the timer procedure) calls the receiver's onTimer with
// a copy of its entry, so the receiver may kill or start timers from inside onTimer.
//
// Timers belong to the thread that started them (the GUI thread in this program); the
// table itself is guarded so a receiver destroyed on another thread cannot corrupt it.

#include "SArrayMap.h"
#include "STimerEvent.h"
#include "WinTypes.h"

#include <mutex>

class STimerListEntry {
public:
    STimerListEntry() = default;
    STimerListEntry(const STimerListEntry&) = default;
    STimerListEntry& operator=(const STimerListEntry&) = default;
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "STimerListEntry"; }
    virtual ~STimerListEntry() = default;

    STimerEvent* target = nullptr;
    unsigned int id = 0;
    unsigned int value2 = 0;
    unsigned int value1 = 0;
    int once = 0;
};

// Timer id -> entry; unsorted, ids compared as signed numbers.
class STimerList : public SArrayMap<unsigned int, STimerListEntry> {
public:
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "STimerList"; }
    ~STimerList() override = default;
    int compareAt(int index, const unsigned int& key) const override;
};

class STimer {
public:
    STimer();
    STimer(const STimer&) = delete;
    STimer& operator=(const STimer&) = delete;
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "STimer"; }
    // Frees the table; timers still running reach nobody and stop at their next tick.
    virtual ~STimer();

    // The object main() constructed, or (none, as in tests) a default one. The newest
    // constructed object wins; its destruction brings back the one before.
    static STimer& instance();

    unsigned int setTimer(unsigned int milliseconds, STimerEvent* target, unsigned int value1,
                          unsigned int value2, int once);
    // Removes the entry (if any) and stops the system timer; non-zero when it was running.
    int killTimer(unsigned int id);
    // Kills every timer of the target, last started first.
    void killTimersOf(STimerEvent* target);
    // Called from the timer procedure.
    void dispatch(HWND hwnd, UINT message, unsigned int id, unsigned int systemTime);

    // Number of live timers in the table.
    int getCount();

private:
    std::mutex mutex;
    STimerList list;
    STimer* previous = nullptr;
};

// The timer procedure of every STimer timer: hands the tick to STimer::instance().
void sTimerProc(HWND hwnd, UINT message, UINT_PTR id, DWORD systemTime);
