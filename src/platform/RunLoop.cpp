#include "RunLoop.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <unistd.h>

namespace platform {
namespace {

constexpr UINT kMinTimerInterval = 10;   // USER_TIMER_MINIMUM
constexpr UINT kMaxTimerInterval = 0x7FFFFFFF;

struct Queue;

// A message sent from another thread, waiting for its answer.
struct SentMessage {
    MSG msg{};
    LRESULT result = 0;
    bool done = false;                 // guarded by the sender's queue mutex
    std::shared_ptr<Queue> sender;
};

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT interval = 0;
    TimerProc proc = nullptr;
    gint64 due = 0;                    // monotonic microseconds
    bool wakes = true;                 // false: fires only when the thread is awake anyway
};

struct Item {
    MSG msg{};
    std::function<void()> task;        // set: run inside the pump instead of returning msg
};

struct Queue {
    ThreadId tid = 0;
    GMainContext* ctx = nullptr;
    std::mutex m;
    std::condition_variable cv;        // senders waiting for answers
    std::deque<Item> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::vector<Timer> timers;
    bool quit = false;
    int quitCode = 0;
    bool alive = true;
    // Counts arrivals (posts, sends, quit, timer changes); WaitMessage sleeps only while no
    // arrival came after the last peek that found nothing.
    uint64_t generation = 0;
    uint64_t emptyPeekGeneration = UINT64_MAX;

    ~Queue()
    {
        if (ctx)
            g_main_context_unref(ctx);
    }
    // Wakes the owner thread wherever it sleeps (a pump in GLib, a send on the condition).
    // The owner itself is awake: its next pump looks at the queue before it sleeps.
    void notify()
    {
        cv.notify_all();
        if (tid != static_cast<ThreadId>(gettid()))
            g_main_context_wakeup(ctx);
    }
};

struct Window {
    WindowHandler handler;
    ThreadId owner = 0;
};

// Process-wide tables. Deliberately never destroyed: threads may still end after main().
struct Registry {
    std::mutex m;
    std::unordered_map<ThreadId, std::shared_ptr<Queue>> queues;
    std::unordered_map<HWND, std::shared_ptr<Window>> windows;
    std::atomic<UINT_PTR> nextTimerId{1};
    std::atomic<MessageTranslator> translator{nullptr};
};

Registry& reg()
{
    static Registry* r = new Registry;
    return *r;
}

void reply(const std::shared_ptr<SentMessage>& s, LRESULT result)
{
    std::shared_ptr<Queue> sender = s->sender;
    {
        std::lock_guard<std::mutex> lk(sender->m);
        s->result = result;
        s->done = true;
    }
    sender->cv.notify_all();
}

// Ends a thread's queue: senders waiting on it get 0, its timers and messages go.
void retire(const std::shared_ptr<Queue>& q)
{
    {
        std::lock_guard<std::mutex> lk(reg().m);
        auto it = reg().queues.find(q->tid);
        if (it != reg().queues.end() && it->second == q)
            reg().queues.erase(it);
    }
    std::deque<std::shared_ptr<SentMessage>> pending;
    {
        std::lock_guard<std::mutex> lk(q->m);
        q->alive = false;
        pending.swap(q->sent);
        q->posted.clear();
        q->timers.clear();
    }
    for (auto& s : pending)
        reply(s, 0);
}

struct QueueHolder {
    std::shared_ptr<Queue> q;
    ~QueueHolder()
    {
        if (q)
            retire(q);
    }
};

thread_local QueueHolder tlsQueue;

ThreadId ownTid()
{
    return static_cast<ThreadId>(gettid());
}

Queue& currentQueue()
{
    if (!tlsQueue.q) {
        auto q = std::make_shared<Queue>();
        q->tid = ownTid();
        q->ctx = q->tid == static_cast<ThreadId>(getpid()) ? g_main_context_ref(g_main_context_default())
                                                           : g_main_context_new();
        {
            std::lock_guard<std::mutex> lk(reg().m);
            reg().queues[q->tid] = q;
        }
        tlsQueue.q = q;
    }
    return *tlsQueue.q;
}

std::shared_ptr<Queue> findQueue(ThreadId tid)
{
    std::lock_guard<std::mutex> lk(reg().m);
    auto it = reg().queues.find(tid);
    return it == reg().queues.end() ? nullptr : it->second;
}

std::shared_ptr<Window> findWindow(HWND hwnd)
{
    std::lock_guard<std::mutex> lk(reg().m);
    auto it = reg().windows.find(hwnd);
    return it == reg().windows.end() ? nullptr : it->second;
}

LRESULT callWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<Window> w = findWindow(hwnd);
    if (!w || !w->handler)
        return 0;
    return w->handler(hwnd, msg, wParam, lParam);
}

