// Events: delivery in registration order until one handler takes it, results written back,
// and handlers that leave their managers when destroyed.
#include "SEvent.h"
#include "SEventHandler.h"
#include "SEventManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Serves one target/kind pair, following the handler conventions; logs every call.
class PairHandler : public SEventHandler {
public:
    // The log is held by reference and shared between handlers, so a test has to declare it before
    // them.
    PairHandler(std::string name, int target, int kind, std::vector<std::string>& log)
        : name(std::move(name)), target(target), kind(kind), log(log) {}
    int onEvent(SEvent* e) override
    {
        // Logged before the check, so the log shows who was asked and not just who took the event.
        log.push_back(name);
        if (e->target != target || e->kind != kind)
            return 0;
        // The sender's own record is changed: kind becomes 1 and result names the taker.
        e->kind = 1;
        e->result = SString(name.c_str());
        return 1;
    }
    std::string name;
    int target;
    int kind;
    std::vector<std::string>& log;
};

// Changes the record but does not take it.
class Meddler : public SEventHandler {
public:
    int onEvent(SEvent* e) override
    {
        e->text2 = SString("seen");
        return 0;
    }
};

} // namespace

TEST(SEventManager, DeliversInRegistrationOrderUntilOneTakesIt)
{
    std::vector<std::string> log;
    PairHandler config("config", 90000, 10000, log);
    PairHandler worker("worker", 90000, 20000, log);
    PairHandler second("second", 90000, 20000, log);
    Meddler meddler;
    SEventManager manager;
    // The meddler comes first, so its text2 is already in the record when worker takes the event.
    EXPECT_EQ(manager.addHandler(&meddler), 0);
    manager.addHandler(&config);
    manager.addHandler(&worker);
    manager.addHandler(&second);

    SEvent e;
    e.target = 90000;
    e.kind = 20000;
    EXPECT_EQ(manager.sendEvent(&e), 1);
    // second serves the same pair as worker, so its absence shows that delivery stopped there.
    EXPECT_EQ(log, (std::vector<std::string>{"config", "worker"})) << "second never sees it";
    EXPECT_EQ(e.kind, 1);
    EXPECT_STREQ(e.result.c_str(), "worker");
    EXPECT_STREQ(e.text2.c_str(), "seen") << "later handlers receive the changed record";

    SEvent nobody;
    nobody.target = 1;
    nobody.kind = 42;
    EXPECT_EQ(manager.sendEvent(&nobody), 0);
    // An event nobody takes keeps its kind and an empty result, although the meddler has been
    // asked and has written text2.
    EXPECT_EQ(nobody.kind, 42);
    EXPECT_TRUE(nobody.result.isEmpty());
}

TEST(SEventManager, IdRestrictsTargetsAndAsyncReachesNobody)
{
    std::vector<std::string> log;
    PairHandler h("h", 7, 1, log);
    SEventManager manager;
    manager.addHandler(&h);
    SEvent e;
    e.kind = 1;

    // From here on another target is turned away before any handler is asked, which the empty log
    // shows.
    manager.id = 7;
    e.target = 8;
    EXPECT_EQ(manager.sendEvent(&e), 0);
    EXPECT_TRUE(log.empty());
    e.target = 7;
    EXPECT_EQ(manager.sendEvent(&e), 1);

    SEvent async;
    async.async = 1;
    async.target = 7;
    async.kind = 1;
    log.clear();
    // An asynchronous event gives 1 without a handler being called, so this result does not prove
    // that anyone took it.
    EXPECT_EQ(manager.sendEvent(&async), 1);
    EXPECT_TRUE(log.empty());

    SEventManager empty;
    SEvent any;
    any.kind = 5;
    EXPECT_EQ(empty.sendEvent(&any), 0);
    EXPECT_EQ(any.kind, 5);
}

TEST(SEventManager, HandlerAddedTwiceIsAskedTwiceAndRemovedTwice)
{
    std::vector<std::string> log;
    PairHandler h("h", 1, 1, log);
    SEventManager manager;
    manager.addHandler(&h);
    manager.addHandler(&h);
    SEvent e;
    // The target does not match, so the handler refuses both times; had it taken the event,
    // delivery would have ended after one entry.
    e.target = 2;
    manager.sendEvent(&e);
    EXPECT_EQ(log.size(), 2u);
    manager.removeHandler(&h);
    // A single removal takes out both registrations.
    EXPECT_EQ(manager.getHandlerCount(), 0);
}

TEST(SEventManager, DestroyedHandlerIsNeverCalled)
{
    std::vector<std::string> log;
    PairHandler keeper("keeper", 1, 1, log);
    SEventManager a;
    SEventManager b;
    {
        PairHandler gone("gone", 1, 1, log);
        // gone stands before keeper and would match the event, so it would be the one to take it
        // if its destruction left it registered.
        a.addHandler(&gone);
        a.addHandler(&keeper);
        b.addHandler(&gone);
    }
    EXPECT_EQ(a.getHandlerCount(), 1);
    EXPECT_EQ(b.getHandlerCount(), 0);
    SEvent e;
    e.target = 1;
    e.kind = 1;
    EXPECT_EQ(a.sendEvent(&e), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"keeper"}));
}

TEST(SEventManager, ManagerDestroyedBeforeItsHandlersIsForgotten)
{
    std::vector<std::string> log;
    // Held by pointer so that it can be destroyed after the manager; the test passes if that does
    // not crash.
    auto handler = std::make_unique<PairHandler>("h", 1, 1, log);
    {
        SEventManager manager;
        manager.addHandler(handler.get());
    }
    handler.reset();   // must not touch the dead manager
    SUCCEED();
}

