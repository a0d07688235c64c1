#include "HomeOwner.h"

#include "TempFolderCleanup.h"

#include <climits>
#include <cstdlib>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

struct Owner {
    bool active = false;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string home;   // without a trailing "/"
    std::string real;   // the same with its links resolved
};

Owner& owner()
{
    static Owner held;
    return held;
}

// True when path is the folder home or lies below it (textually; the paths we make are
// built from HOME or from XDG folders below it).
bool inside(const std::string& path, const std::string& home)
{
    if (home.empty() || path.compare(0, home.size(), home) != 0)
        return false;
    return path.size() == home.size() || path[home.size()] == '/';
}

// An XDG folder variable that is unset, or points into the other user's home, is pointed at
// a folder of the run instead.
void moveOut(const char* variable, const std::string& rootFolder, const std::string& home)
{
    const char* now = std::getenv(variable);
    if (now && *now == '/' && !inside(now, home))
        return;
    setenv(variable, rootFolder.c_str(), 1);
}

// dconf keeps a file in the runtime folder (the cache folder when there is none); where it
// cannot write one it complains with many critical lines at every start. Then the toolkit's
// settings are kept in memory.
void keepSettingsInMemoryWithoutCache()
{
    if (std::getenv("GSETTINGS_BACKEND"))
        return;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat rt {};
    if (runtime && *runtime == '/' && stat(runtime, &rt) == 0 && S_ISDIR(rt.st_mode)) {
        if (access(runtime, W_OK | X_OK) != 0)
            setenv("GSETTINGS_BACKEND", "memory", 1);
        return;
    }
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    std::string folder = xdg && *xdg == '/' ? xdg : (home && *home == '/' ? std::string(home) + "/.cache" : "");
    if (folder.empty())
        return;
    // The nearest folder that is there decides whether dconf's folder can be made or written.
    for (;;) {
        struct stat st {};
        if (stat(folder.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode) || access(folder.c_str(), W_OK | X_OK) != 0)
                setenv("GSETTINGS_BACKEND", "memory", 1);
            return;
        }
        const size_t slash = folder.rfind('/');
        if (slash == std::string::npos || slash == 0)
            return;
        folder.erase(slash);
    }
}

}  // namespace

namespace HomeOwner {

void settle()
{
    Owner& held = owner();
    held = Owner();
    keepSettingsInMemoryWithoutCache();
    const char* home = std::getenv("HOME");
    struct stat st {};
    if (geteuid() != 0 || !home || *home != '/' || stat(home, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid == 0)
        return;
    held.active = true;
    held.uid = st.st_uid;
    held.gid = st.st_gid;
    held.home = home;
    while (held.home.size() > 1 && held.home.back() == '/')
        held.home.pop_back();
    if (char* real = realpath(held.home.c_str(), nullptr)) {
        held.real = real;
        free(real);
    }

    // The web view's cache and data folders, dconf's cache and the avrdude version cache are
    // written by the toolkit and by other processes, as root: they go into the run's own
    // temporary folder and end with the run, and the toolkit keeps its settings in memory
    // (dconf would write into the user's home through the user's session).
    const std::string run = platform::runTempFolder();
    if (!run.empty()) {
        moveOut("XDG_CACHE_HOME", run + "/cache", held.home);
        moveOut("XDG_DATA_HOME", run + "/data", held.home);
    }
    setenv("GSETTINGS_BACKEND", "memory", 1);
}

void adopt(const std::string& path, int fd)
{
    const Owner& held = owner();
    if (!held.active || fd < 0 || !inHome(path))
        return;
    // Where the open file really lies, whatever links its path went through.
    char* real = realpath(("/proc/self/fd/" + std::to_string(fd)).c_str(), nullptr);
    const bool in = real && inside(real, held.real);
    free(real);
    if (in && fchown(fd, held.uid, held.gid) != 0)
        return;   // where the owner cannot be changed the file stays as it is
}

bool active()
{
    return owner().active;
}

bool inHome(const std::string& path)
{
    const Owner& held = owner();
    if (!held.active || path.empty())
        return false;
    std::string full = path;
    if (full[0] != '/') {
        char* here = getcwd(nullptr, 0);
        if (!here)
            return false;
        full = std::string(here) + "/" + full;
        free(here);
    }
    if (inside(full, held.home) || inside(full, held.real))
        return true;
    // Where its links lead: the path itself, or the nearest folder above it that is there.
    std::string probe = full;
    while (!probe.empty()) {
        if (char* real = realpath(probe.c_str(), nullptr)) {
            const bool in = inside(real, held.real);
            free(real);
            return in;
        }
        const size_t slash = probe.rfind('/');
        if (slash == std::string::npos || slash == 0)
            break;
        probe.erase(slash);
    }
    return false;
}

namespace {

// The thread's switches in force: only the outermost one switches and switches back.
thread_local int g_depth = 0;

}  // namespace

AsOwner::AsOwner(const std::string& path, const std::string& other)
{
    if (g_depth > 0 || !(inHome(path) || inHome(other)))
        return;
    const Owner& held = owner();
    // The thread's own credentials (the system call, not the library's wrapper, which would
    // change every thread's): the home owner's group alone, then its group and user for
    // file access. A file system user other than root also has none of root's privileges
    // over files.
    const int count = getgroups(0, nullptr);
    groups.resize(count > 0 ? size_t(count) : 0);
    const gid_t own = held.gid;
    groupsSwitched = count >= 0 && getgroups(count, groups.data()) == count && syscall(SYS_setgroups, 1, &own) == 0;
    previousGid = gid_t(setfsgid(held.gid));
    previousUid = uid_t(setfsuid(held.uid));
    switched = true;
    ++g_depth;
}

AsOwner::~AsOwner()
{
    if (!switched)
        return;
    --g_depth;
    setfsuid(previousUid);
    setfsgid(previousGid);
    if (groupsSwitched)
        syscall(SYS_setgroups, groups.size(), groups.data());
}

}  // namespace HomeOwner
