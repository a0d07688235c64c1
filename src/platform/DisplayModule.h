#pragma once
// The display modules: everything that calls GTK, GDK, cairo, pango, gdk-pixbuf, Xlib or
// WebKitGTK lives in shared modules beside the program (libzentrim-display.so, and
// libzentrim-webkit.so for the browser view), linked normally against those libraries.
// The program links none of them: it opens the modules with dlopen when a window or a
// painting headless host is wanted, and reaches them only through the classes below,
// which each module fills. A run without a display (a batch burn) never opens them; the
// calls then go to a null module that paints nothing and makes no objects.
//
// Modules are looked for relative to the program file, in the library folder of the install
// (<prefix>/<libdir>/zentrim/), which the build tree holds in the same place beside the
// program. A module of another version of the program is named and passed over. A test
// program that links a module directly has it found in the process, without opening anything.
#include "DisplayHost.h"
#include "WinTypes.h"

#include <functional>
#include <memory>
#include <string>

namespace platform {

class WebKitView;
class WebKitViewListener;

// What the display module does. GUI thread, but for the GDI calls that may come from any
// thread.
class DisplayModule {
public:
    virtual ~DisplayModule() = default;

    // ---- Hosts ---------------------------------------------------------------------------------
    // Opens the toolkit on the display and installs the GTK host, its menus and its
    // presenter; false when the display cannot be opened.
    virtual bool startGtk() = 0;
    // Installs the headless host that paints into images (painting as last set).
    virtual void startHeadless() = 0;
    // The GTK host goes (no window was made): undoes what startGtk installed for menus.
    virtual void leaveGtk() = 0;
    virtual void setHeadlessPainting(bool on) = 0;
    virtual COLORREF windowPixel(HWND topLevel, int x, int y) = 0;
    virtual bool saveWindowPng(HWND topLevel, const std::string& path) = 0;
    virtual bool saveScreenshotPng(HWND topLevel, const std::string& path) = 0;
    virtual bool embedNativeWidget(HWND child, void* gtkWidget) = 0;
    virtual void setNativeKeyFilter(HWND child, std::function<bool(UINT, WPARAM, LPARAM)> filter) = 0;
    // A modal GTK message box with an error, for a start that cannot go on; opens the
    // toolkit itself when needed. False when not even that works.
    virtual bool showStartError(const std::string& utf8Text, const std::string& utf8Caption) = 0;

    // ---- Tracking tooltips ---------------------------------------------------------------------
    // Shows a popup with the text at a screen point (made on the first call, when popup is
    // null); returns the popup for the next calls.
    virtual void* showToolTip(void* popup, const std::string& utf8Text, int maxWidth, int x, int y) = 0;
    virtual void hideToolTip(void* popup) = 0;
    virtual void destroyToolTip(void* popup) = 0;

