#pragma once
// The far end of a serial line for the protocol fuzz targets: a pseudo-terminal device that
// answers every chunk the program sends with the next reply cut from the fuzz input. The
// input is a list of replies, each a length byte followed by that many bytes (the last may
// be cut short). With the replies used up the line stays silent, so the program meets its
// time-outs, short ones set by each target.

#include "PtyDevice.h"

#include <cstddef>
#include <cstdint>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace fuzz {

class PortPeer {
public:
    PortPeer()
    {
        device.start([this](const uint8_t*, size_t, const platform::SerialLine&) { return next(); });
    }

    const std::string& path() const { return device.path(); }

    void load(const uint8_t* data, size_t size)
    {
        std::lock_guard<std::mutex> lock(mutex);
        replies.clear();
        index = 0;
        size_t at = 0;
        while (at < size) {
            const size_t length = data[at++];
            const size_t take = length < size - at ? length : size - at;
            replies.emplace_back(data + at, data + at + take);
            at += take;
        }
    }

    void clear()
    {
        if (waiter.joinable())
            waiter.join();
        load(nullptr, 0);
    }

    // Sends the next reply unasked once the program has set the line to baud (as a device
    // reset at that moment would), waiting at most maxMs.
    void sendNextAtBaud(unsigned baud, int maxMs)
    {
        if (waiter.joinable())
            waiter.join();
        waiter = std::thread([this, baud, maxMs] {
            for (int i = 0; i < maxMs; ++i) {
                if (device.line().baud == baud) {
                    sendNext();
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }

    // Sends the next reply unasked.
    void sendNext()
    {
        std::vector<uint8_t> reply = next();
        if (!reply.empty())
            device.send(reply);
    }

private:
    std::vector<uint8_t> next()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (index >= replies.size())
            return {};
        return replies[index++];
    }

    PtyDevice device;
    std::thread waiter;
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> replies;
    size_t index = 0;
};

}  // namespace fuzz
