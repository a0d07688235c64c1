/*
 * Turns numbered handles into permission-checked calls on a swappable service registry, and
 * supplies two such registries. Opening or creating stores a record with the name and expanded
 * rights under a new number; later calls look the record up, test the needed right and pass on
 * just the name, so an open handle does not keep a service alive. Registry errors come back as
 * codes, which fail stores per thread and mirrors into errno. A manager handle is needed before a
 * service can be opened, created or listed. g_mutex guards the handle table and the installed
 * registry, and is not held while registry operations run.
 */
#include "ServiceRegistry.h"

#include "KernelPaths.h"

#include <cerrno>
#include <cstdio>

namespace platform::svc {

namespace {

// What one open handle stands for. The rights are fixed when it is opened, so later calls are
// judged by what was asked for then.
struct HandleInfo {
    bool manager = false;
    std::string name;       // service handles
    uint32_t access = 0;    // mapped rights
};

// Guards g_handles, g_nextHandle and g_installed. It is not recursive, so code holding it must not
// call registry(), addHandle or findHandle.
std::mutex g_mutex;
std::map<Handle, HandleInfo> g_handles;
// Starts above 0, the failure value, and rises by 4 for each handle: 0x1000, 0x1004, 0x1008.
// Closed numbers are not handed out again, so a stale handle does not reach a newer record.
Handle g_nextHandle = 0x1000;
Registry* g_installed = nullptr;
// Each thread has its own code, so a failure on one thread does not overwrite what another is
// about to read.
thread_local uint32_t t_lastError = 0;

// Returns false so that callers can write return fail(code), or err == ERROR_OK || fail(err),
// which leaves the last error untouched on success.
bool fail(uint32_t code)
{
    t_lastError = code;
    errno = toErrno(code);
    return false;
}

Handle addHandle(HandleInfo info)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Handle h = g_nextHandle;
    g_nextHandle += 4;
    g_handles[h] = std::move(info);
    return h;
}

// The handle's record, when it is one of the wanted kind.
bool findHandle(Handle h, bool manager, HandleInfo& out)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_handles.find(h);
    // A manager handle passed where a service handle is wanted counts as unknown, and the other
    // way round.
    if (it == g_handles.end() || it->second.manager != manager)
        return false;
    // Copied out so that the caller can go on without the lock, even if another thread closes the
    // handle meanwhile.
    out = it->second;
    return true;
}

// Looks up a service handle and tests that it carries the right; sets the last error.
bool serviceWith(Handle h, uint32_t right, HandleInfo& out)
{
    if (!findHandle(h, false, out))
        return fail(ERROR_INVALID_HANDLE);
    // Every bit of right must be present, not just one of them.
    if ((out.access & right) != right)
        return fail(ERROR_ACCESS_DENIED);
    return true;
}

// Picks the right a handle must carry for a control code. Codes not listed here need
// SERVICE_USER_DEFINED_CONTROL; whether such a code is valid is left to the registry.
uint32_t controlRight(uint32_t code)
{
    switch (code) {
    case SERVICE_CONTROL_STOP: return SERVICE_STOP;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE: return SERVICE_PAUSE_CONTINUE;
    case SERVICE_CONTROL_INTERROGATE: return SERVICE_INTERROGATE;
    default: return SERVICE_USER_DEFINED_CONTROL;
    }
}

bool typeMatches(uint32_t filter, uint32_t type)
{
    // One shared bit is enough: the filter SERVICE_DRIVER (0x0B) accepts a kernel driver (0x01)
    // but not an own-process service (0x10).
    return (filter & type) != 0;
}

bool stateMatches(uint32_t filter, uint32_t state)
{
    // Anything but SERVICE_STOPPED counts as active, including paused and the two pending states.
    bool stopped = state == SERVICE_STOPPED;
    switch (filter) {
    case SERVICE_ACTIVE: return !stopped;
    case SERVICE_INACTIVE: return stopped;
    default: return true;
    }
}

// Both names are counted with their NUL: "giveio" shown as "giveio" takes 36 + 7 + 7 = 50 bytes.
uint32_t entryBytes(const Entry& e)
{
    return ENUM_ENTRY_FIXED_BYTES + uint32_t(e.name.size() + 1 + e.displayName.size() + 1);
}

}  // namespace

