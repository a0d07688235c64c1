#pragma once
// SThread: base of every worker thread. A class derives from it and overrides
// onWorkThread (the body) and, if it wants, onThreadEnd (run on the new thread right
// after the body). One thread per object at a time.
//
// On this platform a thread cannot be killed safely. Instead an object asks its body to
// stop (requestStop; the body polls isStopRequested), and destroying an object whose thread
// still runs asks it to stop and waits for its end. Note that by then the derived part of
// the object is already destroyed: a class whose body uses its own members stops its
// thread in its own destructor (stop()).

#include "RunLoop.h"
#include "SString.h"

#include <atomic>
#include <thread>

class SThread {
public:
    SThread();
    SThread(const SThread&) = delete;
    SThread& operator=(const SThread&) = delete;
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SThread"; }
    // Asks a running thread to stop and waits for its end (see above).
    virtual ~SThread();

    // The thread body, run on the new thread. The base shows the error box that says the
    // class must override it.
    virtual int onWorkThread();
    // Runs on the new thread after the body; empty here.
    virtual void onThreadEnd();

    // Starts the thread; false when none could be created or one is still running.
    bool start();
    // True from start until the body and the end hook have returned.
    bool isRunning() const { return running.load(); }
    // start, then pumps the caller's messages (sleeping between checks) until the thread
    // has ended. Returns the result of start.
    bool startAndWait();
    // Asks the body to stop; the thread cannot be killed here, so it ends when the body
    // returns (isRunning stays true until then).
    void terminate();
    // Maps the Win32 thread priority (-15, -2 .. 2, 15) onto the thread's nice value,
    // relative to the process's own.
    // False when no thread runs or the system refuses (raising needs privileges).
    bool setPriority(int priority);

    // True when called on this object's thread.
    bool isWorkThread() const { return worker.get_id() == std::this_thread::get_id(); }
    void requestStop() { stopRequested.store(true); }
    bool isStopRequested() const { return stopRequested.load(); }
    // Asks the thread to stop and waits for its end, answering messages other threads
    // send to the caller meanwhile (so a body waiting in a send cannot deadlock us).
    void stop();

private:
    static void threadProc(SThread* self);
    void joinFinished();

    std::atomic<bool> running{false};        // the "handle": set by start, cleared by the thread
    std::atomic<bool> stopRequested{false};
    std::atomic<int> threadTid{0};           // kernel id of the running thread
    std::atomic<platform::ThreadId> starter{0};   // woken when the thread ends
    std::thread worker;
};
