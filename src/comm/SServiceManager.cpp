/*
 * Carries out service operations through platform::svc, turning the program's cp1252 texts into
 * UTF-8 on the way in and service names back on the way out. An operation on a named service opens
 * a manager connection, lets openOn swap the kept handle for one with the rights it needs, then
 * makes its one call on that handle. The connection closes when the method returns, while the
 * service handle stays in hService until the next open, closeService or the destructor. Failures
 * come back as false; CreateService alone also shows a message.
 */
#include "SServiceManager.h"

#include "Cp1252.h"
#include "SError.h"

namespace svc = platform::svc;

namespace {

// The length is passed along, so the conversion does not depend on a terminating zero.
std::string text(const SString& s)
{
    return cp1252::toUtf8(std::string_view(s.getBuffer(), size_t(s.getLength())));
}

}  // namespace

// A failed open is not reported here: the handle is then 0, which callers must test before using
// the connection.
SServiceSCM::SServiceSCM()
{
    hSCM = svc::openManager("", "", svc::GENERIC_READ);
}

SServiceSCM::SServiceSCM(DWORD access, const SString& machineName, const SString& databaseName)
{
    // An empty name stands for the local machine and its active database.
    hSCM = svc::openManager(text(machineName), text(databaseName), access);
}

SServiceSCM::~SServiceSCM()
{
    if (hSCM != 0)
        svc::closeHandle(hSCM);
}

SServiceManager::~SServiceManager()
{
    closeService();
}

void SServiceManager::closeService()
{
    if (hService != 0)
        svc::closeHandle(hService);
    // Zero marks "nothing open", so a second call, or the destructor after it, does not close the
    // same handle twice.
    hService = 0;
}

// The previous service is closed before the name is checked, so after a failure, even for an empty
// name, no service is open.
bool SServiceManager::openOn(const SServiceSCM& scm, const SString& name, DWORD access)
{
    closeService();
    if (name.isEmpty())
        return false;
    hService = svc::openService(scm.getHandle(), text(name), access);
    return hService != 0;
}

bool SServiceManager::openService(const SString& name, DWORD access)
{
    SServiceSCM scm;
    if (scm.getHandle() == 0)
        return false;
    return openOn(scm, name, access);
}

// Any failed open counts as "not there", a refused access or an unreachable manager included. The
// handle is closed again, so a service opened earlier is lost too.
bool SServiceManager::serviceExists(const SString& name)
{
    SServiceSCM scm;
    if (scm.getHandle() == 0)
        return false;
    bool ok = openOn(scm, name, svc::GENERIC_READ);
    closeService();
    return ok;
}

bool SServiceManager::isServiceRunning(const SString& name)
{
    SServiceSCM scm;
    if (scm.getHandle() == 0 || !openOn(scm, name, svc::SERVICE_QUERY_STATUS))
        return false;
    svc::Status status;
    // Only the full running state counts: a service still starting or stopping gives false, as
    // does a failed query.
    return svc::queryStatus(hService, status) && status.state == svc::SERVICE_RUNNING;
}

bool SServiceManager::startService(const SString& name, DWORD argc, const char** argv)
{
    SServiceSCM scm;
    if (scm.getHandle() == 0 || !openOn(scm, name, svc::SERVICE_START))
        return false;
    std::vector<std::string> args;
    // A null argv passes no arguments, whatever argc says.
    for (DWORD i = 0; argv && i < argc; ++i)
        args.push_back(text(SString(argv[i])));
    return svc::startService(hService, args);
}

bool SServiceManager::stopService(const SString& name)
{
    SServiceSCM scm;
    if (scm.getHandle() == 0 || !openOn(scm, name, svc::SERVICE_STOP))
        return false;
    svc::Status status;
    // True means the stop request was accepted; nothing here waits until the service has stopped.
    return svc::controlService(hService, svc::SERVICE_CONTROL_STOP, status);
}

