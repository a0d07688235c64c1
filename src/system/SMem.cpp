/*
 * Holds a resizable block of raw bytes and turns it into text and back. Sizes change in setSize
 * alone, so its INT_MAX limit, its zero filling and its way of leaving the block as it was on
 * failure carry over to append, insert, overlay and the decoders. The += operators and parseBytes
 * put their bytes in through append, which accepts a source inside its own block. A resize may
 * move the block, so pointers taken from getBuffer before it must not be used after it.
 */
#include "SMem.h"

#include "SMapStringToString.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// A block this large is backed by huge pages where the system allows it: filling a large
// image page by page otherwise costs more in page faults than the bytes themselves.
void adviseHugePages(uint8_t* block, size_t size)
{
    constexpr size_t kHugeFrom = size_t(2) << 20;
    if (size < kHugeFrom)
        return;
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    // The whole pages the block touches: a range that split the allocator's mapping would
    // keep it from growing the block in place.
    const uintptr_t start = reinterpret_cast<uintptr_t>(block) & ~(page - 1);
    // Rounds up to a page end: with 4096-byte pages, a block at 0x1010 of 0x200000 bytes gives the
    // range 0x1000 to 0x202000.
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size + page - 1) & ~(page - 1);
    // Only a hint, so the result is not looked at; if it is refused, the block works with ordinary
    // pages.
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

// The place of a character is its 6-bit value; base64Value is the inverse and must change with it.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Separator of parseBytes: a byte that is 32 or less as a signed char, "," or ";".
bool isByteSeparator(char c)
{
    // The cast makes bytes from 0x80 up negative whatever the sign of plain char: 0xE4 is -28 and
    // separates.
    return static_cast<signed char>(c) <= 32 || c == ',' || c == ';';
}

// One number item of parseBytes: 0b.., 0x.. or signed decimal, 0 to 255.
bool parseByteNumber(const char* p, int length, uint8_t& out)
{
    if (length <= 0)
        return false;
    long value = 0;
    // A bare "0x" or "0b" fails this length test and is then refused as a decimal at its letter.
    if (length > 2 && p[0] == '0' && (p[1] == 'b' || p[1] == 'B')) {
        for (int i = 2; i < length; ++i) {
            if (p[i] != '0' && p[i] != '1')
                return false;
            value = value * 2 + (p[i] - '0');
            // Testing after each digit keeps value small for an item of any length; leading zeros
            // do no harm, so 0b000000001 is 1.
            if (value > 255)
                return false;
        }
    } else if (length > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        for (int i = 2; i < length; ++i) {
            char c = p[i];
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return false;
            value = value * 16 + d;
            if (value > 255)
                return false;
        }
    } else {
        int i = 0;
        bool negative = false;
        if (p[0] == '+' || p[0] == '-') {
            negative = p[0] == '-';
            i = 1;
        }
        if (i >= length)
            return false;
        for (; i < length; ++i) {
            if (p[i] < '0' || p[i] > '9')
                return false;
            value = value * 10 + (p[i] - '0');
            if (value > 255)
                return false;
        }
        // "-0" passes as 0; other negative numbers are refused.
        if (negative && value != 0)
            return false;
    }
    out = static_cast<uint8_t>(value);
    return true;
}

} // namespace

// ---- construction and storage ---------------------------------------------------------------

SMem::SMem() : SMem(100u) {}

SMem::SMem(uint32_t size)
{
    setSize(size);
}

SMem::SMem(const SString& text)
{
    // Allocates the one-byte block even for empty text, where append returns without doing
    // anything.
    setSize(0);
    append(text);
}

SMem::SMem(const SMem& other)
{
    setSize(0);
    append(other);
}

SMem::~SMem()
{
    std::free(pBuffer);
    pBuffer = nullptr;
}

