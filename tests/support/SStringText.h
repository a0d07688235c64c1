#pragma once
// An SString's bytes as a std::string, for the comparisons and messages of the tests.

#include "SString.h"

#include <cstddef>
#include <string>

inline std::string str(const SString& s)
{
    return std::string(s.c_str(), static_cast<size_t>(s.getLength()));
}
