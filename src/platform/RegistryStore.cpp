/*
 * Keeps a registry in text files, one per predefined root key, and answers the Win32 Reg calls
 * from it. A hive is read at first use into a tree of keys and values, and a change writes the
 * whole hive back before the call returns. A handle stands for a hive name, a path and an access
 * mask, not for a pointer into the tree, so the path is looked up afresh when the handle is used.
 * One mutex guards the folder, the hives and the handles: the public functions take it, directly
 * or through withKey and withBase, and the helpers that touch this state expect it held.
 */
#include "RegistryStore.h"

#include "HexDigit.h"
#include "WriteAll.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace {

using platform::hexValue;

// An empty name is the key's default value. data holds the raw bytes as the caller gave them, with
// any terminating zeros; a dword is four bytes, lowest first.
struct RegValue {
    std::string name;
    DWORD type = REG_NONE;
    std::string data;
};

// Children are held by pointer, so a RegKey keeps its address when subKeys grows. The order in the
// vectors is the index order of the enumeration calls.
struct RegKey {
    std::string name;
    std::vector<RegValue> values;
    std::vector<std::unique_ptr<RegKey>> subKeys;
};

// loaded tells a hive that was read and found empty from one not read yet.
struct Hive {
    bool loaded = false;
    RegKey root;
};

// access is the mask asked for at opening; lookupKey checks later calls on the handle against it.
struct OpenKey {
    std::string hive;
    std::vector<std::string> path;
    REGSAM access = 0;
};

std::mutex g_mutex;
std::string g_folder;              // "" = default
std::map<std::string, Hive> g_hives;
std::map<uintptr_t, OpenKey> g_handles;
uintptr_t g_nextHandle = 0x1000;

// The predefined roots are fixed handle numbers. A null result means the handle has to be looked
// up in g_handles. The name also serves as the hive's file name.
const char* hiveName(HKEY key)
{
    switch (reinterpret_cast<uintptr_t>(key)) {
    case 0x80000000u: return "HKEY_CLASSES_ROOT";
    case 0x80000001u: return "HKEY_CURRENT_USER";
    case 0x80000002u: return "HKEY_LOCAL_MACHINE";
    case 0x80000003u: return "HKEY_USERS";
    case 0x80000004u: return "HKEY_PERFORMANCE_DATA";
    case 0x80000005u: return "HKEY_CURRENT_CONFIG";
    case 0x80000006u: return "HKEY_DYN_DATA";
    default: return nullptr;
    }
}

// Letter case is ignored for A to Z alone; bytes from 0x80 up must match exactly, whatever the
// locale.
bool sameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

// An empty variable counts as unset, so XDG_CONFIG_HOME="" falls through to HOME.
std::string defaultFolder()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (xdg && *xdg) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : "/tmp") + "/.config";
    }
    return base + "/Qox/registry";
}

// Locked in this name and in hiveLocked means that the caller already holds g_mutex, which cannot
// be taken twice by one thread.
std::string folderLocked()
{
    return g_folder.empty() ? defaultFolder() : g_folder;
}

std::string hivePath(const std::string& hive)
{
    return folderLocked() + "/" + hive + ".ini";
}

// ---- text form -------------------------------------------------------------------------------

const char HEX[] = "0123456789ABCDEF";

void putEscaped(std::string& out, unsigned char c)
{
    out += '%';
    out += HEX[c >> 4];
    out += HEX[c & 15];
}

