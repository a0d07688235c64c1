/*
 * Queues bytes in a fixed block of storage, with writePos at the slot to fill next and readPos at
 * the oldest byte. When the two are equal the ring is either empty or full, and the flag empty
 * tells which. Public operations take the mutex and then work through the Locked helpers, which
 * take no lock themselves because the mutex is not recursive.
 */
#include "SRingBuffer.h"

SRingBuffer::SRingBuffer() = default;

SRingBuffer::SRingBuffer(const SRingBuffer& other) : SMem(0u)
{
    *this = other;
}

SRingBuffer& SRingBuffer::operator=(const SRingBuffer& other)
{
    // Locking the same mutex twice below would be undefined behaviour.
    if (this == &other)
        return *this;
    std::scoped_lock lock(mutex, const_cast<SRingBuffer&>(other).mutex);
    SMem::operator=(other);
    writePos = other.writePos;
    readPos = other.readPos;
    empty = other.empty;
    overflowCount = other.overflowCount;
    return *this;
}

SRingBuffer::~SRingBuffer() = default;

int SRingBuffer::put(uint8_t byte)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!pBuffer)
        return 0;
    if (nSize <= 0) {
        ++overflowCount;
        return 1;
    }
    int lost = 0;
    pBuffer[writePos] = byte;
    // Size 4, both positions 3, not empty: the new byte replaced the oldest in slot 3, so both
    // positions move on to 0 and the ring stays full.
    if (readPos == writePos && !empty) {
        readPos = readPos + 1 >= nSize ? 0 : readPos + 1;
        ++overflowCount;
        lost = 1;
    }
    writePos = writePos + 1 >= nSize ? 0 : writePos + 1;
    empty = false;
    return lost;
}

bool SRingBuffer::get(uint8_t* out, int count)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (count <= 0 || !out || countLocked() < count)
        return false;
    for (int i = 0; i < count; ++i) {
        peekLocked(0, out + i);
        readPos = readPos + 1 >= nSize ? 0 : readPos + 1;
        // Without the flag, equal positions would now read as full.
        if (readPos == writePos)
            empty = true;
    }
    return true;
}

bool SRingBuffer::peek(int index, uint8_t* out)
{
    std::lock_guard<std::mutex> lock(mutex);
    return peekLocked(index, out);
}

int SRingBuffer::getCount()
{
    std::lock_guard<std::mutex> lock(mutex);
    return countLocked();
}

int SRingBuffer::getCapacity()
{
    std::lock_guard<std::mutex> lock(mutex);
    return nSize;
}

uint32_t SRingBuffer::getOverflowCount()
{
    std::lock_guard<std::mutex> lock(mutex);
    return overflowCount;
}

void SRingBuffer::clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    clearLocked();
}

bool SRingBuffer::setSize(uint32_t size)
{
    std::lock_guard<std::mutex> lock(mutex);
    bool ok = SMem::setSize(size);
    // Old positions could lie past the new end; a failed resize empties the ring as well.
    clearLocked();
    return ok;
}

int SRingBuffer::countLocked() const
{
    if (nSize <= 0)
        return 0;
    if (readPos == writePos)
        return empty ? 0 : nSize;
    // Size 100, writePos 5, readPos 95: -90 % 100 is -90, plus 100 gives 10 bytes.
    int n = (writePos - readPos) % nSize;
    return n < 0 ? n + nSize : n;
}

bool SRingBuffer::peekLocked(int index, uint8_t* out) const
{
    if (!out || index < 0 || index >= nSize || empty || countLocked() <= index)
        return false;
    int pos = readPos + index;
    if (pos >= nSize)
        pos -= nSize;
    *out = pBuffer[pos];
    return true;
}

void SRingBuffer::clearLocked()
{
    empty = true;
    readPos = 0;
    writePos = 0;
    overflowCount = 0;
}
