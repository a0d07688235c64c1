// Choosing the window host and opening the display modules (DisplayHost.h, DisplayModule.h).
#include "DisplayHost.h"

#include "DisplayModule.h"
#include "Presenter.h"
#include "Process.h"
#include "WindowCore.h"
#include "WindowHost.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

#ifndef ZENTRIM_MODULE_DIRS
#define ZENTRIM_MODULE_DIRS "../lib/zentrim"
#endif

namespace platform {

namespace {

// Calls without a module: nothing is painted and no object is made.
class NullModule : public DisplayModule {
public:
    bool startGtk() override { return false; }
    void startHeadless() override {}
    void leaveGtk() override {}
    void setHeadlessPainting(bool) override {}
    COLORREF windowPixel(HWND, int, int) override { return CLR_INVALID; }
    bool saveWindowPng(HWND, const std::string&) override { return false; }
    bool saveScreenshotPng(HWND, const std::string&) override { return false; }
    bool embedNativeWidget(HWND, void*) override { return false; }
    void setNativeKeyFilter(HWND, std::function<bool(UINT, WPARAM, LPARAM)>) override {}
    bool showStartError(const std::string&, const std::string&) override { return false; }
    void* showToolTip(void*, const std::string&, int, int, int) override { return nullptr; }
    void hideToolTip(void*) override {}
    void destroyToolTip(void*) override {}
    HGDIOBJ GetStockObject(int) override { return {}; }
    HPEN CreatePen(int, int, COLORREF) override { return {}; }
    HPEN CreatePenIndirect(const LOGPEN*) override { return {}; }
    HBRUSH CreateSolidBrush(COLORREF) override { return {}; }
    HBRUSH CreateBrushIndirect(const LOGBRUSH*) override { return {}; }
    HFONT CreateFontIndirectA(const LOGFONTA*) override { return {}; }
    HGDIOBJ SelectObject(HDC, HGDIOBJ) override { return {}; }
    BOOL DeleteObject(HGDIOBJ) override { return {}; }
    int GetObjectA(HGDIOBJ, int, LPVOID) override { return {}; }
    DWORD GetObjectType(HGDIOBJ) override { return {}; }
    HGDIOBJ GetCurrentObject(HDC, UINT) override { return {}; }
    COLORREF GetSysColor(int) override { return {}; }
    HBRUSH GetSysColorBrush(int) override { return {}; }
    HDC CreateCompatibleDC(HDC) override { return {}; }
    BOOL DeleteDC(HDC) override { return {}; }
    int SaveDC(HDC) override { return {}; }
    BOOL RestoreDC(HDC, int) override { return {}; }
    int GetDeviceCaps(HDC, int) override { return {}; }
    int SetMapMode(HDC, int) override { return {}; }
    int GetMapMode(HDC) override { return {}; }
    int SetGraphicsMode(HDC, int) override { return {}; }
    int GetGraphicsMode(HDC) override { return {}; }
    BOOL SetWindowOrgEx(HDC, int, int, POINT*) override { return {}; }
    BOOL GetWindowOrgEx(HDC, POINT*) override { return {}; }
    BOOL SetViewportOrgEx(HDC, int, int, POINT*) override { return {}; }
    BOOL GetViewportOrgEx(HDC, POINT*) override { return {}; }
    BOOL SetWindowExtEx(HDC, int, int, SIZE*) override { return {}; }
    BOOL SetViewportExtEx(HDC, int, int, SIZE*) override { return {}; }
    BOOL SetWorldTransform(HDC, const XFORM*) override { return {}; }
    BOOL GetWorldTransform(HDC, XFORM*) override { return {}; }
    BOOL ModifyWorldTransform(HDC, const XFORM*, DWORD) override { return {}; }
    BOOL DPtoLP(HDC, POINT*, int) override { return {}; }
    BOOL LPtoDP(HDC, POINT*, int) override { return {}; }
    COLORREF SetBkColor(HDC, COLORREF) override { return {}; }
    COLORREF GetBkColor(HDC) override { return {}; }
    COLORREF SetTextColor(HDC, COLORREF) override { return {}; }
    COLORREF GetTextColor(HDC) override { return {}; }
    int SetBkMode(HDC, int) override { return {}; }
    int GetBkMode(HDC) override { return {}; }
    int SetArcDirection(HDC, int) override { return {}; }
    int GetArcDirection(HDC) override { return {}; }
    int SetPolyFillMode(HDC, int) override { return {}; }
    BOOL MoveToEx(HDC, int, int, POINT*) override { return {}; }
    BOOL LineTo(HDC, int, int) override { return {}; }
    BOOL Polyline(HDC, const POINT*, int) override { return {}; }
    BOOL Rectangle(HDC, int, int, int, int) override { return {}; }
    BOOL Ellipse(HDC, int, int, int, int) override { return {}; }
    BOOL RoundRect(HDC, int, int, int, int, int, int) override { return {}; }
    BOOL Pie(HDC, int, int, int, int, int, int, int, int) override { return {}; }
    BOOL Polygon(HDC, const POINT*, int) override { return {}; }
    BOOL PolyBezier(HDC, const POINT*, DWORD) override { return {}; }
    int FillRect(HDC, const RECT*, HBRUSH) override { return {}; }
    int FrameRect(HDC, const RECT*, HBRUSH) override { return {}; }
    BOOL PatBlt(HDC, int, int, int, int, DWORD) override { return {}; }
    BOOL GradientFill(HDC, TRIVERTEX*, ULONG, void*, ULONG, ULONG) override { return {}; }
    COLORREF GetPixel(HDC, int, int) override { return {}; }
    COLORREF SetPixel(HDC, int, int, COLORREF) override { return {}; }
    BOOL TextOutA(HDC, int, int, LPCSTR, int) override { return {}; }
    int DrawTextA(HDC, LPCSTR, int, RECT*, UINT) override { return {}; }
    BOOL GetTextExtentPoint32A(HDC, LPCSTR, int, SIZE*) override { return {}; }
    BOOL GetTextMetricsA(HDC, TEXTMETRICA*) override { return {}; }
    BOOL GetCharWidthA(HDC, UINT, UINT, int*) override { return {}; }
    int GetTextFaceA(HDC, int, LPSTR) override { return {}; }
    HBITMAP CreateCompatibleBitmap(HDC, int, int) override { return {}; }
    HBITMAP CreateBitmap(int, int, UINT, UINT, const void*) override { return {}; }
    BOOL BitBlt(HDC, int, int, int, int, HDC, int, int, DWORD) override { return {}; }
    BOOL StretchBlt(HDC, int, int, int, int, HDC, int, int, int, int, DWORD) override { return {}; }
    BOOL TransparentBlt(HDC, int, int, int, int, HDC, int, int, int, int, UINT) override { return {}; }
    HANDLE LoadImageA(HINSTANCE, LPCSTR, UINT, int, int, UINT) override { return {}; }
    HICON CreateIconIndirect(const ICONINFO*) override { return {}; }
    BOOL DestroyIcon(HICON) override { return {}; }
    BOOL DrawIconEx(HDC, int, int, HICON, int, int, UINT, HBRUSH, UINT) override { return {}; }
    HIMAGELIST ImageList_Create(int, int, UINT, int, int) override { return {}; }
    BOOL ImageList_Destroy(HIMAGELIST) override { return {}; }
    int ImageList_Add(HIMAGELIST, HBITMAP, HBITMAP) override { return {}; }
    int ImageList_AddMasked(HIMAGELIST, HBITMAP, COLORREF) override { return {}; }
    int ImageList_GetImageCount(HIMAGELIST) override { return {}; }
    BOOL ImageList_GetIconSize(HIMAGELIST, int*, int*) override { return {}; }
    BOOL ImageList_Draw(HIMAGELIST, int, HDC, int, int, UINT) override { return {}; }
    COLORREF ImageList_SetBkColor(HIMAGELIST, COLORREF) override { return {}; }
    HDC CreateEnhMetaFileA(HDC, LPCSTR, const RECT*, LPCSTR) override { return {}; }
    HENHMETAFILE CloseEnhMetaFile(HDC) override { return {}; }
    BOOL DeleteEnhMetaFile(HENHMETAFILE) override { return {}; }
    BOOL EnumEnhMetaFile(HDC, HENHMETAFILE, ENHMFENUMPROC, LPVOID, const RECT*) override { return {}; }
    UINT GetEnhMetaFileBits(HENHMETAFILE, UINT, BYTE*) override { return {}; }
    HENHMETAFILE SetEnhMetaFileBits(UINT, const BYTE*) override { return {}; }
    HDC createImageDC(int, int, COLORREF) override { return {}; }
    HDC createRecordingDC() override { return {}; }
    bool recordingExtents(HDC, RECT&) override { return {}; }
    bool metafileExtents(HENHMETAFILE, RECT&) override { return {}; }
    bool replay(HDC, HDC, int, int) override { return {}; }
    bool replayMetafile(HENHMETAFILE, HDC, int, int) override { return {}; }
    COLORREF devicePixel(HDC, int, int) override { return {}; }
    bool savePng(HDC, const std::string&) override { return {}; }
    SIZE surfaceSize(HDC) override { return {}; }
};

// The headless host of a run without painting: windows work, nothing is drawn.
class PlainHost : public WindowHost {
public:
    const char* hostName() const override { return "headless"; }
    bool paintsWindows() const override { return false; }
};

DisplayMode mode = DisplayMode::None;
bool headlessPainting = true;

std::mutex moduleLock;
std::atomic<DisplayModule*> opened{nullptr};
bool linkedLooked = false;
WebKitModule* webkit = nullptr;

// The folders a module may lie in, relative to the program file's folder.
std::vector<std::string> moduleFolders()
{
    std::vector<std::string> out;
    std::string exe = ownExecutablePath();
    std::string::size_type slash = exe.rfind('/');
    if (slash == std::string::npos)
        return out;
    const std::string base = exe.substr(0, slash + 1);
    std::string list = ZENTRIM_MODULE_DIRS;
    std::string::size_type from = 0;
    while (from <= list.size()) {
        std::string::size_type end = list.find(':', from);
        if (end == std::string::npos)
            end = list.size();
        if (end > from)
            out.push_back(base + list.substr(from, end - from));
        from = end + 1;
    }
    return out;
}

// The entry point of a module: already in the process (a test program linked it), or
// opened from the first folder that holds it. The error names what could not be loaded.
void* openModule(const char* file, const char* entry, std::string& error)
{
    if (void* inProcess = dlsym(RTLD_DEFAULT, entry))
        return inProcess;
    std::string firstError;
    for (const std::string& folder : moduleFolders()) {
        const std::string path = folder + "/" + file;
        if (::access(path.c_str(), F_OK) != 0)
            continue;
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            if (firstError.empty())
                firstError = why ? why : path;
            continue;
        }
        if (void* found = dlsym(handle, entry))
            return found;
        if (firstError.empty())
            firstError = path + ": no " + entry;
    }
    error = firstError.empty() ? std::string(file) + ": not found beside the program" : firstError;
    return nullptr;
}

// The module already in the process, without opening anything.
DisplayModule* linkedModule()
{
    if (DisplayModule* m = opened.load())
        return m;
    std::lock_guard<std::mutex> lk(moduleLock);
    if (!linkedLooked) {
        linkedLooked = true;
        if (void* entry = dlsym(RTLD_DEFAULT, ZENTRIM_DISPLAY_ENTRY))
            opened.store(reinterpret_cast<ZentrimDisplayEntry>(entry)(kDisplayModuleInterface));
    }
    return opened.load();
}

PlainHost& plainHost()
{
    static PlainHost* h = new PlainHost;
    return *h;
}

} // namespace