Registry& registry()
{
    // Built on the first call and kept until the process ends, so the returned reference to it
    // stays valid.
    static LinuxRegistry linuxRegistry;
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_installed ? *g_installed : linuxRegistry;
}

// Only the pointer is stored, so the installed registry must outlive its use here; ownership stays
// with the caller.
void setRegistry(Registry* r)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_installed = r;
}

Registry* ScopedRegistry::current()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_installed;
}

uint32_t lastError() { return t_lastError; }
void setLastError(uint32_t code) { t_lastError = code; }

// Several codes can share one errno value, so the way back is not unique; codes without an entry
// become EIO.
int toErrno(uint32_t code)
{
    switch (code) {
    case ERROR_OK: return 0;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_NOT_SUPPORTED: return EOPNOTSUPP;
    case ERROR_DEV_NOT_EXIST: return ENODEV;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_NAME: return EINVAL;
    case ERROR_MORE_DATA: return EOVERFLOW;
    case ERROR_SERVICE_REQUEST_TIMEOUT: return ETIMEDOUT;
    case ERROR_SERVICE_ALREADY_RUNNING: return EALREADY;
    case ERROR_SERVICE_DOES_NOT_EXIST:
    case ERROR_DATABASE_DOES_NOT_EXIST: return ENOENT;
    case ERROR_SERVICE_NOT_ACTIVE: return ESRCH;
    case ERROR_SERVICE_CANNOT_ACCEPT_CTRL:
    case ERROR_SERVICE_MARKED_FOR_DELETE: return EBUSY;
    case ERROR_SERVICE_EXISTS: return EEXIST;
    case RPC_S_SERVER_UNAVAILABLE: return EHOSTUNREACH;
    default: return EIO;
    }
}

// Replaces generic rights by the specific ones they stand for. GENERIC_READ, for example, becomes
// 0x20000 + 0x4 + 0x10 = 0x20014.
uint32_t mapManagerAccess(uint32_t access)
{
    // Clears the top four bits, which hold the generic rights, and keeps specific rights that were
    // asked for directly.
    uint32_t out = access & 0x0FFFFFFFu;
    if (access & GENERIC_READ)
        out |= READ_CONTROL | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS;
    if (access & GENERIC_WRITE)
        out |= READ_CONTROL | SC_MANAGER_CREATE_SERVICE | SC_MANAGER_MODIFY_BOOT_CONFIG;
    if (access & GENERIC_EXECUTE)
        out |= READ_CONTROL | SC_MANAGER_CONNECT | SC_MANAGER_LOCK;
    if (access & GENERIC_ALL)
        out |= SC_MANAGER_ALL_ACCESS;
    return out;
}

// Same scheme as mapManagerAccess, with the service rights: GENERIC_EXECUTE becomes 0x20000 + 0x10
// + 0x20 + 0x40 + 0x100 = 0x20170. The result is what serviceWith tests later.
uint32_t mapServiceAccess(uint32_t access)
{
    uint32_t out = access & 0x0FFFFFFFu;
    if (access & GENERIC_READ)
        out |= READ_CONTROL | SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_INTERROGATE
             | SERVICE_ENUMERATE_DEPENDENTS;
    if (access & GENERIC_WRITE)
        out |= READ_CONTROL | SERVICE_CHANGE_CONFIG;
    if (access & GENERIC_EXECUTE)
        out |= READ_CONTROL | SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE
             | SERVICE_USER_DEFINED_CONTROL;
    if (access & GENERIC_ALL)
        out |= SERVICE_ALL_ACCESS;
    return out;
}

Handle openManager(const std::string& machine, const std::string& database, uint32_t access)
{
    // Only this machine is served: an empty name or one of the two spellings of localhost. The
    // comparison is case-sensitive.
    if (!machine.empty() && machine != "localhost" && machine != "\\\\localhost") {
        fail(RPC_S_SERVER_UNAVAILABLE);
        return 0;
    }
    if (!database.empty() && database != "ServicesActive") {
        fail(ERROR_DATABASE_DOES_NOT_EXIST);
        return 0;
    }
    // Connecting is implied by opening, so that right is added even when the caller asks for 0.
    uint32_t mapped = mapManagerAccess(access) | SC_MANAGER_CONNECT;
    uint32_t err = registry().openManager(mapped);
    if (err != ERROR_OK) {
        fail(err);
        return 0;
    }
    t_lastError = ERROR_OK;
    return addHandle(HandleInfo{true, "", mapped});
}

