#pragma once
// A pseudo-terminal pair: the master side for a simulated device, the slave path for the
// program that takes it for a serial port. One slave descriptor stays open, in raw mode, so
// the line keeps its configuration between clients and the master never sees a hang-up
// while no client is connected.
#include <string>

namespace platform {

class PtyPair {
public:
    PtyPair() = default;
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    // Opens the pair (master non-blocking); false with errno kept in lastError().
    bool open();
    bool isOpen() const { return m_master >= 0; }
    int master() const { return m_master; }
    int slave() const { return m_slave; }
    const std::string& slavePath() const { return m_slavePath; }
    int lastError() const { return m_error; }

    // Closes the master: the slave side's users see a hang-up.
    void closeMaster();
    void close();

private:
    int m_master = -1;
    int m_slave = -1;
    int m_error = 0;
    std::string m_slavePath;
};

}  // namespace platform
