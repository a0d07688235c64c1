#pragma once
// The resource pack, shared by the pack builder (tools/) and the reader (SResources).
// Standard types only, so the builder needs no library. The pack is built before the program
// is linked and becomes the read-only data of the program's section ".qoxres": an allocated
// section, which strip keeps, and which the program reads in place, as memory.
//
// Layout (all integers unsigned 32-bit little-endian):
//   header   "qoxres", header length (12, counted after the magic), 1, 0
//   blocks   tag 0, name length, name (as the file is named), data length, data (scrambled)
//   trailer  "qoxend", offset of the header from the pack's first byte (0)
// The blocks end where the trailer begins: a tag byte equal to 'q' ends the list.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace respack {

inline constexpr uint32_t kHeaderLength = 12;
inline constexpr size_t kMagicLength = 6;
inline constexpr size_t kTrailerLength = 10;
// The program's section that holds the pack.
inline constexpr const char* kSectionName = ".qoxres";

// The magic texts are kept masked and decoded at run time, so that the program's code and
// data never hold the plain texts outside the pack itself.
namespace detail {
inline constexpr unsigned char kMask = 0xA5;
inline constexpr unsigned char kHeadMasked[kMagicLength] = {
    'q' ^ kMask, 'o' ^ kMask, 'x' ^ kMask, 'r' ^ kMask, 'e' ^ kMask, 's' ^ kMask};
inline constexpr unsigned char kEndMasked[kMagicLength] = {
    'q' ^ kMask, 'o' ^ kMask, 'x' ^ kMask, 'e' ^ kMask, 'n' ^ kMask, 'd' ^ kMask};
inline void unmask(const unsigned char* in, char* out)
{
    for (size_t i = 0; i < kMagicLength; ++i)
        out[i] = static_cast<char>(in[i] ^ kMask);
}
}  // namespace detail

inline void headMagic(char out[kMagicLength]) { detail::unmask(detail::kHeadMasked, out); }
inline void endMagic(char out[kMagicLength]) { detail::unmask(detail::kEndMasked, out); }

// Scrambles or unscrambles (the same operation) an entry's data: XOR with a byte stream
// from a linear congruential generator seeded by the data length. scrambleAt does it for
// length bytes from position of an entry of entryLength bytes: the generator jumps ahead
// to the position, so that a part of an entry is read without the bytes before it. The
// stream is made in sixteen lanes, each sixteen steps of the generator at a time: the same
// bytes as one step after the other, without one multiplication waiting for the one before.
inline void scrambleAt(unsigned char* data, size_t length, size_t entryLength, size_t position)
{
    constexpr uint32_t kMultiplier = 1103515245u;
    constexpr uint32_t kIncrement = 12345u;
    constexpr size_t kLanes = 16;
    uint32_t state = 0x51C0A7E3u ^ static_cast<uint32_t>(entryLength);
    // position steps in one: s -> a * s + c, by squaring.
    uint32_t a = 1;
    uint32_t c = 0;
    uint32_t stepA = kMultiplier;
    uint32_t stepC = kIncrement;
    for (size_t n = position; n > 0; n >>= 1) {
        if (n & 1) {
            a *= stepA;
            c = c * stepA + stepC;
        }
        stepC = stepC * stepA + stepC;
        stepA *= stepA;
    }
    state = state * a + c;
    uint32_t lanes[kLanes];
    for (size_t k = 0; k < kLanes; ++k) {
        state = state * kMultiplier + kIncrement;
        lanes[k] = state;
    }
    // kLanes steps in one.
    uint32_t multiplier = 1;
    uint32_t increment = 0;
    for (size_t k = 0; k < kLanes; ++k) {
        increment = increment * kMultiplier + kIncrement;
        multiplier *= kMultiplier;
    }
    size_t i = 0;
#if defined(__SSE2__)
    // The same, four lanes to a register: a 32-bit product of each lane from the two 64-bit
    // products of its even and its odd lanes.
    if (length >= kLanes) {
        __m128i lane[4];
        for (size_t v = 0; v < 4; ++v)
            lane[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes + 4 * v));
        const __m128i factor = _mm_set1_epi32(static_cast<int>(multiplier));
        const __m128i addend = _mm_set1_epi32(static_cast<int>(increment));
        const __m128i lowByte = _mm_set1_epi32(0xFF);
        auto step = [&](__m128i x) {
            const __m128i even = _mm_mul_epu32(x, factor);
            const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(x, 32), factor);
            const __m128i product = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                                       _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
            return _mm_add_epi32(product, addend);
        };
        for (; i + kLanes <= length; i += kLanes) {
            const __m128i b0 = _mm_and_si128(_mm_srli_epi32(lane[0], 16), lowByte);
            const __m128i b1 = _mm_and_si128(_mm_srli_epi32(lane[1], 16), lowByte);
            const __m128i b2 = _mm_and_si128(_mm_srli_epi32(lane[2], 16), lowByte);
            const __m128i b3 = _mm_and_si128(_mm_srli_epi32(lane[3], 16), lowByte);
            const __m128i stream = _mm_packus_epi16(_mm_packs_epi32(b0, b1), _mm_packs_epi32(b2, b3));
            auto* at = reinterpret_cast<__m128i*>(data + i);
            _mm_storeu_si128(at, _mm_xor_si128(_mm_loadu_si128(at), stream));
            for (size_t v = 0; v < 4; ++v)
                lane[v] = step(lane[v]);
        }
        for (size_t v = 0; v < 4; ++v)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 4 * v), lane[v]);
    }
