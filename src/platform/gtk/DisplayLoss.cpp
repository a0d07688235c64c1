#include "DisplayLoss.h"

#include "TempFolderCleanup.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace platform {

#ifdef GDK_WINDOWING_X11
namespace {

XIOErrorHandler toolkitHandler = nullptr;

int onDisplayLost(Display* display)
{
    removeHeldTempFolders();
    return toolkitHandler ? toolkitHandler(display) : 0;
}

// The signals of a crash. A library that reads the display's replies through xcb itself
// (the browser's EGL set-up) may fault on the empty replies of a lost connection before
// the toolkit's handler above ever learns of the loss.
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
struct sigaction previousActions[sizeof kFaults / sizeof kFaults[0]];
int connectionFd = -1;

// The server has closed the connection (it ended, or the ssh connection that carried it
// dropped). Only a system call: it runs in a signal handler.
bool connectionClosed()
{
    pollfd p{connectionFd, POLLRDHUP, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

void onFault(int signalNumber, siginfo_t* info, void*)
{
    const int savedErrno = errno;
    // A crash because the display went is the display's loss: the run's folders go as they
    // do when the toolkit ends the process. Any other crash leaves them to the next start.
    if (connectionClosed()) {
        // The thread may work as another user just now (a root run's file in a user's home).
        syscall(SYS_setfsuid, geteuid());
        syscall(SYS_setfsgid, getegid());
        removeHeldTempFolders();
    }
    // Then the crash goes on as it would have: the handler that was there before (the
    // sanitizers' report) or the default (a core dump). A fault of an instruction comes
    // again when the handler returns; a signal sent by a process or raise() is sent again.
    for (size_t i = 0; i < sizeof kFaults / sizeof kFaults[0]; ++i)
        if (kFaults[i] == signalNumber)
            sigaction(signalNumber, &previousActions[i], nullptr);
    errno = savedErrno;
    if (info->si_code <= 0)
        raise(signalNumber);
}

void cleanUpOnFaultAfterLoss(Display* display)
{
    connectionFd = ConnectionNumber(display);
    for (size_t i = 0; i < sizeof kFaults / sizeof kFaults[0]; ++i) {
        sigaction(kFaults[i], nullptr, &previousActions[i]);
        // A signal the starter chose to ignore stays ignored.
        if (!(previousActions[i].sa_flags & SA_SIGINFO) && previousActions[i].sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_sigaction = onFault;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigaction(kFaults[i], &action, nullptr);
    }
}

} // namespace
#endif

void cleanUpOnDisplayLoss()
{
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    if (!toolkitHandler && GDK_IS_X11_DISPLAY(display)) {
        toolkitHandler = XSetIOErrorHandler(onDisplayLost);
        cleanUpOnFaultAfterLoss(GDK_DISPLAY_XDISPLAY(display));
    }
#endif
}

} // namespace platform