namespace {

// Runs a piece of code when asked, then passes the event on.
class ActionHandler : public SEventHandler {
public:
    ActionHandler(std::string name, std::vector<std::string>& log) : name(std::move(name)), log(log) {}
    int onEvent(SEvent*) override
    {
        log.push_back(name);
        // Handlers without an action are normal here, and calling an empty std::function would
        // throw.
        if (action)
            action();
        // Never takes the event, so delivery goes through the whole list and the log shows its
        // full order.
        return 0;
    }
    std::string name;
    std::vector<std::string>& log;
    std::function<void()> action;
};

} // namespace

TEST(SEventManager, HandlersChangedDuringDeliveryAffectTheNextEvent)
{
    struct Case {
        const char* what;
        // What the first handler does to the manager during the first event.
        std::function<void(SEventManager&, ActionHandler&, ActionHandler&, ActionHandler&)> change;
        std::vector<std::string> first;
        std::vector<std::string> second;
    };
    // A removal counts at once and an addition from the next event on. When a removes b, b is
    // skipped in the same delivery; when a adds b again, the first event still gives a, b, c and
    // the second a, b, c, b.
    const Case cases[] = {
        {"removes itself", [](SEventManager& m, ActionHandler& a, ActionHandler&, ActionHandler&) { m.removeHandler(&a); },
         {"a", "b", "c"}, {"b", "c"}},
        {"removes the next one", [](SEventManager& m, ActionHandler&, ActionHandler& b, ActionHandler&) { m.removeHandler(&b); },
         {"a", "c"}, {"a", "c"}},
        {"adds one", [](SEventManager& m, ActionHandler&, ActionHandler& b, ActionHandler&) { m.addHandler(&b); },
         {"a", "b", "c"}, {"a", "b", "c", "b"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> log;
        ActionHandler a("a", log), b("b", log), cc("c", log);
        SEventManager manager;
        manager.addHandler(&a);
        manager.addHandler(&b);
        manager.addHandler(&cc);
        bool once = true;
        a.action = [&] {
            // Runs inside sendEvent on the same thread, so a handler removing itself must not wait
            // for its own call to end.
            if (once)
                c.change(manager, a, b, cc);
            // Without this the second event would make the change again.
            once = false;
        };
        SEvent e;
        EXPECT_EQ(manager.sendEvent(&e), 0);
        EXPECT_EQ(log, c.first) << c.what;
        log.clear();
        EXPECT_EQ(manager.sendEvent(&e), 0);
        EXPECT_EQ(log, c.second) << c.what;
    }
}

TEST(SEventManager, HandlersAddedAndRemovedOnAnotherThreadWhileSending)
{
    // Written only on the sending thread, so it needs no lock.
    std::vector<std::string> log;
    PairHandler taker("taker", 1, 1, log);
    SEventManager manager;
    manager.addHandler(&taker);
    std::atomic<bool> done{false};
    std::thread changer([&] {
        while (!done.load()) {
            // Handlers that come and go, and die while registered.
            SEventHandler passing;
            manager.addHandler(&passing);
            manager.removeHandler(&passing);
            // Left registered when its scope ends, so its destructor has to take it out while the
            // other thread may be sending.
            SEventHandler dying;
            manager.addHandler(&dying);
        }
    });
    int taken = 0;
    for (int i = 0; i < 2000; ++i) {
        SEvent e;
        e.target = 1;
        e.kind = 1;
        // taker was registered first and matches every event, so each of the 2000 sends must give
        // exactly 1, whatever comes and goes behind it.
        taken += manager.sendEvent(&e);
    }
    // Must come before the join, or the other thread would loop for ever.
    done = true;
    changer.join();
    EXPECT_EQ(taken, 2000);
    EXPECT_EQ(manager.getHandlerCount(), 1);
}

TEST(SEventManager, RemovalWaitsForACallUnderWayOnAnotherThread)
{
    struct SlowHandler : SEventHandler {
        int onEvent(SEvent*) override
        {
            inside = true;
            while (!release.load())
                std::this_thread::yield();
            ended = true;
            return 1;
        }
        std::atomic<bool> inside{false};
        std::atomic<bool> release{false};
        std::atomic<bool> ended{false};
    };
    SlowHandler slow;
    SEventManager manager;
    manager.addHandler(&slow);
    std::thread sender([&] {
        SEvent e;
        manager.sendEvent(&e);
    });
    // Removal must start while the handler is running; before that there would be no call to wait
    // for.
    while (!slow.inside.load())
        std::this_thread::yield();
    // A third thread is needed because this one is held in removeHandler until the handler
    // returns.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        slow.release = true;
    });
    manager.removeHandler(&slow);
    // Without the wait removeHandler would come back well before the release 20 ms later, and
    // ended would still be false. The wait is what lets a handler be destroyed right after its
    // removal.
    EXPECT_TRUE(slow.ended.load());
    sender.join();
    releaser.join();
}

TEST(SEvent, NewEventIsZeroed)
{
    SEvent e;
    EXPECT_EQ(e.async, 0);
    EXPECT_EQ(e.target, 0);
    EXPECT_EQ(e.kind, 0);
    EXPECT_EQ(e.number, 0);
    EXPECT_EQ(e.number2, 0);
    EXPECT_TRUE(e.text.isEmpty() && e.text2.isEmpty() && e.result.isEmpty());
    EXPECT_EQ(e.point.x, 0);
    EXPECT_EQ(e.data[3], 0);
    int target = 0;
    // number has to be as wide as a pointer, or the address would not survive the way back.
    e.number = reinterpret_cast<intptr_t>(&target);   // a pointer fits
    EXPECT_EQ(reinterpret_cast<int*>(e.number), &target);
}