#endif
    for (; i + kLanes <= length; i += kLanes) {
        for (size_t k = 0; k < kLanes; ++k) {
            data[i + k] ^= static_cast<unsigned char>(lanes[k] >> 16);
            lanes[k] = lanes[k] * multiplier + increment;
        }
    }
    for (size_t k = 0; i < length; ++i, ++k)
        data[i] ^= static_cast<unsigned char>(lanes[k] >> 16);
}

inline void scramble(unsigned char* data, size_t length)
{
    scrambleAt(data, length, length, 0);
}

inline uint32_t readU32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8)
        | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void appendU32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// An entry name is a plain file name: not empty, no folder separators, no "..",
// not "." and no control bytes. Entries are unpacked under their names, so anything
// else could write outside the pack folder.
inline bool isSafeEntryName(std::string_view name)
{
    if (name.empty() || name == "." || name.find("..") != std::string_view::npos)
        return false;
    for (unsigned char c : name) {
        if (c == '/' || c == '\\' || c < 32 || c == 127)
            return false;
    }
    return true;
}

inline std::string lowerAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

struct Entry {
    std::string name;   // the file's own name; unique also when case is ignored
    std::string data;   // plain bytes
};

// The pack's bytes.
inline std::string buildPack(const std::vector<Entry>& entries)
{
    char magic[kMagicLength];
    std::string out;
    headMagic(magic);
    out.append(magic, kMagicLength);
    appendU32(out, kHeaderLength);
    appendU32(out, 1);
    appendU32(out, 0);
    for (const Entry& e : entries) {
        out += '\0';
        appendU32(out, static_cast<uint32_t>(e.name.size()));
        out += e.name;
        appendU32(out, static_cast<uint32_t>(e.data.size()));
        std::string data = e.data;
        scramble(reinterpret_cast<unsigned char*>(data.data()), data.size());
        out += data;
    }
    endMagic(magic);
    out.append(magic, kMagicLength);
    appendU32(out, 0);
    return out;
}

