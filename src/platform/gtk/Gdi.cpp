// GDI objects, device contexts, coordinate mapping and the shape calls.
#include "GdiCairo.h"
#include "GdiShared.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace platform::gdi {

namespace {

// The addresses that are valid handles right now. A handle is the address itself, so a lookup
// tests membership here before the pointer is read, and m guards both sets.
struct Live {
    std::mutex m;
    std::unordered_set<const void*> objects;
    std::unordered_set<const void*> contexts;
};

// Made on first use and not destroyed, so lookups still work while static objects are torn down at
// exit.
Live& live()
{
    static Live* l = new Live;
    return *l;
}

} // namespace

// Gives up the bitmap's own reference. A memory context that has selected the bitmap holds a
// second one, taken in SelectObject.
Bitmap::~Bitmap()
{
    if (surface)
        cairo_surface_destroy(surface);
}

Icon::~Icon()
{
    if (surface)
        cairo_surface_destroy(surface);
}

ImageList::~ImageList()
{
    for (cairo_surface_t* s : images)
        cairo_surface_destroy(s);
}

Metafile::~Metafile()
{
    if (recording)
        cairo_surface_destroy(recording);
}

// Gives up one reference each on the cairo context and the surface. Taking the handle out of the
// registry is not done here: DeleteDC does that first.
Context::~Context()
{
    if (cr)
        cairo_destroy(cr);
    if (surface)
        cairo_surface_destroy(surface);
}

// Makes the object's address a valid handle. The registry does not own the object; it lives until
// DeleteObject untracks and deletes it.
HGDIOBJ track(Object* o)
{
    std::lock_guard<std::mutex> lk(live().m);
    live().objects.insert(o);
    return static_cast<HGDIOBJ>(o);
}

// Checks the kind as well, so that callers can static_cast the result: a pen's handle asked for as
// Kind::Brush gives null. The lock is taken inside anyObject, and since the mutex is not recursive
// it must not be held here.
Object* object(HGDIOBJ handle, Kind kind)
{
    Object* o = anyObject(handle);
    return o && o->kind == kind ? o : nullptr;
}

// Gives null for a null, foreign or deleted handle. The set is searched by address, so a stale
// handle is turned down without its memory being read.
Object* anyObject(HGDIOBJ handle)
{
    if (!handle)
        return nullptr;
    std::lock_guard<std::mutex> lk(live().m);
    if (!live().objects.count(handle))
        return nullptr;
    return static_cast<Object*>(handle);
}

// Ends the handle's validity but frees nothing. It has to come before the delete, or lookups would
// return a dangling pointer.
void untrack(Object* o)
{
    std::lock_guard<std::mutex> lk(live().m);
    live().objects.erase(o);
}

// Contexts have a set of their own, so an HDC passed to anyObject finds nothing instead of being
// read as an Object.
HDC trackContext(Context* c)
{
    std::lock_guard<std::mutex> lk(live().m);
    live().contexts.insert(c);
    return reinterpret_cast<HDC>(c);
}

Context* context(HDC dc)
{
    if (!dc)
        return nullptr;
    std::lock_guard<std::mutex> lk(live().m);
    if (!live().contexts.count(dc))
        return nullptr;
    return reinterpret_cast<Context*>(dc);
}

void untrackContext(Context* c)
{
    std::lock_guard<std::mutex> lk(live().m);
    live().contexts.erase(c);
}

// The pointer is borrowed: no reference is added, and the context lets go of this surface when
// another bitmap is selected or the context is deleted.
cairo_surface_t* contextSurface(HDC dc)
{
    Context* c = context(dc);
    return c ? c->surface : nullptr;
}

// ---- Stock objects ------------------------------------------------------------------------------

namespace {

// Slots are indexed by the stock object constants. An index with no object assigned in stock()
// stays null, and GetStockObject returns that null.
struct Stock {
    HGDIOBJ objects[20]{};
    HBITMAP monoBitmap = nullptr;
};

Stock& stock()
{
    // Builds all stock objects once, on the first call. Nothing in this initializer may call
    // GetStockObject or initState, since both come back to stock() while its static is still being
    // set up.
    static Stock* s = [] {
        auto* st = new Stock;
        auto brush = [](COLORREF c, bool hollow) {
            auto* b = new Brush;
            // The stock mark makes DeleteObject report success and leave the object alone, as it
            // is shared by all contexts.
            b->stock = true;
            b->color = c;
            b->hollow = hollow;
            return track(b);
        };
        auto pen = [](COLORREF c, UINT style) {
            auto* p = new Pen;
            p->stock = true;
            p->lp.lopnStyle = style;
            p->lp.lopnWidth = POINT{1, 0};
            p->lp.lopnColor = c;
            return track(p);
        };
        auto font = [](const char* face, LONG height, LONG weight) {
            auto* f = new Font;
            f->stock = true;
            f->lf.lfHeight = height;
            f->lf.lfWeight = weight;
            strncpy(f->lf.lfFaceName, face, LF_FACESIZE - 1);
            return track(f);
        };
        st->objects[WHITE_BRUSH] = brush(0xFFFFFF, false);
        st->objects[LTGRAY_BRUSH] = brush(0xC0C0C0, false);
        st->objects[GRAY_BRUSH] = brush(0x808080, false);
        st->objects[DKGRAY_BRUSH] = brush(0x404040, false);
        st->objects[BLACK_BRUSH] = brush(0x000000, false);
        st->objects[NULL_BRUSH] = brush(0, true);
        st->objects[WHITE_PEN] = pen(0xFFFFFF, PS_SOLID);
        st->objects[BLACK_PEN] = pen(0x000000, PS_SOLID);
        st->objects[NULL_PEN] = pen(0, PS_NULL);
        st->objects[ANSI_VAR_FONT] = font("Sans", -12, FW_NORMAL);
        st->objects[SYSTEM_FONT] = font("Sans", -13, FW_BOLD);
        st->objects[DEFAULT_GUI_FONT] = font("Sans", -11, FW_NORMAL);
        // The one-pixel bitmap that a new memory context starts with. Mono is just a flag here:
        // the surface itself is RGB24.
        auto* b = new Bitmap;
        b->stock = true;
        b->mono = true;
        b->width = b->height = 1;
        b->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
        st->monoBitmap = static_cast<HBITMAP>(track(b));
        return st;
    }();
    return *s;
}

} // namespace

HBITMAP stockMonoBitmap()
{
    return stock().monoBitmap;
}

// Resets the state to its defaults and then selects the stock pen, brush and font, so a new
// context can draw at once. The objects are stored as handles and looked up again at each use.
void initState(State& st)
{
    st = State{};
    st.pen = GetStockObject(BLACK_PEN);
    st.brush = GetStockObject(WHITE_BRUSH);
    st.font = GetStockObject(SYSTEM_FONT);
}

// ---- Cairo context of a device context -------------------------------------------------------------

