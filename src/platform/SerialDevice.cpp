/*
 * Opens a tty for one user at a time, sets its line through termios2 ioctls and moves bytes with a
 * time limit on writes. The free functions work on a bare descriptor and report through errno; the
 * class guards its descriptor with one mutex and keeps errno values in m_error for lastError. open
 * claims the device and stores its settings, configure makes it raw, and restore has to come
 * before close, which drops the stored settings.
 */
#include "SerialDevice.h"

// termios2 and BOTHER come from the kernel headers, which clash with <termios.h>: this file
// uses the ioctls directly and never includes <termios.h>.
#include <asm/termbits.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>

namespace platform {

// open and restore copy a whole termios2 into and out of m_savedLine with memcpy, so a larger
// struct would run past its 64 bytes.
static_assert(sizeof(termios2) <= 64, "termios2 does not fit the kept line buffer");

std::string errnoText(int error)
{
    char buf[256];
    // GNU strerror_r returns the text, which may or may not live in buf.
    const char* text = strerror_r(error, buf, sizeof buf);
    return text ? std::string(text) : std::string("error ") + std::to_string(error);
}

namespace {

int ioctlRetry(int fd, unsigned long request, void* arg)
{
    int r;
    do {
        r = ::ioctl(fd, request, arg);
    } while (r < 0 && errno == EINTR);
    return r;
}

}  // namespace

bool readSerialLine(int fd, SerialLine& line)
{
    termios2 t{};
    if (fd < 0 || ioctlRetry(fd, TCGETS2, &t) != 0)
        return false;
    line.baud = t.c_ospeed;
    switch (t.c_cflag & CSIZE) {
    case CS5: line.dataBits = 5; break;
    case CS6: line.dataBits = 6; break;
    case CS7: line.dataBits = 7; break;
    default: line.dataBits = 8; break;
    }
    // Three flags encode the parity: PARENB switches it on, CMSPAR turns odd and even into the
    // fixed bits mark and space, and PARODD picks odd or mark. PARENB with CMSPAR but no PARODD
    // therefore reads as 4, space.
    if (!(t.c_cflag & PARENB))
        line.parity = 0;
    else if (t.c_cflag & CMSPAR)
        line.parity = (t.c_cflag & PARODD) ? 3 : 4;
    else
        line.parity = (t.c_cflag & PARODD) ? 1 : 2;
    line.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    line.iflag = t.c_iflag;
    line.oflag = t.c_oflag;
    line.cflag = t.c_cflag;
    line.lflag = t.c_lflag;
    return true;
}

bool writeSerialLine(int fd, const SerialLine& line)
{
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
    if (line.dataBits < 5 || line.dataBits > 8 || line.parity < 0 || line.parity > 4 ||
        line.stopBits < 1 || line.stopBits > 2 || line.baud == 0) {
        errno = EINVAL;
        return false;
    }
    termios2 t{};
    if (ioctlRetry(fd, TCGETS2, &t) != 0)
        return false;

    // Raw: no input or output processing, no echo, no signals, reads byte by byte.
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY |
                   IUCLC | IMAXBEL | INPCK | IGNPAR);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    // Fields of several bits must be emptied before the new value is OR-ed in: CS6 on top of a
    // leftover CS7 would give CS8. The same holds for the rate bits, where BOTHER replaces the
    // previous rate code.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= CLOCAL | CREAD;
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= sizes[line.dataBits - 5];
    switch (line.parity) {
    case 1: t.c_cflag |= PARENB | PARODD; break;
    case 2: t.c_cflag |= PARENB; break;
    case 3: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 4: t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    if (line.parity != 0)
        t.c_iflag |= INPCK;
    if (line.stopBits == 2)
        t.c_cflag |= CSTOPB;
    // Any rate through BOTHER; the input rate follows the output rate.
    t.c_cflag |= BOTHER;
    t.c_ispeed = line.baud;
    t.c_ospeed = line.baud;
    // With VMIN 1 a non-blocking read on an idle line fails with EAGAIN instead of returning 0,
    // which is how readSome tells an idle line from a hang-up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (ioctlRetry(fd, TCSETS2, &t) != 0)
        return false;

    // Some drivers accept a rate they cannot make and silently pick another one.
    termios2 back{};
    if (ioctlRetry(fd, TCGETS2, &back) == 0 && back.c_ospeed != 0) {
        unsigned diff = back.c_ospeed > line.baud ? back.c_ospeed - line.baud : line.baud - back.c_ospeed;
        // Multiplying by 50 tests for 2 % in whole numbers: at 115200 baud a difference of 2304
        // gives exactly 115200 and passes, 2305 gives 115250 and is refused.
        if (diff * 50 > line.baud) {   // more than 2 % off
            errno = EINVAL;
            return false;
        }
    }
    return true;
}

SerialDevice::~SerialDevice()
{
    close();
}

bool SerialDevice::isOpen() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_fd >= 0;
}

int SerialDevice::fd() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_fd;
}

int SerialDevice::lastError() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_error;
}

std::string SerialDevice::path() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_path;
}

bool SerialDevice::readLine(SerialLine& line) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return readSerialLine(m_fd, line);
}

