#include "SharedFile.h"

#include "HomeOwner.h"
#include "WriteAll.h"

#include <cerrno>
#include <climits>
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

void followFolder(const std::string& path, int fd, mode_t mode)
{
    struct stat folder {};
    if (fd < 0 || stat(folderOf(path).c_str(), &folder) != 0)
        return;
    // Where the group cannot be given (we are not in it), the file keeps ours.
    if (fchown(fd, uid_t(-1), folder.st_gid) != 0) {
    }
    if (folder.st_mode & S_IWGRP)
        mode |= S_IRGRP | S_IWGRP;
    // The umask took the group's bits away: they are given back by name.
    fchmod(fd, mode & 07777);
}

int open(const std::string& path, int flags, mode_t mode, bool* made)
{
    flags &= ~(O_CREAT | O_EXCL);
    // Made here or there already: the first open that succeeds says which, without a race
    // against another process that makes it at the same moment.
    for (int tries = 0; tries < 100; ++tries) {
        const int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
        if (fd >= 0) {
            followFolder(path, fd, mode);
            HomeOwner::adopt(path, fd);
            if (made)
                *made = true;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
        const int existing = ::open(path.c_str(), flags);
        if (existing >= 0 || errno != ENOENT) {
            if (made)
                *made = false;
            return existing;
        }
        // A link that leads nowhere is not made into a file behind it.
        struct stat link {};
        if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            errno = ENOENT;
            return -1;
        }
    }
    errno = EAGAIN;
    return -1;
}

} // namespace SharedFile