void resetCairo(Context* c)
{
    // Builds a new cairo context for the current surface, and must run whenever c->surface
    // changes. A clip in cairo can only shrink, so starting afresh is also the way to apply a
    // different one. Settings made on the old cairo context are lost.
    if (c->cr)
        cairo_destroy(c->cr);
    c->cr = cairo_create(c->surface);
    cairo_set_antialias(c->cr, CAIRO_ANTIALIAS_NONE);
    // The even-odd rule cuts the holes out: a point in the outer rectangle alone is enclosed once
    // and stays, while a point that is also in a hole is enclosed twice and drops out. Without a
    // clip a huge rectangle serves as the outer one.
    if (c->clipped || !c->holes.empty()) {
        cairo_set_fill_rule(c->cr, CAIRO_FILL_RULE_EVEN_ODD);
        RECT r = c->clipped ? c->clip : RECT{-100000, -100000, 100000, 100000};
        cairo_rectangle(c->cr, c->originX + r.left, c->originY + r.top, r.right - r.left, r.bottom - r.top);
        for (const RECT& h : c->holes)
            cairo_rectangle(c->cr, c->originX + h.left, c->originY + h.top, h.right - h.left, h.bottom - h.top);
        cairo_clip(c->cr);
        // Back to the winding rule, because the even-odd rule was meant for the clip alone and
        // would otherwise apply to later fills.
        cairo_set_fill_rule(c->cr, CAIRO_FILL_RULE_WINDING);
    }
}

// Wraps an existing surface in a device context. It takes its own reference, so the caller keeps,
// and must still release, the one it has. The origin is where device point (0, 0) lies on the
// surface, and clip and holes are relative to it. Null for a null surface.
HDC createSurfaceContext(cairo_surface_t* surface, double originX, double originY, const RECT* clip,
                         const std::vector<RECT>& holes, int deviceWidth, int deviceHeight)
{
    if (!surface)
        return nullptr;
    auto* c = new Context;
    c->surface = cairo_surface_reference(surface);
    c->originX = originX;
    c->originY = originY;
    if (clip) {
        c->clipped = true;
        c->clip = *clip;
    }
    c->holes = holes;
    c->deviceWidth = deviceWidth;
    c->deviceHeight = deviceHeight;
    initState(c->st);
    resetCairo(c);
    // Registered last, when the state and the cairo context are complete, so a lookup cannot find
    // a half-built context.
    return trackContext(c);
}

// ---- Coordinate mapping ----------------------------------------------------------------------------

void pageScale(const Context* c, double& sx, double& sy)
{
    // Gives the device pixels per logical unit on each axis. The metric and English modes follow
    // from 96 pixels per inch: in MM_LOENGLISH 100 units are an inch, so 100 units make 96 pixels.
    // Their sy is negative because y points up in these modes.
    const double dpi = 96.0;
    switch (c->st.mapMode) {
    case MM_LOMETRIC:
        sx = dpi / 254.0;
        sy = -sx;
        return;
    case MM_HIMETRIC:
        sx = dpi / 2540.0;
        sy = -sx;
        return;
    case MM_LOENGLISH:
        sx = dpi / 100.0;
        sy = -sx;
        return;
    case MM_HIENGLISH:
        sx = dpi / 1000.0;
        sy = -sx;
        return;
    case MM_TWIPS:
        sx = dpi / 1440.0;
        sy = -sx;
        return;
    case MM_ISOTROPIC:
    case MM_ANISOTROPIC: {
        const SIZE& we = c->st.windowExt;
        const SIZE& ve = c->st.viewportExt;
        // A zero window extent would divide by zero, so that axis falls back to a scale of 1.
        sx = we.cx ? double(ve.cx) / we.cx : 1.0;
        sy = we.cy ? double(ve.cy) / we.cy : 1.0;
        // Isotropic mode uses the smaller scale on both axes and keeps each sign. Window extent
        // (100, 100) with viewport extent (200, -50) gives 2 and -0.5, which become 0.5 and -0.5.
        // The stored extents stay as they were set.
        if (c->st.mapMode == MM_ISOTROPIC) {
            double m = std::min(std::fabs(sx), std::fabs(sy));
            sx = sx < 0 ? -m : m;
            sy = sy < 0 ? -m : m;
        }
        return;
    }
    default:
        sx = 1.0;
        sy = 1.0;
    }
}

// Combines the world transform with the page mapping. The result leaves out the context's originX
// and originY, which beginDevice adds, so device coordinates count from the context's own corner.
cairo_matrix_t logicalToDevice(const Context* c)
{
    cairo_matrix_t world;
    // The world transform counts in GM_ADVANCED alone. In the other mode it stays stored but has
    // no effect.
    if (c->st.graphicsMode == GM_ADVANCED) {
        const XFORM& x = c->st.world;
        cairo_matrix_init(&world, x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy);
    } else {
        cairo_matrix_init_identity(&world);
    }
    double sx, sy;
    pageScale(c, sx, sy);
    cairo_matrix_t page;
    // This is (l - windowOrg) * s + viewportOrg with the constant part worked out beforehand. With
    // windowOrg 10, scale 2 and viewportOrg 5, logical 30 becomes 60 + (5 - 20) = 45.
    cairo_matrix_init(&page, sx, 0, 0, sy, c->st.viewportOrg.x - c->st.windowOrg.x * sx,
                      c->st.viewportOrg.y - c->st.windowOrg.y * sy);
    cairo_matrix_t m;
    // cairo applies the first factor first, so points go through the world transform and then the
    // page mapping. Swapping them would scale the world's translation wrongly.
    cairo_matrix_multiply(&m, &world, &page);
    return m;
}

void toDevice(const Context* c, double lx, double ly, double& dx, double& dy)
{
    cairo_matrix_t m = logicalToDevice(c);
    dx = lx;
    dy = ly;
    cairo_matrix_transform_point(&m, &dx, &dy);
}

// Device rectangle of logical corners, ordered, rounded to whole pixels.
DevRect deviceRect(const Context* c, int l, int t, int r, int b)
{
    // Ordering is needed because a mapping with y pointing up swaps top and bottom. Each edge is
    // rounded by itself, so two rectangles that share a logical edge also share the device edge,
    // with no gap or overlap.
    double x1, y1, x2, y2;
    toDevice(c, l, t, x1, y1);
    toDevice(c, r, b, x2, y2);
    DevRect d;
    d.l = std::lround(std::min(x1, x2));
    d.r = std::lround(std::max(x1, x2));
    d.t = std::lround(std::min(y1, y2));
    d.b = std::lround(std::max(y1, y2));
    return d;
}

