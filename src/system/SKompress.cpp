/*
 * Packs and unpacks bytes with LZSS over a 4096-byte ring. Both directions call begin, pull input
 * through readByte, push results through putByte and end in finish, which cuts the output block to
 * the bytes written, or to size 0 after a failure. While packing, insertNode adds the string at a
 * ring position to a search tree and leaves its best match in matchPosition and matchLength, which
 * compress must use before the next insertion.
 */
#include "SKompress.h"

#include <climits>
#include <cstring>

namespace {
constexpr int32_t OUTPUT_STEP = 10000;
}

SKompress::SKompress()
{
    initTrees();
    std::memset(ring, 0, sizeof(ring));
    output.setSize(0);
}

SKompress::~SKompress() = default;

void SKompress::begin(const uint8_t* data, uint32_t length)
{
    ok = true;
    errorText = "";
    input = data;
    inputSize = data ? length : 0;
    inputRemaining = inputSize;
    outputPos = 0;
    outputCapacity = OUTPUT_STEP;
    if (!output.setSize(outputCapacity)) {
        ok = false;
        errorText.format("Fehler beim Anfordern von Speicher: %d", outputCapacity);
    }
    // A fresh window every time, so that the same input gives the same output whether
    // or not the object was used before.
    std::memset(ring, 0, sizeof(ring));
}

int SKompress::readByte()
{
    if (inputRemaining == 0)
        return -1;
    uint8_t b = input[inputSize - inputRemaining];
    --inputRemaining;
    return b;
}

bool SKompress::putByte(uint8_t b)
{
    if (!ok)
        return false;
    if (outputPos >= outputCapacity) {
        // The block size is a signed 32-bit value; stop before it would overflow.
        if (outputCapacity > INT32_MAX - OUTPUT_STEP) {
            ok = false;
            errorText.format("Fehler beim Anfordern von Speicher: %lld",
                             static_cast<long long>(outputCapacity) + OUTPUT_STEP);
            return false;
        }
        // Steps of 10000 bytes, but at least half the block again, so that a large result
        // is not copied over and over while it grows.
        int32_t step = outputCapacity / 2 / OUTPUT_STEP * OUTPUT_STEP;
        // Half of 10000 rounds down to no whole step, so one step is the minimum; the capacity
        // runs 10000, 20000, 30000, 40000, 60000.
        if (step < OUTPUT_STEP)
            step = OUTPUT_STEP;
        if (step > INT32_MAX - outputCapacity)
            step = INT32_MAX - outputCapacity;
        int32_t wanted = outputCapacity + step;
        if (!output.setSize(static_cast<uint32_t>(wanted))) {
            ok = false;
            errorText.format("Fehler beim Anfordern von Speicher: %d", wanted);
            return false;
        }
        outputCapacity = wanted;
    }
    output.getBuffer()[outputPos++] = b;
    return true;
}

void SKompress::finish()
{
    output.setSize(ok ? static_cast<uint32_t>(outputPos) : 0);
}

int SKompress::getProgress() const
{
    if (inputSize == 0)
        return 100;
    // In 64 bits, since done * 100 passes 32 bits from about 43 million bytes on.
    uint64_t done = static_cast<uint64_t>(inputSize - inputRemaining);
    return static_cast<int>(done * 100 / inputSize);
}

SMem& SKompress::expand(const SMem& data)
{
    return expand(data.getBuffer(), static_cast<uint32_t>(data.getSize()));
}

