#pragma once
// A serial device (tty) opened raw and exclusively, configured through termios2 so that any
// baud rate can be set (BOTHER), with the line configuration it had kept for restoring.
// Also the line queries that the pseudo-terminal test device uses on its master side.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace platform {

// One line configuration. parity: 0 none, 1 odd, 2 even, 3 mark, 4 space.
// stopBits: 1 or 2. The flag words are the raw termios words (read back only).
struct SerialLine {
    unsigned baud = 9600;
    int dataBits = 8;
    int parity = 0;
    int stopBits = 1;
    unsigned iflag = 0;
    unsigned oflag = 0;
    unsigned cflag = 0;
    unsigned lflag = 0;
};

// The text of an errno value ("No such file or directory").
std::string errnoText(int error);

// Reads the line configuration of a tty. On a pseudo-terminal master this is the
// configuration its slave side (the client) has set.
bool readSerialLine(int fd, SerialLine& line);
// Makes a tty raw and sets baud rate, data bits, parity and stop bits. False with errno set
// when the values are out of range or the driver refuses them.
bool writeSerialLine(int fd, const SerialLine& line);

// Every operation takes the device's lock: a write holds it until it has ended, and close
// takes the descriptor out under it, so no thread writes to a descriptor that another one
// has closed (and the system may already have handed to another file), and two closers
// close it once.
class SerialDevice {
public:
    SerialDevice() = default;
    ~SerialDevice();                       // closes without restoring the line
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Opens the device without becoming its controlling terminal, non-blocking, and claims
    // it exclusively (TIOCEXCL and an flock, which also stops a second opener running as
    // root). Keeps the line configuration as the driver had it. False with errno kept.
    bool open(const std::string& path);
    bool isOpen() const;
    int fd() const;
    int lastError() const;
    std::string path() const;

    // Raw mode with the given line values; parity checking is on when parity is used.
    bool configure(const SerialLine& line);
    bool readLine(SerialLine& line) const;
    // Raises DTR, then RTS. False when the driver refuses (a pseudo-terminal does).
    bool raiseDtrRts();
    // Writes everything within timeoutMs. written receives the count that went out.
    bool write(const void* data, size_t length, int timeoutMs, size_t& written);
    // Non-blocking read: bytes read, 0 when none are waiting, -1 on error or hang-up.
    long readSome(uint8_t* buffer, size_t length);
    // Discards what is buffered in both directions.
    void purge();
    // Puts back the line configuration kept at open.
    bool restore();
    void close();
    // Takes the open descriptor of another device, with its claim and the configuration it
    // kept at open; the other device ends closed. False when this one is open or the other
    // is not.
    bool adopt(SerialDevice& other);

private:
    mutable std::mutex m_lock;   // guards every member below
    int m_fd = -1;
    int m_error = 0;
    std::string m_path;
    bool m_saved = false;
    alignas(8) unsigned char m_savedLine[64] = {};   // the kernel's termios2 as read at open
};

}  // namespace platform
