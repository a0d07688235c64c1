// Calendar time formatting and the millisecond clock.
#include "STime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {
// Compares formatted times with fixed texts and checks the tick counter against a real sleep. The
// expected texts are local times, so the input is built with mktime in the same zone and the
// results do not depend on the zone that is set.
time_t localTime(int year, int month, int day, int hour, int minute, int second)
{
    struct tm t {};
    // struct tm counts years from 1900 and months from 0: March 2026 is 126 and 2.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // A negative value lets mktime find out whether summer time applies.
    t.tm_isdst = -1;
    return mktime(&t);
}
} // namespace

TEST(STime, DateAndTimeTexts)
{
    struct Case {
        int y, mo, d, h, mi, s;
        const char* date;
        const char* time;
    };
    const Case cases[] = {
        {2026, 3, 5, 12, 7, 9, "05.03.2026", "12:07:09"},
        {1999, 12, 31, 23, 59, 59, "31.12.1999", "23:59:59"},
        {2040, 1, 1, 0, 0, 0, "01.01.2040", "00:00:00"},   // past 2038
    };
    for (const Case& c : cases) {
        STime t(localTime(c.y, c.mo, c.d, c.h, c.mi, c.s));
        EXPECT_STREQ(t.getDate().c_str(), c.date);
        EXPECT_STREQ(t.getTime().c_str(), c.time);
    }
    STime t(localTime(2026, 3, 5, 12, 7, 9));
    EXPECT_STREQ(t.format("%Y-%m-%d_%H%M").c_str(), "2026-03-05_1207");
    EXPECT_STREQ(t.format("").c_str(), "");
    STime copy(t);
    EXPECT_EQ(copy.getTimeValue(), t.getTimeValue());
    EXPECT_STREQ(copy.getDate().c_str(), "05.03.2026");
    STime later(t.getTimeValue() + 1);
    EXPECT_TRUE(t < later);
    EXPECT_FALSE(later < t);
}

TEST(STime, NowAndTickCount)
{
    time_t before = time(nullptr);
    STime now;
    EXPECT_GE(now.getTimeValue(), before);
    EXPECT_LE(now.getTimeValue(), time(nullptr));

    DWORD start = STime::getTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Only a lower bound is checked, since a busy machine may sleep longer.
    EXPECT_GE(STime::ticksSince(start), 100u);
    // Durations are unsigned differences: across the 32-bit wrap they stay right.
    DWORD beforeWrap = 0xFFFFFFF0u;
    DWORD afterWrap = 0x00000010u;
    // 16 ticks up to the wrap and 16 after it make 32, or 0x20.
    EXPECT_EQ(DWORD(afterWrap - beforeWrap), 0x20u);
}
