#include "SharedFile.h"

#include "HomeOwner.h"
#include "WriteAll.h"

#include <cerrno>
#include <algorithm>
#include <climits>
#include <ctime>
#include <sys/random.h>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace SharedFile {

namespace {

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A field of the mount table: blanks, tabs, line ends and backslashes stand as \ooo.
std::string unescaped(const std::string& field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field.find_first_not_of("01234567", i + 1) >= i + 4) {
            out += char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// Whether mount is folder itself or a folder above it.
bool holds(const std::string& mount, const std::string& folder)
{
    if (mount == "/")
        return true;
    return folder.compare(0, mount.size(), mount) == 0 &&
           (folder.size() == mount.size() || folder[mount.size()] == '/');
}

bool hasOption(const std::string& options, const std::string& name, std::string* value = nullptr)
{
    std::istringstream in(options);
    std::string option;
    while (std::getline(in, option, ',')) {
        if (option == name)
            return true;
        if (value && option.compare(0, name.size() + 1, name + "=") == 0) {
            *value = option.substr(name.size() + 1);
            return true;
        }
    }
    return false;
}

// A file system type whose locks stay on this machine (or in this view) with these options.
bool locksUnshared(const std::string& type, const std::string& options)
{
    if (type == "fuse" || type == "fuseblk" || type.compare(0, 5, "fuse.") == 0)
        return true;
    if (type != "nfs" && type != "nfs4")
        return false;
    std::string local;
    return hasOption(options, "nolock") || (hasOption(options, "local_lock", &local) && local != "none");
}

} // namespace

std::string unsharedLockMount(std::string_view mountinfo, const std::string& folder)
{
    std::string best;
    std::string type;
    std::string options;
    std::istringstream lines{std::string(mountinfo)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::vector<std::string> fields{std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
        // id parent major:minor root mount-point options [optional fields] - type source super-options
        size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-")
            ++dash;
        if (fields.size() < 6 || dash + 2 >= fields.size())
            continue;
        const std::string mount = unescaped(fields[4]);
        // The mount that covers the folder: the deepest, and of two on one place the later.
        if (!holds(mount, folder) || mount.size() < best.size())
            continue;
        best = mount;
        type = fields[dash + 1];
        options = fields[5] + "," + (dash + 3 < fields.size() ? fields[dash + 3] : std::string());
    }
    if (best.empty() || !locksUnshared(type, options))
        return {};
    return best + " (" + type + ")";
}

namespace {

// The mount of folder (without links) whose locks are not shared; fs is its file system.
std::string unsharedMountOf(const std::string& folder, const struct statfs* fs)
{
    std::ifstream table("/proc/self/mountinfo");
    const std::string mountinfo{std::istreambuf_iterator<char>(table), std::istreambuf_iterator<char>()};
    std::string mount = unsharedLockMount(mountinfo, folder);
    // FUSE, also where the mount table cannot be read.
    constexpr long kFuseMagic = 0x65735546;
    if (mount.empty() && fs && long(fs->f_type) == kFuseMagic)
        mount = folder + " (fuse)";
    return mount;
}

} // namespace

std::string unsharedLockMountOf(const std::string& path)
{
    char resolved[PATH_MAX];
    const std::string folder = folderOf(path);
    if (!realpath(folder.c_str(), resolved))
        return {};
    struct statfs fs {};
    return unsharedMountOf(resolved, statfs(resolved, &fs) == 0 ? &fs : nullptr);
}

std::string unsharedLockMountOf(const Folder& folder)
{
    if (folder.fd() < 0)
        return {};
    struct statfs fs {};
    return unsharedMountOf(folderOf(folder.path()), fstatfs(folder.fd(), &fs) == 0 ? &fs : nullptr);
}

int writeAll(int fd, std::string_view text, size_t* written)
{
    return platform::writeAll(fd, text.data(), text.size(), written);
}

namespace {

// Gives a file just made the folder's group, and mode plus the group's read and write when the
// folder is writable by its group.
void followFolder(int dir, int fd, mode_t mode)
{
    struct stat folder {};
    if (fd < 0 || fstat(dir, &folder) != 0)
        return;
    // Where the group cannot be given (we are not in it), the file keeps ours.
    if (fchown(fd, uid_t(-1), folder.st_gid) != 0) {
    }
    if (folder.st_mode & S_IWGRP)
        mode |= S_IRGRP | S_IWGRP;
    // The umask took the group's bits away: they are given back by name.
    fchmod(fd, mode & 07777);
}

// A name for a file beside another that nobody else picks at the same moment.
std::string besideName(const std::string& name)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[6] = {};
    if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) {
        // Without the kernel's random bytes a clash is still found by O_EXCL: another name is tried.
        const unsigned long mixed = (unsigned long)getpid() * 2654435761UL ^ (unsigned long)clock();
        for (size_t i = 0; i < sizeof random; ++i)
            random[i] = (unsigned char)(mixed >> (i * 5));
    }
    std::string out = name + ".";
    for (unsigned char c : random)
        out += kLetters[c % (sizeof kLetters - 1)];
    return out;
}

} // namespace

