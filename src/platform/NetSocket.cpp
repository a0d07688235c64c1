/*
 * A small IPv4 layer over POSIX sockets for resolving, connecting, listening, sending, receiving
 * and waiting. Functions with an error parameter put an errno value there on failure and leave it
 * alone on success. Addresses stay in network byte order throughout, while ports are in host order
 * and converted at the socket calls. New descriptors pass through avoidZero, and closeSocket
 * ignores 0 to match.
 */
#include "NetSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::net {

namespace {

// Descriptor 0 stands for "no socket" in the callers; move a socket that got it.
int avoidZero(int fd)
{
    if (fd != 0)
        return fd;
    // Duplicates to the lowest free descriptor from 1 up and keeps close-on-exec; the original 0
    // is then closed. A failed duplicate returns -1.
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
    ::close(fd);
    return moved;
}

sockaddr_in makeAddress(uint32_t address, uint16_t port)
{
    sockaddr_in sa {};
    sa.sin_family = AF_INET;
    // Taken as it is, because inet_pton and getaddrinfo already deliver network order. Only the
    // port needs htons.
    sa.sin_addr.s_addr = address;
    sa.sin_port = htons(port);
    return sa;
}

bool isListening(int fd)
{
    int value = 0;
    socklen_t len = sizeof(value);
    return getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &value, &len) == 0 && value != 0;
}

}  // namespace

bool parseIPv4(const std::string& text, uint32_t& address)
{
    in_addr a {};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1)
        return false;
    address = a.s_addr;
    return true;
}

bool resolveIPv4(const std::string& host, uint32_t& address, int& error)
{
    if (parseIPv4(host, address))
        return true;
    addrinfo hints {};
    // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &result);
    if (rc != 0 || !result) {
        // getaddrinfo has its own error codes. Only EAI_SYSTEM leaves the reason in errno, so the
        // others are reported as EHOSTUNREACH.
        error = (rc == EAI_SYSTEM && errno) ? errno : EHOSTUNREACH;
        if (result)
            freeaddrinfo(result);
        return false;
    }
    address = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(result);
    return true;
}

int createSocket(int type, int& error)
{
    // Type 2 gives a datagram socket and any other value a stream socket.
    int sockType = type == 2 ? SOCK_DGRAM : SOCK_STREAM;
    int fd = ::socket(AF_INET, sockType | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    fd = avoidZero(fd);
    if (fd < 0)
        error = errno;
    return fd;
}

bool connectTo(int fd, uint32_t address, uint16_t port, int timeoutMs, int& error)
{
    sockaddr_in sa = makeAddress(address, port);
    // Zero or a negative timeout means a plain connect, which waits as long as the system does on
    // a blocking socket.
    if (timeoutMs <= 0) {
        int rc;
        do {
            rc = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
        } while (rc < 0 && errno == EINTR);
        if (rc < 0) {
            error = errno;
            return false;
        }
        return true;
    }

    // Non-blocking connect, wait with poll, then back to blocking.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        error = errno;
        return false;
    }
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0) {
        ok = true;
    } else if (errno != EINPROGRESS && errno != EINTR) {
        error = errno;
    } else {
        // Fixed once, so interrupted waits do not lengthen the total: with 500 ms, an interrupt
        // after 200 leaves 300.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) {
                error = ETIMEDOUT;
                break;
            }
            pollfd p {fd, POLLOUT, 0};
            int rc = ::poll(&p, 1, static_cast<int>(left));
            if (rc < 0 && errno == EINTR)
                continue;
            if (rc < 0) {
                error = errno;
                break;
            }
            // Goes round again so that the deadline check above reports ETIMEDOUT in one place.
            if (rc == 0)
                continue;
            // poll only tells that the attempt is over; SO_ERROR holds its outcome, with 0 for
            // connected.
            int soError = 0;
            socklen_t len = sizeof(soError);
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) < 0)
                soError = errno;
            if (soError != 0)
                error = soError;
            else
                ok = true;
            break;
        }
    }
    // Reached after success, failure and timeout alike, so the descriptor gets its earlier mode
    // back. It stays open and the caller must still close it.
    fcntl(fd, F_SETFL, flags);
    return ok;
}

