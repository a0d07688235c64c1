// The display module's entry point: the hosts, the GDI calls and the tooltip popups of this
// module behind the interface the program calls (DisplayModule.h).
#include "DisplayModule.h"

#include "DisplayLoss.h"
#include "Gdi.h"
#include "GdiCairo.h"
#include "GtkHost.h"
#include "GtkPresenter.h"
#include "Menus.h"
#include "MenuWindow.h"
#include "ShellDecoration.h"
#include "SurfaceHost.h"
#include "WindowCore.h"

#include <gtk/gtk.h>

#include <clocale>
#include <string>

namespace platform {

namespace {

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

bool gtkStarted = false;

// Opens the toolkit once. The program sets the locale itself, before anything else: the
// toolkit neither sets it again (its own numbers would follow the user's locale) nor warns
// about one that is not installed.
bool initGtk()
{
    static bool tried = false;
    static bool ok = false;
    if (tried)
        return ok;
    tried = true;
    gtk_disable_setlocale();
    ok = gtk_init_check(nullptr, nullptr);
    // The program's icon from the installed icon theme, for every window that brings none
    // of its own (message boxes, the file chooser).
    if (ok && gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), "zentrim"))
        gtk_window_set_default_icon_name("zentrim");
    // Numbers in durations, pages, scripts and avrdude's arguments are written with a
    // decimal point whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    return ok;
}

SurfaceHost* currentSurfaceHost()
{
    WindowHost* h = &windowHost();
    if (h == &gtkHost())
        return &gtkHost();
    if (h == &headlessHost())
        return &headlessHost();
    return nullptr;
}

class Module final : public DisplayModule {
public:
    bool startGtk() override
    {
        if (!initGtk())
            return false;
        gtkStarted = true;
        cleanUpOnDisplayLoss();
        setWindowHost(&gtkHost());
        // Menus without a scripted chooser show their own popup window.
        installMenuWindow();
        // Boxes and file dialogs for the person at the display, unless the program chose a
        // presenter of its own.
        if (Presenter* chosen = setActivePresenter(&gtkPresenter()))
            setActivePresenter(chosen);
        return true;
    }

    void startHeadless() override { setWindowHost(&headlessHost()); }

    void leaveGtk() override
    {
        if (gtkStarted)
            setMenuWindowHost({}, {});
    }

    void setHeadlessPainting(bool on) override { headlessHost().setPainting(on); }

    COLORREF windowPixel(HWND topLevel, int x, int y) override
    {
        SurfaceHost* h = currentSurfaceHost();
        cairo_surface_t* s = h ? h->surfaceOf(topLevel) : nullptr;
        return s ? gdi::surfacePixel(s, x, y) : CLR_INVALID;
    }

    bool saveWindowPng(HWND topLevel, const std::string& path) override
    {
        SurfaceHost* h = currentSurfaceHost();
        cairo_surface_t* s = h ? h->surfaceOf(topLevel) : nullptr;
        return s && cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    }

    bool saveScreenshotPng(HWND topLevel, const std::string& path) override
    {
        return gtkStarted && gtkHost().screenshot(topLevel, path);
    }

    bool embedNativeWidget(HWND child, void* widget) override
    {
        return gtkStarted && gtkHost().embed(child, static_cast<GtkWidget*>(widget));
    }

    void setNativeKeyFilter(HWND child, std::function<bool(UINT, WPARAM, LPARAM)> filter) override
    {
        if (gtkStarted)
            gtkHost().setNativeKeyFilter(child, std::move(filter));
    }

