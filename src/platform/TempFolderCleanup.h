#pragma once
// The program's temporary folders (the unpacked resources) do not outlive it: a folder held
// by a running process carries a lock on itself; SIGTERM and SIGINT remove the held folders
// before the process ends as the signal would end it; at start, folders left behind by
// processes that have ended (no lock held on them) are removed.
#include <string>

namespace platform {

// Marks the folder as this process's own for as long as it runs (at most 8 folders).
void holdTempFolder(const std::string& path);
// The program has removed the folder itself: no lock, nothing to remove at a signal.
void releaseTempFolder(const std::string& path);
// Removes the folders in parent whose names begin with prefix, that belong to this user,
// are older than minAgeSeconds (one being made right now has no lock yet) and on which no
// running process holds its lock. The number removed.
int removeStaleTempFolders(const std::string& parent, const std::string& prefix, int minAgeSeconds = 60);
// SIGTERM and SIGINT remove the held folders, then end the process with the signal.
void installTerminationCleanup();

} // namespace platform