Handle openService(Handle manager, const std::string& name, uint32_t access)
{
    HandleInfo m;
    if (!findHandle(manager, true, m)) {
        fail(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (name.empty()) {
        fail(ERROR_INVALID_NAME);
        return 0;
    }
    // The manager handle only has to exist; whether these rights are granted is the registry's
    // decision.
    uint32_t mapped = mapServiceAccess(access);
    // The registry's interface fills in a status, which is not needed here; callers get theirs
    // from queryStatus.
    Status st;
    uint32_t err = registry().openService(name, mapped, st);
    if (err != ERROR_OK) {
        fail(err);
        return 0;
    }
    t_lastError = ERROR_OK;
    return addHandle(HandleInfo{false, name, mapped});
}

bool closeHandle(Handle handle)
{
    // The lock stays held across fail, which is fine because fail touches only t_lastError and
    // errno.
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_handles.erase(handle) == 0)
        return fail(ERROR_INVALID_HANDLE);
    return true;
}

bool queryStatus(Handle service, Status& status)
{
    HandleInfo s;
    if (!serviceWith(service, SERVICE_QUERY_STATUS, s))
        return false;
    // The name is looked up afresh on each call, so a handle to a service removed meanwhile gets
    // the registry's error.
    uint32_t err = registry().query(s.name, status);
    return err == ERROR_OK || fail(err);
}

bool startService(Handle service, const std::vector<std::string>& args)
{
    HandleInfo s;
    if (!serviceWith(service, SERVICE_START, s))
        return false;
    uint32_t err = registry().start(s.name, args);
    return err == ERROR_OK || fail(err);
}

bool controlService(Handle service, uint32_t code, Status& status)
{
    HandleInfo s;
    // The right depends on the code: a handle opened with SERVICE_STOP alone can stop the service
    // but not pause it.
    if (!serviceWith(service, controlRight(code), s))
        return false;
    uint32_t err = registry().control(s.name, code, status);
    return err == ERROR_OK || fail(err);
}

bool deleteService(Handle service)
{
    HandleInfo s;
    if (!serviceWith(service, DELETE, s))
        return false;
    // Removes the service, not the handle; the caller still has to call closeHandle.
    uint32_t err = registry().remove(s.name);
    return err == ERROR_OK || fail(err);
}

bool setDescription(Handle service, const std::string& text)
{
    HandleInfo s;
    if (!serviceWith(service, SERVICE_CHANGE_CONFIG, s))
        return false;
    uint32_t err = registry().setDescription(s.name, text);
    return err == ERROR_OK || fail(err);
}

Handle createService(Handle manager, const Config& config, uint32_t access)
{
    HandleInfo m;
    if (!findHandle(manager, true, m)) {
        fail(ERROR_INVALID_HANDLE);
        return 0;
    }
    // Checked on the handle itself: a manager opened for enumeration alone cannot create, whatever
    // the registry would allow.
    if ((m.access & SC_MANAGER_CREATE_SERVICE) == 0) {
        fail(ERROR_ACCESS_DENIED);
        return 0;
    }
    // Slashes and backslashes are refused here, so no registry has to deal with names that look
    // like paths.
    if (config.name.empty() || config.name.find_first_of("/\\") != std::string::npos) {
        fail(ERROR_INVALID_NAME);
        return 0;
    }
    uint32_t err = registry().create(config);
    if (err != ERROR_OK) {
        fail(err);
        return 0;
    }
    t_lastError = ERROR_OK;
    // The new handle carries just the rights asked for; creating a service does not by itself
    // allow starting or deleting it.
    return addHandle(HandleInfo{false, config.name, mapServiceAccess(access)});
}

std::string driverFolder()
{
    return registry().driverFolder();
}

bool enumServices(Handle manager, uint32_t type, uint32_t state, uint32_t bufferBytes,
                  uint32_t& bytesNeeded, uint32_t& resume, std::vector<std::string>& names)
{
    // Cleared before the checks, so every failure other than ERROR_MORE_DATA leaves 0 here.
    bytesNeeded = 0;
    HandleInfo m;
    if (!findHandle(manager, true, m))
        return fail(ERROR_INVALID_HANDLE);
    if ((m.access & SC_MANAGER_ENUMERATE_SERVICE) == 0)
        return fail(ERROR_ACCESS_DENIED);
    // The type filter needs at least one driver or Win32 bit, and the state filter must be 1, 2 or
    // 3.
    if ((type & (SERVICE_DRIVER | SERVICE_WIN32)) == 0 || state < SERVICE_ACTIVE || state > SERVICE_STATE_ALL)
        return fail(ERROR_INVALID_PARAMETER);

    std::vector<Entry> matching;
    for (Entry& e : registry().list()) {
        if (typeMatches(type, e.status.type) && stateMatches(state, e.status.state))
            matching.push_back(std::move(e));
    }
    uint32_t used = 0;
    // resume indexes the filtered list, which is rebuilt on each call, so a continued listing must
    // keep the same filters, and changes to the services in between can shift entries.
    size_t i = resume;
    for (; i < matching.size(); ++i) {
        uint32_t need = entryBytes(matching[i]);
        // Stops at the first entry that does not fit, even if a later one would, so that a single
        // index can mark where to go on. With entries of 50 and 54 bytes and a buffer of 100, only
        // the first is returned, as 104 exceeds 100.
        if (used + need > bufferBytes)
            break;
        used += need;
        // Names are appended, so a caller can gather several rounds in one vector.
        names.push_back(matching[i].name);
    }
    // Nothing is left, which also covers an empty match and a resume past the end; resume goes
    // back to 0 for a new listing.
    if (i >= matching.size()) {
        resume = 0;
        t_lastError = ERROR_OK;
        return true;
    }
    resume = uint32_t(i);
    // Counts only the entries not returned. If sizes 54, 54, 52 and 52 remain, bytesNeeded becomes
    // 212.
    for (; i < matching.size(); ++i)
        bytesNeeded += entryBytes(matching[i]);
    return fail(ERROR_MORE_DATA);
}

// ---- in-memory registry ----

MemoryRegistry::Record* MemoryRegistry::lookup(const std::string& name)
{
    // Takes no lock itself; callers inside the class hold m_mutex, and taking it again here would
    // deadlock.
    for (auto& s : m_services) {
        if (s.first == name)
            return &s.second;
    }
    return nullptr;
}

void MemoryRegistry::add(const std::string& name, uint32_t type, uint32_t state)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Record r;
    r.config.name = name;
    r.config.displayName = name;
    r.config.type = type;
    r.status = Status{type, state};
    // Replacing keeps the service's place in the list but resets its description, deletion mark
    // and start error.
    if (Record* old = lookup(name))
        *old = r;
    else
        m_services.emplace_back(name, r);
}