SMem& SKompress::expand(const uint8_t* data, uint32_t length)
{
    begin(data, length);
    if (ok) {
        if (inputSize < 3 || input[0] != ID0 || input[1] != ID1 || input[2] != ID2) {
            ok = false;
            errorText = "Ung\xFCltige komprimierte Daten bzw. fehlerhafte Kennung.";
        } else {
            inputRemaining -= 3;
        }
    }
    if (ok) {
        // The window has to start as in compress: blanks up to 4077 and writing from 4078. Matches
        // may point at these blanks before any output exists.
        std::memset(ring, ' ', N - F);
        int r = N - F;
        unsigned int flags = 0;
        for (;;) {
            // The ones in bits 8 to 15 count the items: seven shifts still leave bit 8 set, the
            // eighth clears it and a new flag byte is read.
            flags >>= 1;
            if ((flags & 0x100) == 0) {
                int c = readByte();
                if (c < 0)
                    break;
                flags = static_cast<unsigned int>(c) | 0xFF00;
            }
            if (flags & 1) {
                int c = readByte();
                if (c < 0)
                    break;
                if (!putByte(static_cast<uint8_t>(c)))
                    break;
                ring[r] = static_cast<uint8_t>(c);
                r = (r + 1) & (N - 1);
            } else {
                int b1 = readByte();
                if (b1 < 0)
                    break;
                int b2 = readByte();
                if (b2 < 0)
                    break;
                // The position has 12 bits, the upper four in the high half of b2; the low half is
                // the length less 3. Bytes 0xEE 0xF0 mean position 4078, length 3.
                int position = b1 | ((b2 & 0xF0) << 4);
                int length = (b2 & 0x0F) + THRESHOLD + 1;
                // Byte by byte, because a match may overlap its own output: starting one byte
                // before r, it repeats the last byte length times.
                for (int k = 0; k < length && ok; ++k) {
                    uint8_t c = ring[(position + k) & (N - 1)];
                    if (!putByte(c))
                        break;
                    ring[r] = c;
                    r = (r + 1) & (N - 1);
                }
                if (!ok)
                    break;
            }
        }
    }
    finish();
    return output;
}

SMem& SKompress::compress(const SMem& data)
{
    return compress(data.getBuffer(), static_cast<uint32_t>(data.getSize()));
}

SMem& SKompress::compress(const uint8_t* data, uint32_t length)
{
    begin(data, length);
    putByte(ID0);
    putByte(ID1);
    putByte(ID2);
    if (!ok) {
        finish();
        return output;
    }

    initTrees();
    std::memset(ring, ' ', N - F);
    // s is where the next input byte goes, F places ahead of r, where the string to be coded
    // starts (4078 + 18 wraps to 0).
    int s = 0;
    int r = N - F;
    int len = 0;
    int c = 0;
    for (len = 0; len < F && (c = readByte()) >= 0; ++len)
        ring[r + len] = static_cast<uint8_t>(c);
    if (len == 0) {
        finish();
        return output;
    }

    // Strings starting in the blanks before r let leading blanks match. The string at r goes in
    // last, because its match is the one coded first.
    for (int i = 1; i <= F; ++i)
        insertNode(r - i);
    insertNode(r);

    uint8_t codeBuf[17];
    codeBuf[0] = 0;
    int codeBufPtr = 1;
    uint8_t mask = 1;
    do {
        // Near the end of the input a match can run into old bytes behind the look-ahead; only len
        // bytes are real.
        if (matchLength > len)
            matchLength = len;
        if (matchLength <= THRESHOLD) {
            matchLength = 1;
            codeBuf[0] |= mask;
            codeBuf[codeBufPtr++] = ring[r];
        } else {
            codeBuf[codeBufPtr++] = static_cast<uint8_t>(matchPosition);
            codeBuf[codeBufPtr++] = static_cast<uint8_t>(((matchPosition >> 4) & 0xF0) | (matchLength - (THRESHOLD + 1)));
        }
        // Shifting 0x80 gives 0 in eight bits: the group has its eight items, at most 17 bytes
        // with the flag byte.
        mask = static_cast<uint8_t>(mask << 1);
        if (mask == 0) {
            for (int i = 0; i < codeBufPtr; ++i)
                putByte(codeBuf[i]);
            codeBuf[0] = 0;
            codeBufPtr = 1;
            mask = 1;
        }
        // insertNode overwrites matchLength, so the number of bytes to move on is kept here.
        int lastMatchLength = matchLength;
        int i = 0;
        for (; i < lastMatchLength && (c = readByte()) >= 0; ++i) {
            // The node leaves before its byte changes; the string at s is the only inserted one
            // that contains this place.
            deleteNode(s);
            ring[s] = static_cast<uint8_t>(c);
            // The first 17 bytes are repeated behind the ring, so insertNode can compare 18 bytes
            // without wrapping.
            if (s < F - 1)
                ring[s + N] = static_cast<uint8_t>(c);
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            insertNode(r);
        }
        while (i++ < lastMatchLength) {
            deleteNode(s);
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            if (--len)
                insertNode(r);
        }
    } while (len > 0 && ok);

    if (codeBufPtr > 1) {
        for (int i = 0; i < codeBufPtr; ++i)
            putByte(codeBuf[i]);
    }
    finish();
    return output;
}