bool SServiceManager::controlService(const SString& name, DWORD code)
{
    // The right to ask for depends on the code: pause and continue share one, and a code not
    // listed is taken as user-defined.
    DWORD access;
    switch (code) {
    case svc::SERVICE_CONTROL_STOP: access = svc::SERVICE_STOP; break;
    case svc::SERVICE_CONTROL_PAUSE:
    case svc::SERVICE_CONTROL_CONTINUE: access = svc::SERVICE_PAUSE_CONTINUE; break;
    case svc::SERVICE_CONTROL_INTERROGATE: access = svc::SERVICE_INTERROGATE; break;
    default: access = svc::SERVICE_USER_DEFINED_CONTROL; break;
    }
    SServiceSCM scm;
    if (scm.getHandle() == 0 || !openOn(scm, name, access))
        return false;
    svc::Status status;
    return svc::controlService(hService, code, status);
}

bool SServiceManager::deleteService(const SString& name)
{
    SServiceSCM scm;
    if (scm.getHandle() == 0 || !openOn(scm, name, svc::DELETE))
        return false;
    bool ok = svc::deleteService(hService);
    svc::Handle h = hService;
    // Cleared before the close, so that closeService or the destructor cannot close this handle
    // again.
    hService = 0;
    // The close stands first in the condition: with ok in front, a failed delete would skip it and
    // leak the handle.
    return svc::closeHandle(h) && ok;
}

bool SServiceManager::setDescription(const SString& name, const SString& description)
{
    SServiceSCM scm;
    if (scm.getHandle() == 0 || !openOn(scm, name, svc::SERVICE_CHANGE_CONFIG))
        return false;
    return svc::setDescription(hService, text(description));
}

bool SServiceManager::CreateService(const SString& name, const SString& displayName, DWORD access,
                                    DWORD type, DWORD startType, DWORD errorControl,
                                    const SString& binaryPath, const SString& loadOrderGroup,
                                    DWORD tagId, const SString& dependencies,
                                    const SString& serviceStartName, const SString& password)
{
    SServiceSCM scm(svc::SC_MANAGER_CREATE_SERVICE, SString(), SString());
    if (scm.getHandle() == 0)
        return false;
    // Reached only with a manager connection; without one, a service opened earlier stays open.
    closeService();

    svc::Config config;
    config.name = text(name);
    config.displayName = text(displayName);
    config.type = type;
    config.startType = startType;
    config.errorControl = errorControl;
    config.binaryPath = text(binaryPath);
    config.loadOrderGroup = text(loadOrderGroup);
    config.tagId = tagId;
    config.dependencies = text(dependencies);
    config.serviceStartName = text(serviceStartName);
    config.password = text(password);
    // On success the new service stays open in hService with the rights given in access.
    hService = svc::createService(scm.getHandle(), config, access);
    if (hService == 0) {
        // The error is fetched before the message box, whose own calls could replace it.
        int error = svc::toErrno(svc::lastError());
        SError::instance().messageBox("SServiceMansger::CreateService(...)\r\n", error, SError::kCaption, MB_ICONERROR);
        return false;
    }
    return true;
}

bool SServiceManager::createService(const SString& name, const SString& displayName, const SString& binaryPath)
{
    return CreateService(name, displayName, svc::STANDARD_RIGHTS_REQUIRED, svc::SERVICE_WIN32_OWN_PROCESS,
                         svc::SERVICE_DEMAND_START, svc::SERVICE_ERROR_NORMAL, binaryPath, SString(), 0,
                         SString(), SString(), SString());
}

int SServiceManager::enumServices(SStringList& names, DWORD type, DWORD state)
{
    SServiceSCM scm(svc::SC_MANAGER_ENUMERATE_SERVICE, SString(), SString());
    if (scm.getHandle() == 0)
        return names.getCount();

    // First into a block of 1024 bytes; when more are left, once more into a block of the
    // size reported, continuing after the entries already returned.
    uint32_t blockSize = 1024;
    uint32_t resume = 0;
    uint32_t needed = 0;
    std::vector<std::string> found;
    bool ok = svc::enumServices(scm.getHandle(), type, state, blockSize, needed, resume, found);
    // Only "more data" leads to the second call; after another error, whatever was found so far is
    // still added.
    if (!ok && svc::lastError() == svc::ERROR_MORE_DATA) {
        blockSize = needed;
        svc::enumServices(scm.getHandle(), type, state, blockSize, needed, resume, found);
    }
    for (const std::string& n : found) {
        std::string cp = cp1252::fromUtf8Lossy(n);
        names.add(SString().assign(cp.c_str(), int(cp.size())), false);
    }
    // The count includes entries the list held before the call, so it is not the number of
    // services found.
    return names.getCount();
}