bool SMem::setSize(uint32_t newSize)
{
    if (newSize > static_cast<uint32_t>(std::numeric_limits<int>::max()))
        return false;
    int size = static_cast<int>(newSize);
    // The test of pBuffer lets a new object with size 0 go on and get its first block.
    if (size == nSize && pBuffer)
        return true;
    // realloc of 0 bytes may give null: keep one byte allocated so the block stays valid.
    size_t bytes = size > 0 ? static_cast<size_t>(size) : 1;
    // On failure realloc leaves the old block alone, so pBuffer and nSize are set only after
    // success.
    auto* p = static_cast<uint8_t*>(std::realloc(pBuffer, bytes));
    if (!p)
        return false;
    if (size > nSize) {
        // Comes before the memset, whose first touch of the new pages decides how they are backed.
        adviseHugePages(p, bytes);
        std::memset(p + nSize, 0, static_cast<size_t>(size - nSize));
    }
    pBuffer = p;
    nSize = size;
    return true;
}

uint8_t SMem::getAt(int index) const
{
    if (index < 0 || index >= nSize)
        return 0;
    return pBuffer[index];
}

bool SMem::setAt(int index, uint8_t value)
{
    if (index < 0 || index >= nSize)
        return false;
    pBuffer[index] = value;
    return true;
}

void SMem::setZero()
{
    if (nSize > 0)
        std::memset(pBuffer, 0, static_cast<size_t>(nSize));
}

bool SMem::ensureSize(int needed, uint32_t extra, int shrinkTo)
{
    if (nSize < needed) {
        // In 64 bits, as needed + extra can pass 32. A size of 80 with needed 100 and extra 50
        // grows to 150.
        uint64_t want = static_cast<uint64_t>(needed) + extra;
        if (want > static_cast<uint64_t>(std::numeric_limits<int>::max()))
            return false;
        return setSize(static_cast<uint32_t>(want));
    }
    // shrinkTo has to lie above needed, so shrinking cannot undercut the request: size 500, needed
    // 100, shrinkTo 200 gives 200.
    if (shrinkTo != -1 && shrinkTo > needed && nSize > shrinkTo)
        return setSize(static_cast<uint32_t>(shrinkTo));
    return true;
}

// ---- copying and appending ----------------------------------------------------------------------

SMem& SMem::operator=(const SMem& other)
{
    if (this == &other)
        return *this;
    if (setSize(static_cast<uint32_t>(other.nSize)) && other.nSize > 0)
        std::memcpy(pBuffer, other.pBuffer, static_cast<size_t>(other.nSize));
    return *this;
}

SMem& SMem::operator=(const SString& text)
{
    int length = text.getLength();
    if (setSize(static_cast<uint32_t>(length)) && length > 0)
        std::memcpy(pBuffer, text.getBuffer(), static_cast<size_t>(length));
    return *this;
}

bool SMem::append(const void* data, uint32_t length)
{
    if (length == 0)
        return true;
    if (!data)
        return false;
    int oldSize = nSize;
    uint64_t want = static_cast<uint64_t>(oldSize) + length;
    if (want > static_cast<uint64_t>(std::numeric_limits<int>::max()))
        return false;
    // The data may lie in this block: remember its offset across the resize.
    const auto* src = static_cast<const uint8_t*>(data);
    bool inside = pBuffer && src >= pBuffer && src < pBuffer + oldSize;
    ptrdiff_t offset = inside ? src - pBuffer : 0;
    if (!setSize(static_cast<uint32_t>(want)))
        return false;
    // The bytes below oldSize moved with the block, so the same offset finds them; x.append(x)
    // doubles x.
    if (inside)
        src = pBuffer + offset;
    std::memmove(pBuffer + oldSize, src, length);
    return true;
}

bool SMem::append(const SMem& other)
{
    return append(other.pBuffer, static_cast<uint32_t>(other.nSize));
}

bool SMem::append(const SString& text)
{
    return append(text.getBuffer(), static_cast<uint32_t>(text.getLength()));
}

SMem& SMem::operator+=(const SMem& other)
{
    append(other);
    return *this;
}

SMem& SMem::operator+=(const SString& text)
{
    append(text);
    return *this;
}

SMem& SMem::operator+=(uint8_t value)
{
    append(&value, 1);
    return *this;
}

SMem& SMem::operator+=(int8_t value)
{
    return *this += static_cast<uint8_t>(value);
}

SMem& SMem::operator+=(char value)
{
    return *this += static_cast<uint8_t>(value);
}

