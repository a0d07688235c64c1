// Driver service control against the in-memory service registry: the results of every
// operation, the access each one asks for, deletion of a running service, creation
// failures and listing beyond the first block.
#include "SServiceManager.h"

#include "Presenter.h"
#include "ServiceRegistry.h"

#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace svc = platform::svc;

namespace {

// Gives each test a registry holding a running driver, a stopped driver and a running process. The
// two scoped members put this registry and the presenter in place for the test's duration, so a
// manager created in a test finds both without being handed them.
class ServiceManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registry.add("giveio", svc::SERVICE_KERNEL_DRIVER, svc::SERVICE_RUNNING);
        registry.add("stopped", svc::SERVICE_KERNEL_DRIVER, svc::SERVICE_STOPPED);
        registry.add("app", svc::SERVICE_WIN32_OWN_PROCESS, svc::SERVICE_RUNNING);
        // Empties the access log after the setup, so it starts with the first thing the test
        // itself asks for.
        registry.clearLog();
    }

    // Reads the record straight from the registry instead of asking the manager under test. A
    // missing service gives 0 rather than a null access.
    uint32_t state(const std::string& name)
    {
        svc::MemoryRegistry::Record* r = registry.find(name);
        return r ? r->status.state : 0;
    }

    // Builds an entry in the form the access log uses: name, colon, and the rights in upper-case
    // hex without a prefix. Rights of 0x1F on app give app:1F. Eight digits and the terminator fit
    // easily into the 16 bytes.
    static std::string access(const std::string& who, uint32_t rights)
    {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%X", rights);
        return who + ":" + buf;
    }

    // Members are built in this order and destroyed in reverse, so the registry and the presenter
    // must each stand before the scoped object that refers to them.
    svc::MemoryRegistry registry;
    svc::ScopedRegistry scoped{registry};
    ScriptedPresenter presenter;
    ScopedPresenter scopedPresenter{presenter};
};

// The rights expected on the manager handle for everything but creation. GENERIC_READ is mapped
// first because the log holds the specific bits, not the generic one.
const uint32_t kScmRead = svc::mapManagerAccess(svc::GENERIC_READ) | svc::SC_MANAGER_CONNECT;

struct Case {
    const char* what;
    std::function<bool(SServiceManager&)> call;
    bool expected;
    const char* service;        // the service opened, "" when none is opened
    uint32_t serviceAccess;     // the access asked for it
};

