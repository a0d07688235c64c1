// The parallel-port driver check of a board.
#include "SAvrBoard.h"

#include "SDebug.h"
#include "SError.h"
#include "SGiveio.h"
#include "SResources.h"

#include <cerrno>

// Works in two steps, install and then start, and leaves out a step that is already done. The
// first failure ends it with the system's reason in message. connectProgLpt does not look at the
// result and lets the signature read decide.
bool SAvrBoard::checkGiveio()
{
    SDebug::instance().print("SAvrBoard::checkGiveio(..) pr\xFC" "fe giveio");
    bool result = true;
    SGiveio giveio;

    if (!giveio.isInstalled()) {
        // Cleared first, so that a failure which sets no error number does not report one left
        // from an earlier call.
        errno = 0;
        if (!giveio.install(SResources::instance().getFile("giveio.sys"))) {
            // Saved before the message is built, because the string work may itself change errno.
            const int error = errno;
            message += "~~errorGiveIoNotInstalled~~FEHLER: Der ben\xF6tigte Treiber giveio.sys konnte nicht installiert werden.\r\n";
            message += "\t";
            message += SError::getSystemText(error);
            message += "\r\n";
            message += "~~giveIoAdmin~~\tStellen Sie sicher, dass Sie Administratorrechte besitzen, um den  Treiber einmal zu installieren.\r\n";
            result = false;
        }
    }

    // Skipped after a failed installation, as there would be no service to start.
    if (result && !giveio.isRunning()) {
        // Set before the start, so that the destructor also stops a half-started driver.
        giveioStarted = 1;
        errno = 0;
        if (!giveio.startService()) {
            const int error = errno;
            message += "~~errorGiveIoNotStarted~~FEHLER: Der ben\xF6tigte Treiber giveio.sys konnte nicht gestartet werden.\r\n";
            message += "\t";
            message += SError::getSystemText(error);
            message += "\r\n";
            result = false;
        }
    }

    if (result)
        SDebug::instance().print("SAvrBoard::checkGiveio(..) giveio ok");
    else
        SDebug::instance().print(SString("SAvrBoard::checkGiveio(..) FEHLER: ") + message);
    return result;
}
