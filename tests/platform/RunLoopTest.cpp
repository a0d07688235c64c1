// The run loop: queues, cross-thread sends, timers and pumping waits, all without a display.
#include "RunLoop.h"

#include <gtest/gtest.h>

#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

using platform::RunLoop;

namespace {

constexpr UINT kMsg = WM_USER + 1;

HWND fakeWindow(uintptr_t n)
{
    return reinterpret_cast<HWND>(0x1000 + n);
}

// Registers a window handler for the test's lifetime.
struct ScopedWindow {
    HWND hwnd;
    ScopedWindow(HWND h, platform::WindowHandler handler, platform::ThreadId owner = 0) : hwnd(h)
    {
        EXPECT_TRUE(RunLoop::registerWindow(h, std::move(handler), owner));
    }
    ~ScopedWindow() { RunLoop::unregisterWindow(hwnd); }
};

class RunLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The loop must not need a display.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        drain();
    }
    void TearDown() override { drain(); }
    static void drain()
    {
        MSG m;
        while (RunLoop::peek(m, true)) {
        }
    }
};

std::atomic<int> gTicks{0};
void countTick(HWND, UINT msg, UINT_PTR, DWORD)
{
    if (msg == WM_TIMER)
        ++gTicks;
}

// A thread that, once the calling thread's wait has asked its condition, lets 100 ms pass,
// then makes the condition end (done) and wakes the caller.
std::thread endWaitLater(std::atomic<int>& checks, std::atomic<bool>& done)
{
    const platform::ThreadId waiter = RunLoop::currentThreadId();
    return std::thread([&checks, &done, waiter] {
        while (checks.load() == 0)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        done = true;
        RunLoop::wake(waiter);
    });
}

} // namespace

TEST_F(RunLoopTest, RunsOnTheMainThreadAsGuiThread)
{
    EXPECT_TRUE(RunLoop::isGuiThread());
    EXPECT_NE(RunLoop::currentThreadId(), 0u);
    EXPECT_NE(RunLoop::context(), nullptr);
    platform::ThreadId other = 0;
    std::thread t([&] { other = RunLoop::currentThreadId(); });
    t.join();
    EXPECT_NE(other, RunLoop::guiThreadId());
}

TEST_F(RunLoopTest, PostedMessagesAndTasksComeInOrderToTheOwnerThread)
{
    std::vector<int> seen;
    platform::ThreadId handledOn = 0;
    ScopedWindow w(fakeWindow(1), [&](HWND, UINT msg, WPARAM wp, LPARAM) -> LRESULT {
        if (msg == kMsg) {
            seen.push_back(int(wp));
            handledOn = RunLoop::currentThreadId();
        }
        return 0;
    });
    platform::ThreadId gui = RunLoop::currentThreadId();
    std::thread producer([&] {
        RunLoop::post(w.hwnd, kMsg, 1, 0);
        RunLoop::postTask(gui, [&] { seen.push_back(2); });
        RunLoop::post(w.hwnd, kMsg, 3, 0);
    });
    producer.join();
    EXPECT_TRUE(seen.empty()) << "nothing is delivered before the loop pumps";
    EXPECT_TRUE(RunLoop::pumpWhile([&] { return seen.size() < 3; }, 5, 5000));
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(handledOn, gui);
}

TEST_F(RunLoopTest, PostToUnknownWindowOrThreadFails)
{
    EXPECT_FALSE(RunLoop::post(fakeWindow(99), kMsg, 0, 0));
    EXPECT_FALSE(RunLoop::postThread(0x7FFFFFF0u, kMsg, 0, 0));
    EXPECT_EQ(RunLoop::send(fakeWindow(99), kMsg, 0, 0), 0);
    EXPECT_FALSE(RunLoop::registerWindow(nullptr, [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; }));
}