gint64 now()
{
    return g_get_monotonic_time();
}

UINT_PTR newTimerId()
{
    UINT_PTR id;
    do {
        id = reg().nextTimerId.fetch_add(1);
    } while (id == 0);
    return id;
}

bool inFilter(const MSG& m, HWND hwnd, UINT first, UINT last)
{
    if (hwnd && m.hwnd != hwnd)
        return false;
    if (first == 0 && last == 0)
        return true;
    return m.message >= first && m.message <= last;
}

// Does the queue hold something a pump would take now? (The quit flag counts only when
// asked: the pumping waits leave it for the main loop and must not wake for it.)
bool hasWork(Queue& q, bool countQuit)
{
    std::lock_guard<std::mutex> lk(q.m);
    if (!q.sent.empty() || !q.posted.empty() || (countQuit && q.quit))
        return true;
    gint64 t = now();
    for (const Timer& tm : q.timers)
        if (tm.due <= t)
            return true;
    return false;
}

// Microseconds until the next timer that wakes the thread is due; -1 when there is none.
gint64 untilNextTimer(Queue& q)
{
    std::lock_guard<std::mutex> lk(q.m);
    gint64 t = now();
    gint64 best = INT64_MAX;
    for (const Timer& tm : q.timers)
        if (tm.wakes)
            best = std::min(best, tm.due - t);
    return best == INT64_MAX ? -1 : std::max<gint64>(best, 0);
}

gboolean removeSource(gpointer)
{
    return G_SOURCE_REMOVE;
}

// How a pump looks at the GLib context: Poll asks the kernel which descriptors are ready
// (one poll without waiting); Ready dispatches only what GLib knows to be ready without
// asking (idle sources, due timeouts, events already read), for a pump that follows a wait
// which has just polled, or that is followed by one.
enum class Look { Poll, Ready };

// One iteration of a GLib context as g_main_context_iteration makes it, with the poll's
// limit in our hands: limitMs < 0 lets only the descriptors and GLib's own timeouts end it,
// 0 does not wait. Look::Ready makes no system call at all. Returns true when something was
// dispatched.
bool iterateContext(GMainContext* ctx, gint64 limitMs, Look look)
{
    if (!g_main_context_acquire(ctx)) {
        // Another thread runs this context: GLib waits for it.
        if (look == Look::Ready || limitMs == 0)
            return g_main_context_iteration(ctx, FALSE);
        GSource* timeout = nullptr;
        if (limitMs > 0) {
            timeout = g_timeout_source_new(static_cast<guint>(std::min<gint64>(limitMs, G_MAXUINT)));
            g_source_set_callback(timeout, removeSource, nullptr, nullptr);
            g_source_attach(timeout, ctx);
        }
        bool dispatched = g_main_context_iteration(ctx, TRUE);
        if (timeout) {
            g_source_destroy(timeout);
            g_source_unref(timeout);
        }
        return dispatched;
    }
    // The descriptors are copied out before the poll and not used after the check: a
    // dispatch that pumps again may reuse the array.
    thread_local std::vector<GPollFD> fds(16);
    gint maxPriority = 0;
    g_main_context_prepare(ctx, &maxPriority);
    gint timeout = -1;
    gint n;
    while ((n = g_main_context_query(ctx, maxPriority, &timeout, fds.data(), gint(fds.size()))) > gint(fds.size()))
        fds.resize(size_t(n));
    for (gint i = 0; i < n; ++i)
        fds[size_t(i)].revents = 0;
    if (look == Look::Poll) {
        if (limitMs >= 0 && (timeout < 0 || timeout > limitMs))
            timeout = static_cast<gint>(std::min<gint64>(limitMs, G_MAXINT));
        if (n > 0 || timeout != 0)
            g_main_context_get_poll_func(ctx)(fds.data(), guint(n), timeout);
    }
    bool ready = g_main_context_check(ctx, maxPriority, fds.data(), n);
    if (ready)
        g_main_context_dispatch(ctx);
    g_main_context_release(ctx);
    return ready;
}

