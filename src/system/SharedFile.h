#pragma once
// SharedFile: files that several users of a team write in one folder (a counter, its lock, a
// burn log). A file made here follows its folder: it takes the folder's group and is
// readable and writable by that group when the folder is writable by it (a setgid folder of
// mode 2775 is the usual way); in another user's home during a root run it is that user's.
// And the one loop that writes all of a text to a descriptor.

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace SharedFile {

// Writes all of text to fd, again after a signal or a short write. 0, or the errno of the
// failure (ENOSPC for a write that took nothing); written says how much went out.
int writeAll(int fd, std::string_view text, size_t* written = nullptr);

// The folder a file lies in, opened one folder at a time from the root without following a
// link, and the file's name in it. What is done through it (look, open, make, replace) never
// follows a link put on the way after the open: a link there is refused (ELOOP or ENOTDIR),
// and the file itself is opened with O_NOFOLLOW.
class Folder {
public:
    Folder() = default;
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // Opens the folder of path (relative ones from the current folder), walking it through
    // descriptors only: each link on the way, and a link as the last part when ownLink
    // allows it, is judged on the descriptor the walk holds and followed once, never looked
    // up by its path again. A link is followed when it is ours, or lies in a folder only its
    // owner writes to, or in a sticky folder belongs to the folder's owner; any other one may
    // have been planted by another user and is refused (ELOOP, plantedLink names it). false
    // with errno set (ENOENT for a link that leads nowhere).
    bool open(const std::string& path, bool ownLink);
    // The link open refused as planted ("" for none), its path without links before it.
    const std::string& plantedLink() const { return refused; }
    int fd() const { return dir; }
    // The file's name in the folder, and its whole path without links.
    const std::string& name() const { return file; }
    const std::string& path() const { return real; }

    // Looks at the file (name plus suffix) without following a link. 0 or the errno.
    int look(struct stat& st, const std::string& suffix = std::string()) const;
    // Opens the file (name plus suffix) with flags, making it with mode when missing; a file
    // made here follows its folder (see above). Never through a link. -1 with errno set; made
    // tells whether the file is new.
    int openFile(int flags, mode_t mode, bool* made = nullptr, const std::string& suffix = std::string()) const;
    // A new file beside the file holding text, written through to the disk, with mode (plus
    // the group's read and write where the folder is the group's), the folder's group and
    // owner unless -1. Its name in temp; the descriptor is closed. 0 or the errno (then
    // nothing is left).
    int writeBeside(const std::string& text, mode_t mode, uid_t owner, std::string& temp) const;
    // Replaces the file by text: a new file beside it keeps the old one's owner and mode, is
    // renamed over it, and the folder is written through as well. 0 or the errno; on failure
    // the old file stays as it was.
    int replace(const std::string& text) const;

private:
    int dir = -1;
    std::string file;
    std::string real;
    std::string refused;
};

// The mount a folder lies on when its file system's locks are not shared between machines:
// FUSE (a lock holds in its own view only) and NFS mounted with nolock or local_lock. Such a
// lock succeeds and still lets another station in. Named as "/mnt/team (fuse.sshfs)"; "" when
// the locks are shared or the folder's mount is not in the table. mountinfo: the mount table
// as /proc/self/mountinfo gives it; folder: an absolute path without links.
std::string unsharedLockMount(std::string_view mountinfo, const std::string& folder);
// The same for the folder of path as this process sees it now (its mount table, and the file
// system's type for FUSE).
std::string unsharedLockMountOf(const std::string& path);
// The same for an opened folder: its path as the walk found it, and its descriptor for the
// file system's type.
std::string unsharedLockMountOf(const Folder& folder);

} // namespace SharedFile