bool SerialDevice::open(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_fd >= 0) {
        m_error = EBUSY;
        return false;
    }
    m_error = 0;
    m_saved = false;
    int fd;
    do {
        // O_NONBLOCK keeps the open from waiting for a carrier and makes later reads and writes
        // return at once; O_CLOEXEC keeps the descriptor, and the lock tied to it, out of programs
        // started later.
        fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        m_error = errno;
        return false;
    }
    if (!isatty(fd)) {
        m_error = ENOTTY;
        ::close(fd);
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is taken before ::close, which may overwrite it. A lock held by another opener is
        // reported as EBUSY, the same code as for an object that is already open.
        m_error = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return false;
    }
    ioctlRetry(fd, TIOCEXCL, nullptr);
    termios2 t{};
    if (ioctlRetry(fd, TCGETS2, &t) != 0) {
        m_error = errno;
        ::close(fd);
        return false;
    }
    std::memcpy(m_savedLine, &t, sizeof t);
    m_saved = true;
    m_fd = fd;
    m_path = path;
    return true;
}

bool SerialDevice::configure(const SerialLine& line)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!writeSerialLine(m_fd, line)) {
        m_error = errno;
        return false;
    }
    return true;
}

bool SerialDevice::raiseDtrRts()
{
    std::lock_guard<std::mutex> lock(m_lock);
    int dtr = TIOCM_DTR;
    int rts = TIOCM_RTS;
    bool ok = true;
    if (ioctlRetry(m_fd, TIOCMBIS, &dtr) != 0) {
        m_error = errno;
        ok = false;
    }
    if (ioctlRetry(m_fd, TIOCMBIS, &rts) != 0) {
        m_error = errno;
        ok = false;
    }
    return ok;
}

bool SerialDevice::write(const void* data, size_t length, int timeoutMs, size_t& written)
{
    // Held to the end: a close on another thread waits for this write instead of closing
    // the descriptor under it.
    std::lock_guard<std::mutex> lock(m_lock);
    written = 0;
    if (m_fd < 0) {
        m_error = EBADF;
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto* p = static_cast<const uint8_t*>(data);
    // The deadline is looked at only when the driver takes nothing, so a timeoutMs of 0 still gets
    // one attempt. On failure written holds the count already handed over, so a caller can
    // continue from there.
    while (written < length) {
        ssize_t w = ::write(m_fd, p + written, length - written);
        if (w > 0) {
            written += static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && errno != EAGAIN) {
            m_error = errno;
            return false;
        }
        // The driver's buffer is full: wait until it takes more, within the time limit.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            m_error = ETIMEDOUT;
            return false;
        }
        pollfd pfd{m_fd, POLLOUT, 0};
        int r = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (r < 0 && errno != EINTR) {
            m_error = errno;
            return false;
        }
        if (r > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            m_error = EIO;
            return false;
        }
    }
    return true;
}

long SerialDevice::readSome(uint8_t* buffer, size_t length)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_fd < 0)
        return -1;
    for (;;) {
        ssize_t r = ::read(m_fd, buffer, length);
        if (r > 0)
            return static_cast<long>(r);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && errno == EAGAIN)
            return 0;
        // A read of 0 bytes means the tty has hung up; errno is not set then, so EIO is reported
        // for it.
        m_error = r == 0 ? EIO : errno;
        return -1;
    }
}

void SerialDevice::purge()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_fd < 0)
        return;
    ::ioctl(m_fd, TCFLSH, TCIOFLUSH);
}

bool SerialDevice::restore()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_fd < 0 || !m_saved)
        return false;
    termios2 t{};
    std::memcpy(&t, m_savedLine, sizeof t);
    if (ioctlRetry(m_fd, TCSETS2, &t) != 0) {
        m_error = errno;
        return false;
    }
    return true;
}

bool SerialDevice::adopt(SerialDevice& other)
{
    if (&other == this)
        return false;
    // scoped_lock takes both mutexes without deadlock even if two devices adopt each other at the
    // same time. The self check has to come first, since locking one mutex twice is undefined.
    std::scoped_lock lock(m_lock, other.m_lock);
    if (m_fd >= 0 || other.m_fd < 0)
        return false;
    m_fd = other.m_fd;
    m_error = 0;
    m_path = other.m_path;
    m_saved = other.m_saved;
    std::memcpy(m_savedLine, other.m_savedLine, sizeof m_savedLine);
    // The flock and the exclusive mode belong to the open tty, not to this object, so they move
    // along with the descriptor. Clearing the number here leaves one owner, and the other's close
    // then does nothing.
    other.m_fd = -1;
    other.m_saved = false;
    return true;
}

void SerialDevice::close()
{
    std::lock_guard<std::mutex> lock(m_lock);
    const int fd = m_fd;
    if (fd < 0)
        return;
    m_fd = -1;
    m_saved = false;
    ioctlRetry(fd, TIOCNXCL, nullptr);
    // An flock lasts as long as a duplicate of the descriptor is open, so the explicit unlock
    // frees the device without depending on ::close being the last one.
    flock(fd, LOCK_UN);
    ::close(fd);
}

}  // namespace platform
