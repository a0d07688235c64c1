// Choosing the window host and opening the display modules (DisplayHost.h, DisplayModule.h).
#include "DisplayHost.h"

#include "DisplayModule.h"
#include "Gdi.h"
#include "Presenter.h"
#include "Process.h"
#include "WindowCore.h"
#include "WindowHost.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <cerrno>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef ZENTRIM_MODULE_DIRS
// A colon-separated list of folders that a build may override. moduleFolders() appends each entry
// as text to the folder of the program file, so even an entry starting with a slash ends up below
// that folder.
#define ZENTRIM_MODULE_DIRS "../lib/zentrim"
#endif
#ifndef ZENTRIM_MODULE_VERSION
// Compared with strcmp against the version string a module exports, so only an exact match serves:
// a module saying "1.2" is passed over by a program built as "1.2.0".
#define ZENTRIM_MODULE_VERSION "0"
#endif

namespace platform {

namespace {

// Calls without a module: nothing is painted, no context is given; the objects the
// program makes are kept as plain records.
class NullModule : public DisplayModule {
public:
    bool startGtk() override { return false; }
    void startHeadless() override {}
    void leaveGtk() override {}
    void setHeadlessPainting(bool) override {}
    // CLR_INVALID rather than 0, because 0 is a valid colour (black) and a caller could not tell
    // it from a pixel that was read.
    COLORREF windowPixel(HWND, int, int) override { return CLR_INVALID; }
    bool saveWindowPng(HWND, const std::string&) override { return false; }
    bool saveScreenshotPng(HWND, const std::string&) override { return false; }
    bool embedNativeWidget(HWND, void*) override { return false; }
    void setNativeKeyFilter(HWND, std::function<bool(UINT, WPARAM, LPARAM)>) override {}
    bool showStartError(const std::string&, const std::string&) override { return false; }
    void* showToolTip(void*, const std::string&, int, int, int) override { return nullptr; }
    void hideToolTip(void*) override {}
    void destroyToolTip(void*) override {}
    // From here to surfaceSize() the drawing calls return a value-initialised result: FALSE, 0, a
    // null handle or an empty SIZE. Output parameters are left as the caller passed them, so a
    // caller must look at the result before it uses them.
    HGDIOBJ SelectObject(HDC, HGDIOBJ) override { return {}; }
    HGDIOBJ GetCurrentObject(HDC, UINT) override { return {}; }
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
    BOOL BitBlt(HDC, int, int, int, int, HDC, int, int, DWORD) override { return {}; }
    BOOL StretchBlt(HDC, int, int, int, int, HDC, int, int, int, int, DWORD) override { return {}; }
    BOOL TransparentBlt(HDC, int, int, int, int, HDC, int, int, int, int, UINT) override { return {}; }
    BOOL DrawIconEx(HDC, int, int, HICON, int, int, UINT, HBRUSH, UINT) override { return {}; }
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
    // GDI objects are kept as what they were made from: the program makes its pens,
    // brushes, fonts and image lists also where nothing is painted, and reads them back.
    HGDIOBJ GetStockObject(int index) override
    {
        // The bounds match the 20 slots of stockObjects; anything outside would index past the
        // array.
        if (index < 0 || index > 19)
            return nullptr;
        std::lock_guard<std::mutex> lk(m);
        HGDIOBJ& stock = stockObjects[index];
        // Each stock object is made on its first request and its handle kept, so asking twice for
        // the same index gives the same handle.
        if (!stock) {
            Thing t;
            t.stock = true;
            // The index decides the kind: 0 to 5 and 18 are brushes, 6 to 8 and 19 are pens, and
            // the rest get a font record. Index 7 fails the first test, passes the second and
            // becomes a solid pen of width 1.
            if (index <= 5 || index == 18) {
                t.type = OBJ_BRUSH;
                t.brush.lbStyle = index == NULL_BRUSH ? BS_NULL : BS_SOLID;
            } else if (index <= 8 || index == 19) {
                t.type = OBJ_PEN;
                t.pen.lopnStyle = index == NULL_PEN ? PS_NULL : PS_SOLID;
                t.pen.lopnWidth = POINT{1, 0};
            } else {
                t.type = OBJ_FONT;
            }
            stock = add(t);
        }
        return stock;
    }
    HPEN CreatePen(int style, int width, COLORREF color) override
    {
        LOGPEN lp{static_cast<UINT>(style), POINT{width, 0}, color};
        // Handed on without taking the lock, since CreatePenIndirect() takes it and std::mutex
        // must not be locked twice by one thread. CreateSolidBrush() does the same with
        // CreateBrushIndirect().
        return CreatePenIndirect(&lp);
    }
    HPEN CreatePenIndirect(const LOGPEN* pen) override
    {
        if (!pen)
            return nullptr;
        Thing t;
        t.type = OBJ_PEN;
        // The whole structure is copied, so the caller may reuse or free its own, and GetObjectA()
        // later returns the same values.
        t.pen = *pen;
        std::lock_guard<std::mutex> lk(m);
        return static_cast<HPEN>(add(t));
    }
    HBRUSH CreateSolidBrush(COLORREF color) override
    {
        LOGBRUSH lb{BS_SOLID, color, 0};
        return CreateBrushIndirect(&lb);
    }
    HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) override
    {
        if (!brush)
            return nullptr;
        Thing t;
        t.type = OBJ_BRUSH;
        t.brush = *brush;
        std::lock_guard<std::mutex> lk(m);
        return static_cast<HBRUSH>(add(t));
    }
    HFONT CreateFontIndirectA(const LOGFONTA* font) override
    {
        if (!font)
            return nullptr;
        Thing t;
        t.type = OBJ_FONT;
        t.font = *font;
        std::lock_guard<std::mutex> lk(m);
        return static_cast<HFONT>(add(t));
    }
    // The device context plays no part: the depth is recorded as 24 bits whatever context is
    // passed.
    HBITMAP CreateCompatibleBitmap(HDC, int width, int height) override { return bitmap(width, height, 24); }
    HBITMAP CreateBitmap(int width, int height, UINT, UINT bitsPerPixel, const void*) override
    {
        return bitmap(width, height, static_cast<int>(bitsPerPixel));
    }
    HICON CreateIconIndirect(const ICONINFO* info) override
    {
        if (!info)
            return nullptr;
        Thing t;
        // Only the existence of the icon is kept. The bitmaps named in the ICONINFO are not looked
        // at, so they stay the caller's to delete, and GetObjectA() answers 0 for the icon.
        t.type = kIcon;
        std::lock_guard<std::mutex> lk(m);
        return static_cast<HICON>(add(t));
    }
    // A picture file the program loads also where nothing is painted: kept with its size
    // when it is a BMP file, refused when it cannot be read.
    HANDLE LoadImageA(HINSTANCE, LPCSTR name, UINT type, int, int, UINT flags) override
    {
        // Only loading from a file is served; resource names, cursors and other types get a null
        // handle before any file is touched.
        if (!name || !(flags & LR_LOADFROMFILE) || (type != IMAGE_BITMAP && type != IMAGE_ICON))
            return nullptr;
        FILE* f = std::fopen(name, "rb");
        if (!f)
            return nullptr;
        // 26 bytes reach just past the two size fields of a BMP file: the width at offset 18 and
        // the height at offset 22, four bytes each.
        unsigned char head[26]{};
        const size_t n = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
        Thing t;
        t.type = type == IMAGE_ICON ? kIcon : OBJ_BITMAP;
        // A file that is shorter or lacks the BM mark still gets a handle, but with width and
        // height 0.
        if (n == sizeof head && head[0] == 'B' && head[1] == 'M') {
            auto le32 = [&](int at) {
                // Assembled byte by byte, lowest first, so the result does not depend on the
                // machine's byte order: 40 01 00 00 in hex gives 64 + 256 = 320. The top byte is
                // widened to unsigned first, because shifting it into the sign bit of an int is
                // not portable.
                return static_cast<int32_t>(head[at] | head[at + 1] << 8 | head[at + 2] << 16 |
                                            static_cast<uint32_t>(head[at + 3]) << 24);
            };
            t.width = std::abs(le32(18));
            // A BMP with its rows stored from the top down has a negative height; the record keeps
            // the plain size.
            t.height = std::abs(le32(22));
        }
        std::lock_guard<std::mutex> lk(m);
        return add(t);
    }
    BOOL DestroyIcon(HICON icon) override { return remove(icon, kIcon); }
    // Type 0 lets remove() take pens, brushes, fonts and bitmaps but not icons or image lists,
    // which have their own calls.
    BOOL DeleteObject(HGDIOBJ object) override { return remove(object, 0); }
    int GetObjectA(HGDIOBJ object, int size, LPVOID out) override
    {
        // Held until the copy is done, because data points into the stored record and another
        // thread could delete the object meanwhile.
        std::lock_guard<std::mutex> lk(m);
        auto it = things.find(object);
        if (it == things.end())
            return 0;
        const Thing& t = it->second;
        // Bitmaps are not stored as a BITMAP, so one is filled in here. It lives outside the
        // switch because data still points to it at the memcpy. The fields not set below stay
        // zero, the pixel pointer included.
        BITMAP bm{};
        const void* data = nullptr;
        int n = 0;
        switch (t.type) {
        case OBJ_PEN:
            data = &t.pen;
            n = sizeof t.pen;
            break;
        case OBJ_BRUSH:
            data = &t.brush;
            n = sizeof t.brush;
            break;
        case OBJ_FONT:
            data = &t.font;
            n = sizeof t.font;
            break;
        case OBJ_BITMAP:
            bm.bmWidth = t.width;
            bm.bmHeight = t.height;
            bm.bmPlanes = 1;
            bm.bmBitsPixel = static_cast<WORD>(t.bits);
            data = &bm;
            n = sizeof bm;
            break;
        default:
            return 0;
        }
        // Without a buffer the answer is the size needed, so a caller can ask first and allocate
        // afterwards.
        if (!out)
            return n;
        // A smaller buffer gets only the leading bytes, and the result is the count copied; a size
        // of 0 copies nothing and returns 0.
        n = std::min(n, size);
        if (n > 0)
            std::memcpy(out, data, static_cast<size_t>(n));
        return n;
    }
    DWORD GetObjectType(HGDIOBJ object) override
    {
        std::lock_guard<std::mutex> lk(m);
        auto it = things.find(object);
        // Icons and image lists carry private type numbers that no caller knows, so they are
        // reported as 0, the same as an unknown handle.
        return it == things.end() || it->second.type == kIcon || it->second.type == kImageList ? 0 : it->second.type;
    }
    HBRUSH GetSysColorBrush(int index) override
    {
        if (index < 0 || index >= 32)
            return nullptr;
        std::lock_guard<std::mutex> lk(m);
        HGDIOBJ& brush = sysBrushes[index];
        if (!brush) {
            Thing t;
            t.type = OBJ_BRUSH;
            t.stock = true;
            // The colour is read once, on the first request for this index; later requests return
            // the same brush with that colour. Marking it as stock keeps DeleteObject() from
            // removing a handle that sysBrushes still holds.
            t.brush = LOGBRUSH{BS_SOLID, ::GetSysColor(index), 0};
            brush = add(t);
        }
        return static_cast<HBRUSH>(brush);
    }
    HIMAGELIST ImageList_Create(int cx, int cy, UINT, int, int) override
    {
        Thing t;
        t.type = kImageList;
        // For an image list, width and height are the size of one image, which addImages() uses to
        // divide a strip. The initial and growth counts are ignored, as the list holds only a
        // number.
        t.width = cx;
        t.height = cy;
        std::lock_guard<std::mutex> lk(m);
        return static_cast<HIMAGELIST>(add(t));
    }
    BOOL ImageList_Destroy(HIMAGELIST list) override { return remove(list, kImageList); }
    // The mask here and the mask colour in the next method are dropped: with nothing drawn, only
    // the number of images matters.
    int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP) override { return addImages(list, image); }
    int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF) override { return addImages(list, image); }
    int ImageList_GetImageCount(HIMAGELIST list) override
    {
        std::lock_guard<std::mutex> lk(m);
        Thing* t = find(list, kImageList);
        return t ? t->count : 0;
    }
    BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) override
    {
        std::lock_guard<std::mutex> lk(m);
        Thing* t = find(list, kImageList);
        // Both outputs are required; when one is null or the handle is no image list, neither is
        // written.
        if (!t || !cx || !cy)
            return FALSE;
        *cx = t->width;
        *cy = t->height;
        return TRUE;
    }

