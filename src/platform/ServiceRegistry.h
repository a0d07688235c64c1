#pragma once
// Stand-in for the Windows service control manager: a small handle-based interface
// (open the manager, open a service, query, start, control, delete, create, enumerate)
// over a replaceable registry of services. The process uses the Linux adapter, which
// answers for the few drivers the program asks about; tests install an in-memory one.
// Results follow the Win32 calls: a handle of 0 or false means failure, and
// lastError() then holds a Win32 error code (ERROR_SERVICE_DOES_NOT_EXIST ...) and
// errno the nearest errno value.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace platform::svc {

using Handle = uintptr_t;   // 0 = none

// Access rights (Win32 values).
constexpr uint32_t GENERIC_READ = 0x80000000u;
constexpr uint32_t DELETE = 0x00010000u;
constexpr uint32_t READ_CONTROL = 0x00020000u;
constexpr uint32_t WRITE_DAC = 0x00040000u;
constexpr uint32_t WRITE_OWNER = 0x00080000u;
constexpr uint32_t GENERIC_WRITE = 0x40000000u;
constexpr uint32_t GENERIC_EXECUTE = 0x20000000u;
constexpr uint32_t GENERIC_ALL = 0x10000000u;
constexpr uint32_t STANDARD_RIGHTS_REQUIRED = 0x000F0000u;
constexpr uint32_t SC_MANAGER_CONNECT = 0x0001u;
constexpr uint32_t SC_MANAGER_CREATE_SERVICE = 0x0002u;
constexpr uint32_t SC_MANAGER_ENUMERATE_SERVICE = 0x0004u;
constexpr uint32_t SC_MANAGER_LOCK = 0x0008u;
constexpr uint32_t SC_MANAGER_QUERY_LOCK_STATUS = 0x0010u;
constexpr uint32_t SC_MANAGER_MODIFY_BOOT_CONFIG = 0x0020u;
constexpr uint32_t SC_MANAGER_ALL_ACCESS = 0xF003Fu;
constexpr uint32_t SERVICE_QUERY_CONFIG = 0x0001u;
constexpr uint32_t SERVICE_CHANGE_CONFIG = 0x0002u;
constexpr uint32_t SERVICE_QUERY_STATUS = 0x0004u;
constexpr uint32_t SERVICE_ENUMERATE_DEPENDENTS = 0x0008u;
constexpr uint32_t SERVICE_START = 0x0010u;
constexpr uint32_t SERVICE_STOP = 0x0020u;
constexpr uint32_t SERVICE_PAUSE_CONTINUE = 0x0040u;
constexpr uint32_t SERVICE_INTERROGATE = 0x0080u;
constexpr uint32_t SERVICE_USER_DEFINED_CONTROL = 0x0100u;
constexpr uint32_t SERVICE_ALL_ACCESS = 0xF01FFu;

// Service types, start types, error control.
constexpr uint32_t SERVICE_KERNEL_DRIVER = 0x01u;
constexpr uint32_t SERVICE_FILE_SYSTEM_DRIVER = 0x02u;
constexpr uint32_t SERVICE_DRIVER = 0x0Bu;
constexpr uint32_t SERVICE_WIN32_OWN_PROCESS = 0x10u;
constexpr uint32_t SERVICE_WIN32_SHARE_PROCESS = 0x20u;
constexpr uint32_t SERVICE_WIN32 = 0x30u;
constexpr uint32_t SERVICE_AUTO_START = 2;
constexpr uint32_t SERVICE_DEMAND_START = 3;
constexpr uint32_t SERVICE_ERROR_NORMAL = 1;

// Service states and the state filter of enumerate.
constexpr uint32_t SERVICE_STOPPED = 1;
constexpr uint32_t SERVICE_START_PENDING = 2;
constexpr uint32_t SERVICE_STOP_PENDING = 3;
constexpr uint32_t SERVICE_RUNNING = 4;
constexpr uint32_t SERVICE_PAUSED = 7;
constexpr uint32_t SERVICE_ACTIVE = 1;
constexpr uint32_t SERVICE_INACTIVE = 2;
constexpr uint32_t SERVICE_STATE_ALL = 3;

