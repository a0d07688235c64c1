#pragma once
// SNetworkStreamTcp: the TCP form of SNetworkStream (IPv4, blocking sockets).
// Sends never raise SIGPIPE and continue after partial sends; a send time-out, when set,
// keeps a stalled peer from holding the sending thread.

#include "SNetworkStream.h"

class SNetworkStreamTcp : public SNetworkStream {
public:
    SNetworkStreamTcp();
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SNetworkStreamTcp"; }
    ~SNetworkStreamTcp() override = default;

    int openClient() override;
    int openServer() override;
    SString receive(SString text) override;
    int send(const SString& text) override;
    int send(const SMem& data) override;
    int receive(SMem& data) override;

    // Longest wait for a connection (0: as long as the system waits) and for one send to
    // find buffer space (0: no limit), in milliseconds; set before connecting.
    int connectTimeoutMs = 0;
    int sendTimeoutMs = 0;

private:
    int sendBytes(const void* data, size_t length);
};