// How many device pixels one logical unit is (for pen widths and font sizes).
void deviceScale(const Context* c, double& sx, double& sy)
{
    // The lengths of the matrix columns are the scales without sign or rotation: a quarter turn
    // has xx = 0 and yx = 1, and still gives 1. A collapsed axis counts as 1, so callers don't get
    // a zero size.
    cairo_matrix_t m = logicalToDevice(c);
    sx = std::hypot(m.xx, m.yx);
    sy = std::hypot(m.xy, m.yy);
    if (sx <= 0)
        sx = 1;
    if (sy <= 0)
        sy = 1;
}

// A COLORREF has red in its lowest byte, so 0xFF0000 is pure blue.
void setColor(cairo_t* cr, COLORREF c)
{
    cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

// Starts a drawing call in device pixels (origin applied); end with cairo_restore.
void beginDevice(Context* c)
{
    // The logical mapping is not put into cairo's matrix. Callers map points with toDevice or
    // deviceRect first, which lets them round to whole pixels and keeps line widths in pixels. The
    // save also confines pen, dash, colour and fill rule to this one call.
    cairo_save(c->cr);
    cairo_identity_matrix(c->cr);
    cairo_translate(c->cr, c->originX, c->originY);
}

namespace {

// The handle is looked up at each use, so a pen deleted while selected gives null, and applyPen
// then draws no line.
Pen* currentPen(Context* c)
{
    return static_cast<Pen*>(object(c->st.pen, Kind::Pen));
}

Brush* currentBrush(Context* c)
{
    return static_cast<Brush*>(object(c->st.brush, Kind::Brush));
}

// Sets the pen for stroking; false for the null pen.
bool applyPen(Context* c)
{
    // Call it between beginDevice and cairo_restore, because the width and the dashes are meant in
    // device pixels.
    Pen* p = currentPen(c);
    if (!p || p->lp.lopnStyle == PS_NULL)
        return false;
    double sx, sy;
    deviceScale(c, sx, sy);
    // Widths are scaled, rounded to whole pixels and kept to at least 1. A width of 10 in
    // MM_LOMETRIC is 10 * 96 / 254 = 3.78, so 4 pixels; width 0 means one pixel at any scale.
    double w = p->lp.lopnWidth.x <= 0 ? 1.0 : std::max(1.0, std::round(p->lp.lopnWidth.x * sx));
    cairo_set_line_width(c->cr, w);
    cairo_set_line_cap(c->cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(c->cr, CAIRO_LINE_JOIN_MITER);
    setColor(c->cr, p->lp.lopnColor);
    static const double dash[] = {6, 2};
    static const double dot[] = {1, 1};
    static const double dashDot[] = {6, 2, 1, 2};
    static const double dashDotDot[] = {6, 2, 1, 2, 1, 2};
    // Dash patterns apply to one-pixel lines alone; a wider pen is drawn solid whatever its style.
    if (w <= 1.0) {
        switch (p->lp.lopnStyle) {
        case PS_DASH:
            cairo_set_dash(c->cr, dash, 2, 0);
            break;
        case PS_DOT:
            cairo_set_dash(c->cr, dot, 2, 0);
            break;
        case PS_DASHDOT:
            cairo_set_dash(c->cr, dashDot, 4, 0);
            break;
        case PS_DASHDOTDOT:
            cairo_set_dash(c->cr, dashDotDot, 6, 0);
            break;
        default:
            cairo_set_dash(c->cr, nullptr, 0, 0);
        }
    }
    return true;
}

// Sets the source colour for filling. False, with the source left unchanged, for a hollow brush or
// a handle that no longer resolves.
bool applyBrush(Context* c)
{
    Brush* b = currentBrush(c);
    if (!b || b->hollow)
        return false;
    setColor(c->cr, b->color);
    return true;
}

// Fills the current path with the brush, then strokes it with the pen.
void fillAndStroke(Context* c)
{
    // Both steps preserve the path, so the pen can follow the outline just filled and either step
    // can be skipped. The fill comes first, or it would cover the inner half of the line.
    if (applyBrush(c))
        cairo_fill_preserve(c->cr);
    if (applyPen(c))
        cairo_stroke_preserve(c->cr);
    // The path is not part of what cairo_save and cairo_restore handle, so it must be dropped here
    // or the next shape would be joined to it.
    cairo_new_path(c->cr);
}

// Path of an ellipse inside the device box (pixel centres of the outline).
void ellipsePath(cairo_t* cr, const DevRect& d)
{
    double cx = (d.l + d.r) / 2.0, cy = (d.t + d.b) / 2.0;
    // The half pixel puts a one-pixel outline inside the box: for 0 to 10 the centre is 5 and the
    // radius 4.5, so the line runs at 0.5 and 9.5 and covers pixels 0 to 9. The lower bound of 0.5
    // avoids a zero scale, which would put the cairo context into an error state.
    double rx = std::max(0.5, (d.r - d.l) / 2.0 - 0.5), ry = std::max(0.5, (d.b - d.t) / 2.0 - 0.5);
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    // The scale is undone before the stroke, so the pen keeps an even width; the path already
    // built is not affected.
    cairo_restore(cr);
}

} // namespace

} // namespace platform::gdi

using namespace platform::gdi;

// ---- Objects ------------------------------------------------------------------------------------------

HGDIOBJ GetStockObject(int index)
{
    // The bound is the size of Stock::objects and has to change with it.
    if (index < 0 || index >= 20)
        return nullptr;
    return stock().objects[index];
}

HPEN CreatePen(int style, int width, COLORREF color)
{
    LOGPEN lp{static_cast<UINT>(style), POINT{width, 0}, color};
    return CreatePenIndirect(&lp);
}

HPEN CreatePenIndirect(const LOGPEN* pen)
{
    if (!pen)
        return nullptr;
    auto* p = new Pen;
    p->lp = *pen;
    return static_cast<HPEN>(track(p));
}

HBRUSH CreateSolidBrush(COLORREF color)
{
    auto* b = new Brush;
    // Keeps the three colour bytes, so GetObjectA reports the colour without anything from the top
    // byte.
    b->color = color & 0xFFFFFF;
    return static_cast<HBRUSH>(track(b));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb)
{
    if (!lb)
        return nullptr;
    auto* b = new Brush;
    // BS_NULL makes a brush that paints nothing; all other styles give a solid brush in lbColor.
    b->hollow = lb->lbStyle == BS_NULL;
    b->color = lb->lbColor & 0xFFFFFF;
    return static_cast<HBRUSH>(track(b));
}

HFONT CreateFontIndirectA(const LOGFONTA* font)
{
    if (!font)
        return nullptr;
    auto* f = new Font;
    f->lf = *font;
    // The caller's face name may fill the whole array, so the last byte is forced to end the
    // string.
    f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    return static_cast<HFONT>(track(f));
}

// Picks the slot by the object's kind and returns the handle that was there, which callers pass
// back later to restore it. Null means failure and leaves the context as it was.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ handle)
{
    Context* c = context(dc);
    Object* o = anyObject(handle);
    if (!c || !o)
        return nullptr;
    HGDIOBJ previous = nullptr;
    switch (o->kind) {
    case Kind::Pen:
        previous = c->st.pen;
        c->st.pen = handle;
        return previous;
    case Kind::Brush:
        previous = c->st.brush;
        c->st.brush = handle;
        return previous;
    case Kind::Font:
        previous = c->st.font;
        c->st.font = handle;
        return previous;
    case Kind::Bitmap: {
        auto* b = static_cast<Bitmap*>(o);
        // Bitmaps can go into memory contexts alone, since other contexts draw on a surface they
        // were given.
        if (c->type != OBJ_MEMDC)
            return nullptr;
        // A bitmap can be selected into one context at a time. The stock bitmap is exempt, because
        // every new memory context shares it.
        if (b->selectedInto && b->selectedInto != c && !b->stock)
            return nullptr;
        Bitmap* old = c->bitmap;
        // Frees the old bitmap for deletion or for another context. Selecting the same bitmap
        // again skips this.
        if (old && old != b)
            old->selectedInto = nullptr;
        b->selectedInto = b->stock ? nullptr : c;
        c->bitmap = b;
        c->monoDefault = b->stock;
        // The context swaps its reference on the old surface for one on the new. The device size
        // follows the bitmap, and resetCairo must come last, because the old cairo context still
        // draws on the old surface.
        cairo_surface_destroy(c->surface);
        c->surface = cairo_surface_reference(b->surface);
        c->deviceWidth = b->width;
        c->deviceHeight = b->height;
        resetCairo(c);
        return static_cast<HGDIOBJ>(old);
    }
    default:
        return nullptr;
    }
}

// Frees an object and ends its handle. Stock objects report success but stay, and icons, image
// lists and metafiles are refused here. Pens, brushes and fonts may go while selected: the context
// keeps the handle, but it no longer resolves.
BOOL DeleteObject(HGDIOBJ handle)
{
    Object* o = anyObject(handle);
    if (!o)
        return FALSE;
    if (o->stock)
        return TRUE;
    if (o->kind == Kind::Bitmap && static_cast<Bitmap*>(o)->selectedInto)
        return FALSE;   // still selected into a memory context
    if (o->kind == Kind::Icon || o->kind == Kind::ImageList || o->kind == Kind::Metafile)
        return FALSE;
    untrack(o);
    delete o;
    return TRUE;
}

// Copies the object's description into out, cut to size bytes, and returns the number of bytes
// copied. With a null out it returns the full size needed, so a caller can ask first.
int GetObjectA(HGDIOBJ handle, int size, LPVOID out)
{
    Object* o = anyObject(handle);
    if (!o)
        return 0;
    auto copy = [&](const void* data, int n) {
        if (!out)
            return n;
        n = std::min(n, size);
        memcpy(out, data, static_cast<size_t>(n));
        return n;
    };
    switch (o->kind) {
    case Kind::Pen:
        return copy(&static_cast<Pen*>(o)->lp, sizeof(LOGPEN));
    case Kind::Brush: {
        auto* b = static_cast<Brush*>(o);
        LOGBRUSH lb{b->hollow ? BS_NULL : BS_SOLID, b->color, 0};
        return copy(&lb, sizeof(lb));
    }
    case Kind::Font:
        return copy(&static_cast<Font*>(o)->lf, sizeof(LOGFONTA));
    case Kind::Bitmap: {
        auto* b = static_cast<Bitmap*>(o);
        BITMAP bm{};
        bm.bmWidth = b->width;
        bm.bmHeight = b->height;
        bm.bmPlanes = 1;
        bm.bmBitsPixel = b->mono ? 1 : 24;
        // Rows are padded to 2 bytes for mono and to 4 bytes for colour. A mono width of 17 gives
        // (32 / 16) * 2 = 4 bytes, and a colour width of 5 gives (18 / 4) * 4 = 16.
        bm.bmWidthBytes = b->mono ? ((b->width + 15) / 16) * 2 : ((b->width * 3 + 3) / 4) * 4;
        return copy(&bm, sizeof(bm));
    }
    default:
        return 0;
    }
}

DWORD GetObjectType(HGDIOBJ handle)
{
    // Contexts are tried first, as they are kept in a separate set that anyObject does not search.
    if (Context* c = context(reinterpret_cast<HDC>(handle)))
        return c->type;
    Object* o = anyObject(handle);
    if (!o)
        return 0;
    switch (o->kind) {
    case Kind::Pen:
        return OBJ_PEN;
    case Kind::Brush:
        return OBJ_BRUSH;
    case Kind::Font:
        return OBJ_FONT;
    case Kind::Bitmap:
        return OBJ_BITMAP;
    default:
        return 0;
    }
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type)
{
    Context* c = context(dc);
    if (!c)
        return nullptr;
    switch (type) {
    case OBJ_PEN:
        return c->st.pen;
    case OBJ_BRUSH:
        return c->st.brush;
    case OBJ_FONT:
        return c->st.font;
    case OBJ_BITMAP:
        return c->bitmap;
    default:
        return nullptr;
    }
}

// Makes the brush for a system colour at the first request and returns the same one afterwards. It
// is marked as stock, so a caller's DeleteObject does not destroy the cached brush.
HBRUSH GetSysColorBrush(int index)
{
    static HBRUSH brushes[32]{};
    if (index < 0 || index >= 32)
        return nullptr;
    if (!brushes[index]) {
        auto* b = new Brush;
        b->stock = true;
        b->color = GetSysColor(index);
        brushes[index] = static_cast<HBRUSH>(track(b));
    }
    return brushes[index];
}

// A brush argument may be a system colour index + 1, as window classes use them.
Brush* platform::gdi::brushOf(HBRUSH handle)
{
    // Values 1 to 31 are taken as an index plus one: 6 stands for index 5. This has to happen
    // before the lookup, which would find no object at such an address.
    uintptr_t v = reinterpret_cast<uintptr_t>(handle);
    if (v > 0 && v <= 31)
        handle = GetSysColorBrush(static_cast<int>(v - 1));
    return static_cast<Brush*>(object(handle, Kind::Brush));
}

// ---- Contexts and state ------------------------------------------------------------------------------

HDC CreateCompatibleDC(HDC reference)
{
    // Makes a memory context that draws on the stock one-pixel bitmap until a real one is
    // selected. From the reference it takes just the device size, and a null reference leaves that
    // at 1 by 1. The stock bitmap's selectedInto stays unset because it is shared.
    auto* c = new Context;
    c->type = OBJ_MEMDC;
    Bitmap* mono = static_cast<Bitmap*>(object(stockMonoBitmap(), Kind::Bitmap));
    c->bitmap = mono;
    c->monoDefault = true;
    c->surface = cairo_surface_reference(mono->surface);
    c->deviceWidth = 1;
    c->deviceHeight = 1;
    if (Context* r = context(reference)) {
        c->deviceWidth = r->deviceWidth;
        c->deviceHeight = r->deviceHeight;
    }
    initState(c->st);
    resetCairo(c);
    return trackContext(c);
}

BOOL DeleteDC(HDC dc)
{
    Context* c = context(dc);
    if (!c)
        return FALSE;
    // The handle is made invalid first, so onDelete can't reach the context through it. The
    // callback runs before the delete, while the surface and the cairo context still exist.
    untrackContext(c);
    // Releases the bitmap, which would otherwise point to a deleted context and be refused by
    // DeleteObject.
    if (c->bitmap && c->bitmap->selectedInto == c)
        c->bitmap->selectedInto = nullptr;
    if (c->onDelete)
        c->onDelete();
    delete c;
    return TRUE;
}

int SaveDC(HDC dc)
{
    Context* c = context(dc);
    if (!c)
        return 0;
    // Saves the State alone: mapping, colours, modes, position and the pen, brush and font
    // handles. The selected bitmap and the clip belong to the Context and are not saved. The
    // result is the level, counted from 1.
    c->saved.push_back(c->st);
    return static_cast<int>(c->saved.size());
}

BOOL RestoreDC(HDC dc, int saved)
{
    Context* c = context(dc);
    if (!c)
        return FALSE;
    int n = static_cast<int>(c->saved.size());
    // A negative value counts back from the latest save: with three saved, -1 gives 3 - 1 + 1 = 3
    // and -3 gives 1. Zero and levels that don't exist fail.
    int level = saved < 0 ? n + saved + 1 : saved;
    if (level < 1 || level > n)
        return FALSE;
    c->st = c->saved[level - 1];
    // The restored level and those above it are dropped, so each level can be restored once.
    c->saved.resize(level - 1);
    return TRUE;
}

// Reports a device of 96 pixels per inch, the same figure pageScale uses, and the two must stay
// equal. Sizes in millimetres follow from it: 960 pixels are 960 * 25.4 / 96 = 254.
int GetDeviceCaps(HDC dc, int index)
{
    Context* c = context(dc);
    if (!c)
        return 0;
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
        return 96;
    case HORZRES:
        return c->deviceWidth;
    case VERTRES:
        return c->deviceHeight;
    case HORZSIZE:
        return static_cast<int>(std::lround(c->deviceWidth * 25.4 / 96.0));
    case VERTSIZE:
        return static_cast<int>(std::lround(c->deviceHeight * 25.4 / 96.0));
    case BITSPIXEL:
        return c->bitmap && c->bitmap->mono ? 1 : 24;
    case PLANES:
        return 1;
    default:
        return 0;
    }
}