// Bytes that always need the escape; "extra" adds what matters where it is written.
std::string escape(const std::string& text, const char* extra, bool isName)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool first = (i == 0);
        bool needs = c < 0x20 || c >= 0x7F || c == '%' || std::strchr(extra, c) != nullptr;
        // At the start of a line, [ would be read back as a key header, ; as a comment, and a lone
        // @ as the default value.
        if (isName && first && (c == '[' || c == ';' || c == '@' || c == ' '))
            needs = true;
        if (isName && i + 1 == text.size() && c == ' ')
            needs = true;
        if (needs)
            putEscaped(out, c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

// Undoes escape: %41 becomes A. A percent sign without two hex digits after it stays as it is, so
// a hand-written 100% survives.
std::string unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

struct TypeName {
    DWORD type;
    const char* name;
};
// The dword is missing because valueLine and parseValueLine give it a decimal form of its own.
// Types not listed are written as their number.
const TypeName TYPE_NAMES[] = {
    {REG_NONE, "none"}, {REG_SZ, "sz"}, {REG_EXPAND_SZ, "expand_sz"}, {REG_BINARY, "binary"},
    {REG_MULTI_SZ, "multi_sz"}, {REG_QWORD, "qword"},
};

// A line has the form name=type:data, with @ standing for the default value's name.
std::string valueLine(const RegValue& v)
{
    std::string line = v.name.empty() ? std::string("@") : escape(v.name, "=", true);
    line += '=';
    if (v.type == REG_DWORD && v.data.size() == 4) {
        // Puts the little-endian bytes together from the highest down: 10 01 00 00 gives 0x110,
        // written as dword:272.
        uint32_t n = 0;
        for (int i = 3; i >= 0; --i)
            n = (n << 8) | static_cast<unsigned char>(v.data[static_cast<size_t>(i)]);
        line += "dword:" + std::to_string(n);
        return line;
    }
    const char* tag = nullptr;
    for (const TypeName& t : TYPE_NAMES)
        if (t.type == v.type)
            tag = t.name;
    // A dword whose data is not four bytes long also comes here and goes out under its type number
    // with escaped bytes, so its length survives the round trip.
    line += tag ? std::string(tag) : std::to_string(v.type);
    line += ':';
    line += escape(v.data, "", false);
    return line;
}

bool parseValueLine(const std::string& line, RegValue& v)
{
    // The first = ends the name, because escape hides any = inside it. The first colon after that
    // ends the type; the data may hold more of both.
    size_t eq = line.find('=');
    if (eq == std::string::npos)
        return false;
    std::string name = line.substr(0, eq);
    size_t colon = line.find(':', eq + 1);
    if (colon == std::string::npos)
        return false;
    std::string tag = line.substr(eq + 1, colon - eq - 1);
    std::string data = line.substr(colon + 1);
    // Compared before unescaping: a value really named @ is stored as %40 and so is not taken for
    // the default value.
    v.name = (name == "@") ? std::string() : unescape(name);
    if (tag == "dword") {
        char* end = nullptr;
        unsigned long long n = std::strtoull(data.c_str(), &end, 10);
        // Refuses an empty number, anything after the digits and values beyond 32 bits.
        if (data.empty() || *end != '\0' || n > 0xFFFFFFFFull)
            return false;
        v.type = REG_DWORD;
        v.data.clear();
        for (int i = 0; i < 4; ++i)
            v.data += static_cast<char>((n >> (8 * i)) & 0xFF);
        return true;
    }
    bool known = false;
    for (const TypeName& t : TYPE_NAMES) {
        if (tag == t.name) {
            v.type = t.type;
            known = true;
        }
    }
    if (!known) {
        if (tag.empty() || tag.find_first_not_of("0123456789") != std::string::npos)
            return false;
        v.type = static_cast<DWORD>(std::strtoul(tag.c_str(), nullptr, 10));
    }
    v.data = unescape(data);
    return true;
}

RegKey* findChild(RegKey& key, const std::string& name)
{
    for (auto& k : key.subKeys)
        if (sameName(k->name, name))
            return k.get();
    return nullptr;
}

// Does not look for an existing child of that name; callers try findChild first, which keeps names
// unique within a key.
RegKey* addChild(RegKey& key, const std::string& name)
{
    key.subKeys.push_back(std::make_unique<RegKey>());
    key.subKeys.back()->name = name;
    return key.subKeys.back().get();
}

std::vector<std::string> splitPath(const std::string& path)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '\\') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

void loadHive(const std::string& name, Hive& hive)
{
    // Marked as loaded before the file is opened: a missing file is an empty hive and is not tried
    // again at each call.
    hive.root = RegKey();
    hive.loaded = true;
    std::ifstream in(hivePath(name), std::ios::binary);
    if (!in)
        return;
    RegKey* current = &hive.root;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Comments, and below them lines that do not parse, do not enter the tree, so the next
        // saveHive writes the file without them.
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            // The last bracket closes the header: in [A\B] it stands at 4, which leaves the three
            // characters A\B. Without one the rest of the line is the path.
            size_t close = line.rfind(']');
            std::string path = line.substr(1, close == std::string::npos || close == 0 ? std::string::npos : close - 1);
            // A header gives the full path from the root, and missing keys on the way are created,
            // so parents need no section of their own.
            current = &hive.root;
            for (const std::string& part : splitPath(path)) {
                // Unescaped after the split, so an escaped backslash stays part of the name
                // instead of dividing it.
                std::string keyName = unescape(part);
                RegKey* child = findChild(*current, keyName);
                current = child ? child : addChild(*current, keyName);
            }
            continue;
        }
        RegValue v;
        if (!parseValueLine(line, v))
            continue;
        // When a name comes twice in a section, the later line wins but keeps the earlier one's
        // place in the order.
        bool replaced = false;
        for (RegValue& old : current->values) {
            if (sameName(old.name, v.name)) {
                old = v;
                replaced = true;
            }
        }
        if (!replaced)
            current->values.push_back(v);
    }
}

