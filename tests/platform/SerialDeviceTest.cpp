// The serial device, its reader thread and the pseudo-terminal pair, against a real pty.
#include "PtyPair.h"
#include "SerialDevice.h"
#include "SerialReader.h"
#include "SerialPortScan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Polls the predicate about every 2 ms and returns false once the deadline has passed. The
// predicate runs at least once and is called again in each round, so one with side effects, such
// as a read that appends to a buffer, makes progress with each call. The deadline is looked at
// between calls: a predicate that blocks stretches the limit.
template <typename Pred>
bool waitUntil(Pred pred, int timeoutMs = 3000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Gathers what arrives at the master until count bytes are there. A read that brings nothing
// counts as "not yet". On a timeout the bytes so far are returned, so the caller's comparison
// fails and shows what did arrive; since up to 256 bytes are taken at once, the result can also be
// longer than count.
std::string readMaster(int master, size_t count)
{
    std::string out;
    waitUntil([&] {
        char buf[256];
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0)
            out.append(buf, static_cast<size_t>(n));
        return out.size() >= count;
    });
    return out;
}

}  // namespace

TEST(SerialDevice, LineValuesReachTheOtherSide)
{
    struct Case {
        SerialLine set;
    };
    // Neighbouring cases differ in baud rate, so a configure that changed nothing would show the
    // previous rate. Linux termios has no B constant for 250000, so that case needs the rate
    // passed as a number.
    const Case cases[] = {
        {{9600, 8, 0, 1}},   {{19200, 7, 2, 2}}, {{250000, 8, 1, 1}},
        {{500000, 5, 3, 1}}, {{115200, 6, 4, 2}}, {{1200, 8, 0, 2}},
    };
    PtyPair pty;
    ASSERT_TRUE(pty.open());
    SerialDevice dev;
    ASSERT_TRUE(dev.open(pty.slavePath())) << errnoText(dev.lastError());
    for (const Case& c : cases) {
        // Must succeed even where the pty then alters the value: {19200, 7, 2, 2} is accepted here
        // and reads back with 8 data bits.
        ASSERT_TRUE(dev.configure(c.set)) << c.set.baud;
        SerialLine seen;
        // On Linux a termios query on the master answers with the settings of the slave, so this
        // sees what the device set without going through the device.
        ASSERT_TRUE(readSerialLine(pty.master(), seen));
        // A pty keeps baud rate and stop bits but forces 8 data bits without parity.
        EXPECT_EQ(seen.baud, c.set.baud);
        EXPECT_EQ(seen.stopBits, c.set.stopBits);
        EXPECT_EQ(seen.dataBits, 8);
    }
}

TEST(SerialDevice, RefusesBadValuesAndKeepsTheLine)
{
    PtyPair pty;
    ASSERT_TRUE(pty.open());
    SerialDevice dev;
    ASSERT_TRUE(dev.open(pty.slavePath()));
    ASSERT_TRUE(dev.configure({19200, 8, 0, 1}));
    EXPECT_FALSE(dev.configure({19200, 9, 0, 1}));
    EXPECT_EQ(dev.lastError(), EINVAL);
    EXPECT_FALSE(dev.configure({19200, 8, 5, 1}));
    // In termios a rate of zero (B0) means hang up, so it has to be refused rather than handed on.
    EXPECT_FALSE(dev.configure({0, 8, 0, 1}));
    // Read back after all three refusals: the rate of the last accepted configure must still be in
    // force.
    SerialLine seen;
    ASSERT_TRUE(readSerialLine(pty.master(), seen));
    EXPECT_EQ(seen.baud, 19200u);
}

TEST(SerialDevice, OpenIsExclusiveEvenForRoot)
{
    PtyPair pty;
    ASSERT_TRUE(pty.open());
    // Both devices live in one process, so a claim that belongs to the process, such as a POSIX
    // fcntl record lock, would let the second one in. TIOCEXCL alone is not enough either: a
    // process with CAP_SYS_ADMIN gets past it.
    SerialDevice a, b;
    ASSERT_TRUE(a.open(pty.slavePath()));
    EXPECT_FALSE(b.open(pty.slavePath()));
    // Any error will do here; the exact code is fixed only for the device that is already open,
    // which reports EBUSY.
    EXPECT_NE(b.lastError(), 0);
    EXPECT_FALSE(a.open(pty.slavePath()));   // an open device is not opened again
    EXPECT_EQ(a.lastError(), EBUSY);
    // Closing has to give up the claim, and the refused attempt must have left b in a state from
    // which it can open.
    a.close();
    EXPECT_TRUE(b.open(pty.slavePath())) << errnoText(b.lastError());
}

