// Network streams over loopback: client and server, texts and blocks, refused states,
// unresolvable hosts, and the event thread with its hooks.
#include "SNetworkStreamTcp.h"

#include "RunLoop.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A listening server stream on 127.0.0.1 and a client connected to it, accepted.
struct Pair {
    SNetworkStreamTcp server;
    SNetworkStreamTcp client;

    // Runs on one thread: the system completes the connection to a listening socket by itself, so
    // createClient can return before acceptClient is called.
    bool open()
    {
        // Port 0 lets the system pick a free port; server.port then holds the real number, which
        // the client needs.
        if (!server.createServer(HWND {}, 0, "127.0.0.1"))
            return false;
        if (!client.createClient(HWND {}, server.port, "127.0.0.1"))
            return false;
        return server.acceptClient() == 1;
    }
    // Closes both ends even when a failed ASSERT leaves the test early.
    ~Pair()
    {
        client.close();
        server.close();
    }
};

}  // namespace

TEST(SNetworkStreamTest, ClientAndServerExchangeTextAndBytes)
{
    Pair pair;
    ASSERT_TRUE(pair.open()) << pair.client.errorText.c_str() << pair.server.errorText.c_str();
    EXPECT_STREQ(pair.client.statusText.c_str(), "Client verbunden.");
    EXPECT_STREQ(pair.server.statusText.c_str(), "Client akzeptiert.");
    EXPECT_EQ(pair.client.socketType, 1);
    // Port -1 matches whichever port is in use. The host is compared as it was given, so
    // "localhost" does not match although it commonly names the same machine.
    EXPECT_TRUE(pair.client.isConnectedTo("127.0.0.1", -1));
    EXPECT_TRUE(pair.client.isConnectedTo("127.0.0.1", pair.server.port));
    EXPECT_FALSE(pair.client.isConnectedTo("127.0.0.1", pair.server.port + 1));
    EXPECT_FALSE(pair.client.isConnectedTo("localhost", -1));

    EXPECT_EQ(pair.client.sendString("hallo\r\n"), 1);
    EXPECT_STREQ(pair.server.receiveString().c_str(), "hallo\r\n");

    SMem block(0u);
    // Values wrap at 256, so the last byte, index 299, is 299 - 256 = 43.
    for (int i = 0; i < 300; ++i)
        block += static_cast<unsigned char>(i);
    EXPECT_EQ(pair.server.sendMem(block), 1);
    SMem got;
    // Exactly 300 bytes are sent in one piece; a loopback receive takes them at once.
    EXPECT_EQ(pair.client.receiveMem(got), 1);
    ASSERT_EQ(got.getSize(), 300);
    EXPECT_EQ(got.getAt(299), 299 & 0xFF);
}

TEST(SNetworkStreamTest, ExactlyThousandBytesReadsASecondTime)
{
    Pair pair;
    ASSERT_TRUE(pair.open());
    std::string text(1000, 'z');
    ASSERT_EQ(pair.client.sendString(text.c_str()), 1);
    // The second receive would wait for more; the peer's end of the stream ends it.
    pair.client.close();
    SString got = pair.server.receiveString();
    EXPECT_EQ(got.getLength(), 1000);
}