    bool showStartError(const std::string& text, const std::string& caption) override
    {
        if (!initGtk())
            return false;
        GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                                text.c_str());
        gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
        gtk_dialog_run(GTK_DIALOG(box));
        gtk_widget_destroy(box);
        while (gtk_events_pending())
            gtk_main_iteration();
        return true;
    }

    void* showToolTip(void* popup, const std::string& text, int maxWidth, int x, int y) override
    {
        return showToolTipPopup(popup, text, maxWidth, x, y);
    }
    void hideToolTip(void* popup) override { hideToolTipPopup(popup); }
    void destroyToolTip(void* popup) override { destroyToolTipPopup(popup); }

    HGDIOBJ GetStockObject(int index) override { return ::GetStockObject(index); }
    HPEN CreatePen(int style, int width, COLORREF color) override { return ::CreatePen(style, width, color); }
    HPEN CreatePenIndirect(const LOGPEN* pen) override { return ::CreatePenIndirect(pen); }
    HBRUSH CreateSolidBrush(COLORREF color) override { return ::CreateSolidBrush(color); }
    HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) override { return ::CreateBrushIndirect(brush); }
    HFONT CreateFontIndirectA(const LOGFONTA* font) override { return ::CreateFontIndirectA(font); }
    HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) override { return ::SelectObject(dc, object); }
    BOOL DeleteObject(HGDIOBJ object) override { return ::DeleteObject(object); }
    int GetObjectA(HGDIOBJ object, int size, LPVOID out) override { return ::GetObjectA(object, size, out); }
    DWORD GetObjectType(HGDIOBJ object) override { return ::GetObjectType(object); }
    HGDIOBJ GetCurrentObject(HDC dc, UINT type) override { return ::GetCurrentObject(dc, type); }
    HBRUSH GetSysColorBrush(int index) override { return ::GetSysColorBrush(index); }
    HDC CreateCompatibleDC(HDC reference) override { return ::CreateCompatibleDC(reference); }
    BOOL DeleteDC(HDC dc) override { return ::DeleteDC(dc); }
    int SaveDC(HDC dc) override { return ::SaveDC(dc); }
    BOOL RestoreDC(HDC dc, int saved) override { return ::RestoreDC(dc, saved); }
    int GetDeviceCaps(HDC dc, int index) override { return ::GetDeviceCaps(dc, index); }
    int SetMapMode(HDC dc, int mode) override { return ::SetMapMode(dc, mode); }
    int GetMapMode(HDC dc) override { return ::GetMapMode(dc); }
    int SetGraphicsMode(HDC dc, int mode) override { return ::SetGraphicsMode(dc, mode); }
    int GetGraphicsMode(HDC dc) override { return ::GetGraphicsMode(dc); }
    BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* previous) override { return ::SetWindowOrgEx(dc, x, y, previous); }
    BOOL GetWindowOrgEx(HDC dc, POINT* out) override { return ::GetWindowOrgEx(dc, out); }
    BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous) override { return ::SetViewportOrgEx(dc, x, y, previous); }
    BOOL GetViewportOrgEx(HDC dc, POINT* out) override { return ::GetViewportOrgEx(dc, out); }
    BOOL SetWindowExtEx(HDC dc, int x, int y, SIZE* previous) override { return ::SetWindowExtEx(dc, x, y, previous); }
    BOOL SetViewportExtEx(HDC dc, int x, int y, SIZE* previous) override { return ::SetViewportExtEx(dc, x, y, previous); }
    BOOL SetWorldTransform(HDC dc, const XFORM* transform) override { return ::SetWorldTransform(dc, transform); }
    BOOL GetWorldTransform(HDC dc, XFORM* out) override { return ::GetWorldTransform(dc, out); }
    BOOL ModifyWorldTransform(HDC dc, const XFORM* transform, DWORD mode) override { return ::ModifyWorldTransform(dc, transform, mode); }
    BOOL DPtoLP(HDC dc, POINT* points, int count) override { return ::DPtoLP(dc, points, count); }
    BOOL LPtoDP(HDC dc, POINT* points, int count) override { return ::LPtoDP(dc, points, count); }
    COLORREF SetBkColor(HDC dc, COLORREF color) override { return ::SetBkColor(dc, color); }
    COLORREF GetBkColor(HDC dc) override { return ::GetBkColor(dc); }
    COLORREF SetTextColor(HDC dc, COLORREF color) override { return ::SetTextColor(dc, color); }
    COLORREF GetTextColor(HDC dc) override { return ::GetTextColor(dc); }
    int SetBkMode(HDC dc, int mode) override { return ::SetBkMode(dc, mode); }
    int GetBkMode(HDC dc) override { return ::GetBkMode(dc); }
    int SetArcDirection(HDC dc, int direction) override { return ::SetArcDirection(dc, direction); }
    int GetArcDirection(HDC dc) override { return ::GetArcDirection(dc); }
    int SetPolyFillMode(HDC dc, int mode) override { return ::SetPolyFillMode(dc, mode); }
    BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) override { return ::MoveToEx(dc, x, y, previous); }
    BOOL LineTo(HDC dc, int x, int y) override { return ::LineTo(dc, x, y); }
    BOOL Polyline(HDC dc, const POINT* points, int count) override { return ::Polyline(dc, points, count); }
    BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) override { return ::Rectangle(dc, left, top, right, bottom); }
    BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) override { return ::Ellipse(dc, left, top, right, bottom); }
    BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int cornerWidth, int cornerHeight) override { return ::RoundRect(dc, left, top, right, bottom, cornerWidth, cornerHeight); }
    BOOL Pie(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd) override { return ::Pie(dc, left, top, right, bottom, xStart, yStart, xEnd, yEnd); }
    BOOL Polygon(HDC dc, const POINT* points, int count) override { return ::Polygon(dc, points, count); }
    BOOL PolyBezier(HDC dc, const POINT* points, DWORD count) override { return ::PolyBezier(dc, points, count); }
    int FillRect(HDC dc, const RECT* rect, HBRUSH brush) override { return ::FillRect(dc, rect, brush); }
    int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) override { return ::FrameRect(dc, rect, brush); }
    BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) override { return ::PatBlt(dc, x, y, width, height, rop); }
    BOOL GradientFill(HDC dc, TRIVERTEX* vertices, ULONG vertexCount, void* mesh, ULONG meshCount, ULONG mode) override { return ::GradientFill(dc, vertices, vertexCount, mesh, meshCount, mode); }
    COLORREF GetPixel(HDC dc, int x, int y) override { return ::GetPixel(dc, x, y); }
    COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) override { return ::SetPixel(dc, x, y, color); }
    BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length) override { return ::TextOutA(dc, x, y, text, length); }
    int DrawTextA(HDC dc, LPCSTR text, int length, RECT* rect, UINT format) override { return ::DrawTextA(dc, text, length, rect, format); }
    BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* out) override { return ::GetTextExtentPoint32A(dc, text, length, out); }
    BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* out) override { return ::GetTextMetricsA(dc, out); }
    BOOL GetCharWidthA(HDC dc, UINT first, UINT last, int* widths) override { return ::GetCharWidthA(dc, first, last, widths); }
    int GetTextFaceA(HDC dc, int size, LPSTR out) override { return ::GetTextFaceA(dc, size, out); }
    HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) override { return ::CreateCompatibleBitmap(dc, width, height); }
    HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) override { return ::CreateBitmap(width, height, planes, bitsPerPixel, bits); }
    BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) override { return ::BitBlt(dst, x, y, width, height, src, srcX, srcY, rop); }
    BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth, int srcHeight, DWORD rop) override { return ::StretchBlt(dst, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, rop); }
    BOOL TransparentBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth, int srcHeight, UINT transparentColor) override { return ::TransparentBlt(dst, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, transparentColor); }
    HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int width, int height, UINT flags) override { return ::LoadImageA(instance, name, type, width, height, flags); }
    HICON CreateIconIndirect(const ICONINFO* info) override { return ::CreateIconIndirect(info); }
    BOOL DestroyIcon(HICON icon) override { return ::DestroyIcon(icon); }
    BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH background, UINT flags) override { return ::DrawIconEx(dc, x, y, icon, width, height, step, background, flags); }
    HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow) override { return ::ImageList_Create(cx, cy, flags, initial, grow); }
    BOOL ImageList_Destroy(HIMAGELIST list) override { return ::ImageList_Destroy(list); }
    int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) override { return ::ImageList_Add(list, image, mask); }
    int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColor) override { return ::ImageList_AddMasked(list, image, maskColor); }
    int ImageList_GetImageCount(HIMAGELIST list) override { return ::ImageList_GetImageCount(list); }
    BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) override { return ::ImageList_GetIconSize(list, cx, cy); }
    BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style) override { return ::ImageList_Draw(list, index, dc, x, y, style); }
    COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF color) override { return ::ImageList_SetBkColor(list, color); }
    HDC CreateEnhMetaFileA(HDC reference, LPCSTR fileName, const RECT* frame, LPCSTR description) override { return ::CreateEnhMetaFileA(reference, fileName, frame, description); }
    HENHMETAFILE CloseEnhMetaFile(HDC dc) override { return ::CloseEnhMetaFile(dc); }
    BOOL DeleteEnhMetaFile(HENHMETAFILE metafile) override { return ::DeleteEnhMetaFile(metafile); }
    BOOL EnumEnhMetaFile(HDC dc, HENHMETAFILE metafile, ENHMFENUMPROC proc, LPVOID data, const RECT* rect) override { return ::EnumEnhMetaFile(dc, metafile, proc, data, rect); }
    UINT GetEnhMetaFileBits(HENHMETAFILE metafile, UINT size, BYTE* buffer) override { return ::GetEnhMetaFileBits(metafile, size, buffer); }
    HENHMETAFILE SetEnhMetaFileBits(UINT size, const BYTE* data) override { return ::SetEnhMetaFileBits(size, data); }
    HDC createImageDC(int width, int height, COLORREF fill) override { return gdi::createImageDC(width, height, fill); }
    HDC createRecordingDC() override { return gdi::createRecordingDC(); }
    bool recordingExtents(HDC recording, RECT& out) override { return gdi::recordingExtents(recording, out); }
    bool metafileExtents(HENHMETAFILE metafile, RECT& out) override { return gdi::metafileExtents(metafile, out); }
    bool replay(HDC recording, HDC target, int x, int y) override { return gdi::replay(recording, target, x, y); }
    bool replayMetafile(HENHMETAFILE metafile, HDC target, int x, int y) override { return gdi::replayMetafile(metafile, target, x, y); }
    COLORREF devicePixel(HDC dc, int x, int y) override { return gdi::devicePixel(dc, x, y); }
    bool savePng(HDC dc, const std::string& path) override { return gdi::savePng(dc, path); }
    SIZE surfaceSize(HDC dc) override { return gdi::surfaceSize(dc); }
};

} // namespace

} // namespace platform

extern "C" __attribute__((visibility("default"))) const char zentrim_display_version[] = ZENTRIM_MODULE_VERSION;

extern "C" __attribute__((visibility("default"))) platform::DisplayModule* zentrim_display_module(int interfaceVersion)
{
    if (interfaceVersion != platform::kDisplayModuleInterface)
        return nullptr;
    static platform::DisplayModule* module = new platform::Module;
    return module;
}