int SetMapMode(HDC dc, int mode)
{
    Context* c = context(dc);
    // The range check relies on the mode constants being consecutive. A result of 0 means failure,
    // as no mode has that value.
    if (!c || mode < MM_TEXT || mode > MM_ANISOTROPIC)
        return 0;
    int old = c->st.mapMode;
    c->st.mapMode = mode;
    // Extents already set in the other scalable mode are kept.
    if (mode == MM_ISOTROPIC && old != MM_ISOTROPIC && old != MM_ANISOTROPIC) {
        // Win32 starts isotropic mode with the extents of MM_LOMETRIC.
        c->st.windowExt = SIZE{254, 254};
        c->st.viewportExt = SIZE{96, -96};
    }
    return old;
}

int GetMapMode(HDC dc)
{
    Context* c = context(dc);
    return c ? c->st.mapMode : 0;
}

int SetGraphicsMode(HDC dc, int mode)
{
    Context* c = context(dc);
    if (!c || (mode != GM_COMPATIBLE && mode != GM_ADVANCED))
        return 0;
    int old = c->st.graphicsMode;
    // Going back to GM_COMPATIBLE does not clear the world transform; it takes effect again on the
    // return to GM_ADVANCED.
    c->st.graphicsMode = mode;
    return old;
}

int GetGraphicsMode(HDC dc)
{
    Context* c = context(dc);
    return c ? c->st.graphicsMode : 0;
}