// A key's values are written before its subkeys, since on loading a value line belongs to the last
// header above it. The root gets the header [].
void writeKey(std::ostringstream& out, const RegKey& key, const std::string& path)
{
    out << '[' << path << "]\n";
    for (const RegValue& v : key.values)
        out << valueLine(v) << '\n';
    for (const auto& sub : key.subKeys) {
        // path is escaped already; only the new part is escaped here, or its percent signs would
        // be escaped again at each level.
        std::string subPath = path.empty() ? std::string() : path + "\\";
        subPath += escape(sub->name, "]\\", false);
        writeKey(out, *sub, subPath);
    }
}

bool saveHive(const std::string& name, const Hive& hive)
{
    std::error_code ec;
    std::string folder = folderLocked();
    // The error is not looked at: without the folder, mkstemp below fails and the save is reported
    // as failed.
    std::filesystem::create_directories(folder, ec);
    std::ostringstream out;
    out << "; registry hive " << name << "\n";
    writeKey(out, hive.root, "");
    std::string text = out.str();

    // The temporary file lies in the same folder so that the rename stays within one file system
    // and replaces the hive in one step. A failure before that leaves the old file untouched.
    // mkstemp fills in the X characters in place, hence the writable copy.
    std::string tmpl = folder + "/." + name + ".XXXXXX";
    std::vector<char> tmpName(tmpl.begin(), tmpl.end());
    tmpName.push_back('\0');
    int fd = mkstemp(tmpName.data());
    if (fd < 0)
        return false;
    bool ok = platform::writeAll(fd, text.data(), text.size()) == 0;
    // A write error may show up only at close, so its result decides as well before the old file
    // is replaced.
    if (::close(fd) != 0)
        ok = false;
    if (ok && std::rename(tmpName.data(), hivePath(name).c_str()) != 0)
        ok = false;
    if (!ok)
        ::unlink(tmpName.data());
    return ok;
}

Hive& hiveLocked(const std::string& name)
{
    Hive& hive = g_hives[name];
    if (!hive.loaded)
        loadHive(name, hive);
    return hive;
}

// Resolves a predefined or open key; false when the handle is unknown.
bool resolveBase(HKEY key, OpenKey& base)
{
    // A predefined root needs no opening and allows all access.
    if (const char* hive = hiveName(key)) {
        base.hive = hive;
        base.path.clear();
        base.access = KEY_ALL_ACCESS;
        return true;
    }
    auto it = g_handles.find(reinterpret_cast<uintptr_t>(key));
    if (it == g_handles.end())
        return false;
    // The caller gets a copy, so the parts it appends to the path do not change the handle it
    // started from.
    base = it->second;
    return true;
}

// Null when a part of the path does not exist, which can also befall an open handle once its hive
// has been read again or the folder has changed.
RegKey* findKey(const OpenKey& key)
{
    RegKey* current = &hiveLocked(key.hive).root;
    for (const std::string& part : key.path) {
        current = findChild(*current, part);
        if (!current)
            return nullptr;
    }
    return current;
}

// The open key of a handle, checked for the access asked; 0 or an error code.
LONG lookupKey(HKEY handle, REGSAM needed, OpenKey& open, RegKey*& key)
{
    if (!resolveBase(handle, open))
        return static_cast<LONG>(ERROR_INVALID_HANDLE);
    // All the bits asked for must be present, not just one of them.
    if ((open.access & needed) != needed)
        return static_cast<LONG>(ERROR_ACCESS_DENIED);
    key = findKey(open);
    if (!key)
        return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    return static_cast<LONG>(ERROR_SUCCESS);
}

// Runs body(open key, key) on the key behind handle, under the store's lock, when the
// handle allows the access asked; otherwise the error code.
template <class Body>
LONG withKey(HKEY handle, REGSAM needed, Body body)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    OpenKey open;
    RegKey* key = nullptr;
    LONG rc = lookupKey(handle, needed, open, key);
    return rc != 0 ? rc : body(open, *key);
}

