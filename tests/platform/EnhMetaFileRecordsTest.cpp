// The records a metafile keeps of what was drawn, in the published enhanced-metafile layout,
// their enumeration (in order, stoppable, refusing unsound sizes) and the bytes round trip.
#include "Gdi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Record = std::vector<uint32_t>;   // every 32-bit word of one record

int collect(HDC, HANDLETABLE* handles, const ENHMETARECORD* record, int handleCount, LPARAM data)
{
    auto* out = reinterpret_cast<std::vector<Record>*>(data);
    EXPECT_EQ(handleCount, 1);
    EXPECT_NE(handles->objectHandle[0], nullptr);
    const auto* words = reinterpret_cast<const uint32_t*>(record);
    out->push_back(Record(words, words + record->nSize / 4));
    return 1;
}

std::vector<Record> records(HENHMETAFILE m, BOOL* result = nullptr)
{
    std::vector<Record> out;
    BOOL ok = EnumEnhMetaFile(nullptr, m, collect, &out, nullptr);
    if (result)
        *result = ok;
    return out;
}

HENHMETAFILE fromWords(const std::vector<uint32_t>& words)
{
    return SetEnhMetaFileBits(UINT(words.size() * 4), reinterpret_cast<const BYTE*>(words.data()));
}

TEST(EnhMetaFileRecords, DrawingIsKeptAsRecords)
{
    RECT frame{0, 0, 5000, 3000};
    HDC dc = CreateEnhMetaFileA(nullptr, nullptr, &frame, nullptr);
    ASSERT_TRUE(dc);
    Rectangle(dc, 10, 20, 110, 70);
    MoveToEx(dc, 5, 6, nullptr);
    LineTo(dc, 50, 60);
    Ellipse(dc, 1, 2, 3, 4);
    RoundRect(dc, 1, 2, 30, 40, 5, 6);
    POINT points[3] = {{10, 40}, {30, 5}, {20, 60}};
    Polygon(dc, points, 3);
    TextOutA(dc, 7, 8, "Hallo", 5);
    HENHMETAFILE m = CloseEnhMetaFile(dc);
    ASSERT_TRUE(m);

    BOOL ok = FALSE;
    std::vector<Record> list = records(m, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(list.size(), 9u);

    const Record& header = list[0];
    ASSERT_EQ(header.size(), 27u);
    EXPECT_EQ(header[0], EMR_HEADER);
    EXPECT_EQ(header[1], 108u);
    EXPECT_EQ((Record{header[6], header[7], header[8], header[9]}), (Record{0, 0, 5000, 3000}));   // the frame
    EXPECT_EQ(header[10], ENHMETA_SIGNATURE);
    EXPECT_EQ(header[11], 0x10000u);
    EXPECT_EQ(header[12], GetEnhMetaFileBits(m, 0, nullptr));   // bytes
    EXPECT_EQ(header[13], 9u);                                  // records
    EXPECT_LE(int32_t(header[2]), 1);                           // bounds of the ink
    EXPECT_GE(int32_t(header[4]), 109);

    EXPECT_EQ(list[1], (Record{EMR_RECTANGLE, 24, 10, 20, 110, 70}));
    EXPECT_EQ(list[2], (Record{EMR_MOVETOEX, 16, 5, 6}));
    EXPECT_EQ(list[3], (Record{EMR_LINETO, 16, 50, 60}));
    EXPECT_EQ(list[4], (Record{EMR_ELLIPSE, 24, 1, 2, 3, 4}));
    EXPECT_EQ(list[5], (Record{EMR_ROUNDRECT, 32, 1, 2, 30, 40, 5, 6}));
    EXPECT_EQ(list[6], (Record{EMR_POLYGON, 52, 10, 5, 30, 60, 3, 10, 40, 30, 5, 20, 60}));

    const Record& text = list[7];
    EXPECT_EQ(text[0], EMR_EXTTEXTOUTA);
    EXPECT_EQ(text[1], 76u + 8 + 5 * 4);
    EXPECT_EQ(text[9], 7u);     // reference point
    EXPECT_EQ(text[10], 8u);
    EXPECT_EQ(text[11], 5u);    // characters
    EXPECT_EQ(text[12], 76u);   // offset of the string
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.data()) + 76, 5), "Hallo");

    EXPECT_EQ(list[8], (Record{EMR_EOF, 20, 0, 16, 20}));

    // The bytes make the same metafile again.
    std::vector<uint32_t> bytes(GetEnhMetaFileBits(m, 0, nullptr) / 4);
    EXPECT_EQ(GetEnhMetaFileBits(m, UINT(bytes.size() * 4), reinterpret_cast<BYTE*>(bytes.data())), bytes.size() * 4);
    HENHMETAFILE copy = fromWords(bytes);
    ASSERT_TRUE(copy);
    EXPECT_EQ(records(copy), list);
    DeleteEnhMetaFile(copy);
    DeleteEnhMetaFile(m);
}

