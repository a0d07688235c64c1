/*
 * Declines events by default and unregisters the handler on destruction.
 */
#include "SEventHandler.h"

#include "SEventManager.h"

SEventHandler::~SEventHandler()
{
    // Also waits out onEvent calls on other threads.
    SEventManager::forgetHandler(this);
}

int SEventHandler::onEvent(SEvent* /*event*/)
{
    return 0;
}