TEST(SNetworkStreamTest, RefusedStatesAndFailures)
{
    Pair pair;
    ASSERT_TRUE(pair.open());
    // Kept to prove that the refused second connect leaves the live socket in place.
    const int socketBefore = pair.client.socket;
    EXPECT_EQ(pair.client.createClient(HWND {}, pair.server.port, "127.0.0.1"), 0);
    EXPECT_STREQ(pair.client.errorText.c_str(),
                 "SNetworkStream::createClient(..) : Fehler, Stream ist bereits verbunden.");
    EXPECT_EQ(pair.client.socket.load(), socketBefore);
    EXPECT_TRUE(pair.client.connected);

    SNetworkStreamTcp listening;
    ASSERT_EQ(listening.createServer(HWND {}, 0, ""), 1);
    EXPECT_STREQ(listening.statusText.c_str(), "Server gestartet.");
    EXPECT_EQ(listening.createClient(HWND {}, 1, "127.0.0.1"), 0);
    EXPECT_STREQ(listening.errorText.c_str(),
                 "SNetworkStream::createClient(..) : Fehler, Stream ist bereits als Server gestartet.");
    listening.close();
    // 0 stands for "no socket" in these streams.
    EXPECT_EQ(listening.serverSocket.load(), 0);
    EXPECT_STREQ(listening.statusText.c_str(), "Verbindung beendet.");

    // An unresolvable host: refused, stays unconnected, may try again.
    SNetworkStreamTcp client;
    EXPECT_EQ(client.createClient(HWND {}, 1, ""), 0);
    EXPECT_NE(client.errorText.find("Fehler beim Erzeugen eines TCP-Clients.\r\n"), -1);
    // The messages are single-byte text, with \xF6 for the o umlaut; find returns -1 when the text
    // is absent.
    EXPECT_NE(client.errorText.find("nicht aufl\xF6sen"), -1);
    EXPECT_STREQ(client.statusText.c_str(), "Fehler...");
    EXPECT_FALSE(client.connected);
    EXPECT_EQ(client.socket.load(), 0);
    // The same object connects now, so the failed attempt must not have left it marked as
    // connected or holding a socket.
    EXPECT_EQ(client.createClient(HWND {}, pair.server.port, "127.0.0.1"), 1);
    client.close();

    // Sending on a closed stream fails quietly.
    EXPECT_EQ(client.sendString("x"), 0);
    EXPECT_STREQ(client.errorText.c_str(), "Daten konnten nicht gesendet werden.");
}

TEST(SNetworkStreamTest, SendToClosedPeerReturnsFailureWithoutSignal)
{
    Pair pair;
    ASSERT_TRUE(pair.open());
    pair.server.close();
    int result = 1;
    // The first sends can succeed, because TCP accepts data locally before it learns that the peer
    // is gone. The loop therefore repeats until a send fails. On POSIX systems such a write raises
    // SIGPIPE by default, which would end the test program.
    for (int i = 0; i < 100 && result == 1; ++i)
        result = pair.client.sendString("line\r\n");
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(pair.client.statusText.c_str(), "Fehler...");
}

namespace {

// Records the hooks the event thread calls.
class EventServer : public SNetworkStreamTcp {
public:
    // Accepts before it notes the event, so a test woken by "accept;" finds the connection already
    // made.
    void onNetworkAccept() override
    {
        acceptClient();
        note("accept");
    }
    void onNetworkRead() override
    {
        // Receives before taking the lock, so the test thread is not shut out while the data is
        // fetched. The text is appended, since TCP may deliver one message in several pieces.
        SString text = receive(SString());
        std::lock_guard<std::mutex> lock(mutex);
        received += text.c_str();
        changed.notify_all();
    }
    void onNetworkClose() override { note("close"); }

    void note(const char* what)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events += what;
        events += ';';
        changed.notify_all();
    }
    // The predicate runs with the mutex held, so it may read events and received but must not call
    // note, which would lock the same mutex again. The result is false if the predicate still
    // fails after 20 seconds.
    template <typename Pred>
    bool waitFor(Pred pred)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), pred);
    }

    // Guards events and received, which the event thread writes and the test thread reads.
    std::mutex mutex;
    std::condition_variable changed;
    std::string events;
    std::string received;
};

}  // namespace

