#include "PtyDevice.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

PtyDevice::~PtyDevice()
{
    stop();
}

bool PtyDevice::start(Responder responder)
{
    stop();
    if (!m_pty.open())
        return false;
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_pty.close();
        return false;
    }
    m_path = m_pty.slavePath();
    m_responder = std::move(responder);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_received.clear();
        m_chunks = 0;
    }
    m_thread = std::thread(&PtyDevice::run, this);
    return true;
}

void PtyDevice::stop()
{
    if (m_thread.joinable()) {
        char c = 1;
        ssize_t ignored = ::write(m_wake[1], &c, 1);
        (void)ignored;
        m_thread.join();
    }
    for (int& f : m_wake) {
        if (f >= 0)
            ::close(f);
        f = -1;
    }
    m_pty.close();
}

void PtyDevice::hangUp()
{
    if (m_thread.joinable()) {
        char c = 1;
        ssize_t ignored = ::write(m_wake[1], &c, 1);
        (void)ignored;
        m_thread.join();
    }
    std::lock_guard<std::mutex> lock(m_writeLock);
    m_pty.closeMaster();
}

platform::SerialLine PtyDevice::line() const
{
    platform::SerialLine line;
    // The master answers the line queries with its slave's configuration.
    platform::readSerialLine(m_pty.master() >= 0 ? m_pty.master() : m_pty.slave(), line);
    return line;
}

bool PtyDevice::setLine(const platform::SerialLine& line)
{
    return platform::writeSerialLine(m_pty.slave(), line);
}

void PtyDevice::writeAll(const uint8_t* data, size_t length)
{
    std::lock_guard<std::mutex> lock(m_writeLock);
    size_t done = 0;
    while (done < length && m_pty.master() >= 0) {
        ssize_t w = ::write(m_pty.master(), data + done, length - done);
        if (w > 0) {
            done += static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && errno == EAGAIN) {
            pollfd p{m_pty.master(), POLLOUT, 0};
            if (::poll(&p, 1, 1000) <= 0)
                return;   // the client does not read: drop the rest
            continue;
        }
        return;
    }
}

void PtyDevice::send(const std::vector<uint8_t>& bytes)
{
    writeAll(bytes.data(), bytes.size());
}

void PtyDevice::send(const std::string& bytes)
{
    writeAll(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::vector<uint8_t> PtyDevice::received() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_received;
}

std::vector<uint8_t> PtyDevice::takeReceived()
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<uint8_t> out;
    out.swap(m_received);
    return out;
}

bool PtyDevice::waitReceived(size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_received.size() >= count; });
}

int PtyDevice::chunks() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_chunks;
}

namespace {

// Sleeps for the time length bytes take on the line, at 10 bit times a byte.
void waitWireTime(size_t length, unsigned baud)
{
    if (baud > 0 && length > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(uint64_t(length) * 10'000'000 / baud));
}

} // namespace

void PtyDevice::injectLineFault(LineFault fault, size_t afterBytes, int lateMs)
{
    m_faultAfter = afterBytes;
    m_lateMs = lateMs;
    m_faultHit = false;
    m_fault = fault;
}

bool PtyDevice::stopWithin(int ms) const
{
    pollfd wake{m_wake[0], POLLIN, 0};
    return ::poll(&wake, 1, ms) > 0;
}

bool PtyDevice::spoil(std::vector<uint8_t>& answer)
{
    if (!m_faultHit || answer.empty())
        return true;
    switch (m_fault.load()) {
    case LineFault::Late:
        return !stopWithin(m_lateMs);
    case LineFault::Garbled:
        for (uint8_t& b : answer)
            b = uint8_t(~b);
        break;
    case LineFault::Cut:
        answer.resize(answer.size() / 2);
        break;
    case LineFault::Missing:
    case LineFault::Flood:
        answer.clear();
        break;
    default:
        break;
    }
    return true;
}

void PtyDevice::floodOnce()
{
    uint8_t noise[64];
    for (uint8_t& b : noise) {
        m_noise = m_noise * 1103515245u + 12345u;
        b = uint8_t(m_noise >> 16);
    }
    std::lock_guard<std::mutex> lock(m_writeLock);
    if (m_pty.master() >= 0) {
        ssize_t ignored = ::write(m_pty.master(), noise, sizeof noise);   // a full line drops it
        (void)ignored;
    }
}

void PtyDevice::run()
{
    uint8_t buffer[4096];
    m_total = 0;
    for (;;) {
        const bool flooding = m_faultHit && m_fault == LineFault::Flood;
        pollfd fds[2] = {{m_pty.master(), short(POLLIN | (flooding ? POLLOUT : 0)), 0}, {m_wake[0], POLLIN, 0}};
        int r = ::poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        if (flooding && (fds[0].revents & POLLOUT)) {
            floodOnce();
            if (stopWithin(1))
                return;
        }
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        ssize_t n = ::read(m_pty.master(), buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return;
        // The client set its line before it wrote, so this is the configuration the bytes
        // travelled with.
        platform::SerialLine line;
        platform::readSerialLine(m_pty.master(), line);
        if (m_pacing)
            waitWireTime(size_t(n), line.baud);
        size_t taken = size_t(n);
        const LineFault fault = m_fault;
        if (fault != LineFault::None && !m_faultHit && m_total + taken > m_faultAfter) {
            m_faultHit = true;
            if (fault == LineFault::HangUp)
                taken = m_faultAfter - m_total;
        }
        m_total += taken;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_received.insert(m_received.end(), buffer, buffer + taken);
            ++m_chunks;
        }
        m_arrived.notify_all();
        if (m_faultHit && fault == LineFault::HangUp) {
            std::lock_guard<std::mutex> lock(m_writeLock);
            m_pty.closeMaster();
            return;
        }
        if (m_faultHit && fault == LineFault::Stopped) {
            // Frozen until stopped: what the client writes from now on stays in the line.
            stopWithin(-1);
            return;
        }
        if (m_responder) {
            std::vector<uint8_t> answer = m_responder(buffer, taken, line);
            if (!spoil(answer))
                return;
            if (m_pacing)
                waitWireTime(answer.size(), line.baud);
            if (!answer.empty())
                writeAll(answer.data(), answer.size());
        }
    }
}
