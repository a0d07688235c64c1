#pragma once
// The resource pack appended to the program file, shared by the pack builder (tools/)
// and the reader (SResources). Standard types only, so the builder needs no library.
//
// Layout (all integers unsigned 32-bit little-endian):
//   header   "qoxres", header length (12, counted after the magic), 1, 0
//   blocks   tag 0, name length, name (as the file is named), data length, data (scrambled)
//   trailer  "qoxend", absolute offset of the header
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

namespace respack {

inline constexpr uint32_t kHeaderLength = 12;
inline constexpr size_t kMagicLength = 6;
inline constexpr size_t kTrailerLength = 10;
inline constexpr uint32_t kMinStartOffset = 100;

// The magic texts are kept masked and decoded at run time, so that the program file
// itself never holds the plain trailer text that a search from the end could mistake
// for a pack.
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

// The pack's bytes for a pack that will begin at file offset startOffset.
inline std::string buildPack(const std::vector<Entry>& entries, uint32_t startOffset)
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
    appendU32(out, startOffset);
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

// Length of the program part of a file image: when it ends in a trailer that points at a
// pack header, the offset of that header; otherwise the whole size.
inline size_t programLength(const std::string& image)
{
    if (image.size() < kTrailerLength + kMinStartOffset)
        return image.size();
    char magic[kMagicLength];
    endMagic(magic);
    const size_t trailer = image.size() - kTrailerLength;
    if (std::memcmp(image.data() + trailer, magic, kMagicLength) != 0)
        return image.size();
    uint32_t start = readU32(reinterpret_cast<const unsigned char*>(image.data()) + trailer
                             + kMagicLength);
    headMagic(magic);
    if (start < kMinStartOffset || start + kMagicLength > trailer
        || std::memcmp(image.data() + start, magic, kMagicLength) != 0)
        return image.size();
    return start;
}

}  // namespace respack
