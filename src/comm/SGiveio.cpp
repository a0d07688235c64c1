#include "SGiveio.h"

#include "Cp1252.h"
#include "ParPortIo.h"
#include "SError.h"
#include "SFileFind.h"
#include "SFileSystem.h"
#include "SResources.h"
#include "SServiceManager.h"
#include "ServiceRegistry.h"

#include <cerrno>

namespace {

const char* const kService = "giveio";

}  // namespace

SGiveio::SGiveio()
{
    // Construction only sets up the object: starting a driver is left to startService.
}

SGiveio::~SGiveio() = default;

uint16_t SGiveio::getPortAddress(const SString& lpt)
{
    SString name(lpt);
    name.toLower();
    if (name == "lpt1")
        return 0x378;
    if (name == "lpt2")
        return 0x278;
    if (name == "lpt3")
        return 0x3BC;
    return 0;
}

bool SGiveio::openDevice()
{
    // The device grants this process access to the ports. Here the port driver is the
    // kernel's ppdev: access is there while a parallel port device can be opened.
    int error = 0;
    if (platform::lpt::backend().openAccess(&error))
        return true;
    bPortAccess = false;
    errno = error;
    return false;
}

bool SGiveio::isInstalled()
{
    SServiceManager manager;
    bool installed = manager.serviceExists(kService);
    if (!installed)
        bPortAccess = false;
    return installed;
}

bool SGiveio::isRunning()
{
    SServiceManager manager;
    bool running = manager.isServiceRunning(kService) && openDevice();
    bPortAccess = running;
    return running;
}

bool SGiveio::startService()
{
    bool result = true;
    SServiceManager manager;
    if (!manager.isServiceRunning(kService)) {
        if (isInstalled() && !manager.startService(kService, 0, nullptr))
            result = false;
    }
    if (result && !openDevice())
        result = false;
    bPortAccess = result;
    return result;
}

bool SGiveio::stopService()
{
    SServiceManager manager;
    if (manager.isServiceRunning(kService) && !manager.stopService(kService))
        return false;
    bPortAccess = false;
    return true;
}

bool SGiveio::uninstall()
{
    SServiceManager manager;
    return manager.deleteService(kService);
}

bool SGiveio::install(const SString& driverFile)
{
    if (isInstalled())
        return true;

    // Where the service manager keeps driver files. Linux has none: the port driver
    // (ppdev) comes with the kernel, so there is no file to place.
    std::string folder = platform::svc::driverFolder();
    SString target;
    if (!folder.empty()) {
        std::string cp = cp1252::fromUtf8Lossy(folder);
        target.assign(cp.c_str(), int(cp.size()));
        target.append("/giveio.sys");
        if (!SFileFind::exists(target)) {
            SString source = driverFile;
            if (source.isEmpty() || !SFileFind::exists(source))
                source = SResources::instance().getFile("giveio.sys");
            if (source.isEmpty()) {
                SError::instance().log("~~giveIoNotFound~~SGiveio::install()\r\nDie Treiberdatei 'giveio.sys' konnte nicht gefunden werden.");
                return false;
            }
            SFileSystem::copyFile(source, target, false);
        }
    }

    SServiceManager manager;
    bool created = manager.CreateService(kService, kService, 0xF0000, 1 /* kernel driver */,
                                         2 /* auto start */, 1 /* normal error control */,
                                         target, SString(), 0, SString(), SString(), SString());
    if (!created) {
        int error = platform::svc::toErrno(platform::svc::lastError());
        SError::instance().log("~~giveIoNotRegistered~~SGiveio::install()\r\nDer Treiber kann nicht angemeldet werden.", error);
    }
    return created;
}

void SGiveio::outByte(uint16_t port, uint8_t value)
{
    if (bPortAccess)
        platform::lpt::backend().out(port, value);
}

uint8_t SGiveio::inByte(uint16_t port)
{
    if (!bPortAccess)
        return 0;
    return platform::lpt::backend().in(port);
}

void SGiveio::writeLpt(const SString& lpt, uint8_t value)
{
    uint16_t port = getPortAddress(lpt);
    if (port != 0)
        outByte(port, value);
}

uint8_t SGiveio::readLpt(const SString& lpt)
{
    uint16_t port = getPortAddress(lpt);
    return port != 0 ? inByte(port) : 0;
}
