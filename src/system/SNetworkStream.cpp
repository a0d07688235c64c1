/*
 * Turns the readiness of a socket into network events and hands them out in two ways: the stream's
 * own thread calls the virtual hooks, and a watcher thread posts messages to a window. Both
 * threads get their events from pollEvents and share its four flags, so an event taken by one is
 * not seen by the other. createClient and createServer store their arguments in members, which
 * openClient and openServer of a derived class then read. close ends both threads before it gives
 * the descriptors back.
 */
#include "SNetworkStream.h"

#include "NetSocket.h"
#include "RunLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace net = platform::net;

namespace {

// The write raises the eventfd's counter, which stays readable until drainWake reads it, so a
// signal sent before the other thread starts to wait is not lost.
void signalWake(int fd)
{
    const uint64_t one = 1;
    ssize_t ignored = ::write(fd, &one, sizeof one);
    (void)ignored;
}

// One read sets the counter back to 0. The descriptor is non-blocking, so draining without an
// earlier signal returns at once.
void drainWake(int fd)
{
    uint64_t count;
    ssize_t ignored = ::read(fd, &count, sizeof count);
    (void)ignored;
}

}  // namespace

SNetworkStream::SNetworkStream()
    : eventWake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), notifierWake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

SNetworkStream::~SNetworkStream()
{
    // The event loop uses the stream's members: end it before they go.
    stopEvents();
    stopNotifications();
    for (int fd : {eventWake, notifierWake})
        if (fd >= 0)
            ::close(fd);
}

int SNetworkStream::createClient(HWND window, unsigned short portNumber, const SString& hostName)
{
    if (connected) {
        errorText = SString("SNetworkStream::createClient(..) : ")
            + "~~idNetErrorStreamAlready~~Fehler, Stream ist bereits verbunden.~~Error, stream is already connected.";
        return 0;
    }
    if (serverSocket) {
        errorText = SString("SNetworkStream::createClient(..) : ")
            + "~~idNetErrorStreamAlreadyServer~~Fehler, Stream ist bereits als Server gestartet.~~Error, stream is already started as server.";
        return 0;
    }
    // Stored before openClient runs, because the virtual call takes no arguments and finds host,
    // port and window in the members.
    mode = 0;
    notifyWindow = window;
    port = portNumber;
    host = hostName;
    if (!openClient())
        return 0;
    statusText = "~~idNetClientConnected~~Client verbunden.~~Client connected.";
    connected = 1;
    return 1;
}

// connected stays 0 after success: a server counts as connected once acceptClient has taken a
// client.
int SNetworkStream::createServer(HWND window, unsigned short portNumber, const SString& hostName)
{
    if (connected) {
        errorText = "SNetworkStream::createServer(..) : Fehler, Stream ist bereits verbunden.";
        return 0;
    }
    mode = 1;
    notifyWindow = window;
    port = portNumber;
    host = hostName;
    if (!openServer())
        return 0;
    statusText = "~~idNetServerStarted~~Server gestartet.~~Server started.";
    return 1;
}

int SNetworkStream::acceptClient()
{
    int error = 0;
    int client = serverSocket ? net::acceptConnection(serverSocket, error) : -1;
    // Re-armed before the result is looked at, so that a failed accept does not silence the report
    // of the next connection.
    rearmAccept();
    if (client <= 0) {
        errorText = "accept() Error";
        statusText = "Fehler...";
        socket = 0;
        return 0;
    }
    socket = client;
    // The flags so far described the listening socket; the client starts with fresh ones, so its
    // first data, write readiness and close are reported.
    resetEventState();
    connected = 1;
    statusText = "~~idNetClientAccepted~~Client akzeptiert.~~Client accepted.";
    return 1;
}

SNetworkStream& SNetworkStream::close()
{
    // No thread may still wait on a socket once it is closed: its number may be handed
    // to another file at once.
    stopNotifications();
    stopEvents();
    // The exchange leaves 0 in the member before the descriptor is closed, and of two callers just
    // one gets the number to close.
    int s = serverSocket.exchange(0);
    int c = socket.exchange(0);
    net::closeSocket(s);
    net::closeSocket(c);
    connected = 0;
    statusText = "~~idNetConnectionTerminated~~Verbindung beendet.~~Connection terminated";
    return *this;
}

bool SNetworkStream::isConnectedTo(const SString& hostName, int portNumber) const
{
    // The host is compared as text, so a name and its numeric address count as different; port -1
    // matches every port.
    return connected && host == hostName && (portNumber == -1 || portNumber == port);
}

void SNetworkStream::resetEventState()
{
    readArmed = true;
    acceptArmed = true;
    writeReported = false;
    closeReported = false;
}

