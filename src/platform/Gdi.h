#pragma once
// The GDI calls the program paints with, on cairo and pango.
//
// A device context draws into a cairo surface: a window's surface (given by the window
// host), a bitmap selected into a memory context, an image surface of its own, or a
// recording surface (enhanced metafiles, tests). Coordinates go through the map mode,
// window and viewport origins and extents and, in GM_ADVANCED, the world transform, as in
// Win32; shapes are drawn without antialiasing in device pixels, so a 1-pixel pen covers
// the same pixels as on Windows. Text is laid out by pango in device pixels and always
// upright; texts are cp1252. Fonts are matched by fontconfig ("Arial" finds a
// metric-compatible face). The screen has 96 pixels per inch.
//
// Handles are checked: a call with a handle that is not a live object of the right kind
// fails (FALSE, 0, nullptr or CLR_INVALID) without touching memory.
#include "WinTypes.h"

#include <string>

// ---- Objects --------------------------------------------------------------------------------------
HGDIOBJ GetStockObject(int index);
HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* pen);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
HFONT CreateFontIndirectA(const LOGFONTA* font);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
int GetObjectA(HGDIOBJ object, int size, LPVOID out);
DWORD GetObjectType(HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
COLORREF GetSysColor(int index);
HBRUSH GetSysColorBrush(int index);

// ---- Contexts and state ------------------------------------------------------------------------
HDC CreateCompatibleDC(HDC reference);
BOOL DeleteDC(HDC dc);
int SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, int saved);
int GetDeviceCaps(HDC dc, int index);
int SetMapMode(HDC dc, int mode);
int GetMapMode(HDC dc);
int SetGraphicsMode(HDC dc, int mode);
int GetGraphicsMode(HDC dc);
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL GetWindowOrgEx(HDC dc, POINT* out);
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL GetViewportOrgEx(HDC dc, POINT* out);
BOOL SetWindowExtEx(HDC dc, int x, int y, SIZE* previous);
BOOL SetViewportExtEx(HDC dc, int x, int y, SIZE* previous);
BOOL SetWorldTransform(HDC dc, const XFORM* transform);
BOOL GetWorldTransform(HDC dc, XFORM* out);
BOOL ModifyWorldTransform(HDC dc, const XFORM* transform, DWORD mode);
BOOL DPtoLP(HDC dc, POINT* points, int count);
BOOL LPtoDP(HDC dc, POINT* points, int count);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
int SetArcDirection(HDC dc, int direction);
int GetArcDirection(HDC dc);
int SetPolyFillMode(HDC dc, int mode);

// ---- Drawing --------------------------------------------------------------------------------------
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
BOOL LineTo(HDC dc, int x, int y);
BOOL Polyline(HDC dc, const POINT* points, int count);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int cornerWidth, int cornerHeight);
BOOL Pie(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
BOOL Polygon(HDC dc, const POINT* points, int count);
BOOL PolyBezier(HDC dc, const POINT* points, DWORD count);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
BOOL GradientFill(HDC dc, TRIVERTEX* vertices, ULONG vertexCount, void* mesh, ULONG meshCount, ULONG mode);
COLORREF GetPixel(HDC dc, int x, int y);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);

// ---- Text -------------------------------------------------------------------------------------------
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length);
// Returns the height of the text (logical units); DT_CALCRECT only measures into rect.
int DrawTextA(HDC dc, LPCSTR text, int length, RECT* rect, UINT format);
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* out);
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* out);
BOOL GetCharWidthA(HDC dc, UINT first, UINT last, int* widths);
int GetTextFaceA(HDC dc, int size, LPSTR out);

// ---- Bitmaps, icons, image lists --------------------------------------------------------------------
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop);
BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, DWORD rop);
BOOL TransparentBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                    int srcHeight, UINT transparentColor);
// Files only (LR_LOADFROMFILE): bitmaps in any format gdk-pixbuf reads (BMP, PNG ...).
HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int width, int height, UINT flags);
HICON CreateIconIndirect(const ICONINFO* info);
BOOL DestroyIcon(HICON icon);
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH background, UINT flags);

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColor);
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);
COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF color);

// ---- Enhanced metafiles (recording surfaces) --------------------------------------------------------
// The frame is in 0.01 mm. A file name makes CloseEnhMetaFile write the recording as SVG.
HDC CreateEnhMetaFileA(HDC reference, LPCSTR fileName, const RECT* frame, LPCSTR description);
HENHMETAFILE CloseEnhMetaFile(HDC dc);
BOOL DeleteEnhMetaFile(HENHMETAFILE metafile);
// Besides the drawing, a metafile keeps the records of what was drawn in the published
// enhanced-metafile layout: the header, EMR_MOVETOEX, EMR_LINETO, EMR_POLYLINE,
// EMR_POLYGON, EMR_POLYBEZIER, EMR_RECTANGLE, EMR_ELLIPSE, EMR_ROUNDRECT, EMR_PIE,
// EMR_EXTTEXTOUTA (text of TextOutA and DrawTextA) and EMR_EOF, in logical coordinates.
// Calls the procedure with each record in order (handle table of one entry, the metafile);
// FALSE when the procedure stopped the enumeration or a record's size is not sound (below
// 8, not a multiple of 4, past the end), which ends the enumeration before that record.
// Nothing is drawn into dc.
BOOL EnumEnhMetaFile(HDC dc, HENHMETAFILE metafile, ENHMFENUMPROC proc, LPVOID data, const RECT* rect);
// The records of a metafile as bytes: the size; with a buffer, copies up to size bytes.
UINT GetEnhMetaFileBits(HENHMETAFILE metafile, UINT size, BYTE* buffer);
// A metafile holding these records (and no drawing); null unless the bytes begin with a
// header record.
HENHMETAFILE SetEnhMetaFileBits(UINT size, const BYTE* data);

namespace platform::gdi {

// A context on an image of its own (RGB, filled with the colour); deleted with DeleteDC.
HDC createImageDC(int width, int height, COLORREF fill = 0xFFFFFF);
// A context on an unbounded recording surface; deleted with DeleteDC.
HDC createRecordingDC();
// Bounding box of everything drawn into a recording context or metafile (device pixels);
// false when nothing was drawn.
bool recordingExtents(HDC recording, RECT& out);
bool metafileExtents(HENHMETAFILE metafile, RECT& out);
// Paints what a recording context or metafile holds into another context at (x, y).
bool replay(HDC recording, HDC target, int x, int y);
bool replayMetafile(HENHMETAFILE metafile, HDC target, int x, int y);
// The device pixel of an image-backed context (no map mode applied); CLR_INVALID outside.
COLORREF devicePixel(HDC dc, int x, int y);
// Writes the image of an image-backed context (or the bitmap selected in a memory
// context) as a PNG file.
bool savePng(HDC dc, const std::string& path);
// Size of the surface a context draws into (0 for recording contexts).
SIZE surfaceSize(HDC dc);

} // namespace platform::gdi