namespace {

// The origins and extents of the mapping between logical and device coordinates: each
// setter hands back the previous value. An extent counts only in the two scalable
// mapping modes, and never is 0.
BOOL setOrigin(HDC dc, POINT State::*origin, int x, int y, POINT* previous)
{
    Context* c = context(dc);
    if (!c)
        return FALSE;
    if (previous)
        *previous = c->st.*origin;
    c->st.*origin = POINT{x, y};
    return TRUE;
}

BOOL getOrigin(HDC dc, POINT State::*origin, POINT* out)
{
    Context* c = context(dc);
    if (!c || !out)
        return FALSE;
    *out = c->st.*origin;
    return TRUE;
}

BOOL setExtent(HDC dc, SIZE State::*extent, int x, int y, SIZE* previous)
{
    Context* c = context(dc);
    if (!c)
        return FALSE;
    // Filled in before the checks below, so the caller gets the current extent even if the new one
    // is not taken.
    if (previous)
        *previous = c->st.*extent;
    // In a fixed mode the call reports success but changes nothing, so the mapping mode must be
    // set before the extents.
    if (c->st.mapMode != MM_ISOTROPIC && c->st.mapMode != MM_ANISOTROPIC)
        return TRUE;
    // A zero viewport extent would flatten an axis, and DPtoLP could not invert the mapping.
    if (x == 0 || y == 0)
        return FALSE;
    c->st.*extent = SIZE{x, y};
    return TRUE;
}

} // namespace

BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* previous)
{
    return setOrigin(dc, &State::windowOrg, x, y, previous);
}

BOOL GetWindowOrgEx(HDC dc, POINT* out)
{
    return getOrigin(dc, &State::windowOrg, out);
}

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous)
{
    return setOrigin(dc, &State::viewportOrg, x, y, previous);
}

BOOL GetViewportOrgEx(HDC dc, POINT* out)
{
    return getOrigin(dc, &State::viewportOrg, out);
}

BOOL SetWindowExtEx(HDC dc, int x, int y, SIZE* previous)
{
    return setExtent(dc, &State::windowExt, x, y, previous);
}

BOOL SetViewportExtEx(HDC dc, int x, int y, SIZE* previous)
{
    return setExtent(dc, &State::viewportExt, x, y, previous);
}

BOOL SetWorldTransform(HDC dc, const XFORM* transform)
{
    Context* c = context(dc);
    if (!c || !transform || c->st.graphicsMode != GM_ADVANCED)
        return FALSE;
    // A determinant of 0 squeezes the plane into a line or a point, which DPtoLP can't undo. The
    // factors 1, 2, 2, 4 give 1 * 4 - 2 * 2 = 0 and are refused.
    if (transform->eM11 * transform->eM22 - transform->eM12 * transform->eM21 == 0)
        return FALSE;
    c->st.world = *transform;
    return TRUE;
}

