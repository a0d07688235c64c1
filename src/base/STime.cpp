#include "STime.h"

static_assert(sizeof(time_t) >= 8, "times must not end in 2038");

STime::STime()
{
    setNow();
}

STime::STime(time_t t)
{
    set(t);
}

STime::STime(const STime& other)
{
    set(other.value);
}

STime& STime::operator=(const STime& other)
{
    set(other.value);
    return *this;
}

void STime::set(time_t t)
{
    value = t;
    struct tm result {};
    if (localtime_r(&t, &result))
        local = result;
    else
        local = tm{};
}

void STime::setNow()
{
    set(std::time(nullptr));
}

SString STime::format(const SString& pattern) const
{
    char buffer[1000];
    size_t n = std::strftime(buffer, sizeof(buffer), pattern.c_str(), &local);
    SString result;
    // Appended raw: a result that begins with "~~" is no literal to translate.
    if (n > 0)
        result.append(buffer, static_cast<int>(n));
    return result;
}

DWORD STime::getTickCount()
{
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    unsigned long long ms = static_cast<unsigned long long>(ts.tv_sec) * 1000ull +
                            static_cast<unsigned long long>(ts.tv_nsec) / 1000000ull;
    return static_cast<DWORD>(ms);
}
