// Bitmaps, blits, image files, icons, image lists and recording surfaces.
#include "Cp1252.h"
#include "GdiShared.h"
#include "WindowCore.h"

#include <cairo-svg.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace platform::gdi;

namespace platform::gdi {

namespace {

// COLORREF keeps red in its low byte while a cairo 32-bit pixel keeps blue there, so the channels
// swap ends. RGB(255, 128, 0) is 0x000080FF as a COLORREF and becomes 0xFFFF8000 here, with the
// alpha byte forced to opaque.
inline uint32_t pixelOf(COLORREF c)
{
    return 0xFF000000u | (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

// The reverse of pixelOf. The alpha byte is dropped, so a fully transparent pixel comes back as
// plain black.
inline COLORREF colorOf(uint32_t p)
{
    return RGB(static_cast<BYTE>((p >> 16) & 0xFF), static_cast<BYTE>((p >> 8) & 0xFF), static_cast<BYTE>(p & 0xFF));
}

// Guards direct pixel access: cairo hands out a data pointer and stride only for image surfaces,
// not for recording or SVG ones.
bool isImage(cairo_surface_t* s)
{
    return s && cairo_surface_get_type(s) == CAIRO_SURFACE_TYPE_IMAGE;
}

// Sizes are raised to at least 1x1. Cairo clears a new image surface to zero, so the bitmap starts
// black. A monochrome bitmap is stored in 32-bit pixels too; the mono flag alone makes blit treat
// it differently. The result has no handle until the caller passes it to track.
Bitmap* newBitmap(int width, int height, bool mono)
{
    auto* b = new Bitmap;
    b->width = std::max(width, 1);
    b->height = std::max(height, 1);
    b->mono = mono;
    b->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, b->width, b->height);
    return b;
}

// The pixels of a device rectangle of a context, as a new ARGB32 surface of its size.
cairo_surface_t* extract(Context* src, const DevRect& s)
{
    // Device rectangles are relative to the context's origin, so the origin is added again when
    // the source is positioned below. The caller owns the returned surface and must destroy it.
    int w = std::max(1, static_cast<int>(s.r - s.l));
    int h = std::max(1, static_cast<int>(s.b - s.t));
    cairo_surface_t* tmp = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(tmp);
    // SOURCE copies alpha as well as colour. Where the rectangle reaches past the source surface
    // the result therefore has alpha 0, and blit relies on that to recognise pixels that do not
    // exist.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, src->surface, -(src->originX + s.l), -(src->originY + s.t));
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(tmp);
    return tmp;
}

// Calls f with a writable reference to each pixel and its x and y, row by row. The surface must be
// a 32-bit image surface. The flush before and the mark_dirty after are needed because cairo may
// otherwise hold pending drawing or keep using cached contents.
template <typename F>
void forEachPixel(cairo_surface_t* s, F f)
{
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    int w = cairo_image_surface_get_width(s);
    int h = cairo_image_surface_get_height(s);
    for (int y = 0; y < h; ++y) {
        // Rows are addressed through the stride, in bytes, since cairo may pad a row beyond width
        // * 4.
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < w; ++x)
            f(row[x], x, y);
    }
    cairo_surface_mark_dirty(s);
}

// Only a memory context with a monochrome bitmap selected counts; a window or recording context is
// treated as colour.
bool isMono(const Context* c)
{
    return c->type == OBJ_MEMDC && c->bitmap && c->bitmap->mono;
}

// Copies (and scales) a source rectangle into a destination rectangle. With useKey, the
// source pixels of that colour are left out. Monochrome sources take the destination's
// text (black) and background (white) colours; a monochrome destination gets white where
// the source has its background colour and black elsewhere.
bool blit(Context* dst, const DevRect& d, Context* src, const DevRect& s, DWORD rop, bool useKey, COLORREF key)
{
    // An empty rectangle on either side counts as success with nothing drawn. It also keeps the
    // scale divisions below away from zero.
    if (d.r <= d.l || d.b <= d.t || s.r <= s.l || s.b <= s.t)
        return true;
    // Working on a copy lets source and destination be the same surface, as when a window scrolls
    // its own contents, and lets the colour conversion leave the source unchanged.
    cairo_surface_t* tmp = extract(src, s);
    bool srcMono = isMono(src);
    bool dstMono = isMono(dst);
    // Keys and background colours are compared on the low 24 bits only, so the alpha byte cannot
    // spoil a match.
    uint32_t keyPixel = pixelOf(key) & 0xFFFFFF;
    uint32_t fg = pixelOf(dst->st.textColor), bg = pixelOf(dst->st.bkColor);
    uint32_t srcBk = pixelOf(src->st.bkColor) & 0xFFFFFF;
    forEachPixel(tmp, [&](uint32_t& p, int, int) {
        if ((p >> 24) == 0)
            return;   // outside the source surface
        uint32_t rgb = p & 0xFFFFFF;
        // The key is tested against the raw source colour, before any monochrome conversion.
        // Setting the pixel to 0 makes it transparent, so both the OVER paint and the raster loop
        // leave the destination as it was.
        if (useKey && rgb == keyPixel) {
            p = 0;
            return;
        }
        // Only a change between monochrome and colour needs conversion; when both sides are the
        // same kind the pixel passes unchanged. With a yellow source background, for instance,
        // yellow pixels become white in a monochrome destination and the rest black, which is how
        // a mask is made from a picture.
        if (srcMono && !dstMono)
            p = rgb == 0xFFFFFF ? bg : fg;
        else if (dstMono && !srcMono)
            p = rgb == srcBk ? 0xFFFFFFFFu : 0xFF000000u;
    });

    // Destination pixels per source pixel: a 10 pixel wide source drawn 20 wide gives 2.
    double scaleX = (d.r - d.l) / (s.r - s.l);
    double scaleY = (d.b - d.t) / (s.b - s.t);
    if (rop == SRCCOPY || useKey) {
        // The cairo_restore at the end of this branch pairs with the state saved by beginDevice,
        // and undoes the clip, translation and scale set in between.
        beginDevice(dst);
        cairo_rectangle(dst->cr, d.l, d.t, d.r - d.l, d.b - d.t);
        cairo_clip(dst->cr);
        cairo_translate(dst->cr, d.l, d.t);
        cairo_scale(dst->cr, scaleX, scaleY);
        cairo_set_source_surface(dst->cr, tmp, 0, 0);
        // Nearest sampling keeps hard pixel edges when scaling; smoothing would mix colours across
        // the borders of keyed-out areas.
        cairo_pattern_set_filter(cairo_get_source(dst->cr), CAIRO_FILTER_NEAREST);
        // OVER rather than SOURCE, so transparent pixels, whether keyed out or outside the source,
        // keep what the destination already shows.
        cairo_set_operator(dst->cr, CAIRO_OPERATOR_OVER);
        cairo_paint(dst->cr);
        cairo_restore(dst->cr);
        cairo_surface_destroy(tmp);
        return true;
    }
    // Raster operations with the destination: image destinations only.
    if (!isImage(dst->surface)) {
        cairo_surface_destroy(tmp);
        return false;
    }
    // The loop below writes to the surface memory itself, so pending cairo drawing has to land
    // first, and cairo is told of the change afterwards by mark_dirty.
    cairo_surface_flush(dst->surface);
    unsigned char* data = cairo_image_surface_get_data(dst->surface);
    int stride = cairo_image_surface_get_stride(dst->surface);
    int sw = cairo_image_surface_get_width(dst->surface), sh = cairo_image_surface_get_height(dst->surface);
    unsigned char* tdata = cairo_image_surface_get_data(tmp);
    int tstride = cairo_image_surface_get_stride(tmp);
    int tw = cairo_image_surface_get_width(tmp), th = cairo_image_surface_get_height(tmp);
    for (int y = static_cast<int>(d.t); y < static_cast<int>(d.b); ++y) {
        // From device coordinates to surface coordinates. Rows and columns that fall outside the
        // surface are skipped, which keeps the pointer arithmetic in bounds.
        int py = static_cast<int>(dst->originY) + y;
        if (py < 0 || py >= sh)
            continue;
        // Maps a destination row back to its source row: at scale 2, offset 7 reads source row 3.
        // The min guards the last row against fractional sizes that would point one past the end.
        int ty = std::min(th - 1, static_cast<int>((y - d.t) / scaleY));
        auto* row = reinterpret_cast<uint32_t*>(data + py * stride);
        auto* trow = reinterpret_cast<uint32_t*>(tdata + ty * tstride);
        for (int x = static_cast<int>(d.l); x < static_cast<int>(d.r); ++x) {
            int px = static_cast<int>(dst->originX) + x;
            if (px < 0 || px >= sw)
                continue;
            uint32_t sp = trow[std::min(tw - 1, static_cast<int>((x - d.l) / scaleX))];
            if ((sp >> 24) == 0)
                continue;
            uint32_t& dp = row[px];
            switch (rop) {
            case SRCAND:
                // Alpha is forced to opaque in each operation. ANDing with white keeps the
                // destination and with black clears it, so a black shape on white punches a hole
                // that a later SRCPAINT can fill.
                dp = 0xFF000000u | (dp & sp);
                break;
            case SRCPAINT:
                dp = 0xFF000000u | (dp | sp);
                break;
            case SRCINVERT:
                // XOR of two opaque pixels would give alpha 0, hence the mask and the forced
                // alpha. Inverting 0xFF00FF with white gives 0x00FF00, and repeating it restores
                // the first value.
                dp = 0xFF000000u | ((dp ^ sp) & 0xFFFFFF);
                break;
            default:
                break;
            }
        }
    }
    cairo_surface_mark_dirty(dst->surface);
    cairo_surface_destroy(tmp);
    return true;
}

// Converts gdk-pixbuf's byte order of red, green, blue and optional alpha into cairo's 32-bit
// pixels. The pixels are copied, so the pixbuf can be released afterwards; the caller owns the
// surface.
cairo_surface_t* pixbufToSurface(GdkPixbuf* pb, bool alpha)
{
    int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    int n = gdk_pixbuf_get_n_channels(pb);
    int stride = gdk_pixbuf_get_rowstride(pb);
    const guchar* px = gdk_pixbuf_read_pixels(pb);
    cairo_surface_t* s = cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w, h);
    forEachPixel(s, [&](uint32_t& p, int x, int y) {
        const guchar* q = px + y * stride + x * n;
        // Pixbufs have three or four channels; with three the image counts as fully opaque.
        unsigned r = q[0], g = q[1], b = q[2], a = n == 4 ? q[3] : 255;
        if (alpha) {
            // Cairo's ARGB32 holds colours already multiplied by alpha. Red 200 at alpha 128 is
            // stored as 200 * 128 / 255 = 100; storing 200 would break the format's rule that no
            // channel exceeds alpha.
            p = (a << 24) | ((r * a / 255) << 16) | ((g * a / 255) << 8) | (b * a / 255);
        } else {
            // Without an alpha channel: composed over white.
            r = (r * a + 255 * (255 - a)) / 255;
            g = (g * a + 255 * (255 - a)) / 255;
            b = (b * a + 255 * (255 - a)) / 255;
            p = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    });
    return s;
}

// An ARGB32 cell of an image list from a region of a bitmap.
cairo_surface_t* cellOf(const Bitmap* image, int x0, int cx, int cy)
{
    // The cell starts at column x0 and at the top row of the bitmap. Parts of the cell that lie
    // beyond the bitmap stay transparent, because SOURCE copies the empty area with alpha 0.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cx, cy);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_surface(cr, image->surface, -x0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    return s;
}

} // namespace

// Reads one pixel in surface coordinates, with no origin or mapping applied. CLR_INVALID answers
// for a null or non-image surface, another pixel format, or a position out of range; the icon and
// image list code uses that last case for masks smaller than their picture.
COLORREF surfacePixel(cairo_surface_t* surface, int x, int y)
{
    if (!isImage(surface))
        return CLR_INVALID;
    cairo_format_t f = cairo_image_surface_get_format(surface);
    if (f != CAIRO_FORMAT_RGB24 && f != CAIRO_FORMAT_ARGB32)
        return CLR_INVALID;
    if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(surface) || y >= cairo_image_surface_get_height(surface))
        return CLR_INVALID;
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    uint32_t p = reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(surface))[x];
    return colorOf(p);
}

