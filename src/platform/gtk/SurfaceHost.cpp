#include "SurfaceHost.h"

#include "BarControls.h"
#include "GdiShared.h"
#include "WindowCore.h"

#include <algorithm>

namespace platform {

namespace {

RECT intersectRect(const RECT& a, const RECT& b)
{
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.right <= r.left || r.bottom <= r.top)
        return RECT{0, 0, 0, 0};
    return r;
}

constexpr COLORREF kFreshColor = 0xFFFFFF;

} // namespace

SurfaceHost::~SurfaceHost()
{
    for (auto& [h, s] : surfaces)
        cairo_surface_destroy(s);
}

void SurfaceHost::windowCreated(HWND)
{
    // The image is made at the first paint or look at it (surfaceOf): a window that is never
    // painted, such as a batch run's, costs no image the size of the window.
}

void SurfaceHost::windowDestroyed(HWND hwnd)
{
    auto it = surfaces.find(hwnd);
    if (it == surfaces.end())
        return;
    cairo_surface_destroy(it->second);
    surfaces.erase(it);
}

cairo_surface_t* SurfaceHost::surfaceOf(HWND topLevel)
{
    // The whole window: its client area and its own scroll bars.
    RECT whole;
    if (!windowRectInTopLevel(topLevel, whole))
        return nullptr;
    int w = std::max<int>(1, whole.right - whole.left), h = std::max<int>(1, whole.bottom - whole.top);
    auto it = surfaces.find(topLevel);
    if (it != surfaces.end()) {
        cairo_surface_t* s = it->second;
        if (cairo_image_surface_get_width(s) == w && cairo_image_surface_get_height(s) == h)
            return s;
    }
    // A new size: a new image that keeps what the old one showed.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(s);
    gdi::setColor(cr, kFreshColor);
    cairo_paint(cr);
    if (it != surfaces.end()) {
        cairo_set_source_surface(cr, it->second, 0, 0);
        cairo_paint(cr);
        cairo_surface_destroy(it->second);
    }
    cairo_destroy(cr);
    surfaces[topLevel] = s;
    return s;
}

HDC SurfaceHost::makeContext(HWND hwnd, const RECT* area, bool wholeWindow)
{
    HWND top = topLevelOf(hwnd);
    cairo_surface_t* s = top ? surfaceOf(top) : nullptr;
    RECT inTop;
    if (!s || !(wholeWindow ? windowRectInTopLevel(hwnd, inTop) : clientRectInTopLevel(hwnd, inTop)))
        return nullptr;
    // Visible part: the client area, inside every ancestor's client area, without the
    // visible children (they paint themselves) except the transparent ones.
    RECT clip{0, 0, inTop.right - inTop.left, inTop.bottom - inTop.top};
    for (HWND a = hwnd; a && a != top;) {
        HWND p = GetParent(a);
        RECT pr;
        if (!p || !clientRectInTopLevel(p, pr))
            break;
        RECT local{pr.left - inTop.left, pr.top - inTop.top, pr.right - inTop.left, pr.bottom - inTop.top};
        clip = intersectRect(clip, local);
        a = p;
    }
    if (area)
        clip = intersectRect(clip, *area);
    std::vector<RECT> holes;
    for (HWND c : childWindows(hwnd)) {
        // A transparent child lets its parent paint beneath it.
        if (!IsWindowVisible(c) || (GetWindowLongA(c, GWL_EXSTYLE) & WS_EX_TRANSPARENT))
            continue;
        RECT cr;
        if (windowRectInTopLevel(c, cr))
            holes.push_back(RECT{cr.left - inTop.left, cr.top - inTop.top, cr.right - inTop.left, cr.bottom - inTop.top});
    }
    RECT screen = screenRect();
    HDC dc = gdi::createSurfaceContext(s, inTop.left, inTop.top, &clip, holes, screen.right - screen.left,
                                       screen.bottom - screen.top);
    return dc;
}

HDC SurfaceHost::beginPaint(HWND hwnd, const RECT& area)
{
    return makeContext(hwnd, &area);
}

void SurfaceHost::endPaint(HWND hwnd, HDC dc)
{
    gdi::Context* c = gdi::context(dc);
    if (!c)
        return;
    RECT area{static_cast<LONG>(c->originX) + c->clip.left, static_cast<LONG>(c->originY) + c->clip.top,
              static_cast<LONG>(c->originX) + c->clip.right, static_cast<LONG>(c->originY) + c->clip.bottom};
    DeleteDC(dc);
    if (HWND top = topLevelOf(hwnd))
        presented(top, area);
}

bool SurfaceHost::fillRect(HDC dc, const RECT& rect, HBRUSH brush)
{
    return FillRect(dc, &rect, brush) != 0;
}

HDC SurfaceHost::getDC(HWND hwnd)
{
    if (!hwnd) {
        // The screen: nothing to draw on, but the measures of the screen.
        RECT screen = screenRect();
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
        HDC dc = gdi::createSurfaceContext(s, 0, 0, nullptr, {}, screen.right - screen.left, screen.bottom - screen.top);
        cairo_surface_destroy(s);
        return dc;
    }
    return makeContext(hwnd, nullptr);
}

void SurfaceHost::paintScrollBars(HWND hwnd)
{
    HDC dc = nullptr;
    for (int bar : {SB_HORZ, SB_VERT}) {
        RECT strip;
        if (!scrollBarRect(hwnd, bar, strip))
            continue;
        if (!dc)
            dc = makeContext(hwnd, nullptr, true);
        if (!dc)
            return;
        bool vertical = bar == SB_VERT;
        int length = vertical ? strip.bottom - strip.top : strip.right - strip.left;
        int thickness = vertical ? strip.right - strip.left : strip.bottom - strip.top;
        drawScrollBar(dc, strip, scrollBarLook(hwnd, bar, length, thickness));
    }
    // The corner between two bars.
    RECT v, h;
    if (dc && scrollBarRect(hwnd, SB_VERT, v) && scrollBarRect(hwnd, SB_HORZ, h)) {
        RECT corner{v.left, h.top, v.right, h.bottom};
        FillRect(dc, &corner, GetSysColorBrush(COLOR_BTNFACE));
    }
    if (dc)
        endPaint(hwnd, dc);
}

bool SurfaceHost::scrollPixels(HWND hwnd, const RECT& area, int dx, int dy)
{
    HWND top = topLevelOf(hwnd);
    cairo_surface_t* s = top ? surfaceOf(top) : nullptr;
    RECT inTop;
    if (!s || !clientRectInTopLevel(hwnd, inTop))
        return false;
    RECT r{inTop.left + area.left, inTop.top + area.top, inTop.left + area.right, inTop.top + area.bottom};
    cairo_surface_flush(s);
    cairo_surface_t* copy = cairo_surface_create_similar_image(s, CAIRO_FORMAT_RGB24, cairo_image_surface_get_width(s),
                                                               cairo_image_surface_get_height(s));
    cairo_t* cr = cairo_create(copy);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cr = cairo_create(s);
    cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    cairo_clip(cr);
    cairo_set_source_surface(cr, copy, dx, dy);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(copy);
    presented(top, r);
    return true;
}

int SurfaceHost::releaseDC(HWND hwnd, HDC dc)
{
    if (!gdi::context(dc))
        return 0;
    if (hwnd) {
        endPaint(hwnd, dc);
        return 1;
    }
    DeleteDC(dc);
    return 1;
}

} // namespace platform