bool MemoryRegistry::has(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& s : m_services) {
        if (s.first == name)
            return true;
    }
    return false;
}

MemoryRegistry::Record* MemoryRegistry::find(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The pointer leads into m_services, so it is good only until a service is added or removed.
    return lookup(name);
}

// Makes one log entry with the rights in upper-case hex and no prefix: "scm" and 0x20015 give
// "scm:20015".
static std::string accessText(const std::string& who, uint32_t access)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", access);
    return who + ":" + buf;
}

uint32_t MemoryRegistry::openManager(uint32_t access)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Logged before any check, so refused attempts show up in the log too.
    m_log.push_back(accessText("scm", access));
    if (m_managerError != ERROR_OK)
        return m_managerError;
    // Works on mapped rights, so GENERIC_EXECUTE is refused as well: it includes SC_MANAGER_LOCK.
    if (!m_admin && (access & (SC_MANAGER_CREATE_SERVICE | SC_MANAGER_LOCK | SC_MANAGER_MODIFY_BOOT_CONFIG)))
        return ERROR_ACCESS_DENIED;
    return ERROR_OK;
}

uint32_t MemoryRegistry::openService(const std::string& name, uint32_t access, Status& status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.push_back(accessText(name, access));
    Record* r = lookup(name);
    if (!r)
        return ERROR_SERVICE_DOES_NOT_EXIST;
    // Rights that change a service or its state. Those GENERIC_READ maps to are not among them, so
    // reading stays possible without administrator rights.
    const uint32_t adminRights = SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE
                               | SERVICE_USER_DEFINED_CONTROL | SERVICE_CHANGE_CONFIG | DELETE
                               | WRITE_DAC | WRITE_OWNER;
    if (!m_admin && (access & adminRights))
        return ERROR_ACCESS_DENIED;
    status = r->status;
    return ERROR_OK;
}