TEST_F(RunLoopTest, CrossThreadSendIsAnsweredInsideAPump)
{
    platform::ThreadId handledOn = 0;
    ScopedWindow w(fakeWindow(2), [&](HWND, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        handledOn = RunLoop::currentThreadId();
        return msg == kMsg ? LRESULT(wp + lp) : 0;
    });
    std::atomic<bool> done{false};
    LRESULT answer = 0;
    std::thread sender([&] {
        answer = RunLoop::send(w.hwnd, kMsg, 40, 2);
        done = true;
    });
    // The sender stays blocked until this thread pumps.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done.load());
    EXPECT_TRUE(RunLoop::pumpWhile([&] { return !done.load(); }, 5, 10000));
    sender.join();
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(handledOn, RunLoop::guiThreadId());
}

TEST_F(RunLoopTest, SendToOwnWindowCallsTheHandlerDirectly)
{
    ScopedWindow w(fakeWindow(3), [](HWND, UINT, WPARAM wp, LPARAM) -> LRESULT { return LRESULT(wp) * 2; });
    EXPECT_EQ(RunLoop::send(w.hwnd, kMsg, 21, 0), 42);
}

TEST_F(RunLoopTest, TwoThreadsSendingToEachOtherDoNotDeadlock)
{
    // The GUI thread sends to a worker's window while the worker sends to the GUI's window:
    // each waiting sender handles what is sent to it.
    std::atomic<bool> workerReady{false};
    std::atomic<bool> stop{false};
    platform::ThreadId workerId = 0;
    ScopedWindow gui(fakeWindow(4), [](HWND, UINT, WPARAM wp, LPARAM) -> LRESULT { return LRESULT(wp) + 1; });
    std::atomic<LRESULT> workerGot{0};
    std::thread worker([&] {
        workerId = RunLoop::currentThreadId();
        RunLoop::registerWindow(fakeWindow(5), [](HWND, UINT, WPARAM wp, LPARAM) -> LRESULT { return LRESULT(wp) + 100; });
        workerReady = true;
        workerGot = RunLoop::send(gui.hwnd, kMsg, 1, 0);
        RunLoop::pumpWhile([&] { return !stop.load(); }, 2, 10000);
        RunLoop::unregisterWindow(fakeWindow(5));
    });
    while (!workerReady.load())
        std::this_thread::yield();
    LRESULT guiGot = RunLoop::send(fakeWindow(5), kMsg, 1, 0);
    // The worker's send may still wait for this thread: pump until it has its answer.
    EXPECT_TRUE(RunLoop::pumpWhile([&] { return workerGot == 0; }, 2, 10000));
    stop = true;
    RunLoop::wake(workerId);
    worker.join();
    EXPECT_EQ(guiGot, 101);
    EXPECT_EQ(workerGot, 2);
}

TEST_F(RunLoopTest, SenderIsReleasedWhenTheOwnerThreadEnds)
{
    std::atomic<bool> registered{false};
    std::atomic<bool> release{false};
    std::thread owner([&] {
        RunLoop::registerWindow(fakeWindow(6), [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 7; });
        registered = true;
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Ends without ever pumping.
    });
    while (!registered.load())
        std::this_thread::yield();
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        release = true;
    });
    EXPECT_EQ(RunLoop::send(fakeWindow(6), kMsg, 0, 0), 0);
    owner.join();
    releaser.join();
    RunLoop::unregisterWindow(fakeWindow(6));
}

TEST_F(RunLoopTest, ThreadTimersFireOnlyWhilePumpingAndIdsAreNeverZero)
{
    gTicks = 0;
    std::set<UINT_PTR> ids;
    UINT_PTR a = RunLoop::setTimer(nullptr, 0, 10, countTick);
    UINT_PTR b = RunLoop::setTimer(nullptr, 0, 10, countTick);
    ids.insert(a);
    ids.insert(b);
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    EXPECT_EQ(ids.size(), 2u);

    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(gTicks.load(), 0) << "no tick without a pump";

    EXPECT_TRUE(RunLoop::pumpWhile([] { return gTicks.load() < 6; }, 5, 10000));
    EXPECT_TRUE(RunLoop::killTimer(nullptr, a));
    EXPECT_TRUE(RunLoop::killTimer(nullptr, b));
    EXPECT_FALSE(RunLoop::killTimer(nullptr, a));

    int before = gTicks.load();
    RunLoop::pumpFor(40);
    EXPECT_EQ(gTicks.load(), before) << "killed timers stay silent";
}

