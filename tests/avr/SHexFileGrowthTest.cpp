// SHexFile: a file whose records climb through the memory in small steps is read in a few
// copies of the image (one per record took hours for a file of a few hundred kilobytes).
#include "SHexFile.h"
#include "SMem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string record(int type, int address, const std::vector<int>& data)
{
    std::vector<int> bytes = {int(data.size()), (address >> 8) & 0xFF, address & 0xFF, type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    std::string line = ":";
    int sum = 0;
    char buf[4];
    for (int b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        line += buf;
        sum += b;
    }
    std::snprintf(buf, sizeof buf, "%02X", (-sum) & 0xFF);
    return line + buf + "\r\n";
}

TEST(SHexFileGrowth, RecordsClimbingInSmallStepsAreReadWhole)
{
    std::string text;
    int segment = -1;
    const int records = 14000;
    for (int i = 0; i < records; ++i) {
        const int address = i * 1100;
        if (address >> 16 != segment) {
            segment = address >> 16;
            text += record(4, 0, {segment >> 8, segment & 0xFF});
        }
        text += record(0, address & 0xFFFF, {i & 0xFF});
    }
    text += ":00000001FF\r\n";
    SString hexText;
    hexText.append(text.data(), int(text.size()));
    SHexFile hex;
    SMem image(0u);
    ASSERT_TRUE(hex.parse(hexText, image)) << hex.getErrorText().c_str();
    ASSERT_EQ(image.getSize(), (records - 1) * 1100 + 1);
    for (int i = 0; i < records; i += 997)
        EXPECT_EQ(image.getAt(i * 1100), i & 0xFF) << i;
}

} // namespace
