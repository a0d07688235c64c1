#pragma once
// The reader thread of a serial device: waits with poll on the device and a wake-up pipe
// (never a blind sleep), hands every received byte to a callback, and ends on stop or when
// the line hangs up (instead of spinning on a dead descriptor).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class SerialReader {
public:
    using ByteHandler = std::function<void(uint8_t)>;
    // Called once on the reader thread when the line hangs up or fails; the thread then ends.
    using EndHandler = std::function<void(int error)>;

    SerialReader() = default;
    ~SerialReader();                       // stops the threads and waits for them (see join)
    SerialReader(const SerialReader&) = delete;
    SerialReader& operator=(const SerialReader&) = delete;

    // Starts the thread on a duplicate of fd, so closing fd while it runs is harmless.
    bool start(int fd, ByteHandler onByte, EndHandler onEnd = nullptr);
    bool isRunning() const;
    // True when called on the reader thread itself.
    bool isReaderThread() const;
    // Asks the thread to stop and waits up to timeoutMs for it, calling pump between looks
    // (pump should serve the caller's messages and sleep briefly). Once stop returns, the
    // byte handler is never called again, unless the handler was still busy at the time
    // limit; then the thread is left to end on its own and stop returns false. Called from
    // the byte handler itself, it returns at once and the thread ends after the handler.
    // A thread that stop did not see end is kept, and join or the destructor waits for it.
    bool stop(int timeoutMs = 2000, const std::function<void()>& pump = nullptr);
    // Stops the running thread and waits without limit until every thread this reader has
    // started has ended, calling pump between looks, so that no handler still runs once it
    // returns and the owner may destroy what the handlers use. On a reader thread itself,
    // that thread is let go (it ends after its handler).
    void join(const std::function<void()>& pump = nullptr);

private:
    struct State;
    static void run(std::shared_ptr<State> state);
    // Waits for the thread's end; until the deadline when one is given.
    static bool waitEnded(State& state, const std::function<void()>& pump,
                          const std::chrono::steady_clock::time_point* deadline);

    mutable std::mutex m_lock;        // guards the members below
    std::shared_ptr<State> m_state;
    std::thread m_thread;
    // Threads asked to stop that had not ended when stop returned.
    std::vector<std::pair<std::shared_ptr<State>, std::thread>> m_leftover;
};

}  // namespace platform
