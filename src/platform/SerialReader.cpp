/*
 * Reads bytes from a duplicated descriptor on a background thread and hands them one at a time to
 * a handler. start builds a shared State and launches run on it; stop sets a flag, writes to the
 * wake pipe and waits for the thread up to a limit, and join waits without limit for threads left
 * over. The thread holds its own reference to State, so it can outlive the reader object. m_lock
 * guards the reader's members, while gate and endLock in State order the handler and the end
 * signal between threads.
 */
#include "SerialReader.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <unistd.h>

namespace platform {

struct SerialReader::State {
    int fd = -1;
    // run polls wake[0] and stop writes wake[1]; -1 marks an end that was never opened, so the
    // destructor skips it.
    int wake[2] = {-1, -1};
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};
    // Held while the byte handler runs; a stop that times out takes it to switch the
    // handler off for good.
    std::mutex gate;
    // Guarded by gate; once true, neither onByte nor onEnd is called again, even if the thread
    // wakes up later.
    bool disabled = false;
    std::mutex endLock;
    std::condition_variable endSignal;
    ByteHandler onByte;
    EndHandler onEnd;

    // Runs when the last reference goes, which keeps the descriptors open for as long as run may
    // still poll them.
    ~State()
    {
        for (int f : {fd, wake[0], wake[1]})
            if (f >= 0)
                ::close(f);
    }
};

SerialReader::~SerialReader()
{
    join(nullptr);
}

bool SerialReader::start(int fd, ByteHandler onByte, EndHandler onEnd)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // m_state stays set after a hang-up, so a restart needs stop first even when isRunning already
    // returns false.
    if (m_state)
        return false;
    auto state = std::make_shared<State>();
    state->fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    // On failure the local State closes whatever was opened, and the caller's fd is left alone.
    if (state->fd < 0 || pipe2(state->wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    state->onByte = std::move(onByte);
    state->onEnd = std::move(onEnd);
    // The lock is held until both members are set, so a handler that calls stop at once
    // finds them.
    try {
        m_thread = std::thread(&SerialReader::run, state);
    } catch (...) {
        return false;
    }
    m_state = std::move(state);
    return true;
}

bool SerialReader::isRunning() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_state && !m_state->ended.load();
}

bool SerialReader::isReaderThread() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id();
}

void SerialReader::run(std::shared_ptr<State> state)
{
    State& s = *state;
    uint8_t buffer[256];
    int endError = 0;
    bool hungUp = false;
    while (!s.stop.load()) {
        pollfd fds[2] = {{s.fd, POLLIN, 0}, {s.wake[0], POLLIN, 0}};
        int r = ::poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            endError = errno;
            hungUp = true;
            break;
        }
        // The wake pipe is looked at before the device, so a stop wins over bytes that are already
        // waiting.
        if (fds[1].revents)
            break;
        if (fds[0].revents & POLLNVAL) {
            endError = EBADF;
            hungUp = true;
            break;
        }
        if (!fds[0].revents)
            continue;
        ssize_t n = ::read(s.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // With a non-blocking descriptor a wake-up may find no data; that is harmless unless poll
        // also reported a hang-up or error, which would make the loop spin.
        if (n < 0 && errno == EAGAIN && !(fds[0].revents & (POLLHUP | POLLERR)))
            continue;
        if (n <= 0) {
            // End of the line: a hang-up reads 0 or EIO; do not poll it again.
            endError = n < 0 && errno != EAGAIN ? errno : EIO;
            hungUp = true;
            break;
        }
        // stop is tested again for each byte, so a request made while a block of up to 256 bytes
        // is being delivered drops the rest.
        for (ssize_t i = 0; i < n && !s.stop.load(); ++i) {
            std::lock_guard<std::mutex> lock(s.gate);
            if (s.disabled)
                break;
            if (s.onByte)
                s.onByte(buffer[i]);
        }
    }
    // A line that fails after a stop was requested is not reported to onEnd.
    if (hungUp && !s.stop.load()) {
        std::lock_guard<std::mutex> lock(s.gate);
        if (!s.disabled && s.onEnd)
            s.onEnd(endError);
    }
    {
        // The flag changes under endLock so that a waiter cannot test it, miss the change and then
        // sleep through the notification.
        std::lock_guard<std::mutex> lock(s.endLock);
        s.ended = true;
    }
    s.endSignal.notify_all();
}

bool SerialReader::waitEnded(State& state, const std::function<void()>& pump,
                             const std::chrono::steady_clock::time_point* deadline)
{
    const auto past = [&] { return deadline && std::chrono::steady_clock::now() >= *deadline; };
    // With a pump this loop calls it repeatedly and relies on it to pause; without one it sleeps
    // on endSignal.
    while (!state.ended.load() && !past()) {
        if (pump) {
            pump();
            continue;
        }
        std::unique_lock<std::mutex> lock(state.endLock);
        if (deadline)
            state.endSignal.wait_until(lock, *deadline, [&] { return state.ended.load(); });
        else
            state.endSignal.wait(lock, [&] { return state.ended.load(); });
    }
    return state.ended.load();
}

bool SerialReader::stop(int timeoutMs, const std::function<void()>& pump)
{
    std::shared_ptr<State> state;
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_state)
            return true;
        state = m_state;
        state->stop = true;
        char c = 1;
        ssize_t ignored = ::write(state->wake[1], &c, 1);
        (void)ignored;
        m_state.reset();
        if (m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id()) {
            // Stopped from the byte handler: the thread ends as soon as the handler returns.
            m_leftover.emplace_back(std::move(state), std::move(m_thread));
            return true;
        }
        // The thread is taken out so that the wait below runs without m_lock, which a handler
        // needs for isRunning or stop.
        thread = std::move(m_thread);
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (waitEnded(*state, pump, &deadline)) {
        if (thread.joinable())
            thread.join();
        return true;
    }
    // The handler is stuck (or the thread is about to end): switch the handler off if it
    // is not running, and keep the thread for join.
    bool clean = false;
    {
        // Only tried, never waited for: a busy handler holds gate, and blocking here would break
        // the time limit.
        std::unique_lock<std::mutex> gate(state->gate, std::try_to_lock);
        if (gate.owns_lock()) {
            state->disabled = true;
            clean = true;
        }
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_leftover.emplace_back(std::move(state), std::move(thread));
    return clean;
}

void SerialReader::join(const std::function<void()>& pump)
{
    // A zero limit only signals the thread; if it has not ended yet, it goes to m_leftover and is
    // waited for below.
    stop(0, nullptr);
    std::vector<std::pair<std::shared_ptr<State>, std::thread>> threads;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        threads.swap(m_leftover);
    }
    for (auto& [state, thread] : threads) {
        if (!thread.joinable())
            continue;
        if (thread.get_id() == std::this_thread::get_id()) {
            // From its own handler: what the thread does after it touches only its state.
            thread.detach();
            continue;
        }
        waitEnded(*state, pump, nullptr);
        thread.join();
    }
}

}  // namespace platform