// Runs body(base) on the key that root names (a hive or an open key) for a call that hands
// back a new handle, under the store's lock.
template <class Body>
LONG withBase(HKEY root, PHKEY result, Body body)
{
    if (!result)
        return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> lock(g_mutex);
    OpenKey base;
    if (!resolveBase(root, base))
        return static_cast<LONG>(ERROR_INVALID_HANDLE);
    return body(base);
}

// A value's data into the caller's buffer: its size always (when asked), its bytes when
// there is room.
LONG copyData(const std::string& bytes, LPBYTE data, LPDWORD dataSize)
{
    if (!dataSize)
        return static_cast<LONG>(ERROR_SUCCESS);
    // The room is read before the size needed overwrites it. With 4 bytes of room for 10 of data
    // the caller gets 10 and ERROR_MORE_DATA, and its buffer stays as it was.
    DWORD have = *dataSize;
    *dataSize = static_cast<DWORD>(bytes.size());
    if (!data)
        return static_cast<LONG>(ERROR_SUCCESS);
    if (have < bytes.size())
        return static_cast<LONG>(ERROR_MORE_DATA);
    if (!bytes.empty())
        std::memcpy(data, bytes.data(), bytes.size());
    return static_cast<LONG>(ERROR_SUCCESS);
}

bool validKeyName(const std::string& part)
{
    for (unsigned char c : part)
        if (c < 0x20)
            return false;
    return part.size() <= 255;
}

// Numbers go up by 4 and a closed one is not handed out again, so a stale handle is reported as
// invalid instead of reaching another key.
HKEY newHandle(const OpenKey& key)
{
    uintptr_t id = g_nextHandle;
    g_nextHandle += 4;
    g_handles[id] = key;
    return reinterpret_cast<HKEY>(id);
}

LONG copyName(const std::string& name, LPSTR buffer, LPDWORD size)
{
    if (!size)
        return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    // The buffer needs room for the final NUL: a name of 3 characters asks for a size of 4. The
    // size returned is 4 when the room is short and 3, without the NUL, on success.
    if (!buffer || *size <= name.size()) {
        *size = static_cast<DWORD>(name.size() + 1);
        return static_cast<LONG>(ERROR_MORE_DATA);
    }
    std::memcpy(buffer, name.data(), name.size());
    buffer[name.size()] = '\0';
    *size = static_cast<DWORD>(name.size());
    return static_cast<LONG>(ERROR_SUCCESS);
}

}  // namespace

LONG RegOpenKeyExA(HKEY root, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result)
{
    return withBase(root, result, [&](OpenKey& base) {
        for (const std::string& part : splitPath(subKey ? subKey : ""))
            base.path.push_back(part);
        // Only existence is tested here. The access asked for is granted as it is and takes effect
        // when the handle is used.
        if (!findKey(base))
            return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
        base.access = access;
        *result = newHandle(base);
        return static_cast<LONG>(ERROR_SUCCESS);
    });
}

LONG RegCreateKeyExA(HKEY root, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options,
                     REGSAM access, void* security, PHKEY result, LPDWORD disposition)
{
    return withBase(root, result, [&](OpenKey& base) {
        RegKey* current = findKey(base);
        if (!current)
            return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
        std::vector<std::string> parts = splitPath(subKey ? subKey : "");
        // All names are checked before the first key is added, so a bad one leaves nothing half
        // created.
        for (const std::string& part : parts)
            if (!validKeyName(part))
                return static_cast<LONG>(ERROR_INVALID_PARAMETER);

        bool created = false;
        for (const std::string& part : parts) {
            RegKey* child = findChild(*current, part);
            if (!child) {
                // The right to create is asked for the first missing key; those below it hang
                // under a key this same call has just made.
                if (!created && (base.access & KEY_CREATE_SUB_KEY) == 0)
                    return static_cast<LONG>(ERROR_ACCESS_DENIED);
                child = addChild(*current, part);
                created = true;
            }
            current = child;
            base.path.push_back(part);
        }
        // Opening an existing path writes nothing. findKey has loaded the hive already, so the
        // lookup in g_hives finds the changed tree.
        if (created && !saveHive(base.hive, g_hives[base.hive])) {
            g_hives.erase(base.hive);   // back to what the file holds
            return static_cast<LONG>(ERROR_ACCESS_DENIED);
        }
        if (disposition)
            *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        base.access = access;
        *result = newHandle(base);
        return static_cast<LONG>(ERROR_SUCCESS);
    });
}