private:
    // Private type numbers for records that are not GDI objects. They must stay above the OBJ_
    // values, since remove() with type 0 refuses everything from kIcon upwards.
    static constexpr DWORD kIcon = 100;
    static constexpr DWORD kImageList = 101;
    // One record for every kind of object. The type says which members count: pen, brush or font
    // for those kinds, width, height and bits for a bitmap, width, height and count for an image
    // list.
    struct Thing {
        DWORD type = 0;
        // Set for objects shared by all callers. remove() reports success for them but keeps them,
        // so the handles cached in stockObjects and sysBrushes stay valid.
        bool stock = false;
        LOGPEN pen{};
        LOGBRUSH brush{};
        LOGFONTA font{};
        int width = 0;
        int height = 0;
        int bits = 24;
        int count = 0;
    };

    // Stores a copy of the record under a new handle. Takes no lock: the caller must hold m.
    HGDIOBJ add(const Thing& t)
    {
        // The handle is the address of a one-byte allocation, which makes it non-null and unlike
        // any other live handle. The byte is never read; remove() frees it.
        auto* handle = reinterpret_cast<HGDIOBJ>(new char);
        things.emplace(handle, t);
        return handle;
    }
    // Gives the record only if the handle is known and of the wanted type, otherwise null. The
    // caller must hold m, and keep it for as long as it uses the pointer.
    Thing* find(const void* handle, DWORD type)
    {
        auto it = things.find(const_cast<void*>(handle));
        return it != things.end() && it->second.type == type ? &it->second : nullptr;
    }
    // Deletes an object of the type (0: any GDI object); stock objects stay.
    BOOL remove(const void* handle, DWORD type)
    {
        std::lock_guard<std::mutex> lk(m);
        auto it = things.find(const_cast<void*>(handle));
        if (it == things.end() || (type ? it->second.type != type : it->second.type >= kIcon))
            return FALSE;
        if (!it->second.stock) {
            // The byte is freed with the record, under the same lock, so a later add() that gets
            // the same address back finds no old entry in the map.
            delete reinterpret_cast<char*>(it->first);
            things.erase(it);
        }
        return TRUE;
    }
    HBITMAP bitmap(int width, int height, int bits)
    {
        // Zero is accepted as a size; only negative values are refused.
        if (width < 0 || height < 0)
            return nullptr;
        Thing t;
        t.type = OBJ_BITMAP;
        t.width = width;
        t.height = height;
        t.bits = bits;
        std::lock_guard<std::mutex> lk(m);
        return static_cast<HBITMAP>(add(t));
    }
    // The images of a strip bitmap: as many as its width holds.
    int addImages(HIMAGELIST list, HBITMAP image)
    {
        std::lock_guard<std::mutex> lk(m);
        Thing* t = find(list, kImageList);
        Thing* b = find(image, OBJ_BITMAP);
        // A list of width 0 is refused here because the width is the divisor below.
        if (!t || !b || t->width <= 0)
            return -1;
        const int first = t->count;
        // A 64 pixel wide strip in a list of 16 pixel images adds 64 / 16 = 4. A bitmap narrower
        // than one image would give 0 and is counted as 1. The result is the index of the first
        // image added, which is the count before.
        t->count += std::max(1, b->width / t->width);
        return first;
    }

    // Guards the map and both handle arrays. The methods that create, read or delete objects lock
    // it themselves; add() and find() expect it held.
    std::mutex m;
    std::map<HGDIOBJ, Thing> things;
    HGDIOBJ stockObjects[20]{};
    HGDIOBJ sysBrushes[32]{};
};

