#include "DisplayLoss.h"

#include "TempFolderCleanup.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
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

} // namespace
#endif

void cleanUpOnDisplayLoss()
{
#ifdef GDK_WINDOWING_X11
    if (!toolkitHandler && GDK_IS_X11_DISPLAY(gdk_display_get_default()))
        toolkitHandler = XSetIOErrorHandler(onDisplayLost);
#endif
}

} // namespace platform