LONG RegCloseKey(HKEY key)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Predefined roots have no entry in g_handles; closing one succeeds and changes nothing.
    if (hiveName(key))
        return static_cast<LONG>(ERROR_SUCCESS);
    return g_handles.erase(reinterpret_cast<uintptr_t>(key)) ? static_cast<LONG>(ERROR_SUCCESS)
                                                             : static_cast<LONG>(ERROR_INVALID_HANDLE);
}

LONG RegQueryValueExA(HKEY handle, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    if (data && !dataSize)
        return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    return withKey(handle, KEY_QUERY_VALUE, [&](OpenKey&, RegKey& key) {
        // A null name means the default value, the same as an empty one.
        std::string wanted = name ? name : "";
        for (const RegValue& v : key.values) {
            if (!sameName(v.name, wanted))
                continue;
            if (type)
                *type = v.type;
            return copyData(v.data, data, dataSize);
        }
        return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    });
}

LONG RegSetValueExA(HKEY handle, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize)
{
    if (!data && dataSize)
        return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    return withKey(handle, KEY_SET_VALUE, [&](OpenKey& open, RegKey& key) {
        RegValue value;
        value.name = name ? name : "";
        value.type = type;
        if (dataSize)
            value.data.assign(reinterpret_cast<const char*>(data), dataSize);
        bool replaced = false;
        for (RegValue& v : key.values) {
            if (sameName(v.name, value.name)) {
                // The name is left alone, so a value keeps the spelling it was first stored with.
                v.type = value.type;
                v.data = value.data;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            key.values.push_back(value);
        if (!saveHive(open.hive, g_hives[open.hive])) {
            // Drops the change that could not be saved; the next call reads the file again. key
            // refers into the erased tree and must not be used after this.
            g_hives.erase(open.hive);
            return static_cast<LONG>(ERROR_ACCESS_DENIED);
        }
        return static_cast<LONG>(ERROR_SUCCESS);
    });
}

LONG RegEnumValueA(HKEY handle, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                   LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    if (data && !dataSize)
        return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    return withKey(handle, KEY_QUERY_VALUE, [&](OpenKey&, RegKey& key) {
        // Callers count index up from 0 until this answer. Indexes follow the order in which the
        // values were stored.
        if (index >= key.values.size())
            return static_cast<LONG>(ERROR_NO_MORE_ITEMS);
        const RegValue& v = key.values[index];
        if (type)
            *type = v.type;
        LONG nameRc = copyName(v.name, name, nameSize);
        if (nameRc == static_cast<LONG>(ERROR_INVALID_PARAMETER))
            return nameRc;
        // The data is handled even when the name did not fit, so one call tells the caller both
        // sizes; the name's error is then the one returned.
        LONG dataRc = copyData(v.data, data, dataSize);
        return nameRc != 0 ? nameRc : dataRc;
    });
}

LONG RegEnumKeyExA(HKEY handle, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                   LPSTR className, LPDWORD classSize, void* lastWriteTime)
{
    return withKey(handle, KEY_ENUMERATE_SUB_KEYS, [&](OpenKey&, RegKey& key) {
        if (index >= key.subKeys.size())
            return static_cast<LONG>(ERROR_NO_MORE_ITEMS);
        // The store keeps neither class names nor write times, so they are reported as empty and
        // as zero bytes.
        if (className && classSize && *classSize > 0)
            className[0] = '\0';
        if (classSize)
            *classSize = 0;
        if (lastWriteTime)
            std::memset(lastWriteTime, 0, 8);
        return copyName(key.subKeys[index]->name, name, nameSize);
    });
}

namespace platform {

std::string registryFolder()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return folderLocked();
}

void setRegistryFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_folder = folder;
    // Nothing is lost, as changes are saved when they are made. The next call reads from the new
    // folder, and open handles stay usable there if their path exists.
    g_hives.clear();
}

ScopedRegistryFolder::ScopedRegistryFolder(const std::string& folder)
{
    {
        // This lock ends with the inner block because setRegistryFolder takes the same mutex
        // itself.
        std::lock_guard<std::mutex> lock(g_mutex);
        m_previousWasDefault = g_folder.empty();
        m_previous = g_folder;
    }
    setRegistryFolder(folder);
}

// Scopes that overlap must end in reverse order, since each puts back the folder it found when it
// began.
ScopedRegistryFolder::~ScopedRegistryFolder()
{
    setRegistryFolder(m_previousWasDefault ? std::string() : m_previous);
}

}  // namespace platform