// The headless host of a run without painting: windows work, nothing is drawn.
class PlainHost : public WindowHost {
public:
    const char* hostName() const override { return "headless"; }
    // Tells the window code that this host paints nothing.
    bool paintsWindows() const override { return false; }
};

// None until the first start. From there it goes to Gtk or Headless, and Gtk may later change to
// Headless; nothing leads from Headless back to Gtk.
DisplayMode mode = DisplayMode::None;
// Decides whether startHeadless() tries to open the display module. It is also passed to the
// module when loadDisplayModule() opens it.
bool headlessPainting = true;

std::mutex moduleLock;
// Set once and never cleared. Being atomic, it can be read without moduleLock, which is taken only
// for looking up or opening the module.
std::atomic<DisplayModule*> opened{nullptr};
// Set on the first look through the process, so that a fruitless search is not repeated on every
// call. Guarded by moduleLock.
bool linkedLooked = false;
WebKitModule* webkit = nullptr;

// Shared by the display and the WebKit module: the later search overwrites what the earlier one
// left.
ModuleProblem lastProblem;

// The folders a module may lie in: relative to the program file's folder, written out.
std::vector<std::string> moduleFolders()
{
    std::vector<std::string> out;
    std::string exe = ownExecutablePath();
    std::string::size_type slash = exe.rfind('/');
    // Without a slash there is no folder to start from, and the empty list makes openModule()
    // report the module as not found.
    if (slash == std::string::npos)
        return out;
    const std::string base = exe.substr(0, slash + 1);
    std::string list = ZENTRIM_MODULE_DIRS;
    std::string::size_type from = 0;
    // Walks the list from colon to colon. The last entry has no colon, so its end is the end of
    // the text and from then passes the size, which ends the loop. Empty entries, as in "a::b",
    // are skipped.
    while (from <= list.size()) {
        std::string::size_type end = list.find(':', from);
        if (end == std::string::npos)
            end = list.size();
        if (end > from) {
            // With the program at /opt/app/bin/prog and the entry ../lib/zentrim, the joined text
            // /opt/app/bin/../lib/zentrim becomes /opt/app/lib/zentrim. This works on the text
            // alone: no link is followed and the folder need not exist.
            std::string folder = std::filesystem::path(base + list.substr(from, end - from)).lexically_normal();
            if (folder.size() > 1 && folder.back() == '/')
                folder.pop_back();
            out.push_back(folder);
        }
        from = end + 1;
    }
    return out;
}

