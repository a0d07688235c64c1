#pragma once
// SPdfGen: writes one PDF 1.3 document into memory and, on request, into a file. It keeps
// the whole document state (pages, objects, fonts, images, links, the graphics state) and
// the drawing operations that turn shapes and colours into content operators.
//
// Lengths are user units (pt, mm, cm or in), measured from the top left corner of the page;
// scale converts them to points. Numbers are always written with "." whatever the process
// locale.

#include "SMapStringToString.h"
#include "SMem.h"
#include "SNumList.h"
#include "SPdfLists.h"
#include "SPdfRecords.h"
#include "SSize.h"
#include "SString.h"
#include "SStringList.h"
#include "WinTypes.h"

// Page margins for init, in user units; 0 means the default (the defaults are written back).
struct SPdfMargins {
    float autoBreak = 0;
    float left = 0;
    float top = 0;
    float right = 0;
};

class SPdfGen {
public:
    SPdfGen();
    SPdfGen(const SPdfGen&) = delete;
    SPdfGen& operator=(const SPdfGen&) = delete;
    virtual const char* getClassName() const { return "SPdfGen"; }
    static const char* getClassNameStatic() { return "SPdfGen"; }
    virtual ~SPdfGen();

    // ---- document -------------------------------------------------------------------------
    // orientation "P"/"portrait"/"L"/"landscape", format "A3" "A4" "A5" "Letter" "Legal",
    // unit "pt" "mm" "cm" "in". An unknown value shows a box and keeps the previous one
    // (before the first init: portrait, A4, millimetres).
    void init(const SString& orientation = "P", const SString& format = "A4", const SString& unit = "mm",
              SPdfMargins* margins = nullptr);
    void setMargins(float left, float top, float right = -1);
    void setLeftMargin(float margin);
    void setTopMargin(float margin);
    void setRightMargin(float margin);
    void setAutoPageBreak(int flag, float margin = 0);
    // zoom "fullpage", "fullwidth", "real", "default", or "zoom" with the percentage as layout;
    // layout "single", "continuous", "two", "default".
    void setDisplayMode(const SString& zoom, const SString& layout = "continuous");
    void setCompression(int flag);
    void setTitle(const SString& text) { title = text; }
    void setSubject(const SString& text) { subject = text; }
    void setAuthor(const SString& text) { author = text; }
    void setKeywords(const SString& text) { keywords = text; }
    void setCreator(const SString& text) { creator = text; }
    void setPageCountAlias(const SString& text) { pageCountAlias = text; }

    // Ends the current page and begins the next; an empty orientation means the default.
    void addPage(const SString& orientation = "");
    // Finishes the document; a second call does nothing.
    void close();
    // Closes the document when needed; with a name and keepInMemory 0 writes the file.
    // False when the file could not be written (after the box).
    bool output(const SString& fileName, int keepInMemory = 0);

    // ---- building blocks ----------------------------------------------------------------------
    // One line: into captured (dropped when skipWhenCapturing is 1), the open page or the buffer.
    void out(const SString& text, int skipWhenCapturing = 0);
    void newObject();
    void writeStream(const SString& text);
    void writeStream(const SMem& bytes);
    static SString escapeText(const SString& s);
    static SString textString(const SString& s);
    // value with the given number of decimals, "." as decimal point in every locale.
    static SString number(double value, int decimals);

    // Called at the top and at the bottom of every page; they draw nothing.
    void header() {}
    void footer() {}

    // ---- colours and line -------------------------------------------------------------------
    void setDrawColor(int r, int g = -1, int b = -1);
    void setFillColor(int r, int g = -1, int b = -1);
    void setTextColor(int r, int g = -1, int b = -1);
    void setLineWidth(float width);
    void setLineWidth(int width) { setLineWidth(float(width)); }
    void setLineStyle(float width, const SString& cap, const SString& join, const SString& dash, float phase,
                      int color);
    void setLineStyle(const SPdfLineStyle& style);

