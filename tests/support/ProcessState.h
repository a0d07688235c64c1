#pragma once
// The state of a process as the kernel shows it in /proc.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <iterator>
#include <system_error>
#include <thread>
#include <vector>
#include <unistd.h>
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

// Threads left once joined ones are gone: the kernel may still list a thread for a moment
// after its join returned, so the count is read again for up to three seconds.
inline size_t ownThreadCountSettledTo(size_t limit)
{
    size_t count = ownThreadCount();
    for (int i = 0; i < 300 && count > limit; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        count = ownThreadCount();
    }
    return count;
}

// The names of this process's threads, for a failure message.
inline std::string ownThreadNames()
{
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(entry.path() / "comm");
        std::string name;
        std::getline(in, name);
        names += name + " ";
    }
    return names;
}

// Open descriptors of this process.
inline size_t ownDescriptorCount()
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// Descriptors of this process that are open on path (also once the file is gone).
inline size_t ownDescriptorsOn(const std::string& path)
{
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        char target[512];
        const ssize_t length = readlink(entry.path().c_str(), target, sizeof target - 1);
        const std::string name(target, size_t(length > 0 ? length : 0));
        if (name == path || name == path + " (deleted)")
            ++n;
    }
    return n;
}

// The arguments (program first) of every process on the machine, as /proc shows them now;
// processes that end while they are read are left out.
inline std::vector<std::vector<std::string>> everyProcessArguments()
{
    std::vector<std::vector<std::string>> processes;
    // Stepped with an error code: a process that ends during the walk makes a step fail with
    // "No such process", which the throwing form of the loop would turn into an exception.
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename();
        if (name.empty() || name[0] < '0' || name[0] > '9')
            continue;
        std::ifstream file(it->path() / "cmdline", std::ios::binary);
        const std::string cmdline{std::istreambuf_iterator<char>(file), {}};
        std::vector<std::string> argv;
        for (size_t at = 0; at < cmdline.size();) {
            const size_t end = std::min(cmdline.find('\0', at), cmdline.size());
            argv.push_back(cmdline.substr(at, end - at));
            at = end + 1;
        }
        if (!argv.empty())
            processes.push_back(std::move(argv));
    }
    return processes;
}