// Adds the regular file at path as an entry under its own file name. False with error set
// when the name is unsafe, not ASCII, clashes with an entry's in lower case, or the file
// cannot be read.
inline bool addFile(const std::filesystem::path& path, std::vector<Entry>& entries, std::string& error)
{
    std::string name = path.filename().string();
    bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
    if (!ascii || !isSafeEntryName(name)) {
        error = "unusable resource file name: " + name;
        return false;
    }
    Entry e;
    // Pages ask for their files by their names as written ("Tobrix.png"), and the
    // unpacked files live on a case-sensitive file system: the name stays as it is.
    e.name = name;
    for (const Entry& other : entries) {
        if (lowerAscii(other.name) == lowerAscii(e.name)) {
            error = "two resource files differ only in case: " + e.name;
            return false;
        }
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path.string();
        return false;
    }
    e.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read " + path.string();
        return false;
    }
    entries.push_back(std::move(e));
    return true;
}

// Collects the regular files directly inside folder (sorted by name) as entries.
// Subfolders are not packed; their names are added to skipped. False with error set
// as addFile sets it, or when the folder cannot be listed.
inline bool collectFolder(const std::filesystem::path& folder, std::vector<Entry>& entries,
                          std::vector<std::string>& skipped, std::string& error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec))
            files.push_back(it->path());
        else
            skipped.push_back(it->path().filename().string());
    }
    if (ec) {
        error = "cannot list " + folder.string() + ": " + ec.message();
        return false;
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& p : files)
        if (!addFile(p, entries, error))
            return false;
    return true;
}

// Where the section name lies in an ELF file image (little-endian, 32 or 64 bits): its
// bytes in the file. False when the image is no such ELF file or has no such section with
// bytes in the file.
inline bool elfSection(std::string_view image, std::string_view name, size_t& offset, size_t& size)
{
    auto field = [&image](size_t at, size_t width, uint64_t& value) {
        if (at > image.size() || width > image.size() - at)
            return false;
        value = 0;
        for (size_t i = width; i-- > 0;)
            value = (value << 8) | static_cast<unsigned char>(image[at + i]);
        return true;
    };
    if (image.size() < 64 || image.compare(0, 4, "\x7F" "ELF") != 0 || image[5] != 1)
        return false;
    const bool wide = image[4] == 2;
    if (!wide && image[4] != 1)
        return false;
    const size_t word = wide ? 8 : 4;
    uint64_t sectionTable = 0, entrySize = 0, count = 0, namesIndex = 0;
    if (!field(wide ? 0x28 : 0x20, word, sectionTable) || !field(wide ? 0x3A : 0x2E, 2, entrySize)
        || !field(wide ? 0x3C : 0x30, 2, count) || !field(wide ? 0x3E : 0x32, 2, namesIndex)
        || namesIndex >= count || entrySize < (wide ? 64u : 40u))
        return false;
    // A section header: name (4), type (4), flags, address, offset, size (a word each).
    auto header = [&](uint64_t index, uint64_t& nameAt, uint64_t& type, uint64_t& at, uint64_t& length) {
        const uint64_t base = sectionTable + index * entrySize;
        return base <= image.size() && field(size_t(base), 4, nameAt) && field(size_t(base) + 4, 4, type)
            && field(size_t(base) + 8 + 2 * word, word, at) && field(size_t(base) + 8 + 3 * word, word, length);
    };
    uint64_t namesAt = 0, namesType = 0, names = 0, namesLength = 0;
    if (!header(namesIndex, namesAt, namesType, names, namesLength) || names > image.size()
        || namesLength > image.size() - names)
        return false;
    const std::string_view table = image.substr(size_t(names), size_t(namesLength));
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t nameAt = 0, type = 0, at = 0, length = 0;
        if (!header(i, nameAt, type, at, length))
            return false;
        if (nameAt >= table.size())
            continue;
        const std::string_view own = table.substr(size_t(nameAt));
        if (own.substr(0, own.find('\0')) != name || type == 8 /* no bytes in the file */)
            continue;
        if (at > image.size() || length > image.size() - at)
            return false;
        offset = size_t(at);
        size = size_t(length);
        return true;
    }
    return false;
}

}  // namespace respack
