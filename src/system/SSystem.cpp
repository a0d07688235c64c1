/*
 * Answers questions about the system from environment variables, the user database, GLib and
 * uname, and hands text back as SString. Folder lookups work on the system's own bytes in
 * std::string until the end, where an empty string stands for failure. Variable values are
 * converted to cp1252 with possible loss, folder paths reversibly.
 */
#include "SSystem.h"

#include "Cp1252.h"
#include "SError.h"

#include <glib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

SString fromSystemText(const std::string& utf8)
{
    SString result;
    std::string converted = cp1252::fromUtf8Lossy(utf8);
    result.append(converted.data(), static_cast<int>(converted.size()));
    return result;
}

std::string envValue(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// HOME wins over the user database; the result is empty when neither names a folder.
std::string homeFolder()
{
    std::string home = envValue("HOME");
    if (!home.empty())
        return home;
    if (const passwd* pw = getpwuid(getuid()))
        if (pw->pw_dir)
            return pw->pw_dir;
    return std::string();
}

// An XDG base folder: the variable when it holds an absolute path, else home + fallback.
std::string xdgFolder(const char* variable, const char* homeRelative)
{
    std::string v = envValue(variable);
    if (!v.empty() && v[0] == '/')
        return v;
    std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/" + homeRelative;
}

// First absolute entry of $XDG_CONFIG_DIRS, else /etc/xdg.
std::string commonConfigFolder()
{
    std::string dirs = envValue("XDG_CONFIG_DIRS");
    size_t start = 0;
    // start may equal the size, as after a trailing colon; substr then gives an empty entry and
    // the loop ends. With "conf::/etc/a" the relative and the empty entry are passed over and
    // "/etc/a" is returned.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        std::string entry = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!entry.empty() && entry[0] == '/')
            return entry;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return "/etc/xdg";
}

std::string userSpecialFolder(GUserDirectory which)
{
    const char* dir = g_get_user_special_dir(which);
    // GLib gives null for a folder that is not configured; the home folder stands in.
    return dir ? std::string(dir) : homeFolder();
}

} // namespace

SString SSystem::getErrorText(uint32_t code)
{
    // Codes above 0x7FFFFFFF turn negative here, so the range test on the unsigned code comes
    // before the lookup.
    int errorNo = static_cast<int>(code);
    // In the user's language (SError), the system's words where it has none.
    if (code <= 0x7FFFFFFFu && strerrordesc_np(errorNo) != nullptr) {
        const SString text = SError::getSystemText(errorNo);
        if (!text.isEmpty())
            return text;
    }
    SString result;
    result.format("Unbekannter Fehler %u.", code);
    return result;
}

SString SSystem::getEnvironmentVariable(const SString& name)
{
    SString copy(name);
    const char* value = std::getenv(copy.toUtf8());
    if (!value)
        return SString();
    std::string text = value;
    // Tested as unsigned, or UTF-8 bytes from 0x80 up would be negative where char is signed and
    // be trimmed too. A value of blanks leaves begin equal to end and gives an empty text.
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    return fromSystemText(text.substr(begin, end - begin));
}

SString SSystem::getSpecialFolderPath(int csidl, bool create)
{
    std::string path;
    switch (csidl) {
    case CSIDL_APPDATA:
        path = xdgFolder("XDG_CONFIG_HOME", ".config");
        break;
    case CSIDL_LOCAL_APPDATA:
        path = xdgFolder("XDG_DATA_HOME", ".local/share");
        break;
    case CSIDL_COMMON_APPDATA:
        path = commonConfigFolder();
        break;
    case CSIDL_PERSONAL:
        path = userSpecialFolder(G_USER_DIRECTORY_DOCUMENTS);
        break;
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
        path = userSpecialFolder(G_USER_DIRECTORY_DESKTOP);
        break;
    case CSIDL_PROFILE:
        path = homeFolder();
        break;
    case CSIDL_WINDOWS:
    case CSIDL_SYSTEM:
        path = "/usr/lib";
        break;
    case CSIDL_PROGRAM_FILES:
        path = "/usr/bin";
        break;
    default:
        return SString();
    }
    if (path.empty())
        return SString();
    // "/home/u//" becomes "/home/u"; a lone "/" is kept.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // New folders, missing parents included, are open to their owner alone; an existing folder
    // counts as success.
    if (create && g_mkdir_with_parents(path.c_str(), 0700) != 0)
        return SString();
    // Kept reversibly: the folder opens again whatever its characters.
    const std::string converted = cp1252::fromOs(path);
    SString result;
    result.append(converted.data(), static_cast<int>(converted.size()));
    return result;
}

int SSystem::getWindowsVersion()
{
    utsname info{};
    if (uname(&info) != 0)
        return 0;
    int major = 0;
    int minor = 0;
    // Reading stops after the second number: "5.15.0-generic" gives 5 and 15, so 5015.
    if (std::sscanf(info.release, "%d.%d", &major, &minor) != 2)
        return 0;
    return major * 1000 + minor;
}
