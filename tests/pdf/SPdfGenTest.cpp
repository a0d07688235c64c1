// The document writer: object numbering, cross-reference table, trailer, information and
// catalog entries, page formats and orientations, compression, capture and output.
#include "Presenter.h"
#include "SError.h"
#include "SLanguage.h"
#include "SPdfGen.h"
#include "TempFolder.h"
#include "SStringText.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

// Copies by the stored size and not up to a zero byte, because deflated page content may contain
// zeros.
std::string bytes(const SPdfGen& pdf)
{
    return std::string(reinterpret_cast<const char*>(pdf.buffer.getBuffer()), size_t(pdf.buffer.getSize()));
}
bool has(const std::string& text, const std::string& needle) { return text.find(needle) != std::string::npos; }

// The lines of the object "n 0 obj" up to its "endobj".
std::string object(const std::string& doc, int n)
{
    // The search includes the line break before the number: without it, looking for object 1 would
    // also match the end of "11 0 obj". An object that is not found gives an empty string.
    std::string head = std::to_string(n) + " 0 obj\n";
    size_t at = doc.find("\n" + head);
    if (at == std::string::npos)
        return "";
    // Skips the line break and the head, so the result starts with the object's own first line and
    // ends just before "endobj".
    at += 1 + head.size();
    return doc.substr(at, doc.find("endobj\n", at) - at);
}

// Declares pdf last, so the presenter is installed before the document is built and stays until it
// is gone.
class SPdfGenTest : public ::testing::Test {
protected:
    // A portrait A4 document in millimetres, uncompressed.
    void start(const char* orientation = "P", const char* format = "A4", const char* unit = "mm")
    {
        pdf.init(orientation, format, unit);
        pdf.setCompression(0);
    }

    SLanguage language;
    SError error;
    ScriptedPresenter presenter;
    ScopedPresenter installed{presenter};
    SPdfGen pdf;
};

} // namespace

TEST_F(SPdfGenTest, EmptyDocumentHasPageResourcesInfoCatalogAndTable)
{
    start();
    // No page was added, yet the document has one: close() opens an empty page itself.
    pdf.close();
    std::string doc = bytes(pdf);
    // Numbers 1 and 2 are kept for the page tree and the resources, which are written after the
    // pages, so the first page is object 3 and its content object 4. The length of 11 is the 4
    // bytes of "2 J\n" plus the 7 of "0.57 w\n"; the line break before endstream is not counted.
    const std::string begin = "%PDF-1.3\n"
                              "3 0 obj\n<</Type /Page\n/Parent 1 0 R\n/Resources 2 0 R\n/Contents 4 0 R>>\nendobj\n"
                              "4 0 obj\n<</Length 11>>\nstream\n2 J\n0.57 w\n\nendstream\nendobj\n"
                              "1 0 obj\n<</Type /Pages\n/Kids [3 0 R ]\n/Count 1\n/MediaBox [0 0 595.28 841.89]\n>>\nendobj\n"
                              "2 0 obj\n<</ProcSet [/PDF /Text /ImageB /ImageC /ImageI]\n/Font <<\n>>\n>>\nendobj\n"
                              "5 0 obj\n<<\n/Producer (";
    EXPECT_EQ(doc.substr(0, begin.size()), begin);
    EXPECT_FALSE(has(doc, "/XObject"));
    EXPECT_FALSE(has(doc, "/Title"));
    EXPECT_EQ(object(doc, 6), "<<\n/Type /Catalog\n/Pages 1 0 R\n/OpenAction [3 0 R /FitH null]\n/PageLayout /OneColumn\n>>\n");

    // Cross-reference table: the free entry, then objects 1 to 6 at their offsets, 20 bytes each.
    size_t xref = doc.find("\nxref\n") + 1;
    ASSERT_NE(xref, std::string::npos);
    ASSERT_EQ(doc.substr(xref, 9), "xref\n0 7\n");
    // "xref\n0 7\n" is 9 bytes long, and the entries follow directly. The 7 counts the free entry
    // 0 and the objects 1 to 6.
    size_t entries = xref + 9;
    EXPECT_EQ(doc.substr(entries, 20), "0000000000 65535 f \n");
    for (int n = 1; n <= 6; ++n) {
        // Entries have a fixed width, so the one for object n starts at 20 times n: ten digits of
        // offset, then ten characters of generation, type and line end.
        std::string entry = doc.substr(entries + 20 * size_t(n), 20);
        ASSERT_EQ(entry.size(), 20u);
        EXPECT_EQ(entry.substr(10), " 00000 n \n");
        size_t offset = std::stoul(entry.substr(0, 10));
        // The offset must lead to the object's own head; " 0 obj" adds 6 characters to the digits
        // of n.
        EXPECT_EQ(doc.substr(offset, std::to_string(n).size() + 6), std::to_string(n) + " 0 obj") << n;
    }
    std::string tail = doc.substr(entries + 20 * 7);
    EXPECT_EQ(tail, "trailer\n<<\n/Size 7\n/Root 6 0 R\n/Info 5 0 R\n>>\nstartxref\n" + std::to_string(xref) +
                        "\n%%EOF\n");
    // State 3 is the closed document; with an open page it is 2.
    EXPECT_EQ(pdf.state, 3);
    EXPECT_EQ(presenter.callCount(), 0u);
}

