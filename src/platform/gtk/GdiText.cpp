// Text with pango: fonts from LOGFONT, TextOut, DrawText, measuring.
#include "Cp1252.h"
#include "GdiShared.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

using namespace platform::gdi;

namespace {

std::string faceOf(const LOGFONTA& lf)
{
    if (!lf.lfFaceName[0])
        return "Sans";
    return cp1252::toUtf8(std::string(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE)));
}

// em size / (ascent + descent) of a family: turns a positive (cell) height into an em size.
double cellToEm(PangoContext* pc, const std::string& family)
{
    static std::map<std::string, double> cache;
    auto it = cache.find(family);
    if (it != cache.end())
        return it->second;
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, family.c_str());
    pango_font_description_set_absolute_size(d, 1000.0 * PANGO_SCALE);
    PangoFontMetrics* m = pango_context_get_metrics(pc, d, nullptr);
    double cell = (pango_font_metrics_get_ascent(m) + pango_font_metrics_get_descent(m)) / double(PANGO_SCALE);
    pango_font_metrics_unref(m);
    pango_font_description_free(d);
    double ratio = cell > 0 ? 1000.0 / cell : 0.87;
    cache[family] = ratio;
    return ratio;
}

// A layout on the context's cairo (device pixels) with the selected font.
struct Layout {
    PangoLayout* layout = nullptr;
    PangoFontDescription* desc = nullptr;
    ~Layout()
    {
        if (layout)
            g_object_unref(layout);
        if (desc)
            pango_font_description_free(desc);
    }
};

void makeLayout(Context* c, Layout& out)
{
    out.layout = pango_cairo_create_layout(c->cr);
    LOGFONTA lf{};
    if (auto* f = static_cast<Font*>(object(c->st.font, Kind::Font)))
        lf = f->lf;
    std::string family = faceOf(lf);
    double sx, sy;
    deviceScale(c, sx, sy);
    double em;
    if (lf.lfHeight < 0)
        em = -double(lf.lfHeight) * sy;
    else if (lf.lfHeight > 0)
        em = lf.lfHeight * sy * cellToEm(pango_layout_get_context(out.layout), family);
    else
        em = 12.0;
    out.desc = pango_font_description_new();
    pango_font_description_set_family(out.desc, family.c_str());
    pango_font_description_set_absolute_size(out.desc, std::max(1.0, em) * PANGO_SCALE);
    LONG weight = lf.lfWeight ? std::clamp<LONG>(lf.lfWeight, 100, 1000) : 400;
    pango_font_description_set_weight(out.desc, static_cast<PangoWeight>(weight));
    pango_font_description_set_style(out.desc, lf.lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(out.layout, out.desc);
    if (lf.lfUnderline || lf.lfStrikeOut) {
        PangoAttrList* attrs = pango_attr_list_new();
        if (lf.lfUnderline)
            pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        if (lf.lfStrikeOut)
            pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
        pango_layout_set_attributes(out.layout, attrs);
        pango_attr_list_unref(attrs);
    }
}

std::string textOf(LPCSTR text, int length)
{
    if (!text)
        return std::string();
    if (length < 0)
        length = static_cast<int>(strlen(text));
    return std::string(text, static_cast<size_t>(length));
}

void drawLayout(Context* c, PangoLayout* layout, double x, double y)
{
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    if (c->st.bkMode == OPAQUE) {
        setColor(c->cr, c->st.bkColor);
        cairo_rectangle(c->cr, x + logical.x, y + logical.y, logical.width, logical.height);
        cairo_fill(c->cr);
    }
    setColor(c->cr, c->st.textColor);
    cairo_move_to(c->cr, x, y);
    pango_cairo_show_layout(c->cr, layout);
}

} // namespace

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length)
{
    Context* c = context(dc);
    if (!c || !text || length < 0)
        return FALSE;
    metaText(c, x, y, textOf(text, length));
    double dx, dy;
    toDevice(c, x, y, dx, dy);
    beginDevice(c);
    {
        Layout l;
        makeLayout(c, l);
        std::string utf8 = cp1252::toUtf8(textOf(text, length));
        pango_layout_set_text(l.layout, utf8.c_str(), static_cast<int>(utf8.size()));
        drawLayout(c, l.layout, std::round(dx), std::round(dy));
    }
    cairo_restore(c->cr);
    c->st.current = POINT{x, y};
    return TRUE;
}

