/*
 * Builds a PDF document in memory: drawing operators collect as text per page, and closing writes
 * them as numbered objects into one byte buffer, followed by a cross-reference table. The state
 * field steers this: 0 before init, 1 outside a page, 2 with a page open, 3 once complete. Text
 * passes through out, which picks the captured text, the current page or the file buffer. Call
 * init first, then addPage, then draw; output closes the document if needed. Object numbers are
 * calculated from their position, so endDocument must write its parts in a fixed order.
 */
#include "SPdfGen.h"

#include "SError.h"
#include "SFile.h"
#include "STime.h"

#include <zlib.h>

#include <charconv>
#include <utility>

namespace {

const char* const kProducer = "Zentrim SPdfGen 1.0";

// 72 / 25.4 as a 32-bit float: points per millimetre, the unit before the first init.
constexpr float kMillimetre = 2.8346457f;

// Sizes are in points and upright; landscape swaps them later. Names are lower case because init
// lowers the requested name before comparing.
struct Format {
    const char* name;
    float width;
    float height;
};
const Format kFormats[] = {
    {"a3", 841.89f, 1190.55f}, {"a4", 595.28f, 841.89f}, {"a5", 420.94f, 595.28f},
    {"letter", 612.0f, 792.0f}, {"legal", 612.0f, 1008.0f},
};

SString decimal(int value) { return SString::formatNumber(value); }

// Only reports. The callers carry on after the box with the value they had before.
void errorBox(const char* text, const SString& value)
{
    SString message;
    message.append(text);
    message.append(value);
    SError::instance().messageBox(message, 0, "Fehler !", MB_ICONERROR);
}

} // namespace

SPdfGen::SPdfGen() : buffer(0u), scale(kMillimetre)
{
    defaultOrientation = "P";
    currentOrientation = "P";
    formatSizePt.set(595.28f, 841.89f);
    formatSize.set(formatSizePt.width / scale, formatSizePt.height / scale);
    pageSizePt = formatSizePt;
    pageSize = formatSize;
}

SPdfGen::~SPdfGen() = default;

// to_chars ignores the locale, so the decimal separator is a point, as PDF requires, even on a
// system that writes commas. A value too long for the 64 characters becomes "0".
SString SPdfGen::number(double value, int decimals)
{
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return "0";
    SString s;
    s.append(text, int(result.ptr - text));
    return s;
}

// Returns "P", "L" or, for an unknown word, an empty string, which callers treat as the error
// sign.
SString SPdfGen::orientationCode(const SString& orientation)
{
    SString o;
    o.append(orientation);
    o.toLower();
    if (o == "p" || o == "portrait")
        return "P";
    if (o == "l" || o == "landscape")
        return "L";
    return "";
}

// ---- initialisation -----------------------------------------------------------------------------

