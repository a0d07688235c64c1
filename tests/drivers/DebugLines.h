// Collects the debug channel's lines on a loopback port of the system's choice, for tests
// that check what a class logs.
#pragma once

#include "NetSocket.h"
#include "SDebug.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class DebugLines {
public:
    DebugLines()
    {
        int error = 0;
        uint32_t loopback = 0;
        platform::net::parseIPv4("127.0.0.1", loopback);
        listener = platform::net::createSocket(1, error);
        EXPECT_TRUE(platform::net::bindAndListen(listener, loopback, 0, 5, error));
        debug.port = platform::net::localPort(listener);
        debug.disabled = 0;
    }
    ~DebugLines()
    {
        platform::net::closeSocket(client);
        platform::net::closeSocket(listener);
    }
    DebugLines(const DebugLines&) = delete;
    DebugLines& operator=(const DebugLines&) = delete;

    // Every line since the last take, up to the marker line, which it writes itself.
    std::vector<std::string> take()
    {
        debug.print("END");
        int error = 0;
        if (client <= 0)
            client = platform::net::acceptConnection(listener, error);
        while (text.find("END\r\n") == std::string::npos) {
            char buffer[4096];
            long n = platform::net::receiveSome(client, buffer, sizeof buffer, error);
            if (n <= 0)
                break;
            text.append(buffer, size_t(n));
        }
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
            std::string line = text.substr(start, end - start);
            if (line == "END")
                break;
            lines.push_back(line);
        }
        text.clear();
        return lines;
    }

    SDebug debug;

private:
    int listener = 0;
    int client = 0;
    std::string text;
};
