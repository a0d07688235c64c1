/*
 * Gives the programming back ends their shared parts: the pointer to the board data, the way out
 * for text and events, and the order of jobs. Text passes through output to the console agent and
 * on to sendEvent, which reaches the listeners through the board data. getJobOrder uses
 * splitJobKey to read the keys and returns map indexes, not keys.
 */
#include "SAvrProg.h"

#include "SConsolenAgent.h"
#include "SDebug.h"
#include "SEvent.h"
#include "SEventManager.h"

SAvrProg::SAvrProg() = default;

SAvrProg::SAvrProg(SAvrBoardData* boardData)
{
    init(boardData);
}

SAvrProg::~SAvrProg() = default;

bool SAvrProg::init(SAvrBoardData* boardData)
{
    SDebug::instance().print("SAvrProg::init(..)");
    data = boardData;
    if (data)
        return true;
    message += "~~errorInvalidPointer~~Fehler: SAvrProg::init(..) muss ein g\xFCltiger Zeiger auf SAvrBoardData "
               "\xFC" "bergeben werden.\r\n~~Error: SAvrProg::init(..) must be given a valid pointer to "
               "SAvrBoardData.\r\n";
    return false;
}

int SAvrProg::execute(SMapStringToMem&)
{
    SDebug::instance().print("SAvrProg::execute(..)");
    return 1;
}

SConsolenAgent* SAvrProg::getConsoleAgent() const
{
    if (!data)
        return nullptr;
    if (data->outputOwner)
        return data->outputOwner->getConsoleAgent();
    return data->output;
}

void SAvrProg::output(const SString& text, int kind)
{
    if (!text.isEmpty()) {
        if (SConsolenAgent* agent = getConsoleAgent())
            agent->addOutput(text);
    }
    // The event goes out for an empty text too; only the console line is left out.
    sendEvent(text, kind);
}

void SAvrProg::sendEvent(const SString& text, int kind)
{
    if (!data || !data->events)
        return;
    SEvent event;
    event.target = 10000;
    event.kind = kind;
    event.text = text;
    data->events->sendEvent(&event);
}

void SAvrProg::splitJobKey(const SString& key, SString& operation, SString& memory, SString& modifier)
{
    // "write-flash-file" gives "write", "flash" and, as the rest, "file".
    modifier = key;
    operation = modifier.splitOff("-");
    memory = modifier.splitOff("-");
}

std::vector<int> SAvrProg::getJobOrder(SMapStringToMem& jobs)
{
    // Sorting comes first because the indexes returned hold only for the sorted map; adding or
    // removing keys afterwards makes them stale.
    jobs.setSorted(true);
    std::vector<int> order;
    std::vector<int> eepromWrites;
    int lastFlashWrite = -1;
    for (int i = 0; i < jobs.getCount(); ++i) {
        SString operation, memory, modifier;
        splitJobKey(*jobs.getKeyAt(i), operation, memory, modifier);
        if (operation == "write" && memory == "eeprom") {
            eepromWrites.push_back(i);
            continue;
        }
        if (operation == "write" && memory == "flash")
            lastFlashWrite = int(order.size());
        order.push_back(i);
    }
    // EEPROM writes go right after the last flash write, or where they stood without one.
    if (lastFlashWrite >= 0) {
        // With read-flash, write-eeprom, write-flash and write-lock as 0 to 3, order is 0, 2, 3
        // and lastFlashWrite is 1, so the result is 0, 2, 1, 3.
        order.insert(order.begin() + lastFlashWrite + 1, eepromWrites.begin(), eepromWrites.end());
        return order;
    }
    std::vector<int> plain;
    for (int i = 0; i < jobs.getCount(); ++i)
        plain.push_back(i);
    return plain;
}
