#pragma once
// A calendar time (64-bit seconds since 1970 with its local broken-down form) formatted for
// logs and file headers, and the millisecond clock that durations are measured with.

#include "SString.h"
#include "WinTypes.h"

#include <ctime>

class STime {
public:
    STime();                         // now
    explicit STime(time_t t);
    STime(const STime& other);
    STime& operator=(const STime& other);

    virtual const char* getClassName() const { return "STime"; }
    static const char* getClassNameStatic() { return "STime"; }
    virtual ~STime() = default;

    // Stores the value and its local time.
    void set(time_t t);
    void setNow();
    time_t getTimeValue() const { return value; }
    const struct tm& getLocal() const { return local; }

    // strftime of the local time (results of up to 999 bytes).
    SString format(const SString& pattern) const;
    SString getDate() const { return format("%d.%m.%Y"); }
    SString getTime() const { return format("%H:%M:%S"); }

    // Milliseconds of the monotonic clock as a 32-bit counter that wraps after about
    // 49.7 days. Take durations as unsigned differences (getTickCount() - start, or
    // ticksSince(start)) so the wrap does no harm.
    static DWORD getTickCount();
    static DWORD ticksSince(DWORD start) { return getTickCount() - start; }

    bool operator<(const STime& other) const { return value < other.value; }

private:
    time_t value = 0;
    struct tm local {};
};