void SPdfGen::init(const SString& orientation, const SString& format, const SString& unit, SPdfMargins* margins)
{
    page = 0;
    pages.removeAll();
    // Entry 0 is a placeholder here and in orientationChanges, so that page n is found at index n.
    pages.add(SString());
    orientationChanges.removeAll();
    orientationChanges.add(0);
    // Numbers 1 and 2 are reserved for the page tree and the resources, which are written after
    // the pages that refer to them. The first newObject call therefore yields 3.
    objectCount = 2;
    offsets.removeAll();
    for (int i = 0; i < 3; ++i)
        offsets.add(0);
    buffer.setSize(0);
    captured.clear();
    state = 0;
    currentFont = -1;
    inFooter = 0;
    fontFamily.clear();
    fontStyle.clear();
    fontSizePt = 12;
    underline = 0;
    drawColor = "0 G";
    fillColor = "0 g";
    textColor = "0 g";
    colorFlag = 0;
    wordSpacing = 0;
    fonts.removeAll();
    fontFiles.removeAll();
    images.removeAll();
    links.removeAll();
    pageLinks.removeAll();
    diffs.removeAll();

    coreFonts.removeAll();
    coreFonts.set("helvetica", "Helvetica");
    coreFonts.set("helveticaB", "Helvetica-Bold");
    coreFonts.set("helveticaI", "Helvetica-Oblique");
    coreFonts.set("helveticaBI", "Helvetica-BoldOblique");

    // scale is points per user unit: 72 / 25.4, about 2.83, for millimetres. An unknown unit
    // leaves the earlier scale in place.
    if (unit == "pt")
        scale = 1;
    else if (unit == "mm")
        scale = 72 / 25.4f;
    else if (unit == "cm")
        scale = 72 / 2.54f;
    else if (unit == "in")
        scale = 72;
    else
        errorBox("Unbekannte Masseinheit: ", unit);

    SString lower;
    lower.append(format);
    lower.toLower();
    bool known = false;
    for (const Format& f : kFormats)
        if (lower == f.name) {
            formatSizePt.set(f.width, f.height);
            known = true;
        }
    if (!known)
        errorBox("Unbekannstes Seitenformat: ", format);
    // Needs the scale chosen above; A4 in millimetres gives 595.28 / 2.8346, about 210 wide.
    formatSize.set(formatSizePt.width / scale, formatSizePt.height / scale);

    SString code = orientationCode(orientation);
    if (code.isEmpty())
        errorBox("Unbekannte Seitenausrichtung: ", orientation);
    else
        defaultOrientation = code;
    if (defaultOrientation == "P")
        pageSizePt.set(formatSizePt.width, formatSizePt.height);
    else
        pageSizePt.set(formatSizePt.height, formatSizePt.width);
    currentOrientation = defaultOrientation;
    // Has to be set before the margins, because setAutoPageBreak derives the break position from
    // the page height.
    pageSize.set(pageSizePt.width / scale, pageSizePt.height / scale);

    // One centimetre.
    float m = 28.35f / scale;
    // Without margins the page gets one centimetre around and two at the bottom. With them, a zero
    // counts as not given and is replaced in the caller's own structure, so the caller sees the
    // values used.
    if (!margins) {
        setMargins(m, m);
        setAutoPageBreak(1, 2 * m);
    } else {
        if (margins->left == 0)
            margins->left = m;
        if (margins->top == 0)
            margins->top = m;
        if (margins->right == 0)
            margins->right = m;
        if (margins->autoBreak == 0)
            margins->autoBreak = 2 * m;
        setMargins(margins->left, margins->top, margins->right);
        setAutoPageBreak(1, margins->autoBreak);
    }

    cellMargin = m / 10;
    // About 0.2 mm, whatever the unit.
    lineWidth = 0.567f / scale;

    pageCountAlias = "{nb}";
    setDisplayMode("fullwidth", "continuous");
    setCompression(1);
    state = 1;
    // The buffer was emptied above, so without capture mode this header starts the file, from
    // which the cross-reference offsets are counted.
    out("%PDF-1.3");
}

void SPdfGen::setMargins(float left, float top, float right)
{
    leftMargin = left;
    topMargin = top;
    // -1 means the right margin follows the left one.
    rightMargin = right == -1 ? left : right;
}

void SPdfGen::setLeftMargin(float margin)
{
    leftMargin = margin;
    // On an open page a cursor left of the new margin is pulled in; one already further right
    // stays.
    if (page > 0 && x < margin)
        x = margin;
}

void SPdfGen::setTopMargin(float margin) { topMargin = margin; }

void SPdfGen::setRightMargin(float margin) { rightMargin = margin; }

void SPdfGen::setAutoPageBreak(int flag, float margin)
{
    autoPageBreak = flag;
    bottomMargin = margin;
    // The cursor height at which a page is full: A4 upright in millimetres with a margin of 20
    // gives 297 - 20 = 277. setPageSize recalculates it when the orientation changes.
    pageBreakTrigger = pageSize.height - margin;
}

