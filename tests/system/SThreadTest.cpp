// SThread: body and end hook on the new thread, waiting while pumping, stopping on
// destruction, and the box of a class that does not override the body.
#include "Presenter.h"
#include "RunLoop.h"
#include "SThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using platform::RunLoop;

namespace {

class Recorder : public SThread {
public:
    int onWorkThread() override
    {
        bodyThread = RunLoop::currentThreadId();
        sawRunning = isRunning();
        while (holdBody.load() && !isStopRequested())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    }
    void onThreadEnd() override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        endHookRan = true;
    }
    std::atomic<bool> holdBody{false};
    std::atomic<bool> endHookRan{false};
    std::atomic<bool> sawRunning{false};
    std::atomic<platform::ThreadId> bodyThread{0};
};

// Waits until released; sends a message to a window of the GUI thread from the body.
class Sender : public SThread {
public:
    explicit Sender(HWND target) : target(target) {}
    ~Sender() override { stop(); }
    int onWorkThread() override
    {
        answer = RunLoop::send(target, WM_USER, 20, 22);
        return 0;
    }
    HWND target;
    std::atomic<LRESULT> answer{0};
};

class Plain : public SThread {};

} // namespace

TEST(SThread, StartAndWaitReturnsAfterTheEndHook)
{
    Recorder t;
    EXPECT_FALSE(t.isRunning());
    EXPECT_TRUE(t.startAndWait());
    EXPECT_TRUE(t.endHookRan.load());
    EXPECT_FALSE(t.isRunning());
    EXPECT_TRUE(t.sawRunning.load());
    EXPECT_NE(t.bodyThread.load(), RunLoop::currentThreadId());
    // The object can run again.
    t.endHookRan = false;
    EXPECT_TRUE(t.startAndWait());
    EXPECT_TRUE(t.endHookRan.load());
}

TEST(SThread, StartAndWaitKeepsTheCallersMessagesFlowing)
{
    // The body sends to a window of the waiting thread: only a pumping wait answers it.
    HWND window = reinterpret_cast<HWND>(0x5151);
    ASSERT_TRUE(RunLoop::registerWindow(window, [](HWND, UINT, WPARAM w, LPARAM l) -> LRESULT { return LRESULT(w) + l; }));
    Sender s(window);
    EXPECT_TRUE(s.startAndWait());
    EXPECT_EQ(s.answer.load(), 42);
    RunLoop::unregisterWindow(window);
}

TEST(SThread, RunningThreadIsRefusedASecondStart)
{
    Recorder t;
    t.holdBody = true;
    ASSERT_TRUE(t.start());
    EXPECT_TRUE(t.isRunning());
    EXPECT_FALSE(t.start());
    t.holdBody = false;
    EXPECT_TRUE(RunLoop::pumpWhile([&] { return t.isRunning(); }, 1, 10000));
    EXPECT_TRUE(t.endHookRan.load());
}

TEST(SThread, DestroyingARunningThreadStopsAndJoinsIt)
{
    // A body that runs until asked to stop; its class stops the thread in its destructor,
    // before its own part is gone, as every class whose body uses the object must.
    class Watcher : public SThread {
    public:
        ~Watcher() override { stop(); }
        int onWorkThread() override
        {
            started = true;
            while (!isStopRequested())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return 0;
        }
        void onThreadEnd() override { (*endHooks)++; }
        std::atomic<bool> started{false};
        std::atomic<int>* endHooks = nullptr;
    };
    std::atomic<int> endHooks{0};
    auto w = std::make_unique<Watcher>();
    w->endHooks = &endHooks;
    ASSERT_TRUE(w->start());
    while (!w->started.load())
        std::this_thread::yield();
    w.reset();   // returns only once the thread has ended
    EXPECT_EQ(endHooks.load(), 1);
}

TEST(SThread, TerminateAsksTheBodyToStop)
{
    Recorder t;
    t.holdBody = true;
    ASSERT_TRUE(t.start());
    t.terminate();
    EXPECT_TRUE(t.isStopRequested());
    EXPECT_TRUE(RunLoop::pumpWhile([&] { return t.isRunning(); }, 1, 10000));
}

TEST(SThread, BaseBodyShowsTheOverrideBoxOncePerStart)
{
    ScriptedPresenter presenter;
    ScopedPresenter scope(presenter);
    Plain t;
    EXPECT_TRUE(t.startAndWait());
    ASSERT_EQ(presenter.callCount(), 1u);
    auto call = presenter.lastCall();
    EXPECT_EQ(call.caption, "Fehler !");
    EXPECT_EQ(call.text, "Sie müssen von SThread ableiten und die Funktion onWorkTread() überschreiben.");
    EXPECT_EQ(call.flags & MB_ICONHAND, MB_ICONHAND);
    EXPECT_TRUE(t.startAndWait());
    EXPECT_EQ(presenter.callCount(), 2u);
}

TEST(SThread, PriorityOnlyForARunningThread)
{
    Recorder t;
    EXPECT_FALSE(t.setPriority(-1));
    t.holdBody = true;
    ASSERT_TRUE(t.start());
    while (t.bodyThread.load() == 0)
        std::this_thread::yield();
    EXPECT_TRUE(t.setPriority(-1)) << "lowering needs no privileges";
    t.holdBody = false;
    t.stop();
}
