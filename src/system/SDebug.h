#pragma once
// SDebug: the one trace channel of the process. Every class writes lines that begin with
// its class and method ("Worker::brenneDude(..) ...") through SDebug::instance():
//
//     SDebug::instance().printf("SFoo::bar(..) n=%d", n);
//     SDebug::instance().print(SString("SFoo::bar(..) name=") + name);
//
// Each line goes as cp1252 text followed by CR LF over TCP to a log listener on
// 127.0.0.1, port 5001. The channel is off until the application sets `disabled` to 0.
// The first line written while it is on makes the one connection attempt; when that
// fails, or a later send fails or times out, the channel stays silent for the rest of
// the run. Lines from several threads are sent whole, one after another.

#include "SNetworkStreamTcp.h"
#include "SString.h"

#include <atomic>
#include <mutex>

class SDebug : public SNetworkStreamTcp {
public:
    SDebug();
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SDebug"; }
    ~SDebug() override;
    SDebug(const SDebug&) = delete;
    SDebug& operator=(const SDebug&) = delete;

    // The object main() constructed, or (no such object, as in tests) a default one, which
    // stays switched off unless a test switches it on. The newest constructed object wins;
    // its destruction brings back the one before.
    static SDebug& instance();

    // Sends text + CR LF.
    void print(const SString& text);
    // printf-style; a result longer than 5000 characters is cut there and followed by a
    // notice line.
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Makes the one connection attempt if none was made yet; true while connected.
    bool connectOnce();

    // Connection states
    static constexpr int STATE_NONE = 0;
    static constexpr int STATE_CONNECTED = 1;
    static constexpr int STATE_FAILED = 2;

    int port = 5001;                      // TCP port of the log listener
    SString host;                         // host of the log listener ("127.0.0.1")
    std::atomic<int> disabled {1};        // non-zero: every line is dropped
    std::atomic<int> connectState {STATE_NONE};

private:
    void sendLine(const SString& text);

    std::mutex lineMutex;
    SDebug* previous = nullptr;
};
