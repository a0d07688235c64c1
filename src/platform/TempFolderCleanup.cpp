#include "TempFolderCleanup.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kMaxFolders = 8;
constexpr size_t kMaxPath = 4096;

struct HeldFolder {
    char path[kMaxPath];
    int fd;
    std::atomic<bool> used;
};

// Zero-initialised at load: no start-up code touches its 32 KiB, so a run that holds no
// folder never faults its pages in.
constinit HeldFolder g_held[kMaxFolders]{};

// Layout of a getdents64 record: inode (8), offset (8), record length (2), type (1), name.
constexpr size_t kRecordLengthAt = 16;
constexpr size_t kNameAt = 19;

// Removes what the open folder holds, sub-folders included (16 levels at most). Only
// system calls: it also runs in the signal handler.
void removeContents(int folderFd, int depth)
{
    if (depth > 16)
        return;
    alignas(8) char buffer[4096];
    // Entries removed while reading may make the folder's listing skip others: read it
    // again until a pass finds nothing left.
    for (int pass = 0; pass < 8; ++pass) {
        lseek(folderFd, 0, SEEK_SET);
        bool found = false;
        for (;;) {
            long n = syscall(SYS_getdents64, folderFd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (long at = 0; at < n;) {
                unsigned short length = 0;
                std::memcpy(&length, buffer + at + kRecordLengthAt, sizeof length);
                const char* name = buffer + at + kNameAt;
                at += length;
                if (length == 0)
                    break;
                if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                    continue;
                found = true;
                if (unlinkat(folderFd, name, 0) == 0)
                    continue;
                int sub = openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub >= 0) {
                    removeContents(sub, depth + 1);
                    close(sub);
                }
                unlinkat(folderFd, name, AT_REMOVEDIR);
            }
        }
        if (!found)
            return;
    }
}

void removeTree(const char* path)
{
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    removeContents(fd, 0);
    close(fd);
    rmdir(path);
}

// The folder was removed: no lock, nothing to remove at a signal.
void releaseTempFolder(const std::string& path)
{
    for (HeldFolder& held : g_held) {
        if (!held.used.load() || path != held.path)
            continue;
        held.used.store(false);
        if (held.fd >= 0)
            close(held.fd);
        held.fd = -1;
    }
}

// Registers a folder whose lock the caller already holds on fd.
bool holdLocked(const std::string& path, int fd)
{
    if (path.size() >= kMaxPath)
        return false;
    for (HeldFolder& held : g_held) {
        if (held.used.load())
            continue;
        held.fd = fd;
        std::memcpy(held.path, path.c_str(), path.size() + 1);
        held.used.store(true);
        return true;
    }
    return false;
}

// The run's own folder.
struct RunFolder {
    std::mutex mutex;
    std::string path;
    TempBase base;        // as it was when the folder was made
    std::string asked;    // the base asked for then
    dev_t device = 0;
    ino_t inode = 0;
    bool exitHook = false;
};

RunFolder& runFolder()
{
    static RunFolder* folder = new RunFolder;   // outlives every exit handler
    return *folder;
}

constexpr const char* kRunPrefix = "_tmpQoxRes";

// Makes and locks a new folder in base; "" with error set when none can be made there.
std::string makeRunFolder(const std::string& base, dev_t& device, ino_t& inode, int& error)
{
    const long long now = static_cast<long long>(time(nullptr));
    for (int n = 0; n < 10000; ++n) {
        std::string path = base;
        if (path.empty() || path.back() != '/')
            path += '/';
        path += kRunPrefix + std::to_string(n) + "_" + std::to_string(now);
        if (mkdir(path.c_str(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            error = errno;
            return std::string();
        }
        // Another start's clean-up may take the new folder away before the lock is held:
        // then it is left to it and the next name is tried.
        int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held {};
        struct stat named {};
        if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &held) != 0 || lstat(path.c_str(), &named) != 0 ||
            held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
            close(fd);
            continue;
        }
        if (!holdLocked(path, fd)) {
            close(fd);
            rmdir(path.c_str());
            error = EMFILE;
            return std::string();
        }
        device = held.st_dev;
        inode = held.st_ino;
        return path;
    }
    error = EEXIST;
    return std::string();
}

