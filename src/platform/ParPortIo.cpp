#include "ParPortIo.h"

#include "KernelPaths.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform::lpt {

namespace {

std::mutex g_mutex;
Backend* g_installed = nullptr;

// Opens and claims the port's device; -1 when that fails.
int claim(uint16_t port)
{
    int index = deviceIndexOf(port);
    if (index < 0)
        return -1;
    std::string path = kernelPaths().dev + "/parport" + std::to_string(index);
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    if (::ioctl(fd, PPCLAIM) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void release(int fd)
{
    ::ioctl(fd, PPRELEASE);
    ::close(fd);
}

}  // namespace

Backend& backend()
{
    static PpdevBackend ppdev;
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_installed ? *g_installed : ppdev;
}

void setBackend(Backend* b)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_installed = b;
}

ScopedBackend::ScopedBackend(Backend& b)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    m_previous = g_installed;
    g_installed = &b;
}

ScopedBackend::~ScopedBackend()
{
    setBackend(m_previous);
}

int deviceIndexOf(uint16_t port)
{
    switch (port) {
    case 0x378: return 0;
    case 0x278: return 1;
    case 0x3BC: return 2;
    default: return -1;
    }
}

bool PpdevBackend::openAccess(int* error)
{
    return canOpenParport(error);
}

void PpdevBackend::out(uint16_t port, uint8_t value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int fd = claim(port);
    if (fd < 0)
        return;
    unsigned char data = value;
    ::ioctl(fd, PPWDATA, &data);
    release(fd);
}

uint8_t PpdevBackend::in(uint16_t port)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int fd = claim(port);
    if (fd < 0)
        return 0;
    unsigned char data = 0;
    if (::ioctl(fd, PPRDATA, &data) != 0)
        data = 0;
    release(fd);
    return data;
}

bool FakeBackend::openAccess(int* error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_requests;
    if (!m_granted && error)
        *error = m_error;
    return m_granted;
}

void FakeBackend::out(uint16_t port, uint8_t value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_writes.emplace_back(port, value);
    m_values[port] = value;
}

uint8_t FakeBackend::in(uint16_t port)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reads.push_back(port);
    auto it = m_values.find(port);
    return it == m_values.end() ? 0 : it->second;
}

std::vector<std::pair<uint16_t, uint8_t>> FakeBackend::writes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writes;
}

std::vector<uint16_t> FakeBackend::reads() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reads;
}

}  // namespace platform::lpt