BOOL GetWorldTransform(HDC dc, XFORM* out)
{
    Context* c = context(dc);
    if (!c || !out)
        return FALSE;
    *out = c->st.world;
    return TRUE;
}

// Changes the world transform relative to the current one. MWT_IDENTITY comes before the null
// check because it needs no transform.
BOOL ModifyWorldTransform(HDC dc, const XFORM* transform, DWORD mode)
{
    Context* c = context(dc);
    if (!c || c->st.graphicsMode != GM_ADVANCED)
        return FALSE;
    if (mode == MWT_IDENTITY) {
        c->st.world = XFORM{1, 0, 0, 1, 0, 0};
        return TRUE;
    }
    if (!transform)
        return FALSE;
    const XFORM& a = *transform;
    const XFORM b = c->st.world;
    XFORM r;
    // The order decides which step a point meets first. With a world that doubles and a transform
    // that moves by 10, left multiplication moves first, giving eDx = 10 * 2 = 20; right
    // multiplication doubles first, giving eDx = 10.
    if (mode == 2) {   // MWT_LEFTMULTIPLY: transform * world
        r.eM11 = a.eM11 * b.eM11 + a.eM12 * b.eM21;
        r.eM12 = a.eM11 * b.eM12 + a.eM12 * b.eM22;
        r.eM21 = a.eM21 * b.eM11 + a.eM22 * b.eM21;
        r.eM22 = a.eM21 * b.eM12 + a.eM22 * b.eM22;
        r.eDx = a.eDx * b.eM11 + a.eDy * b.eM21 + b.eDx;
        r.eDy = a.eDx * b.eM12 + a.eDy * b.eM22 + b.eDy;
    } else {           // MWT_RIGHTMULTIPLY: world * transform
        r.eM11 = b.eM11 * a.eM11 + b.eM12 * a.eM21;
        r.eM12 = b.eM11 * a.eM12 + b.eM12 * a.eM22;
        r.eM21 = b.eM21 * a.eM11 + b.eM22 * a.eM21;
        r.eM22 = b.eM21 * a.eM12 + b.eM22 * a.eM22;
        r.eDx = b.eDx * a.eM11 + b.eDy * a.eM21 + a.eDx;
        r.eDy = b.eDx * a.eM12 + b.eDy * a.eM22 + a.eDy;
    }
    c->st.world = r;
    return TRUE;
}

BOOL DPtoLP(HDC dc, POINT* points, int count)
{
    Context* c = context(dc);
    if (!c || !points)
        return FALSE;
    // The matrix is inverted once for all points. If that fails the points are left untouched. The
    // context's origin on its surface plays no part, so the device points count from the context's
    // corner.
    cairo_matrix_t m = logicalToDevice(c);
    if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS)
        return FALSE;
    for (int i = 0; i < count; ++i) {
        double x = points[i].x, y = points[i].y;
        cairo_matrix_transform_point(&m, &x, &y);
        points[i].x = static_cast<LONG>(std::lround(x));
        points[i].y = static_cast<LONG>(std::lround(y));
    }
    return TRUE;
}

BOOL LPtoDP(HDC dc, POINT* points, int count)
{
    Context* c = context(dc);
    if (!c || !points)
        return FALSE;
    // Points are converted in place and rounded to the nearest whole pixel, halves away from zero.
    for (int i = 0; i < count; ++i) {
        double x, y;
        toDevice(c, points[i].x, points[i].y, x, y);
        points[i].x = static_cast<LONG>(std::lround(x));
        points[i].y = static_cast<LONG>(std::lround(y));
    }
    return TRUE;
}

COLORREF SetBkColor(HDC dc, COLORREF color)
{
    Context* c = context(dc);
    if (!c)
        return CLR_INVALID;
    COLORREF old = c->st.bkColor;
    // With the top byte cleared, a colour set here can't be mistaken for CLR_INVALID, the failure
    // result.
    c->st.bkColor = color & 0xFFFFFF;
    return old;
}

COLORREF GetBkColor(HDC dc)
{
    Context* c = context(dc);
    return c ? c->st.bkColor : CLR_INVALID;
}

COLORREF SetTextColor(HDC dc, COLORREF color)
{
    Context* c = context(dc);
    if (!c)
        return CLR_INVALID;
    COLORREF old = c->st.textColor;
    c->st.textColor = color & 0xFFFFFF;
    return old;
}

COLORREF GetTextColor(HDC dc)
{
    Context* c = context(dc);
    return c ? c->st.textColor : CLR_INVALID;
}

int SetBkMode(HDC dc, int mode)
{
    Context* c = context(dc);
    // Neither mode is 0, so callers can tell a refused call from a previous mode.
    if (!c || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    int old = c->st.bkMode;
    c->st.bkMode = mode;
    return old;
}

int GetBkMode(HDC dc)
{
    Context* c = context(dc);
    return c ? c->st.bkMode : 0;
}

int SetArcDirection(HDC dc, int direction)
{
    Context* c = context(dc);
    if (!c || (direction != AD_CLOCKWISE && direction != AD_COUNTERCLOCKWISE))
        return 0;
    int old = c->st.arcDirection;
    // Pie reads this to choose which way its arc runs from start to end.
    c->st.arcDirection = direction;
    return old;
}

int GetArcDirection(HDC dc)
{
    Context* c = context(dc);
    return c ? c->st.arcDirection : 0;
}

int SetPolyFillMode(HDC dc, int mode)
{
    Context* c = context(dc);
    if (!c || (mode != ALTERNATE && mode != WINDING))
        return 0;
    int old = c->st.polyFill;
    // Polygon turns this into cairo's fill rule at the time it draws.
    c->st.polyFill = mode;
    return old;
}

// ---- Drawing -------------------------------------------------------------------------------------------

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous)
{
    Context* c = context(dc);
    if (!c)
        return FALSE;
    metaRecord(c, EMR_MOVETOEX, {x, y});
    if (previous)
        *previous = c->st.current;
    // The position is kept in logical units, so a change of mapping before the next LineTo also
    // moves the line's starting point.
    c->st.current = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC dc, int x, int y)
{
    Context* c = context(dc);
    if (!c)
        return FALSE;
    metaRecord(c, EMR_LINETO, {x, y});
    double x1, y1, x2, y2;
    toDevice(c, c->st.current.x, c->st.current.y, x1, y1);
    toDevice(c, x, y, x2, y2);
    // The position moves on even if the pen is null and nothing is drawn.
    c->st.current = POINT{x, y};
    beginDevice(c);
    if (applyPen(c)) {
        // The middle of a pixel lets a one-pixel line cover one row exactly: at y = 10 it runs
        // along 10.5 and fills 10 to 11.
        cairo_move_to(c->cr, std::round(x1) + 0.5, std::round(y1) + 0.5);
        cairo_line_to(c->cr, std::round(x2) + 0.5, std::round(y2) + 0.5);
        cairo_stroke(c->cr);
    }
    cairo_restore(c->cr);
    return TRUE;
}

