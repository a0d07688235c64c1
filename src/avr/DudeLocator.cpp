#include "DudeLocator.h"

#include "Cp1252.h"
#include "SConsolenAgent.h"
#include "SDebug.h"
#include "SFileFind.h"
#include "SFileSystem.h"
#include "SRegExp.h"
#include "SStringList.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kSystemConfig = "/etc/avrdude.conf";

bool isProgram(const std::string& utf8Path)
{
    struct stat st {};
    return ::stat(utf8Path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(utf8Path.c_str(), X_OK) == 0;
}

std::string utf8(const SString& text)
{
    return cp1252::toUtf8(std::string_view(text.getBuffer(), size_t(text.getLength())));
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
};

DudeVersions& dudeVersions()
{
    static DudeVersions versions;
    return versions;
}

} // namespace

SString DudeLocator::findProgram(const SString& dudePath)
{
    if (!dudePath.isEmpty()) {
        SString candidate = join(dudePath, "avrdude");
        if (isProgram(utf8(candidate)))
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

int DudeLocator::getMajorVersion(const SString& program)
{
    const std::string key(program.getBuffer(), size_t(program.getLength()));
    {
        std::lock_guard<std::mutex> lock(dudeVersions().mutex);
        auto found = dudeVersions().majors.find(key);
        if (found != dudeVersions().majors.end())
            return found->second;
    }

    // "avrdude -?" ends its usage text with "avrdude version 7.1, URL: ...".
    SConsolenAgent agent;
    SStringList usage;
    usage.add("-?");
    if (!agent.start(program, usage, SString()))
        return 0;
    SString text;
    SString line;
    // Taken as it comes and ended with the child, without polling steps: the first avrdude
    // run of a burn waits for this one. A child silent for 10 s is ended.
    agent.waitForEnd(10000, [&] {
        while (agent.getOutput(line)) {
            text += line;
            text += "\n";
        }
        return true;
    });

    int major = 0;
    SRegExp regExp;
    if (regExp.findOne(text, "/avrdude version ([0-9]+)\\./i", 0) >= 0) {
        SStringList groups;
        regExp.getGroups(groups);
        if (groups.getCount() > 1)
            major = groups.getAt(1).toInt();
    }
    SDebug::instance().printf("DudeLocator::getMajorVersion(..) avrdude-Version: %d", major);
    std::lock_guard<std::mutex> lock(dudeVersions().mutex);
    dudeVersions().majors[key] = major;
    return major;
}