    // ---- paths and shapes (style "F" fills, "FD"/"DF" fills and strokes, else strokes) --------
    void moveTo(float x, float y);
    void lineTo(float x, float y, const SString& op = "");
    void curveTo(float x1, float y1, float x2, float y2, float x3, float y3, const SString& op = "");
    void line(float x1, float y1, float x2, float y2);
    void curve(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3,
               const SString& op = "S");
    void rect(float x, float y, float w, float h, const SString& style = "");
    void ellipse(float x, float y, float rx, float ry, const SString& style = "");
    // corners: four characters for top right, bottom right, bottom left, top left; "1" rounds.
    void roundedRect(float x, float y, float w, float h, float cornerWidth, float cornerHeight,
                     const SPdfLineStyle& lineStyle, const SString& corners, const SString& style,
                     int fillColor);
    void polygon(SPointFloatList& points, SPdfLineStyleList& lineStyles, const SString& style, int fillColor);
    // Angles in degrees, clockwise from the top; the arc runs from start to end.
    void sector(float x, float y, float rx, float ry, float startAngle, float endAngle);
    // Draws captured content scaled by sx, sy and moved by tx, ty.
    void placeContent(const SString& content, float sx, float sy, float tx, float ty);

    // ---- fonts and images -------------------------------------------------------------------------
    // Selects the current font; size 0 keeps the current size. Style letters "B", "I", "U".
    void setFont(const SString& family, const SString& style = "", float size = 0);
    void setFontSize(float size);
    // Registers a font from its metric file (default: family + style + ".php").
    void addFont(const SString& family, const SString& style = "", const SString& file = "");
    // Places an image; w or h 0 keeps the aspect ratio. type "jpg", "jpeg", "png", "bmp" or ""
    // (taken from the file name).
    void image(const SString& file, float x, float y, float w = 0, float h = 0, const SString& type = "",
               const SString& link = "");

    // ---- text and layout ----------------------------------------------------------------------
    // Text needs a font: without one, the operations show a box and write nothing.
    // Width of the text in the current font, user units.
    float getStringWidth(const SString& text);
    // Text with its baseline starting at (x, y).
    void text(float x, float y, const SString& text);
    // A cell at the current position. border "0" none, "1" frame, else the letters "L", "T",
    // "R", "B"; ln 0 to the right, 1 to the next line, 2 below; align "L", "C", "R";
    // w 0 reaches the right margin.
    void cell(float w, float h = 0, const SString& text = "", const SString& border = "0", int ln = 0,
              const SString& align = "", int fill = 0, const SString& link = "");
    // Text broken into lines of cells of width w (align "J" justifies); the number of lines.
    int multiCell(float w, float h, const SString& text, const SString& border = "0", const SString& align = "J",
                  int fill = 0);
    // Flowing text from the current position, lines h high.
    void write(float h, const SString& text, const SString& link = "");
    // Lines that multiCell would need for the text, at least 1.
    int countLines(const SString& text, float w);
    // To the left margin and down by h (0: the last cell's height).
    void newLine(float h = 0);
    float getX() const { return x; }
    // A negative value counts from the right edge.
    void setX(float value);
    float getY() const { return y; }
    // Also moves x to the left margin; a negative value counts from the bottom.
    void setY(float value);
    void setXY(float px, float py);
    float getFontSize() const { return fontSize; }
    float getLeftMargin() const { return leftMargin; }
    int getPage() const { return page; }
    float getPrintableWidth() const { return pageSize.width - rightMargin - leftMargin; }
    int acceptPageBreak() const { return autoPageBreak; }
    // A new page when h no longer fits above the page-break line.
    void checkPageBreak(float h);
    // One table row of framed multi-line cells, 5 units a line; missing texts stay empty.
    void row(SStringList& texts, SNumList& widths);
    // The texts as rows of columns cells each; a last shorter row is kept.
    void table(int columns, SStringList& texts, SNumList& widths);

    // ---- links ----------------------------------------------------------------------------------
    // A clickable area on the current page. A target of decimal digits (not 0) is the number
    // of an internal link (setLink); any other text is a web address.
    void link(float x, float y, float w, float h, const SString& target);
    // Where internal link number link points: y -1 is the current y, page -1 the current page.
    void setLink(int link, float y = -1, int page = -1);
    static bool isLinkNumber(const SString& target);