int DrawTextA(HDC dc, LPCSTR text, int length, RECT* rect, UINT format)
{
    Context* c = context(dc);
    if (!c || !text || !rect)
        return 0;
    std::string raw = textOf(text, length);

    // Mnemonic prefixes: "&x" underlines x, "&&" is one ampersand.
    std::string shown;
    int underlineAt = -1;
    for (size_t i = 0; i < raw.size(); ++i) {
        char ch = raw[i];
        if (!(format & DT_NOPREFIX) && ch == '&') {
            if (i + 1 < raw.size() && raw[i + 1] == '&') {
                shown += '&';
                ++i;
            } else if (i + 1 < raw.size()) {
                underlineAt = static_cast<int>(shown.size());
            }
            continue;
        }
        if (format & DT_SINGLELINE) {
            if (ch == '\r' || ch == '\n') {
                shown += ' ';
                continue;
            }
        } else if (ch == '\r') {
            if (i + 1 < raw.size() && raw[i + 1] == '\n')
                continue;
            ch = '\n';
        }
        shown += ch;
    }
    std::string utf8 = cp1252::toUtf8(shown);
    if (!(format & DT_CALCRECT))
        metaText(c, rect->left, rect->top, shown);

    DevRect d = deviceRect(c, rect->left, rect->top, rect->right, rect->bottom);
    double width = d.r - d.l;
    double height = d.b - d.t;
    double sx, sy;
    deviceScale(c, sx, sy);

    beginDevice(c);
    Layout l;
    makeLayout(c, l);
    pango_layout_set_text(l.layout, utf8.c_str(), static_cast<int>(utf8.size()));
    if (underlineAt >= 0) {
        int start = static_cast<int>(cp1252::toUtf8(shown.substr(0, static_cast<size_t>(underlineAt))).size());
        int len = static_cast<int>(cp1252::toUtf8(shown.substr(static_cast<size_t>(underlineAt), 1)).size());
        PangoAttrList* attrs = pango_layout_get_attributes(l.layout);
        attrs = attrs ? pango_attr_list_copy(attrs) : pango_attr_list_new();
        PangoAttribute* a = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
        a->start_index = static_cast<guint>(start);
        a->end_index = static_cast<guint>(start + len);
        pango_attr_list_insert(attrs, a);
        pango_layout_set_attributes(l.layout, attrs);
        pango_attr_list_unref(attrs);
    }
    bool widthSet = false;
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE) && width > 0) {
        pango_layout_set_width(l.layout, static_cast<int>(width * PANGO_SCALE));
        pango_layout_set_wrap(l.layout, PANGO_WRAP_WORD);
        widthSet = true;
    }
    if ((format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS)) && width > 0 && !(format & DT_CALCRECT)) {
        pango_layout_set_width(l.layout, static_cast<int>(width * PANGO_SCALE));
        pango_layout_set_ellipsize(l.layout, PANGO_ELLIPSIZE_END);
        widthSet = true;
    }
    PangoAlignment align = (format & DT_CENTER) ? PANGO_ALIGN_CENTER : (format & DT_RIGHT) ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
    pango_layout_set_alignment(l.layout, align);

    PangoRectangle logical;
    pango_layout_get_pixel_extents(l.layout, nullptr, &logical);
    int textHeight = logical.height;

    if (format & DT_CALCRECT) {
        cairo_restore(c->cr);
        double w = widthSet ? std::max<double>(logical.width, 0) : logical.width;
        // Measure in logical units; the left and top edges stay.
        int lw = static_cast<int>(std::lround(w / sx));
        int lh = static_cast<int>(std::lround(textHeight / sy));
        double x1, y1;
        toDevice(c, rect->left, rect->top, x1, y1);
        POINT far{0, 0};
        {
            cairo_matrix_t m = logicalToDevice(c);
            far.x = rect->left + (m.xx < 0 ? -lw : lw);
            far.y = rect->top + (m.yy < 0 ? -lh : lh);
        }
        rect->right = far.x;
        rect->bottom = far.y;
        return lh;
    }

    double x = d.l;
    if (!widthSet) {
        if (format & DT_CENTER)
            x = d.l + std::floor((width - logical.width) / 2.0) - logical.x;
        else if (format & DT_RIGHT)
            x = d.r - logical.width - logical.x;
    }
    double y = d.t;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = d.t + std::floor((height - textHeight) / 2.0);
        else if (format & DT_BOTTOM)
            y = d.b - textHeight;
    }
    if (!(format & DT_NOCLIP)) {
        cairo_rectangle(c->cr, d.l, d.t, width, height);
        cairo_clip(c->cr);
    }
    drawLayout(c, l.layout, x, y);
    cairo_restore(c->cr);

    double bottom = (format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM)) ? (y + textHeight - d.t) : textHeight;
    return static_cast<int>(std::lround(bottom / sy));
}