Folder::~Folder()
{
    if (dir >= 0)
        ::close(dir);
}

namespace {

// A descriptor closed when it goes out of scope, unless taken.
struct HeldFd {
    int fd = -1;
    explicit HeldFd(int fd) : fd(fd) {}
    ~HeldFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    HeldFd(const HeldFd&) = delete;
    HeldFd& operator=(const HeldFd&) = delete;
    void reset(int other)
    {
        if (fd >= 0)
            ::close(fd);
        fd = other;
    }
    int take()
    {
        const int out = fd;
        fd = -1;
        return out;
    }
};

// Puts the parts of a path ("a/b/../c", no empty ones) in front of those still to walk.
void pushParts(std::deque<std::string>& rest, const std::string& text)
{
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= text.size()) {
        const size_t slash = std::min(text.find('/', at), text.size());
        if (slash > at)
            parts.push_back(text.substr(at, slash - at));
        at = slash + 1;
    }
    rest.insert(rest.begin(), parts.begin(), parts.end());
}

// Whether a path's last part names a folder to walk into rather than a file in one.
bool endsAsFolder(const std::string& text)
{
    if (text.empty() || text.back() == '/')
        return true;
    const size_t slash = text.rfind('/');
    const std::string last = slash == std::string::npos ? text : text.substr(slash + 1);
    return last == "." || last == "..";
}

// A link not to be followed: in a folder others may write to (a team's setgid folder,
// whoever owns it, as well as /tmp) one that is not ours may have been put there by any of
// them. Only in a sticky folder is a link of the folder's owner its owner's.
bool plantedBy(const struct stat& link, const struct stat& folder)
{
    const bool othersWrite = (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return othersWrite && link.st_uid != geteuid() && !((folder.st_mode & S_ISVTX) && link.st_uid == folder.st_uid);
}

} // namespace

