#pragma once
// Intel HEX text of an image at address 0, or of several pieces at their addresses (below
// 64 KB): data records of recordBytes bytes (16 unless given, at most 255) and the end record.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

inline std::string intelHexAt(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& pieces,
                              size_t recordBytes = 16)
{
    std::string text;
    char buf[80];
    for (const auto& [start, image] : pieces) {
        for (size_t offset = 0; offset < image.size(); offset += recordBytes) {
            const size_t at = start + offset;
            size_t n = std::min<size_t>(recordBytes, image.size() - offset);
            unsigned sum = unsigned(n) + ((at >> 8) & 0xFF) + (at & 0xFF);
            std::snprintf(buf, sizeof buf, ":%02X%04X00", unsigned(n), unsigned(at));
            text += buf;
            for (size_t i = 0; i < n; ++i) {
                std::snprintf(buf, sizeof buf, "%02X", image[offset + i]);
                text += buf;
                sum += image[offset + i];
            }
            std::snprintf(buf, sizeof buf, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
            text += buf;
        }
    }
    return text + ":00000001FF\r\n";
}

inline std::string intelHex(const std::vector<uint8_t>& image, size_t recordBytes = 16)
{
    return intelHexAt({{0, image}}, recordBytes);
}