DisplayModule& displayModule()
{
    if (DisplayModule* m = linkedModule())
        return *m;
    static NullModule* none = new NullModule;
    return *none;
}

bool loadDisplayModule(std::string& error)
{
    if (linkedModule())
        return true;
    std::lock_guard<std::mutex> lk(moduleLock);
    if (opened.load())
        return true;
    void* entry = openModule("libzentrim-display.so", ZENTRIM_DISPLAY_ENTRY, error);
    if (!entry)
        return false;
    DisplayModule* m = reinterpret_cast<ZentrimDisplayEntry>(entry)(kDisplayModuleInterface);
    if (!m) {
        error = "libzentrim-display.so: built for another version of the program";
        return false;
    }
    m->setHeadlessPainting(headlessPainting);
    opened.store(m);
    return true;
}

WebKitModule* webKitModule()
{
    return webkit;
}

bool loadWebKitModule(std::string& error)
{
    if (webkit)
        return true;
    void* entry = openModule("libzentrim-webkit.so", ZENTRIM_WEBKIT_ENTRY, error);
    if (!entry)
        return false;
    webkit = reinterpret_cast<ZentrimWebKitEntry>(entry)(kDisplayModuleInterface);
    if (!webkit)
        error = "libzentrim-webkit.so: built for another version of the program";
    return webkit != nullptr;
}

