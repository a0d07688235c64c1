#include "SharedFile.h"

#include "HomeOwner.h"
#include "WriteAll.h"

#include <cerrno>
#include <algorithm>
#include <climits>
#include <ctime>
#include <sys/random.h>
#include <cstdlib>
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

std::string unsharedLockMountOf(const std::string& path)
{
    char resolved[PATH_MAX];
    const std::string folder = folderOf(path);
    if (!realpath(folder.c_str(), resolved))
        return {};
    std::ifstream table("/proc/self/mountinfo");
    const std::string mountinfo{std::istreambuf_iterator<char>(table), std::istreambuf_iterator<char>()};
    std::string mount = unsharedLockMount(mountinfo, resolved);
    // FUSE, also where the mount table cannot be read.
    constexpr long kFuseMagic = 0x65735546;
    struct statfs fs {};
    if (mount.empty() && statfs(resolved, &fs) == 0 && long(fs.f_type) == kFuseMagic)
        mount = std::string(resolved) + " (fuse)";
    return mount;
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

bool Folder::open(const std::string& path, bool ownLink)
{
    if (dir >= 0)
        ::close(dir);
    dir = -1;
    file.clear();
    real.clear();
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    const size_t slash = path.rfind('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    struct stat st {};
    const bool link = lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    char resolved[PATH_MAX];
    if (link && !ownLink) {
        // Not followed: opening it by name with O_NOFOLLOW refuses it.
        if (!realpath(folderOf(path).c_str(), resolved))
            return false;
        real = std::string(resolved) + (resolved[1] ? "/" : "") + last;
    } else if (link) {
        // Ours, and still the same link once it is resolved: one planted or swapped in since
        // the caller looked is not followed.
        struct stat folder {};
        const bool othersWrite = stat(folderOf(path).c_str(), &folder) == 0 && (folder.st_mode & (S_IWGRP | S_IWOTH));
        const bool ours = st.st_uid == geteuid() || !othersWrite ||
                          ((folder.st_mode & S_ISVTX) && st.st_uid == folder.st_uid);
        struct stat after {};
        if (!ours) {
            errno = ELOOP;
            return false;
        }
        if (!realpath(path.c_str(), resolved))
            return false;
        if (lstat(path.c_str(), &after) != 0 || after.st_ino != st.st_ino || after.st_dev != st.st_dev) {
            errno = ELOOP;
            return false;
        }
        real = resolved;
    } else if (last.empty() || last == "." || last == "..") {
        if (!realpath(path.c_str(), resolved))
            return false;
        real = resolved;
    } else {
        if (!realpath(folderOf(path).c_str(), resolved))
            return false;
        real = std::string(resolved) + (resolved[1] ? "/" : "") + last;
    }
    // From the root, one folder at a time, none of them a link: the path was just resolved,
    // and a link put on it since is not followed.
    const size_t end = real.rfind('/');
    file = end + 1 < real.size() ? real.substr(end + 1) : std::string(".");
    int at = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    size_t from = 1;
    while (at >= 0 && from < end) {
        const size_t next = std::min(real.find('/', from), end);
        const int inner = openat(at, real.substr(from, next - from).c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int e = errno;
        ::close(at);
        errno = e;
        at = inner;
        from = next + 1;
    }
    if (at < 0)
        return false;
    dir = at;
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