void SPdfGen::setDisplayMode(const SString& zoom, const SString& layout)
{
    if (zoom == "fullpage" || zoom == "fullwidth" || zoom == "real" || zoom == "default")
        zoomMode = zoom;
    else if (zoom == "zoom")
        zoomMode = layout;
    else
        errorBox("Unbekannter Zoommodus: ", zoom);

    if (layout == "single" || layout == "continuous" || layout == "two" || layout == "default")
        layoutMode = layout;
    else if (zoom != "zoom")
        errorBox("Unbekannter Darstellmodus: ", layout);
}

void SPdfGen::setCompression(int flag) { compress = flag != 0 ? 1 : 0; }

// ---- pages ----------------------------------------------------------------------------------------

void SPdfGen::addPage(const SString& orientation)
{
    // Before init there is no header to build on; after close the document is complete.
    if (state == 0 || state == 3)
        return;
    // The drawing state is copied before anything else, since footer, beginPage and header can all
    // change it, and text running over a page break must continue with the same look.
    SString family = fontFamily;
    SString style = fontStyle;
    if (underline)
        style += "U";
    float size = fontSizePt;
    float lw = lineWidth;
    SString dc = drawColor;
    SString fc = fillColor;
    SString tc = textColor;
    int cf = colorFlag;

    // The footer must run while the old page is still open, so that its output lands there. The
    // very first page has no predecessor and skips this.
    if (page > 0) {
        inFooter = 1;
        footer();
        inFooter = 0;
        endPage();
    }
    beginPage(orientation);

    // A content stream starts with PDF's default graphics state and inherits nothing from the page
    // before, so cap style, line width, font and colours are stated anew.
    out("2 J");
    lineWidth = lw;
    out(number(lw * scale, 2) + " w");
    if (!family.isEmpty())
        setFont(family, style, size);
    drawColor = dc;
    // Black is the default of a new page and needs no operator.
    if (dc != "0 G")
        out(dc);
    fillColor = fc;
    if (fc != "0 g")
        out(fc);
    textColor = tc;
    colorFlag = cf;

    header();
    // header may have left other settings behind. Only those that differ are written again, which
    // keeps unneeded operators out of the page.
    if (lineWidth != lw) {
        lineWidth = lw;
        out(number(lw * scale, 2) + " w");
    }
    // Underline is held apart from fontStyle, so it is joined on again before comparing with the
    // saved style.
    if (!family.isEmpty() && (fontFamily != family || fontStyle + (underline ? "U" : "") != style || fontSizePt != size))
        setFont(family, style, size);
    if (drawColor != dc) {
        drawColor = dc;
        out(dc);
    }
    if (fillColor != fc) {
        fillColor = fc;
        out(fc);
    }
    textColor = tc;
    colorFlag = cf;
}

void SPdfGen::beginPage(const SString& orientation)
{
    ++page;
    pages.add(SString());
    orientationChanges.add(0);
    // From here on out writes into the page just added.
    state = 2;
    x = leftMargin;
    y = topMargin;
    lastHeight = 0;
    // Forgets the font of the previous page; addPage selects it again from its own copy.
    fontFamily.clear();

    SString code = defaultOrientation;
    if (!orientation.isEmpty()) {
        code = orientationCode(orientation);
        if (code.isEmpty()) {
            errorBox("Unbekannte Seitenausrichtung: ", orientation);
            code = defaultOrientation;
        }
    }
    // Two separate questions: the flag records a difference from the default, used when the file
    // is written, while the resize depends on the page before. With default "P" and a landscape
    // page 1, an upright page 2 gets no flag but still has to be resized back.
    if (code != defaultOrientation)
        orientationChanges[page] = 1;
    if (code != currentOrientation)
        setPageSize(code);
}

void SPdfGen::setPageSize(const SString& orientation)
{
    if (orientation == "P") {
        pageSizePt.set(formatSizePt.width, formatSizePt.height);
        pageSize.set(formatSize.width, formatSize.height);
    } else {
        pageSizePt.set(formatSizePt.height, formatSizePt.width);
        pageSize.set(formatSize.height, formatSize.width);
    }
    pageBreakTrigger = pageSize.height - bottomMargin;
    currentOrientation = orientation;
}

// Leaves the page's text in place; later output goes to the file buffer again.
void SPdfGen::endPage() { state = 1; }