bool displayNamed()
{
    // An X display, a Wayland compositor (named or at its default socket) or a backend the
    // user chose. Without one, opening the toolkit only to have it fail would cost every
    // run without a display.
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

DisplayMode startDisplay(bool wantDisplay)
{
    if (mode != DisplayMode::None)
        return mode;
    if (wantDisplay && !displayNamed())
        wantDisplay = false;
    if (wantDisplay) {
        // The libraries are opened only now, when a window is wanted; what cannot be
        // opened is said in one line, and the run goes on without a display.
        std::string why;
        if (loadDisplayModule(why) && loadWebKitModule(why)) {
            if (displayModule().startGtk()) {
                mode = DisplayMode::Gtk;
                return mode;
            }
        } else {
            std::fprintf(stderr, "zentrim: %s\n", why.c_str());
        }
    }
    return startHeadless();
}

DisplayMode startHeadless()
{
    if (mode == DisplayMode::Headless)
        return mode;
    if (mode == DisplayMode::Gtk && !topLevelWindows().empty())
        return mode;
    if (mode == DisplayMode::Gtk)
        displayModule().leaveGtk();
    // A module in the process (a test program linked it) is used as it is.
    DisplayModule* m = linkedModule();
    std::string ignored;
    if (!m && headlessPainting && loadDisplayModule(ignored))
        m = linkedModule();
    if (m)
        m->startHeadless();
    else
        setWindowHost(&plainHost());
    mode = DisplayMode::Headless;
    return mode;
}

DisplayMode displayMode()
{
    return mode;
}

void setHeadlessPainting(bool on)
{
    headlessPainting = on;
    if (DisplayModule* m = linkedModule())
        m->setHeadlessPainting(on);
}

COLORREF windowPixel(HWND topLevel, int x, int y)
{
    return displayModule().windowPixel(topLevel, x, y);
}

bool saveWindowPng(HWND topLevel, const std::string& path)
{
    return displayModule().saveWindowPng(topLevel, path);
}

bool saveScreenshotPng(HWND topLevel, const std::string& path)
{
    return mode == DisplayMode::Gtk && displayModule().saveScreenshotPng(topLevel, path);
}

bool embedNativeWidget(HWND child, void* widget)
{
    return mode == DisplayMode::Gtk && displayModule().embedNativeWidget(child, widget);
}

bool setNativeKeyFilter(HWND child, std::function<bool(UINT, WPARAM, LPARAM)> filter)
{
    if (mode != DisplayMode::Gtk)
        return false;
    displayModule().setNativeKeyFilter(child, std::move(filter));
    return true;
}

} // namespace platform