    // ---- GDI (Gdi.h) ---------------------------------------------------------------------------
    virtual HGDIOBJ GetStockObject(int index) = 0;
    virtual HPEN CreatePen(int style, int width, COLORREF color) = 0;
    virtual HPEN CreatePenIndirect(const LOGPEN* pen) = 0;
    virtual HBRUSH CreateSolidBrush(COLORREF color) = 0;
    virtual HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) = 0;
    virtual HFONT CreateFontIndirectA(const LOGFONTA* font) = 0;
    virtual HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) = 0;
    virtual BOOL DeleteObject(HGDIOBJ object) = 0;
    virtual int GetObjectA(HGDIOBJ object, int size, LPVOID out) = 0;
    virtual DWORD GetObjectType(HGDIOBJ object) = 0;
    virtual HGDIOBJ GetCurrentObject(HDC dc, UINT type) = 0;
    virtual HBRUSH GetSysColorBrush(int index) = 0;
    virtual HDC CreateCompatibleDC(HDC reference) = 0;
    virtual BOOL DeleteDC(HDC dc) = 0;
    virtual int SaveDC(HDC dc) = 0;
    virtual BOOL RestoreDC(HDC dc, int saved) = 0;
    virtual int GetDeviceCaps(HDC dc, int index) = 0;
    virtual int SetMapMode(HDC dc, int mode) = 0;
    virtual int GetMapMode(HDC dc) = 0;
    virtual int SetGraphicsMode(HDC dc, int mode) = 0;
    virtual int GetGraphicsMode(HDC dc) = 0;
    virtual BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* previous) = 0;
    virtual BOOL GetWindowOrgEx(HDC dc, POINT* out) = 0;
    virtual BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous) = 0;
    virtual BOOL GetViewportOrgEx(HDC dc, POINT* out) = 0;
    virtual BOOL SetWindowExtEx(HDC dc, int x, int y, SIZE* previous) = 0;
    virtual BOOL SetViewportExtEx(HDC dc, int x, int y, SIZE* previous) = 0;
    virtual BOOL SetWorldTransform(HDC dc, const XFORM* transform) = 0;
    virtual BOOL GetWorldTransform(HDC dc, XFORM* out) = 0;
    virtual BOOL ModifyWorldTransform(HDC dc, const XFORM* transform, DWORD mode) = 0;
    virtual BOOL DPtoLP(HDC dc, POINT* points, int count) = 0;
    virtual BOOL LPtoDP(HDC dc, POINT* points, int count) = 0;
    virtual COLORREF SetBkColor(HDC dc, COLORREF color) = 0;
    virtual COLORREF GetBkColor(HDC dc) = 0;
    virtual COLORREF SetTextColor(HDC dc, COLORREF color) = 0;
    virtual COLORREF GetTextColor(HDC dc) = 0;
    virtual int SetBkMode(HDC dc, int mode) = 0;
    virtual int GetBkMode(HDC dc) = 0;
    virtual int SetArcDirection(HDC dc, int direction) = 0;
    virtual int GetArcDirection(HDC dc) = 0;
    virtual int SetPolyFillMode(HDC dc, int mode) = 0;
    virtual BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) = 0;
    virtual BOOL LineTo(HDC dc, int x, int y) = 0;
    virtual BOOL Polyline(HDC dc, const POINT* points, int count) = 0;
    virtual BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) = 0;
    virtual BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) = 0;
    virtual BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int cornerWidth, int cornerHeight) = 0;
    virtual BOOL Pie(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd) = 0;
    virtual BOOL Polygon(HDC dc, const POINT* points, int count) = 0;
    virtual BOOL PolyBezier(HDC dc, const POINT* points, DWORD count) = 0;
    virtual int FillRect(HDC dc, const RECT* rect, HBRUSH brush) = 0;
    virtual int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) = 0;
    virtual BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) = 0;
    virtual BOOL GradientFill(HDC dc, TRIVERTEX* vertices, ULONG vertexCount, void* mesh, ULONG meshCount, ULONG mode) = 0;
    virtual COLORREF GetPixel(HDC dc, int x, int y) = 0;
    virtual COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) = 0;
    virtual BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length) = 0;
    virtual int DrawTextA(HDC dc, LPCSTR text, int length, RECT* rect, UINT format) = 0;
    virtual BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* out) = 0;
    virtual BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* out) = 0;
    virtual BOOL GetCharWidthA(HDC dc, UINT first, UINT last, int* widths) = 0;
    virtual int GetTextFaceA(HDC dc, int size, LPSTR out) = 0;
    virtual HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) = 0;
    virtual HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) = 0;
    virtual BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) = 0;
    virtual BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth, int srcHeight, DWORD rop) = 0;
    virtual BOOL TransparentBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth, int srcHeight, UINT transparentColor) = 0;
    virtual HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int width, int height, UINT flags) = 0;
    virtual HICON CreateIconIndirect(const ICONINFO* info) = 0;
    virtual BOOL DestroyIcon(HICON icon) = 0;
    virtual BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH background, UINT flags) = 0;
    virtual HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow) = 0;
    virtual BOOL ImageList_Destroy(HIMAGELIST list) = 0;
    virtual int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) = 0;
    virtual int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColor) = 0;
    virtual int ImageList_GetImageCount(HIMAGELIST list) = 0;
    virtual BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) = 0;
    virtual BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style) = 0;
    virtual COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF color) = 0;
    virtual HDC CreateEnhMetaFileA(HDC reference, LPCSTR fileName, const RECT* frame, LPCSTR description) = 0;
    virtual HENHMETAFILE CloseEnhMetaFile(HDC dc) = 0;
    virtual BOOL DeleteEnhMetaFile(HENHMETAFILE metafile) = 0;
    virtual BOOL EnumEnhMetaFile(HDC dc, HENHMETAFILE metafile, ENHMFENUMPROC proc, LPVOID data, const RECT* rect) = 0;
    virtual UINT GetEnhMetaFileBits(HENHMETAFILE metafile, UINT size, BYTE* buffer) = 0;
    virtual HENHMETAFILE SetEnhMetaFileBits(UINT size, const BYTE* data) = 0;
    virtual HDC createImageDC(int width, int height, COLORREF fill) = 0;
    virtual HDC createRecordingDC() = 0;
    virtual bool recordingExtents(HDC recording, RECT& out) = 0;
    virtual bool metafileExtents(HENHMETAFILE metafile, RECT& out) = 0;
    virtual bool replay(HDC recording, HDC target, int x, int y) = 0;
    virtual bool replayMetafile(HENHMETAFILE metafile, HDC target, int x, int y) = 0;
    virtual COLORREF devicePixel(HDC dc, int x, int y) = 0;
    virtual bool savePng(HDC dc, const std::string& path) = 0;
    virtual SIZE surfaceSize(HDC dc) = 0;
};