namespace {

// The path through the points, each on the middle of its device pixel.
void tracePoints(Context* c, const POINT* points, int count)
{
    for (int i = 0; i < count; ++i) {
        double x, y;
        toDevice(c, points[i].x, points[i].y, x, y);
        if (i == 0)
            cairo_move_to(c->cr, std::round(x) + 0.5, std::round(y) + 0.5);
        else
            cairo_line_to(c->cr, std::round(x) + 0.5, std::round(y) + 0.5);
    }
}

} // namespace

// Draws an open line through the points. Unlike LineTo it neither uses nor moves the current
// position.
BOOL Polyline(HDC dc, const POINT* points, int count)
{
    Context* c = context(dc);
    if (!c || !points || count < 2)
        return FALSE;
    metaPoints(c, EMR_POLYLINE, points, count);
    beginDevice(c);
    if (applyPen(c)) {
        tracePoints(c, points, count);
        cairo_stroke(c->cr);
    }
    cairo_restore(c->cr);
    return TRUE;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom)
{
    Context* c = context(dc);
    if (!c)
        return FALSE;
    metaRecord(c, EMR_RECTANGLE, {left, top, right, bottom});
    DevRect d = deviceRect(c, left, top, right, bottom);
    // An empty box draws nothing but counts as success. It also keeps the outline's width and
    // height below from going negative.
    if (d.r <= d.l || d.b <= d.t)
        return TRUE;
    beginDevice(c);
    if (applyBrush(c)) {
        cairo_rectangle(c->cr, d.l, d.t, d.r - d.l, d.b - d.t);
        cairo_fill(c->cr);
    }
    if (applyPen(c)) {
        // The fill covers the whole box, while the outline needs a path half a pixel further in,
        // so the two are built separately. For 0 to 10 the line runs from 0.5 to 9.5 and stays
        // inside the box.
        cairo_rectangle(c->cr, d.l + 0.5, d.t + 0.5, d.r - d.l - 1, d.b - d.t - 1);
        cairo_stroke(c->cr);
    }
    cairo_restore(c->cr);
    return TRUE;
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom)
{
    Context* c = context(dc);
    if (!c)
        return FALSE;
    metaRecord(c, EMR_ELLIPSE, {left, top, right, bottom});
    DevRect d = deviceRect(c, left, top, right, bottom);
    beginDevice(c);
    ellipsePath(c->cr, d);
    fillAndStroke(c);
    cairo_restore(c->cr);
    return TRUE;
}

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int cornerWidth, int cornerHeight)
{
    Context* c = context(dc);
    if (!c)
        return FALSE;
    metaRecord(c, EMR_ROUNDRECT, {left, top, right, bottom, cornerWidth, cornerHeight});
    DevRect d = deviceRect(c, left, top, right, bottom);
    double sx, sy;
    deviceScale(c, sx, sy);
    double l = d.l + 0.5, t = d.t + 0.5, r = d.r - 0.5, b = d.b - 0.5;
    // The corner arguments are the full width and height of the corner ellipse, hence the halving.
    // The cap stops opposite corners from overlapping: in a box 20 pixels wide a corner width of
    // 30 gives 15, cut to 19 / 2 = 9.5.
    double rx = std::min(std::fabs(cornerWidth * sx) / 2.0, (r - l) / 2.0);
    double ry = std::min(std::fabs(cornerHeight * sy) / 2.0, (b - t) / 2.0);
    beginDevice(c);
    cairo_t* cr = c->cr;
    cairo_new_sub_path(cr);
    // Adds a quarter ellipse. cairo_arc first draws a line from the current point to the arc's
    // start, and that makes the straight sides. The minimum of 0.01 keeps the scale from being
    // zero when square corners are asked for.
    auto corner = [&](double cx, double cy, double a1, double a2) {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, std::max(rx, 0.01), std::max(ry, 0.01));
        cairo_arc(cr, 0, 0, 1, a1, a2);
        cairo_restore(cr);
    };
    // The corners run clockwise on the screen from the top right; in another order the joining
    // lines would cross the shape.
    corner(r - rx, t + ry, -M_PI / 2, 0);
    corner(r - rx, b - ry, 0, M_PI / 2);
    corner(l + rx, b - ry, M_PI / 2, M_PI);
    corner(l + rx, t + ry, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    fillAndStroke(c);
    cairo_restore(c->cr);
    return TRUE;
}

BOOL Pie(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd)
{
    Context* c = context(dc);
    if (!c)
        return FALSE;
    metaRecord(c, EMR_PIE, {left, top, right, bottom, xStart, yStart, xEnd, yEnd});
    DevRect d = deviceRect(c, left, top, right, bottom);
    double sx, sy, ex, ey;
    // Start and end need not lie on the ellipse: just the direction from the centre to them
    // counts.
    toDevice(c, xStart, yStart, sx, sy);
    toDevice(c, xEnd, yEnd, ex, ey);
    double cx = (d.l + d.r) / 2.0, cy = (d.t + d.b) / 2.0;
    double rx = std::max(0.5, (d.r - d.l) / 2.0 - 0.5), ry = std::max(0.5, (d.b - d.t) / 2.0 - 0.5);
    // Angles in the unit circle of the ellipse, device orientation (y down).
    double a1 = std::atan2((sy - cy) / ry, (sx - cx) / rx);
    // Dividing by the radii fits the angle to the scaled circle drawn below. With radii 20 and 10,
    // a point 20 right and 10 down of the centre gives atan2(1, 1), 45 degrees.
    double a2 = std::atan2((ey - cy) / ry, (ex - cx) / rx);
    // Counter-clockwise is meant as seen on the page: with the y axis pointing up in the
    // logical space (metric modes) the screen direction turns round.
    cairo_matrix_t m = logicalToDevice(c);
    // A negative determinant means that the mapping mirrors one axis, as MM_LOMETRIC does with sx
    // above 0 and sy below 0.
    bool flipped = (m.xx * m.yy - m.xy * m.yx) < 0;
    bool clockwiseOnScreen = (c->st.arcDirection == AD_CLOCKWISE) != flipped;
    beginDevice(c);
    cairo_t* cr = c->cr;
    // Starting at the centre makes cairo_arc draw the first straight side, and closing the path
    // draws the second.
    cairo_move_to(cr, cx, cy);
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    // With y down, growing angles run clockwise. The end is shifted by a full turn if it lies on
    // the wrong side: from 3 to -1 clockwise ends at 5.28. Equal angles give the whole ellipse.
    if (clockwiseOnScreen)
        cairo_arc(cr, 0, 0, 1, a1, a2 <= a1 ? a2 + 2 * M_PI : a2);
    else
        cairo_arc_negative(cr, 0, 0, 1, a1, a2 >= a1 ? a2 - 2 * M_PI : a2);
    cairo_restore(cr);
    cairo_close_path(cr);
    fillAndStroke(c);
    cairo_restore(c->cr);
    return TRUE;
}