    // ---- metafile replay ----------------------------------------------------------------------
    // Replays the records of an enhanced metafile onto the current page: rectangles are
    // stroked, in the metafile's logical units taken as user units; every other record is
    // only logged. x, y, width and height give the bounding rectangle of the enumeration.
    void playMetaFile(HDC dc, HENHMETAFILE metafile, int x, int y, int width, int height);
    // The enumeration procedure (data: the SPdfGen); 1 for every record. A record shorter
    // than its fields is logged and skipped.
    static int doMetaRecord(HDC dc, HANDLETABLE* handles, const ENHMETARECORD* record, int handleCount,
                            LPARAM data);

    // ---- document and output -------------------------------------------------------------------
    int state = 0;   // 0 before init, 1 between pages, 2 page open, 3 closed
    int page = 0;
    SStringList pages;
    SNumList orientationChanges;
    int objectCount = 2;
    SNumList offsets;
    SMem buffer;
    unsigned char capture = 0;
    SString captured;
    int compress = 0;
    SString zoomMode;
    SString layoutMode;
    SString title;
    SString subject;
    SString author;
    SString keywords;
    SString creator;
    SString pageCountAlias;

    // ---- page geometry -------------------------------------------------------------------------
    float scale;
    SSizeFloat formatSizePt;
    SSizeFloat formatSize;
    SString defaultOrientation;
    SString currentOrientation;
    SSizeFloat pageSizePt;
    SSizeFloat pageSize;
    float leftMargin = 0;
    float topMargin = 0;
    float rightMargin = 0;
    float bottomMargin = 0;
    float cellMargin = 0;
    int autoPageBreak = 0;
    float pageBreakTrigger = 0;
    float x = 0;
    float y = 0;
    float lastHeight = 0;
    int inFooter = 0;

    // ---- graphics and text state ---------------------------------------------------------------
    float lineWidth = 0;
    SString drawColor;
    SString fillColor;
    SString textColor;
    int colorFlag = 0;
    float wordSpacing = 0;
    SString fontFamily;
    SString fontStyle;
    int underline = 0;
    float fontSizePt = 12;
    float fontSize = 0;
    int currentFont = -1;

    // ---- resources -------------------------------------------------------------------------------
    SPdfFontList fonts;
    SPdfFontFileList fontFiles;
    SPdfImageList images;
    SPdfLinkList links;
    SPdfPageLinkList pageLinks;
    SStringList diffs;   // encoding differences; entry i is written as encoding object i + 1
    SMapStringToString coreFonts;
    SString fontPath;

private:
    // True when a font is selected; otherwise the box naming the text.
    bool fontReady(const SString& text);
    int charWidth(char c);
    // "x y w h re f" under a text written at (x, y).
    SString underlineRect(float px, float py, const SString& text);
    // The line-breaking scan of multiCell (emit set) and countLines (emit clear).
    int breakLines(float w, float h, const SString& text, const SString& border, const SString& align, int fill,
                   bool emit);
    // A content line of a drawing operation: dropped when neither a page is open nor
    // capture mode is on, so that it never lands in the file structure.
    void draw(const SString& text, int skipWhenCapturing = 0);
    // "x y" of a point in user units as page coordinates in points.
    SString point(float px, float py) const;
    static SString paintOperator(const SString& style);
    // "P" or "L" for the accepted forms, "" for anything else.
    static SString orientationCode(const SString& orientation);
    void beginPage(const SString& orientation);
    void endPage();
    void endDocument();
    void writePages();
    void writeResources();
    void writeFonts();
    void writeImages();
    // Path of a font or metric file: under fontPath when set, else in the resources.
    SString fontFilePath(const SString& name) const;
    void writeInfo();
    void writeCatalog();
    SString pageAnnotations(int n, float defaultWidthPt, float defaultHeightPt);
    void setPageSize(const SString& orientation);
};