// One iteration of the thread's GLib context that may sleep, at most limitMs long (-1: until
// something wakes it).
void sleepInContext(Queue& q, gint64 limitMs)
{
    iterateContext(q.ctx, limitMs, Look::Poll);
}

// Sleeps in the thread's GLib context until something arrives, a GLib source fires, a timer
// is due or timeoutMs has passed (-1: no limit). True when it slept, that is when GLib's
// descriptors have just been polled and its ready sources run; false when there was work
// at once.
bool waitForWork(Queue& q, gint64 timeoutMs, bool countQuit)
{
    if (hasWork(q, countQuit))
        return false;
    gint64 limitMs = timeoutMs;
    gint64 timerUs = untilNextTimer(q);
    if (timerUs >= 0) {
        gint64 timerMs = (timerUs + 999) / 1000;
        limitMs = limitMs < 0 ? timerMs : std::min(limitMs, timerMs);
    }
    if (limitMs == 0)
        return false;
    sleepInContext(q, limitMs);
    return true;
}

int serviceSentOf(Queue& q)
{
    int n = 0;
    for (;;) {
        std::shared_ptr<SentMessage> s;
        {
            std::lock_guard<std::mutex> lk(q.m);
            if (q.sent.empty())
                break;
            s = q.sent.front();
            q.sent.pop_front();
        }
        LRESULT r = callWindow(s->msg.hwnd, s->msg.message, s->msg.wParam, s->msg.lParam);
        reply(s, r);
        ++n;
    }
    return n;
}

bool pushItem(Queue& q, Item item)
{
    {
        std::lock_guard<std::mutex> lk(q.m);
        if (!q.alive)
            return false;
        q.posted.push_back(std::move(item));
        ++q.generation;
    }
    q.notify();
    return true;
}

MSG makeMsg(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    MSG m{};
    m.hwnd = hwnd;
    m.message = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = RunLoop::tickCount();
    return m;
}

// PeekMessage with the option to leave WM_QUIT where it is; look says how GLib is asked.
bool peekImpl(MSG& out, bool remove, HWND hwnd, UINT first, UINT last, bool takeQuit, Look look = Look::Poll)
{
    Queue& q = currentQueue();
    // Whether this peek handled anything itself (a sent message, a GLib source, a task):
    // its caller never sees that, so the next WaitMessage must not sleep before the caller
    // has looked at its state again.
    bool handled = serviceSentOf(q) > 0;
    handled = iterateContext(q.ctx, 0, look) || handled;
    handled = serviceSentOf(q) > 0 || handled;

    // Posted messages in order; tasks run here as they come up.
    for (;;) {
        std::unique_lock<std::mutex> lk(q.m);
        auto it = q.posted.begin();
        while (it != q.posted.end() && !it->task && !inFilter(it->msg, hwnd, first, last))
            ++it;
        if (it == q.posted.end())
            break;
        if (it->task) {
            std::function<void()> task = std::move(it->task);
            q.posted.erase(it);
            lk.unlock();
            task();
            handled = true;
            continue;
        }
        out = it->msg;
        if (remove)
            q.posted.erase(it);
        return true;
    }

    std::lock_guard<std::mutex> lk(q.m);
    if (takeQuit && q.quit && hwnd == nullptr) {
        out = makeMsg(nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0);
        if (remove)
            q.quit = false;
        return true;
    }
    gint64 t = now();
    Timer* due = nullptr;
    for (Timer& tm : q.timers) {
        if (tm.due > t)
            continue;
        MSG probe = makeMsg(tm.hwnd, WM_TIMER, tm.id, 0);
        if (!inFilter(probe, hwnd, first, last))
            continue;
        if (!due || tm.due < due->due)
            due = &tm;
    }
    if (!due) {
        q.emptyPeekGeneration = handled ? UINT64_MAX : q.generation;
        return false;
    }
    out = makeMsg(due->hwnd, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc));
    if (remove)
        due->due = t + gint64(due->interval) * 1000;
    return true;
}

} // namespace

// ---- Threads and clock ---------------------------------------------------------------------

ThreadId RunLoop::currentThreadId()
{
    return ownTid();
}

ThreadId RunLoop::guiThreadId()
{
    return static_cast<ThreadId>(getpid());
}

bool RunLoop::isGuiThread()
{
    return currentThreadId() == guiThreadId();
}