TEST_F(SPdfGenTest, InformationEntriesAreEscapedAndOrdered)
{
    start();
    pdf.setTitle("Plan (a) \\ b");
    pdf.setAuthor("Ich");
    pdf.setCreator("Zentrim");
    pdf.close();
    // With a single page the information object is number 5, after the page tree, the resources,
    // the page and its content.
    std::string info = object(bytes(pdf), 5);
    size_t title = info.find("/Title (Plan \\(a\\) \\\\ b)\n");
    size_t author = info.find("/Author (Ich)\n");
    size_t creator = info.find("/Creator (Zentrim)\n");
    size_t date = info.find("/CreationDate (D:");
    ASSERT_NE(title, std::string::npos) << info;
    // find gives the largest size_t if the text is missing, so this comparison also fails when
    // there is no producer entry.
    EXPECT_LT(info.find("/Producer ("), title);
    EXPECT_LT(title, author);
    EXPECT_LT(author, creator);
    EXPECT_LT(creator, date);
    EXPECT_FALSE(has(info, "/Subject"));
    EXPECT_FALSE(has(info, "/Keywords"));
    // "/CreationDate (D:" has 17 characters. The eight digits end at 25, where the closing bracket
    // must follow, so the date carries no time of day.
    std::string day = info.substr(date + 17, 8);   // year, month and day
    EXPECT_EQ(day.find_first_not_of("0123456789"), std::string::npos) << day;
    EXPECT_EQ(info.substr(date + 25, 2), ")\n");
    EXPECT_EQ(str(SPdfGen::textString("a(b)c\\")), "(a\\(b\\)c\\\\)");
}

TEST_F(SPdfGenTest, DisplayModesGiveCatalogEntries)
{
    struct Case {
        const char* zoom;
        const char* layout;
        std::string openAction;   // "" for none
        std::string pageLayout;
    };
    // With "zoom" the second argument is a percentage and not a layout: "150" becomes the factor
    // 1.50, and the layout remains OneColumn. "default" leaves out the entry concerned.
    const Case cases[] = {
        {"fullpage", "single", "/OpenAction [3 0 R /Fit]", "/PageLayout /SinglePage"},
        {"fullwidth", "continuous", "/OpenAction [3 0 R /FitH null]", "/PageLayout /OneColumn"},
        {"real", "two", "/OpenAction [3 0 R /XYZ null null 1]", "/PageLayout /TwoColumnLeft"},
        {"default", "default", "", ""},
        {"zoom", "150", "/OpenAction [3 0 R /XYZ null null 1.50]", "/PageLayout /OneColumn"},
        {"zoom", "50", "/OpenAction [3 0 R /XYZ null null 0.50]", "/PageLayout /OneColumn"},
    };
    for (const Case& c : cases) {
        SPdfGen doc;
        doc.init();
        doc.setDisplayMode(c.zoom, c.layout);
        doc.close();
        std::string catalog = object(bytes(doc), 6);
        EXPECT_EQ(has(catalog, "/OpenAction"), !c.openAction.empty()) << c.zoom << " " << c.layout;
        // An empty text is found in any catalog, so the default case is settled by the absence
        // check above and skips this one.
        if (!c.openAction.empty()) {
            EXPECT_TRUE(has(catalog, c.openAction + "\n")) << catalog;
        }
        EXPECT_EQ(has(catalog, "/PageLayout"), !c.pageLayout.empty()) << catalog;
        if (!c.pageLayout.empty()) {
            EXPECT_TRUE(has(catalog, c.pageLayout + "\n")) << catalog;
        }
    }
    EXPECT_EQ(presenter.callCount(), 0u);
}

