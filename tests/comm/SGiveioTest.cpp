// The parallel-port driver: the port table, access only while the driver runs, starting
// and stopping the service, installing it, and the Linux answers for "giveio".
#include "SGiveio.h"

#include "KernelPaths.h"
#include "ParPortIo.h"
#include "Presenter.h"
#include "SError.h"
#include "ServiceRegistry.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace svc = platform::svc;
namespace fs = std::filesystem;

namespace {

using Writes = std::vector<std::pair<uint16_t, uint8_t>>;

// Owns a directory of its own for its lifetime: the constructor creates it and the destructor
// removes it with everything inside. Keep the object uncopied, since each copy would remove the
// same directory at its end.
class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp() writes the generated name over the X's in place, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/zentrim-giveio-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempFolder() { fs::remove_all(path); }
    void write(const std::string& name, const std::string& text = "x")
    {
        // An output stream does not create missing folders, so a name such as "dev/parport0" needs
        // its parent made first.
        fs::create_directories(fs::path(path + "/" + name).parent_path());
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // when write() returns.
        std::ofstream(path + "/" + name) << text;
    }
    std::string path;
};

class GiveioTest : public ::testing::Test {
protected:
    // Called by the tests themselves and not by the fixture, so that each one picks the state the
    // driver starts in, or leaves it uninstalled.
    void installService(uint32_t state) { registry.add("giveio", svc::SERVICE_KERNEL_DRIVER, state); }

    // Each scoped object is declared after the object it is given. Members are destroyed in
    // reverse order, so the scope ends while its registry, backend or presenter still exists; keep
    // this order.
    svc::MemoryRegistry registry;
    svc::ScopedRegistry scopedRegistry{registry};
    platform::lpt::FakeBackend ports;
    platform::lpt::ScopedBackend scopedPorts{ports};
    ScriptedPresenter presenter;
    ScopedPresenter scopedPresenter{presenter};
    SError errors;   // a fresh error protocol
};