// Control codes.
constexpr uint32_t SERVICE_CONTROL_STOP = 1;
constexpr uint32_t SERVICE_CONTROL_PAUSE = 2;
constexpr uint32_t SERVICE_CONTROL_CONTINUE = 3;
constexpr uint32_t SERVICE_CONTROL_INTERROGATE = 4;

// Error codes (Win32 values).
constexpr uint32_t ERROR_OK = 0;
constexpr uint32_t ERROR_ACCESS_DENIED = 5;
constexpr uint32_t ERROR_INVALID_HANDLE = 6;
constexpr uint32_t ERROR_NOT_SUPPORTED = 50;
constexpr uint32_t ERROR_DEV_NOT_EXIST = 55;
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t ERROR_INVALID_NAME = 123;
constexpr uint32_t ERROR_MORE_DATA = 234;
constexpr uint32_t ERROR_SERVICE_REQUEST_TIMEOUT = 1053;
constexpr uint32_t ERROR_SERVICE_ALREADY_RUNNING = 1056;
constexpr uint32_t ERROR_SERVICE_DOES_NOT_EXIST = 1060;
constexpr uint32_t ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061;
constexpr uint32_t ERROR_SERVICE_NOT_ACTIVE = 1062;
constexpr uint32_t ERROR_SERVICE_MARKED_FOR_DELETE = 1072;
constexpr uint32_t ERROR_SERVICE_EXISTS = 1073;
constexpr uint32_t ERROR_DATABASE_DOES_NOT_EXIST = 1065;
constexpr uint32_t RPC_S_SERVER_UNAVAILABLE = 1722;

// Bytes one enumerated entry takes in the caller's block: the fixed part of a 32-bit
// ENUM_SERVICE_STATUSA (two pointers and a 28-byte status) plus both names with their NUL.
constexpr uint32_t ENUM_ENTRY_FIXED_BYTES = 36;

struct Status {
    uint32_t type = 0;
    uint32_t state = 0;
};

struct Config {
    std::string name;
    std::string displayName;
    uint32_t type = SERVICE_KERNEL_DRIVER;
    uint32_t startType = SERVICE_DEMAND_START;
    uint32_t errorControl = SERVICE_ERROR_NORMAL;
    std::string binaryPath;
    std::string loadOrderGroup;
    uint32_t tagId = 0;
    std::string dependencies;
    std::string serviceStartName;
    std::string password;
};

struct Entry {
    std::string name;
    std::string displayName;
    Status status;
};

// What a registry of services has to answer. Each operation returns ERROR_OK or a
// Win32 error code; the handle layer above checks access rights and keeps the handles.
class Registry {
public:
    virtual ~Registry() = default;
    // May the manager be opened with this (already mapped) access?
    virtual uint32_t openManager(uint32_t access) = 0;
    // May the named service be opened with this access? Fills its status.
    virtual uint32_t openService(const std::string& name, uint32_t access, Status& status) = 0;
    virtual uint32_t query(const std::string& name, Status& status) = 0;
    virtual uint32_t start(const std::string& name, const std::vector<std::string>& args) = 0;
    virtual uint32_t control(const std::string& name, uint32_t code, Status& status) = 0;
    virtual uint32_t remove(const std::string& name) = 0;
    virtual uint32_t setDescription(const std::string& name, const std::string& text) = 0;
    virtual uint32_t create(const Config& config) = 0;
    // Every service, in the registry's order.
    virtual std::vector<Entry> list() = 0;
    // The folder where kernel driver files are placed before they are registered; ""
    // when drivers come with the system and no file is to be placed (Linux).
    virtual std::string driverFolder() { return ""; }
};

// The operations, declared in a class that implements Registry.
#define SERVICE_REGISTRY_OPERATIONS                                                               \
    uint32_t openManager(uint32_t access) override;                                               \
    uint32_t openService(const std::string& name, uint32_t access, Status& status) override;      \
    uint32_t query(const std::string& name, Status& status) override;                             \
    uint32_t start(const std::string& name, const std::vector<std::string>& args) override;       \
    uint32_t control(const std::string& name, uint32_t code, Status& status) override;            \
    uint32_t remove(const std::string& name) override;                                            \
    uint32_t setDescription(const std::string& name, const std::string& text) override;           \
    uint32_t create(const Config& config) override;                                               \
    std::vector<Entry> list() override;