TEST(SerialDevice, MissingOrNonTtyPathsFail)
{
    SerialDevice dev;
    EXPECT_FALSE(dev.open("/dev/does-not-exist-zentrim"));
    EXPECT_EQ(dev.lastError(), ENOENT);
    EXPECT_FALSE(dev.isOpen());
    // This path can be opened but is no terminal, so the refusal comes after a descriptor was
    // obtained; the device must still end up closed.
    EXPECT_FALSE(dev.open("/dev/null"));
    EXPECT_EQ(dev.lastError(), ENOTTY);
    EXPECT_FALSE(dev.isOpen());
}

TEST(SerialDevice, RestorePutsBackTheLineFoundAtOpen)
{
    PtyPair pty;
    ASSERT_TRUE(pty.open());
    // Set through the pair's own slave descriptor before the device opens, so this is the state
    // the device finds and has to remember.
    ASSERT_TRUE(writeSerialLine(pty.slave(), {4800, 7, 2, 1}));
    SerialLine before;
    // The reference is what the pty reports, not what was written: it turns the 7 data bits with
    // parity into 8 without, so comparing with the written values would fail.
    ASSERT_TRUE(readSerialLine(pty.master(), before));
    SerialDevice dev;
    ASSERT_TRUE(dev.open(pty.slavePath()));
    ASSERT_TRUE(dev.configure({500000, 8, 0, 2}));
    ASSERT_TRUE(dev.restore());
    SerialLine after;
    ASSERT_TRUE(readSerialLine(pty.master(), after));
    EXPECT_EQ(after.baud, 4800u);
    // Whole flag words are compared, so changes beyond the four line values, such as echo or input
    // translation, have to be undone as well.
    EXPECT_EQ(after.cflag, before.cflag);
    EXPECT_EQ(after.iflag, before.iflag);
    EXPECT_EQ(after.lflag, before.lflag);
}

TEST(SerialDevice, WritesAndReadsRawBytes)
{
    PtyPair pty;
    ASSERT_TRUE(pty.open());
    SerialDevice dev;
    ASSERT_TRUE(dev.open(pty.slavePath()));
    ASSERT_TRUE(dev.configure({115200, 8, 0, 1}));
    EXPECT_FALSE(dev.raiseDtrRts());   // a pty has no modem lines; the caller only logs this
    // The explicit length keeps the zero byte, at which a plain C string would end. The others are
    // bytes a terminal may treat specially: CR and LF are translated, 0x11 and 0x13 are XON and
    // XOFF, and 0xff is doubled when parity marking is on. Output translation of LF to CR LF would
    // make 8 bytes of these 7.
    const std::string data("a\r\n\x00\x11\x13\xff", 7);
    size_t written = 0;
    ASSERT_TRUE(dev.write(data.data(), data.size(), 1000, written));
    EXPECT_EQ(written, data.size());
    EXPECT_EQ(readMaster(pty.master(), data.size()), data);   // no output processing

    ASSERT_EQ(::write(pty.master(), data.data(), data.size()), 7);
    std::string in;
    // One read may bring just part of the data, so the pieces are joined until all 7 bytes are
    // there.
    ASSERT_TRUE(waitUntil([&] {
        uint8_t buf[16];
        long n = dev.readSome(buf, sizeof buf);
        if (n > 0)
            in.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
        return in.size() >= data.size();
    }));
    EXPECT_EQ(in, data);   // no CR translation, no flow-control bytes eaten
}

