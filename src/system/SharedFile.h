#pragma once
// SharedFile: files that several users of a team write in one folder (a counter, its lock, a
// burn log). A file made here follows its folder: it takes the folder's group and is
// readable and writable by that group when the folder is writable by it (a setgid folder of
// mode 2775 is the usual way); in another user's home during a root run it is that user's.
// And the one loop that writes all of a text to a descriptor.

#include <string>
#include <string_view>
#include <sys/types.h>

namespace SharedFile {

// Writes all of text to fd, again after a signal or a short write. 0, or the errno of the
// failure (ENOSPC for a write that took nothing); written says how much went out.
int writeAll(int fd, std::string_view text, size_t* written = nullptr);

// Opens path with flags, making the file with mode when it is missing; a file made here
// follows its folder (see above). -1 with errno set; made tells whether the file is new.
int open(const std::string& path, int flags, mode_t mode, bool* made = nullptr);

// Gives a file just made another way (a temporary file) the folder's group, and mode plus
// the group's read and write when the folder is writable by its group.
void followFolder(const std::string& path, int fd, mode_t mode);

// The mount a folder lies on when its file system's locks are not shared between machines:
// FUSE (a lock holds in its own view only) and NFS mounted with nolock or local_lock. Such a
// lock succeeds and still lets another station in. Named as "/mnt/team (fuse.sshfs)"; "" when
// the locks are shared or the folder's mount is not in the table. mountinfo: the mount table
// as /proc/self/mountinfo gives it; folder: an absolute path without links.
std::string unsharedLockMount(std::string_view mountinfo, const std::string& folder);
// The same for the folder of path as this process sees it now (its mount table, and the file
// system's type for FUSE).
std::string unsharedLockMountOf(const std::string& path);

} // namespace SharedFile
