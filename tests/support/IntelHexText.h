#pragma once
// Intel HEX text of an image at address 0: 16-byte data records and the end record.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline std::string intelHex(const std::vector<uint8_t>& image)
{
    std::string text;
    char buf[80];
    for (size_t at = 0; at < image.size(); at += 16) {
        size_t n = std::min<size_t>(16, image.size() - at);
        unsigned sum = unsigned(n) + ((at >> 8) & 0xFF) + (at & 0xFF);
        std::snprintf(buf, sizeof buf, ":%02X%04X00", unsigned(n), unsigned(at));
        text += buf;
        for (size_t i = 0; i < n; ++i) {
            std::snprintf(buf, sizeof buf, "%02X", image[at + i]);
            text += buf;
            sum += image[at + i];
        }
        std::snprintf(buf, sizeof buf, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += buf;
    }
    return text + ":00000001FF\r\n";
}