TEST(SerialDevice, TwoConcurrentClosersCloseTheDescriptorOnce)
{
    PtyPair pty;
    ASSERT_TRUE(pty.open());
    SerialDevice dev;
    for (int round = 0; round < 50; ++round) {
        ASSERT_TRUE(dev.open(pty.slavePath())) << errnoText(dev.lastError());
        // Kept because the number is needed after the close, to ask the kernel about it.
        const int fd = dev.fd();
        // Holds both threads at the start line so that their close calls overlap as far as
        // possible; the 50 rounds give the race many chances to show.
        std::atomic<bool> go{false};
        auto closer = [&] {
            while (!go.load())
                std::this_thread::yield();
            dev.close();
        };
        std::thread a(closer), b(closer);
        go = true;
        a.join();
        b.join();
        EXPECT_FALSE(dev.isOpen());
        // Nothing else in this process opens files meanwhile: the number is free again.
        errno = 0;
        EXPECT_EQ(fcntl(fd, F_GETFD), -1);
        EXPECT_EQ(errno, EBADF);
    }
}

TEST(SerialDevice, CloseWaitsForAWriteOnAnotherThread)
{
    PtyPair pty;
    ASSERT_TRUE(pty.open());
    SerialDevice dev;
    ASSERT_TRUE(dev.open(pty.slavePath()));
    ASSERT_TRUE(dev.configure({115200, 8, 0, 1}));
    // More than the pty takes: the write waits for room until its time limit, as nobody
    // reads the master.
    const std::vector<uint8_t> block(1 << 20, 0x55);
    // Starts as true so that the false expected below can come only from the write. These plain
    // variables are set on the writer thread and read after its join, which orders the accesses.
    bool ok = true;
    size_t written = 0;
    int error = 0;
    std::thread writer([&] {
        ok = dev.write(block.data(), block.size(), 300, written);
        error = dev.lastError();
    });
    // Bytes waiting at the master prove that the writer is already inside write. Without this the
    // close could come first, and the write would find a closed device.
    ASSERT_TRUE(waitUntil([&] {
        int waiting = 0;
        return ioctl(pty.master(), FIONREAD, &waiting) == 0 && waiting > 0;
    }));
    dev.close();
    // A new file now gets the number the device had; the write must not reach it.
    int fresh[2];
    // Non-blocking, because the pipe's write end stays open in this process: the read at the end
    // of an empty pipe would otherwise hang instead of returning -1.
    ASSERT_EQ(pipe2(fresh, O_NONBLOCK | O_CLOEXEC), 0);
    writer.join();
    // The write ran to its time limit on its descriptor: the close waited for it.
    EXPECT_FALSE(ok);
    // A write that runs out of time fails, yet still reports the bytes that went out before the
    // limit.
    EXPECT_EQ(error, ETIMEDOUT);
    EXPECT_GT(written, 0u);
    char c;
    EXPECT_EQ(::read(fresh[0], &c, 1), -1);
    ::close(fresh[0]);
    ::close(fresh[1]);
}

TEST(SerialReader, DeliversBytesInOrderAndStopsOnHangUp)
{
    PtyPair pty;
    ASSERT_TRUE(pty.open());
    SerialDevice dev;
    ASSERT_TRUE(dev.open(pty.slavePath()));
    ASSERT_TRUE(dev.configure({9600, 8, 0, 1}));

    // The byte handler runs on the reader's thread while the test polls the vector, hence the
    // lock. What the handlers use is declared before the reader, so it is destroyed after it.
    std::mutex m;
    std::vector<uint8_t> got;
    std::atomic<int> ended{0};
    SerialReader reader;
    ASSERT_TRUE(reader.start(
        dev.fd(),
        [&](uint8_t b) {
            std::lock_guard<std::mutex> l(m);
            got.push_back(b);
        },
        [&](int) { ++ended; }));
    std::vector<uint8_t> sent;
    // Since 7 and 256 share no factor, the low byte of i * 7 takes all 256 values before
    // repeating: i = 36 gives 252, i = 37 gives 259, stored as 3. A lost, doubled, swapped or
    // swallowed byte therefore shows up in the comparison.
    for (int i = 0; i < 600; ++i)
        sent.push_back(static_cast<uint8_t>(i * 7));
    ASSERT_EQ(::write(pty.master(), sent.data(), sent.size()), 600);
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> l(m);
        return got.size() == sent.size();
    }));
    EXPECT_EQ(got, sent);

    // Closing the master hangs up the slave, so the reader has to end by itself, without a stop.
    pty.closeMaster();
    ASSERT_TRUE(waitUntil([&] { return !reader.isRunning(); }));
    // Read as soon as isRunning turns false, so the end handler must have been called before that
    // change. A later stop on the ended reader still succeeds.
    EXPECT_EQ(ended.load(), 1);
    EXPECT_TRUE(reader.stop(1000));
}