void RunLoop::attachThread()
{
    currentQueue();
}

GMainContext* RunLoop::context()
{
    return currentQueue().ctx;
}

DWORD RunLoop::tickCount()
{
    return static_cast<DWORD>(static_cast<uint64_t>(g_get_monotonic_time() / 1000));
}

// ---- Windows ---------------------------------------------------------------------------------

bool RunLoop::registerWindow(HWND hwnd, WindowHandler handler, ThreadId owner)
{
    if (!hwnd)
        return false;
    if (owner == 0)
        owner = currentThreadId();
    if (owner == currentThreadId())
        currentQueue();   // the window can take messages at once
    auto w = std::make_shared<Window>();
    w->handler = std::move(handler);
    w->owner = owner;
    std::lock_guard<std::mutex> lk(reg().m);
    return reg().windows.emplace(hwnd, std::move(w)).second;
}

void RunLoop::unregisterWindow(HWND hwnd)
{
    std::shared_ptr<Window> w;
    {
        std::lock_guard<std::mutex> lk(reg().m);
        auto it = reg().windows.find(hwnd);
        if (it == reg().windows.end())
            return;
        w = it->second;
        reg().windows.erase(it);
    }
    if (auto q = findQueue(w->owner)) {
        std::lock_guard<std::mutex> lk(q->m);
        std::erase_if(q->timers, [hwnd](const Timer& t) { return t.hwnd == hwnd; });
        std::erase_if(q->posted, [hwnd](const Item& i) { return !i.task && i.msg.hwnd == hwnd; });
    }
}

bool RunLoop::isWindow(HWND hwnd)
{
    return hwnd && findWindow(hwnd) != nullptr;
}

ThreadId RunLoop::windowThread(HWND hwnd)
{
    auto w = findWindow(hwnd);
    return w ? w->owner : 0;
}

// ---- Messages ----------------------------------------------------------------------------------

bool RunLoop::post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!hwnd)
        return pushItem(currentQueue(), Item{makeMsg(nullptr, msg, wParam, lParam), {}});
    auto w = findWindow(hwnd);
    if (!w)
        return false;
    auto q = findQueue(w->owner);
    if (!q)
        return false;
    return pushItem(*q, Item{makeMsg(hwnd, msg, wParam, lParam), {}});
}

bool RunLoop::postThread(ThreadId thread, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto q = findQueue(thread);
    if (!q)
        return false;
    return pushItem(*q, Item{makeMsg(nullptr, msg, wParam, lParam), {}});
}

bool RunLoop::postTask(ThreadId thread, std::function<void()> task)
{
    if (!task)
        return false;
    std::shared_ptr<Queue> q;
    if (thread == currentThreadId()) {
        currentQueue();
        q = tlsQueue.q;
    } else {
        q = findQueue(thread);
    }
    if (!q)
        return false;
    return pushItem(*q, Item{MSG{}, std::move(task)});
}

LRESULT RunLoop::send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto w = findWindow(hwnd);
    if (!w)
        return 0;
    if (w->owner == currentThreadId())
        return w->handler ? w->handler(hwnd, msg, wParam, lParam) : 0;

    auto target = findQueue(w->owner);
    if (!target)
        return 0;
    Queue& me = currentQueue();
    auto s = std::make_shared<SentMessage>();
    s->msg = makeMsg(hwnd, msg, wParam, lParam);
    s->sender = tlsQueue.q;
    {
        std::lock_guard<std::mutex> lk(target->m);
        if (!target->alive)
            return 0;
        target->sent.push_back(s);
        ++target->generation;
    }
    target->notify();

    // Wait for the answer; messages sent to us meanwhile are handled, nothing else.
    for (;;) {
        serviceSentOf(me);
        std::unique_lock<std::mutex> lk(me.m);
        if (s->done)
            return s->result;
        me.cv.wait(lk, [&] { return s->done || !me.sent.empty(); });
        if (s->done)
            return s->result;
    }
}

void RunLoop::postQuit(int exitCode)
{
    Queue& q = currentQueue();
    {
        std::lock_guard<std::mutex> lk(q.m);
        q.quit = true;
        q.quitCode = exitCode;
        ++q.generation;
    }
    q.notify();
}

bool RunLoop::peek(MSG& out, bool remove, HWND hwnd, UINT first, UINT last)
{
    return peekImpl(out, remove, hwnd, first, last, true);
}

