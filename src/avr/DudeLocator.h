#pragma once
// DudeLocator: which avrdude the workflow and the device library run, which avrdude.conf
// belongs to it and which version it is. The program is "avrdude" in the folder of the
// setting dudePath; when that is empty or holds none, the one found on PATH. Its configuration file is the one that avrdude itself
// reads: "../etc/avrdude.conf" or "avrdude.conf" beside the program, else /etc/avrdude.conf.

#include "SString.h"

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
    // 0 when it names none or cannot be run. Asked once per program and process.
    static int getMajorVersion(const SString& program);
};
