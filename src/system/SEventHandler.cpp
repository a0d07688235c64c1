#include "SEventHandler.h"

#include "SEventManager.h"

SEventHandler::~SEventHandler()
{
    // removeHandler changes the list: work on a copy.
    std::vector<SEventManager*> registered = managers;
    for (SEventManager* manager : registered)
        manager->removeHandler(this);
}

int SEventHandler::onEvent(SEvent* /*event*/)
{
    return 0;
}