// Returns null when the file cannot be read or decoded, and otherwise a surface the caller must
// destroy. With alpha the transparency is kept; without it the image is composed over white.
cairo_surface_t* loadImageSurface(const std::string& utf8Path, bool alpha)
{
    GError* error = nullptr;
    GdkPixbuf* pb = gdk_pixbuf_new_from_file(utf8Path.c_str(), &error);
    if (!pb) {
        if (error)
            g_error_free(error);
        return nullptr;
    }
    cairo_surface_t* s = pixbufToSurface(pb, alpha);
    g_object_unref(pb);
    return s;
}

// A width or height of 0 means the icon's own size in logical units. The rectangle goes through
// the context's mapping first, and the icon is then scaled to the device size that results.
void drawIcon(Context* dc, const Icon* icon, int x, int y, int width, int height)
{
    DevRect d = deviceRect(dc, x, y, x + (width ? width : icon->width), y + (height ? height : icon->height));
    beginDevice(dc);
    cairo_translate(dc->cr, d.l, d.t);
    cairo_scale(dc->cr, (d.r - d.l) / icon->width, (d.b - d.t) / icon->height);
    cairo_set_source_surface(dc->cr, icon->surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(dc->cr), CAIRO_FILTER_NEAREST);
    cairo_paint(dc->cr);
    cairo_restore(dc->cr);
}

