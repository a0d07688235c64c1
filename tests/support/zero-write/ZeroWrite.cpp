// A write that takes nothing, for the program under test (loaded with LD_PRELOAD): every
// write to a file whose path holds the text of ZERO_WRITE_PATH returns 0, as a file system
// that cannot take more may; every other write goes to the system as it is. The writes are
// counted in the file ZERO_WRITE_COUNT, a line each, so that a test sees they were tried.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool refused(int fd)
{
    static const char* const pattern = std::getenv("ZERO_WRITE_PATH");
    if (!pattern || !*pattern)
        return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = '\0';
    return std::strstr(target, pattern) != nullptr;
}

void count()
{
    static const char* const path = std::getenv("ZERO_WRITE_COUNT");
    if (!path || !*path)
        return;
    const int fd = int(::syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (fd < 0)
        return;
    ::syscall(SYS_write, fd, "0\n", 2);
    ::syscall(SYS_close, fd);
}

} // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size)
{
    if (size > 0 && refused(fd)) {
        count();
        return 0;
    }
    return ::syscall(SYS_write, fd, data, size);
}
