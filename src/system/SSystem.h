#pragma once
// SSystem: questions about the operating system. All operations are static.

#include "SString.h"

#include <cstdint>

// Folder numbers as the shell knows them (CSIDL_*), mapped onto the XDG folders.
constexpr int CSIDL_DESKTOP = 0x0000;
constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
constexpr int CSIDL_APPDATA = 0x001A;
constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
constexpr int CSIDL_COMMON_APPDATA = 0x0023;
constexpr int CSIDL_WINDOWS = 0x0024;
constexpr int CSIDL_SYSTEM = 0x0025;
constexpr int CSIDL_PROGRAM_FILES = 0x0026;
constexpr int CSIDL_PROFILE = 0x0028;

class SSystem {
public:
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SSystem"; }
    virtual ~SSystem() = default;

    // The system's text for an error code (errno values on this platform), in the user's
    // language; "Unbekannter Fehler <code>." when the system has none.
    static SString getErrorText(uint32_t code);
    // The variable's value trimmed of bytes 0 to 32 at both ends; "" when not set.
    static SString getEnvironmentVariable(const SString& name);
    // The folder for a CSIDL number:
    //   CSIDL_APPDATA          $XDG_CONFIG_HOME (default ~/.config)
    //   CSIDL_LOCAL_APPDATA    $XDG_DATA_HOME (default ~/.local/share)
    //   CSIDL_COMMON_APPDATA   the first folder of $XDG_CONFIG_DIRS (default /etc/xdg)
    //   CSIDL_PERSONAL         the XDG documents folder
    //   CSIDL_DESKTOP(DIRECTORY) the XDG desktop folder
    //   CSIDL_PROFILE          the home folder
    //   CSIDL_WINDOWS, CSIDL_SYSTEM  /usr/lib;  CSIDL_PROGRAM_FILES  /usr/bin
    // With create the folder is made when missing. "" for other numbers or on failure.
    static SString getSpecialFolderPath(int csidl, bool create);
    // The kernel's version as major * 1000 + minor (6.1 gives 6001); 0 when unknown.
    static int getWindowsVersion();
};
