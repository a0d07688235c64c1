#pragma once
// The lines of a language file (key=text) as the language table reads them, and the index the
// build packs beside each language file it carries: with it a run reads, of the file, only
// the texts it says, where they lie, instead of the whole file.
//
// The index (all numbers 32 bits, least significant byte first):
//   "LIX1", the language file's size in bytes, the number of slots (a power of two), then
//   the slots: key hash, key offset + 1 (0: a free slot), key length, text offset, text
//   length (offsets into the language file). A key lies in the slot its hash names or in
//   the first free one after it; of a key written twice, the first line's.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace languageindex {

inline constexpr const char* kSuffix = ".idx";   // the index entry's name: the file's + this
inline constexpr char kMagic[4] = {'L', 'I', 'X', '1'};
inline constexpr uint32_t kHeaderSize = 12;
inline constexpr uint32_t kSlotSize = 20;

// Bytes a key compares without: those above 127 (a file's own encoding of an umlaut may
// differ from the source's) and '?'.
inline bool skipped(unsigned char c) { return c >= 128 || c == '?'; }

// FNV-1a over the bytes of a key that count.
inline unsigned keyHash(const char* key, size_t length)
{
    unsigned hash = 2166136261u;
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(key[i]);
        if (!skipped(c))
            hash = (hash ^ c) * 16777619u;
    }
    return hash;
}

// Whether two keys are equal as they compare: without the bytes skipped() leaves out.
inline bool sameKey(const char* a, size_t aLength, const char* b, size_t bLength)
{
    size_t i = 0;
    size_t j = 0;
    for (;;) {
        while (i < aLength && skipped(static_cast<unsigned char>(a[i])))
            ++i;
        while (j < bLength && skipped(static_cast<unsigned char>(b[j])))
            ++j;
        if (i == aLength || j == bLength)
            return i == aLength && j == bLength;
        if (a[i++] != b[j++])
            return false;
    }
}

// A key that is never found: an empty one, or one that ends in a skipped byte.
inline bool findable(const char* key, size_t length)
{
    return length > 0 && !skipped(static_cast<unsigned char>(key[length - 1]));
}

inline bool isBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// One line that is no comment: its number (counting the lines as the table's messages do),
// its key and its text, both without the blanks around them (the key empty when the line
// has none).
struct Line {
    int number;
    const char* keyBegin;
    const char* keyEnd;
    const char* textBegin;
    const char* textEnd;
};

// Calls each(line) for every line of data that is no comment (';', '#' or '['), in order.
template <typename Each>
void forEachLine(const char* data, size_t size, Each&& each)
{
    const char* p = data;
    const char* const end = data + size;
    int number = 0;
    while (p < end) {
        number++;
        while (p < end && isBlank(*p))
            p++;
        if (p >= end)
            break;   // only blanks were left
        const char* lineEnd = static_cast<const char*>(std::char_traits<char>::find(p, size_t(end - p), '\n'));
        if (!lineEnd)
            lineEnd = end;
        const char* line = p;
        p = lineEnd < end ? lineEnd + 1 : end;
        if (*line == ';' || *line == '#' || *line == '[')
            continue;
        const char* eq = std::char_traits<char>::find(line, size_t(lineEnd - line), '=');
        const char* kb = line;
        const char* ke = eq ? eq : lineEnd;
        const char* tb = eq ? eq + 1 : lineEnd;
        const char* te = lineEnd;
        while (kb < ke && isBlank(*kb))
            kb++;
        while (ke > kb && isBlank(ke[-1]))
            ke--;
        while (tb < te && isBlank(*tb))
            tb++;
        while (te > tb && isBlank(te[-1]))
            te--;
        each(Line {number, kb, ke, tb, te});
    }
}

inline uint32_t readU32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void writeU32(std::string& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + size_t(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The index of a language file; "" for a file too large for it.
inline std::string build(std::string_view file)
{
    if (file.size() >= 0xFFFFFFFFu)
        return std::string();
    struct Key {
        unsigned hash;
        uint32_t keyOffset, keyLength, textOffset, textLength;
    };
    std::vector<Key> keys;
    forEachLine(file.data(), file.size(), [&](const Line& line) {
        const size_t length = size_t(line.keyEnd - line.keyBegin);
        if (!findable(line.keyBegin, length))
            return;
        keys.push_back({keyHash(line.keyBegin, length), uint32_t(line.keyBegin - file.data()), uint32_t(length),
                        uint32_t(line.textBegin - file.data()), uint32_t(line.textEnd - line.textBegin)});
    });
    uint32_t slots = 16;
    while (slots < keys.size() * 2)
        slots *= 2;
    std::string out(kHeaderSize + size_t(slots) * kSlotSize, '\0');
    out.replace(0, 4, kMagic, 4);
    writeU32(out, 4, uint32_t(file.size()));
    writeU32(out, 8, slots);
    std::vector<uint32_t> taken(slots, 0);   // key number + 1
    for (size_t k = 0; k < keys.size(); ++k) {
        const Key& key = keys[k];
        for (uint32_t at = key.hash & (slots - 1);; at = (at + 1) & (slots - 1)) {
            if (taken[at] == 0) {
                taken[at] = uint32_t(k + 1);
                const size_t slot = kHeaderSize + size_t(at) * kSlotSize;
                writeU32(out, slot, key.hash);
                writeU32(out, slot + 4, key.keyOffset + 1);
                writeU32(out, slot + 8, key.keyLength);
                writeU32(out, slot + 12, key.textOffset);
                writeU32(out, slot + 16, key.textLength);
                break;
            }
            const Key& other = keys[taken[at] - 1];
            if (other.hash == key.hash
                && sameKey(file.data() + other.keyOffset, other.keyLength, file.data() + key.keyOffset, key.keyLength))
                break;   // the first line of a key wins
        }
    }
    return out;
}

} // namespace languageindex
