#pragma once
// DudeLocator: which avrdude the workflow and the device library run, which avrdude.conf
// belongs to it and which version it is. The program is "avrdude" in the folder of the
// setting dudePath; when that is empty or holds none, the one found on PATH. Its configuration file is the one that avrdude itself
// reads: "../etc/avrdude.conf" or "avrdude.conf" beside the program, else /etc/avrdude.conf.

#include "SString.h"

#include <string>

class DudeLocator {
public:
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "DudeLocator"; }
    virtual ~DudeLocator() = default;

    // Path of the avrdude program, "" when there is none.
    static SString findProgram(const SString& dudePath);
    // Path of the configuration file of that program, "" when there is none.
    static SString findConfig(const SString& program);
    // findConfig(findProgram(dudePath)), or /etc/avrdude.conf without a program.
    static SString findConfigFor(const SString& dudePath);
    // The major version that the program names in its usage text ("avrdude version 7.1"),
    // 0 when it names none or cannot be run. The program is asked once: its answer is kept
    // for the process and, once the program has switched the cache on, in the user's cache
    // folder (versionCachePath), keyed by the program's path, size and modification time,
    // so that a burn does not start avrdude a second time only to learn its version. The
    // cache is never needed: a file that cannot be read or written only means the program
    // is asked again.
    static int getMajorVersion(const SString& program);
    // Switches the cache folder's file on (the program does; library users keep the answers
    // in the process only).
    static void useVersionCache(bool use);
    // $XDG_CACHE_HOME/Qox/avrdude-versions ($HOME/.cache without XDG_CACHE_HOME); "" when
    // neither is set.
    static std::string versionCachePath();
};
