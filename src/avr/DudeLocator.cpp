#include "DudeLocator.h"

#include "Cp1252.h"
#include "SConsolenAgent.h"
#include "Process.h"
#include "WriteAll.h"
#include "SDebug.h"
#include "SFileFind.h"
#include "SFileSystem.h"
#include "SRegExp.h"
#include "SStringList.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <cctype>
#include <climits>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const kSystemConfig = "/etc/avrdude.conf";

bool isProgram(const std::string& utf8Path)
{
    struct stat st {};
    return ::stat(utf8Path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(utf8Path.c_str(), X_OK) == 0;
}

SString fromUtf8(const std::string& text)
{
    SString result;
    result.append(cp1252::fromUtf8Lossy(text).c_str());
    return result;
}

SString join(const SString& folder, const char* name)
{
    SString path;
    path.append(folder);
    if (!path.endsWith("/"))
        path.append("/");
    path.append(name);
    return path;
}

// The major version of each avrdude program asked, by its path.
struct DudeVersions {
    std::mutex mutex;
    std::map<std::string, int> majors;
    bool cacheUsed = false;
};

DudeVersions& dudeVersions()
{
    static DudeVersions versions;
    return versions;
}

// What identifies one avrdude program file in the version cache: its path, size and time
// of modification (an update replaces the file and changes them).
struct ProgramStamp {
    std::string path;
    long long size = 0;
    long long seconds = 0;
    long nanoseconds = 0;

    bool read(const std::string& program)
    {
        struct stat st {};
        if (program.empty() || program[0] != '/' || ::stat(program.c_str(), &st) != 0)
            return false;
        path = program;
        size = static_cast<long long>(st.st_size);
        seconds = static_cast<long long>(st.st_mtim.tv_sec);
        nanoseconds = st.st_mtim.tv_nsec;
        return true;
    }
    // "size seconds.nanoseconds", the line of the cache up to the version and the path.
    std::string key() const
    {
        char text[64];
        std::snprintf(text, sizeof text, "%lld %lld.%09ld", size, seconds, nanoseconds);
        return text;
    }
};

// The cache holds a line "size seconds.nanoseconds major path" per program, newest first;
// the few last programs asked are kept.
const size_t kCachedPrograms = 16;

std::vector<std::string> cacheLines()
{
    std::vector<std::string> lines;
    const std::string path = DudeLocator::versionCachePath();
    if (path.empty())
        return lines;
    const std::string text = platform::readWholeFile(path.c_str());
    for (size_t at = 0; at < text.size() && lines.size() < kCachedPrograms;) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        if (end > at)
            lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The major version the cache holds for the program as it is now; -1 when none.
int cachedMajor(const ProgramStamp& stamp)
{
    for (const std::string& line : cacheLines()) {
        // Fields as a stream reads them: two words, a whole number, then one separator
        // before the path.
        size_t at = 0;
        auto blank = [&line](size_t i) { return std::isspace(static_cast<unsigned char>(line[i])) != 0; };
        auto word = [&]() {
            while (at < line.size() && blank(at))
                ++at;
            const size_t begin = at;
            while (at < line.size() && !blank(at))
                ++at;
            return line.substr(begin, at - begin);
        };
        const std::string size = word();
        const std::string time = word();
        while (at < line.size() && blank(at))
            ++at;
        const bool negative = at < line.size() && line[at] == '-';
        if (at < line.size() && (line[at] == '-' || line[at] == '+'))
            ++at;
        const size_t digits = at;
        long long major = 0;
        while (at < line.size() && line[at] >= '0' && line[at] <= '9' && major <= INT_MAX)
            major = major * 10 + (line[at++] - '0');
        if (time.empty() || at == digits || major > INT_MAX || (negative && major != 0))
            continue;
        if (line.size() - at > 1 && line.compare(at + 1, std::string::npos, stamp.path) == 0
            && size + " " + time == stamp.key())
            return int(major);
    }
    return -1;
}

// Creates the folders of path up to its last one (mode 0700, as a cache folder is).
bool makeFolders(const std::string& folder)
{
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at < folder.size() && folder[at] != '/')
            continue;
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Puts the program's version at the top of the cache. Written whole into a new file that
// then replaces the old one, so a reader never sees half a file; any failure leaves the
// cache as it was.
void storeMajor(const ProgramStamp& stamp, int major)
{
    const std::string path = DudeLocator::versionCachePath();
    if (path.empty() || stamp.path.find('\n') != std::string::npos)
        return;
    std::string text = stamp.key() + " " + std::to_string(major) + " " + stamp.path + "\n";
    size_t kept = 1;
    for (const std::string& line : cacheLines()) {
        const size_t pathAt = line.find(' ', line.find(' ', line.find(' ') + 1) + 1);
        if (pathAt != std::string::npos && line.substr(pathAt + 1) == stamp.path)
            continue;
        if (kept++ >= kCachedPrograms)
            break;
        text += line + "\n";
    }
    const std::string folder = path.substr(0, path.rfind('/'));
    if (!makeFolders(folder))
        return;
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return;
    bool ok = platform::writeAll(fd, text.data(), text.size()) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0)
        ::unlink(temporary.c_str());
}

} // namespace