// The entry point of a module: already in the process (a test program linked it), or
// opened from the first folder that holds it in this program's version. A module of another
// version is passed over; when none serves, the first problem met says why (else that it is
// nowhere).
void* openModule(const char* file, const char* entry, const char* versionSymbol, ModuleProblem& problem)
{
    // A hit here skips the version check and leaves problem as it was.
    if (void* inProcess = dlsym(RTLD_DEFAULT, entry))
        return inProcess;
    problem = ModuleProblem{};
    problem.file = file;
    auto note = [&problem](ModuleProblem::Kind kind, const std::string& where, const std::string& detail) {
        // The first problem other than NotFound stays, since a module that is there but does not
        // serve explains more than a folder without one. If folder one lacks the file, folder two
        // holds another version and folder three a broken file, the other version is reported.
        // With nothing but NotFound, the last folder searched is named.
        if (problem.kind != ModuleProblem::None && problem.kind != ModuleProblem::NotFound)
            return;
        problem.kind = kind;
        problem.where = where;
        problem.detail = detail;
    };
    for (const std::string& folder : moduleFolders()) {
        const std::string path = folder + "/" + file;
        struct stat st;
        // Asked before dlopen so that errno can tell a missing file from a circle of links or a
        // denied access; dlopen offers only a text.
        if (::stat(path.c_str(), &st) != 0) {
            if (errno == ELOOP)
                note(ModuleProblem::LinkLoop, path, "");
            else if (errno == ENOENT || errno == ENOTDIR)
                note(ModuleProblem::NotFound, folder, "");
            else
                note(ModuleProblem::NotLoadable, path, path + ": " + std::strerror(errno));
            continue;
        }
        // Opening runs the module's own start-up code, but calls nothing of it: a module of
        // another version stays mapped, unused (unmapping it could leave the toolkit's
        // registrations pointing into nothing).
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            note(ModuleProblem::NotLoadable, path, why ? why : path);
            continue;
        }
        // The symbol must be a character array in the module, as its address is read directly as
        // the text.
        const auto* version = static_cast<const char*>(dlsym(handle, versionSymbol));
        if (!version || std::strcmp(version, ZENTRIM_MODULE_VERSION) != 0) {
            // Cut to 40 characters to keep the message short whatever the module holds there; "?"
            // stands for a module without the symbol.
            note(ModuleProblem::OtherVersion, path, version ? std::string(version).substr(0, 40) : "?");
            continue;
        }
        if (void* found = dlsym(handle, entry))
            return found;
        note(ModuleProblem::NotLoadable, path, path + ": no " + entry);
    }
    // Each folder that fails leaves a note, so None here means that there was no folder to search.
    if (problem.kind == ModuleProblem::None)
        note(ModuleProblem::NotFound, "", "");
    return nullptr;
}