TEST_F(ServiceManagerTest, OperationTable)
{
    const uint32_t read = svc::mapServiceAccess(svc::GENERIC_READ);
    // The rows run in order on one registry, so their effects add up: giveio is paused and then
    // continued, and app stays stopped after its row. Each control code must ask for its own right
    // only, for example 2 and 3 for pause and continue, 200 for a user-defined control.
    const Case cases[] = {
        {"exists, empty name", [](SServiceManager& m) { return m.serviceExists(""); }, false, "", 0},
        {"exists, missing", [](SServiceManager& m) { return m.serviceExists("nothere"); }, false, "nothere", read},
        {"exists", [](SServiceManager& m) { return m.serviceExists("giveio"); }, true, "giveio", read},
        {"running", [](SServiceManager& m) { return m.isServiceRunning("giveio"); }, true, "giveio", svc::SERVICE_QUERY_STATUS},
        {"running, stopped", [](SServiceManager& m) { return m.isServiceRunning("stopped"); }, false, "stopped", svc::SERVICE_QUERY_STATUS},
        {"running, missing", [](SServiceManager& m) { return m.isServiceRunning("nothere"); }, false, "nothere", svc::SERVICE_QUERY_STATUS},
        {"start, already running", [](SServiceManager& m) { return m.startService("giveio"); }, false, "giveio", svc::SERVICE_START},
        {"stop, not running", [](SServiceManager& m) { return m.stopService("stopped"); }, false, "stopped", svc::SERVICE_STOP},
        {"control stop", [](SServiceManager& m) { return m.controlService("app", 1); }, true, "app", svc::SERVICE_STOP},
        {"control pause", [](SServiceManager& m) { return m.controlService("giveio", 2); }, true, "giveio", svc::SERVICE_PAUSE_CONTINUE},
        {"control continue", [](SServiceManager& m) { return m.controlService("giveio", 3); }, true, "giveio", svc::SERVICE_PAUSE_CONTINUE},
        {"control interrogate", [](SServiceManager& m) { return m.controlService("giveio", 4); }, true, "giveio", svc::SERVICE_INTERROGATE},
        {"control user code", [](SServiceManager& m) { return m.controlService("giveio", 200); }, true, "giveio", svc::SERVICE_USER_DEFINED_CONTROL},
        {"description", [](SServiceManager& m) { return m.setDescription("stopped", "Port driver"); }, true, "stopped", svc::SERVICE_CHANGE_CONFIG},
        {"delete, missing", [](SServiceManager& m) { return m.deleteService("nothere"); }, false, "nothere", svc::DELETE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        registry.clearLog();
        // A new manager per row keeps a handle left open by one operation from reaching the next
        // row.
        SServiceManager manager;
        EXPECT_EQ(c.call(manager), c.expected);
        // The whole log is compared, so an additional open, a different order or one right too
        // many fails the row.
        std::vector<std::string> expectedLog{access("scm", kScmRead)};
        // Tests the first character: an empty name must be turned down before any service is
        // opened, which leaves the manager's entry alone in the log.
        if (*c.service)
            expectedLog.push_back(access(c.service, c.serviceAccess));
        EXPECT_EQ(registry.accessLog(), expectedLog);
    }
    // The log shows only what was asked for; these two checks show that the description and
    // control stop rows really changed their records.
    EXPECT_EQ(registry.find("stopped")->description, "Port driver");
    EXPECT_EQ(state("app"), svc::SERVICE_STOPPED);
    // The rows that fail do so through their return value alone, without a message box.
    EXPECT_TRUE(presenter.calls().empty());
}

TEST_F(ServiceManagerTest, StartAndStopChangeTheState)
{
    SServiceManager manager;
    // Passes the argument count and vector explicitly; the table above uses the short form of the
    // call.
    EXPECT_TRUE(manager.startService("stopped", 0, nullptr));
    EXPECT_TRUE(manager.isServiceRunning("stopped"));
    EXPECT_TRUE(manager.stopService("stopped"));
    EXPECT_FALSE(manager.isServiceRunning("stopped"));
    EXPECT_TRUE(manager.serviceExists("stopped"));
}

TEST_F(ServiceManagerTest, HandlesAreKeptUntilTheNextOperation)
{
    SServiceManager manager;
    EXPECT_TRUE(manager.isServiceRunning("giveio"));
    EXPECT_NE(manager.getServiceHandle(), 0u);   // isServiceRunning keeps it open
    EXPECT_TRUE(manager.serviceExists("giveio"));
    EXPECT_EQ(manager.getServiceHandle(), 0u);   // serviceExists closes it again
    // Unlike serviceExists, a direct openService leaves its handle with the manager until
    // closeService or a further operation.
    EXPECT_TRUE(manager.openService("stopped", svc::SERVICE_QUERY_STATUS));
    EXPECT_NE(manager.getServiceHandle(), 0u);
    manager.closeService();
    EXPECT_EQ(manager.getServiceHandle(), 0u);
}

TEST_F(ServiceManagerTest, DeletingARunningServiceMarksItUntilItStops)
{
    SServiceManager manager;
    EXPECT_TRUE(manager.deleteService("giveio"));
    EXPECT_EQ(manager.getServiceHandle(), 0u);
    // The deletion was accepted, yet the record stays while the service runs. A caller must not
    // take true from deleteService as proof that the name is free.
    EXPECT_TRUE(manager.serviceExists("giveio"));
    EXPECT_FALSE(manager.deleteService("giveio"));
    EXPECT_EQ(svc::lastError(), svc::ERROR_SERVICE_MARKED_FOR_DELETE);
    // Stopping the marked service completes the deletion, so the name is gone without a second
    // delete.
    EXPECT_TRUE(manager.stopService("giveio"));
    EXPECT_FALSE(manager.serviceExists("giveio"));

    // The counterpart: a service that is already stopped disappears at once.
    EXPECT_TRUE(manager.deleteService("stopped"));
    EXPECT_FALSE(manager.serviceExists("stopped"));
}

TEST_F(ServiceManagerTest, CreateRegistersADemandStartService)
{
    SServiceManager manager;
    ASSERT_TRUE(manager.createService("newsvc", "New service", "/opt/newsvc"));
    EXPECT_NE(manager.getServiceHandle(), 0u);
    svc::MemoryRegistry::Record* r = registry.find("newsvc");
    // Ends the test here if there is no record, since the following lines dereference the pointer.
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->config.displayName, "New service");
    EXPECT_EQ(r->config.binaryPath, "/opt/newsvc");
    // The call gave only name, display name and path; type, start type and error control are the
    // manager's defaults.
    EXPECT_EQ(r->config.type, svc::SERVICE_WIN32_OWN_PROCESS);
    EXPECT_EQ(r->config.startType, svc::SERVICE_DEMAND_START);
    EXPECT_EQ(r->config.errorControl, svc::SERVICE_ERROR_NORMAL);
    EXPECT_EQ(r->status.state, svc::SERVICE_STOPPED);
    // Creation opens the manager with the create right in place of the read rights, and this is
    // the first entry of the log.
    EXPECT_EQ(registry.accessLog().front(), access("scm", svc::SC_MANAGER_CREATE_SERVICE | svc::SC_MANAGER_CONNECT));
    EXPECT_TRUE(presenter.calls().empty());
}

