#pragma once
// Port access for the parallel ports' data registers. On Windows a process reads and
// writes the I/O ports directly once the giveio driver has granted access; here the data
// register of each legacy port address is reached through the kernel's ppdev driver:
// 0x378 -> /dev/parport0, 0x278 -> /dev/parport1, 0x3BC -> /dev/parport2.
// Tests install a fake backend that records what was written.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace platform::lpt {

class Backend {
public:
    virtual ~Backend() = default;
    // Tries to get port access (what opening the giveio device does); on failure *error
    // holds an errno value.
    virtual bool openAccess(int* error) = 0;
    virtual void out(uint16_t port, uint8_t value) = 0;
    virtual uint8_t in(uint16_t port) = 0;
};

// The backend in use: the one installed, else the ppdev backend.
Backend& backend();
void setBackend(Backend* b);

class ScopedBackend {
public:
    explicit ScopedBackend(Backend& b);
    ~ScopedBackend();
    ScopedBackend(const ScopedBackend&) = delete;
    ScopedBackend& operator=(const ScopedBackend&) = delete;
private:
    Backend* m_previous;
};

// The parallel port device index of a data port address; -1 for other addresses.
int deviceIndexOf(uint16_t port);

// ppdev: each access opens the device, claims the port, reads or writes the data
// register (PPRDATA, PPWDATA) and releases it again, so avrdude can claim it in between.
class PpdevBackend : public Backend {
public:
    bool openAccess(int* error) override;
    void out(uint16_t port, uint8_t value) override;
    uint8_t in(uint16_t port) override;
private:
    std::mutex m_mutex;
};

// Records every access; reads give the value last written to that port (or one set).
class FakeBackend : public Backend {
public:
    bool openAccess(int* error) override;
    void out(uint16_t port, uint8_t value) override;
    uint8_t in(uint16_t port) override;

    void setAccess(bool granted, int error = 13 /* EACCES */) { m_granted = granted; m_error = error; }
    void setValue(uint16_t port, uint8_t value) { m_values[port] = value; }
    std::vector<std::pair<uint16_t, uint8_t>> writes() const;
    std::vector<uint16_t> reads() const;
    int accessRequests() const { return m_requests; }

private:
    mutable std::mutex m_mutex;
    bool m_granted = true;
    int m_error = 13;
    int m_requests = 0;
    std::map<uint16_t, uint8_t> m_values;
    std::vector<std::pair<uint16_t, uint8_t>> m_writes;
    std::vector<uint16_t> m_reads;
};

}  // namespace platform::lpt
