#pragma once
// The registry calls the program is written against, on a store of our own: one
// INI-style text file per hive (HKEY_CURRENT_USER.ini, HKEY_LOCAL_MACHINE.ini, ...) in the
// folder $XDG_CONFIG_HOME/Qox/registry (default ~/.config/Qox/registry). Tests point
// the store at a temporary folder (ScopedRegistryFolder).
//
// File layout: a section per key, named by its path below the hive ("[Software\Qox]",
// "[]" for the hive's own values); a line per value: name "=" type ":" data. The type is
// sz, expand_sz, multi_sz, binary, none, qword, dword (data in decimal) or a type number.
// Names and data write the bytes '%', control bytes, bytes from 0x7F and the few that
// would confuse the reader as "%" and two hex digits; "@" stands for the unnamed value.
//
// The calls follow their Win32 counterparts: results are Win32 error codes (ERROR_SUCCESS,
// ERROR_FILE_NOT_FOUND, ERROR_MORE_DATA, ERROR_NO_MORE_ITEMS, ERROR_ACCESS_DENIED ...),
// names of keys and values compare without regard to ASCII case, a changed hive is
// written back at once (atomically). Keys have no class names and no write times.
// Where Win32 leaves the reported name size open after ERROR_MORE_DATA, the enumeration
// calls report the buffer size needed, terminator included.

#include "WinTypes.h"

#include <string>

typedef DWORD REGSAM;
typedef HKEY* PHKEY;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u));
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000003u));
inline HKEY const HKEY_PERFORMANCE_DATA = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000004u));
inline HKEY const HKEY_CURRENT_CONFIG = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000005u));
inline HKEY const HKEY_DYN_DATA = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000006u));

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
constexpr DWORD REG_LINK = 6;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_EXECUTE = 0x20019;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_OPTION_VOLATILE = 1;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// root: a predefined key or an open key; subKey "" or null opens root itself again.
LONG RegOpenKeyExA(HKEY root, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
// Opens the key or creates it with every missing key on its path. className and
// security are ignored (the store keeps neither).
LONG RegCreateKeyExA(HKEY root, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options,
                     REGSAM access, void* security, PHKEY result, LPDWORD disposition);
LONG RegCloseKey(HKEY key);
// name "" or null: the unnamed value. data null: only the size is reported.
LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
// nameSize: characters of the name buffer in, of the name (without terminator) out.
LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                   LPDWORD type, LPBYTE data, LPDWORD dataSize);
// className gets "" (classSize 0); lastWriteTime, when given, 8 zero bytes.
LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                   LPSTR className, LPDWORD classSize, void* lastWriteTime);

namespace platform {

// The folder of the hive files in use.
std::string registryFolder();
// "" returns to the default folder. Forgets every hive read so far.
void setRegistryFolder(const std::string& folder);

class ScopedRegistryFolder {
public:
    explicit ScopedRegistryFolder(const std::string& folder);
    ~ScopedRegistryFolder();
    ScopedRegistryFolder(const ScopedRegistryFolder&) = delete;
    ScopedRegistryFolder& operator=(const ScopedRegistryFolder&) = delete;
private:
    std::string m_previous;
    bool m_previousWasDefault;
};

}  // namespace platform