SMem& SMem::operator+=(uint16_t value)
{
    // Shifts fix the order whatever the host uses: 0x1234 becomes 0x34 0x12.
    uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    append(b, 2);
    return *this;
}

SMem& SMem::operator+=(int16_t value)
{
    return *this += static_cast<uint16_t>(value);
}

SMem& SMem::operator+=(uint32_t value)
{
    uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                    static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    append(b, 4);
    return *this;
}

SMem& SMem::operator+=(int32_t value)
{
    return *this += static_cast<uint32_t>(value);
}

bool SMem::insert(int pos, const void* data, uint32_t length)
{
    if (pos < 0 || pos > nSize)
        return false;
    if (length == 0)
        return true;
    if (!data)
        return false;
    // Copy first: the data may lie in this block, which moves.
    SMem copy(0u);
    if (!copy.append(data, length))
        return false;
    int oldSize = nSize;
    uint64_t want = static_cast<uint64_t>(oldSize) + length;
    if (want > static_cast<uint64_t>(std::numeric_limits<int>::max()))
        return false;
    if (!setSize(static_cast<uint32_t>(want)))
        return false;
    // The tail moves up before the gap is filled; memmove, because the two ranges can overlap.
    // Inserting 2 bytes at 1 in ABCD moves BCD to 3.
    std::memmove(pBuffer + pos + length, pBuffer + pos, static_cast<size_t>(oldSize - pos));
    std::memcpy(pBuffer + pos, copy.pBuffer, length);
    return true;
}

bool SMem::remove(int pos, uint32_t count)
{
    // Comparing count with nSize - pos avoids adding pos and count, which could overflow.
    if (pos < 0 || pos > nSize || count > static_cast<uint32_t>(nSize - pos))
        return false;
    if (count == 0)
        return true;
    int end = pos + static_cast<int>(count);
    // The tail closes the gap first, since setSize cuts at the end: removing 2 at 1 from ABCDE
    // gives ADE.
    std::memmove(pBuffer + pos, pBuffer + end, static_cast<size_t>(nSize - end));
    return setSize(static_cast<uint32_t>(nSize) - count);
}

void SMem::overlay(const SMem& other)
{
    if (this == &other)
        return;
    // A longer block keeps its rest: ABCDE overlaid with xy becomes xyCDE.
    if (nSize < other.nSize && !setSize(static_cast<uint32_t>(other.nSize)))
        return;
    if (other.nSize > 0)
        std::memcpy(pBuffer, other.pBuffer, static_cast<size_t>(other.nSize));
}

bool SMem::getRange(int start, int count, SMem& out) const
{
    // start equal to the size is refused, so an empty block has no valid range, not even with
    // count 0.
    if (start < 0 || start >= nSize || count < -1)
        return false;
    int available = nSize - start;
    int n = (count == -1 || count > available) ? available : count;
    // Resizing first would cut off bytes still to be copied, so the range goes through a second
    // block.
    if (&out == this) {
        SMem copy(0u);
        copy.append(pBuffer + start, static_cast<uint32_t>(n));
        out = copy;
        return true;
    }
    if (!out.setSize(static_cast<uint32_t>(n)))
        return false;
    if (n > 0)
        std::memcpy(out.pBuffer, pBuffer + start, static_cast<size_t>(n));
    return true;
}

int SMem::replace(uint8_t from, uint8_t to)
{
    int n = 0;
    for (int i = 0; i < nSize; ++i)
        if (pBuffer[i] == from) {
            pBuffer[i] = to;
            ++n;
        }
    return n;
}

// ---- searching -----------------------------------------------------------------------------------

int SMem::findByte(uint8_t value, int start) const
{
    for (int i = start < 0 ? 0 : start; i < nSize; ++i)
        if (pBuffer[i] == value)
            return i;
    return -1;
}

int SMem::find(const uint8_t* pattern, int length, int start) const
{
    if (!pattern || length < 1)
        return -1;
    // Negative when the pattern is longer than the block; the loop then does not run.
    int last = nSize - length;
    for (int i = start < 0 ? 0 : start; i <= last; ++i)
        if (std::memcmp(pBuffer + i, pattern, static_cast<size_t>(length)) == 0)
            return i;
    return -1;
}

