#pragma once
// The run loop in place of the Win32 message queues.
//
// Every thread that uses it gets its own queue: posted messages (HWND, message, wParam,
// lParam), messages sent to it from other threads, thread and window timers and the quit
// flag. The GUI thread (the process's main thread) pumps the default GLib main context, so
// GTK and WebKit run inside the same pumps; other threads get a context of their own that
// serves only for sleeping and waking. Nothing here needs a display.
//
// Windows are not built here: a window core registers a handler per window handle
// (registerWindow) with the thread that owns it; posted and sent messages for that handle
// are delivered to the handler on its owner thread.
//
// Rules the callers rely on:
//  - A message sent to a window of another thread blocks the sender until the owner thread
//    has handled it. The owner handles sent messages inside every pump (peek, get,
//    pumpPending, the pumping waits, waitMessage); the sender meanwhile handles messages
//    sent to itself, so two threads sending to each other do not deadlock.
//  - Timers fire only while their thread pumps; a WM_TIMER is made when a timer is due and
//    the queue is read, so a killed timer never fires again. Thread timer ids are never 0.
//  - The pumping waits sleep in the kernel between iterations (never a busy spin) and wake
//    early when a message arrives. A sleep asks the kernel once (one poll on GLib's
//    descriptors); the pump after it handles what that poll found without asking again.
#include "WinTypes.h"

#include <functional>

typedef struct _GMainContext GMainContext;

namespace platform {

using ThreadId = DWORD;
// Window procedure of a registered window.
using WindowHandler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;
// Timer procedure as Win32 calls it: (window or 0, WM_TIMER, timer id, tick count).
using TimerProc = void (*)(HWND, UINT, UINT_PTR, DWORD);
// Keyboard translation hook (TranslateMessage); returns true when it produced a message.
using MessageTranslator = bool (*)(const MSG&);

class RunLoop {
public:
    // ---- Threads and clock --------------------------------------------------------------
    // Kernel id of the calling thread (never 0).
    static ThreadId currentThreadId();
    // The GUI thread is the process's main thread.
    static ThreadId guiThreadId();
    static bool isGuiThread();
    // Creates the calling thread's queue now, so other threads can post to it at once.
    static void attachThread();
    // The GLib context pumped by the calling thread (the default context on the GUI thread).
    static GMainContext* context();
    // Milliseconds of a monotonic clock (wraps like GetTickCount).
    static DWORD tickCount();

    // ---- Windows --------------------------------------------------------------------------
    // Registers the handler for a window handle, owned by the given thread (0: the caller).
    // False for a null handle or one already registered.
    static bool registerWindow(HWND hwnd, WindowHandler handler, ThreadId owner = 0);
    // Forgets the window and kills its timers; messages still queued for it are dropped.
    static void unregisterWindow(HWND hwnd);
    static bool isWindow(HWND hwnd);
    // Owner thread of a registered window; 0 when unknown.
    static ThreadId windowThread(HWND hwnd);

    // ---- Messages ---------------------------------------------------------------------------
    // Queues a message for the window's owner thread; hwnd 0 posts a thread message to the
    // caller. False when the window is unknown or its thread is gone.
    static bool post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    // Thread message (hwnd 0) to a thread that has a queue; false otherwise.
    static bool postThread(ThreadId thread, UINT msg, WPARAM wParam, LPARAM lParam);
    // Runs the function on the thread inside its next pump, in order with posted messages.
    static bool postTask(ThreadId thread, std::function<void()> task);
    // Calls the window's handler on its owner thread and returns its result: directly when
    // the caller owns the window, otherwise through the owner's queue, waiting for the
    // answer. 0 when the window is unknown or its thread ends before answering.
    static LRESULT send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    // Marks WM_QUIT (wParam = exit code) for the calling thread's queue.
    static void postQuit(int exitCode);