TEST_F(GiveioTest, PortTable)
{
    installService(svc::SERVICE_RUNNING);
    SGiveio giveio;
    ASSERT_TRUE(giveio.startService());
    struct Case {
        const char* name;
        uint16_t address;   // 0: not a port
    };
    // Upper, lower and mixed case give the same address. The bare prefix, a number past 3, an
    // empty name and a Linux device path all give 0.
    const Case cases[] = {
        {"lpt1", 0x378}, {"LPT1", 0x378}, {"LPT2", 0x278}, {"lpt2", 0x278}, {"Lpt3", 0x3BC},
        {"lpt4", 0}, {"lpt", 0}, {"", 0}, {"com1", 0}, {"/dev/parport0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SGiveio::getPortAddress(c.name), c.address);
        // The write log grows over the whole loop, so each case is measured against its own start:
        // the first goes from 0 to 1, and "lpt4", after five valid names, has to stay at 5.
        size_t before = ports.writes().size();
        giveio.writeLpt(c.name, 0x5A);
        if (c.address) {
            ASSERT_EQ(ports.writes().size(), before + 1);
            EXPECT_EQ(ports.writes().back(), std::make_pair(c.address, uint8_t(0x5A)));
            EXPECT_EQ(giveio.readLpt(c.name), 0x5A);
        } else {
            EXPECT_EQ(ports.writes().size(), before);
            // A port may itself hold 0, so the returned 0 alone would not prove a refusal; the
            // unchanged read count does.
            size_t reads = ports.reads().size();
            EXPECT_EQ(giveio.readLpt(c.name), 0);
            EXPECT_EQ(ports.reads().size(), reads);   // touches no port
        }
    }
}

TEST_F(GiveioTest, WriteLptReachesTheDataPort)
{
    installService(svc::SERVICE_RUNNING);
    SGiveio giveio;
    // No startService() here: with the service already running, this check is the only call made
    // before the write.
    ASSERT_TRUE(giveio.isRunning());
    giveio.writeLpt("LPT2", 0x03);
    // Compares the whole log, so an additional write to any port would fail as well.
    EXPECT_EQ(ports.writes(), (Writes{{0x278, 0x03}}));
}

TEST_F(GiveioTest, NoPortAccessWithoutTheDriver)
{
    installService(svc::SERVICE_STOPPED);
    // A value other than 0 in the port tells a refused read, which gives 0, from a real one, which
    // gives 0x55 at the end of the test.
    ports.setValue(0x378, 0x55);
    SGiveio giveio;
    // Construction starts nothing and grants nothing.
    EXPECT_EQ(registry.find("giveio")->status.state, svc::SERVICE_STOPPED);
    EXPECT_FALSE(giveio.hasPortAccess());
    EXPECT_EQ(ports.accessRequests(), 0);

    giveio.writeLpt("lpt1", 0x7F);
    giveio.outByte(0x378, 0x7F);
    EXPECT_EQ(giveio.readLpt("lpt1"), 0);
    EXPECT_EQ(giveio.inByte(0x378), 0);
    EXPECT_TRUE(ports.writes().empty());
    EXPECT_TRUE(ports.reads().empty());
    // Asking for the state must not open the ports while the service is stopped, hence the read
    // repeated after it.
    EXPECT_FALSE(giveio.isRunning());
    EXPECT_EQ(giveio.readLpt("lpt1"), 0);

    ASSERT_TRUE(giveio.startService());
    EXPECT_EQ(registry.find("giveio")->status.state, svc::SERVICE_RUNNING);
    EXPECT_TRUE(giveio.hasPortAccess());
    EXPECT_EQ(giveio.readLpt("lpt1"), 0x55);
}

// One object goes through three failures, each a step later than the last: no service record, a
// start that is refused, and a started service whose device does not open.
TEST_F(GiveioTest, StartServiceFailures)
{
    SGiveio giveio;
    // Not installed (so its device does not open either): nothing is started or installed.
    ports.setAccess(false);
    EXPECT_FALSE(giveio.startService());
    EXPECT_FALSE(registry.has("giveio"));
    EXPECT_FALSE(giveio.hasPortAccess());
    // Device access is given back so that the next failure can only come from the start error.
    ports.setAccess(true);

    // The start fails.
    installService(svc::SERVICE_STOPPED);
    registry.find("giveio")->startError = svc::ERROR_ACCESS_DENIED;
    EXPECT_FALSE(giveio.startService());
    EXPECT_FALSE(giveio.hasPortAccess());

    // It runs, but the device cannot be opened.
    registry.find("giveio")->startError = svc::ERROR_OK;
    ports.setAccess(false);
    EXPECT_FALSE(giveio.startService());
    // The failed call leaves the service running; it is not stopped again because the device
    // stayed closed.
    EXPECT_EQ(registry.find("giveio")->status.state, svc::SERVICE_RUNNING);
    EXPECT_FALSE(giveio.hasPortAccess());
    // The registry says running at this point, so isRunning() also depends on the device being
    // open to us.
    EXPECT_FALSE(giveio.isRunning());

    ports.setAccess(true);
    // No second startService() is needed: the state is worked out anew once the device opens.
    EXPECT_TRUE(giveio.isRunning());
    EXPECT_TRUE(giveio.hasPortAccess());
}

TEST_F(GiveioTest, StopAndUninstall)
{
    installService(svc::SERVICE_RUNNING);
    SGiveio giveio;
    ASSERT_TRUE(giveio.startService());
    EXPECT_TRUE(giveio.stopService());
    EXPECT_FALSE(giveio.hasPortAccess());
    EXPECT_EQ(registry.find("giveio")->status.state, svc::SERVICE_STOPPED);
    EXPECT_TRUE(giveio.stopService());   // not running: nothing to stop

    ASSERT_TRUE(giveio.startService());
    registry.setAdministrator(false);
    EXPECT_FALSE(giveio.stopService());   // the stop is refused: access stays
    EXPECT_TRUE(giveio.hasPortAccess());
    registry.setAdministrator(true);

    EXPECT_TRUE(giveio.isInstalled());
    EXPECT_TRUE(giveio.stopService());
    EXPECT_TRUE(giveio.uninstall());
    EXPECT_FALSE(giveio.isInstalled());
    // With the record gone a second uninstall reports failure, unlike a second stop, which counts
    // as success.
    EXPECT_FALSE(giveio.uninstall());
}

TEST_F(GiveioTest, InstallFromTheDriverFolder)
{
    TempFolder system;
    TempFolder source;
    registry.setDriverFolder(system.path);
    source.write("giveio.sys", "driver");

    SGiveio giveio;
    ASSERT_TRUE(giveio.install((source.path + "/giveio.sys").c_str()));
    svc::MemoryRegistry::Record* r = registry.find("giveio");
    ASSERT_NE(r, nullptr);
    // The service is registered with the copy in the driver folder, not with the source path
    // handed to install().
    EXPECT_EQ(r->config.binaryPath, system.path + "/giveio.sys");
    EXPECT_EQ(r->config.displayName, "giveio");
    EXPECT_EQ(r->config.type, svc::SERVICE_KERNEL_DRIVER);
    EXPECT_EQ(r->config.startType, svc::SERVICE_AUTO_START);
    EXPECT_EQ(r->config.errorControl, svc::SERVICE_ERROR_NORMAL);
    EXPECT_TRUE(fs::exists(system.path + "/giveio.sys"));
    // Installed already: true without creating again.
    EXPECT_TRUE(giveio.install(""));
    EXPECT_TRUE(presenter.calls().empty());
    EXPECT_STREQ(errors.getProtocol().getBuffer(), "");
}

TEST_F(GiveioTest, InstallWithTheFileAlreadyInPlaceDoesNotCopy)
{
    TempFolder system;
    // The two files differ in content, so reading the target afterwards shows which one survived.
    system.write("giveio.sys", "present");
    registry.setDriverFolder(system.path);
    TempFolder source;
    source.write("giveio.sys", "other");

    SGiveio giveio;
    ASSERT_TRUE(giveio.install((source.path + "/giveio.sys").c_str()));
    std::ifstream in(system.path + "/giveio.sys");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "present");
    EXPECT_TRUE(registry.has("giveio"));
}

