// The GDI calls (Gdi.h) go to the display module, which paints with cairo and pango; without
// it they do nothing (DisplayModule.h).
#include "Gdi.h"

#include "DisplayModule.h"

// Gives the program plain GDI functions without linking it to a drawing library. Apart from
// GetSysColor, which answers from its own table, each function asks displayModule() for the module
// in use at that moment and makes the virtual call of the same name, passing arguments and result
// on unchanged. Nothing is cached or checked here, so null pointers, handles and counts reach the
// module as the caller gave them. A new call needs a declaration in Gdi.h, a virtual in
// DisplayModule, a forwarder here and a raised kDisplayModuleInterface, because program and module
// must agree on the class layout.
HGDIOBJ GetStockObject(int index)
{
    // The call is made on the module object, so it picks the virtual member and not this global
    // function of the same name; without the object the function would call itself.
    return platform::displayModule().GetStockObject(index);
}

HPEN CreatePen(int style, int width, COLORREF color)
{
    return platform::displayModule().CreatePen(style, width, color);
}

HPEN CreatePenIndirect(const LOGPEN* pen)
{
    return platform::displayModule().CreatePenIndirect(pen);
}

HBRUSH CreateSolidBrush(COLORREF color)
{
    return platform::displayModule().CreateSolidBrush(color);
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush)
{
    return platform::displayModule().CreateBrushIndirect(brush);
}

HFONT CreateFontIndirectA(const LOGFONTA* font)
{
    return platform::displayModule().CreateFontIndirectA(font);
}

// The result is the object that was selected before. By the GDI rules a caller keeps it and
// selects it back before deleting its own object, since an object should not be deleted while a
// context still uses it.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    return platform::displayModule().SelectObject(dc, object);
}

BOOL DeleteObject(HGDIOBJ object)
{
    return platform::displayModule().DeleteObject(object);
}

// The out pointer is untyped, so size is all that tells the module how much room the caller has;
// it must be the size of the structure that fits the kind of object, such as LOGPEN for a pen.
int GetObjectA(HGDIOBJ object, int size, LPVOID out)
{
    return platform::displayModule().GetObjectA(object, size, out);
}

DWORD GetObjectType(HGDIOBJ object)
{
    return platform::displayModule().GetObjectType(object);
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type)
{
    return platform::displayModule().GetCurrentObject(dc, type);
}

// The colours of the system scheme: a table, the same with and without the module.
COLORREF GetSysColor(int index)
{
    switch (index) {
    case COLOR_WINDOW:
        return 0xFFFFFF;
    case COLOR_WINDOWTEXT:
        return 0x000000;
    case COLOR_BTNFACE:
        return 0xF0F0F0;
    // The labels written as numbers must stay different from the values of the named constants
    // above, as two equal case labels do not compile.
    case 16:   // COLOR_BTNSHADOW
        return 0xA0A0A0;
    case 20:   // COLOR_BTNHIGHLIGHT
        return 0xFFFFFF;
    case 18:   // COLOR_BTNTEXT
        return 0x000000;
    // A COLORREF holds blue, green and red from the high byte down, so 0xD77800 is red 0, green
    // 120, blue 215. The other entries have three equal bytes and read the same in either order.
    case 13:   // COLOR_HIGHLIGHT
        return 0xD77800;
    case 14:   // COLOR_HIGHLIGHTTEXT
        return 0xFFFFFF;
    case 17:   // COLOR_GRAYTEXT
        return 0x6D6D6D;
    // An index without an entry, a negative one included, gets light grey, so a caller cannot tell
    // an unknown index from a real colour.
    default:
        return 0xC0C0C0;
    }
}

// A brush is an object and has to come from the module, whereas GetSysColor gives its colour
// without one.
HBRUSH GetSysColorBrush(int index)
{
    return platform::displayModule().GetSysColorBrush(index);
}

HDC CreateCompatibleDC(HDC reference)
{
    return platform::displayModule().CreateCompatibleDC(reference);
}

BOOL DeleteDC(HDC dc)
{
    return platform::displayModule().DeleteDC(dc);
}

int SaveDC(HDC dc)
{
    return platform::displayModule().SaveDC(dc);
}

