#pragma once
// TCP/IPv4 socket primitives over BSD sockets for the network streams. Every socket
// handed out has a descriptor above 0 (0 means "no socket" to the callers). Sends use
// MSG_NOSIGNAL, so a closed peer gives EPIPE instead of killing the process.
// Failures return -1 / false and leave the errno value in `error`.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::net {

// Resolves a host name (or a dotted IPv4 address) to an IPv4 address in network byte order.
bool resolveIPv4(const std::string& host, uint32_t& address, int& error);

// True when text is a dotted IPv4 address; the address in network byte order.
bool parseIPv4(const std::string& text, uint32_t& address);

// A new IPv4 socket of the given type (1 stream, 2 datagram); -1 on failure.
int createSocket(int type, int& error);

// Connects; timeoutMs > 0 limits how long the connection may take (ETIMEDOUT then),
// 0 waits as long as the system does. The socket stays blocking afterwards.
bool connectTo(int fd, uint32_t address, uint16_t port, int timeoutMs, int& error);

// Binds (with SO_REUSEADDR) to address:port and listens.
bool bindAndListen(int fd, uint32_t address, uint16_t port, int backlog, int& error);

// The port a bound socket got (useful after binding port 0); 0 on failure.
uint16_t localPort(int fd);

// Accepts one pending connection; -1 on failure.
int acceptConnection(int fd, int& error);

// Limits how long one blocking send may wait for buffer space (0: no limit).
bool setSendTimeout(int fd, int timeoutMs, int& error);

// Sends all bytes, continuing after partial sends and interruptions. Returns the number
// of bytes sent; fewer than length means failure (error set; EAGAIN after a send time-out).
size_t sendAll(int fd, const void* data, size_t length, int& error);

// One receive of at most length bytes; 0 when the peer closed, -1 on failure.
long receiveSome(int fd, void* buffer, size_t length, int& error);

// Waits up to timeoutMs for the socket. Sets what is ready: readable (data or a pending
// connection), writable, closed (hang-up, or readable with nothing to read), failed (poll
// itself failed; error set). Returns false on time-out or failure.
struct Readiness {
    bool readable = false;
    bool writable = false;
    bool closed = false;
    bool woken = false;   // wakeFd became readable; the socket was not looked at
};
bool waitReady(int fd, bool wantWrite, int timeoutMs, Readiness& ready, int& error);
// The same, also ending (true, woken set) as soon as wakeFd is readable, so that another
// thread can end the wait before it closes the socket.
bool waitReady(int fd, int wakeFd, bool wantWrite, int timeoutMs, Readiness& ready, int& error);

void closeSocket(int fd);

// The system's text for an errno value.
std::string errorText(int error);

}  // namespace platform::net
