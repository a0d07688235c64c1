#pragma once
// Stand-in for the USB bridge maker's manufacturing library. That library does not exist
// on Linux; this one answers its questions from sysfs: the CP210x devices are the USB
// devices with vendor 10c4 and a CP210x product id, found under sys/bus/usb/devices
// (sorted by name, which gives the device numbers), with their product, serial and
// bcdDevice attributes. Writing to a bridge (serial number, product string, version) and
// resetting it are not offered: those functions are missing, as a missing export would be.
// Tests install a library of their own, or none at all.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace platform::cp210x {

// Status codes of the library.
constexpr int SUCCESS = 0x00;
constexpr int INVALID_HANDLE = 0x01;
constexpr int INVALID_PARAMETER = 0x02;
constexpr int DEVICE_IO_FAILED = 0x03;
constexpr int FUNCTION_NOT_SUPPORTED = 0x04;
constexpr int DEVICE_NOT_FOUND = 0xFF;
// Not a status of the library: the function is not there at all.
constexpr int FUNCTION_MISSING = -1;

// Options of getProductString.
constexpr uint32_t RETURN_SERIAL_NUMBER = 0x00;
constexpr uint32_t RETURN_DESCRIPTION = 0x01;
constexpr uint32_t RETURN_FULL_PATH = 0x02;

using DeviceHandle = uintptr_t;   // 0 = none

class Library {
public:
    virtual ~Library() = default;
    virtual int getNumDevices(uint32_t& count) = 0;
    virtual int open(uint32_t deviceNumber, DeviceHandle& handle) = 0;
    virtual int close(DeviceHandle handle) = 0;
    virtual int getProductString(uint32_t deviceNumber, std::string& text, uint32_t options) = 0;
    virtual int getDeviceSerialNumber(DeviceHandle handle, std::string& text) = 0;
    virtual int getDeviceVersion(DeviceHandle handle, uint16_t& version) = 0;
    virtual int setSerialNumber(DeviceHandle, const std::string&) { return FUNCTION_MISSING; }
    virtual int setProductString(DeviceHandle, const std::string&) { return FUNCTION_MISSING; }
    virtual int setDeviceVersion(DeviceHandle, uint16_t) { return FUNCTION_MISSING; }
    virtual int reset(DeviceHandle) { return FUNCTION_MISSING; }
};

// Loads the library (the path is what the program would load; the sysfs library needs
// none). nullptr when there is no library.
Library* load(const std::string& path);
void unload(Library* library);

// Replaces what load returns: a library of the test's own, or nullptr for "not there".
class ScopedLibrary {
public:
    explicit ScopedLibrary(Library* library);
    ~ScopedLibrary();
    ScopedLibrary(const ScopedLibrary&) = delete;
    ScopedLibrary& operator=(const ScopedLibrary&) = delete;
private:
    bool m_hadOverride;
    Library* m_previous;
};

// The product ids of the CP210x family under vendor 10c4.
bool isBridgeProduct(const std::string& vendorId, const std::string& productId);

// The sysfs library.
class SysfsLibrary : public Library {
public:
    int getNumDevices(uint32_t& count) override;
    int open(uint32_t deviceNumber, DeviceHandle& handle) override;
    int close(DeviceHandle handle) override;
    int getProductString(uint32_t deviceNumber, std::string& text, uint32_t options) override;
    int getDeviceSerialNumber(DeviceHandle handle, std::string& text) override;
    int getDeviceVersion(DeviceHandle handle, uint16_t& version) override;

    // The sysfs folders of the bridges present, in device-number order.
    static std::vector<std::string> devices();

private:
    std::mutex m_mutex;
    // The device folder of an open handle; false for a handle that is not open.
    bool folderOf(DeviceHandle handle, std::string& folder);

    std::map<DeviceHandle, std::string> m_open;   // handle -> device folder
    DeviceHandle m_next = 1;
};

}  // namespace platform::cp210x