void SKompress::initTrees()
{
    // Slots N + 1 to N + 256 of rson are the tree roots, one for each first byte.
    for (int i = N + 1; i <= N + 256; ++i)
        rson[i] = NIL;
    // NIL as dad marks a position that is in no tree; deleteNode relies on it.
    for (int i = 0; i < N; ++i)
        dad[i] = NIL;
    for (int i = 0; i <= N; ++i)
        lson[i] = NIL;
    for (int i = 0; i < N; ++i)
        rson[i] = NIL;
    rson[N] = NIL;
    dad[N] = NIL;
    matchPosition = 0;
    matchLength = 0;
}

// Inserts the string of F bytes at r into the tree of its first byte. Gives the longest
// match found on the way; a match of full length replaces the old node, which leaves.
void SKompress::insertNode(int r)
{
    int cmp = 1;
    const uint8_t* key = &ring[r];
    int p = N + 1 + key[0];
    rson[r] = lson[r] = NIL;
    matchLength = 0;
    for (;;) {
        if (cmp >= 0) {
            if (rson[p] != NIL) {
                p = rson[p];
            } else {
                rson[p] = r;
                dad[r] = p;
                return;
            }
        } else {
            if (lson[p] != NIL) {
                p = lson[p];
            } else {
                lson[p] = r;
                dad[r] = p;
                return;
            }
        }
        int i = 1;
        for (; i < F; ++i) {
            cmp = key[i] - ring[p + i];
            if (cmp != 0)
                break;
        }
        if (i > matchLength) {
            matchPosition = p;
            matchLength = i;
            if (matchLength >= F)
                break;
        }
    }
    dad[r] = dad[p];
    lson[r] = lson[p];
    rson[r] = rson[p];
    // A missing child is NIL, which is N: the write then lands in the spare slot dad[N].
    dad[lson[p]] = r;
    dad[rson[p]] = r;
    if (rson[dad[p]] == p)
        rson[dad[p]] = r;
    else
        lson[dad[p]] = r;
    dad[p] = NIL;
}

// Removes node p; the rightmost node of its left subtree takes its place.
void SKompress::deleteNode(int p)
{
    if (dad[p] == NIL)
        return;
    int q;
    if (rson[p] == NIL) {
        q = lson[p];
    } else if (lson[p] == NIL) {
        q = rson[p];
    } else {
        q = lson[p];
        // Without a right child, lson[p] is itself the largest string below p on the left and
        // keeps its own left subtree.
        if (rson[q] != NIL) {
            do {
                q = rson[q];
            } while (rson[q] != NIL);
            rson[dad[q]] = lson[q];
            dad[lson[q]] = dad[q];
            lson[q] = lson[p];
            dad[lson[p]] = q;
        }
        rson[q] = rson[p];
        dad[rson[p]] = q;
    }
    dad[q] = dad[p];
    if (rson[dad[p]] == p)
        rson[dad[p]] = q;
    else
        lson[dad[p]] = q;
    dad[p] = NIL;
}
