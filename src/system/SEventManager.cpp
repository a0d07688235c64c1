#include "SEventManager.h"

#include "SDebug.h"

#include <algorithm>

SEventManager& SEventManager::operator=(const SEventManager& other)
{
    id = other.id;
    return *this;
}

SEventManager::~SEventManager()
{
    events.removeAll();
    forgetAll();
}

void SEventManager::forgetAll()
{
    for (int i = handlers.getCount() - 1; i >= 0; --i) {
        SEventHandler* handler = handlers.getAt(i);
        std::erase(handler->managers, this);
    }
    handlers.removeAll();
}

int SEventManager::addHandler(SEventHandler* handler)
{
    if (!handler)
        return -1;
    if (std::find(handler->managers.begin(), handler->managers.end(), this) == handler->managers.end())
        handler->managers.push_back(this);
    return handlers.add(handler);
}

void SEventManager::removeHandler(SEventHandler* handler)
{
    if (!handler)
        return;
    handlers.removeValue(handler);
    std::erase(handler->managers, this);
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
    int result = 0;
    for (int i = 0; i < handlers.getCount() && result == 0; ++i)
        result = handlers.getAt(i)->onEvent(event);
    return result;
}