int RunLoop::get(MSG& out)
{
    Queue& q = currentQueue();
    Look look = Look::Poll;
    for (;;) {
        if (peekImpl(out, true, nullptr, 0, 0, true, look))
            return out.message == WM_QUIT ? 0 : 1;
        // A wait that slept has just polled GLib's descriptors and run what was ready.
        look = waitForWork(q, -1, true) ? Look::Ready : Look::Poll;
    }
}

LRESULT RunLoop::dispatch(const MSG& msg)
{
    if (msg.message == WM_TIMER && msg.lParam != 0) {
        // Only a timer that is still alive with this procedure is called: a stale or forged
        // WM_TIMER must not jump to an arbitrary address.
        auto proc = reinterpret_cast<TimerProc>(msg.lParam);
        Queue& q = currentQueue();
        bool live = false;
        {
            std::lock_guard<std::mutex> lk(q.m);
            for (const Timer& t : q.timers)
                if (t.hwnd == msg.hwnd && t.id == msg.wParam && t.proc == proc)
                    live = true;
        }
        if (live)
            proc(msg.hwnd, WM_TIMER, msg.wParam, tickCount());
        return 0;
    }
    if (!msg.hwnd)
        return 0;
    return callWindow(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

bool RunLoop::translate(const MSG& msg)
{
    MessageTranslator t = reg().translator.load();
    return t ? t(msg) : false;
}

void RunLoop::setTranslator(MessageTranslator translator)
{
    reg().translator.store(translator);
}

void RunLoop::waitMessage()
{
    Queue& q = currentQueue();
    if (serviceSentOf(q) > 0)
        return;
    gint64 limitMs = -1;
    {
        std::lock_guard<std::mutex> lk(q.m);
        if (q.generation != q.emptyPeekGeneration || !q.sent.empty())
            return;
        // Timers that were already due at the last peek were left by its filter: only a
        // timer that becomes due later is news.
        gint64 t = now();
        for (const Timer& tm : q.timers)
            if (tm.wakes && tm.due > t) {
                gint64 ms = (tm.due - t + 999) / 1000;
                limitMs = limitMs < 0 ? ms : std::min(limitMs, ms);
            }
    }
    sleepInContext(q, limitMs);
}

// ---- Timers --------------------------------------------------------------------------------------

UINT_PTR RunLoop::setTimer(HWND hwnd, UINT_PTR id, UINT milliseconds, TimerProc proc)
{
    UINT interval = std::clamp(milliseconds, kMinTimerInterval, kMaxTimerInterval);
    std::shared_ptr<Queue> q;
    if (hwnd) {
        auto w = findWindow(hwnd);
        if (!w)
            return 0;
        q = findQueue(w->owner);
        if (!q)
            return 0;
    } else {
        currentQueue();
        q = tlsQueue.q;
    }
    UINT_PTR result;
    {
        std::lock_guard<std::mutex> lk(q->m);
        auto it = std::find_if(q->timers.begin(), q->timers.end(), [&](const Timer& t) {
            return t.hwnd == hwnd && t.id == id && (hwnd || id != 0);
        });
        if (it == q->timers.end()) {
            Timer t;
            t.hwnd = hwnd;
            t.id = hwnd ? id : newTimerId();
            q->timers.push_back(t);
            it = q->timers.end() - 1;
        }
        it->interval = interval;
        it->proc = proc;
        it->due = now() + gint64(interval) * 1000;
        result = hwnd ? (id ? id : 1) : it->id;
        ++q->generation;
    }
    q->notify();
    return result;
}

bool RunLoop::setTimerWakes(HWND hwnd, UINT_PTR id, bool wakes)
{
    std::shared_ptr<Queue> q;
    if (hwnd) {
        auto w = findWindow(hwnd);
        if (!w)
            return false;
        q = findQueue(w->owner);
    } else {
        currentQueue();
        q = tlsQueue.q;
    }
    if (!q)
        return false;
    {
        std::lock_guard<std::mutex> lk(q->m);
        auto it = std::find_if(q->timers.begin(), q->timers.end(),
                               [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
        if (it == q->timers.end())
            return false;
        if (it->wakes == wakes)
            return true;
        it->wakes = wakes;
        ++q->generation;
    }
    // A sleeping owner learns of a timer that now ends its sleep.
    q->notify();
    return true;
}

bool RunLoop::killTimer(HWND hwnd, UINT_PTR id)
{
    std::vector<std::shared_ptr<Queue>> queues;
    if (hwnd) {
        auto w = findWindow(hwnd);
        if (!w)
            return false;
        if (auto q = findQueue(w->owner))
            queues.push_back(q);
    } else {
        // Thread timer ids are unique in the process: the caller's queue first, then all.
        currentQueue();
        queues.push_back(tlsQueue.q);
        std::lock_guard<std::mutex> lk(reg().m);
        for (auto& [tid, q] : reg().queues)
            if (q != tlsQueue.q)
                queues.push_back(q);
    }
    for (auto& q : queues) {
        std::lock_guard<std::mutex> lk(q->m);
        auto it = std::find_if(q->timers.begin(), q->timers.end(),
                               [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
        if (it != q->timers.end()) {
            q->timers.erase(it);
            return true;
        }
    }
    return false;
}

// ---- Pumping waits -----------------------------------------------------------------------------------

int RunLoop::pumpPending(int maxMessages)
{
    int n = 0;
    MSG m;
    while (n < maxMessages && peekImpl(m, true, nullptr, 0, 0, false)) {
        translate(m);
        dispatch(m);
        ++n;
    }
    if (n == 0)
        serviceSentOf(currentQueue());
    return n;
}

namespace {

// pumpPending for the pumping waits: GLib is looked at first as given, then, between the
// messages, only for what it knows to be ready; a descriptor that turns ready meanwhile ends
// the wait that follows at once.
void pumpWaiting(Queue& q, Look first)
{
    MSG m;
    Look look = first;
    for (int n = 0; n < 100 && peekImpl(m, true, nullptr, 0, 0, false, look); ++n) {
        RunLoop::translate(m);
        RunLoop::dispatch(m);
        look = Look::Ready;
    }
    serviceSentOf(q);
}

// Each round: GLib's ready sources and the queue are handled, then goOn() is asked, then the
// thread sleeps until something wakes it, its step ends or a timer is due.
bool pumpLoop(const std::function<bool()>& goOn, unsigned stepMs, int timeoutMs, bool pumpFirst)
{
    Queue& q = currentQueue();
    gint64 start = now();
    if (pumpFirst)
        pumpWaiting(q, Look::Poll);
    // Whether the last round asked the kernel (without a pump of our own, the caller's did).
    bool polled = true;
    for (;;) {
        if (!goOn())
            return true;
        gint64 wait = stepMs == RunLoop::kUntilWoken ? -1 : gint64(stepMs);
        if (timeoutMs >= 0) {
            gint64 left = gint64(timeoutMs) - (now() - start) / 1000;
            if (left <= 0)
                return false;
            wait = wait < 0 ? left : std::min(wait, left);
        }
        const bool slept = waitForWork(q, wait, false);
        // Work that was there without a sleep is handled without asking the kernel again,
        // unless the round before did not ask either: GLib's descriptors are never left
        // unpolled while messages keep coming.
        const Look look = slept || polled ? Look::Ready : Look::Poll;
        pumpWaiting(q, look);
        polled = slept || look == Look::Poll;
    }
}

} // namespace

bool RunLoop::pumpWhile(const std::function<bool()>& goOn, unsigned stepMs, int timeoutMs)
{
    return pumpLoop(goOn, stepMs, timeoutMs, true);
}

bool RunLoop::sleepWhile(const std::function<bool()>& goOn, unsigned stepMs, int timeoutMs)
{
    return pumpLoop(goOn, stepMs, timeoutMs, false);
}

void RunLoop::pumpFor(unsigned milliseconds)
{
    pumpWhile([] { return true; }, milliseconds ? milliseconds : 1, static_cast<int>(milliseconds));
}

int RunLoop::serviceSent()
{
    return serviceSentOf(currentQueue());
}

void RunLoop::waitServicingSent(const std::function<bool()>& goOn, unsigned stepMs)
{
    Queue& q = currentQueue();
    auto step = std::chrono::milliseconds(stepMs ? stepMs : 1);
    for (;;) {
        serviceSentOf(q);
        if (!goOn())
            return;
        std::unique_lock<std::mutex> lk(q.m);
        q.cv.wait_for(lk, step, [&] { return !q.sent.empty(); });
    }
}

void RunLoop::wake(ThreadId thread)
{
    if (auto q = findQueue(thread))
        q->notify();
}

} // namespace platform