void SPdfGen::close()
{
    if (state == 0 || state == 3)
        return;
    // A document without pages gets an empty one, so the catalog's reference to object 3 has a
    // target.
    if (page == 0)
        addPage("");
    // addPage writes the footer of a page only when the next one starts, so the last page gets its
    // footer here.
    inFooter = 1;
    footer();
    inFooter = 0;
    endPage();
    endDocument();
}

bool SPdfGen::output(const SString& fileName, int keepInMemory)
{
    // A document already closed is not built again, so a second call can write the same buffer
    // under another name.
    if (state < 3)
        close();
    // A non-zero keepInMemory wins over a file name: the document is finished but not written to
    // disk.
    if (fileName.isEmpty() || keepInMemory != 0)
        return true;
    SString error;
    if (SFile::writeAllBytes(fileName, buffer, &error))
        return true;
    SString message;
    message.append("Datei konnte nicht erstellt werden: ");
    message.append(fileName);
    message.append("\n");
    message.append(error);
    SError::instance().messageBox(message, 0, "Fehler !", MB_ICONERROR);
    return false;
}

// ---- building blocks ------------------------------------------------------------------------------

void SPdfGen::out(const SString& text, int skipWhenCapturing)
{
    // Capture comes before the state, so captured operators reach neither page nor file. Text
    // passed with skipWhenCapturing set to 1 is dropped in that mode.
    if (capture) {
        if (skipWhenCapturing == 1)
            return;
        captured.append(text);
        captured += '\n';
    } else if (state == 2) {
        SString& content = pages.getAt(page);
        content.append(text);
        content += '\n';
    } else {
        buffer.append(text);
        buffer += uint8_t('\n');
    }
}

void SPdfGen::draw(const SString& text, int skipWhenCapturing)
{
    // Drawing without an open page is discarded; passed to out it would land in the file buffer
    // between the objects.
    if (!capture && state != 2)
        return;
    out(text, skipWhenCapturing);
}

void SPdfGen::newObject()
{
    ++objectCount;
    while (offsets.getCount() <= objectCount)
        offsets.add(0);
    // Taken before the "obj" line is written, because the cross-reference table must point at the
    // start of that line.
    offsets[objectCount] = buffer.getSize();
    out(decimal(objectCount) + " 0 obj");
}

void SPdfGen::writeStream(const SString& text)
{
    out("stream");
    // The line end that out adds is not part of the length announced by the caller; PDF allows one
    // before "endstream".
    out(text);
    out("endstream");
}

void SPdfGen::writeStream(const SMem& bytes)
{
    out("stream");
    // Compressed bytes bypass out, which works on text. The line end before "endstream" is
    // therefore written by hand.
    buffer.append(bytes);
    out("\nendstream");
}

SString SPdfGen::escapeText(const SString& s)
{
    SString result;
    result.append(s);
    // Backslashes must be doubled first; done last, this would also double the ones added in front
    // of the brackets. "a)" becomes "a\)".
    result.replace(SString("\\"), SString("\\\\"));
    result.replace(SString(")"), SString("\\)"));
    result.replace(SString("("), SString("\\("));
    return result;
}

SString SPdfGen::textString(const SString& s)
{
    SString result;
    result.append("(");
    result.append(escapeText(s));
    result.append(")");
    return result;
}

// ---- the finished document ------------------------------------------------------------------------

