// The pseudo-terminal device that protocol tests talk to: it sees the client's line
// configuration, answers through its responder and queues what it received.
#include "PtyDevice.h"
#include "SerialDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <poll.h>
#include <thread>

namespace {

// Waits in 10 ms slices and gathers bytes until count have come or the deadline passes. On a
// time-out it returns the shorter text, so the caller's comparison fails and shows what did
// arrive. The result can exceed count, since one read takes up to 256 bytes.
std::string readClient(platform::SerialDevice& dev, size_t count, int timeoutMs = 3000)
{
    std::string out;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < count && std::chrono::steady_clock::now() < end) {
        pollfd p{dev.fd(), POLLIN, 0};
        ::poll(&p, 1, 10);
        uint8_t buf[256];
        long n = dev.readSome(buf, sizeof buf);
        if (n > 0)
            out.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
    }
    return out;
}

}  // namespace

TEST(PtyDevice, ResponderSeesTheClientsBaudRate)
{
    // Filled by the responder without a lock, so the test reads it only after stop().
    std::vector<unsigned> rates;
    PtyDevice device;
    ASSERT_TRUE(device.start([&](const uint8_t* d, size_t n, const platform::SerialLine& line) {
        rates.push_back(line.baud);
        std::vector<uint8_t> answer(d, d + n);
        for (uint8_t& b : answer)
            b = static_cast<uint8_t>(toupper(b));
        return answer;
    }));
    platform::SerialDevice client;
    ASSERT_TRUE(client.open(device.path()));
    for (unsigned baud : {500000u, 19200u}) {
        ASSERT_TRUE(client.configure({baud, 8, 0, 1}));
        EXPECT_EQ(device.line().baud, baud);
        size_t written = 0;
        ASSERT_TRUE(client.write("abc", 3, 1000, written));
        EXPECT_EQ(readClient(client, 3), "ABC");
    }
    device.stop();   // the responder ran on the device thread
    // Each responder call adds one entry, so two entries also mean that each "abc" reached the
    // responder in one piece.
    EXPECT_EQ(rates, (std::vector<unsigned>{500000u, 19200u}));
    EXPECT_EQ(device.takeReceived(), (std::vector<uint8_t>{'a', 'b', 'c', 'a', 'b', 'c'}));
}

TEST(PtyDevice, QueuesWithoutResponderAndSendsOnRequest)
{
    PtyDevice device;
    ASSERT_TRUE(device.start());
    platform::SerialDevice client;
    ASSERT_TRUE(client.open(device.path()));
    ASSERT_TRUE(client.configure({115200, 8, 0, 1}));
    size_t written = 0;
    // The length is passed explicitly because the data starts with a zero byte, which would end a
    // C string at once.
    ASSERT_TRUE(client.write("\x00\x01\x02", 3, 1000, written));
    ASSERT_TRUE(device.waitReceived(3, 3000));
    EXPECT_EQ(device.received(), (std::vector<uint8_t>{0, 1, 2}));
    // Only three bytes were sent, so this wait must run out; 20 ms keeps that short.
    EXPECT_FALSE(device.waitReceived(4, 20));

    device.send(std::string("hello\r\n"));
    EXPECT_EQ(readClient(client, 7), "hello\r\n");
}

TEST(PtyDevice, InitialLineAndHangUp)
{
    PtyDevice device;
    ASSERT_TRUE(device.start());
    ASSERT_TRUE(device.setLine({4800, 8, 0, 2}));
    EXPECT_EQ(device.line().baud, 4800u);
    EXPECT_EQ(device.line().stopBits, 2);

    platform::SerialDevice client;
    ASSERT_TRUE(client.open(device.path()));
    device.hangUp();
    pollfd p{client.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 1000), 1);
    // poll reports POLLHUP even though only POLLIN was requested.
    EXPECT_TRUE(p.revents & POLLHUP);
    uint8_t b;
    // A hung-up line gives -1, which readClient would treat like no data.
    EXPECT_EQ(client.readSome(&b, 1), -1);
}