// ---- Helpers for hosts and tests ----------------------------------------------------------------------

HDC createImageDC(int width, int height, COLORREF fill)
{
    // The surface is at least 1x1 even for zero sizes, while the context is told the sizes as
    // given.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(width, 1), std::max(height, 1));
    cairo_t* cr = cairo_create(s);
    setColor(cr, fill);
    cairo_paint(cr);
    cairo_destroy(cr);
    HDC dc = createSurfaceContext(s, 0, 0, nullptr, {}, width, height);
    // Drops the local reference only; the returned context goes on using the surface, so
    // createSurfaceContext has to hold a reference of its own. The recording contexts below depend
    // on the same rule.
    cairo_surface_destroy(s);
    return dc;
}

HDC createRecordingDC()
{
    // Null extents make the recording unbounded, so drawing at any position is kept. The 1280 by
    // 1024 passed next is only the device size the context reports, not a limit on the recording.
    cairo_surface_t* s = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    HDC dc = createSurfaceContext(s, 0, 0, nullptr, {}, 1280, 1024);
    cairo_surface_destroy(s);
    return dc;
}

namespace {
// Gives the smallest whole-pixel rectangle around what was drawn. Returns false, with out
// untouched, for a surface that is not a recording or has nothing drawn on it.
bool inkExtents(cairo_surface_t* s, RECT& out)
{
    if (!s || cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_RECORDING)
        return false;
    double x, y, w, h;
    cairo_recording_surface_ink_extents(s, &x, &y, &w, &h);
    if (w <= 0 || h <= 0)
        return false;
    // Rounds outwards so that partly covered pixels are included: ink from 0.4 to 2.6 gives left 0
    // and right 3.
    out = RECT{static_cast<LONG>(std::floor(x)), static_cast<LONG>(std::floor(y)), static_cast<LONG>(std::ceil(x + w)),
               static_cast<LONG>(std::ceil(y + h))};
    return true;
}

// Plays a recording into the target with its own origin at x, y. The recording is only read, so it
// can be replayed many times.
bool paintRecording(cairo_surface_t* s, HDC target, int x, int y)
{
    Context* t = context(target);
    if (!s || !t)
        return false;
    cairo_save(t->cr);
    // The identity matrix makes x and y plain device pixels from the target's origin, whatever
    // transform was in force; the restore brings that transform back.
    cairo_identity_matrix(t->cr);
    cairo_set_source_surface(t->cr, s, t->originX + x, t->originY + y);
    cairo_paint(t->cr);
    cairo_restore(t->cr);
    return true;
}
} // namespace

