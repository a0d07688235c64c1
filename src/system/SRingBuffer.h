#pragma once
// SRingBuffer: a byte ring on the storage of an SMem; its size is the ring's capacity
// (100 bytes after construction). A full ring keeps the newest bytes: put overwrites the
// oldest byte and counts it as lost.
//
// One ring is shared by a serial port's reader thread (put) and the thread that reads the
// port (get, peek, getCount, clear); every ring operation takes the ring's lock. The SMem
// storage is a private base: resizing or writing it from outside would leave the ring's
// positions pointing past it.

#include "SMem.h"

#include <cstdint>
#include <mutex>

class SRingBuffer : private SMem {
public:
    SRingBuffer();
    SRingBuffer(const SRingBuffer& other);
    SRingBuffer& operator=(const SRingBuffer& other);
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SRingBuffer"; }
    ~SRingBuffer() override;

    // Stores a byte; 1 when the ring was full and its oldest byte was overwritten.
    int put(uint8_t byte);
    // Takes count bytes, oldest first, when at least count are held; otherwise takes
    // nothing and returns false (also for count 0 or below).
    bool get(uint8_t* out, int count);
    // The byte index places after the oldest, without taking it.
    bool peek(int index, uint8_t* out);
    int getCount();
    int getCapacity();
    uint32_t getOverflowCount();
    // Empties the ring and resets the overflow count (the storage bytes stay).
    void clear();
    // Resizes the storage and empties the ring.
    bool setSize(uint32_t size);

private:
    int countLocked() const;
    bool peekLocked(int index, uint8_t* out) const;
    void clearLocked();

    std::mutex mutex;
    int writePos = 0;
    int readPos = 0;
    bool empty = true;
    uint32_t overflowCount = 0;
};