TEST_F(ServiceManagerTest, FailedCreateIsReportedAndShown)
{
    SServiceManager manager;
    // The fixture already holds giveio, so the manager opens normally and the creation itself
    // fails. That is the case that shows a box.
    EXPECT_FALSE(manager.createService("giveio", "giveio", "/x"));
    ASSERT_EQ(presenter.callCount(), 1u);
    ScriptedPresenter::Call box = presenter.lastCall();
    EXPECT_EQ(box.caption, "Fehler !");
    EXPECT_EQ(box.flags, MB_ICONERROR);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the text has to agree letter for letter.
    EXPECT_EQ(box.text.rfind("SServiceMansger::CreateService(...)\r\n", 0), 0u) << box.text;
    // The number shown is the errno value for an existing entry, not a service error code.
    EXPECT_NE(box.text.find("Fehlernummer: " + std::to_string(EEXIST)), std::string::npos) << box.text;
}

TEST_F(ServiceManagerTest, WithoutAdministratorRightsOnlyReadingWorks)
{
    registry.setAdministrator(false);
    SServiceManager manager;
    EXPECT_TRUE(manager.serviceExists("giveio"));
    EXPECT_TRUE(manager.isServiceRunning("giveio"));
    EXPECT_FALSE(manager.startService("stopped"));
    // Read directly after the refused start, before another call can replace it. The refusal is
    // reported both here and in errno.
    EXPECT_EQ(svc::lastError(), svc::ERROR_ACCESS_DENIED);
    EXPECT_EQ(errno, EACCES);
    // The manager itself cannot be opened for creation: false without a box.
    EXPECT_FALSE(manager.createService("newsvc", "newsvc", "/x"));
    EXPECT_TRUE(presenter.calls().empty());
    EXPECT_FALSE(registry.has("newsvc"));
}

TEST_F(ServiceManagerTest, NothingWorksWhenTheManagerCannotBeOpened)
{
    registry.setManagerError(svc::ERROR_ACCESS_DENIED);
    SServiceManager manager;
    EXPECT_FALSE(manager.serviceExists("giveio"));
    EXPECT_FALSE(manager.isServiceRunning("giveio"));
    EXPECT_FALSE(manager.stopService("giveio"));
    // The refused stop must not have touched the running service.
    EXPECT_EQ(state("giveio"), svc::SERVICE_RUNNING);
    SStringList names;
    EXPECT_EQ(manager.enumServices(names, svc::SERVICE_DRIVER, svc::SERVICE_STATE_ALL), 0);
}

TEST_F(ServiceManagerTest, EnumerationReturnsEverythingBeyondTheFirstBlock)
{
    // 60 entries of more than 36 bytes each need several kilobytes.
    for (int i = 0; i < 60; ++i)
        registry.add("driver_number_" + std::to_string(i), svc::SERVICE_KERNEL_DRIVER,
                     i % 2 ? svc::SERVICE_RUNNING : svc::SERVICE_STOPPED);
    SServiceManager manager;
    SStringList names;
    names.add("kept");
    int count = manager.enumServices(names, svc::SERVICE_DRIVER, svc::SERVICE_STATE_ALL);
    EXPECT_EQ(count, 1 + 2 + 60);   // the element held before, giveio, stopped and the 60
    EXPECT_EQ(names.getAt(0), SString("kept"));
    EXPECT_EQ(names.getAt(1), SString("giveio"));
    // Index 0 is the kept element, 1 and 2 are giveio and stopped, so driver i sits at 3 + i and
    // the last one, 59, at 62.
    EXPECT_EQ(names.getAt(62), SString("driver_number_59"));

    SStringList active;
    // Odd numbers were added as running: 30 of the 60, plus giveio. The process app runs too but
    // is no driver.
    EXPECT_EQ(manager.enumServices(active, svc::SERVICE_DRIVER, svc::SERVICE_ACTIVE), 1 + 30);
    SStringList apps;
    EXPECT_EQ(manager.enumServices(apps, svc::SERVICE_WIN32, svc::SERVICE_STATE_ALL), 1);
    EXPECT_EQ(apps.getAt(0), SString("app"));
}

}  // namespace
