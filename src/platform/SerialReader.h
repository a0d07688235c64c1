#pragma once
// The reader thread of a serial device: waits with poll on the device and a wake-up pipe
// (never a blind sleep), hands every received byte to a callback, and ends on stop or when
// the line hangs up (instead of spinning on a dead descriptor).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

class SerialReader {
public:
    using ByteHandler = std::function<void(uint8_t)>;
    // Called once on the reader thread when the line hangs up or fails; the thread then ends.
    using EndHandler = std::function<void(int error)>;

    SerialReader() = default;
    ~SerialReader();                       // stops the thread (without pumping)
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
    bool stop(int timeoutMs = 2000, const std::function<void()>& pump = nullptr);

private:
    struct State;
    static void run(std::shared_ptr<State> state);

    mutable std::mutex m_lock;        // guards the two members below
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

}  // namespace platform