BOOL Polygon(HDC dc, const POINT* points, int count)
{
    Context* c = context(dc);
    if (!c || !points || count < 2)
        return FALSE;
    metaPoints(c, EMR_POLYGON, points, count);
    beginDevice(c);
    tracePoints(c, points, count);
    cairo_close_path(c->cr);
    // The rule is undone by the cairo_restore below. With ALTERNATE the middle of a five-pointed
    // star stays empty, with WINDING it is filled.
    cairo_set_fill_rule(c->cr, c->st.polyFill == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    fillAndStroke(c);
    cairo_restore(c->cr);
    return TRUE;
}

BOOL PolyBezier(HDC dc, const POINT* points, DWORD count)
{
    Context* c = context(dc);
    // One starting point plus three for each curve: 4, 7, 10 and so on. The test for fewer than 4
    // comes first, because count is unsigned and 0 - 1 would wrap round.
    if (!c || !points || count < 4 || (count - 1) % 3 != 0)
        return FALSE;
    metaPoints(c, EMR_POLYBEZIER, points, int(count));
    beginDevice(c);
    if (applyPen(c)) {
        double x, y;
        toDevice(c, points[0].x, points[0].y, x, y);
        cairo_move_to(c->cr, x + 0.5, y + 0.5);
        // Each round takes two control points and an end point, which is also the start of the
        // next curve. With 7 points i is 1 and then 4.
        for (DWORD i = 1; i + 2 < count; i += 3) {
            double x1, y1, x2, y2, x3, y3;
            toDevice(c, points[i].x, points[i].y, x1, y1);
            toDevice(c, points[i + 1].x, points[i + 1].y, x2, y2);
            toDevice(c, points[i + 2].x, points[i + 2].y, x3, y3);
            cairo_curve_to(c->cr, x1 + 0.5, y1 + 0.5, x2 + 0.5, y2 + 0.5, x3 + 0.5, y3 + 0.5);
        }
        cairo_stroke(c->cr);
    }
    cairo_restore(c->cr);
    return TRUE;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush)
{
    Context* c = context(dc);
    Brush* b = brushOf(brush);
    if (!c || !rect || !b)
        return 0;
    // A hollow brush paints nothing, and that counts as success.
    if (b->hollow)
        return 1;
    DevRect d = deviceRect(c, rect->left, rect->top, rect->right, rect->bottom);
    beginDevice(c);
    setColor(c->cr, b->color);
    cairo_rectangle(c->cr, d.l, d.t, d.r - d.l, d.b - d.t);
    cairo_fill(c->cr);
    cairo_restore(c->cr);
    return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush)
{
    Context* c = context(dc);
    Brush* b = brushOf(brush);
    if (!c || !rect || !b)
        return 0;
    DevRect d = deviceRect(c, rect->left, rect->top, rect->right, rect->bottom);
    if (b->hollow || d.r <= d.l || d.b <= d.t)
        return 1;
    beginDevice(c);
    setColor(c->cr, b->color);
    // The frame is one device pixel wide at any scale, in the brush's colour; the selected pen is
    // not used.
    cairo_set_line_width(c->cr, 1);
    cairo_rectangle(c->cr, d.l + 0.5, d.t + 0.5, d.r - d.l - 1, d.b - d.t - 1);
    cairo_stroke(c->cr);
    cairo_restore(c->cr);
    return 1;
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop)
{
    Context* c = context(dc);
    if (!c)
        return FALSE;
    COLORREF color;
    // Three operations that don't depend on the present pixels are handled, and others return
    // FALSE. PATCOPY uses the selected brush, and a hollow one succeeds without painting.
    if (rop == BLACKNESS) {
        color = 0;
    } else if (rop == WHITENESS) {
        color = 0xFFFFFF;
    } else if (rop == PATCOPY) {
        Brush* b = currentBrush(c);
        if (!b || b->hollow)
            return TRUE;
        color = b->color;
    } else {
        return FALSE;
    }
    // deviceRect puts the corners in order, so a negative width or height fills to the left of or
    // above the point.
    DevRect d = deviceRect(c, x, y, x + width, y + height);
    beginDevice(c);
    setColor(c->cr, color);
    cairo_rectangle(c->cr, d.l, d.t, d.r - d.l, d.b - d.t);
    cairo_fill(c->cr);
    cairo_restore(c->cr);
    return TRUE;
}

// Fills rectangles, each given by two indices into the vertices, with a colour running across or
// down. The triangle mode is refused.
BOOL GradientFill(HDC dc, TRIVERTEX* vertices, ULONG vertexCount, void* mesh, ULONG meshCount, ULONG mode)
{
    Context* c = context(dc);
    if (!c || !vertices || !mesh || (mode != GRADIENT_FILL_RECT_H && mode != GRADIENT_FILL_RECT_V))
        return FALSE;
    auto* rects = static_cast<GRADIENT_RECT*>(mesh);
    beginDevice(c);
    for (ULONG i = 0; i < meshCount; ++i) {
        // A rectangle whose index lies beyond the vertices is skipped, and the others are still
        // drawn.
        if (rects[i].UpperLeft >= vertexCount || rects[i].LowerRight >= vertexCount)
            continue;
        const TRIVERTEX& a = vertices[rects[i].UpperLeft];
        const TRIVERTEX& b = vertices[rects[i].LowerRight];
        DevRect d = deviceRect(c, a.x, a.y, b.x, b.y);
        double ax, ay, bx, by;
        toDevice(c, a.x, a.y, ax, ay);
        toDevice(c, b.x, b.y, bx, by);
        // The gradient runs between the mapped vertices and not from the ordered box, so each
        // colour stays at its own vertex even if the mapping mirrors the axis.
        cairo_pattern_t* p = mode == GRADIENT_FILL_RECT_H ? cairo_pattern_create_linear(ax, 0, bx, 0)
                                                          : cairo_pattern_create_linear(0, ay, 0, by);
        // Channels have 16 bits with the 8-bit value in the high byte, so 65280, which is 0xFF00,
        // is full strength: 0x8000 gives 32768 / 65280, the same as 128 / 255.
        cairo_pattern_add_color_stop_rgb(p, 0, a.Red / 65280.0, a.Green / 65280.0, a.Blue / 65280.0);
        cairo_pattern_add_color_stop_rgb(p, 1, b.Red / 65280.0, b.Green / 65280.0, b.Blue / 65280.0);
        cairo_set_source(c->cr, p);
        cairo_rectangle(c->cr, d.l, d.t, d.r - d.l, d.b - d.t);
        cairo_fill(c->cr);
        // cairo_set_source took its own reference, so this gives up just the one from creating the
        // pattern.
        cairo_pattern_destroy(p);
    }
    cairo_restore(c->cr);
    return TRUE;
}