uint32_t MemoryRegistry::query(const std::string& name, Status& status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Record* r = lookup(name);
    if (!r)
        return ERROR_SERVICE_DOES_NOT_EXIST;
    status = r->status;
    return ERROR_OK;
}

uint32_t MemoryRegistry::start(const std::string& name, const std::vector<std::string>&)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Record* r = lookup(name);
    if (!r)
        return ERROR_SERVICE_DOES_NOT_EXIST;
    if (r->markedForDelete)
        return ERROR_SERVICE_MARKED_FOR_DELETE;
    // A paused service also counts as running here; it is resumed with the continue control, not
    // with a start.
    if (r->status.state != SERVICE_STOPPED)
        return ERROR_SERVICE_ALREADY_RUNNING;
    // The state stays SERVICE_STOPPED, so the start can be tried again once startError is cleared.
    if (r->startError != ERROR_OK)
        return r->startError;
    r->status.state = SERVICE_RUNNING;
    return ERROR_OK;
}

uint32_t MemoryRegistry::control(const std::string& name, uint32_t code, Status& status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Record* r = lookup(name);
    if (!r)
        return ERROR_SERVICE_DOES_NOT_EXIST;
    // Comes before the code is examined, so even interrogating a stopped service fails, and status
    // is left as it was.
    if (r->status.state == SERVICE_STOPPED)
        return ERROR_SERVICE_NOT_ACTIVE;
    switch (code) {
    case SERVICE_CONTROL_STOP:
        r->status.state = SERVICE_STOPPED;
        // Copied before the erase below, which destroys the record that r points to.
        status = r->status;
        if (r->markedForDelete) {
            for (auto it = m_services.begin(); it != m_services.end(); ++it) {
                if (it->first == name) {
                    m_services.erase(it);
                    break;
                }
            }
        }
        return ERROR_OK;
    case SERVICE_CONTROL_PAUSE:
        r->status.state = SERVICE_PAUSED;
        break;
    case SERVICE_CONTROL_CONTINUE:
        r->status.state = SERVICE_RUNNING;
        break;
    case SERVICE_CONTROL_INTERROGATE:
        break;
    default:
        // Codes 128 to 255 are the user-defined range; they are accepted and change nothing.
        if (code < 128 || code > 255)
            return ERROR_INVALID_PARAMETER;
        break;
    }
    status = r->status;
    return ERROR_OK;
}

uint32_t MemoryRegistry::remove(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_services.begin(); it != m_services.end(); ++it) {
        if (it->first != name)
            continue;
        // Reached only by a second removal of a service that has not stopped since the first one.
        if (it->second.markedForDelete)
            return ERROR_SERVICE_MARKED_FOR_DELETE;
        // A running service stays until it stops; a stopped one goes at once.
        if (it->second.status.state == SERVICE_STOPPED)
            m_services.erase(it);
        else
            it->second.markedForDelete = true;
        return ERROR_OK;
    }
    return ERROR_SERVICE_DOES_NOT_EXIST;
}

uint32_t MemoryRegistry::setDescription(const std::string& name, const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Record* r = lookup(name);
    if (!r)
        return ERROR_SERVICE_DOES_NOT_EXIST;
    r->description = text;
    return ERROR_OK;
}

uint32_t MemoryRegistry::create(const Config& config)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A service waiting for deletion still holds its name, so creating it again fails until it has
    // stopped.
    if (Record* r = lookup(config.name))
        return r->markedForDelete ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS;
    Record r;
    r.config = config;
    // An empty display name falls back to the service name, so list has a text to show.
    if (r.config.displayName.empty())
        r.config.displayName = config.name;
    // A new service begins stopped whatever its start type; start has to be called to run it.
    r.status = Status{config.type, SERVICE_STOPPED};
    m_services.emplace_back(config.name, r);
    return ERROR_OK;
}

std::vector<Entry> MemoryRegistry::list()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Entry> out;
    for (auto& s : m_services)
        out.push_back(Entry{s.first, s.second.config.displayName, s.second.status});
    return out;
}

// ---- Linux adapter ----