// What the browser module does: the WebKitGTK view (WebKitView.h).
class WebKitModule {
public:
    virtual ~WebKitModule() = default;
    virtual std::unique_ptr<WebKitView> makeView(WebKitViewListener* listener, const std::string& worldName,
                                                 const std::string& worldScript) = 0;
    // "2.50.6"
    virtual std::string runtimeVersion() = 0;
};

// Changes whenever the classes above change: a module of another build is refused.
constexpr int kDisplayModuleInterface = 2;

// What kept a module from being opened.
struct ModuleProblem {
    enum Kind {
        None,
        NotLoadable,    // detail: the loader's text (a library it needs, a missing symbol ...)
        NotFound,       // where: the folder it was looked for in
        LinkLoop,       // where: the module's path, a link that leads in a circle
        OtherVersion,   // where: the module's path; detail: the version it was built for
    };
    Kind kind = None;
    std::string file;   // libzentrim-display.so
    std::string where;
    std::string detail;
};
// The problem in one English line (the program says it in the user's language).
std::string moduleProblemText(const ModuleProblem& problem);

// The display module in use: the opened one, or the null module.
DisplayModule& displayModule();
// Opens the display module (once); false with the reason, which names the library that
// could not be loaded.
bool loadDisplayModule(std::string& error);
// The browser module, or null while it is not opened.
WebKitModule* webKitModule();
bool loadWebKitModule(std::string& error);
// Why the last of the two calls above failed.
const ModuleProblem& lastModuleProblem();
// Opens another module of ours (file) the same way, from the same folders, and gives its
// entry point: the one in the process when a program links it; null with the reason.
void* openModuleEntry(const char* file, const char* entry, const char* versionSymbol, ModuleProblem& problem);

} // namespace platform

// The version of the program each module was built with (a C string), and the modules' entry
// points, looked up with dlsym; the entry points give null for another interface.
#define ZENTRIM_DISPLAY_VERSION "zentrim_display_version"
#define ZENTRIM_WEBKIT_VERSION "zentrim_webkit_version"
#define ZENTRIM_DISPLAY_ENTRY "zentrim_display_module"
#define ZENTRIM_WEBKIT_ENTRY "zentrim_webkit_module"
using ZentrimDisplayEntry = platform::DisplayModule* (*)(int interfaceVersion);
using ZentrimWebKitEntry = platform::WebKitModule* (*)(int interfaceVersion);
