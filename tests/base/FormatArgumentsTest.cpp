// The arguments a printf format reads, by position: plain and numbered conversions alike, and
// the formats that cannot be given their arguments safely.
#include "FormatArguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct FormatCase {
    const char* format;
    bool readable;
    std::vector<std::string> types;
    bool numbered = false;
};

const FormatCase kFormatCases[] = {
    {"", true, {}},
    {"100%% sicher", true, {}},
    {"%s hat %d Bytes", true, {"s", "i"}},
    {"%2$d Bytes hat %1$s", true, {"s", "i"}, true},
    {"%1$s, %2$d, noch einmal %1$s", true, {"s", "i"}, true},
    {"%-*d|%.*s", true, {"i", "i", "i", "s"}},
    {"%1$*2$d|%3$.*4$s", true, {"i", "i", "s", "i"}, true},
    {"%ld %lld %zu %hhd %hu %Lf %5.2f %ls %p %c %02X", true,
     {"li", "lli", "zi", "i", "i", "Lf", "f", "ls", "p", "i", "i"}},
    {"%3$s und %1$s", false, {}},          // argument 2 left out: its type is unknown
    {"%1$s und %d", false, {}},            // numbered and plain mixed
    {"%1$s und %1$d", false, {}},          // one argument, two types
    {"%0$s", false, {}},
    {"%d%n", false, {}},
    {"%y", false, {}},
    {"am Ende %", false, {}},
};

TEST(FormatArguments, ReadsTheTypeOfEachArgumentByPosition)
{
    for (const FormatCase& c : kFormatCases) {
        std::vector<std::string> types;
        bool numbered = !c.numbered;
        EXPECT_EQ(formatargs::read(c.format, types, &numbered), c.readable) << c.format;
        if (c.readable) {
            EXPECT_EQ(types, c.types) << c.format;
            EXPECT_EQ(numbered, c.numbered) << c.format;
        }
    }
}

} // namespace