    // Takes the next message without waiting (PeekMessage): sent messages are handled first,
    // then the GLib context is iterated once without blocking, then posted messages come in
    // order, then WM_QUIT, then due timers. hwnd, first and last filter as in Win32
    // (0, 0, 0: everything). False when there is none.
    static bool peek(MSG& out, bool remove = true, HWND hwnd = nullptr, UINT first = 0,
                     UINT last = 0);
    // Waits for the next message (GetMessage): returns 0 for WM_QUIT, else 1.
    static int get(MSG& out);
    // Delivers a message: WM_TIMER with a timer procedure calls it (only for a live timer);
    // a window message goes to the window's handler; a thread message goes nowhere.
    static LRESULT dispatch(const MSG& msg);
    // TranslateMessage: hands the message to the installed translator, if any.
    static bool translate(const MSG& msg);
    static void setTranslator(MessageTranslator translator);
    // WaitMessage: returns at once when something arrived since the last peek that found
    // nothing, or when that peek handled something itself (a sent message, a task, a GLib
    // event: the caller's state may have changed); otherwise sleeps until a message
    // arrives, a timer falls due or a GLib event is handled. Messages left by a filtered
    // peek do not wake it.
    static void waitMessage();

    // ---- Timers -----------------------------------------------------------------------------
    // SetTimer. hwnd 0: a thread timer of the calling thread; an id of one of its live thread
    // timers resets that timer, any other id makes a new timer with a fresh id (never 0).
    // With a window: the window's timer with the given id is (re)started on its owner
    // thread. Intervals below 10 ms are raised to 10 ms. Returns the id, 0 on failure.
    static UINT_PTR setTimer(HWND hwnd, UINT_PTR id, UINT milliseconds, TimerProc proc);
    // KillTimer; true when the timer existed.
    static bool killTimer(HWND hwnd, UINT_PTR id);
    // Whether the timer ends its thread's sleep (new timers do). One that does not still
    // fires whenever it is due and the thread pumps for another reason, so a tick with
    // nothing to do keeps no idle thread awake. False when there is no such timer.
    static bool setTimerWakes(HWND hwnd, UINT_PTR id, bool wakes);

    // ---- Pumping waits ----------------------------------------------------------------------
    // Handles what is waiting now (sent messages, tasks, posted messages, due timers, GLib
    // events), at most maxMessages posted messages and timers; never blocks. WM_QUIT is left
    // in the queue for the main loop. Returns how many messages were dispatched.
    static int pumpPending(int maxMessages = 100);
    // A step for the pumping waits: no clock, only what wakes the thread ends its sleep (a
    // message, a send, wake(), a GLib source, a due timer). For a condition that only such
    // an event can turn false.
    static constexpr unsigned kUntilWoken = 0;
    // Pumps while goOn() is true, sleeping up to stepMs between checks (woken early by new
    // messages, GLib sources and due timers); timeoutMs < 0 waits without limit. Every round
    // first runs what GLib has ready and what the queue holds, then asks goOn(), then
    // sleeps. True when goOn() turned false, false on time-out.
    static bool pumpWhile(const std::function<bool()>& goOn, unsigned stepMs = 5,
                          int timeoutMs = -1);
    // The same for a caller that has just pumped and found goOn() true: the first round
    // skips the pump and goes to goOn() and the sleep, whose look at GLib runs what is ready.
    static bool sleepWhile(const std::function<bool()>& goOn, unsigned stepMs = 5,
                           int timeoutMs = -1);
    // Pumps for the given time, sleeping whenever there is nothing to do.
    static void pumpFor(unsigned milliseconds);
    // Handles only the messages other threads have sent to the caller (a thread that must
    // not dispatch anything else, but must not leave a sender blocked).
    static int serviceSent();
    // Sleeps without pumping anything but sent messages until goOn() turns false, checking
    // every stepMs.
    static void waitServicingSent(const std::function<bool()>& goOn, unsigned stepMs = 1);
    // Wakes the thread if it sleeps in a pump, so it checks its wait condition at once.
    static void wake(ThreadId thread);
};

} // namespace platform
