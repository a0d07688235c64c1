/*
 * Passes timer calls on to the STimer current at that moment, naming this object as the receiver;
 * no list of ids is kept here.
 */
#include "STimerEvent.h"

#include "STimer.h"

STimerEvent::~STimerEvent()
{
    killAllTimers();
}

unsigned int STimerEvent::startTimer(unsigned int milliseconds, unsigned int value1, unsigned int value2, int once)
{
    return STimer::instance().setTimer(milliseconds, this, value1, value2, once);
}

int STimerEvent::killTimer(unsigned int id)
{
    return STimer::instance().killTimer(id);
}

void STimerEvent::killAllTimers()
{
    STimer::instance().killTimersOf(this);
}
