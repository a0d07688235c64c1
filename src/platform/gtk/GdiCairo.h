#pragma once
// The cairo side of the GDI layer (Gdi.h): the object and context records, and what the
// window hosts need to make contexts on their surfaces. Used inside src/platform/gtk only.
#include "Gdi.h"
#include "WinTypes.h"

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::gdi {

enum class Kind { Pen, Brush, Font, Bitmap, Icon, ImageList, Metafile };

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Kind kind;
    bool stock = false;
};

struct Pen : Object {
    Pen() : Object(Kind::Pen) {}
    LOGPEN lp{};
};

struct Brush : Object {
    Brush() : Object(Kind::Brush) {}
    bool hollow = false;
    COLORREF color = 0;
};

struct Font : Object {
    Font() : Object(Kind::Font) {}
    LOGFONTA lf{};
};

struct Context;

struct Bitmap : Object {
    Bitmap() : Object(Kind::Bitmap) {}
    ~Bitmap() override;
    cairo_surface_t* surface = nullptr;   // RGB24 (monochrome ones hold only black and white)
    int width = 0;
    int height = 0;
    bool mono = false;
    Context* selectedInto = nullptr;
};

struct Icon : Object {
    Icon() : Object(Kind::Icon) {}
    ~Icon() override;
    cairo_surface_t* surface = nullptr;   // ARGB32
    int width = 0;
    int height = 0;
};

struct ImageList : Object {
    ImageList() : Object(Kind::ImageList) {}
    ~ImageList() override;
    int cx = 0;
    int cy = 0;
    UINT flags = 0;
    COLORREF background = CLR_NONE;
    std::vector<cairo_surface_t*> images;   // ARGB32, cx x cy each
};

struct Metafile : Object {
    Metafile() : Object(Kind::Metafile) {}
    ~Metafile() override;
    cairo_surface_t* recording = nullptr;
    std::vector<uint32_t> records;   // header to EOF, enhanced-metafile layout
};

struct State {
    HGDIOBJ pen = nullptr;
    HGDIOBJ brush = nullptr;
    HGDIOBJ font = nullptr;
    COLORREF textColor = 0;
    COLORREF bkColor = 0xFFFFFF;
    int bkMode = OPAQUE;
    int mapMode = MM_TEXT;
    int graphicsMode = GM_COMPATIBLE;
    int arcDirection = AD_COUNTERCLOCKWISE;
    int polyFill = ALTERNATE;
    POINT windowOrg{0, 0};
    POINT viewportOrg{0, 0};
    SIZE windowExt{1, 1};
    SIZE viewportExt{1, 1};
    XFORM world{1, 0, 0, 1, 0, 0};
    POINT current{0, 0};
};

struct Context {
    ~Context();
    DWORD type = OBJ_DC;              // OBJ_DC, OBJ_MEMDC, OBJ_ENHMETADC
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    double originX = 0;               // device (0, 0) inside the surface
    double originY = 0;
    bool clipped = false;
    RECT clip{};                      // device coordinates
    std::vector<RECT> holes;          // device areas left out (child windows)
    Bitmap* bitmap = nullptr;         // memory contexts: the selected bitmap
    State st;
    std::vector<State> saved;
    int deviceWidth = 0;              // HORZRES / VERTRES
    int deviceHeight = 0;
    bool monoDefault = false;         // memory context still holding its stock bitmap
    std::string metafileName;         // CreateEnhMetaFileA
    RECT metafileFrame{};
    std::vector<uint32_t> metafileRecords;   // what was drawn, between header and EOF
    uint32_t metafileRecordCount = 0;
    std::function<void()> onDelete;   // the host's clean-up when a window context goes
};

// Makes a context that draws into the surface (the context keeps a reference). The origin
// is where device (0, 0) lies in the surface; clip (device coordinates) and holes limit
// drawing; deviceWidth/Height answer HORZRES/VERTRES.
HDC createSurfaceContext(cairo_surface_t* surface, double originX, double originY, const RECT* clip,
                         const std::vector<RECT>& holes, int deviceWidth, int deviceHeight);
Context* context(HDC dc);
Object* object(HGDIOBJ handle, Kind kind);
cairo_surface_t* contextSurface(HDC dc);
// Pixels of a surface as COLORREF and back (RGB24/ARGB32 image surfaces).
COLORREF surfacePixel(cairo_surface_t* surface, int x, int y);
// A new RGB24 image surface from a file (gdk-pixbuf); null on failure.
cairo_surface_t* loadImageSurface(const std::string& utf8Path, bool alpha);
void drawIcon(Context* dc, const Icon* icon, int x, int y, int width, int height);

} // namespace platform::gdi
