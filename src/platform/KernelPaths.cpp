/*
 * Answers questions about parallel ports, serial ports and kernel drivers by reading the file
 * system below a set of root paths that can be swapped at run time. The paths sit in one
 * mutex-guarded object; each query works on a copy from kernelPaths(), so no file is touched under
 * the lock. Driver checks go from cheap to costly: entries under sys first, then the module lists
 * of one kernel release.
 */
#include "KernelPaths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <dirent.h>

namespace platform {

namespace {

std::mutex& pathsMutex()
{
    static std::mutex m;
    return m;
}

// Built on first use. Both users hold pathsMutex() while they touch the reference.
KernelPaths& storedPaths()
{
    static KernelPaths paths;
    return paths;
}

bool pathExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string runningRelease(const KernelPaths& paths)
{
    // A release set in the paths wins over uname, so a fake module tree need not match the host's
    // kernel.
    if (!paths.release.empty())
        return paths.release;
    struct utsname name;
    if (::uname(&name) != 0)
        return "";
    return name.release;
}

// True when a line of the file names the module's file (".../<name>.ko", maybe compressed),
// at the start of the line and followed by ':' (modules.dep) or the line end (modules.builtin).
bool listsModule(const std::string& file, const std::string& name)
{
    std::ifstream in(file);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        // Cuts off the dependencies after the colon, so a module named only there does not match.
        // Without a colon find gives npos and the whole line stays.
        std::string path = line.substr(0, line.find(':'));
        size_t slash = path.rfind('/');
        std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
        for (const char* ext : {".ko", ".ko.gz", ".ko.xz", ".ko.zst"}) {
            // Compares the whole file name: "parport" matches "parport.ko.xz" but not
            // "parport_pc.ko".
            if (base == name + ext)
                return true;
        }
    }
    return false;
}

}  // namespace

KernelPaths kernelPaths()
{
    std::lock_guard<std::mutex> lock(pathsMutex());
    return storedPaths();
}

void setKernelPaths(const KernelPaths& paths)
{
    std::lock_guard<std::mutex> lock(pathsMutex());
    storedPaths() = paths;
}

std::vector<std::string> parportDevices()
{
    std::vector<std::pair<int, std::string>> found;
    std::string dev = kernelPaths().dev;
    if (DIR* dir = ::opendir(dev.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            std::string name = e->d_name;
            // The prefix is 7 characters long, so a name of that size has no number.
            if (name.rfind("parport", 0) != 0 || name.size() == 7)
                continue;
            std::string digits = name.substr(7);
            if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
                continue;
            // The number leads the pair, so parport2 sorts before parport10.
            found.emplace_back(std::atoi(digits.c_str()), dev + "/" + name);
        }
        ::closedir(dir);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& f : found)
        out.push_back(f.second);
    return out;
}

bool canOpenParport(int* error)
{
    int last = ENOENT;
    for (const std::string& path : parportDevices()) {
        int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        last = errno;
    }
    if (error)
        *error = last;
    return false;
}

bool isKernelDriverLoaded(const std::string& name)
{
    KernelPaths paths = kernelPaths();
    // A USB serial driver may be named differently from its module, as ch341-uart in module ch341,
    // so either name is found.
    return pathExists(paths.sys + "/module/" + name)
        || pathExists(paths.sys + "/bus/usb-serial/drivers/" + name);
}

bool isKernelDriverAvailable(const std::string& name)
{
    if (isKernelDriverLoaded(name))
        return true;
    KernelPaths paths = kernelPaths();
    std::string release = runningRelease(paths);
    if (release.empty())
        return false;
    std::string dir = paths.modules + "/" + release;
    return listsModule(dir + "/modules.builtin", name) || listsModule(dir + "/modules.dep", name);
}

std::string ttyDriver(const std::string& devicePath)
{
    size_t slash = devicePath.find_last_of('/');
    std::string name = slash == std::string::npos ? devicePath : devicePath.substr(slash + 1);
    // A path ending in a slash gives an empty name; the dot names would point at a directory
    // instead of a port.
    if (name.empty() || name == "." || name == "..")
        return "";
    char target[4096];
    std::string link = kernelPaths().sys + "/class/tty/" + name + "/device/driver";
    ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0)
        return "";
    // readlink adds no terminator, so the length comes from n. A target ending in
    // "/usb-serial/drivers/cp210x" yields "cp210x".
    std::string driver(target, static_cast<size_t>(n));
    slash = driver.find_last_of('/');
    return slash == std::string::npos ? driver : driver.substr(slash + 1);
}

std::string kernelDriverVersion(const std::string& name)
{
    std::string line;
    if (!readTextLine(kernelPaths().sys + "/module/" + name + "/version", line))
        return "";
    size_t b = line.find_first_not_of(" \t\r\n");
    size_t e = line.find_last_not_of(" \t\r\n");
    // For " 1.2 " b is 1 and e is 3, so three characters are kept; a blank line leaves b at npos.
    return b == std::string::npos ? std::string() : line.substr(b, e - b + 1);
}

bool readTextLine(const std::string& path, std::string& line)
{
    std::ifstream in(path);
    if (!in)
        return false;
    line.clear();
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // An empty file sets the fail bit but not the bad bit, so it counts as read and gives an empty
    // line.
    return !in.bad();
}

}  // namespace platform
