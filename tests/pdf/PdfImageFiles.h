/*
 * Turns a few header fields and raw sample rows into the complete bytes of an image file. PNG data
 * is compressed, split and wrapped in checksummed chunks with big-endian numbers, while BMP data
 * is padded row by row behind little-endian headers. The fields are written as given and are not
 * checked against each other, so the caller must keep sizes, depth and rows consistent.
 */
#pragma once
// Small PNG and BMP files built byte by byte for the image tests.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pdftest {

inline void put32be(std::string& s, uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        s += char((v >> (8 * i)) & 0xFF);
}
// Writes the n lowest bytes, lowest first, and drops the rest: 24 in two bytes becomes 18 00 in
// hex.
inline void putLe(std::string& s, uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        s += char((v >> (8 * i)) & 0xFF);
}

// The length counts the data alone, but the checksum covers type and data together.
inline std::string chunk(const std::string& type, const std::string& data)
{
    std::string c;
    put32be(c, uint32_t(data.size()));
    std::string body = type + data;
    c += body;
    put32be(c, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    return c;
}

inline std::string deflate(const std::string& raw)
{
    // compressBound gives the worst case. compress then stores the real length in size, and the
    // buffer is cut to it.
    uLongf size = compressBound(uLong(raw.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
    out.resize(size);
    return out;
}

struct Png {
    uint32_t width = 2;
    uint32_t height = 2;
    int depth = 8;
    int colorType = 2;
    int interlace = 0;
    std::string scanlines;               // filter byte + samples per row, uncompressed
    std::vector<std::string> before;     // chunks between IHDR and IDAT
    int idatPieces = 1;

    std::string bytes() const
    {
        std::string s("\x89PNG\r\n\x1a\n", 8);
        std::string ihdr;
        put32be(ihdr, width);
        put32be(ihdr, height);
        ihdr += char(depth);
        ihdr += char(colorType);
        ihdr += '\0';
        ihdr += '\0';
        ihdr += char(interlace);
        s += chunk("IHDR", ihdr);
        for (const std::string& c : before)
            s += c;
        std::string data = deflate(scanlines);
        // Rounded up so that no remainder is left over: 10 bytes in 3 pieces give 4, 4 and 2. Very
        // short data can give fewer chunks than asked for. idatPieces must be at least 1.
        size_t piece = (data.size() + size_t(idatPieces) - 1) / size_t(idatPieces);
        for (size_t at = 0; at < data.size(); at += piece)
            s += chunk("IDAT", data.substr(at, piece));
        s += chunk("IEND", "");
        return s;
    }
};

// Rows given top first as packed samples (without padding); palette as blue, green, red, 0.
struct Bmp {
    int32_t width = 1;
    int32_t height = 2;   // negative: top-down
    int bits = 24;
    uint32_t compression = 0;
    std::vector<uint32_t> palette;   // 0x00RRGGBB
    std::vector<std::string> rows;   // top row first

    std::string bytes() const
    {
        std::string table;
        for (uint32_t c : palette)
            putLe(table, c, 4);
        // Bits are rounded up to bytes, then to a multiple of four as BMP requires: 3 pixels of 24
        // bits take 9 bytes and a stride of 12.
        size_t rowBytes = (size_t(width) * size_t(bits) + 7) / 8;
        size_t stride = (rowBytes + 3) & ~size_t(3);
        std::string pixels;
        int n = int(rows.size());
        for (int i = 0; i < n; ++i) {
            // A positive height means the file stores the bottom row first, so the rows are taken
            // in reverse.
            const std::string& row = height < 0 ? rows[size_t(i)] : rows[size_t(n - 1 - i)];
            std::string padded = row;
            padded.resize(stride, '\0');
            pixels += padded;
        }
        // The pixels follow the 14-byte file header, the 40-byte info header and the colour table.
        uint32_t offset = uint32_t(54 + table.size());
        std::string s = "BM";
        putLe(s, uint32_t(offset + pixels.size()), 4);
        putLe(s, 0, 4);
        putLe(s, offset, 4);
        putLe(s, 40, 4);
        putLe(s, uint32_t(width), 4);
        putLe(s, uint32_t(height), 4);
        putLe(s, 1, 2);
        putLe(s, uint32_t(bits), 2);
        putLe(s, compression, 4);
        putLe(s, 0, 4);
        putLe(s, 2835, 4);
        putLe(s, 2835, 4);
        putLe(s, uint32_t(palette.size()), 4);
        putLe(s, 0, 4);
        return s + table + pixels;
    }
};

} // namespace pdftest