namespace {

// Measures with the context's font on the device: measure(layout, sx, sy) with the
// device's scale, between beginDevice and its restore.
template <class Measure>
void measureText(Context* c, Measure measure)
{
    double sx, sy;
    deviceScale(c, sx, sy);
    beginDevice(c);
    Layout l;
    makeLayout(c, l);
    measure(l, sx, sy);
    cairo_restore(c->cr);
}

} // namespace

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* out)
{
    Context* c = context(dc);
    if (!c || !out || length < 0)
        return FALSE;
    measureText(c, [&](Layout& l, double sx, double sy) {
        std::string utf8 = cp1252::toUtf8(textOf(text, length));
        pango_layout_set_text(l.layout, utf8.c_str(), static_cast<int>(utf8.size()));
        PangoRectangle logical;
        pango_layout_get_pixel_extents(l.layout, nullptr, &logical);
        out->cx = static_cast<LONG>(std::lround(logical.width / sx));
        out->cy = static_cast<LONG>(std::lround(logical.height / sy));
    });
    return TRUE;
}

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* out)
{
    Context* c = context(dc);
    if (!c || !out)
        return FALSE;
    double sx = 1, sy = 1, ascent = 0, descent = 0, avg = 0, digit = 0, em = 0;
    measureText(c, [&](Layout& l, double scaleX, double scaleY) {
        sx = scaleX;
        sy = scaleY;
        PangoFontMetrics* m = pango_context_get_metrics(pango_layout_get_context(l.layout), l.desc, nullptr);
        ascent = std::ceil(pango_font_metrics_get_ascent(m) / double(PANGO_SCALE));
        descent = std::ceil(pango_font_metrics_get_descent(m) / double(PANGO_SCALE));
        avg = pango_font_metrics_get_approximate_char_width(m) / double(PANGO_SCALE);
        digit = pango_font_metrics_get_approximate_digit_width(m) / double(PANGO_SCALE);
        pango_font_metrics_unref(m);
        em = pango_font_description_get_size(l.desc) / double(PANGO_SCALE);
    });

    LOGFONTA lf{};
    if (auto* f = static_cast<Font*>(object(c->st.font, Kind::Font)))
        lf = f->lf;
    memset(out, 0, sizeof(*out));
    out->tmAscent = static_cast<LONG>(std::lround(ascent / sy));
    out->tmDescent = static_cast<LONG>(std::lround(descent / sy));
    out->tmHeight = out->tmAscent + out->tmDescent;
    out->tmInternalLeading = std::max<LONG>(0, static_cast<LONG>(std::lround((ascent + descent - em) / sy)));
    out->tmExternalLeading = 0;
    out->tmAveCharWidth = static_cast<LONG>(std::lround(avg / sx));
    out->tmMaxCharWidth = static_cast<LONG>(std::lround(std::max(avg, digit) * 2.0 / sx));
    out->tmWeight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
    out->tmDigitizedAspectX = 96;
    out->tmDigitizedAspectY = 96;
    out->tmFirstChar = 0x20;
    out->tmLastChar = 0xFF;
    out->tmDefaultChar = '?';
    out->tmBreakChar = ' ';
    out->tmItalic = lf.lfItalic;
    out->tmUnderlined = lf.lfUnderline;
    out->tmStruckOut = lf.lfStrikeOut;
    out->tmPitchAndFamily = 0x06;   // variable pitch, TrueType
    out->tmCharSet = lf.lfCharSet;
    return TRUE;
}

BOOL GetCharWidthA(HDC dc, UINT first, UINT last, int* widths)
{
    Context* c = context(dc);
    if (!c || !widths || last < first || last > 0xFF)
        return FALSE;
    measureText(c, [&](Layout& l, double sx, double) {
        for (UINT ch = first; ch <= last; ++ch) {
            std::string utf8 = cp1252::toUtf8(std::string(1, static_cast<char>(ch)));
            pango_layout_set_text(l.layout, utf8.c_str(), static_cast<int>(utf8.size()));
            PangoRectangle logical;
            pango_layout_get_pixel_extents(l.layout, nullptr, &logical);
            widths[ch - first] = static_cast<int>(std::lround(logical.width / sx));
        }
    });
    return TRUE;
}

int GetTextFaceA(HDC dc, int size, LPSTR out)
{
    Context* c = context(dc);
    if (!c)
        return 0;
    LOGFONTA lf{};
    if (auto* f = static_cast<Font*>(object(c->st.font, Kind::Font)))
        lf = f->lf;
    int n = static_cast<int>(strnlen(lf.lfFaceName, LF_FACESIZE));
    if (!out)
        return n + 1;
    if (size <= 0)
        return 0;
    n = std::min(n, size - 1);
    memcpy(out, lf.lfFaceName, static_cast<size_t>(n));
    out[n] = 0;
    return n;
}
