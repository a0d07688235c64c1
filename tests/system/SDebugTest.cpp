// Debug channel: lines reach a listener on a loopback test port; one connection attempt
// at most; a listener that goes away or stalls neither kills nor holds the process.
#include "SDebug.h"

#include "NetSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <string>
#include <thread>

namespace net = platform::net;

namespace {

// A listening socket on 127.0.0.1 with a port of the system's choice.
class Listener {
public:
    explicit Listener(int receiveBuffer = 0)
    {
        int error = 0;
        uint32_t loopback = 0;
        net::parseIPv4("127.0.0.1", loopback);
        fd = net::createSocket(1, error);
        if (receiveBuffer > 0)
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
        EXPECT_TRUE(net::bindAndListen(fd, loopback, 0, 5, error)) << error;
        port = net::localPort(fd);
    }
    ~Listener()
    {
        net::closeSocket(client);
        net::closeSocket(fd);
    }
    // True when a connection waits to be accepted (a connect completes in the kernel
    // before the connecting call returns, so this needs no waiting).
    bool hasPending() const
    {
        pollfd p {fd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }
    void accept()
    {
        int error = 0;
        client = net::acceptConnection(fd, error);
        ASSERT_GT(client, 0);
    }
    // Reads until `bytes` bytes arrived or the peer closed.
    std::string read(size_t bytes)
    {
        std::string out;
        char buffer[4096];
        while (out.size() < bytes) {
            int error = 0;
            long n = net::receiveSome(client, buffer, sizeof(buffer), error);
            if (n <= 0)
                break;
            out.append(buffer, static_cast<size_t>(n));
        }
        return out;
    }
    void closeClient()
    {
        net::closeSocket(client);
        client = 0;
    }

    int fd = 0;
    int client = 0;
    uint16_t port = 0;
};

// Counts the connection attempts.
class CountingDebug : public SDebug {
public:
    int openClient() override
    {
        ++attempts;
        return SDebug::openClient();
    }
    int attempts = 0;
};

// A port nothing listens on: bound once by us, then released.
uint16_t unusedPort()
{
    Listener l;
    return l.port;
}

}  // namespace

TEST(SDebugTest, SwitchedOffByDefaultAndConnectsNever)
{
    Listener listener;
    CountingDebug debug;
    EXPECT_EQ(&SDebug::instance(), &debug);
    EXPECT_EQ(debug.port, 5001);
    EXPECT_STREQ(debug.host.c_str(), "127.0.0.1");
    debug.port = listener.port;
    debug.print("SDebugTest::off(..) a");
    debug.printf("SDebugTest::off(..) %d", 1);
    EXPECT_EQ(debug.attempts, 0);
    EXPECT_EQ(debug.connectState.load(), SDebug::STATE_NONE);
    EXPECT_FALSE(listener.hasPending());
}

TEST(SDebugTest, LinesArriveWithCrLf)
{
    Listener listener;
    SDebug debug;
    debug.port = listener.port;
    debug.disabled = 0;

    debug.print("Worker::brenneDude(..) start");
    listener.accept();
    debug.printf("SDebugTest::lines(..) n=%d s=%s", 42, "x");
    debug.print("");
    debug.print("a\r\n\tb");
    std::string expected = "Worker::brenneDude(..) start\r\nSDebugTest::lines(..) n=42 s=x\r\n\r\na\r\n\tb\r\n";
    EXPECT_EQ(listener.read(expected.size()), expected);

    // A result longer than 5000 characters is cut there and followed by the notice.
    std::string longText(6000, 'x');
    debug.printf("%s", longText.c_str());
    std::string notice = "!!!!!!!! debug.printf(): Ergebnis-String wurde gr\xF6\xDF"
                         "er als 5000 Zeichen -> wurden abgeschnitten !!!!!!!!!!\r\n";
    std::string expectedLong = std::string(5000, 'x') + "\r\n" + notice;
    EXPECT_EQ(listener.read(expectedLong.size()), expectedLong);
    EXPECT_EQ(debug.connectState.load(), SDebug::STATE_CONNECTED);
}

TEST(SDebugTest, OneAttemptWhenNobodyListens)
{
    const uint16_t port = unusedPort();
    CountingDebug debug;
    debug.port = port;
    debug.disabled = 0;
    debug.print("SDebugTest::none(..) 1");
    EXPECT_EQ(debug.attempts, 1);
    EXPECT_EQ(debug.connectState.load(), SDebug::STATE_FAILED);
    EXPECT_FALSE(debug.errorText.isEmpty());

    // A listener that starts later gets nothing: no second attempt is made.
    Listener late;
    debug.port = late.port;
    debug.print("SDebugTest::none(..) 2");
    debug.printf("SDebugTest::none(..) %d", 3);
    EXPECT_EQ(debug.attempts, 1);
    EXPECT_FALSE(late.hasPending());
}

TEST(SDebugTest, ClosedListenerDoesNotKillTheProcess)
{
    Listener listener;
    CountingDebug debug;
    debug.port = listener.port;
    debug.disabled = 0;
    debug.print("SDebugTest::closed(..) first");
    listener.accept();
    listener.closeClient();
    // Sending to the closed peer fails (EPIPE, no signal); the channel falls silent.
    for (int i = 0; i < 1000 && debug.connectState != SDebug::STATE_FAILED; ++i)
        debug.printf("SDebugTest::closed(..) line %d", i);
    EXPECT_EQ(debug.connectState.load(), SDebug::STATE_FAILED);
    debug.print("SDebugTest::closed(..) after");
    EXPECT_EQ(debug.attempts, 1);
}

TEST(SDebugTest, StalledListenerReleasesTheThread)
{
    Listener listener(4096);
    SDebug debug;
    debug.port = listener.port;
    debug.disabled = 0;
    debug.print("SDebugTest::stalled(..) first");
    listener.accept();   // accepted, but never read

    // Fill every buffer; the send time-out gives the thread back and silences the channel.
    std::string line(8000, 'y');
    int sent = 0;
    while (debug.connectState != SDebug::STATE_FAILED && sent < 100000) {
        debug.print(line.c_str());
        ++sent;
    }
    EXPECT_EQ(debug.connectState.load(), SDebug::STATE_FAILED);
}

TEST(SDebugTest, LinesFromManyThreadsStayWhole)
{
    Listener listener;
    SDebug debug;
    debug.port = listener.port;
    debug.disabled = 0;
    debug.print("start");
    listener.accept();

    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&debug, t] {
            for (int i = 0; i < kLines; ++i)
                debug.printf("T%d::line(..) %04d %s", t, i, std::string(300, 'a' + t).c_str());
        });
    }
    for (std::thread& t : threads)
        t.join();
    const size_t lineLength = std::string("T0::line(..) 0000 ").size() + 300 + 2;
    std::string all = listener.read(kThreads * kLines * lineLength + 7);
    ASSERT_EQ(all.size(), kThreads * kLines * lineLength + 7);
    // Every line is one thread's line, whole.
    size_t pos = 7;
    while (pos < all.size()) {
        size_t end = all.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos);
        std::string line = all.substr(pos, end - pos);
        ASSERT_EQ(line.size() + 2, lineLength);
        char t = line[1];
        EXPECT_EQ(line.substr(line.size() - 300), std::string(300, 'a' + (t - '0')));
        pos = end + 2;
    }
}
