#pragma once
// An SMem's bytes as a vector and a vector's bytes as an SMem, for the comparisons of the tests.

#include "SMem.h"

#include <cstdint>
#include <vector>

inline std::vector<uint8_t> memBytes(const SMem& mem)
{
    return std::vector<uint8_t>(mem.getBuffer(), mem.getBuffer() + mem.getSize());
}

inline SMem memOf(const std::vector<uint8_t>& data)
{
    SMem mem(0u);
    mem.append(data.data(), uint32_t(data.size()));
    return mem;
}