bool recordingExtents(HDC recording, RECT& out)
{
    Context* c = context(recording);
    return c && inkExtents(c->surface, out);
}

bool metafileExtents(HENHMETAFILE metafile, RECT& out)
{
    // The handle types differ, hence the cast before the lookup. The lookup names the kind it
    // expects, and a null result makes the function return false.
    auto* m = static_cast<Metafile*>(object(reinterpret_cast<HGDIOBJ>(metafile), Kind::Metafile));
    return m && inkExtents(m->recording, out);
}

bool replay(HDC recording, HDC target, int x, int y)
{
    Context* c = context(recording);
    return c && paintRecording(c->surface, target, x, y);
}

bool replayMetafile(HENHMETAFILE metafile, HDC target, int x, int y)
{
    auto* m = static_cast<Metafile*>(object(reinterpret_cast<HGDIOBJ>(metafile), Kind::Metafile));
    return m && paintRecording(m->recording, target, x, y);
}

// Takes device coordinates relative to the context's origin, without the logical mapping or the
// clip test that GetPixel applies before calling this.
COLORREF devicePixel(HDC dc, int x, int y)
{
    Context* c = context(dc);
    if (!c)
        return CLR_INVALID;
    return surfacePixel(c->surface, static_cast<int>(c->originX) + x, static_cast<int>(c->originY) + y);
}