void SPdfGen::endDocument()
{
    // The file structure always goes into the buffer, also when capture mode was left on.
    unsigned char wasCapturing = capture;
    capture = 0;
    // The pages come first because links and the page tree expect page n at object 2n + 1. The
    // catalog must be the last object and the info the one before it, since the trailer refers to
    // them by the final count.
    writePages();
    writeResources();
    writeInfo();
    writeCatalog();

    // Read before the keyword is written, as startxref has to give the table's own position.
    int xrefPosition = buffer.getSize();
    out("xref");
    // One more than the count, for the obligatory free entry of object 0.
    out("0 " + decimal(objectCount + 1));
    out("0000000000 65535 f ");
    for (int i = 1; i <= objectCount; ++i) {
        SString entry;
        // Each entry must be exactly 20 bytes: 19 characters with the trailing blank, plus the
        // line end from out.
        entry.format("%010d 00000 n ", offsets[i]);
        out(entry);
    }
    out("trailer");
    out("<<");
    out("/Size " + decimal(objectCount + 1));
    out("/Root " + decimal(objectCount) + " 0 R");
    out("/Info " + decimal(objectCount - 1) + " 0 R");
    out(">>");
    out("startxref");
    out(decimal(xrefPosition));
    out("%%EOF");
    state = 3;
    capture = wasCapturing;
}

void SPdfGen::writePages()
{
    int count = page;
    // Replaced only now, when the total is known, and before the contents are measured or
    // compressed. In a document of three pages "{nb}" becomes "3".
    if (!pageCountAlias.isEmpty())
        for (int n = 1; n <= count; ++n)
            pages.getAt(n).replace(pageCountAlias, decimal(count));

    float w = formatSizePt.width;
    float h = formatSizePt.height;
    if (defaultOrientation != "P")
        std::swap(w, h);

    for (int n = 1; n <= count; ++n) {
        newObject();
        out("<</Type /Page");
        out("/Parent 1 0 R");
        // Only pages turned against the default carry their own box, with the sides swapped; the
        // others inherit the one of the page tree.
        if (orientationChanges[n] == 1)
            out("/MediaBox [0 0 " + number(h, 2) + " " + number(w, 2) + "]");
        out("/Resources 2 0 R");
        SString annots = pageAnnotations(n, w, h);
        if (!annots.isEmpty())
            out(annots);
        // Refers to the content object before it exists. It gets the very next number, so no other
        // object may be started in between: page 1 is object 3 and its content object 4.
        out("/Contents " + decimal(objectCount + 1) + " 0 R>>");
        out("endobj");

        const SString& content = pages.getAt(n);
        newObject();
        if (compress) {
            // The content is compressed as announced, after the page count was filled in.
            uLongf size = compressBound(uLong(content.getLength()));
            // compressBound gives the worst case, so the output fits. compress2 then replaces size
            // with the real length, to which the block is cut below.
            SMem packed{uint32_t(size)};
            int rc = compress2(packed.getBuffer(), &size, reinterpret_cast<const Bytef*>(content.getBuffer()),
                               uLong(content.getLength()), Z_DEFAULT_COMPRESSION);
            // If compression fails, control falls through and the content is written uncompressed.
            if (rc == Z_OK) {
                packed.setSize(uint32_t(size));
                out("<</Filter /FlateDecode /Length " + decimal(packed.getSize()) + ">>");
                writeStream(packed);
                out("endobj");
                continue;
            }
        }
        out("<</Length " + decimal(content.getLength()) + ">>");
        writeStream(content);
        out("endobj");
    }

    // Uses the reserved number 1, so the offset is recorded by hand instead of through newObject.
    offsets[1] = buffer.getSize();
    out("1 0 obj");
    out("<</Type /Pages");
    SString kids;
    kids.append("/Kids [");
    for (int i = 0; i < count; ++i)
        kids.append(decimal(2 * i + 3) + " 0 R ");
    kids.append("]");
    out(kids);
    out("/Count " + decimal(count));
    out("/MediaBox [0 0 " + number(w, 2) + " " + number(h, 2) + "]");
    out(">>");
    out("endobj");
}

