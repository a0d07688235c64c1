// STimer: timers reach their receivers only while the loop pumps, one-shot timers once,
// and never a receiver that is gone.
#include "RunLoop.h"
#include "STimer.h"
#include "STimerEvent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using platform::RunLoop;

namespace {

struct Tick {
    unsigned id;
    unsigned value1;
    unsigned value2;
};

class Receiver : public STimerEvent {
public:
    void onTimer(unsigned int id, unsigned int, unsigned int value1, unsigned int value2) override
    {
        ticks.push_back({id, value1, value2});
        if (killOwnAfter > 0 && int(ticks.size()) == killOwnAfter)
            killTimer(id);
    }
    int countOf(unsigned id) const
    {
        int n = 0;
        for (const Tick& t : ticks)
            n += t.id == id;
        return n;
    }
    std::vector<Tick> ticks;
    int killOwnAfter = 0;
};

// Every test uses its own STimer in place of the process-wide one.
class STimerTest : public ::testing::Test {
protected:
    STimer timer;
};

bool pumpUntil(const std::function<bool()>& done)
{
    return RunLoop::pumpWhile([&] { return !done(); }, 5, 10000);
}

} // namespace

TEST_F(STimerTest, RepeatingTimerFiresOnlyWhileTheLoopPumps)
{
    Receiver r;
    unsigned id = r.startTimer(10, 11, 22, 0);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(timer.getCount(), 1);

    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_TRUE(r.ticks.empty()) << "no call without a pump";

    ASSERT_TRUE(pumpUntil([&] { return r.ticks.size() >= 3; }));
    EXPECT_EQ(r.ticks[0].id, id);
    EXPECT_EQ(r.ticks[0].value1, 11u);
    EXPECT_EQ(r.ticks[0].value2, 22u);

    EXPECT_EQ(r.killTimer(id), 1);
    EXPECT_EQ(timer.getCount(), 0);
    size_t before = r.ticks.size();
    RunLoop::pumpFor(40);
    EXPECT_EQ(r.ticks.size(), before);
}

TEST_F(STimerTest, OneShotTimerFiresOnceAndIsGoneBeforeTheCall)
{
    struct OneShot : STimerEvent {
        STimer* table = nullptr;
        int calls = 0;
        int entriesDuringCall = -1;
        void onTimer(unsigned int, unsigned int, unsigned int, unsigned int) override
        {
            ++calls;
            entriesDuringCall = table->getCount();
        }
    } r;
    r.table = &timer;
    r.startTimer(10, 0, 0, 1);
    ASSERT_TRUE(pumpUntil([&] { return r.calls >= 1; }));
    RunLoop::pumpFor(50);
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.entriesDuringCall, 0);
    EXPECT_EQ(timer.getCount(), 0);
}

TEST_F(STimerTest, ReceiverKillingItsOwnTimerInsideOnTimer)
{
    Receiver r;
    r.killOwnAfter = 2;
    r.startTimer(10);
    ASSERT_TRUE(pumpUntil([&] { return r.ticks.size() >= 2; }));
    RunLoop::pumpFor(50);
    EXPECT_EQ(r.ticks.size(), 2u);
    EXPECT_EQ(timer.getCount(), 0);
}

TEST_F(STimerTest, DestroyedReceiverKillsItsTimersAndOthersGoOn)
{
    Receiver other;
    unsigned otherId = other.startTimer(10);
    auto doomed = std::make_unique<Receiver>();
    doomed->startTimer(10);
    doomed->startTimer(15);
    EXPECT_EQ(timer.getCount(), 3);
    ASSERT_TRUE(pumpUntil([&] { return doomed->ticks.size() >= 2; }));

    doomed.reset();
    EXPECT_EQ(timer.getCount(), 1);
    // A call to the dead receiver would be a use after free (the sanitizer build sees it).
    size_t before = other.ticks.size();
    ASSERT_TRUE(pumpUntil([&] { return other.ticks.size() >= before + 3; }));
    EXPECT_EQ(other.countOf(otherId), int(other.ticks.size()));
}

TEST_F(STimerTest, KillTimersOfOneReceiverLeavesTheOther)
{
    Receiver a;
    Receiver b;
    a.startTimer(10);
    b.startTimer(10);
    timer.killTimersOf(&a);
    RunLoop::pumpFor(5);
    size_t aBefore = a.ticks.size();
    ASSERT_TRUE(pumpUntil([&] { return b.ticks.size() >= 2; }));
    EXPECT_EQ(a.ticks.size(), aBefore);
    EXPECT_EQ(aBefore, 0u);
}

TEST_F(STimerTest, KillingAnUnknownIdChangesNothing)
{
    Receiver r;
    r.startTimer(1000);
    EXPECT_EQ(timer.killTimer(0x7FFFFFF0u), 0);
    EXPECT_EQ(timer.getCount(), 1);
}

TEST_F(STimerTest, ATickOfAnIdTheTableDoesNotHoldStopsThatTimer)
{
    // A thread timer started with the timer procedure but not through the table.
    UINT_PTR id = RunLoop::setTimer(nullptr, 0, 10, &sTimerProc);
    RunLoop::pumpFor(40);
    EXPECT_FALSE(RunLoop::killTimer(nullptr, id)) << "stopped at its first tick";
}
