// The output channel: part types, which parts pass the filter, the append/replace rules of
// the two takes, the events of a run, the drivers' sender and the console-runner road.
#include "OutputManager.h"
#include "OutputSender.h"
#include "Presenter.h"
#include "SEvent.h"
#include "SEventHandler.h"
#include "SStringText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Records the events the manager sends: (kind, number).
class EventRecorder : public SEventHandler {
public:
    // Copies the plain values out and keeps no pointer to the event, so a test can compare them
    // after the run. Both vectors grow together: the same index in each belongs to the same event.
    int onEvent(SEvent* event) override
    {
        events.emplace_back(event->kind, int(event->number));
        targets.push_back(event->target);
        return 1;
    }
    std::vector<std::pair<int, int>> events;
    std::vector<int> targets;
};

// Every waiting part, oldest first, as (type, text), taken the way the page controller
// does: first all non-progress parts, then the progress parts.
std::vector<std::pair<int, std::string>> drain(OutputManager& out)
{
    std::vector<std::pair<int, std::string>> parts;
    // Goes type by type, so the result is grouped by type and keeps adding order only within a
    // type. Expected lists must be written that way, whatever order the test added the parts in.
    for (int type = 1; type <= 4; ++type) {
        SString text;
        while (out.takeOutput(text, type)) {
            parts.emplace_back(type, str(text));
            // Needed because a take of types 1 to 3 appends to the caller's text; without it each
            // part would also carry the ones before it.
            text.clear();
        }
    }
    return parts;
}

TEST(OutputManagerTest, EachOutCallMakesItsTypeAndOnlyTextAndLinePassTheFilter)
{
    OutputManager out;
    out.outText("avrdude.exe: writing flash");
    out.outLine("avrdude.exe: reading");
    out.outError("avrdude.exe: kept");
    out.outProgress("avrdude.exe:|write|1|2");
    // The two percent calls leave no waiting part, which is why six calls yield four entries
    // below.
    out.outTotalPercent(50);
    out.outJobPercent(50);

    auto parts = drain(out);
    // The filter cuts only the "avrdude.exe:" prefix, so the space after it stays, and a line gets
    // its "\r\n" on top. The error and progress parts keep the prefix.
    std::vector<std::pair<int, std::string>> expected = {
        {1, " writing flash"},
        {2, " reading\r\n"},
        {3, "avrdude.exe: kept"},
        {4, "avrdude.exe:|write|1|2"},
    };
    EXPECT_EQ(parts, expected);
    EXPECT_EQ(out.getPartCount(), 0);
}

TEST(OutputManagerTest, AFilteredAwayTextAddsNothingButAFilteredAwayLineAddsAnEmptyPart)
{
    OutputManager out;
    out.outText("avrdude.exe: Version 5.10\r\n");
    EXPECT_EQ(out.getPartCount(), 0);
    // The same words as the text above, which left the count at 0. As a line they still cost one
    // part, and that part is wholly empty, without even the "\r\n" a line normally ends with.
    out.outLine("avrdude.exe: Version 5.10");
    ASSERT_EQ(out.getPartCount(), 1);
    SString text;
    ASSERT_TRUE(out.takeOutput(text, 2));
    EXPECT_EQ(str(text), "");
}

TEST(OutputManagerTest, TakeOutputAppendsInAddingOrderAndSkipsProgress)
{
    OutputManager out;
    out.outProgress("flash|write|0|10");
    out.outText("one");
    out.outProgress("flash|write|5|10");
    out.outError("two");
    out.outLine("three");

    // Starts with "a" so that appending shows: the take gives "aone", where a replacing take would
    // give "one".
    SString text("a");
    ASSERT_TRUE(out.takeOutput(text, 0));
    EXPECT_EQ(str(text), "aone");
    text.clear();
    ASSERT_TRUE(out.takeOutput(text, 0));
    EXPECT_EQ(str(text), "two");
    text.clear();
    ASSERT_TRUE(out.takeOutput(text, 0));
    EXPECT_EQ(str(text), "three\r\n");

    // Only progress is left: type 0 finds nothing and leaves the text alone.
    text = "kept";
    EXPECT_FALSE(out.takeOutput(text, 0));
    EXPECT_EQ(str(text), "kept");

    // Progress replaces the caller's text, in its own order; type 4 is the same take.
    ASSERT_TRUE(out.takeProgress(text));
    EXPECT_EQ(str(text), "flash|write|0|10");
    ASSERT_TRUE(out.takeOutput(text, 4));
    EXPECT_EQ(str(text), "flash|write|5|10");
    EXPECT_FALSE(out.takeProgress(text));
    EXPECT_EQ(str(text), "flash|write|5|10");
}

