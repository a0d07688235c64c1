#include "SEventManager.h"

#include "RunLoop.h"
#include "SDebug.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// One lock for every manager's handler list and every handler's list of managers: a
// handler may be registered with several managers, and both sides change together.
// Never held while a handler runs.
std::mutex& registrationLock()
{
    static std::mutex lock;
    return lock;
}

// The onEvent calls under way, under the registration lock. Never destroyed, so a thread
// still delivering at exit finds it.
struct Call {
    const SEventManager* manager;
    const SEventHandler* handler;
    std::thread::id thread;
};
std::vector<Call>& callsUnderWay()
{
    static auto* calls = new std::vector<Call>();
    return *calls;
}

// Waits (answering messages sent to this thread, which such a call may be waiting for)
// until no other thread runs a call that matches.
template <typename Match>
void waitForOtherCalls(Match match)
{
    const auto me = std::this_thread::get_id();
    const auto busy = [&] {
        std::lock_guard<std::mutex> lock(registrationLock());
        const auto& calls = callsUnderWay();
        return std::any_of(calls.begin(), calls.end(), [&](const Call& c) { return c.thread != me && match(c); });
    };
    if (busy())
        platform::RunLoop::waitServicingSent(busy, 1);
}

}  // namespace

SEventHandlerList::~SEventHandlerList() = default;

SEventList::~SEventList() = default;

SEventManager& SEventManager::operator=(const SEventManager& other)
{
    id = other.id;
    return *this;
}

SEventManager::~SEventManager()
{
    waitForOtherCalls([this](const Call& c) { return c.manager == this; });
    std::lock_guard<std::mutex> lock(registrationLock());
    events.removeAll();
    for (int i = handlers.getCount() - 1; i >= 0; --i)
        std::erase(handlers.getAt(i)->managers, this);
    handlers.removeAll();
}

void SEventManager::forgetHandler(SEventHandler* handler)
{
    {
        std::lock_guard<std::mutex> lock(registrationLock());
        for (SEventManager* manager : handler->managers)
            manager->handlers.removeValue(handler);
        handler->managers.clear();
    }
    waitForOtherCalls([handler](const Call& c) { return c.handler == handler; });
}

int SEventManager::addHandler(SEventHandler* handler)
{
    if (!handler)
        return -1;
    std::lock_guard<std::mutex> lock(registrationLock());
    if (std::find(handler->managers.begin(), handler->managers.end(), this) == handler->managers.end())
        handler->managers.push_back(this);
    return handlers.add(handler);
}

void SEventManager::removeHandler(SEventHandler* handler)
{
    if (!handler)
        return;
    {
        std::lock_guard<std::mutex> lock(registrationLock());
        handlers.removeValue(handler);
        std::erase(handler->managers, this);
    }
    waitForOtherCalls([this, handler](const Call& c) { return c.manager == this && c.handler == handler; });
}

int SEventManager::getHandlerCount() const
{
    std::lock_guard<std::mutex> lock(registrationLock());
    return handlers.getCount();
}

bool SEventManager::beginCall(SEventHandler* handler)
{
    std::lock_guard<std::mutex> lock(registrationLock());
    const int count = handlers.getCount();
    SEventHandler* const* list = handlers.getData();
    if (std::find(list, list + count, handler) == list + count)
        return false;
    callsUnderWay().push_back({this, handler, std::this_thread::get_id()});
    return true;
}

void SEventManager::endCall(SEventHandler* handler)
{
    std::lock_guard<std::mutex> lock(registrationLock());
    auto& calls = callsUnderWay();
    const auto me = std::this_thread::get_id();
    // The latest matching entry: calls nest on one thread.
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
        if (it->manager == this && it->handler == handler && it->thread == me) {
            calls.erase(std::next(it).base());
            return;
        }
    }
}

int SEventManager::sendEvent(SEvent* event)
{
    if (!event)
        return 0;
    if (event->async) {
        SDebug::instance().print("SEventManager::sendEvent(..) asynchrone Events werden nicht unterst\xFC" "tzt");
        return 1;
    }
    if (id != 0 && id != event->target)
        return 0;
    // The handlers as they are now; one that removes itself (or another) during delivery
    // changes the list, not this walk.
    std::vector<SEventHandler*> stable;
    {
        std::lock_guard<std::mutex> lock(registrationLock());
        stable.assign(handlers.getData(), handlers.getData() + handlers.getCount());
    }
    int result = 0;
    for (size_t i = 0; i < stable.size() && result == 0; ++i) {
        // Removed since the copy was taken: not asked any more.
        if (!beginCall(stable[i]))
            continue;
        struct CallEnd {
            SEventManager* manager;
            SEventHandler* handler;
            ~CallEnd() { manager->endCall(handler); }
        } end{this, stable[i]};
        result = stable[i]->onEvent(event);
    }
    return result;
}