TEST(EnhMetaFileRecords, AnEmptyDrawingHasHeaderAndEnd)
{
    HDC dc = CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
    HENHMETAFILE m = CloseEnhMetaFile(dc);
    std::vector<Record> list = records(m);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0][0], EMR_HEADER);
    EXPECT_EQ((Record{list[0][2], list[0][3], list[0][4], list[0][5]}), (Record{0, 0, uint32_t(-1), uint32_t(-1)}));
    EXPECT_EQ(list[1][0], EMR_EOF);
    DeleteEnhMetaFile(m);

    // Other contexts keep no records; a bad handle enumerates nothing.
    HDC image = platform::gdi::createImageDC(20, 20);
    EXPECT_TRUE(Rectangle(image, 1, 1, 5, 5));
    DeleteDC(image);
    std::vector<Record> none;
    int notAMetafile = 0;
    EXPECT_FALSE(EnumEnhMetaFile(nullptr, reinterpret_cast<HENHMETAFILE>(&notAMetafile), collect, &none, nullptr));
    EXPECT_TRUE(none.empty());
}

TEST(EnhMetaFileRecords, EnumerationStopsAtUnsoundSizesAndWhenAsked)
{
    const std::vector<uint32_t> header = {EMR_HEADER, 8};
    struct Case {
        const char* what;
        std::vector<uint32_t> tail;
        size_t delivered;
    };
    const Case cases[] = {
        {"sound", {EMR_RECTANGLE, 24, 1, 2, 3, 4, EMR_EOF, 20, 0, 16, 20}, 3},
        {"size below 8", {EMR_RECTANGLE, 4, 1, 2, 3, 4}, 1},
        {"size not a multiple of 4", {EMR_RECTANGLE, 22, 1, 2, 3, 4}, 1},
        {"size past the end", {EMR_RECTANGLE, 28, 1, 2, 3, 4}, 1},
        {"cut after the type", {EMR_RECTANGLE}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> words = header;
        words.insert(words.end(), c.tail.begin(), c.tail.end());
        HENHMETAFILE m = fromWords(words);
        ASSERT_TRUE(m);
        BOOL ok = FALSE;
        EXPECT_EQ(records(m, &ok).size(), c.delivered);
        EXPECT_EQ(ok, c.delivered == 3 ? TRUE : FALSE);
        DeleteEnhMetaFile(m);
    }
    std::vector<uint32_t> noHeader = {EMR_RECTANGLE, 24, 1, 2, 3, 4};
    EXPECT_FALSE(fromWords(noHeader));

    // A procedure that answers 0 ends the enumeration.
    HENHMETAFILE m = fromWords({EMR_HEADER, 8, EMR_EOF, 20, 0, 16, 20});
    int calls = 0;
    auto once = [](HDC, HANDLETABLE*, const ENHMETARECORD*, int, LPARAM data) -> int {
        ++*reinterpret_cast<int*>(data);
        return 0;
    };
    EXPECT_FALSE(EnumEnhMetaFile(nullptr, m, once, &calls, nullptr));
    EXPECT_EQ(calls, 1);
    DeleteEnhMetaFile(m);
}

} // namespace
