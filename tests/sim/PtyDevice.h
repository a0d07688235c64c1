// A serial device for tests: it sits on the master side of a pseudo-terminal, whose slave
// path the code under test opens as its serial port. A thread reads what the client sends
// and hands it, together with the line configuration the client has set (baud rate, data
// bits, parity, stop bits), to a responder whose answer goes back down the line. Without a
// responder the bytes are only queued. Protocol simulators plug in as responders:
//
//   Stk500v2Sim sim;
//   PtyDevice device;
//   device.start([&](const uint8_t* d, size_t n, const platform::SerialLine&) {
//       return sim.receive(d, n);
//   });
//   port.open(device.path(), 0);
#pragma once

#include "PtyPair.h"
#include "SerialDevice.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class PtyDevice
{
public:
    // Called on the device thread for every chunk received, in order; returns the bytes to
    // send back (none for no answer). line is the client's configuration when it arrived.
    using Responder =
        std::function<std::vector<uint8_t>(const uint8_t* data, size_t length, const platform::SerialLine& line)>;

    PtyDevice() = default;
    ~PtyDevice();
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    // Opens the pseudo-terminal and starts the device thread. False when no pty could be made.
    bool start(Responder responder = nullptr);
    // Stops the thread and closes the pseudo-terminal.
    void stop();
    bool isRunning() const { return m_thread.joinable(); }

    // The serial port path to hand to the code under test ("/dev/pts/7").
    const std::string& path() const { return m_path; }

    // The line configuration as the client has set it. A pty keeps the baud rate and the
    // stop bits as set, but always reports 8 data bits without parity.
    platform::SerialLine line() const;
    // Sets the line from the device side (the state a client finds when it opens the port).
    bool setLine(const platform::SerialLine& line);

    // Sends bytes to the client, from any thread.
    void send(const std::vector<uint8_t>& bytes);
    void send(const std::string& bytes);

    // Everything received since start (or the last take), and waiting for it.
    std::vector<uint8_t> received() const;
    std::vector<uint8_t> takeReceived();
    // Waits until at least count bytes are held, up to timeoutMs; true when they are.
    bool waitReceived(size_t count, int timeoutMs) const;
    // Number of chunks handed to the responder so far.
    int chunks() const;

    // Paces the line like a real one: a chunk reaches the responder only after its 10 bit
    // times a byte at the client's baud rate, and an answer is sent after its own. Off by
    // default, where bytes pass at once.
    void setPacing(bool on) { m_pacing = on; }

    // Closes the master side: the client sees the line hang up, and the port's path is gone.
    // The slave side stays open, so the port's number is not handed to another pty until
    // stop(): a test that expects the port to fail may not meet another test's simulator
    // there. The device stays stopped.
    void hangUp();

    // Faults of the line, the same whatever protocol the responder speaks. Each hits every
    // answer from the chunk that brings the bytes received past the trigger on.
    enum class LineFault {
        None,
        Late,      // each answer sent only after the given wait (longer than the client's)
        Garbled,   // each answer with every bit inverted
        Cut,       // each answer cut to its first half
        Missing,   // no answer
        HangUp,    // the line closes at the trigger byte, the rest of that chunk unread
        Flood,     // no answers; noise bytes instead, without end
        Stopped,   // from the trigger chunk on the device neither answers nor reads the line,
                   // which stays open (a simulator process stopped with SIGSTOP)
    };
    // Sets the fault for this device's run (None takes it back). afterBytes counts every byte
    // received since start; lateMs is the wait of a Late answer.
    void injectLineFault(LineFault fault, size_t afterBytes = 0, int lateMs = 0);
    // True once the fault's trigger was reached.
    bool lineFaultHit() const { return m_faultHit; }

private:
    void run();
    void writeAll(const uint8_t* data, size_t length);
    // Waits up to ms for the wake pipe; true when the device is told to stop.
    bool stopWithin(int ms) const;
    // The answer as the line fault leaves it; false when the thread is to end.
    bool spoil(std::vector<uint8_t>& answer);
    void floodOnce();

    platform::PtyPair m_pty;
    std::string m_path;
    int m_wake[2] = {-1, -1};
    Responder m_responder;
    std::thread m_thread;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_arrived;
    std::mutex m_writeLock;
    std::vector<uint8_t> m_received;
    int m_chunks = 0;
    std::atomic<bool> m_pacing{false};

    std::atomic<LineFault> m_fault{LineFault::None};
    std::atomic<size_t> m_faultAfter{0};
    std::atomic<int> m_lateMs{0};
    std::atomic<bool> m_faultHit{false};
    size_t m_total = 0;          // bytes received since start (device thread only)
    uint32_t m_noise = 1;        // noise generator state (device thread only)
};
