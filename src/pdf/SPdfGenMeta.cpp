// Metafile replay of SPdfGen: the records of an enhanced metafile, enumerated by the
// platform, drawn onto the current page.
#include "Gdi.h"
#include "SDebug.h"
#include "SPdfGen.h"
#include "SRect.h"

#include <cstdint>
#include <cstring>

void SPdfGen::playMetaFile(HDC dc, HENHMETAFILE metafile, int px, int py, int width, int height)
{
    RECT bounds{px, py, px + width, py + height};
    EnumEnhMetaFile(dc, metafile, &SPdfGen::doMetaRecord, this, &bounds);
}

int SPdfGen::doMetaRecord(HDC, HANDLETABLE*, const ENHMETARECORD* record, int, LPARAM data)
{
    auto* pdf = reinterpret_cast<SPdfGen*>(data);
    if (!record || !pdf)
        return 1;
    SDebug& debug = SDebug::instance();
    int type = int(record->iType);
    int size = int(record->nSize);
    debug.printf("SPdfGen:: doMetaRecord(..) Type=%d, Size=%d", type, size);
    if (record->iType != EMR_RECTANGLE)
        return 1;

    // Type, size and the box of four 32-bit values: left, top, right, bottom.
    const int needed = 24;
    if (record->nSize < uint32_t(needed)) {
        debug.printf("SPdfGen::doMetaRecord(..) record too short, skipped: Type=%d, Size=%d, needs %d", type, size,
                     needed);
        return 1;
    }
    int32_t box[4];
    std::memcpy(box, reinterpret_cast<const unsigned char*>(record) + 8, sizeof box);
    SRect r(box[0], box[1], int(int64_t(box[2]) - box[0]), int(int64_t(box[3]) - box[1]));
    debug.print(r.toText(","));
    pdf->rect(float(r.x), float(r.y), float(r.width), float(r.height), "");
    return 1;
}
