// The case of the letters A to Z alone, whatever the locale: names, tags, schemes and file
// patterns are ASCII, and under a Turkish locale tolower('I') is not 'i'.
#pragma once

namespace platform {

inline char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

inline char asciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

} // namespace platform