// Works for image-backed contexts only and writes the whole surface, not just the part at the
// context's origin. Returns false as well when cairo cannot write the file.
bool savePng(HDC dc, const std::string& path)
{
    Context* c = context(dc);
    if (!c || !isImage(c->surface))
        return false;
    return cairo_surface_write_to_png(c->surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

// Gives the real pixel size of the surface, which can differ from the device size the context was
// created with. Contexts that are not image-backed give 0 by 0.
SIZE surfaceSize(HDC dc)
{
    Context* c = context(dc);
    if (!c || !isImage(c->surface))
        return SIZE{0, 0};
    return SIZE{cairo_image_surface_get_width(c->surface), cairo_image_surface_get_height(c->surface)};
}

} // namespace platform::gdi

// ---- Bitmaps and blits -----------------------------------------------------------------------------------

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height)
{
    Context* c = context(dc);
    if (!c)
        return nullptr;
    // A memory context with a monochrome bitmap selected yields another monochrome one. A zero or
    // negative size yields a 1x1 monochrome bitmap instead of a failure.
    bool mono = isMono(c) || width <= 0 || height <= 0;
    if (width <= 0 || height <= 0)
        width = height = 1;
    return static_cast<HBITMAP>(track(newBitmap(width, height, mono)));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits)
{
    if (width <= 0 || height <= 0 || planes != 1)
        return nullptr;
    bool mono = bitsPerPixel == 1;
    Bitmap* b = newBitmap(width, height, mono);
    if (bits) {
        const auto* src = static_cast<const unsigned char*>(bits);
        if (mono) {
            // Monochrome rows are padded to 16 bits: a width of 16 takes 2 bytes and a width of 17
            // takes 4. The caller's buffer must hold height times that many bytes.
            int rowBytes = ((width + 15) / 16) * 2;
            forEachPixel(b->surface, [&](uint32_t& p, int x, int y) {
                // The leftmost pixel is the highest bit of its byte: x = 10 is in byte 1, shifted
                // down by 7 - 2 = 5. A set bit is white.
                bool white = (src[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
                p = white ? 0xFFFFFFFFu : 0xFF000000u;
            });
        } else if (bitsPerPixel == 32) {
            forEachPixel(b->surface, [&](uint32_t& p, int x, int y) {
                // 32-bit rows follow each other without padding. The fourth byte is ignored and
                // the pixel made opaque.
                const unsigned char* q = src + (y * width + x) * 4;   // blue, green, red, unused
                p = 0xFF000000u | (uint32_t(q[2]) << 16) | (uint32_t(q[1]) << 8) | q[0];
            });
        }
    }
    return static_cast<HBITMAP>(track(b));
}

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop)
{
    Context* d = context(dst);
    if (!d)
        return FALSE;
    // These operations use no source, so they go to PatBlt before the source context is looked up,
    // and src may be null for them.
    if (rop == BLACKNESS || rop == WHITENESS || rop == PATCOPY)
        return PatBlt(dst, x, y, width, height, rop);
    Context* s = context(src);
    if (!s)
        return FALSE;
    // BitBlt takes a single size for both sides, so the source size is derived from the
    // destination's. If the destination maps 1 unit to 2 pixels and the source 1 to 1, a width of
    // 10 covers 20 destination pixels and 20 * 1 / 2 = 10 source pixels, and blit then stretches
    // by 2.
    double sxs, sys, dxs, dys;
    deviceScale(s, sxs, sys);
    deviceScale(d, dxs, dys);
    DevRect dr = deviceRect(d, x, y, x + width, y + height);
    double sx, sy;
    toDevice(s, srcX, srcY, sx, sy);
    // The source covers as many device pixels as the destination (scaled by the maps).
    DevRect sr{std::round(sx), std::round(sy), std::round(sx) + std::round((dr.r - dr.l) * sxs / dxs),
               std::round(sy) + std::round((dr.b - dr.t) * sys / dys)};
    return blit(d, dr, s, sr, rop, false, 0) ? TRUE : FALSE;
}

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth, int srcHeight,
                DWORD rop)
{
    Context* d = context(dst);
    Context* s = context(src);
    if (!d || !s)
        return FALSE;
    // Each rectangle goes through the mapping of its own context, and blit derives the scale from
    // the two device sizes.
    DevRect dr = deviceRect(d, x, y, x + width, y + height);
    DevRect sr = deviceRect(s, srcX, srcY, srcX + srcWidth, srcY + srcHeight);
    return blit(d, dr, s, sr, rop, false, 0) ? TRUE : FALSE;
}

BOOL TransparentBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                    int srcHeight, UINT transparentColor)
{
    Context* d = context(dst);
    Context* s = context(src);
    // Unlike StretchBlt, negative sizes are refused here.
    if (!d || !s || width < 0 || height < 0 || srcWidth < 0 || srcHeight < 0)
        return FALSE;
    DevRect dr = deviceRect(d, x, y, x + width, y + height);
    DevRect sr = deviceRect(s, srcX, srcY, srcX + srcWidth, srcY + srcHeight);
    // The key makes blit take its painting branch, so this also works on destinations without
    // direct pixel access. The top byte of the colour is masked off before comparing.
    return blit(d, dr, s, sr, SRCCOPY, true, transparentColor & 0xFFFFFF) ? TRUE : FALSE;
}