int SMem::findReverse(const uint8_t* pattern, int length, int start) const
{
    if (!pattern || length < 1)
        return -1;
    int last = nSize - length;
    // A start too far right for the whole pattern moves back to the last place it fits: 3 bytes in
    // 10 start at 7 at the latest.
    if (start < 0 || start > last)
        start = last;
    for (int i = start; i >= 0; --i)
        if (std::memcmp(pBuffer + i, pattern, static_cast<size_t>(length)) == 0)
            return i;
    return -1;
}

// ---- text forms ------------------------------------------------------------------------------------

SString SMem::toHexDump(int bytesPerLine) const
{
    SString result;
    if (nSize <= 0)
        return result;
    if (bytesPerLine < 1)
        bytesPerLine = 1;
    // Counts the hex digits of the size, so that offsets have equal width: size 256 is 0x100 and
    // gives three digits, with offset 16 shown as 010.
    int width = 1;
    for (unsigned v = static_cast<unsigned>(nSize) >> 4; v != 0; v >>= 4)
        ++width;
    // Offset, a blank and three characters a byte; at width 3 and 16 bytes a line that is 52.
    const int hexWidth = width + 1 + 3 * bytesPerLine;

    SString line;
    SString text;
    char cell[32];
    for (int i = 0; i < nSize; ++i) {
        int column = i % bytesPerLine;
        if (column == 0) {
            std::snprintf(cell, sizeof cell, "%X", static_cast<unsigned>(i));
            for (int pad = width - static_cast<int>(std::strlen(cell)); pad > 0; --pad)
                line.append("0", 1);
            line.append(cell);
            line.append(" ", 1);
        }
        uint8_t b = pBuffer[i];
        std::snprintf(cell, sizeof cell, "%02X ", b);
        line.append(cell);
        // Blanks and control bytes below 0x20 show as a dot; 0x7F and up pass unchanged.
        char shown = b > 0x20 ? static_cast<char>(b) : '.';
        text.append(&shown, 1);
        if (column == bytesPerLine - 1 || i == nSize - 1) {
            // The last line may be short; filling it to hexWidth keeps the text column in line.
            while (line.getLength() < hexWidth)
                line.append(" ", 1);
            result.append(line);
            result.append(" ", 1);
            result.append(text);
            result.append("\r\n", 2);
            line = SString();
            text = SString();
        }
    }
    return result;
}

SString SMem::toHexList(const SString& separator) const
{
    SString result;
    char cell[8];
    for (int i = 0; i < nSize; ++i) {
        if (i > 0)
            result.append(separator);
        std::snprintf(cell, sizeof cell, "0x%02X", pBuffer[i]);
        result.append(cell);
    }
    return result;
}

SString SMem::toBase64() const
{
    SString result;
    result.reserve((nSize + 2) / 3 * 4 + 1);
    char group[4];
    int i = 0;
    for (; i + 2 < nSize; i += 3) {
        // Three bytes form 24 bits, read as four groups of six: Man (0x4D 0x61 0x6E) gives 19, 22,
        // 5, 46, or TWFu.
        uint32_t v = (uint32_t(pBuffer[i]) << 16) | (uint32_t(pBuffer[i + 1]) << 8) | pBuffer[i + 2];
        group[0] = kBase64[(v >> 18) & 63];
        group[1] = kBase64[(v >> 12) & 63];
        group[2] = kBase64[(v >> 6) & 63];
        group[3] = kBase64[v & 63];
        result.append(group, 4);
    }
    int rest = nSize - i;
    // One or two bytes are left, with the missing bits 0: a single 0xFF gives 63 and 48 and so
    // /w==.
    if (rest > 0) {
        uint32_t v = uint32_t(pBuffer[i]) << 16;
        if (rest == 2)
            v |= uint32_t(pBuffer[i + 1]) << 8;
        group[0] = kBase64[(v >> 18) & 63];
        group[1] = kBase64[(v >> 12) & 63];
        group[2] = rest == 2 ? kBase64[(v >> 6) & 63] : '=';
        group[3] = '=';
        result.append(group, 4);
    }
    return result;
}