TEST(OutputManagerTest, TakeOfOneTypeLeavesTheOthersInOrder)
{
    OutputManager out;
    out.outText("t1");
    out.outError("e1");
    out.outText("t2");
    out.outError("e2");
    SString text;
    // The oldest part is "t1", but a take by type passes over it and removes only "e1", the first
    // error. The drain then shows that the rest kept their order.
    ASSERT_TRUE(out.takeOutput(text, 3));
    EXPECT_EQ(str(text), "e1");
    auto parts = drain(out);
    std::vector<std::pair<int, std::string>> expected = {{1, "t1"}, {1, "t2"}, {3, "e2"}};
    EXPECT_EQ(parts, expected);
}

TEST(OutputManagerTest, ARunSendsClearedThenItsStatesInOrder)
{
    OutputManager out;
    EventRecorder page;
    out.addHandler(&page);
    EXPECT_EQ(out.getState(), 3);

    // Adding a part sends no event: neither this call nor the outLine below has an entry in the
    // expected list.
    out.outText("left over");
    out.clear();
    EXPECT_EQ(out.getPartCount(), 0);
    out.setState(2);
    out.outLine("working");
    out.setState(1);
    out.clear();   // an empty buffer still tells the page
    out.setState(3);
    out.setState(0);

    std::vector<std::pair<int, int>> expected = {
        {30001, 0}, {30002, 2}, {30002, 1}, {30001, 0}, {30002, 3}, {30002, 0},
    };
    EXPECT_EQ(page.events, expected);
    for (int target : page.targets)
        EXPECT_EQ(target, 90000);
    EXPECT_EQ(out.getState(), 0);
}

TEST(OutputManagerTest, SenderWithoutManagerDoesNothingAndWithOneRoutesEverySlot)
{
    OutputSender detached;
    // No manager is set on this sender, so each slot has to return without reaching for one. The
    // test passes this stretch simply by getting through it.
    detached.sendError("e");
    detached.sendLine("l");
    detached.sendTotalPercent(1);
    detached.sendJobPercent(1);
    detached.sendText("t");
    detached.sendProgress("p");
    detached.outError("x");

    OutputManager out;
    OutputSender sender;
    sender.outputManager = &out;
    sender.sendText("t");
    sender.sendLine("l");
    sender.sendError("e");
    sender.outError("job");
    sender.sendProgress("lock|error");
    sender.sendTotalPercent(10);
    sender.sendJobPercent(10);

    // Seven calls give five parts, as the two percents leave none. sendError and outError both end
    // up as type 3, in call order.
    auto parts = drain(out);
    std::vector<std::pair<int, std::string>> expected = {
        {1, "t"}, {2, "l\r\n"}, {3, "e"}, {3, "job"}, {4, "lock|error"},
    };
    EXPECT_EQ(parts, expected);
}

TEST(OutputManagerTest, ConsoleRunnerLinesBecomeLines)
{
    OutputManager out;
    // The text is split at "\r\n" and each piece goes through the filter on its own. The last
    // piece, "two", has no line end in the input but still becomes a full line.
    out.addOutput("avrdude.exe: one\r\ntwo");
    auto parts = drain(out);
    std::vector<std::pair<int, std::string>> expected = {{2, " one\r\n"}, {2, "two\r\n"}};
    EXPECT_EQ(parts, expected);
}