TEST_F(GiveioTest, InstallFailures)
{
    TempFolder system;
    registry.setDriverFolder(system.path);
    SGiveio giveio;
    // No driver file anywhere.
    EXPECT_FALSE(giveio.install((system.path + "/missing.sys").c_str()));
    EXPECT_FALSE(registry.has("giveio"));
    EXPECT_NE(std::string(errors.getProtocol().getBuffer())
                  .find("SGiveio::install()\r\n\tDie Treiberdatei 'giveio.sys' konnte nicht gefunden werden."),
              std::string::npos)
        << errors.getProtocol().getBuffer();

    // The service cannot be registered.
    system.write("giveio.sys");
    // The driver file is in place from here on, so install("") gets past the file check and fails
    // at the registration instead.
    registry.add("other", svc::SERVICE_KERNEL_DRIVER, svc::SERVICE_STOPPED);
    registry.setManagerError(svc::ERROR_ACCESS_DENIED);
    EXPECT_FALSE(giveio.install(""));
    EXPECT_NE(std::string(errors.getProtocol().getBuffer())
                  .find("SGiveio::install()\r\n\tDer Treiber kann nicht angemeldet werden."),
              std::string::npos)
        << errors.getProtocol().getBuffer();
}

// On Linux the port driver is ppdev: "giveio" is there while a parallel port device opens.
TEST(GiveioOnLinux, AnswersFromTheParallelPortDevices)
{
    TempFolder root;
    fs::create_directories(root.path + "/dev");
    platform::KernelPaths paths;
    paths.dev = root.path + "/dev";
    paths.sys = root.path + "/sys";
    paths.modules = root.path + "/modules";
    // Points the device lookups at the temporary tree, so that parallel ports of the machine
    // running the test have no influence. The dev folder exists but is empty; sys and modules are
    // only named.
    platform::ScopedKernelPaths scopedPaths(paths);
    platform::lpt::PpdevBackend ppdev;
    platform::lpt::ScopedBackend scopedPorts(ppdev);
    ScriptedPresenter presenter;
    ScopedPresenter scopedPresenter(presenter);
    SError errors;

    SGiveio giveio;
    EXPECT_FALSE(giveio.isInstalled());
    EXPECT_FALSE(giveio.startService());
    // Nothing to install without a parallel port: the failure names the missing device.
    EXPECT_FALSE(giveio.install(""));
    // Three calls have failed by now but only one message was shown: isInstalled() and
    // startService() fail silently, install() reports.
    ASSERT_EQ(presenter.callCount(), 1u);
    EXPECT_NE(presenter.lastCall().text.find("SServiceMansger::CreateService(...)"), std::string::npos);
    // ENODEV is 19 on Linux, so the text looked for is "Fehlernummer: 19".
    EXPECT_NE(presenter.lastCall().text.find("Fehlernummer: " + std::to_string(ENODEV)), std::string::npos)
        << presenter.lastCall().text;

    // An ordinary file that can be opened is enough to count as a port. The same object now
    // answers differently, so the earlier failures were not remembered.
    root.write("dev/parport0");
    EXPECT_TRUE(giveio.isInstalled());
    EXPECT_TRUE(giveio.isRunning());
    EXPECT_TRUE(giveio.startService());
    EXPECT_TRUE(giveio.install(""));
    // Stopping is not ours to do on Linux.
    EXPECT_FALSE(giveio.stopService());
    EXPECT_TRUE(giveio.hasPortAccess());

    // Root opens files whatever their permission bits say, so the case below would not hold for
    // it.
    if (::geteuid() != 0) {
        // Taking the file's permissions does not hinder the clean-up, as deleting depends on the
        // rights of the folder.
        fs::permissions(root.path + "/dev/parport0", fs::perms::none);
        EXPECT_FALSE(giveio.isInstalled());
        EXPECT_FALSE(giveio.hasPortAccess());
    }
}

}  // namespace
