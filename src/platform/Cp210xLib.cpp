#include "Cp210xLib.h"

#include "KernelPaths.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>

namespace platform::cp210x {

namespace {

std::mutex g_mutex;
bool g_override = false;
Library* g_library = nullptr;

std::string lower(std::string s)
{
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return s;
}

std::string attribute(const std::string& folder, const char* name)
{
    std::string line;
    if (!readTextLine(folder + "/" + name, line))
        return "";
    return line;
}

bool readAttribute(const std::string& folder, const char* name, std::string& value)
{
    return readTextLine(folder + "/" + name, value);
}

}  // namespace

Library* load(const std::string&)
{
    static SysfsLibrary sysfs;
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_override ? g_library : &sysfs;
}

void unload(Library*) {}

ScopedLibrary::ScopedLibrary(Library* library)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    m_hadOverride = g_override;
    m_previous = g_library;
    g_override = true;
    g_library = library;
}

ScopedLibrary::~ScopedLibrary()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_override = m_hadOverride;
    g_library = m_previous;
}

bool isBridgeProduct(const std::string& vendorId, const std::string& productId)
{
    if (lower(vendorId) != "10c4")
        return false;
    static const char* const products[] = {"ea60", "ea61", "ea63", "ea70", "ea71", "ea7a", "ea7b"};
    std::string p = lower(productId);
    return std::any_of(std::begin(products), std::end(products), [&](const char* x) { return p == x; });
}

std::vector<std::string> SysfsLibrary::devices()
{
    std::string base = kernelPaths().sys + "/bus/usb/devices";
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(base.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            std::string name = e->d_name;
            if (name.empty() || name[0] == '.')
                continue;
            std::string folder = base + "/" + name;
            if (isBridgeProduct(attribute(folder, "idVendor"), attribute(folder, "idProduct")))
                names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> out;
    for (auto& n : names)
        out.push_back(base + "/" + n);
    return out;
}

int SysfsLibrary::getNumDevices(uint32_t& count)
{
    count = uint32_t(devices().size());
    return SUCCESS;
}

int SysfsLibrary::open(uint32_t deviceNumber, DeviceHandle& handle)
{
    handle = 0;
    std::vector<std::string> list = devices();
    if (deviceNumber >= list.size())
        return DEVICE_NOT_FOUND;
    std::lock_guard<std::mutex> lock(m_mutex);
    handle = m_next++;
    m_open[handle] = list[deviceNumber];
    return SUCCESS;
}

int SysfsLibrary::close(DeviceHandle handle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_open.erase(handle) ? SUCCESS : INVALID_HANDLE;
}

int SysfsLibrary::getProductString(uint32_t deviceNumber, std::string& text, uint32_t options)
{
    text.clear();
    std::vector<std::string> list = devices();
    if (deviceNumber >= list.size())
        return DEVICE_NOT_FOUND;
    const std::string& folder = list[deviceNumber];
    switch (options) {
    case RETURN_SERIAL_NUMBER:
        return readAttribute(folder, "serial", text) ? SUCCESS : DEVICE_IO_FAILED;
    case RETURN_DESCRIPTION:
        return readAttribute(folder, "product", text) ? SUCCESS : DEVICE_IO_FAILED;
    case RETURN_FULL_PATH: {
        char resolved[PATH_MAX];
        text = ::realpath(folder.c_str(), resolved) ? resolved : folder;
        return SUCCESS;
    }
    default:
        return INVALID_PARAMETER;
    }
}

bool SysfsLibrary::folderOf(DeviceHandle handle, std::string& folder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_open.find(handle);
    if (it == m_open.end())
        return false;
    folder = it->second;
    return true;
}

int SysfsLibrary::getDeviceSerialNumber(DeviceHandle handle, std::string& text)
{
    text.clear();
    std::string folder;
    if (!folderOf(handle, folder))
        return INVALID_HANDLE;
    return readAttribute(folder, "serial", text) ? SUCCESS : DEVICE_IO_FAILED;
}

int SysfsLibrary::getDeviceVersion(DeviceHandle handle, uint16_t& version)
{
    version = 0;
    std::string folder;
    if (!folderOf(handle, folder))
        return INVALID_HANDLE;
    std::string bcd;
    if (!readAttribute(folder, "bcdDevice", bcd) || bcd.empty())
        return DEVICE_IO_FAILED;
    char* end = nullptr;
    unsigned long v = std::strtoul(bcd.c_str(), &end, 16);
    if (end == bcd.c_str() || v > 0xFFFF)
        return DEVICE_IO_FAILED;
    version = uint16_t(v);
    return SUCCESS;
}

}  // namespace platform::cp210x