bool SMem::fromBase64(const SString& text)
{
    const char* p = text.getBuffer();
    int length = text.getLength();
    if (length % 4 != 0)
        return false;
    // Fill characters only at the end: "x=" is not allowed, "==" and "=" are.
    int fill = 0;
    // length is a multiple of 4 and above 0 here, so length - 2 is a valid index.
    if (length > 0 && p[length - 1] == '=')
        fill = (p[length - 2] == '=') ? 2 : 1;
    // Refuses "=" before the fill too, so the decoding loop meets only valid characters.
    for (int i = 0; i < length - fill; ++i)
        if (base64Value(p[i]) < 0)
            return false;

    SMem decoded(0u);
    if (!decoded.setSize(static_cast<uint32_t>(length / 4 * 3 - fill)))
        return false;
    int out = 0;
    for (int i = 0; i < length; i += 4) {
        uint32_t v = 0;
        int chars = 0;
        for (int k = 0; k < 4; ++k) {
            int d = p[i + k] == '=' ? 0 : base64Value(p[i + k]);
            if (p[i + k] != '=')
                ++chars;
            v = (v << 6) | static_cast<uint32_t>(d);
        }
        int bytes = chars - 1;   // 4 chars: 3 bytes, 3: 2, 2: 1
        // Bytes are taken from the top of the 24 bits; fill characters added only low zeros.
        for (int k = 0; k < bytes; ++k)
            decoded.pBuffer[out++] = static_cast<uint8_t>(v >> (16 - 8 * k));
    }
    *this = decoded;
    return true;
}

bool SMem::parseBytes(const SString& text)
{
    const char* p = text.getBuffer();
    int length = text.getLength();
    int i = 0;
    for (;;) {
        while (i < length && isByteSeparator(p[i]))
            ++i;
        if (i >= length)
            return true;
        // Quotes are looked for before the item is split at separators, so blanks and commas
        // within them are data.
        if (p[i] == '"' || p[i] == '\'') {
            int quoted = SString::getQuotedLength(p + i);
            // quoted includes both quote marks; 2 means nothing between them, which counts as a
            // bad item.
            if (quoted <= 2)
                return false;
            SString inner;
            inner.append(p + i + 1, quoted - 2);
            inner.unescape();
            if (!append(inner))
                return false;
            // The next item may follow the closing quote directly, while a number runs on to the
            // next separator: 1"A" is a single bad item.
            i += quoted;
            continue;
        }
        int end = i;
        while (end < length && !isByteSeparator(p[end]))
            ++end;
        uint8_t value = 0;
        if (!parseByteNumber(p + i, end - i, value))
            return false;
        *this += value;
        i = end;
    }
}

int SMem::parseKeyValues(SMapStringToString& map, uint8_t entrySep, uint8_t keyValueSep, uint8_t endMark)
{
    int stored = 0;
    int entryStart = 0;
    for (int i = 0; i < nSize; ++i) {
        // Only entrySep completes an entry; bytes after the last one are left out.
        if (pBuffer[i] != entrySep)
            continue;
        const char* entry = reinterpret_cast<const char*>(pBuffer + entryStart);
        int entryLength = i - entryStart;
        int split = -1;
        for (int k = 0; k < entryLength; ++k)
            if (static_cast<uint8_t>(entry[k]) == keyValueSep) {
                // The first keyValueSep splits: with "=", a=b=c gives key a and value b=c.
                split = k;
                break;
            }
        SString key;
        SString value;
        if (split < 0) {
            // Without keyValueSep the whole entry is the key and the value stays empty.
            key.append(entry, entryLength);
        } else {
            key.append(entry, split);
            value.append(entry + split + 1, entryLength - split - 1);
        }
        map.set(key, value);
        ++stored;
        entryStart = i + 1;
        // With 0 as both entrySep and endMark, two zeros in a row end the list: a=1, 0, b=2, 0, 0
        // stores two entries.
        if (i + 1 < nSize && pBuffer[i + 1] == endMark)
            break;
    }
    return stored;
}