TEST_F(SPdfGenTest, UnknownSettingsShowABoxAndKeepThePreviousValue)
{
    struct Case {
        const char* orientation;
        const char* format;
        const char* unit;
        std::string message;
    };
    // Units are compared with their case, so "MM" is unknown, while formats are not: "a5" and
    // "LEGAL" are accepted in the test below.
    const Case cases[] = {
        {"P", "A4", "MM", "Unbekannte Masseinheit: MM"},
        {"P", "B5", "mm", "Unbekannstes Seitenformat: B5"},
        {"quer", "A4", "mm", "Unbekannte Seitenausrichtung: quer"},
    };
    for (const Case& c : cases) {
        // Clears the calls of the previous case, so that exactly one box can be expected for each.
        presenter.reset();
        SPdfGen doc;
        doc.init(c.orientation, c.format, c.unit);
        ASSERT_EQ(presenter.callCount(), 1u) << c.message;
        EXPECT_EQ(presenter.lastCall().text, c.message);
        EXPECT_EQ(presenter.lastCall().caption, "Fehler !");
        EXPECT_EQ(presenter.lastCall().flags, UINT(MB_ICONERROR));
        // Before the first init the document is portrait A4 in millimetres.
        EXPECT_FLOAT_EQ(doc.scale, 72 / 25.4f);
        EXPECT_FLOAT_EQ(doc.pageSizePt.width, 595.28f);
        EXPECT_FLOAT_EQ(doc.pageSizePt.height, 841.89f);
        EXPECT_NEAR(doc.pageSize.height, 297.0f, 0.01f);
        EXPECT_EQ(str(doc.defaultOrientation), "P");
    }

    // A later unknown unit keeps the one of the earlier init.
    presenter.reset();
    SPdfGen doc;
    doc.init("P", "A4", "in");
    doc.init("P", "A4", "px");
    EXPECT_FLOAT_EQ(doc.scale, 72);

    presenter.reset();
    // The two arguments are judged separately. This call is refused for its zoom but still sets
    // the layout "single"; the next sets the zoom "real" and keeps that layout.
    doc.setDisplayMode("huge", "single");
    doc.setDisplayMode("real", "spiral");
    ASSERT_EQ(presenter.callCount(), 2u);
    EXPECT_EQ(presenter.calls()[0].text, "Unbekannter Zoommodus: huge");
    EXPECT_EQ(presenter.calls()[1].text, "Unbekannter Darstellmodus: spiral");
    EXPECT_EQ(str(doc.zoomMode), "real");
    EXPECT_EQ(str(doc.layoutMode), "single");
}

