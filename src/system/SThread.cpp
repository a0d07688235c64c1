#include "SThread.h"

#include "SError.h"

#include <algorithm>
#include <cerrno>

#include <sys/resource.h>
#include <unistd.h>

SThread::SThread() = default;

SThread::~SThread()
{
    if (worker.joinable() && worker.get_id() == std::this_thread::get_id()) {
        // Destroyed by its own body: nobody can wait for this thread.
        worker.detach();
        return;
    }
    stop();
}

int SThread::onWorkThread()
{
    // cp1252 text: "\xFC" is 'ü'.
    SError::instance().messageBox(
        "Sie m\xFC" "ssen von SThread ableiten und die Funktion onWorkTread() \xFC" "berschreiben.", 0, SError::kCaption,
        MB_ICONHAND);
    return 0;
}

void SThread::onThreadEnd() {}

void SThread::threadProc(SThread* self)
{
    self->threadTid.store(static_cast<int>(gettid()));
    self->onWorkThread();
    self->onThreadEnd();
    platform::ThreadId waiter = self->starter.load();
    // Last touch of the object: once cleared, the owner may destroy it.
    self->running.store(false);
    if (waiter)
        platform::RunLoop::wake(waiter);
}

void SThread::joinFinished()
{
    if (worker.joinable() && !running.load())
        worker.join();
}

bool SThread::start()
{
    if (running.load())
        return false;
    joinFinished();
    stopRequested.store(false);
    threadTid.store(0);
    starter.store(platform::RunLoop::currentThreadId());
    running.store(true);
    try {
        worker = std::thread(&SThread::threadProc, this);
    } catch (const std::system_error&) {
        running.store(false);
        return false;
    }
    return true;
}

bool SThread::startAndWait()
{
    if (!start())
        return false;
    // The thread's end wakes its starter, this thread: no clock is needed.
    platform::RunLoop::pumpWhile([this] { return isRunning(); }, platform::RunLoop::kUntilWoken);
    joinFinished();
    return true;
}

void SThread::terminate()
{
    requestStop();
}

bool SThread::setPriority(int priority)
{
    int tid = threadTid.load();
    if (!running.load() || tid == 0)
        return false;
    // Offsets from the process's own nice value, as Win32 priorities are relative to the
    // process's priority class.
    int offset;
    if (priority <= -15)
        offset = 19;        // idle
    else if (priority >= 15)
        offset = -20;       // time critical
    else if (priority <= -2)
        offset = 10;
    else if (priority == -1)
        offset = 5;
    else if (priority == 0)
        offset = 0;
    else if (priority == 1)
        offset = -5;
    else
        offset = -10;
    errno = 0;
    int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    if (base == -1 && errno != 0)
        base = 0;
    int nice = std::clamp(base + offset, -20, 19);
    return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0;
}

void SThread::stop()
{
    if (running.load()) {
        requestStop();
        platform::RunLoop::waitServicingSent([this] { return isRunning(); }, 1);
    }
    if (worker.joinable())
        worker.join();
}
