#pragma once
// HomeOwner: a run as root (sudo keeps the user's HOME) touches that home only as its owner.
// settle() is called early in main(): when the effective user is root and HOME belongs to
// another user, every file operation on a path in the home runs as the home's owner (AsOwner
// around it), so that the kernel's own checks apply: no link there leads to what that user
// may not read or write, whatever is made there is that user's, nothing outside the home
// changes owner. The caches that the toolkit and the web view write themselves go into the
// run's own temporary folder, which ends with the run.

#include <string>
#include <sys/types.h>
#include <vector>

namespace HomeOwner {

// Looks at the effective user and HOME, moves the toolkit's caches out of another user's
// home (XDG_CACHE_HOME, XDG_DATA_HOME, and settings kept in memory, not in dconf). Where
// dconf cannot write its file, the toolkit's settings are kept in memory as well.
void settle();
// Hands a file just made (fd, open) to the home's owner when it really lies in the home of
// another user during a root run; does nothing otherwise. Made inside an AsOwner, a file is
// that user's already.
void adopt(const std::string& path, int fd);
// True during a root run in another user's home.
bool active();
// True during such a run when the path (relative ones from the current folder) lies in the
// home, by its text or where its links lead.
bool inHome(const std::string& path);

// While it lives, the calling thread's file operations run with the file system identity of
// the home's owner (user, group and no other group), when a path given lies in the home
// during a root run; otherwise it does nothing. Nested ones keep the outer one's identity.
class AsOwner {
public:
    explicit AsOwner(const std::string& path, const std::string& other = std::string());
    ~AsOwner();
    AsOwner(const AsOwner&) = delete;
    AsOwner& operator=(const AsOwner&) = delete;

private:
    bool switched = false;
    bool groupsSwitched = false;
    uid_t previousUid = 0;
    gid_t previousGid = 0;
    std::vector<gid_t> groups;
};

}  // namespace HomeOwner