TEST_F(SPdfGenTest, FormatsUnitsAndMargins)
{
    struct Case {
        const char* format;
        const char* unit;
        float widthPt;
        float heightPt;
        float scale;
    };
    // The scale is the number of points in one unit, for example 72/25.4 for mm, and sizes in the
    // unit are points divided by it.
    const Case cases[] = {
        {"A3", "pt", 841.89f, 1190.55f, 1},       {"A4", "mm", 595.28f, 841.89f, 72 / 25.4f},
        {"a5", "cm", 420.94f, 595.28f, 72 / 2.54f}, {"Letter", "in", 612, 792, 72},
        {"LEGAL", "pt", 612, 1008, 1},
    };
    for (const Case& c : cases) {
        SPdfGen doc;
        doc.init("portrait", c.format, c.unit);
        EXPECT_FLOAT_EQ(doc.formatSizePt.width, c.widthPt) << c.format;
        EXPECT_FLOAT_EQ(doc.formatSizePt.height, c.heightPt) << c.format;
        EXPECT_FLOAT_EQ(doc.scale, c.scale) << c.unit;
        EXPECT_FLOAT_EQ(doc.formatSize.width, c.widthPt / c.scale);
        // The default margin is 28.35 pt, about 1 cm, whatever the unit. The bottom margin is
        // twice that, and the page breaks at the page height less the bottom margin.
        float m = 28.35f / c.scale;
        EXPECT_FLOAT_EQ(doc.leftMargin, m);
        EXPECT_FLOAT_EQ(doc.rightMargin, m);
        EXPECT_FLOAT_EQ(doc.bottomMargin, 2 * m);
        EXPECT_FLOAT_EQ(doc.pageBreakTrigger, doc.pageSize.height - 2 * m);
        EXPECT_FLOAT_EQ(doc.cellMargin, m / 10);
    }
    EXPECT_EQ(presenter.callCount(), 0u);

    // The margins go both ways: init uses the value set here and fills the fields left unset with
    // the defaults, in the caller's object as well as in the document.
    SPdfMargins margins;
    margins.top = 5;
    SPdfGen doc;
    doc.init("P", "A4", "mm", &margins);
    EXPECT_FLOAT_EQ(margins.top, 5);
    EXPECT_FLOAT_EQ(margins.left, 28.35f / doc.scale);
    EXPECT_FLOAT_EQ(margins.autoBreak, 2 * 28.35f / doc.scale);
    EXPECT_FLOAT_EQ(doc.topMargin, 5);
    EXPECT_EQ(doc.autoPageBreak, 1);
}

TEST_F(SPdfGenTest, PagesOfOtherOrientationCarryTheirOwnBox)
{
    start();
    for (const char* o : {"", "landscape", "l", "portrait", "p", "L", "P"})
        pdf.addPage(o);
    pdf.close();
    std::string doc = bytes(pdf);
    // One entry for each addPage call above. The empty orientation stands for the document's own,
    // and short and long names work in either case.
    const bool landscape[] = {false, true, true, false, false, true, false};
    for (int n = 1; n <= 7; ++n) {
        // Each page takes two numbers, itself and its content, starting at 3. Page 7 is therefore
        // object 15.
        std::string pageObject = object(doc, 2 * n + 1);
        EXPECT_EQ(has(pageObject, "/MediaBox [0 0 841.89 595.28]\n"), landscape[n - 1]) << n << pageObject;
        // A page in the document's orientation carries no box and inherits the one in the page
        // tree.
        EXPECT_FALSE(has(pageObject, "/MediaBox [0 0 595.28"));
    }
    EXPECT_TRUE(has(object(doc, 1), "/Kids [3 0 R 5 0 R 7 0 R 9 0 R 11 0 R 13 0 R 15 0 R ]\n/Count 7\n"
                                     "/MediaBox [0 0 595.28 841.89]\n"));
    EXPECT_EQ(presenter.callCount(), 0u);

    // A landscape document: the tree has the landscape box, a portrait page its own.
    SPdfGen wide;
    wide.init("L", "A4", "mm");
    wide.setCompression(0);
    wide.addPage();
    wide.addPage("P");
    wide.close();
    std::string wdoc = bytes(wide);
    EXPECT_TRUE(has(object(wdoc, 1), "/MediaBox [0 0 841.89 595.28]\n"));
    // Here the landscape page is the one without a box, so what counts is the difference from the
    // document's orientation and not landscape as such.
    EXPECT_FALSE(has(object(wdoc, 3), "/MediaBox"));
    EXPECT_TRUE(has(object(wdoc, 5), "/MediaBox [0 0 595.28 841.89]\n"));
}