COLORREF GetPixel(HDC dc, int x, int y)
{
    Context* c = context(dc);
    if (!c)
        return CLR_INVALID;
    double dx, dy;
    toDevice(c, x, y, dx, dy);
    // Floor, not a cast, so that -0.5 maps to pixel -1 rather than to 0.
    int px = static_cast<int>(std::floor(dx)), py = static_cast<int>(std::floor(dy));
    // The clip box is in device pixels, and its right and bottom edges are excluded. A pixel
    // outside it reads as CLR_INVALID even if the surface has a value there.
    if (c->clipped && (px < c->clip.left || px >= c->clip.right || py < c->clip.top || py >= c->clip.bottom))
        return CLR_INVALID;
    return devicePixel(dc, px, py);
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color)
{
    Context* c = context(dc);
    if (!c)
        return CLR_INVALID;
    double dx, dy;
    toDevice(c, x, y, dx, dy);
    beginDevice(c);
    setColor(c->cr, color);
    // The position is mapped to device space but the rectangle stays one device pixel in size,
    // whatever the scale of the mapping.
    cairo_rectangle(c->cr, std::floor(dx), std::floor(dy), 1, 1);
    cairo_fill(c->cr);
    cairo_restore(c->cr);
    return color & 0xFFFFFF;
}

HANDLE LoadImageA(HINSTANCE, LPCSTR name, UINT type, int width, int height, UINT flags)
{
    // Values below 0x10000 are integer resource ids carried in the pointer, so they must be turned
    // away before the name is read as a string. Only loading from a file is supported.
    if (!name || reinterpret_cast<uintptr_t>(name) < 0x10000 || !(flags & LR_LOADFROMFILE)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    if (type != IMAGE_BITMAP && type != IMAGE_ICON) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    GError* error = nullptr;
    GdkPixbuf* pb = gdk_pixbuf_new_from_file(cp1252::toUtf8(name).c_str(), &error);
    if (!pb) {
        if (error)
            g_error_free(error);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    if (width > 0 || height > 0) {
        // A size that is not positive keeps the file's own: asking for 32 by 0 from a 64 by 48
        // image gives 32 by 48, without keeping the proportions.
        int w = width > 0 ? width : gdk_pixbuf_get_width(pb);
        int h = height > 0 ? height : gdk_pixbuf_get_height(pb);
        GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pb, w, h, GDK_INTERP_BILINEAR);
        g_object_unref(pb);
        pb = scaled;
    }
    HANDLE result;
    if (type == IMAGE_ICON) {
        auto* icon = new Icon;
        // An icon keeps its transparency, while a bitmap below is flattened over white because
        // bitmaps here carry no alpha.
        icon->surface = pixbufToSurface(pb, true);
        icon->width = gdk_pixbuf_get_width(pb);
        icon->height = gdk_pixbuf_get_height(pb);
        result = track(icon);
    } else {
        auto* b = new Bitmap;
        b->surface = pixbufToSurface(pb, false);
        b->width = gdk_pixbuf_get_width(pb);
        b->height = gdk_pixbuf_get_height(pb);
        result = track(b);
    }
    g_object_unref(pb);
    return result;
}

HICON CreateIconIndirect(const ICONINFO* info)
{
    if (!info)
        return nullptr;
    auto* color = static_cast<Bitmap*>(object(info->hbmColor, Kind::Bitmap));
    auto* mask = static_cast<Bitmap*>(object(info->hbmMask, Kind::Bitmap));
    // The colour bitmap is required, the mask optional. The icon gets its own copy of the pixels,
    // so both bitmaps stay with the caller, who may delete them afterwards.
    if (!color) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* icon = new Icon;
    icon->width = color->width;
    icon->height = color->height;
    icon->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, icon->width, icon->height);
    cairo_surface_flush(color->surface);
    if (mask)
        cairo_surface_flush(mask->surface);
    forEachPixel(icon->surface, [&](uint32_t& p, int x, int y) {
        COLORREF c = surfacePixel(color->surface, x, y);
        // A white mask pixel lets the background show through.
        bool transparent = mask && surfacePixel(mask->surface, x, y) == 0xFFFFFF;
        p = transparent ? 0 : pixelOf(c);
    });
    return static_cast<HICON>(track(icon));
}

