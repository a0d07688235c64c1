#pragma once
// STimerEvent: base of every object that wants periodic calls from the global STimer.
// The object starts timers with startTimer and receives onTimer on the thread that
// started them (the GUI thread), only while that thread pumps its messages. Destroying
// the object kills its timers, so no call reaches a dead object.

class STimerEvent {
public:
    STimerEvent() = default;
    STimerEvent(const STimerEvent&) = delete;
    STimerEvent& operator=(const STimerEvent&) = delete;

    // id: the timer's id; systemTime: the millisecond tick count; value1/value2: as given
    // to startTimer.
    virtual void onTimer(unsigned int id, unsigned int systemTime, unsigned int value1, unsigned int value2) = 0;
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "STimerEvent"; }
    // Kills every timer of this object.
    virtual ~STimerEvent();

    // Starts a timer; once non-zero makes it one-shot. Returns its id (0 when refused).
    unsigned int startTimer(unsigned int milliseconds, unsigned int value1 = 0, unsigned int value2 = 0, int once = 0);
    // Kills one timer; non-zero when it was running.
    int killTimer(unsigned int id);
    void killAllTimers();
};
