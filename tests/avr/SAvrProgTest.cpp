// SAvrProg: the back ends' base: initialisation, the two report ways and the run order of
// the job map.
#include "SAvrProg.h"

#include "SConsolenAgent.h"
#include "SEvent.h"
#include "SEventHandler.h"
#include "SEventManager.h"
#include "SStringText.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// Records every event it is offered and takes none.
class EventRecorder : public SEventHandler {
public:
    int onEvent(SEvent* event) override
    {
        // The text is copied into a std::string, so the record can be compared after the event
        // itself is gone; returning 0 leaves the event untaken.
        events.emplace_back(event->target, event->kind, str(event->text));
        return 0;
    }
    std::vector<std::tuple<int, int, std::string>> events;
};

// Brings an agent of its own, separate from the one in SAvrBoardData::output, so a test can tell
// which of the two received a line.
class Owner : public SAvrOutputOwner {
public:
    SConsolenAgent* getConsoleAgent() override { return &agent; }
    SConsolenAgent agent;
};

// Reads until getOutput(..) returns false, which uses the lines up: a second call gives only what
// was put out since.
std::vector<std::string> progLines(SConsolenAgent& agent)
{
    std::vector<std::string> lines;
    SString line;
    while (agent.getOutput(line))
        lines.push_back(str(line));
    return lines;
}

// getJobOrder(..) returns indexes into the map, not keys, so each index is turned back into its
// key here. The one-byte values are filler; only the keys are compared.
std::vector<std::string> runOrder(const std::vector<const char*>& keys)
{
    SMapStringToMem jobs;
    for (const char* key : keys)
        jobs.setAt(SString(key), SMem(1u));
    std::vector<std::string> order;
    for (int index : SAvrProg::getJobOrder(jobs))
        order.push_back(str(*jobs.getKeyAt(index)));
    return order;
}

} // namespace

TEST(SAvrProg, InitKeepsAValidPointerAndRefusesNull)
{
    SAvrProg prog;
    EXPECT_FALSE(prog.init(nullptr));
    EXPECT_EQ(str(prog.message),
              "Fehler: SAvrProg::init(..) muss ein g\xFCltiger Zeiger auf SAvrBoardData \xFC" "bergeben werden.\r\n");

    SAvrBoardData data;
    SAvrProg valid(&data);
    // The pointer itself is kept and the data is not copied, so the SAvrBoardData has to outlive
    // the SAvrProg that uses it.
    EXPECT_EQ(valid.data, &data);
    EXPECT_TRUE(valid.message.isEmpty());

    // An empty job map counts as success: execute(..) returns 1.
    SMapStringToMem jobs;
    EXPECT_EQ(valid.execute(jobs), 1);
}

TEST(SAvrProg, OutputGoesToTheAgentAndAsEvent)
{
    SAvrBoardData data;
    SConsolenAgent agent;
    SEventManager events;
    EventRecorder recorder;
    events.addHandler(&recorder);
    data.output = &agent;
    data.events = &events;
    SAvrProg prog(&data);

    prog.output("schreibe", 2);
    prog.output("", 0);          // no line, but the event still goes out
    prog.sendEvent("flash|ok|4|4", 2);

    // Three calls leave one line: the empty text adds none, and sendEvent(..) goes to the event
    // manager alone. The second argument of both calls arrives as the event's kind.
    EXPECT_EQ(progLines(agent), std::vector<std::string>{"schreibe"});
    using E = std::tuple<int, int, std::string>;
    EXPECT_EQ(recorder.events, (std::vector<E>{E{10000, 2, "schreibe"}, E{10000, 0, ""}, E{10000, 2, "flash|ok|4|4"}}));
}

TEST(SAvrProg, AnOutputOwnerTakesThePlaceOfOutputAndNothingSetDropsAll)
{
    SAvrBoardData data;
    SConsolenAgent agent;
    Owner owner;
    data.output = &agent;
    data.outputOwner = &owner;
    SAvrProg prog(&data);
    prog.output("zeile", 2);
    // With both sinks set the line goes to the owner's agent only, not to both.
    EXPECT_TRUE(progLines(agent).empty());
    EXPECT_EQ(progLines(owner.agent), std::vector<std::string>{"zeile"});

    SAvrBoardData none;
    SAvrProg silent(&none);
    silent.output("nichts", 2);   // neither sink: nothing happens, nothing fails
    // Here even the board data is absent, so output(..) must cope with a null data pointer before
    // it looks for a sink.
    SAvrProg noData;
    noData.output("nichts", 2);
}

TEST(SAvrProg, SplitsJobKeys)
{
    struct Case {
        const char* key;
        const char* operation;
        const char* memory;
        const char* modifier;
    };
    // Only the first two dashes separate: "read-flash-file-x" gives "read", "flash" and "file-x",
    // the rest staying whole. Parts the key lacks come back empty, as for "write".
    const Case cases[] = {
        {"write-flash-file", "write", "flash", "file"},
        {"read-signature", "read", "signature", ""},
        {"read-swVersion", "read", "swVersion", ""},
        {"write", "write", "", ""},
        {"read-flash-file-x", "read", "flash", "file-x"},
    };
    for (const Case& c : cases) {
        SString operation, memory, modifier;
        SAvrProg::splitJobKey(c.key, operation, memory, modifier);
        EXPECT_EQ(str(operation), c.operation) << c.key;
        EXPECT_EQ(str(memory), c.memory) << c.key;
        EXPECT_EQ(str(modifier), c.modifier) << c.key;
    }
}

TEST(SAvrProg, JobsRunInKeyOrderWithTheEepromWriteAfterTheFlashWrite)
{
    using V = std::vector<std::string>;
    // Added in any order: reads first, in key order.
    EXPECT_EQ(runOrder({"read-signature", "read-lfuse", "read-eeprom", "read-calibration", "read-flash"}),
              (V{"read-calibration", "read-eeprom", "read-flash", "read-lfuse", "read-signature"}));
    // A chip erase before the flash write would clear an EEPROM written before it.
    EXPECT_EQ(runOrder({"write-lfuse", "write-eeprom-file", "write-flash-file", "read-signature"}),
              (V{"read-signature", "write-flash-file", "write-eeprom-file", "write-lfuse"}));
    // Plain key order would be eeprom, efuse, flash, lock. The EEPROM write moves to directly
    // behind the flash write, while efuse and lock keep their order, which gives efuse, flash,
    // eeprom, lock.
    EXPECT_EQ(runOrder({"write-efuse", "write-eeprom", "write-flash", "write-lock"}),
              (V{"write-efuse", "write-flash", "write-eeprom", "write-lock"}));
    // Without a flash write the EEPROM write keeps its place.
    EXPECT_EQ(runOrder({"write-lfuse", "write-eeprom", "write-efuse"}), (V{"write-eeprom", "write-efuse", "write-lfuse"}));
    EXPECT_TRUE(runOrder({}).empty());
}