// The registry the handle layer uses: the one installed by setRegistry, else the Linux
// adapter. Pass nullptr to go back to the Linux adapter.
Registry& registry();
void setRegistry(Registry* registry);

// Installs a registry for the lifetime of the object (tests).
class ScopedRegistry {
public:
    explicit ScopedRegistry(Registry& r) : m_previous(current()) { setRegistry(&r); }
    ~ScopedRegistry() { setRegistry(m_previous); }
    ScopedRegistry(const ScopedRegistry&) = delete;
    ScopedRegistry& operator=(const ScopedRegistry&) = delete;
private:
    static Registry* current();
    Registry* m_previous;
};

// The handle layer (the calls the service classes make). A failed call also leaves the
// matching errno value in errno (toErrno), which is what the rest of the program reads
// as "the last error" and turns into a system text.
uint32_t lastError();   // Win32 code of the calling thread's last failed call
void setLastError(uint32_t code);
int toErrno(uint32_t code);

Handle openManager(const std::string& machine, const std::string& database, uint32_t access);
Handle openService(Handle manager, const std::string& name, uint32_t access);
bool closeHandle(Handle handle);
bool queryStatus(Handle service, Status& status);
bool startService(Handle service, const std::vector<std::string>& args);
bool controlService(Handle service, uint32_t code, Status& status);
bool deleteService(Handle service);
bool setDescription(Handle service, const std::string& text);
Handle createService(Handle manager, const Config& config, uint32_t access);
// The registry's folder for driver files ("" when none is used).
std::string driverFolder();
// Lists services of the type and state filter as far as bufferBytes holds them, from
// resume on. False with ERROR_MORE_DATA when entries are left: bytesNeeded then tells
// the size that the remaining entries need, and resume points after the ones returned.
bool enumServices(Handle manager, uint32_t type, uint32_t state, uint32_t bufferBytes,
                  uint32_t& bytesNeeded, uint32_t& resume, std::vector<std::string>& names);

// Access that a generic right stands for (GENERIC_READ on the manager or on a service).
uint32_t mapManagerAccess(uint32_t access);
uint32_t mapServiceAccess(uint32_t access);

// In-memory registry for tests: services added by hand or created through the handle
// layer; stopping a service marked for deletion removes it, as Windows does.
class MemoryRegistry : public Registry {
public:
    struct Record {
        Config config;
        Status status;
        std::string description;
        bool markedForDelete = false;
        uint32_t startError = ERROR_OK;   // a start fails with this when set
    };

    // Adds (or replaces) a service in the given state.
    void add(const std::string& name, uint32_t type, uint32_t state);
    bool has(const std::string& name) const;
    Record* find(const std::string& name);
    // Without administrator rights only reading access is granted (ERROR_ACCESS_DENIED).
    void setAdministrator(bool admin) { m_admin = admin; }
    // When set, every open of the manager fails with this code.
    void setManagerError(uint32_t code) { m_managerError = code; }
    // Every access asked of the manager and of services, in order ("scm:<hex>", "<name>:<hex>").
    const std::vector<std::string>& accessLog() const { return m_log; }
    void clearLog() { m_log.clear(); }
    void setDriverFolder(const std::string& folder) { m_driverFolder = folder; }
    std::string driverFolder() override { return m_driverFolder; }

    SERVICE_REGISTRY_OPERATIONS

private:
    Record* lookup(const std::string& name);
    std::vector<std::pair<std::string, Record>> m_services;   // insertion order
    std::vector<std::string> m_log;
    std::string m_driverFolder;
    bool m_admin = true;
    uint32_t m_managerError = ERROR_OK;
    mutable std::mutex m_mutex;
};

// The Linux adapter: answers for the services the program asks about.
// "giveio" (the port driver) is installed and running while a parallel port device
// /dev/parport<N> exists and can be opened (ppdev grants port access per open).
// "silabser", "silabenm", "slabbus" and "slabser" (the USB bridge's drivers) are
// installed when the kernel's cp210x driver is available (built in, or a module of the
// running kernel) and running while it is loaded. Nothing can be created, started,
// stopped or deleted here; those calls fail with a Win32 code that says why.
class LinuxRegistry : public Registry {
public:
    SERVICE_REGISTRY_OPERATIONS

    static bool isBridgeService(const std::string& name);
};

}  // namespace platform::svc