TEST_F(RunLoopTest, KilledTimerThatWasAlreadyDueNeverFires)
{
    gTicks = 0;
    UINT_PTR id = RunLoop::setTimer(nullptr, 0, 10, countTick);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    RunLoop::killTimer(nullptr, id);
    RunLoop::pumpFor(30);
    EXPECT_EQ(gTicks.load(), 0);
}

TEST_F(RunLoopTest, SettingALiveThreadTimerAgainKeepsItsId)
{
    UINT_PTR id = RunLoop::setTimer(nullptr, 0, 1000, countTick);
    EXPECT_EQ(RunLoop::setTimer(nullptr, id, 500, countTick), id);
    UINT_PTR fresh = RunLoop::setTimer(nullptr, id + 1000, 500, countTick);
    EXPECT_NE(fresh, id + 1000) << "an unknown id makes a new timer";
    RunLoop::killTimer(nullptr, id);
    RunLoop::killTimer(nullptr, fresh);
}

TEST_F(RunLoopTest, ForgedTimerMessageCallsNothing)
{
    gTicks = 0;
    MSG m{};
    m.message = WM_TIMER;
    m.wParam = 12345;
    m.lParam = reinterpret_cast<LPARAM>(&countTick);
    RunLoop::dispatch(m);
    EXPECT_EQ(gTicks.load(), 0);
}

TEST_F(RunLoopTest, WindowTimersGoToTheWindowAndDieWithIt)
{
    int ticks = 0;
    WPARAM lastId = 0;
    {
        ScopedWindow w(fakeWindow(7), [&](HWND, UINT msg, WPARAM wp, LPARAM) -> LRESULT {
            if (msg == WM_TIMER) {
                ++ticks;
                lastId = wp;
            }
            return 0;
        });
        EXPECT_EQ(RunLoop::setTimer(w.hwnd, 5, 10, nullptr), 5u);
        EXPECT_TRUE(RunLoop::pumpWhile([&] { return ticks < 2; }, 5, 10000));
        EXPECT_EQ(lastId, 5u);
    }
    EXPECT_FALSE(RunLoop::killTimer(fakeWindow(7), 5));
}

TEST_F(RunLoopTest, QuitIsLeftForTheMainLoopByPumpingWaits)
{
    RunLoop::postQuit(3);
    RunLoop::post(nullptr, kMsg, 9, 0);
    int pumped = RunLoop::pumpPending();
    EXPECT_EQ(pumped, 1);
    MSG m{};
    EXPECT_EQ(RunLoop::get(m), 0);
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_FALSE(RunLoop::peek(m, true));
}

TEST_F(RunLoopTest, GetBlocksUntilAnotherThreadPosts)
{
    platform::ThreadId gui = RunLoop::currentThreadId();
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        RunLoop::postThread(gui, kMsg, 77, 0);
    });
    MSG m{};
    EXPECT_EQ(RunLoop::get(m), 1);
    EXPECT_EQ(m.message, kMsg);
    EXPECT_EQ(m.wParam, 77u);
    EXPECT_EQ(m.hwnd, nullptr);
    poster.join();
}

TEST_F(RunLoopTest, PumpingWaitSleepsBetweenChecks)
{
    // A busy spin would ask the condition many thousand times in 200 ms; a 10 ms step
    // allows about 20 (generous margin for scheduling).
    int checks = 0;
    EXPECT_FALSE(RunLoop::pumpWhile([&] { ++checks; return true; }, 10, 200));
    EXPECT_LT(checks, 60);
    EXPECT_GE(checks, 2);
}

TEST_F(RunLoopTest, WaitServicingSentAnswersSendsButNotPosts)
{
    int posted = 0;
    ScopedWindow w(fakeWindow(8), [&](HWND, UINT msg, WPARAM wp, LPARAM) -> LRESULT {
        if (msg == kMsg + 1)
            ++posted;
        return LRESULT(wp);
    });
    RunLoop::post(w.hwnd, kMsg + 1, 0, 0);
    std::atomic<bool> done{false};
    LRESULT answer = 0;
    std::thread sender([&] {
        answer = RunLoop::send(w.hwnd, kMsg, 5, 0);
        done = true;
    });
    RunLoop::waitServicingSent([&] { return !done.load(); });
    sender.join();
    EXPECT_EQ(answer, 5);
    EXPECT_EQ(posted, 0);
    RunLoop::pumpPending();
    EXPECT_EQ(posted, 1);
}