// The module already in the process, without opening anything.
DisplayModule* linkedModule()
{
    if (DisplayModule* m = opened.load())
        return m;
    std::lock_guard<std::mutex> lk(moduleLock);
    if (!linkedLooked) {
        // Set before the entry is called: if that returns null for this interface number, later
        // calls do not ask again.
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

// Never fails: without a module it gives the record-keeping one. A later load changes the answer,
// so callers should ask each time instead of keeping the reference; handles made by one module
// mean nothing to the other.
DisplayModule& displayModule()
{
    if (DisplayModule* m = linkedModule())
        return *m;
    static NullModule* none = new NullModule;
    return *none;
}

bool loadDisplayModule(std::string& error)
{
    // Must come before the lock below, because linkedModule() takes moduleLock itself.
    if (linkedModule())
        return true;
    std::lock_guard<std::mutex> lk(moduleLock);
    // Another thread may have opened the module between the check above and the lock.
    if (opened.load())
        return true;
    void* entry = openModule("libzentrim-display.so", ZENTRIM_DISPLAY_ENTRY, ZENTRIM_DISPLAY_VERSION, lastProblem);
    if (!entry) {
        error = moduleProblemText(lastProblem);
        return false;
    }
    DisplayModule* m = reinterpret_cast<ZentrimDisplayEntry>(entry)(kDisplayModuleInterface);
    // The entry gets the interface number and answers null when it does not serve it. The version
    // text can match and this still fail.
    if (!m) {
        lastProblem = {ModuleProblem::NotLoadable, "libzentrim-display.so", "",
                       "libzentrim-display.so: built for another interface of the program"};
        error = moduleProblemText(lastProblem);
        return false;
    }
    // Done before the module is published in opened, so no other thread gets it without the
    // painting setting.
    m->setHeadlessPainting(headlessPainting);
    opened.store(m);
    return true;
}

WebKitModule* webKitModule()
{
    return webkit;
}

// Succeeds at once when the module is already there. On failure error holds the line to show, and
// webkit stays null, so a later call searches again.
bool loadWebKitModule(std::string& error)
{
    if (webkit)
        return true;
    void* entry = openModule("libzentrim-webkit.so", ZENTRIM_WEBKIT_ENTRY, ZENTRIM_WEBKIT_VERSION, lastProblem);
    if (!entry) {
        error = moduleProblemText(lastProblem);
        return false;
    }
    webkit = reinterpret_cast<ZentrimWebKitEntry>(entry)(kDisplayModuleInterface);
    if (!webkit) {
        lastProblem = {ModuleProblem::NotLoadable, "libzentrim-webkit.so", "",
                       "libzentrim-webkit.so: built for another interface of the program"};
        error = moduleProblemText(lastProblem);
    }
    return webkit != nullptr;
}

// For modules other than the two above. The caller supplies the problem record, so lastProblem is
// not touched, and the caller must cast the entry to its type and check what it returns.
void* openModuleEntry(const char* file, const char* entry, const char* versionSymbol, ModuleProblem& problem)
{
    return openModule(file, entry, versionSymbol, problem);
}

// Meaningful only right after a failed load: a successful search can also leave a note, for
// instance of a first folder without the file.
const ModuleProblem& lastModuleProblem()
{
    return lastProblem;
}

std::string moduleProblemText(const ModuleProblem& problem)
{
    switch (problem.kind) {
    case ModuleProblem::NotFound:
        // Gives for example "libzentrim-display.so: not found beside the program, in
        // /opt/app/lib/zentrim"; the last part is dropped when no folder was searched.
        return problem.file + ": not found beside the program" + (problem.where.empty() ? "" : ", in " + problem.where);
    case ModuleProblem::LinkLoop:
        return problem.where + ": a link that leads in a circle (too many levels of symbolic links)";
    case ModuleProblem::OtherVersion:
        return problem.where + ": built for version " + problem.detail + " of Zentrim, the program is version " +
               ZENTRIM_MODULE_VERSION;
    case ModuleProblem::NotLoadable:
        // The detail is already a whole message that names the file, so nothing is put in front of
        // it.
        return problem.detail;
    case ModuleProblem::None:
        break;
    }
    return {};
}

bool displayNamed()
{
    // An X display, a Wayland compositor (named or at its default socket) or a backend the
    // user chose. Without one, opening the toolkit only to have it fail would cost every
    // run without a display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "GDK_BACKEND", "BROADWAY_DISPLAY"}) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as not set.
        if (value && *value)
            return true;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return false;
    const std::string socket = std::string(runtime) + "/wayland-0";
    // Only the presence of the socket is checked. Whether a compositor answers shows later, when
    // startGtk() fails and startDisplay() goes on headless.
    return ::access(socket.c_str(), F_OK) == 0;
}

DisplayMode startDisplay(bool wantDisplay)
{
    // The first start decides: a later call returns the mode in force, even if it asks for a
    // display after a headless start.
    if (mode != DisplayMode::None)
        return mode;
    if (wantDisplay && !displayNamed())
        wantDisplay = false;
    if (wantDisplay) {
        // The libraries are opened only now, when a window is wanted; what cannot be
        // opened is said in one line, and the run goes on without a display.
        std::string why;
        // The second load is tried only if the first succeeds, so why holds the message of the one
        // that failed. If only WebKit is missing, the display module stays open and
        // startHeadless() uses it.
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
    // Windows made under the toolkit cannot be moved to another host, so the mode stays Gtk while
    // a top-level window exists. Callers must look at the returned mode rather than assume
    // Headless.
    if (mode == DisplayMode::Gtk && !topLevelWindows().empty())
        return mode;
    if (mode == DisplayMode::Gtk)
        displayModule().leaveGtk();
    // A module in the process (a test program linked it) is used as it is.
    DisplayModule* m = linkedModule();
    std::string ignored;
    // The reason for a failure is dropped, since a headless run can do without the module and
    // falls back to the plain host.
    if (!m && headlessPainting && loadDisplayModule(ignored))
        m = linkedModule();
    // The module's own headless start is used when there is one, even with painting off; otherwise
    // the plain host is installed here.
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
    // Kept for a module that is opened later; one already in the process is told at once. To keep
    // startHeadless() from opening the module, this must be called before it.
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
    // Needs the real toolkit: in any other mode the answer is false and the module is not asked.
    // windowPixel() and saveWindowPng() have no such condition and go to whichever module is
    // present.
    return mode == DisplayMode::Gtk && displayModule().saveScreenshotPng(topLevel, path);
}

bool embedNativeWidget(HWND child, void* widget)
{
    return mode == DisplayMode::Gtk && displayModule().embedNativeWidget(child, widget);
}

bool setNativeKeyFilter(HWND child, std::function<bool(UINT, WPARAM, LPARAM)> filter)
{
    // False means that the filter was dropped and will never be called, so the caller must not
    // count on it in a headless run.
    if (mode != DisplayMode::Gtk)
        return false;
    displayModule().setNativeKeyFilter(child, std::move(filter));
    return true;
}

} // namespace platform
