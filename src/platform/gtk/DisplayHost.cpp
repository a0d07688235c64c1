#include "DisplayHost.h"

#include "GdiCairo.h"
#include "GtkHost.h"
#include "GtkPresenter.h"
#include "Menus.h"
#include "MenuWindow.h"
#include "SurfaceHost.h"
#include "WindowCore.h"

#include "DisplayLoss.h"
#include "OnDemandLibraries.h"

#include <gtk/gtk.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace platform {

namespace {

DisplayMode mode = DisplayMode::None;

// The hosts live as long as the process: windows may still be destroyed at exit.
SurfaceHost& headlessHost()
{
    static SurfaceHost* h = new SurfaceHost;
    return *h;
}

GtkHost& gtkHost()
{
    static GtkHost* h = new GtkHost;
    return *h;
}

SurfaceHost* currentSurfaceHost()
{
    if (mode == DisplayMode::Headless)
        return &headlessHost();
    if (mode == DisplayMode::Gtk)
        return &gtkHost();
    return nullptr;
}

// Whether the toolkit could find a display at all: an X display, a Wayland compositor
// (named or at its default socket) or a backend the user chose. Without one, starting the
// toolkit only to have it fail costs a few milliseconds of every run without a display.
bool displayNamed()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "GDK_BACKEND", "BROADWAY_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return false;
    const std::string socket = std::string(runtime) + "/wayland-0";
    return ::access(socket.c_str(), F_OK) == 0;
}

} // namespace

DisplayMode startDisplay(bool wantDisplay)
{
    if (mode != DisplayMode::None)
        return mode;
    if (wantDisplay && !displayNamed())
        wantDisplay = false;
    // GTK is opened only now, when a display is wanted; a program whose GTK cannot be
    // opened says why and goes on as without a display.
    if (wantDisplay && !loadGtk()) {
        std::fprintf(stderr, "zentrim: %s\n", gtkLoadError().c_str());
        wantDisplay = false;
    }
    // The program sets the locale itself, before anything else: the toolkit neither sets it
    // again (its own numbers would follow the user's locale) nor warns about one that
    // is not installed, when there may not even be a display to open.
    if (wantDisplay)
        gtk_disable_setlocale();
    if (wantDisplay && gtk_init_check(nullptr, nullptr)) {
        // Numbers in durations, pages, scripts and avrdude's arguments are written with a
        // decimal point whatever the user's locale.
        std::setlocale(LC_NUMERIC, "C");
        cleanUpOnDisplayLoss();
        setWindowHost(&gtkHost());
        mode = DisplayMode::Gtk;
        // Menus without a scripted chooser show their own popup window.
        installMenuWindow();
        // Boxes and file dialogs for the person at the display, unless the program
        // chose a presenter of its own.
        if (Presenter* chosen = setActivePresenter(&gtkPresenter()))
            setActivePresenter(chosen);
        return mode;
    }
    return startHeadless();
}

DisplayMode startHeadless()
{
    if (mode == DisplayMode::Headless)
        return mode;
    if (mode == DisplayMode::Gtk && !topLevelWindows().empty())
        return mode;
    setWindowHost(&headlessHost());
    if (mode == DisplayMode::Gtk)
        setMenuWindowHost({}, {});
    mode = DisplayMode::Headless;
    return mode;
}

DisplayMode displayMode()
{
    return mode;
}

void setHeadlessPainting(bool on)
{
    headlessHost().setPainting(on);
}

COLORREF windowPixel(HWND topLevel, int x, int y)
{
    SurfaceHost* h = currentSurfaceHost();
    cairo_surface_t* s = h ? h->surfaceOf(topLevel) : nullptr;
    return s ? gdi::surfacePixel(s, x, y) : CLR_INVALID;
}

bool saveWindowPng(HWND topLevel, const std::string& path)
{
    SurfaceHost* h = currentSurfaceHost();
    cairo_surface_t* s = h ? h->surfaceOf(topLevel) : nullptr;
    return s && cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

bool saveScreenshotPng(HWND topLevel, const std::string& path)
{
    return mode == DisplayMode::Gtk && gtkHost().screenshot(topLevel, path);
}

bool embedNativeWidget(HWND child, void* widget)
{
    return mode == DisplayMode::Gtk && gtkHost().embed(child, static_cast<GtkWidget*>(widget));
}

bool setNativeKeyFilter(HWND child, std::function<bool(UINT, WPARAM, LPARAM)> filter)
{
    if (mode != DisplayMode::Gtk)
        return false;
    gtkHost().setNativeKeyFilter(child, std::move(filter));
    return true;
}

} // namespace platform