BOOL DestroyIcon(HICON handle)
{
    Object* o = object(handle, Kind::Icon);
    if (!o)
        return FALSE;
    // The object leaves the tracking table before it is deleted, so that no entry is left pointing
    // at freed memory.
    untrack(o);
    delete o;
    return TRUE;
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON handle, int width, int height, UINT, HBRUSH background, UINT)
{
    Context* c = context(dc);
    auto* icon = static_cast<Icon*>(object(handle, Kind::Icon));
    if (!c || !icon)
        return FALSE;
    // The background goes on first, over the same rectangle the icon will cover, and shows through
    // the icon's transparent pixels.
    if (background) {
        RECT r{x, y, x + (width ? width : icon->width), y + (height ? height : icon->height)};
        FillRect(dc, &r, background);
    }
    drawIcon(c, icon, x, y, width, height);
    return TRUE;
}

// ---- Image lists ---------------------------------------------------------------------------------------------

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int, int)
{
    // The list starts empty and stores its cells one by one as they are added, so the two unnamed
    // size hints are not needed.
    if (cx <= 0 || cy <= 0)
        return nullptr;
    auto* l = new ImageList;
    l->cx = cx;
    l->cy = cy;
    l->flags = flags;
    return static_cast<HIMAGELIST>(track(l));
}

BOOL ImageList_Destroy(HIMAGELIST list)
{
    Object* o = object(list, Kind::ImageList);
    if (!o)
        return FALSE;
    untrack(o);
    delete o;
    return TRUE;
}

namespace {
// Cuts a strip bitmap into cells of the list's size and appends them. Returns the index of the
// first new cell: adding three cells to a list of four returns 4. The list takes over the cell
// surfaces.
int addCells(ImageList* l, const Bitmap* image, const Bitmap* mask, bool useKey, COLORREF key)
{
    // A strip 50 wide with 16 wide cells gives 3 cells and its last 2 columns are dropped. A
    // bitmap narrower than one cell still gives one, with its right part transparent.
    int count = std::max(1, image->width / l->cx);
    int first = static_cast<int>(l->images.size());
    bool masked = (l->flags & ILC_MASK) != 0;
    uint32_t keyPixel = pixelOf(key) & 0xFFFFFF;
    for (int i = 0; i < count; ++i) {
        cairo_surface_t* cell = cellOf(image, i * l->cx, l->cx, l->cy);
        // Without ILC_MASK both the mask and the key colour are ignored and the cells stay opaque
        // where the bitmap covers them.
        if (masked && (mask || useKey)) {
            forEachPixel(cell, [&](uint32_t& p, int x, int y) {
                // The mask is one strip laid out like the image, so the cell's offset is added to
                // x. In cell 2 of a list 16 wide, x = 3 reads mask column 35.
                bool transparent = useKey ? (p & 0xFFFFFF) == keyPixel
                                          : surfacePixel(mask->surface, i * l->cx + x, y) == 0xFFFFFF;
                if (transparent)
                    p = 0;
            });
        }
        l->images.push_back(cell);
    }
    return first;
}
} // namespace

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask)
{
    auto* l = static_cast<ImageList*>(object(list, Kind::ImageList));
    auto* b = static_cast<Bitmap*>(object(image, Kind::Bitmap));
    if (!l || !b)
        return -1;
    // A mask handle that does not resolve to a bitmap counts as no mask, and the call still
    // succeeds.
    auto* m = static_cast<Bitmap*>(object(mask, Kind::Bitmap));
    return addCells(l, b, m, false, 0);
}

int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColor)
{
    auto* l = static_cast<ImageList*>(object(list, Kind::ImageList));
    auto* b = static_cast<Bitmap*>(object(image, Kind::Bitmap));
    if (!l || !b)
        return -1;
    return addCells(l, b, nullptr, true, maskColor);
}

int ImageList_GetImageCount(HIMAGELIST list)
{
    auto* l = static_cast<ImageList*>(object(list, Kind::ImageList));
    return l ? static_cast<int>(l->images.size()) : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy)
{
    auto* l = static_cast<ImageList*>(object(list, Kind::ImageList));
    if (!l || !cx || !cy)
        return FALSE;
    *cx = l->cx;
    *cy = l->cy;
    return TRUE;
}

COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF color)
{
    auto* l = static_cast<ImageList*>(object(list, Kind::ImageList));
    // CLR_NONE is returned for a bad handle and also when the list had no background, so the
    // result alone does not tell them apart.
    if (!l)
        return CLR_NONE;
    COLORREF old = l->background;
    l->background = color;
    return old;
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style)
{
    auto* l = static_cast<ImageList*>(object(list, Kind::ImageList));
    Context* c = context(dc);
    // The index is checked against the stored cells before it is used to index the vector.
    if (!l || !c || index < 0 || index >= static_cast<int>(l->images.size()))
        return FALSE;
    double dx, dy;
    toDevice(c, x, y, dx, dy);
    beginDevice(c);
    // The background is filled only if one is set and the caller did not ask for ILD_TRANSPARENT;
    // it shows through the cell's transparent pixels.
    if (l->background != CLR_NONE && !(style & ILD_TRANSPARENT)) {
        setColor(c->cr, l->background);
        cairo_rectangle(c->cr, std::round(dx), std::round(dy), l->cx, l->cy);
        cairo_fill(c->cr);
    }
    // Only the position is mapped. The cell is drawn at its own pixel size, and rounding to whole
    // pixels keeps it from being blurred.
    cairo_set_source_surface(c->cr, l->images[static_cast<size_t>(index)], std::round(dx), std::round(dy));
    cairo_paint(c->cr);
    cairo_restore(c->cr);
    return TRUE;
}

// ---- Enhanced metafiles ------------------------------------------------------------------------------------

HDC CreateEnhMetaFileA(HDC reference, LPCSTR fileName, const RECT* frame, LPCSTR)
{
    std::string name = fileName ? fileName : "";
    if (!name.empty()) {
        // The file is made now, as Win32 does, so a bad name fails here.
        FILE* f = fopen(cp1252::toUtf8(name).c_str(), "wb");
        if (!f) {
            SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
            return nullptr;
        }
        fclose(f);
    }
    cairo_surface_t* s = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    // The reference context is optional and supplies only the device size the new context reports.
    Context* ref = context(reference);
    HDC dc = createSurfaceContext(s, 0, 0, nullptr, {}, ref ? ref->deviceWidth : 1280, ref ? ref->deviceHeight : 1024);
    cairo_surface_destroy(s);
    Context* c = context(dc);
    // This type is what CloseEnhMetaFile checks for. The name and frame wait in the context until
    // then, when the file gets its contents.
    c->type = OBJ_ENHMETADC;
    c->metafileName = name;
    if (frame)
        c->metafileFrame = *frame;
    return dc;
}

HENHMETAFILE CloseEnhMetaFile(HDC dc)
{
    Context* c = context(dc);
    if (!c || c->type != OBJ_ENHMETADC)
        return nullptr;
    auto* m = new Metafile;
    // The metafile takes its own reference, so the recording outlives the context deleted below.
    // finishRecords needs the context too, so both steps have to come before DeleteDC.
    m->recording = cairo_surface_reference(c->surface);
    finishRecords(c, m);
    if (!c->metafileName.empty()) {
        // The frame is in 0.01 mm; without one the drawing's own extents are used.
        RECT f = c->metafileFrame;
        double x0, y0, w, h;
        if (f.right != f.left && f.bottom != f.top) {
            // 2540 units of 0.01 mm are one inch, or 96 pixels. A frame from 0 to 5080 is thus 192
            // pixels wide. The min and abs accept a frame whose edges are given in reverse.
            x0 = std::min(f.left, f.right) * 96.0 / 2540.0;
            y0 = std::min(f.top, f.bottom) * 96.0 / 2540.0;
            w = std::abs(f.right - f.left) * 96.0 / 2540.0;
            h = std::abs(f.bottom - f.top) * 96.0 / 2540.0;
        } else {
            cairo_recording_surface_ink_extents(m->recording, &x0, &y0, &w, &h);
        }
        // SVG surfaces are sized in points, 72 to the inch, hence 0.75 per pixel: 192 pixels
        // become 144 points. The same factor scales the drawing below. The size is kept at one
        // pixel or more for an empty drawing.
        cairo_surface_t* svg = cairo_svg_surface_create(cp1252::toUtf8(c->metafileName).c_str(), std::max(w, 1.0) * 0.75,
                                                        std::max(h, 1.0) * 0.75);
        cairo_t* cr = cairo_create(svg);
        cairo_scale(cr, 0.75, 0.75);
        // Shifts the drawing so that the top left corner of the frame, or of the ink, lands at the
        // corner of the page.
        cairo_set_source_surface(cr, m->recording, -x0, -y0);
        cairo_paint(cr);
        cairo_destroy(cr);
        // Finishing the surface is what completes the output file.
        cairo_surface_finish(svg);
        cairo_surface_destroy(svg);
    }
    DeleteDC(dc);
    return reinterpret_cast<HENHMETAFILE>(track(m));
}

BOOL DeleteEnhMetaFile(HENHMETAFILE metafile)
{
    // Frees the metafile object only; a file written by CloseEnhMetaFile stays on disk.
    Object* o = object(reinterpret_cast<HGDIOBJ>(metafile), Kind::Metafile);
    if (!o)
        return FALSE;
    untrack(o);
    delete o;
    return TRUE;
}
