// A serial port that splits what it receives into frames, on a pseudo-terminal: frames
// reach their receivers from the reader thread, the bytes still reach the port's ring,
// and raw mode around an exchange leaves the frames alone.
#include "SComPortSplitter.h"

#include "PtyDevice.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

class FrameCollector : public SStreamReceiver {
public:
    bool getFrameInfo(int id, int& length, int& kind) override
    {
        if (id != 7)
            return false;
        length = 3;
        kind = 0;
        return true;
    }
    bool acceptsId(int id) override { return id == 7; }
    void receiveData(const SMem& data, int length, int id, int value) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::string frame;
        for (int i = 0; i < length; ++i)
            frame += char(const_cast<SMem&>(data).getAt(i));
        frames.push_back(frame);
        arrived.notify_all();
    }
    bool waitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(5), [&] { return frames.size() >= count; });
    }
    std::vector<std::string> taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return frames;
    }

private:
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::string> frames;
};

TEST(SComPortSplitter, FramesFromTheReaderThread)
{
    PtyDevice device;
    ASSERT_TRUE(device.start());
    FrameCollector collector;
    {
        SComPortSplitter port;
        EXPECT_STREQ(port.getClassName(), "SComPortSplitter");
        port.setStartByteMode(true);
        port.connect(&collector, 1);
        port.settings.fromString(SString(device.path().c_str()) + ",19200,N,8,1");
        ASSERT_TRUE(port.open("", nullptr));

        device.send(std::string("\xC5\x07" "abc" "\xC5\x07" "def"));
        ASSERT_TRUE(collector.waitFor(2));
        EXPECT_EQ(collector.taken(), (std::vector<std::string>{"abc", "def"}));
        // The port's own reads still see every byte.
        SString text;
        EXPECT_TRUE(port.read(text, 2000, 10));
        EXPECT_STREQ(text.getBuffer(), "\xC5\x07" "abc" "\xC5\x07" "def");

        // Raw mode around an exchange: the answer is read, no frame is made of it.
        bool old = port.setRawMode(true);
        EXPECT_FALSE(old);
        device.send(std::string("\xC5\x07" "xyz"));
        EXPECT_TRUE(port.read(text, 2000, 5));
        EXPECT_TRUE(port.setRawMode(old));
        EXPECT_EQ(collector.taken().size(), 2u);
        port.reset();   // leave what the exchange left of a frame behind
        device.send(std::string("\xC5\x07" "ghi"));
        ASSERT_TRUE(collector.waitFor(3));
        EXPECT_EQ(collector.taken().back(), "ghi");

        // Destroyed while bytes still come: the reader stops before the splitter goes.
        for (int i = 0; i < 50; ++i)
            device.send(std::string("\xC5\x07" "jkl"));
    }
    EXPECT_GE(collector.taken().size(), 3u);
}

}  // namespace
