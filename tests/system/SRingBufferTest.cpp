// SRingBuffer: ring arithmetic, overflow, and a producer and a consumer thread at once.
#include "SRingBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

std::vector<int> takeAll(SRingBuffer& ring)
{
    std::vector<int> out;
    uint8_t b;
    while (ring.get(&b, 1))
        out.push_back(b);
    return out;
}

} // namespace

// Resizing the storage behind the ring's back would leave its positions past the end.
static_assert(!std::is_convertible_v<SRingBuffer*, SMem*>, "the ring's storage is not reachable as an SMem");

TEST(SRingBuffer, ShrinkingEmptiesTheRingSoNoPositionPointsPastTheStorage)
{
    SRingBuffer ring;
    ASSERT_TRUE(ring.setSize(8));
    for (int i = 0; i < 7; ++i)
        ring.put(static_cast<uint8_t>(i));
    uint8_t b = 0;
    ASSERT_TRUE(ring.get(&b, 1));
    ASSERT_TRUE(ring.setSize(2));
    EXPECT_EQ(ring.getCount(), 0);
    for (int i = 10; i < 15; ++i)
        ring.put(static_cast<uint8_t>(i));
    EXPECT_EQ(takeAll(ring), (std::vector<int>{13, 14}));
    EXPECT_STREQ(ring.getClassName(), "SRingBuffer");
}

TEST(SRingBuffer, NewRingIsEmptyWithCapacity100)
{
    SRingBuffer ring;
    EXPECT_EQ(ring.getCapacity(), 100);
    EXPECT_EQ(ring.getCount(), 0);
    uint8_t b = 0;
    EXPECT_FALSE(ring.get(&b, 1));
    EXPECT_FALSE(ring.peek(0, &b));
}

TEST(SRingBuffer, FullRingKeepsTheNewestBytesAndCountsTheLost)
{
    SRingBuffer ring;
    ASSERT_TRUE(ring.setSize(4));
    int lost = 0;
    for (int i = 1; i <= 6; ++i)
        lost += ring.put(static_cast<uint8_t>(i));
    EXPECT_EQ(lost, 2);
    EXPECT_EQ(ring.getOverflowCount(), 2u);
    EXPECT_EQ(ring.getCount(), 4);

    uint8_t five[5] = {};
    EXPECT_FALSE(ring.get(five, 5)) << "not enough bytes: nothing taken";
    EXPECT_EQ(ring.getCount(), 4);
    uint8_t b = 0;
    EXPECT_TRUE(ring.peek(3, &b));
    EXPECT_EQ(b, 6);
    EXPECT_FALSE(ring.peek(4, &b));
    EXPECT_EQ(takeAll(ring), (std::vector<int>{3, 4, 5, 6}));

    ring.clear();
    EXPECT_EQ(ring.getOverflowCount(), 0u);
    EXPECT_EQ(ring.getCount(), 0);
}

TEST(SRingBuffer, CountAcrossTheWrap)
{
    struct Case {
        int readPos;
        int writePos;
        int count;
    };
    // Positions are reached by putting and taking bytes in a ring of 8.
    for (const Case& c : std::vector<Case>{{6, 2, 4}, {7, 1, 2}, {3, 3, 0}}) {
        SRingBuffer ring;
        ring.setSize(8);
        std::vector<uint8_t> sink(8);
        for (int i = 0; i < c.readPos; ++i)
            ring.put(0);
        ASSERT_TRUE(c.readPos == 0 || ring.get(sink.data(), c.readPos));
        int toPut = (c.writePos - c.readPos + 8) % 8;
        for (int i = 0; i < toPut; ++i)
            ring.put(static_cast<uint8_t>(i + 1));
        EXPECT_EQ(ring.getCount(), c.count) << c.readPos << "/" << c.writePos;
    }
}

TEST(SRingBuffer, ZeroCapacityLosesEveryByte)
{
    SRingBuffer ring;
    ring.setSize(0);
    EXPECT_EQ(ring.put(1), 1);
    EXPECT_EQ(ring.put(2), 1);
    EXPECT_EQ(ring.getOverflowCount(), 2u);
    EXPECT_EQ(ring.getCount(), 0);
    uint8_t b;
    EXPECT_FALSE(ring.get(&b, 0));
}

TEST(SRingBuffer, ProducerAndConsumerThreads)
{
    // A reader thread puts a numbered stream while this thread takes it out one byte at a
    // time, as a serial port and its reader do. With room for everything nothing is lost
    // and the order holds.
    constexpr int kBytes = 200000;
    SRingBuffer ring;
    ring.setSize(512);
    std::atomic<bool> producerDone{false};
    std::atomic<int> lostByProducer{0};
    std::thread producer([&] {
        for (int i = 0; i < kBytes; ++i) {
            while (ring.getCount() >= ring.getCapacity())
                std::this_thread::yield();
            lostByProducer += ring.put(static_cast<uint8_t>(i));
        }
        producerDone = true;
    });
    int received = 0;
    bool inOrder = true;
    while (received < kBytes) {
        uint8_t b;
        if (ring.get(&b, 1)) {
            if (b != static_cast<uint8_t>(received))
                inOrder = false;
            ++received;
        } else if (producerDone.load() && ring.getCount() == 0) {
            break;
        } else {
            std::this_thread::yield();
        }
    }
    producer.join();
    EXPECT_EQ(received, kBytes);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(lostByProducer.load(), 0);
    EXPECT_EQ(ring.getOverflowCount(), 0u);
}

TEST(SRingBuffer, OverflowCountUnderAProducerThatOutrunsTheReader)
{
    // The producer never waits: every byte it puts is either taken or counted as lost.
    constexpr int kBytes = 100000;
    SRingBuffer ring;
    ring.setSize(64);
    std::atomic<bool> done{false};
    std::atomic<int> lostReported{0};
    std::thread producer([&] {
        for (int i = 0; i < kBytes; ++i)
            lostReported += ring.put(static_cast<uint8_t>(i));
        done = true;
    });
    int taken = 0;
    uint8_t b;
    while (!done.load())
        if (ring.get(&b, 1))
            ++taken;
    producer.join();
    while (ring.get(&b, 1))
        ++taken;
    EXPECT_EQ(static_cast<uint32_t>(lostReported.load()), ring.getOverflowCount());
    EXPECT_EQ(taken + lostReported.load(), kBytes);
}