TEST_F(RunLoopTest, WaitMessageSleepsOverMessagesAFilterLeft)
{
    // A thread message is pending, but the peek asks only for one window's messages: the
    // wait must sleep until something new comes, not return at once for the old message.
    RunLoop::post(nullptr, kMsg, 1, 0);
    MSG m{};
    EXPECT_FALSE(RunLoop::peek(m, true, fakeWindow(9)));
    std::atomic<bool> posted{false};
    platform::ThreadId gui = RunLoop::currentThreadId();
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        posted = true;
        RunLoop::postThread(gui, kMsg, 2, 0);
    });
    RunLoop::waitMessage();
    EXPECT_TRUE(posted.load());
    poster.join();
    EXPECT_TRUE(RunLoop::peek(m, true));
    EXPECT_EQ(m.wParam, 1u);
}

TEST_F(RunLoopTest, ReadyDescriptorsAreHandledBeforeTheConditionIsFirstAsked)
{
    // Data waits on a watched pipe before the wait begins: its source runs in the first
    // pump, so the condition is asked once and the wait ends without sleeping.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    bool seen = false;
    GSource* source = g_unix_fd_source_new(fds[0], G_IO_IN);
    g_source_set_callback(source, G_SOURCE_FUNC(+[](int, GIOCondition, gpointer flag) -> gboolean {
                              *static_cast<bool*>(flag) = true;
                              return G_SOURCE_REMOVE;
                          }),
                          &seen, nullptr);
    g_source_attach(source, RunLoop::context());
    int checks = 0;
    EXPECT_TRUE(RunLoop::pumpWhile([&] { ++checks; return !seen; }, 1000, 10000));
    EXPECT_EQ(checks, 1);
    g_source_destroy(source);
    g_source_unref(source);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(RunLoopTest, AWaitWithoutAClockSleepsUntilAnotherThreadWakesIt)
{
    // No step: between the first look and the wake the condition is not asked again.
    std::atomic<bool> done{false};
    std::atomic<int> checks{0};
    std::thread other = endWaitLater(checks, done);
    EXPECT_TRUE(RunLoop::pumpWhile([&] { ++checks; return !done.load(); }, RunLoop::kUntilWoken));
    other.join();
    EXPECT_LE(checks.load(), 3);
}

TEST_F(RunLoopTest, ATimerThatDoesNotWakeFiresOnlyWhenTheThreadIsAwake)
{
    gTicks = 0;
    UINT_PTR id = RunLoop::setTimer(nullptr, 0, 10, countTick);
    ASSERT_TRUE(RunLoop::setTimerWakes(nullptr, id, false));
    std::atomic<bool> done{false};
    std::atomic<int> checks{0};
    std::thread other = endWaitLater(checks, done);
    EXPECT_TRUE(RunLoop::pumpWhile([&] { ++checks; return !done.load(); }, RunLoop::kUntilWoken));
    other.join();
    EXPECT_LE(checks.load(), 3) << "ten due ticks did not wake the thread";
    // Awake twice: at the first look (a slow start lets a tick fall due before it) and at the
    // wake, where the tick that was due fires; ten or more ticks mean it woke the thread.
    EXPECT_LE(gTicks.load(), 2) << "a tick fires only while the thread is awake";

    // Made to wake again, it keeps a waiting thread going.
    ASSERT_TRUE(RunLoop::setTimerWakes(nullptr, id, true));
    EXPECT_TRUE(RunLoop::pumpWhile([] { return gTicks.load() < 4; }, RunLoop::kUntilWoken, 10000));
    EXPECT_TRUE(RunLoop::killTimer(nullptr, id));
    EXPECT_FALSE(RunLoop::setTimerWakes(nullptr, id, true));
}
