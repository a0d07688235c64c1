#pragma once
// SFileSystem: operations on paths, folders and whole files, and the two ways of starting
// other programs: as a child that is waited for (with a time-out, the run loop kept going)
// and as "open" of a document, link or program. Paths use "/" as separator.

#include "SString.h"
#include "WinTypes.h"

class SFileSystem {
public:
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SFileSystem"; }
    virtual ~SFileSystem() = default;

    // ---- path texts -----------------------------------------------------------------------------
    // Folder of the path without a final "/" ("/" for a file in the root).
    static SString getDirectory(const SString& path);
    static SString getFileName(const SString& path);
    static SString getBaseName(const SString& path);
    // Trimmed, lower case, without the "."; "" when there is none.
    static SString getExtension(const SString& path);
    // Absolute path, "." and ".." resolved by text; "" for an empty path.
    static SString getFullPath(const SString& path);
    // The rest of path below base ("" when equal); path unchanged when it is not below base.
    static SString getRelativePath(const SString& path, const SString& base);
    static SString getCurrentDirectory();
    // True when both paths name one file: the same device and inode when both exist (links
    // followed, any spelling of the path), otherwise the same full path.
    static bool isSameFile(const SString& first, const SString& second);
    static bool setCurrentDirectory(const SString& path);
    // $TMPDIR with a final "/"; /tmp when it is not set or not a folder the program may
    // write to.
    static SString getTempPath();
    // The run's own temporary folder with a final "/", made on first use in the folder
    // getTempPath names (in /tmp, said once on standard error, when $TMPDIR cannot be used)
    // and removed with everything in it however the program ends. "" when none can be made.
    static SString getRunTempFolder();
    // Name in the run's temporary folder from the prefix's first three characters. unique 0: a
    // new name, created empty and atomically; otherwise the name for that number, not created.
    static SString getTempFileName(const SString& prefix, DWORD unique = 0);

    // ---- files and folders ----------------------------------------------------------------------
    // Creates the folder and every missing folder above it; an existing folder counts as made.
    static bool createDirectory(const SString& path, bool quiet = false);
    // Deletes the folder with its contents; flags are accepted and ignored.
    static bool deleteFolder(const SString& path, WORD flags = 0);
    static bool copyFile(const SString& from, const SString& to, bool overwrite = false, bool quiet = false);
    // Moves or renames a file; fails when the target exists.
    static bool moveFile(const SString& from, const SString& to, bool quiet = false);
    static bool deleteFile(const SString& path, bool quiet = false);
    // Linux files carry no version resource: "0.0.0.0" for a file that exists, "" otherwise.
    static SString getFileVersion(const SString& path, SString* error = nullptr);
    // Shell links do not exist here: always false.
    static bool createShortcut(const SString& linkPath, const SString& target, const SString& description,
                               const SString& workingFolder, const SString& iconPath, int iconIndex);

    // ---- programs -------------------------------------------------------------------------------
    // Starts program with the parameters (split by the C-runtime rules, no shell) in folder
    // (current one when "") and waits, keeping the run loop going, until it ends or
    // timeoutSeconds have passed (negative: no limit); then the child is ended and *exitCode stays 259. True when
    // it ended in time (whatever its exit code).
    static bool run(const SString& program, const SString& parameters, const SString& folder,
                    WORD showWindow, SString* error, int timeoutSeconds, DWORD* exitCode = nullptr);
    // Opens a document, folder or URL with xdg-open, or starts an executable file with the
    // parameters, without waiting.
    static bool run(const SString& file, const SString& parameters, const SString& folder,
                    WORD showWindow, SString* error = nullptr);
};
