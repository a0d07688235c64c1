/*
 * Connects run loop timers to their receivers. setTimer starts a timer and files an entry under
 * its id; a tick comes back through sTimerProc to the current STimer, whose dispatch looks up the
 * entry and calls the receiver. The mutex covers the table alone and is released before calls to
 * killTimer or a receiver, since these may lock it again.
 */
#include "STimer.h"

#include "RunLoop.h"

#include <atomic>
#include <vector>

namespace {
std::atomic<STimer*> g_current{nullptr};
}

int STimerList::compareAt(int index, const unsigned int& key) const
{
    int a = static_cast<int>(*entries.list[index].key);
    int b = static_cast<int>(key);
    return a < b ? -1 : (a > b ? 1 : 0);
}

STimer::STimer()
{
    previous = g_current.exchange(this);
}

STimer::~STimer()
{
    STimer* self = this;
    g_current.compare_exchange_strong(self, previous);
}

STimer& STimer::instance()
{
    STimer* current = g_current.load();
    if (current)
        return *current;
    // Its constructor registers it in g_current, so later calls find it by the load above.
    static STimer fallback;
    return fallback;
}

unsigned int STimer::setTimer(unsigned int milliseconds, STimerEvent* target, unsigned int value1,
                              unsigned int value2, int once)
{
    auto id = static_cast<unsigned int>(platform::RunLoop::setTimer(nullptr, 0, milliseconds, &sTimerProc));
    STimerListEntry entry;
    entry.target = target;
    entry.id = id;
    entry.value2 = value2;
    entry.value1 = value1;
    entry.once = once;
    std::lock_guard<std::mutex> lock(mutex);
    list.set(id, entry);
    return id;
}

int STimer::killTimer(unsigned int id)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        list.removeKey(id);
    }
    return platform::RunLoop::killTimer(nullptr, id) ? 1 : 0;
}

void STimer::killTimersOf(STimerEvent* target)
{
    // Ids are collected first: killTimer locks the mutex itself and removes entries, which would
    // upset the loop over indexes.
    std::vector<unsigned int> ids;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (int i = list.getCount() - 1; i >= 0; --i)
            if (list.getValueAt(i)->target == target)
                ids.push_back(*list.getKeyAt(i));
    }
    for (unsigned int id : ids)
        killTimer(id);
}

void STimer::dispatch(HWND hwnd, UINT message, unsigned int id, unsigned int systemTime)
{
    STimerListEntry entry;
    {
        std::lock_guard<std::mutex> lock(mutex);
        list.lookup(id, entry);
    }
    // A one-shot timer is stopped before its receiver runs, so within onTimer it is already gone
    // from the table. A tick without a receiver stops its timer too.
    if (!entry.target || entry.once)
        killTimer(id);
    if (entry.target)
        entry.target->onTimer(id, systemTime, entry.value1, entry.value2);
}

int STimer::getCount()
{
    std::lock_guard<std::mutex> lock(mutex);
    return list.getCount();
}

void sTimerProc(HWND hwnd, UINT message, UINT_PTR id, DWORD systemTime)
{
    STimer::instance().dispatch(hwnd, message, static_cast<unsigned int>(id), systemTime);
}
