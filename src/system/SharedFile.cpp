#include "SharedFile.h"

#include "HomeOwner.h"
#include "WriteAll.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SharedFile {

namespace {

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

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