TEST(SerialReader, StopIsPromptAndFinal)
{
    PtyPair pty;
    ASSERT_TRUE(pty.open());
    SerialDevice dev;
    ASSERT_TRUE(dev.open(pty.slavePath()));
    std::atomic<int> calls{0};
    SerialReader reader;
    // Started without an end handler, which is optional.
    ASSERT_TRUE(reader.start(dev.fd(), [&](uint8_t) { ++calls; }));
    EXPECT_TRUE(reader.isRunning());
    int pumps = 0;
    // The callback passes the time while stop waits. A thread that ends quickly may leave it
    // uncalled, so its count is not checked here.
    EXPECT_TRUE(reader.stop(5000, [&] {
        ++pumps;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }));
    EXPECT_FALSE(reader.isRunning());
    ASSERT_EQ(::write(pty.master(), "xyz", 3), 3);
    // An event that must not happen cannot be polled for; the pause gives a late delivery time to
    // appear.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(calls.load(), 0);
}

TEST(SerialReader, CanBeStoppedFromItsOwnHandler)
{
    PtyPair pty;
    ASSERT_TRUE(pty.open());
    SerialDevice dev;
    ASSERT_TRUE(dev.open(pty.slavePath()));
    std::atomic<int> calls{0};
    std::atomic<bool> stopped{false};
    SerialReader reader;
    ASSERT_TRUE(reader.start(dev.fd(), [&](uint8_t) {
        ++calls;
        // Called on the reader's own thread, which cannot join itself: stop has to return true
        // without waiting for that thread's end.
        stopped = reader.stop(100);
    }));
    ASSERT_EQ(::write(pty.master(), "ab", 2), 2);
    ASSERT_TRUE(waitUntil([&] { return stopped.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Both bytes were written together and may have been fetched in one read; the second must be
    // dropped after the stop.
    EXPECT_EQ(calls.load(), 1);
    dev.close();   // the thread held its own descriptor
}

TEST(SerialReader, TimeLimitWhenTheHandlerHangs)
{
    PtyPair pty;
    ASSERT_TRUE(pty.open());
    SerialDevice dev;
    ASSERT_TRUE(dev.open(pty.slavePath()));
    // What the handler uses outlives the test's scope: the thread that stop gave up on
    // still reads it after stop has returned.
    struct Shared {
        std::atomic<bool> release{false};
        std::atomic<bool> inside{false};
        std::atomic<int> calls{0};
    };
    auto shared = std::make_shared<Shared>();
    SerialReader reader;
    ASSERT_TRUE(reader.start(dev.fd(), [shared](uint8_t) {
        ++shared->calls;
        shared->inside = true;
        while (!shared->release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }));
    ASSERT_EQ(::write(pty.master(), "ab", 2), 2);
    // The handler must be hanging before stop is called; otherwise the thread could end normally
    // and stop would return true.
    ASSERT_TRUE(waitUntil([&] { return shared->inside.load(); }));
    EXPECT_FALSE(reader.stop(50));   // gives up instead of waiting forever
    // Reports false although the thread is still inside its handler: after giving up, the reader
    // no longer counts as running.
    EXPECT_FALSE(reader.isRunning());
    // join waits for the thread stop gave up on, however long its handler takes.
    std::thread releaser([shared] {
        // The delay keeps the handler hanging while join begins, so join really has to wait and
        // call its callback at least once.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        shared->release = true;
    });
    int pumps = 0;
    reader.join([&] {
        ++pumps;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // The releaser holds a copy of the shared pointer too, so it must be gone before the use count
    // is checked.
    releaser.join();
    EXPECT_GT(pumps, 0);
    EXPECT_EQ(shared.use_count(), 1);   // the thread and its handler are gone
    EXPECT_EQ(shared->calls.load(), 1);  // the second byte was never handed on
}

TEST(SerialReader, DestructionWaitsForAThreadThatStoppedItself)
{
    PtyPair pty;
    ASSERT_TRUE(pty.open());
    SerialDevice dev;
    ASSERT_TRUE(dev.open(pty.slavePath()));
    // The handler captures this by value, so the use count tells whether the handler still exists:
    // 1 means only the test's own pointer is left.
    auto alive = std::make_shared<int>(0);
    std::atomic<bool> stopped{false};
    {
        SerialReader reader;
        ASSERT_TRUE(reader.start(dev.fd(), [&reader, &stopped, alive](uint8_t) {
            reader.stop(100);
            // Set from inside the handler, so the thread is still finishing when the test sees it
            // and leaves the scope. The reader's destructor has to wait for it; otherwise the
            // count below could still include the handler's copy.
            stopped = true;
        }));
        ASSERT_EQ(::write(pty.master(), "a", 1), 1);
        ASSERT_TRUE(waitUntil([&] { return stopped.load(); }));
    }
    EXPECT_EQ(alive.use_count(), 1);
}

TEST(SerialPortScan, ReadsDriverAndUsbIdsFromSysfs)
{
    // The process id keeps parallel runs apart; the removal that follows clears what an earlier
    // run with the same id left behind.
    const fs::path root = fs::temp_directory_path() / ("zentrim-sysfs-" + std::to_string(getpid()));
    fs::remove_all(root);
    // Ends the text with a newline, as sysfs does, so the scan has to strip it: the serial number
    // is later compared with exactly "0001".
    auto write = [](const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text << "\n";
    };
    const fs::path tty = root / "class/tty";
    fs::create_directories(tty);
    fs::create_directories(root / "drivers/cp210x");
    fs::create_directories(root / "drivers/serial8250");
    // A USB adapter: tty -> port device -> interface -> USB device with the ids.
    const fs::path usbDev = root / "devices/usb1/1-1";
    write(usbDev / "idVendor", "10c4");
    write(usbDev / "idProduct", "ea60");
    write(usbDev / "serial", "0001");
    fs::create_directories(usbDev / "1-1:1.0/ttyUSB0");
    // The driver's name is the last part of the link's target, here "cp210x".
    fs::create_symlink(root / "drivers/cp210x", usbDev / "1-1:1.0/ttyUSB0/driver");
    fs::create_directories(tty / "ttyUSB0");
    fs::create_symlink(usbDev / "1-1:1.0/ttyUSB0", tty / "ttyUSB0/device");
    // A built-in UART, and an empty 8250 slot.
    for (const char* name : {"ttyS0", "ttyS1"}) {
        fs::create_directories(root / "devices/platform" / name);
        fs::create_symlink(root / "drivers/serial8250", root / "devices/platform" / name / "driver");
        fs::create_directories(tty / name);
        fs::create_symlink(root / "devices/platform" / name, tty / name / "device");
    }
    write(tty / "ttyS0/type", "4");
    write(tty / "ttyS1/type", "0");
    // A virtual console: no device.
    fs::create_directories(tty / "tty1");

    // Four entries go in and two come out: ttyS1 is dropped for its type 0 and tty1 for its
    // missing device. Directory iteration has no defined order, so the scan must sort for the
    // indexes below to hold.
    const auto ports = scanSerialPorts(tty.string());
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].name, "ttyS0");
    EXPECT_EQ(ports[0].devicePath, "/dev/ttyS0");
    EXPECT_EQ(ports[0].driver, "serial8250");
    EXPECT_FALSE(ports[0].usb);
    EXPECT_EQ(ports[1].devicePath, "/dev/ttyUSB0");
    EXPECT_EQ(ports[1].driver, "cp210x");
    EXPECT_TRUE(ports[1].usb);
    // The id files hold hexadecimal text without a prefix: "10c4" has to be read in base 16.
    EXPECT_EQ(ports[1].vendorId, 0x10c4u);
    EXPECT_EQ(ports[1].productId, 0xea60u);
    EXPECT_EQ(ports[1].serial, "0001");
    EXPECT_EQ(ports[1].usbDevice, "1-1");
    // A missing class folder gives an empty list, not an exception.
    EXPECT_TRUE(scanSerialPorts((root / "nothing").string()).empty());
    fs::remove_all(root);
}
