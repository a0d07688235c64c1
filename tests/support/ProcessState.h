#pragma once
// The state of a process as the kernel shows it in /proc.
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/types.h>

// State letter of a process ("R", "S", "Z" for a zombie ...), 0 when it is gone.
inline char processState(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return 0;
    size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

// Threads of this process.
inline size_t ownThreadCount()
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// Child processes of this process, started by any of its threads.
inline size_t ownChildCount()
{
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(entry.path() / "children");
        std::string pid;
        while (in >> pid)
            ++n;
    }
    return n;
}
