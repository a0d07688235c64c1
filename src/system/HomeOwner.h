#pragma once
// HomeOwner: a run as root (sudo keeps the user's HOME) must leave nothing in that home that
// the user cannot change afterwards. settle() is called early in main(): when the effective
// user is root and HOME belongs to another user, the files and folders Zentrim makes in the
// home are handed to the home's owner (adopt), and the caches that the toolkit and the web
// view write themselves go into the run's own temporary folder, which ends with the run.

#include <string>

namespace HomeOwner {

// Looks at the effective user and HOME, moves the toolkit's caches out of another user's
// home (XDG_CACHE_HOME, XDG_DATA_HOME, and settings kept in memory, not in dconf). Where
// dconf cannot write its file, the toolkit's settings are kept in memory as well.
void settle();
// Hands a file or folder Zentrim has just made to the home's owner, when it lies in the home
// of another user during a root run; does nothing otherwise. fd (when >= 0) is the open file.
void adopt(const std::string& path, int fd = -1);
// True during a root run in another user's home.
bool active();

}  // namespace HomeOwner
