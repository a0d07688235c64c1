/*
 * Carries out the stream's operations on IPv4 TCP sockets through the platform::net functions.
 * openClient and openServer run their steps in order and collect the first failure in a detail
 * text; a text that is not empty leads to close() and a return of 0. Once open, sending goes
 * through sendBytes, and both receive forms read blocks until a short one comes, re-arming the
 * read event after each.
 */
#include "SNetworkStreamTcp.h"

#include "NetSocket.h"
#include "SError.h"

#include <string>

namespace net = platform::net;

namespace {

SString systemText(int error)
{
    return SError::getSystemText(error);
}

}  // namespace

SNetworkStreamTcp::SNetworkStreamTcp()
{
    socketType = 1;
}

int SNetworkStreamTcp::openClient()
{
    // Sockets need no start-up here (Windows Sockets did).
    SString detail;
    int error = 0;
    uint32_t address = 0;
    std::string hostName;
    {
        SString copy = host;
        hostName = copy.toUtf8();
    }
    int fd = -1;
    if (!net::resolveIPv4(hostName, address, error)) {
        detail = SString("Kann Server-Name/Adresse '") + host + "' nicht aufl\xF6sen.\r\n"
            + systemText(error);
    } else if ((fd = net::createSocket(socketType, error)) <= 0) {
        detail = SString("socket(..) schlug fehl.\r\n") + systemText(error);
    } else {
        // Stored before the connection attempt, so that close() in the failure branch below finds
        // the descriptor and releases it.
        socket = fd;
        if (!net::connectTo(fd, address, port, connectTimeoutMs, error)) {
            detail = SString("Fehler beim Verbinden.\r\n") + systemText(error);
        } else if (sendTimeoutMs > 0 && !net::setSendTimeout(fd, sendTimeoutMs, error)) {
            detail = SString("setsockopt(..) schlug fehl.\r\n") + systemText(error);
        }
    }
    if (!detail.isEmpty()) {
        errorText = SString("~~idNetErrorCreatingTcpClient~~Fehler beim Erzeugen eines TCP-Clients.~~Error when creating a TCP client.")
            + "\r\n" + detail;
        close();
        // Set after close(), which writes its own text to statusText; errorText is not touched
        // there.
        statusText = "Fehler...";
        return 0;
    }
    // Needed without a window too, as startNotifications resets the flags just when it starts a
    // watcher.
    resetEventState();
    if (notifyWindow)
        startNotifications(fd);
    return 1;
}

int SNetworkStreamTcp::openServer()
{
    SString detail;
    int error = 0;
    uint32_t address = 0;   // any address unless host is a dotted one
    {
        SString copy = host;
        net::parseIPv4(copy.toUtf8(), address);
    }
    int fd = net::createSocket(socketType, error);
    if (fd <= 0) {
        detail = SString("socket(..) schlug fehl.\r\n") + systemText(error);
    } else {
        serverSocket = fd;
        // Bind and listen report separately, as their texts say.
        if (!net::bindAndListen(fd, address, port, 5, error)) {
            // A socket that has a local port was bound, so the failure must have come from listen.
            const bool bound = net::localPort(fd) != 0;
            detail = SString(bound ? "listen(..) schlug fehl.\r\n" : "bind(..) schlug fehl.\r\n")
                + systemText(error);
        }
    }
    if (!detail.isEmpty()) {
        errorText = SString("~~idNetErrorCreatingTcpServer~~Fehler beim Erzeugen eines TCP-Servers.~~Error when creating a TCP sever.")
            + "\r\n" + detail;
        close();
        statusText = "Fehler...";
        return 0;
    }
    // Port 0 lets the system pick a free port; reading it back gives callers and isConnectedTo the
    // real number.
    if (port == 0)
        port = net::localPort(fd);
    resetEventState();
    if (notifyWindow)
        startNotifications(fd);
    return 1;
}

int SNetworkStreamTcp::sendBytes(const void* data, size_t length)
{
    // Read once, so that the test and the send use the same number even if another thread closes
    // the stream.
    int fd = socket;
    int error = 0;
    if (fd == 0 || net::sendAll(fd, data, length, error) != length) {
        statusText = "Fehler...";
        errorText = "Daten konnten nicht gesendet werden.";
        return 0;
    }
    return 1;
}

int SNetworkStreamTcp::send(const SString& text)
{
    // The terminating 0 is not sent, so the receiver gets no mark where the text ends.
    return sendBytes(text.getBuffer(), static_cast<size_t>(text.getLength()));
}

int SNetworkStreamTcp::send(const SMem& data)
{
    return sendBytes(data.getBuffer(), static_cast<size_t>(data.getSize()));
}

SString SNetworkStreamTcp::receive(SString)
{
    SString result;
    if (!connected)
        return result;
    char buffer[1001];
    for (;;) {
        int error = 0;
        long n = net::receiveSome(socket, buffer, 1000, error);
        // Re-armed after each read, a failed one included, so that later data raises a new read
        // event.
        rearmRead();
        if (n < 0) {
            statusText = "Fehler...";
            errorText = "Lesefehler";
            break;
        }
        result.append(buffer, static_cast<int>(n));
        // A block that is not full ends the loop: 2500 waiting bytes come as 1000, 1000 and 500.
        // An ended connection gives n = 0 and stops here as well.
        if (n < 1000)
            break;
    }
    return result;
}

// The result 1 says that the stream was connected. After a read error data holds what came before
// it, and errorText tells of the failure.
int SNetworkStreamTcp::receive(SMem& data)
{
    data.setSize(0);
    if (!connected)
        return 0;
    unsigned char buffer[1000];
    for (;;) {
        int error = 0;
        long n = net::receiveSome(socket, buffer, sizeof(buffer), error);
        rearmRead();
        if (n < 0) {
            statusText = "Fehler...";
            errorText = "Lesefehler";
            break;
        }
        data.append(buffer, static_cast<unsigned>(n));
        if (n < 1000)
            break;
    }
    return 1;
}