SString SPdfGen::pageAnnotations(int n, float w, float h)
{
    SPdfPageLinkList onPage;
    if (!pageLinks.getByPage(n, onPage))
        return SString();
    SString annots;
    annots.append("/Annots [");
    for (int i = 0; i < onPage.getCount(); ++i) {
        const SPdfPageLink* area = onPage.getAt(i);
        SString annot;
        annot.append("<</Type /Annot /Subtype /Link /Rect [");
        // PDF's y grows upwards, so y is the upper edge and y less the height the lower one.
        annot.append(number(area->x, 2) + " " + number(area->y, 2) + " " + number(area->x + area->width, 2) + " " +
                     number(area->y - area->height, 2));
        annot.append("] /Border [0 0 0] ");
        // A link text that is a number is an index into links; other text is written as a URI.
        if (!isLinkNumber(area->link)) {
            annot.append("/A <</S /URI /URI " + textString(area->link) + ">>>>");
        } else {
            // An internal target must name a link whose page exists; otherwise the area is
            // left out rather than pointing at an object that is no page.
            int index = area->link.toInt();
            if (index < 0 || index >= links.getCount())
                continue;
            const SPdfLink* target = links.getAt(index);
            if (target->page < 1 || target->page > page)
                continue;
            // The target's own height is needed: a page turned against the default is as high as
            // the default is wide.
            float height = orientationChanges[target->page] == 1 ? w : h;
            // Converts a distance from the top into PDF's distance from the bottom: y = 10 mm on
            // upright A4 gives 841.89 - 28.35 = 813.54.
            annot.append("/Dest [" + decimal(2 * target->page + 1) + " 0 R /XYZ 0 " +
                         number(height - target->y * scale, 2) + " null]>>");
        }
        annots.append(annot);
    }
    annots.append("]");
    return annots;
}

void SPdfGen::writeResources()
{
    // Fonts and images are written before the dictionary, which lists their object numbers.
    writeFonts();
    writeImages();

    offsets[2] = buffer.getSize();
    out("2 0 obj");
    out("<</ProcSet [/PDF /Text /ImageB /ImageC /ImageI]");
    out("/Font <<");
    // Font names count from 1, image names from 0; the page contents must use the same names.
    for (int i = 0; i < fonts.getCount(); ++i)
        out("/F" + decimal(i + 1) + " " + decimal(fonts.getAt(i)->objectNumber) + " 0 R");
    out(">>");
    if (images.getCount() > 0) {
        out("/XObject <<");
        for (int i = 0; i < images.getCount(); ++i)
            out("/I" + decimal(i) + " " + decimal(images.getAt(i)->objectNumber) + " 0 R");
        out(">>");
    }
    out(">>");
    out("endobj");
}

void SPdfGen::writeInfo()
{
    newObject();
    out("<<");
    out("/Producer " + textString(kProducer));
    struct Entry {
        const char* key;
        // References to the members, so the strings are not copied; the table lives only within
        // this call.
        const SString& value;
    };
    const Entry entries[] = {
        {"/Title ", title}, {"/Subject ", subject}, {"/Author ", author}, {"/Keywords ", keywords}, {"/Creator ", creator},
    };
    // Empty fields are left out instead of being written as empty strings.
    for (const Entry& e : entries)
        if (!e.value.isEmpty())
            out(e.key + textString(e.value));
    out("/CreationDate " + textString("D:" + STime().format("%Y%m%d")));
    out(">>");
    out("endobj");
}

void SPdfGen::writeCatalog()
{
    newObject();
    out("<<");
    out("/Type /Catalog");
    out("/Pages 1 0 R");
    if (zoomMode == "fullpage") {
        // Object 3 is the first page, which close ensures exists.
        out("/OpenAction [3 0 R /Fit]");
    } else if (zoomMode == "fullwidth") {
        out("/OpenAction [3 0 R /FitH null]");
    } else if (zoomMode == "real") {
        out("/OpenAction [3 0 R /XYZ null null 1]");
    } else if (zoomMode != "default" && zoomMode.toInt() > 0) {
        // A percentage: 50 is a zoom factor of 0.50.
        out("/OpenAction [3 0 R /XYZ null null " + number(zoomMode.toInt() / 100.0, 2) + "]");
    }
    // "default" matches none of these, which leaves the layout to the viewer.
    if (layoutMode == "single")
        out("/PageLayout /SinglePage");
    else if (layoutMode == "continuous")
        out("/PageLayout /OneColumn");
    else if (layoutMode == "two")
        out("/PageLayout /TwoColumnLeft");
    out(">>");
    out("endobj");
}
