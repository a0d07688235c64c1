#pragma once
// The one loop that writes a whole buffer to a descriptor, for every file, pipe and
// terminal the program writes: again after a signal or a short write, waiting while a
// non-blocking descriptor is full, and never again after a write that took nothing (a full
// disk would otherwise turn into a loop that never ends).

#include <cstddef>

namespace platform {

// Writes size bytes of data to fd. 0, or the errno of the failure (ENOSPC for a write that
// took nothing); written, when given, receives how many bytes went out.
int writeAll(int fd, const void* data, size_t size, size_t* written = nullptr);

} // namespace platform