TEST(OutputManagerTest, WorkThreadsAddWhileTheGuiThreadTakes)
{
    OutputManager out;
    constexpr int kThreads = 4;
    // Must stay even: each thread then adds 250 lines and 250 progress parts, and the four threads
    // together add 2000 parts.
    constexpr int kParts = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&out, t] {
            // Each thread has its own sender, so the manager is the only object they share.
            OutputSender sender;
            sender.outputManager = &out;
            for (int i = 0; i < kParts; ++i) {
                if (i % 2)
                    sender.sendProgress("flash|write|1|2");
                else
                    sender.sendLine(t % 2 ? "avrdude.exe: x" : "line");
            }
        });
    int taken = 0;
    SString text;
    // Empties both kinds as far as they are filled at that moment. The progress loop needs no
    // clear, since takeProgress replaces the text.
    auto takeAll = [&] {
        text.clear();
        while (out.takeOutput(text, 0)) {
            ++taken;
            text.clear();
        }
        while (out.takeProgress(text))
            ++taken;
    };
    // Keeps taking until at least 1000 of the 2000 parts are out, so that takes run while the
    // threads are still adding.
    while (taken < kThreads * kParts / 2)
        takeAll();
    for (auto& th : threads)
        th.join();
    // After the joins nothing more is added, so this single pass collects whatever is left. A lost
    // part or one taken twice would show in the count.
    takeAll();
    EXPECT_EQ(taken, kThreads * kParts);
    EXPECT_EQ(out.getPartCount(), 0);
}

TEST(OutputManagerTest, StateAndHelpCodeSetOnWorkThreadsWhileTheGuiThreadReadsThem)
{
    OutputManager out;
    EventRecorder recorder;
    out.addHandler(&recorder);
    const std::vector<std::string> codes = {"noProg", "noBoard", "noPort"};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // The last round is i = 2999, which is odd, so the run ends on STATE_SUCCESS.
        for (int i = 0; i < 3000; ++i) {
            out.helpCode = SString(codes[size_t(i) % codes.size()].c_str());
            out.setState(i % 2 ? OutputManager::STATE_SUCCESS : OutputManager::STATE_FAILURE);
        }
        out.helpCode = "";
        // Set after the last writes, so the reading loop below ends only when the worker has
        // finished changing the code and the state.
        done = true;
    });
    bool onlyWhole = true;
    while (!done.load()) {
        const std::string code = str(out.helpCode);
        // A read that caught a half-written string would match none of the three codes. Empty is
        // allowed because the code is cleared at the end.
        onlyWhole = onlyWhole && (code.empty() || std::find(codes.begin(), codes.end(), code) != codes.end());
        const int state = out.getState();
        // STATE_NONE is allowed because the first read can come before the worker's first
        // setState.
        onlyWhole = onlyWhole && (state == OutputManager::STATE_SUCCESS || state == OutputManager::STATE_FAILURE ||
                                  state == OutputManager::STATE_NONE);
    }
    worker.join();
    out.removeHandler(&recorder);
    EXPECT_TRUE(onlyWhole);
    EXPECT_TRUE(out.helpCode.isEmpty());
    EXPECT_EQ(out.getState(), OutputManager::STATE_SUCCESS);
    // One event for each setState, even when states follow quickly; the helpCode changes add none.
    // The recorder has no lock, so its list is read only after the join.
    EXPECT_EQ(recorder.events.size(), 3000u);
}

TEST(OutputBufferTest, ABadIndexNamesTheListAndGivesTheSparePart)
{
    ScriptedPresenter presenter;
    ScopedPresenter scope(presenter);
    OutputBuffer buffer;
    buffer.add(OutputPart(2, "x"));
    // The buffer holds one part, so index 5 is out of range. The call still returns a usable
    // reference, to a part of type 0 with empty text, and reports once through the presenter.
    OutputPart& spare = buffer.getAt(5);
    EXPECT_EQ(spare.type, 0);
    EXPECT_TRUE(spare.text.isEmpty());
    ASSERT_EQ(presenter.callCount(), 1u);
    EXPECT_NE(presenter.lastCall().text.find("OutputBuffer.getAt"), std::string::npos);
    // An insert beyond the end is refused with -1. The count and the part at index 0 are checked
    // afterwards to show that neither bad index changed the list.
    EXPECT_EQ(buffer.insertAt(7), -1);
    EXPECT_EQ(buffer.getCount(), 1);
    EXPECT_EQ(buffer.getAt(0).type, 2);
}

} // namespace