SString DudeLocator::findProgram(const SString& dudePath)
{
    if (!dudePath.isEmpty()) {
        SString candidate = join(dudePath, "avrdude");
        if (isProgram(candidate.toOs()))
            return candidate;
    }
    const char* pathList = std::getenv("PATH");
    if (!pathList)
        return SString();
    std::string list(pathList);
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        std::string folder = list.substr(start, end - start);
        if (!folder.empty()) {
            std::string candidate = folder + "/avrdude";
            if (isProgram(candidate))
                return fromUtf8(candidate);
        }
        start = end + 1;
    }
    return SString();
}

SString DudeLocator::findConfig(const SString& program)
{
    if (!program.isEmpty()) {
        SString folder = SFileSystem::getDirectory(program);
        for (const char* relative : {"../etc/avrdude.conf", "avrdude.conf"}) {
            SString candidate = join(folder, relative);
            if (SFileFind::exists(candidate))
                return candidate;
        }
    }
    if (SFileFind::exists(kSystemConfig))
        return SString(kSystemConfig);
    return SString();
}

SString DudeLocator::findConfigFor(const SString& dudePath)
{
    return findConfig(findProgram(dudePath));
}

std::string DudeLocator::versionCachePath()
{
    std::string folder;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/') {
        folder = cache;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/')
            return std::string();
        folder = std::string(home) + "/.cache";
    }
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder + "/Qox/avrdude-versions";
}

void DudeLocator::useVersionCache(bool use)
{
    std::lock_guard<std::mutex> lock(dudeVersions().mutex);
    dudeVersions().cacheUsed = use;
}

int DudeLocator::getMajorVersion(const SString& program)
{
    const std::string key(program.getBuffer(), size_t(program.getLength()));
    bool cacheUsed = false;
    {
        std::lock_guard<std::mutex> lock(dudeVersions().mutex);
        auto found = dudeVersions().majors.find(key);
        if (found != dudeVersions().majors.end())
            return found->second;
        cacheUsed = dudeVersions().cacheUsed;
    }

    ProgramStamp stamp;
    const bool stamped = cacheUsed && stamp.read(program.toOs());
    int major = stamped ? cachedMajor(stamp) : -1;
    if (major >= 0) {
        SDebug::instance().printf("DudeLocator::getMajorVersion(..) avrdude-Version (gespeichert): %d", major);
    } else {
        major = 0;
        // "avrdude -?" ends its usage text with "avrdude version 7.1, URL: ...".
        SConsolenAgent agent;
        SStringList usage;
        usage.add("-?");
        if (!agent.start(program, usage, SString()))
            return 0;
        SString text;
        SString line;
        // Taken as it comes and ended with the child. A child silent for 10 s is ended.
        const bool ended = agent.waitForEnd(10000, [&] {
            while (agent.getOutput(line)) {
                text += line;
                text += "\n";
            }
            return true;
        });
        SRegExp regExp;
        if (regExp.findOne(text, "/avrdude version ([0-9]+)\\./i", 0) >= 0) {
            SStringList groups;
            regExp.getGroups(groups);
            if (groups.getCount() > 1)
                major = groups.getAt(1).toInt();
        }
        SDebug::instance().printf("DudeLocator::getMajorVersion(..) avrdude-Version: %d", major);
        // Only an answer is kept: a program that said nothing is asked again next time.
        if (stamped && ended && major > 0)
            storeMajor(stamp, major);
    }
    std::lock_guard<std::mutex> lock(dudeVersions().mutex);
    dudeVersions().majors[key] = major;
    return major;
}