bool bindAndListen(int fd, uint32_t address, uint16_t port, int backlog, int& error)
{
    int one = 1;
    // Has to come before bind to take effect. It lets a restarted listener take its port while old
    // connections are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in sa = makeAddress(address, port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) < 0) {
        error = errno;
        return false;
    }
    if (::listen(fd, backlog) < 0) {
        error = errno;
        return false;
    }
    return true;
}

// Gives the port the system picked after a bind to port 0; 0 is returned on failure.
uint16_t localPort(int fd)
{
    sockaddr_in sa {};
    socklen_t len = sizeof(sa);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) < 0)
        return 0;
    return ntohs(sa.sin_port);
}

int acceptConnection(int fd, int& error)
{
    int client;
    do {
        client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    } while (client < 0 && errno == EINTR);
    if (client < 0) {
        error = errno;
        return -1;
    }
    client = avoidZero(client);
    if (client < 0)
        error = errno;
    return client;
}

bool setSendTimeout(int fd, int timeoutMs, int& error)
{
    timeval tv {};
    // Splits the milliseconds: 1500 becomes 1 second and 500000 microseconds.
    tv.tv_sec = timeoutMs / 1000;
    tv.tv_usec = (timeoutMs % 1000) * 1000;
    if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv)) < 0) {
        error = errno;
        return false;
    }
    return true;
}

size_t sendAll(int fd, const void* data, size_t length, int& error)
{
    const char* p = static_cast<const char*>(data);
    size_t sent = 0;
    while (sent < length) {
        // MSG_NOSIGNAL turns a send to a closed connection into an EPIPE error instead of a
        // SIGPIPE that could end the process. A short send continues from the first unsent byte.
        ssize_t n = ::send(fd, p + sent, length - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        sent += static_cast<size_t>(n);
    }
    // Less than length means an error stopped the loop; the count still tells how much was handed
    // to the system.
    return sent;
}

long receiveSome(int fd, void* buffer, size_t length, int& error)
{
    ssize_t n;
    do {
        n = ::recv(fd, buffer, length, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        error = errno;
    // On a stream 0 means the peer has closed its side, and error is not set for that.
    return static_cast<long>(n);
}

bool waitReady(int fd, bool wantWrite, int timeoutMs, Readiness& ready, int& error)
{
    return waitReady(fd, -1, wantWrite, timeoutMs, ready, error);
}

bool waitReady(int fd, int wakeFd, bool wantWrite, int timeoutMs, Readiness& ready, int& error)
{
    ready = Readiness {};
    pollfd p[2] {{fd, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0}, {wakeFd, POLLIN, 0}};
    int rc = ::poll(p, wakeFd >= 0 ? 2 : 1, timeoutMs);
    if (rc < 0) {
        error = errno;
        return false;
    }
    // A timeout also returns false but leaves error untouched, so the caller must set error
    // beforehand to tell it from a failure.
    if (rc == 0)
        return false;
    // A wake-up takes precedence and the socket's state is not reported. Nothing is read from
    // wakeFd here, so the caller has to drain it or the next wait returns at once.
    if (wakeFd >= 0 && p[1].revents) {
        ready.woken = true;
        return true;
    }
    if (p[0].revents & POLLNVAL) {
        error = EBADF;
        return false;
    }
    if (p[0].revents & POLLOUT)
        ready.writable = true;
    // Does not rule out readable: data received before the hang-up can still be waiting.
    if (p[0].revents & (POLLHUP | POLLERR))
        ready.closed = true;
    if (p[0].revents & POLLIN) {
        // A listening socket has no data to peek at; POLLIN there means a connection is ready to
        // accept.
        if (isListening(fd)) {
            ready.readable = true;
        } else {
            char c;
            // POLLIN is also raised at the end of a stream, so one byte is peeked: 1 means data, 0
            // means closed. The byte stays queued for receiveSome, and MSG_DONTWAIT keeps the test
            // from blocking.
            ssize_t n = ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n > 0)
                ready.readable = true;
            else if (n == 0)
                ready.closed = true;
        }
    }
    return true;
}

void closeSocket(int fd)
{
    if (fd > 0)
        ::close(fd);
}

std::string errorText(int error)
{
    return std::strerror(error);
}

}  // namespace platform::net
