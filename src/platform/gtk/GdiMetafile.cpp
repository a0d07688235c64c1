// The records of enhanced metafiles: kept by metafile contexts as they draw, written
// between a header and an end record when the metafile is closed, and enumerated.
#include "GdiShared.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::gdi {

namespace {

bool recording(const Context* c) { return c && c->type == OBJ_ENHMETADC; }

void append(Context* c, DWORD type, const std::vector<uint32_t>& parameters)
{
    c->metafileRecords.push_back(type);
    c->metafileRecords.push_back(uint32_t(8 + 4 * parameters.size()));
    c->metafileRecords.insert(c->metafileRecords.end(), parameters.begin(), parameters.end());
    ++c->metafileRecordCount;
}

} // namespace

void metaRecord(Context* c, DWORD type, std::initializer_list<int32_t> parameters)
{
    if (!recording(c))
        return;
    std::vector<uint32_t> words;
    for (int32_t p : parameters)
        words.push_back(uint32_t(p));
    append(c, type, words);
}

void metaPoints(Context* c, DWORD type, const POINT* points, int count)
{
    if (!recording(c) || !points || count < 1)
        return;
    LONG l = points[0].x, t = points[0].y, r = points[0].x, b = points[0].y;
    for (int i = 1; i < count; ++i) {
        l = std::min(l, points[i].x);
        t = std::min(t, points[i].y);
        r = std::max(r, points[i].x);
        b = std::max(b, points[i].y);
    }
    std::vector<uint32_t> words{uint32_t(l), uint32_t(t), uint32_t(r), uint32_t(b), uint32_t(count)};
    for (int i = 0; i < count; ++i) {
        words.push_back(uint32_t(points[i].x));
        words.push_back(uint32_t(points[i].y));
    }
    append(c, type, words);
}

void metaText(Context* c, int x, int y, const std::string& text)
{
    if (!recording(c))
        return;
    // Bounds (unknown: 0, 0, -1, -1), graphics mode, x and y scale; the text part:
    // reference point, character count, offset of the string, options, clip rectangle,
    // offset of the advances; then the string (padded to 4 bytes) and one advance per
    // character (0: the font's own).
    const uint32_t fixed = 76;
    uint32_t padded = uint32_t((text.size() + 3) / 4 * 4);
    std::vector<uint32_t> words{0, 0, uint32_t(-1), uint32_t(-1), uint32_t(c->st.graphicsMode), 0, 0,
                                uint32_t(x), uint32_t(y), uint32_t(text.size()), fixed, 0, 0, 0, 0, 0,
                                fixed + padded};
    std::vector<uint32_t> chars(padded / 4, 0);
    if (!text.empty())
        std::memcpy(chars.data(), text.data(), text.size());
    words.insert(words.end(), chars.begin(), chars.end());
    words.insert(words.end(), text.size(), 0);
    append(c, EMR_EXTTEXTOUTA, words);
}

void finishRecords(Context* c, Metafile* m)
{
    // Bounds of the drawing in device pixels (inclusive); empty: 0, 0, -1, -1.
    int32_t bounds[4] = {0, 0, -1, -1};
    double x0, y0, w, h;
    cairo_recording_surface_ink_extents(m->recording, &x0, &y0, &w, &h);
    if (w > 0 && h > 0) {
        bounds[0] = int32_t(std::floor(x0));
        bounds[1] = int32_t(std::floor(y0));
        bounds[2] = int32_t(std::ceil(x0 + w)) - 1;
        bounds[3] = int32_t(std::ceil(y0 + h)) - 1;
    }
    // The frame in 0.01 mm: the one given at creation, else the bounds at 96 pixels an inch.
    RECT f = c->metafileFrame;
    if (f.right == f.left || f.bottom == f.top)
        f = RECT{LONG(bounds[0] * 2540 / 96), LONG(bounds[1] * 2540 / 96), LONG((bounds[2] + 1) * 2540 / 96),
                 LONG((bounds[3] + 1) * 2540 / 96)};
    int width = c->deviceWidth;
    int height = c->deviceHeight;
    int widthMm = int(std::lround(width * 25.4 / 96));
    int heightMm = int(std::lround(height * 25.4 / 96));

    const uint32_t headerSize = 108;
    const uint32_t eofSize = 20;
    uint32_t total = headerSize + uint32_t(4 * c->metafileRecords.size()) + eofSize;
    m->records = {EMR_HEADER, headerSize,
                  uint32_t(bounds[0]), uint32_t(bounds[1]), uint32_t(bounds[2]), uint32_t(bounds[3]),
                  uint32_t(f.left), uint32_t(f.top), uint32_t(f.right), uint32_t(f.bottom),
                  ENHMETA_SIGNATURE, 0x10000, total, c->metafileRecordCount + 2,
                  1,                 // one handle (the metafile itself), no reserved bits
                  0, 0, 0,           // no description, no palette
                  uint32_t(width), uint32_t(height), uint32_t(widthMm), uint32_t(heightMm),
                  0, 0, 0,           // no pixel format, no OpenGL
                  uint32_t(widthMm * 1000), uint32_t(heightMm * 1000)};
    m->records.insert(m->records.end(), c->metafileRecords.begin(), c->metafileRecords.end());
    m->records.insert(m->records.end(), {EMR_EOF, eofSize, 0, 16, eofSize});
}

} // namespace platform::gdi

using namespace platform::gdi;

namespace {

Metafile* metafileOf(HENHMETAFILE metafile)
{
    return static_cast<Metafile*>(object(reinterpret_cast<HGDIOBJ>(metafile), Kind::Metafile));
}

} // namespace

BOOL EnumEnhMetaFile(HDC dc, HENHMETAFILE metafile, ENHMFENUMPROC proc, LPVOID data, const RECT*)
{
    Metafile* m = metafileOf(metafile);
    if (!m || !proc)
        return FALSE;
    // A copy, so that the procedure may delete the metafile.
    std::vector<uint32_t> records = m->records;
    HANDLETABLE handles{{reinterpret_cast<HGDIOBJ>(metafile)}};
    size_t at = 0;
    while (at < records.size()) {
        if (records.size() - at < 2)
            return FALSE;
        uint32_t size = records[at + 1];
        if (size < 8 || size % 4 != 0 || size / 4 > records.size() - at)
            return FALSE;
        auto* record = reinterpret_cast<const ENHMETARECORD*>(&records[at]);
        if (!proc(dc, &handles, record, 1, reinterpret_cast<LPARAM>(data)))
            return FALSE;
        at += size / 4;
    }
    return TRUE;
}

UINT GetEnhMetaFileBits(HENHMETAFILE metafile, UINT size, BYTE* buffer)
{
    Metafile* m = metafileOf(metafile);
    if (!m)
        return 0;
    UINT bytes = UINT(m->records.size() * 4);
    if (!buffer)
        return bytes;
    UINT copied = std::min(size, bytes);
    std::memcpy(buffer, m->records.data(), copied);
    return copied;
}

HENHMETAFILE SetEnhMetaFileBits(UINT size, const BYTE* data)
{
    if (!data || size < 8 || size % 4 != 0)
        return nullptr;
    uint32_t first[2];
    std::memcpy(first, data, sizeof first);
    if (first[0] != EMR_HEADER)
        return nullptr;
    auto* m = new Metafile;
    m->recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    m->records.resize(size / 4);
    std::memcpy(m->records.data(), data, size);
    return reinterpret_cast<HENHMETAFILE>(track(m));
}