namespace {

// All four names are answered from the state of the one kernel driver named below, so they appear,
// run and stop together.
const char* const kBridgeServices[] = {"silabser", "silabenm", "slabbus", "slabser"};
const char* const kBridgeDriver = "cp210x";

// The state of a service we answer for; ERROR_SERVICE_DOES_NOT_EXIST for the others.
uint32_t linuxStatus(const std::string& name, Status& status)
{
    // Set before the name is checked, so the type is filled in even when the service turns out not
    // to exist.
    status.type = SERVICE_KERNEL_DRIVER;
    // Has no stopped state: it is either running or not there.
    if (name == "giveio") {
        if (!canOpenParport())
            return ERROR_SERVICE_DOES_NOT_EXIST;
        status.state = SERVICE_RUNNING;
        return ERROR_OK;
    }
    if (LinuxRegistry::isBridgeService(name)) {
        if (!isKernelDriverAvailable(kBridgeDriver))
            return ERROR_SERVICE_DOES_NOT_EXIST;
        // Available but not loaded is reported as stopped, so start then answers
        // ERROR_NOT_SUPPORTED rather than saying the service is missing.
        status.state = isKernelDriverLoaded(kBridgeDriver) ? SERVICE_RUNNING : SERVICE_STOPPED;
        return ERROR_OK;
    }
    return ERROR_SERVICE_DOES_NOT_EXIST;
}

}  // namespace

bool LinuxRegistry::isBridgeService(const std::string& name)
{
    for (const char* s : kBridgeServices) {
        if (name == s)
            return true;
    }
    return false;
}

uint32_t LinuxRegistry::openManager(uint32_t) { return ERROR_OK; }

uint32_t LinuxRegistry::openService(const std::string& name, uint32_t, Status& status)
{
    // The requested rights are ignored, so opening succeeds for any existing service; operations
    // that would change it fail when they are called.
    return linuxStatus(name, status);
}

uint32_t LinuxRegistry::query(const std::string& name, Status& status)
{
    return linuxStatus(name, status);
}

uint32_t LinuxRegistry::start(const std::string& name, const std::vector<std::string>&)
{
    Status st;
    uint32_t err = linuxStatus(name, st);
    if (err != ERROR_OK)
        return err;
    // Loading a kernel module is the system administrator's business, not ours.
    return st.state == SERVICE_RUNNING ? ERROR_SERVICE_ALREADY_RUNNING : ERROR_NOT_SUPPORTED;
}

uint32_t LinuxRegistry::control(const std::string& name, uint32_t code, Status& status)
{
    // Fills status first, so the caller has the current state even when the control itself is
    // refused.
    uint32_t err = linuxStatus(name, status);
    if (err != ERROR_OK)
        return err;
    // Mirrors the in-memory registry's order: a stopped service answers not active for every code.
    if (status.state != SERVICE_RUNNING)
        return ERROR_SERVICE_NOT_ACTIVE;
    return code == SERVICE_CONTROL_INTERROGATE ? ERROR_OK : ERROR_NOT_SUPPORTED;
}

uint32_t LinuxRegistry::remove(const std::string& name)
{
    Status st;
    uint32_t err = linuxStatus(name, st);
    return err != ERROR_OK ? err : ERROR_NOT_SUPPORTED;
}

uint32_t LinuxRegistry::setDescription(const std::string& name, const std::string&)
{
    Status st;
    uint32_t err = linuxStatus(name, st);
    return err != ERROR_OK ? err : ERROR_NOT_SUPPORTED;
}

uint32_t LinuxRegistry::create(const Config& config)
{
    Status st;
    // Tested first, so a driver that is already usable reports ERROR_SERVICE_EXISTS, which a
    // caller can treat as installed.
    if (linuxStatus(config.name, st) == ERROR_OK)
        return ERROR_SERVICE_EXISTS;
    if (config.name == "giveio") {
        // Port access comes from the kernel's ppdev driver: without a parallel port
        // device there is nothing to install; one we may not open needs its rights.
        return parportDevices().empty() ? ERROR_DEV_NOT_EXIST : ERROR_ACCESS_DENIED;
    }
    return ERROR_NOT_SUPPORTED;
}

std::vector<Entry> LinuxRegistry::list()
{
    std::vector<Entry> out;
    Status st;
    // The order is fixed, giveio first and then the bridge names as in kBridgeServices, which
    // keeps a resume index meaningful while the drivers' availability does not change.
    if (linuxStatus("giveio", st) == ERROR_OK)
        out.push_back(Entry{"giveio", "giveio", st});
    for (const char* name : kBridgeServices) {
        if (linuxStatus(name, st) == ERROR_OK)
            out.push_back(Entry{name, name, st});
    }
    return out;
}

}  // namespace platform::svc