TEST_F(SPdfGenTest, AddPageSetsPositionAndSizes)
{
    start();
    pdf.addPage("L");
    EXPECT_EQ(pdf.page, 1);
    EXPECT_EQ(pdf.state, 2);
    EXPECT_FLOAT_EQ(pdf.x, pdf.leftMargin);
    EXPECT_FLOAT_EQ(pdf.y, pdf.topMargin);
    EXPECT_FLOAT_EQ(pdf.pageSizePt.width, 841.89f);
    EXPECT_NEAR(pdf.pageSize.width, 297.0f, 0.01f);
    // The break position follows the turned page: about 210 mm less 20 mm, so near 190 mm and not
    // the 277 mm of a portrait page.
    EXPECT_FLOAT_EQ(pdf.pageBreakTrigger, pdf.pageSize.height - pdf.bottomMargin);
    EXPECT_EQ(str(pdf.currentOrientation), "L");

    presenter.reset();
    pdf.addPage("sideways");   // unknown: box, default orientation
    EXPECT_EQ(presenter.lastCall().text, "Unbekannte Seitenausrichtung: sideways");
    EXPECT_EQ(str(pdf.currentOrientation), "P");
    // Indexed by page number. The second page fell back to the document's orientation, so no
    // change is recorded for it.
    EXPECT_EQ(pdf.orientationChanges[2], 0);
}

TEST_F(SPdfGenTest, CloseTwiceAndOutputAgainKeepTheSameBytes)
{
    start();
    pdf.addPage();
    pdf.rect(10, 10, 20, 20, "F");
    pdf.close();
    std::string first = bytes(pdf);
    pdf.close();
    // Further close and output calls must not append a second table or trailer to the finished
    // bytes.
    pdf.output("", 0);
    pdf.addPage();   // the document is complete: nothing changes
    pdf.rect(10, 10, 20, 20, "F");
    pdf.output("", 1);
    EXPECT_EQ(bytes(pdf), first);
    // The refused addPage must not count a page either.
    EXPECT_EQ(pdf.page, 1);
}

TEST_F(SPdfGenTest, PageCountAliasIsReplaced)
{
    start();
    pdf.addPage();
    pdf.out("({nb}) {nb}");
    // The second page makes the total differ from the number of the page that holds the alias, so
    // a replacement by the page number would show.
    pdf.addPage();
    pdf.close();
    std::string content = object(bytes(pdf), 4);
    // The alias is replaced wherever it stands in the content, and the brackets around it are
    // kept.
    EXPECT_TRUE(has(content, "\n(2) 2\n")) << content;
    EXPECT_FALSE(has(bytes(pdf), "{nb}"));
}

TEST_F(SPdfGenTest, CompressedContentIsDeflatedWithItsLength)
{
    pdf.init();   // compression is on by default
    pdf.addPage();
    pdf.out("page {nb} of {nb}");
    pdf.rect(10, 20, 100, 50, "");
    pdf.close();
    std::string content = object(bytes(pdf), 4);
    const std::string head = "<</Filter /FlateDecode /Length ";
    ASSERT_EQ(content.substr(0, head.size()), head) << content;
    // stoul stops at the first character that is no digit, here the ">>" after the length.
    size_t length = std::stoul(content.substr(head.size()));
    // ">>\nstream\n" has 10 characters; the deflated bytes begin right after it.
    size_t data = content.find(">>\nstream\n") + 10;
    // Exactly the stated length must lead to the end marker, which shows that the length is that
    // of the deflated data and not of the plain text.
    ASSERT_EQ(content.substr(data + length), "\nendstream\n");

    std::vector<unsigned char> plain(4096);
    // Goes in as the room available and comes back as the size used. Content of more than 4096
    // bytes would make uncompress fail.
    uLongf plainSize = plain.size();
    ASSERT_EQ(uncompress(plain.data(), &plainSize, reinterpret_cast<const Bytef*>(content.data() + data), uLong(length)),
              Z_OK);
    // The numbers already stand in the inflated text, so the alias is replaced before deflating;
    // afterwards it could no longer be found.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(plain.data()), plainSize),
              "2 J\n0.57 w\npage 1 of 1\n28.35 785.20 283.46 -141.73 re S\n");
}

