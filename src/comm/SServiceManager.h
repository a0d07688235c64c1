#pragma once
// Control of driver services: is a service installed or running, install, start, stop,
// control, delete and describe one, list services. Every operation opens its own
// connection to the service manager (SServiceSCM) with the least access it needs; the
// manager object keeps only the handle of the service it opened last.
#include "SString.h"
#include "SStringList.h"
#include "ServiceRegistry.h"
#include "WinTypes.h"

class SServiceSCM {
public:
    SServiceSCM();   // the local manager, GENERIC_READ
    SServiceSCM(DWORD access, const SString& machineName, const SString& databaseName);
    SServiceSCM(const SServiceSCM&) = delete;
    SServiceSCM& operator=(const SServiceSCM&) = delete;

    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SServiceSCM"; }
    virtual ~SServiceSCM();

    platform::svc::Handle getHandle() const { return hSCM; }

private:
    platform::svc::Handle hSCM = 0;
};

class SServiceManager {
public:
    SServiceManager() = default;
    SServiceManager(const SServiceManager&) = delete;
    SServiceManager& operator=(const SServiceManager&) = delete;

    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SServiceManager"; }
    virtual ~SServiceManager();

    bool openService(const SString& name, DWORD access);
    void closeService();
    bool serviceExists(const SString& name);
    bool isServiceRunning(const SString& name);
    bool startService(const SString& name, DWORD argc = 0, const char** argv = nullptr);
    bool stopService(const SString& name);
    bool controlService(const SString& name, DWORD code);
    bool deleteService(const SString& name);
    bool setDescription(const SString& name, const SString& text);
    // Registers a service; shows an error box when that fails.
    bool CreateService(const SString& name, const SString& displayName, DWORD access, DWORD type,
                       DWORD startType, DWORD errorControl, const SString& binaryPath,
                       const SString& loadOrderGroup, DWORD tagId, const SString& dependencies,
                       const SString& serviceStartName, const SString& password);
    // A demand-start service of its own process.
    bool createService(const SString& name, const SString& displayName, const SString& binaryPath);
    // Appends the names of the services of the type and state; returns the list's count.
    int enumServices(SStringList& names, DWORD type, DWORD state);

    platform::svc::Handle getServiceHandle() const { return hService; }

private:
    // Closes the kept service, then opens the named one on the given manager.
    bool openOn(const SServiceSCM& scm, const SString& name, DWORD access);

    platform::svc::Handle hService = 0;
};
