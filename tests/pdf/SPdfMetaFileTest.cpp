// Metafile replay into PDF: rectangles become stroked rectangles in user units, every
// record is logged, records of other kinds and records too short for their fields draw
// nothing.
#include "../drivers/DebugLines.h"
#include "Gdi.h"
#include "Presenter.h"
#include "SError.h"
#include "SLanguage.h"
#include "SPdfGen.h"
#include "SStringText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class SPdfMetaFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pdf.init("P", "A4", "pt");
        pdf.addPage();
        start = str(pdf.pages.getAt(1));
    }
    std::string drawn() { return str(pdf.pages.getAt(1)).substr(start.size()); }

    SLanguage language;
    SError error;
    ScriptedPresenter presenter;
    ScopedPresenter installed{presenter};
    DebugLines log;
    SPdfGen pdf;
    std::string start;
};

} // namespace

TEST_F(SPdfMetaFileTest, RectanglesAreStrokedInUserUnits)
{
    HDC dc = CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
    Rectangle(dc, 10, 20, 110, 70);
    HENHMETAFILE m = CloseEnhMetaFile(dc);
    ASSERT_TRUE(m);
    pdf.playMetaFile(nullptr, m, 0, 0, 200, 100);
    DeleteEnhMetaFile(m);

    EXPECT_EQ(drawn(), "10.00 821.89 100.00 -50.00 re S\n");
    std::vector<std::string> lines = log.take();
    EXPECT_EQ(lines, (std::vector<std::string>{"SPdfGen:: doMetaRecord(..) Type=1, Size=108",
                                               "SPdfGen:: doMetaRecord(..) Type=43, Size=24", "10,20,100,50",
                                               "SPdfGen:: doMetaRecord(..) Type=14, Size=20"}));
    EXPECT_EQ(presenter.callCount(), 0u);
}

TEST_F(SPdfMetaFileTest, LinesAndTextAddNothing)
{
    HDC dc = CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
    MoveToEx(dc, 0, 0, nullptr);
    LineTo(dc, 100, 100);
    TextOutA(dc, 10, 10, "Text", 4);
    HENHMETAFILE m = CloseEnhMetaFile(dc);
    pdf.playMetaFile(nullptr, m, 0, 0, 200, 100);
    DeleteEnhMetaFile(m);

    EXPECT_EQ(drawn(), "");
    std::vector<std::string> lines = log.take();
    ASSERT_EQ(lines.size(), 5u);   // header, move, line, text, end
    EXPECT_EQ(lines[1], "SPdfGen:: doMetaRecord(..) Type=27, Size=16");
    EXPECT_EQ(lines[2], "SPdfGen:: doMetaRecord(..) Type=54, Size=16");
    EXPECT_EQ(lines[3].rfind("SPdfGen:: doMetaRecord(..) Type=83, Size=", 0), 0u);
}

TEST_F(SPdfMetaFileTest, ShortRecordsAreSkippedWithALogLine)
{
    // A rectangle record that claims 16 bytes: its box is not there to read.
    const uint32_t shortRectangle[4] = {EMR_RECTANGLE, 16, 10, 20};
    EXPECT_EQ(SPdfGen::doMetaRecord(nullptr, nullptr, reinterpret_cast<const ENHMETARECORD*>(shortRectangle), 1,
                                    reinterpret_cast<LPARAM>(&pdf)),
              1);
    EXPECT_EQ(drawn(), "");
    std::vector<std::string> lines = log.take();
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "SPdfGen:: doMetaRecord(..) Type=43, Size=16",
                         "SPdfGen::doMetaRecord(..) record too short, skipped: Type=43, Size=16, needs 24"}));
}
