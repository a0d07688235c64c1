#include "WriteAll.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace platform {

int writeAll(int fd, const void* data, size_t size, size_t* written)
{
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    int error = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A non-blocking descriptor that is full: wait until it takes more (or says why not).
            pollfd ready{fd, POLLOUT, 0};
            int polled = 0;
            do
                polled = ::poll(&ready, 1, -1);
            while (polled < 0 && errno == EINTR);
            if (polled < 0) {
                error = errno;
                break;
            }
            continue;
        }
        error = n < 0 ? errno : ENOSPC;
        break;
    }
    if (written)
        *written = done;
    return error;
}

} // namespace platform