bool Folder::open(const std::string& path, bool ownLink)
{
    if (dir >= 0)
        ::close(dir);
    dir = -1;
    file.clear();
    real.clear();
    refused.clear();
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    // The walk goes from the root (or the current folder) one part at a time through
    // descriptors it holds: each part is opened without following it, a link is judged by
    // what that descriptor and its folder's say and read through it, so what was judged is
    // what is followed, and nothing is looked up by path again.
    std::string done;   // the folders walked so far, without links ("" is the root)
    HeldFd at(-1);
    if (path[0] == '/') {
        at.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    } else {
        at.reset(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
        char* here = getcwd(nullptr, 0);
        if (!here)
            return false;
        done = here;
        std::free(here);
        if (done == "/")
            done.clear();
    }
    if (at.fd < 0)
        return false;
    std::deque<std::string> rest;
    pushParts(rest, path);
    bool asFolder = endsAsFolder(path);   // the last part is walked into as well
    bool mustExist = false;               // the file's name came from a link: it leads to a file
    int links = 0;
    while (!rest.empty()) {
        const std::string part = rest.front();
        rest.pop_front();
        const bool last = rest.empty() && !asFolder;
        if (part == ".")
            continue;
        if (part == "..") {
            const int up = openat(at.fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (up < 0)
                return false;
            at.reset(up);
            done.erase(std::min(done.rfind('/'), done.size()));
            continue;
        }
        HeldFd node(openat(at.fd, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (node.fd < 0) {
            if (errno == ENOENT && last && !mustExist) {
                file = part;   // a file yet to be made
                break;
            }
            return false;
        }
        struct stat st {};
        if (fstat(node.fd, &st) != 0)
            return false;
        if (S_ISLNK(st.st_mode) && (ownLink || !last)) {
            struct stat folder {};
            if (fstat(at.fd, &folder) != 0)
                return false;
            if (plantedBy(st, folder)) {
                refused = done + "/" + part;
                errno = ELOOP;
                return false;
            }
            if (++links > 40) {
                errno = ELOOP;
                return false;
            }
            std::string target(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
            const ssize_t n = readlinkat(node.fd, "", target.data(), target.size());
            if (n <= 0 || size_t(n) >= target.size()) {
                errno = n == 0 ? ENOENT : n < 0 ? errno : ENAMETOOLONG;
                return false;
            }
            target.resize(size_t(n));
            if (target[0] == '/') {
                at.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (at.fd < 0)
                    return false;
                done.clear();
            }
            if (last) {
                // A link of our own as the file leads to the file it names, which is there.
                mustExist = true;
                asFolder = endsAsFolder(target);
            }
            pushParts(rest, target);
            continue;
        }
        if (last) {
            file = part;
            break;
        }
        if (!S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return false;
        }
        at.reset(node.take());
        done += "/" + part;
    }
    if (file.empty()) {
        // The path names a folder: it is the file, in the folder above it.
        if (done.empty()) {
            // (One character each: GCC 12 at -O3 warns of a literal assigned here.)
            file.assign(1, '.');
            real.assign(1, '/');
        } else {
            const int up = openat(at.fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (up < 0)
                return false;
            at.reset(up);
            file = done.substr(done.rfind('/') + 1);
            real = done;
        }
    } else {
        real = done + "/" + file;
    }
    dir = at.take();
    return true;
}

int Folder::look(struct stat& st, const std::string& suffix) const
{
    if (dir < 0)
        return EBADF;
    return fstatat(dir, (file + suffix).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

int Folder::openFile(int flags, mode_t mode, bool* made, const std::string& suffix) const
{
    if (dir < 0) {
        errno = EBADF;
        return -1;
    }
    const std::string name = file + suffix;
    flags = (flags & ~(O_CREAT | O_EXCL)) | O_NOFOLLOW;
    // Made here or there already: the first open that succeeds says which, without a race
    // against another process that makes it at the same moment.
    for (int tries = 0; tries < 100; ++tries) {
        const int fd = openat(dir, name.c_str(), flags | O_CREAT | O_EXCL, mode);
        if (fd >= 0) {
            followFolder(dir, fd, mode);
            HomeOwner::adopt(real + suffix, fd);
            if (made)
                *made = true;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
        const int existing = openat(dir, name.c_str(), flags);
        if (existing >= 0 || errno != ENOENT) {
            if (made)
                *made = false;
            return existing;
        }
    }
    errno = EAGAIN;
    return -1;
}

int Folder::writeBeside(const std::string& text, mode_t mode, uid_t owner, std::string& temp) const
{
    if (dir < 0)
        return EBADF;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        temp = besideName(file);
        fd = openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return errno;
    }
    if (fd < 0)
        return EEXIST;
    // A run as root must not take the user's file: the same owner. The group and mode follow
    // the folder, so that the next operator of a team can read it again.
    if (owner != uid_t(-1) && fchown(fd, owner, gid_t(-1)) != 0) {
        // Where the owner cannot be given away, ours stays.
    }
    followFolder(dir, fd, mode);
    int e = writeAll(fd, text);
    if (e == 0 && fsync(fd) != 0)
        e = errno;
    if (::close(fd) != 0 && e == 0)
        e = errno;
    if (e != 0)
        unlinkat(dir, temp.c_str(), 0);
    return e;
}

int Folder::replace(const std::string& text) const
{
    struct stat old {};
    int e = look(old);
    if (e != 0)
        return e;
    std::string temp;
    e = writeBeside(text, old.st_mode & 07777, old.st_uid, temp);
    if (e != 0)
        return e;
    if (renameat(dir, temp.c_str(), dir, file.c_str()) != 0) {
        e = errno;
        unlinkat(dir, temp.c_str(), 0);
        return e;
    }
    // The rename itself lasts only once the folder is on the disk.
    const int synced = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (synced < 0)
        return errno;
    if (fsync(synced) != 0 && errno != EINVAL)
        e = errno;
    ::close(synced);
    return e;
}

} // namespace SharedFile
