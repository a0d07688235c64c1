#pragma once
// The program's temporary folders do not outlive it: a folder held by a running process
// carries a lock on itself; SIGTERM, SIGINT and SIGHUP remove the held folders before the
// process ends as the signal would end it; at start, folders left behind by processes that
// have ended (no lock held on them) are removed.
//
// Each run has one such folder of its own, made when the first temporary file needs it:
// the copies of the user's files for avrdude and the resources a consumer opens by path.
#include <string>

namespace platform {

// The folder temporary files go into: $TMPDIR, or /tmp when $TMPDIR is not set, or is not
// a folder this process may write to (then error holds the reason, an errno value).
struct TempBase {
    std::string path;
    std::string tmpdir;   // $TMPDIR as set ("" when it is not set)
    int error = 0;
};
TempBase tempBase();

// The run's own temporary folder (without a final "/"), made on first use in the folder
// tempBase gives (named "_tmpQoxRes<n>_<time>"), held, and removed with everything in it
// when the process ends: by returning from main or exit(), by SIGTERM, SIGINT or SIGHUP,
// or, after SIGKILL or a crash, by the next start. "" when no folder could be made. used
// tells which base was used (with the reason $TMPDIR was passed over).
std::string runTempFolder(TempBase* used = nullptr);
// Removes the run's folder with everything in it now (a later runTempFolder makes a new one).
void removeRunTempFolder();
// Removes the run's folder when nothing is left in it.
void removeRunTempFolderIfEmpty();

// Removes the folders in parent whose names begin with prefix, that belong to this user,
// are at least minAgeSeconds old and on which no running process holds its lock. A folder
// is locked by its maker before anything goes into it, and runTempFolder gives up a new
// folder that was taken away before it held the lock. The number removed.
int removeStaleTempFolders(const std::string& parent, const std::string& prefix, int minAgeSeconds = 0);
// SIGTERM, SIGINT and SIGHUP remove the held folders, then end the process with the signal.
void installTerminationCleanup();
// Removes the held folders now, with system calls only: for a handler that ends the process
// without the exit handlers (the display connection lost).
void removeHeldTempFolders();

} // namespace platform