TEST(SNetworkStreamTest, EventThreadCallsTheHooks)
{
    EventServer server;
    ASSERT_EQ(server.createServer(HWND {}, 0, "127.0.0.1"), 1);
    // Comes after createServer, because startEvents returns 0 on a stream without a socket.
    EXPECT_EQ(server.startEvents(), 1);

    SNetworkStreamTcp client;
    ASSERT_EQ(client.createClient(HWND {}, server.port, "127.0.0.1"), 1);
    EXPECT_TRUE(server.waitFor([&] { return server.events.find("accept;") != std::string::npos; }));
    ASSERT_EQ(client.sendString("ping"), 1);
    EXPECT_TRUE(server.waitFor([&] { return server.received == "ping"; }));
    client.close();
    EXPECT_TRUE(server.waitFor([&] { return server.events.find("close;") != std::string::npos; }));

    // close ends the loop; the thread runs its end hook and stops.
    server.close();
    // The thread calls hooks that use this object's mutex and strings, so it must have stopped
    // before server goes out of scope.
    while (server.isRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(server.event.load(), 0);
}

TEST(SNetworkStreamTest, CloseEndsTheEventThreadBeforeItClosesTheSockets)
{
    // Listening and connected streams, each closed while its event thread waits in its poll.
    for (int round = 0; round < 4; ++round) {
        Pair pair;
        ASSERT_TRUE(pair.open());
        // Even rounds close the server end, odd rounds the client end, two of each.
        SNetworkStreamTcp& stream = round % 2 ? pair.client : pair.server;
        ASSERT_EQ(stream.startEvents(), 1);
        // event becomes non-zero once the thread is up; waiting for that makes close meet a
        // running thread and not one still starting.
        while (stream.event.load() == 0)
            std::this_thread::yield();
        stream.close();
        // Checked without waiting: close must not return before the thread has ended, otherwise
        // the thread could go on using a socket already closed.
        EXPECT_FALSE(stream.isRunning()) << round;
        EXPECT_EQ(stream.event.load(), 0);
        EXPECT_EQ(stream.socket.load(), 0);
    }
    SNetworkStreamTcp listening;
    ASSERT_EQ(listening.createServer(HWND {}, 0, "127.0.0.1"), 1);
    ASSERT_EQ(listening.startEvents(), 1);
    listening.close();
    EXPECT_FALSE(listening.isRunning());
    // The stream starts its thread again after a new server start.
    ASSERT_EQ(listening.createServer(HWND {}, 0, "127.0.0.1"), 1);
    EXPECT_EQ(listening.startEvents(), 1);
    listening.close();
    EXPECT_FALSE(listening.isRunning());
}

TEST(SNetworkStreamTest, StartEventsNeedsASocket)
{
    SNetworkStreamTcp stream;
    EXPECT_EQ(stream.startEvents(), 0);
    // The base class has no transport of its own to open, so its operations report failure or give
    // an empty text.
    SNetworkStream plain;
    EXPECT_EQ(plain.openClient(), 0);
    EXPECT_EQ(plain.sendString("x"), 0);
    EXPECT_TRUE(plain.receiveString().isEmpty());
}

TEST(SNetworkStreamTest, NotificationWindowGetsTheSocketEvents)
{
    using platform::RunLoop;
    // An arbitrary number used only as a key for the registration; no real window stands behind
    // it.
    HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x5E7A));
    std::vector<LPARAM> events;
    // The callback holds a reference to events, so it must be unregistered before that vector is
    // destroyed.
    ASSERT_TRUE(RunLoop::registerWindow(window, [&](HWND, UINT msg, WPARAM, LPARAM lParam) -> LRESULT {
        if (msg == WM_QOX_NETWORK)
            events.push_back(lParam);
        return 0;
    }));
    // Compares the whole lParam with the event value, so a message that combined several events
    // would not count.
    auto seen = [&](LPARAM bit) {
        for (LPARAM e : events)
            if (e == bit)
                return true;
        return false;
    };

    SNetworkStreamTcp server;
    ASSERT_EQ(server.createServer(window, 0, "127.0.0.1"), 1);
    SNetworkStreamTcp client;
    ASSERT_EQ(client.createClient(HWND {}, server.port, "127.0.0.1"), 1);
    // Pumps as long as the predicate is true, that is until the accept event has arrived.
    EXPECT_TRUE(RunLoop::pumpWhile([&] { return !seen(SNetworkStream::EVENT_ACCEPT); }, 5, 20000));
    // Both streams are closed before the window is unregistered, so the window stays registered as
    // long as they can raise events.
    server.close();
    client.close();
    RunLoop::unregisterWindow(window);
}