// Takes the number SaveDC returned, or a negative one counted back from the newest save. After
// three saves, 1 returns to the first state and drops the later ones, while -1 undoes just the
// third.
BOOL RestoreDC(HDC dc, int saved)
{
    return platform::displayModule().RestoreDC(dc, saved);
}

int GetDeviceCaps(HDC dc, int index)
{
    return platform::displayModule().GetDeviceCaps(dc, index);
}

int SetMapMode(HDC dc, int mode)
{
    return platform::displayModule().SetMapMode(dc, mode);
}

int GetMapMode(HDC dc)
{
    return platform::displayModule().GetMapMode(dc);
}

int SetGraphicsMode(HDC dc, int mode)
{
    return platform::displayModule().SetGraphicsMode(dc, mode);
}

int GetGraphicsMode(HDC dc)
{
    return platform::displayModule().GetGraphicsMode(dc);
}

BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* previous)
{
    return platform::displayModule().SetWindowOrgEx(dc, x, y, previous);
}

BOOL GetWindowOrgEx(HDC dc, POINT* out)
{
    return platform::displayModule().GetWindowOrgEx(dc, out);
}

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous)
{
    return platform::displayModule().SetViewportOrgEx(dc, x, y, previous);
}

BOOL GetViewportOrgEx(HDC dc, POINT* out)
{
    return platform::displayModule().GetViewportOrgEx(dc, out);
}

// Gdi.h declares no getter for the extents, so previous is the way to learn the old value when it
// must be put back later.
BOOL SetWindowExtEx(HDC dc, int x, int y, SIZE* previous)
{
    return platform::displayModule().SetWindowExtEx(dc, x, y, previous);
}

// The scale is viewport extent over window extent, in the map modes that let the extents be set.
// With a window extent of 100, a viewport extent of 200 and both origins at 0, logical x 10 lands
// on device x 20.
BOOL SetViewportExtEx(HDC dc, int x, int y, SIZE* previous)
{
    return platform::displayModule().SetViewportExtEx(dc, x, y, previous);
}

// The transform belongs to GM_ADVANCED, so SetGraphicsMode has to come first.
BOOL SetWorldTransform(HDC dc, const XFORM* transform)
{
    return platform::displayModule().SetWorldTransform(dc, transform);
}

BOOL GetWorldTransform(HDC dc, XFORM* out)
{
    return platform::displayModule().GetWorldTransform(dc, out);
}

// The mode decides on which side the new matrix is multiplied, and the order matters: doubling and
// then shifting by 10 takes 5 to 20, shifting first takes it to 30.
BOOL ModifyWorldTransform(HDC dc, const XFORM* transform, DWORD mode)
{
    return platform::displayModule().ModifyWorldTransform(dc, transform, mode);
}

// Converts the caller's array in place; keep a copy when the device points are still needed.
BOOL DPtoLP(HDC dc, POINT* points, int count)
{
    return platform::displayModule().DPtoLP(dc, points, count);
}

BOOL LPtoDP(HDC dc, POINT* points, int count)
{
    return platform::displayModule().LPtoDP(dc, points, count);
}

COLORREF SetBkColor(HDC dc, COLORREF color)
{
    return platform::displayModule().SetBkColor(dc, color);
}

COLORREF GetBkColor(HDC dc)
{
    return platform::displayModule().GetBkColor(dc);
}

COLORREF SetTextColor(HDC dc, COLORREF color)
{
    return platform::displayModule().SetTextColor(dc, color);
}

COLORREF GetTextColor(HDC dc)
{
    return platform::displayModule().GetTextColor(dc);
}

int SetBkMode(HDC dc, int mode)
{
    return platform::displayModule().SetBkMode(dc, mode);
}

int GetBkMode(HDC dc)
{
    return platform::displayModule().GetBkMode(dc);
}

int SetArcDirection(HDC dc, int direction)
{
    return platform::displayModule().SetArcDirection(dc, direction);
}

int GetArcDirection(HDC dc)
{
    return platform::displayModule().GetArcDirection(dc);
}

int SetPolyFillMode(HDC dc, int mode)
{
    return platform::displayModule().SetPolyFillMode(dc, mode);
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous)
{
    return platform::displayModule().MoveToEx(dc, x, y, previous);
}

