#pragma once
// Helpers shared by the GDI source files (Gdi.cpp, GdiText.cpp, GdiBitmap.cpp).
#include "GdiCairo.h"

#include <initializer_list>
#include <string>

namespace platform::gdi {

// A rectangle in device pixels, ordered (l <= r, t <= b).
struct DevRect {
    double l = 0;
    double t = 0;
    double r = 0;
    double b = 0;
};

HGDIOBJ track(Object* o);
void untrack(Object* o);
Object* anyObject(HGDIOBJ handle);
HDC trackContext(Context* c);
void untrackContext(Context* c);
void initState(State& st);
void resetCairo(Context* c);
HBITMAP stockMonoBitmap();
Brush* brushOf(HBRUSH handle);

cairo_matrix_t logicalToDevice(const Context* c);
void toDevice(const Context* c, double lx, double ly, double& dx, double& dy);
DevRect deviceRect(const Context* c, int l, int t, int r, int b);
// Device pixels per logical unit along x and y.
void deviceScale(const Context* c, double& sx, double& sy);
void setColor(cairo_t* cr, COLORREF c);
// Starts a drawing call in device pixels (the origin applied); end it with cairo_restore.
void beginDevice(Context* c);

// Keeps an enhanced-metafile record of a drawing call in a metafile context (any other
// context keeps none): the type, then the parameters as 32-bit values.
void metaRecord(Context* c, DWORD type, std::initializer_list<int32_t> parameters);
// EMR_POLYLINE, EMR_POLYGON, EMR_POLYBEZIER: the points' bounds, count and points.
void metaPoints(Context* c, DWORD type, const POINT* points, int count);
// EMR_EXTTEXTOUTA of a text at its reference point.
void metaText(Context* c, int x, int y, const std::string& text);
// The metafile's records: header, the context's records, EOF.
void finishRecords(Context* c, Metafile* m);

} // namespace platform::gdi