// Removes the run's folder; the caller holds the mutex.
void removeRunFolderLocked(RunFolder& folder)
{
    if (folder.path.empty())
        return;
    removeTree(folder.path.c_str());
    releaseTempFolder(folder.path);
    folder.path.clear();
}

void removeRunFolderAtExit()
{
    removeRunTempFolder();
}

void onTermination(int signalNumber)
{
    const int savedErrno = errno;
    // The signal may come while this thread works as another user (a root run's file in
    // that user's home): the run's own folders are removed as the program itself.
    syscall(SYS_setfsuid, geteuid());
    syscall(SYS_setfsgid, getegid());
    removeHeldTempFolders();
    errno = savedErrno;
    // The handler was reset to the default: the signal ends the process once we return.
    raise(signalNumber);
}

} // namespace


int removeStaleTempFolders(const std::string& parent, const std::string& prefix, int minAgeSeconds)
{
    DIR* folder = opendir(parent.c_str());
    if (!folder)
        return 0;
    const uid_t user = getuid();
    const time_t now = time(nullptr);
    int removed = 0;
    while (dirent* entry = readdir(folder)) {
        std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string path = parent;
        if (path.empty() || path.back() != '/')
            path += '/';
        path += name;
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != user ||
            now - info.st_mtime < minAgeSeconds)
            continue;
        int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A running owner holds the lock; a folder of an ended process is free.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            removeContents(fd, 0);
            if (rmdir(path.c_str()) == 0)
                ++removed;
        }
        close(fd);
    }
    closedir(folder);
    return removed;
}

TempBase tempBase()
{
    TempBase base;
    const char* tmpdir = std::getenv("TMPDIR");
    base.path = "/tmp";
    if (!tmpdir || !*tmpdir)
        return base;
    base.tmpdir = tmpdir;
    struct stat info {};
    if (stat(tmpdir, &info) != 0)
        base.error = errno;
    else if (!S_ISDIR(info.st_mode))
        base.error = ENOTDIR;
    else if (access(tmpdir, W_OK | X_OK) != 0)
        base.error = errno;
    else
        base.path = tmpdir;
    return base;
}

std::string runTempFolder(TempBase* used)
{
    RunFolder& folder = runFolder();
    std::lock_guard<std::mutex> lock(folder.mutex);
    TempBase base = tempBase();
    if (!folder.path.empty()) {
        // Still the folder made (nobody took it away) in the base asked for now.
        struct stat info {};
        if (folder.asked == base.path && lstat(folder.path.c_str(), &info) == 0 && info.st_dev == folder.device &&
            info.st_ino == folder.inode) {
            if (used)
                *used = folder.base;
            return folder.path;
        }
        removeRunFolderLocked(folder);
    }
    const std::string asked = base.path;
    int error = 0;
    std::string path = makeRunFolder(base.path, folder.device, folder.inode, error);
    if (path.empty() && base.path != "/tmp") {
        // $TMPDIR is a folder, but none can be made in it (full, or read-only for us).
        base.error = error;
        base.path = "/tmp";
        path = makeRunFolder(base.path, folder.device, folder.inode, error);
    }
    if (used)
        *used = base;
    if (path.empty())
        return path;
    folder.path = path;
    folder.base = base;
    folder.asked = asked;
    if (!folder.exitHook) {
        folder.exitHook = true;
        std::atexit(removeRunFolderAtExit);
    }
    return path;
}

void removeRunTempFolder()
{
    RunFolder& folder = runFolder();
    std::lock_guard<std::mutex> lock(folder.mutex);
    removeRunFolderLocked(folder);
}

void removeRunTempFolderIfEmpty()
{
    RunFolder& folder = runFolder();
    std::lock_guard<std::mutex> lock(folder.mutex);
    if (folder.path.empty() || rmdir(folder.path.c_str()) != 0)
        return;
    releaseTempFolder(folder.path);
    folder.path.clear();
}

void removeHeldTempFolders()
{
    for (HeldFolder& held : g_held) {
        if (held.used.load())
            removeTree(held.path);
    }
}

void installTerminationCleanup()
{
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction old {};
        sigaction(signalNumber, nullptr, &old);
        // A signal the starter chose to ignore (nohup, a background job) stays ignored.
        if (old.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = onTermination;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        sigaction(signalNumber, &action, nullptr);
    }
}

} // namespace platform
