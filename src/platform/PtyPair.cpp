/*
 * Opens a pseudo-terminal pair with the slave side in raw mode, storing the descriptors and path
 * only once every step has worked, so a failed open leaves the object closed with the error kept.
 */
#include "PtyPair.h"

#include "SerialDevice.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

PtyPair::~PtyPair()
{
    close();
}

bool PtyPair::open()
{
    close();
    m_error = 0;
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        // Saved before other calls, since a close may overwrite errno.
        m_error = errno;
        return false;
    }
    char name[128];
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        m_error = errno;
        ::close(master);
        return false;
    }
    int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (slave < 0) {
        m_error = errno;
        ::close(master);
        return false;
    }
    // Raw from the start, so nothing the device sends is echoed back to it.
    SerialLine line;
    if (!writeSerialLine(slave, line)) {
        m_error = errno;
        ::close(slave);
        ::close(master);
        return false;
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    m_master = master;
    m_slave = slave;
    m_slavePath = name;
    return true;
}

// The slave descriptor and its path stay, but isOpen turns false because it looks at the master
// alone.
void PtyPair::closeMaster()
{
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

void PtyPair::close()
{
    closeMaster();
    if (m_slave >= 0)
        ::close(m_slave);
    m_slave = -1;
    m_slavePath.clear();
}

}  // namespace platform