// Starts at the context's current position, which MoveToEx sets, and moves that position to (x,
// y), so a chain of calls draws joined lines.
BOOL LineTo(HDC dc, int x, int y)
{
    return platform::displayModule().LineTo(dc, x, y);
}

BOOL Polyline(HDC dc, const POINT* points, int count)
{
    return platform::displayModule().Polyline(dc, points, count);
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom)
{
    return platform::displayModule().Rectangle(dc, left, top, right, bottom);
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom)
{
    return platform::displayModule().Ellipse(dc, left, top, right, bottom);
}

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int cornerWidth, int cornerHeight)
{
    return platform::displayModule().RoundRect(dc, left, top, right, bottom, cornerWidth, cornerHeight);
}

// The last two points only give directions from the centre of the ellipse and need not lie on it.
// Which way the arc runs between them follows SetArcDirection, so swapping them gives the rest of
// the ellipse.
BOOL Pie(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd)
{
    return platform::displayModule().Pie(dc, left, top, right, bottom, xStart, yStart, xEnd, yEnd);
}

BOOL Polygon(HDC dc, const POINT* points, int count)
{
    return platform::displayModule().Polygon(dc, points, count);
}

// The first point starts the curve and each further segment takes three more, so two joined
// segments need a count of 7.
BOOL PolyBezier(HDC dc, const POINT* points, DWORD count)
{
    return platform::displayModule().PolyBezier(dc, points, count);
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush)
{
    return platform::displayModule().FillRect(dc, rect, brush);
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush)
{
    return platform::displayModule().FrameRect(dc, rect, brush);
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop)
{
    return platform::displayModule().PatBlt(dc, x, y, width, height, rop);
}

// The mesh is untyped because mode decides whether it holds rectangles or triangles. meshCount
// counts those, not vertices: one rectangle has a vertexCount of 2 and a meshCount of 1.
BOOL GradientFill(HDC dc, TRIVERTEX* vertices, ULONG vertexCount, void* mesh, ULONG meshCount, ULONG mode)
{
    return platform::displayModule().GradientFill(dc, vertices, vertexCount, mesh, meshCount, mode);
}

COLORREF GetPixel(HDC dc, int x, int y)
{
    return platform::displayModule().GetPixel(dc, x, y);
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color)
{
    return platform::displayModule().SetPixel(dc, x, y, color);
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length)
{
    return platform::displayModule().TextOutA(dc, x, y, text, length);
}

// Unlike TextOutA, which needs the real character count, a length of -1 here means text that ends
// at its null byte.
int DrawTextA(HDC dc, LPCSTR text, int length, RECT* rect, UINT format)
{
    return platform::displayModule().DrawTextA(dc, text, length, rect, format);
}

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* out)
{
    return platform::displayModule().GetTextExtentPoint32A(dc, text, length, out);
}

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* out)
{
    return platform::displayModule().GetTextMetricsA(dc, out);
}

// Both ends of the range count, so widths needs last - first + 1 entries: 26 for 'A' to 'Z'.
BOOL GetCharWidthA(HDC dc, UINT first, UINT last, int* widths)
{
    return platform::displayModule().GetCharWidthA(dc, first, last, widths);
}

int GetTextFaceA(HDC dc, int size, LPSTR out)
{
    return platform::displayModule().GetTextFaceA(dc, size, out);
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height)
{
    return platform::displayModule().CreateCompatibleBitmap(dc, width, height);
}

// Rows in bits are padded to 16 bits, so a one-bit image 17 pixels wide takes 4 bytes a row.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits)
{
    return platform::displayModule().CreateBitmap(width, height, planes, bitsPerPixel, bits);
}

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop)
{
    return platform::displayModule().BitBlt(dst, x, y, width, height, src, srcX, srcY, rop);
}

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth, int srcHeight, DWORD rop)
{
    return platform::displayModule().StretchBlt(dst, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, rop);
}

BOOL TransparentBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth, int srcHeight, UINT transparentColor)
{
    return platform::displayModule().TransparentBlt(dst, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, transparentColor);
}

HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int width, int height, UINT flags)
{
    return platform::displayModule().LoadImageA(instance, name, type, width, height, flags);
}

