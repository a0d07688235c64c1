#pragma once
// SNetworkStream: a socket connection, either a client (connects to host and port) or a
// server (listens on a port and accepts one client). It can watch its socket on its own
// thread (startEvents) and report network events through virtual hooks, and it can have
// the events posted to a window as message 0x4402 (wParam the socket, lParam the event
// bits FD_READ, FD_WRITE, FD_ACCEPT, FD_CLOSE).
// SNetworkStreamTcp is its TCP form and carries the socket operations themselves.
//
// Sockets are plain descriptors; 0 means none. Failures return 0 and leave a description
// in errorText and "Fehler..." in statusText; nothing is shown to the user.

#include "SMem.h"
#include "SString.h"
#include "SThread.h"
#include "WinTypes.h"

#include <atomic>
#include <memory>
#include <thread>

// Message posted to the notification window for socket events.
constexpr UINT WM_QOX_NETWORK = 0x4402;

class SNetworkStream : public SThread {
public:
    // Event bits of the notification message and of pollEvents.
    static constexpr int EVENT_READ = 0x01;
    static constexpr int EVENT_WRITE = 0x02;
    static constexpr int EVENT_ACCEPT = 0x08;
    static constexpr int EVENT_CLOSE = 0x20;

    SNetworkStream();
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SNetworkStream"; }
    // Does not close the sockets (call close first); stops the event thread and a
    // notification watcher.
    ~SNetworkStream() override;

    // The network event loop on the stream's own thread (see startEvents).
    int onWorkThread() override;
    // Ends the event selection.
    void onThreadEnd() override;

    // Ends the event thread and the notification watcher (waking them from their waits and
    // waiting for them), then closes both sockets; returns the stream. From a hook on the
    // event thread, that thread ends after the hook.
    virtual SNetworkStream& close();
    virtual int openClient() { return 0; }
    virtual int openServer() { return 0; }
    virtual SString receive(SString text) { return SString(); }
    virtual int send(const SString& text) { return 0; }
    virtual void onNetworkRead() {}
    virtual void onNetworkWrite() {}
    virtual void onNetworkAccept() {}
    virtual void onNetworkClose() {}
    virtual int send(const SMem& data) { return 0; }
    virtual int receive(SMem& data) { return 0; }

    int createClient(HWND notifyWindow, unsigned short port, const SString& host);
    int createServer(HWND notifyWindow, unsigned short port, const SString& host);
    int acceptClient();
    int startEvents();
    bool isConnectedTo(const SString& host, int port) const;

    int sendString(const SString& text) { return send(text); }
    SString receiveString() { return receive(SString()); }
    int sendMem(const SMem& data) { return send(data); }
    int receiveMem(SMem& data) { return receive(data); }

    SString errorText;
    std::atomic<int> serverSocket {0};
    std::atomic<int> socket {0};
    int socketType = 0;
    SString statusText;
    std::atomic<int> connected {0};
    SString host;
    int mode = 0;   // 0 client, 1 server
    HWND notifyWindow {};
    unsigned short port = 0;
    std::atomic<int> event {0};   // the socket whose events are watched; 0 when none

protected:
    // Waits up to timeoutMs on fd and returns the event bits to report, honouring the
    // re-arming rules: read is reported again only after a receive, accept only after
    // acceptClient, write and close once. A readable wakeFd ends the wait with 0.
    int pollEvents(int fd, int timeoutMs, int wakeFd = -1);
    // Called by receive and acceptClient: the next data or connection is reported again.
    void rearmRead() { readArmed = true; }
    void rearmAccept() { acceptArmed = true; }
    // Starts the watcher that posts WM_QOX_NETWORK to notifyWindow for fd.
    void startNotifications(int fd);
    void stopNotifications();
    // Wakes the event thread and waits for its end (from the event thread: only asks).
    void stopEvents();
    void resetEventState();

private:
    std::atomic<bool> readArmed {true};
    std::atomic<bool> acceptArmed {true};
    std::atomic<bool> writeReported {false};
    std::atomic<bool> closeReported {false};
    std::unique_ptr<std::thread> notifier;
    std::atomic<bool> notifierStop {false};
    // Event descriptors that end the waits of the event thread and of the watcher.
    int eventWake = -1;
    int notifierWake = -1;
};