int SNetworkStream::pollEvents(int fd, int timeoutMs, int wakeFd)
{
    net::Readiness ready;
    int error = 0;
    // Writability is asked for just until it was reported once: a connected socket is writable
    // nearly all the time and would end each wait at once. A failed wait without an error code
    // counts as a time-out and gives 0.
    if (!net::waitReady(fd, wakeFd, !writeReported, timeoutMs, ready, error))
        return error ? -1 : 0;
    if (ready.woken)
        return 0;
    int events = 0;
    const bool listening = (fd == serverSocket && socket == 0);
    if (ready.readable) {
        // On a listening socket, readable means a waiting connection. The exchange tests and
        // clears the flag in one step, so two threads cannot both report it.
        if (listening && acceptArmed.exchange(false))
            events |= EVENT_ACCEPT;
        else if (!listening && readArmed.exchange(false))
            events |= EVENT_READ;
    }
    if (ready.writable && !writeReported.exchange(true))
        events |= EVENT_WRITE;
    if (ready.closed && !closeReported.exchange(true))
        events |= EVENT_CLOSE;
    // Ready, but nothing new to report (data the hooks left unread, a peer that has gone):
    // let the wait run its time instead of spinning, unless it is woken.
    if (events == 0) {
        // Re-arming does not signal wakeFd, so data re-armed during this pause is reported after
        // it, up to timeoutMs later.
        pollfd wake {wakeFd, POLLIN, 0};
        if (wakeFd >= 0)
            ::poll(&wake, 1, timeoutMs);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    }
    return events;
}

int SNetworkStream::startEvents()
{
    int fd = socket ? socket.load() : serverSocket.load();
    if (fd == 0)
        return 0;
    resetEventState();
    // Set before start(), since onThreadEnd clears it on the new thread; set afterwards, it could
    // overwrite that 0 when the thread ends quickly.
    event = fd;
    if (!start()) {
        event = 0;
        return 0;
    }
    return 1;
}

int SNetworkStream::onWorkThread()
{
    for (;;) {
        if ((serverSocket == 0 && socket == 0) || isStopRequested())
            return 0;
        // The accepted client, once there is one, else the listening socket.
        int fd = socket ? socket.load() : serverSocket.load();
        if (fd == 0)
            return 0;
        event = fd;
        // The socket is chosen anew in each round, so after an accept on another thread the loop
        // moves to the client within about 200 ms.
        int events = pollEvents(fd, 200, eventWake);
        if (isStopRequested())
            return 0;
        if (events < 0) {
            // Closed under the wait by another thread: the normal end; otherwise the wait
            // itself failed.
            if (serverSocket == 0 && socket == 0)
                return 0;
            return 1;
        }
        // Read comes before close, so the hook can fetch the last data before it hears that the
        // peer has gone.
        if (events & EVENT_READ)
            onNetworkRead();
        if (events & EVENT_WRITE)
            onNetworkWrite();
        if (events & EVENT_ACCEPT)
            onNetworkAccept();
        if (events & EVENT_CLOSE)
            onNetworkClose();
    }
}

void SNetworkStream::onThreadEnd()
{
    event = 0;
}

void SNetworkStream::startNotifications(int fd)
{
    stopNotifications();
    if (!notifyWindow || fd <= 0)
        return;
    resetEventState();
    notifierStop = false;
    HWND window = notifyWindow;
    notifier = std::make_unique<std::thread>([this, fd, window] {
        while (!notifierStop) {
            int events = pollEvents(fd, 200, notifierWake);
            if (notifierStop)
                break;
            if (events < 0)
                break;
            // Each bit becomes a message of its own: events 0x21 gives one with lParam 0x01, then
            // one with 0x20.
            for (int bit : {EVENT_READ, EVENT_WRITE, EVENT_ACCEPT, EVENT_CLOSE}) {
                if (events & bit)
                    platform::RunLoop::post(window, WM_QOX_NETWORK, static_cast<WPARAM>(fd),
                                            static_cast<LPARAM>(bit));
            }
            if (events & EVENT_CLOSE)
                break;
        }
    });
}

void SNetworkStream::stopNotifications()
{
    if (!notifier)
        return;
    notifierStop = true;
    // A thread cannot join itself, so on the watcher's own thread it is detached and leaves its
    // loop when it next tests notifierStop.
    if (notifier->get_id() == std::this_thread::get_id()) {
        notifier->detach();
    } else {
        signalWake(notifierWake);
        notifier->join();
        // Drained after the join; a counter left above 0 would end every wait of the next watcher
        // at once.
        drainWake(notifierWake);
    }
    notifier.reset();
}

void SNetworkStream::stopEvents()
{
    if (isWorkThread()) {
        // From a hook: the loop ends when the hook returns.
        requestStop();
        return;
    }
    if (isRunning()) {
        requestStop();
        signalWake(eventWake);
    }
    stop();
    drainWake(eventWake);
}