HICON CreateIconIndirect(const ICONINFO* info)
{
    return platform::displayModule().CreateIconIndirect(info);
}

BOOL DestroyIcon(HICON icon)
{
    return platform::displayModule().DestroyIcon(icon);
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH background, UINT flags)
{
    return platform::displayModule().DrawIconEx(dc, x, y, icon, width, height, step, background, flags);
}

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow)
{
    return platform::displayModule().ImageList_Create(cx, cy, flags, initial, grow);
}

BOOL ImageList_Destroy(HIMAGELIST list)
{
    return platform::displayModule().ImageList_Destroy(list);
}

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask)
{
    return platform::displayModule().ImageList_Add(list, image, mask);
}

// The image may be a strip: 64 pixels wide in a list of 16-pixel images, it adds four, and the
// result is the index of the first.
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColor)
{
    return platform::displayModule().ImageList_AddMasked(list, image, maskColor);
}

int ImageList_GetImageCount(HIMAGELIST list)
{
    return platform::displayModule().ImageList_GetImageCount(list);
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy)
{
    return platform::displayModule().ImageList_GetIconSize(list, cx, cy);
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style)
{
    return platform::displayModule().ImageList_Draw(list, index, dc, x, y, style);
}

COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF color)
{
    return platform::displayModule().ImageList_SetBkColor(list, color);
}

// By the frame's unit, 2540 is one inch, which is 96 pixels on this screen.
HDC CreateEnhMetaFileA(HDC reference, LPCSTR fileName, const RECT* frame, LPCSTR description)
{
    return platform::displayModule().CreateEnhMetaFileA(reference, fileName, frame, description);
}

// Ends the recording context, which must not be used or passed to DeleteDC afterwards. The
// returned metafile is a separate handle, freed with DeleteEnhMetaFile.
HENHMETAFILE CloseEnhMetaFile(HDC dc)
{
    return platform::displayModule().CloseEnhMetaFile(dc);
}

BOOL DeleteEnhMetaFile(HENHMETAFILE metafile)
{
    return platform::displayModule().DeleteEnhMetaFile(metafile);
}

BOOL EnumEnhMetaFile(HDC dc, HENHMETAFILE metafile, ENHMFENUMPROC proc, LPVOID data, const RECT* rect)
{
    return platform::displayModule().EnumEnhMetaFile(dc, metafile, proc, data, rect);
}

// Meant to be called twice: with a null buffer for the size, then with a buffer of that size.
UINT GetEnhMetaFileBits(HENHMETAFILE metafile, UINT size, BYTE* buffer)
{
    return platform::displayModule().GetEnhMetaFileBits(metafile, size, buffer);
}

HENHMETAFILE SetEnhMetaFileBits(UINT size, const BYTE* data)
{
    return platform::displayModule().SetEnhMetaFileBits(size, data);
}

namespace platform::gdi {

// The white default for fill stands only in Gdi.h; the virtual has none, so the colour must be
// passed on.
HDC createImageDC(int width, int height, COLORREF fill)
{
    return displayModule().createImageDC(width, height, fill);
}

HDC createRecordingDC()
{
    return displayModule().createRecordingDC();
}

bool recordingExtents(HDC recording, RECT& out)
{
    return displayModule().recordingExtents(recording, out);
}

bool metafileExtents(HENHMETAFILE metafile, RECT& out)
{
    return displayModule().metafileExtents(metafile, out);
}

bool replay(HDC recording, HDC target, int x, int y)
{
    return displayModule().replay(recording, target, x, y);
}

bool replayMetafile(HENHMETAFILE metafile, HDC target, int x, int y)
{
    return displayModule().replayMetafile(metafile, target, x, y);
}

COLORREF devicePixel(HDC dc, int x, int y)
{
    return displayModule().devicePixel(dc, x, y);
}

bool savePng(HDC dc, const std::string& path)
{
    return displayModule().savePng(dc, path);
}

// A recording context has no size of its own to report; recordingExtents tells how far its drawing
// reaches.
SIZE surfaceSize(HDC dc)
{
    return displayModule().surfaceSize(dc);
}

} // namespace platform::gdi
