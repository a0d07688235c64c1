#pragma once
// The state of another process as the kernel shows it in /proc.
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