TEST_F(SPdfGenTest, CaptureModeTakesLinesAndLeavesTheDocumentWhole)
{
    start();
    pdf.addPage();
    pdf.capture = 1;
    pdf.out("kept");
    // The second argument marks text output, which is discarded while capturing, whereas the plain
    // call above is kept.
    pdf.out("dropped", 1);
    pdf.rect(0, 0, 1, 1, "");
    EXPECT_EQ(str(pdf.captured), "kept\n0.00 841.89 2.83 -2.83 re S\n");
    pdf.close();   // still capturing: the file structure goes into the buffer all the same
    EXPECT_EQ(str(pdf.captured), "kept\n0.00 841.89 2.83 -2.83 re S\n");
    std::string doc = bytes(pdf);
    // The page holds nothing but its two opening lines, 11 bytes, since all later lines were
    // captured.
    EXPECT_EQ(object(doc, 4), "<</Length 11>>\nstream\n2 J\n0.57 w\n\nendstream\n");
    EXPECT_TRUE(has(doc, "%%EOF\n"));
}

TEST_F(SPdfGenTest, LinkAreasBecomeAnnotations)
{
    start();
    pdf.addPage();
    pdf.addPage("L");
    pdf.links.add(0, 0);           // link 0 is no internal target: its number reads as an address
    pdf.links.add(2, 10);          // link 1: page 2 (landscape), 10 mm from the top
    pdf.links.add(9, 0);           // link 2: a page that does not exist
    // The position is already in points from the bottom edge. The rectangle is given by its upper
    // left corner, so 50 is added to x and 20 taken from y: [10 800 60 780].
    pdf.pageLinks.add(10, 800, 50, 20, "https://example.org/(x)", 1);
    // A target that is the number of an entry in links is a jump within the document; other text
    // is written as an address.
    pdf.pageLinks.add(20, 700, 30, 10, "1", 1);
    pdf.pageLinks.add(20, 600, 30, 10, "2", 1);
    pdf.close();
    std::string pageObject = object(bytes(pdf), 3);
    // Page 2 is object 5. It is 595.28 pt high as a landscape page, and 10 mm are 28.35 pt, so the
    // jump goes to 566.93. The link to page 9 leaves no annotation.
    EXPECT_TRUE(has(pageObject,
                    "/Annots [<</Type /Annot /Subtype /Link /Rect [10.00 800.00 60.00 780.00] /Border [0 0 0] "
                    "/A <</S /URI /URI (https://example.org/\\(x\\))>>>>"
                    "<</Type /Annot /Subtype /Link /Rect [20.00 700.00 50.00 690.00] /Border [0 0 0] "
                    "/Dest [5 0 R /XYZ 0 566.93 null]>>]\n"))
        << pageObject;
    EXPECT_FALSE(has(object(bytes(pdf), 5), "/Annots"));
}

TEST_F(SPdfGenTest, OutputWritesTheFileOrSaysWhy)
{
    TempFolder folder;
    start();
    EXPECT_TRUE(pdf.output(folder.file("a.pdf").c_str(), 0));
    EXPECT_EQ(TempFolder::read(folder.file("a.pdf")), bytes(pdf));
    // With 1 as the second argument the call succeeds, but nothing can be read back from the file:
    // the document stays in the buffer.
    EXPECT_TRUE(pdf.output(folder.file("kept.pdf").c_str(), 1));
    EXPECT_EQ(TempFolder::read(folder.file("kept.pdf")), "");

    // The folder in this path does not exist, so the file cannot be created.
    std::string bad = folder.file("missing/b.pdf");
    EXPECT_FALSE(pdf.output(bad.c_str(), 0));
    ASSERT_EQ(presenter.callCount(), 1u);
    EXPECT_EQ(presenter.lastCall().text.rfind("Datei konnte nicht erstellt werden: " + bad + "\n", 0), 0u)
        << presenter.lastCall().text;
    // 36 is the length of the fixed German text with its final blank, and 1 is the line break
    // after the path.
    EXPECT_GT(presenter.lastCall().text.size(), 36 + bad.size() + 1);   // the file layer's reason follows
    // A failed write leaves the document in memory.
    EXPECT_GT(pdf.buffer.getSize(), 0);
}
