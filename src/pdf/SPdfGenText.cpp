// Text and layout of SPdfGen: text, cells, multi-line cells, flowing text, the current
// position, page breaks, tables and links.
#include "SError.h"
#include "SPdfGen.h"

#include <algorithm>

namespace {

// Places text on the current page and moves the position x, y along with it. cell draws a single
// line and starts a new page when needed; multiCell, write and row break longer text and hand the
// lines to cell. multiCell and countLines share breakLines, so measuring and drawing break text at
// the same places, which row needs to fix its height before drawing. The methods share the
// selected font, the word spacing and the position, so a font must be set before text is drawn.
// Link areas are collected per page for later output.
int blanks(const SString& text)
{
    int n = 0;
    for (int i = 0; i < text.getLength(); ++i)
        if (text.charAt(i) == ' ')
            ++n;
    return n;
}

bool hasLetter(const SString& text, char letter) { return text.find(SString(letter)) >= 0; }

} // namespace

// Callers return without drawing when this fails, so code behind the check may use currentFont as
// an index.
bool SPdfGen::fontReady(const SString& text)
{
    if (currentFont >= 0 && currentFont < fonts.getCount())
        return true;
    SString message;
    message.append("No font set for the text: ");
    message.append(text);
    SError::instance().messageBox(message, 0, "Fehler !", MB_ICONERROR);
    return false;
}

int SPdfGen::charWidth(char c)
{
    // Stays 0 without a selected font, so measuring then yields no width instead of failing.
    int width = 0;
    if (currentFont >= 0 && currentFont < fonts.getCount())
        fonts.getAt(currentFont)->cw.lookup(SString(c), width);
    return width;
}

float SPdfGen::getStringWidth(const SString& text)
{
    long sum = 0;
    for (int i = 0; i < text.getLength(); ++i)
        sum += charWidth(text.charAt(i));
    // Character widths are in thousandths of the font size: a sum of 2500 at font size 4 is 10
    // units.
    return float(sum) * fontSize / 1000;
}

SString SPdfGen::underlineRect(float px, float py, const SString& text)
{
    // Reads the font without a check, so callers must have passed fontReady first.
    const SPdfFont* font = fonts.getAt(currentFont);
    float up = float(font->up.toDouble());
    float ut = float(font->ut.toDouble());
    // Justified lines stretch their blanks by wordSpacing, and the line has to cover that extra
    // width too.
    float w = getStringWidth(text) + wordSpacing * float(blanks(text));
    return number(px * scale, 2) + " " + number((pageSize.height - (py - up / 1000 * fontSize)) * scale, 2) + " " +
           number(w * scale, 2) + " " + number(-ut / 1000 * fontSizePt, 2) + " re f";
}

// ---- text -----------------------------------------------------------------------------------------

void SPdfGen::text(float px, float py, const SString& txt)
{
    if (!fontReady(txt))
        return;
    SString s = "BT " + point(px, py) + " Td " + textString(txt) + " Tj ET";
    if (underline && !txt.isEmpty())
        s.append(" " + underlineRect(px, py, txt));
    // PDF paints text with the fill colour. The q and Q pair limits the text colour to this text
    // and its underline, so later filled shapes keep theirs.
    if (colorFlag)
        s = "q " + textColor + " " + s + " Q";
    draw(s, 1);
}

void SPdfGen::cell(float w, float h, const SString& txt, const SString& border, int ln, const SString& align,
                   int fill, const SString& target)
{
    if (!txt.isEmpty() && !fontReady(txt))
        return;
    // The footer lies below the trigger, so it must not start a page itself. acceptPageBreak is
    // asked only when a break is really due.
    if (y + h > pageBreakTrigger && !inFooter && acceptPageBreak()) {
        float keptX = x;
        float spacing = wordSpacing;
        // Word spacing is switched off before the page changes and set again afterwards, because
        // the content of a new page starts without it.
        if (spacing > 0) {
            wordSpacing = 0;
            draw("0 Tw", 1);
        }
        addPage(currentOrientation);
        // The cell keeps its column on the new page; only y comes from the page change.
        x = keptX;
        if (spacing > 0) {
            wordSpacing = spacing;
            draw(number(spacing * scale, 3) + " Tw", 1);
        }
    }
    // Width 0 reaches from the current x to the right margin.
    if (w == 0)
        w = pageSize.width - rightMargin - x;

    SString s;
    if (fill == 1 || border == "1") {
        // One rectangle serves both purposes: "B" fills and strokes, "f" only fills, "S" only
        // strokes.
        const char* op = fill == 1 ? (border == "1" ? "B" : "f") : "S";
        s.append(point(x, y) + " " + number(w * scale, 2) + " " + number(-h * scale, 2) + " re " + op + " ");
    }
    // A border of "0" or "" contains none of the four letters, so no edge is drawn.
    if (border != "1") {
        auto edge = [&](char letter, float x1, float y1, float x2, float y2) {
            if (hasLetter(border, letter))
                s.append(point(x1, y1) + " m " + point(x2, y2) + " l S ");
        };
        edge('L', x, y, x, y + h);
        edge('T', x, y, x + w, y);
        edge('R', x + w, y, x + w, y + h);
        edge('B', x, y + h, x + w, y + h);
    }
    if (!txt.isEmpty()) {
        float textWidth = getStringWidth(txt);
        float dx = cellMargin;
        // Other values, "J" among them, stay left-aligned. With width 40, text width 10 and margin
        // 1, "R" starts at 29 and "C" at 15.
        if (align == "R")
            dx = w - cellMargin - textWidth;
        else if (align == "C")
            dx = (w - textWidth) / 2;
        // Centres the text by eye, as the baseline sits below the middle: y 10, h 10 and font size
        // 4 give 16.2.
        float baseline = y + 0.5f * h + 0.3f * fontSize;
        if (colorFlag)
            s.append("q " + textColor + " ");
        s.append("BT " + point(x + dx, baseline) + " Td " + textString(txt) + " Tj ET");
        if (underline)
            s.append(" " + underlineRect(x + dx, baseline, txt));
        if (colorFlag)
            s.append(" Q");
        // The link covers the text only, not the whole cell: one font size high, around the cell's
        // middle.
        if (!target.isEmpty())
            link(x + dx, y + 0.5f * h - 0.5f * fontSize, textWidth, fontSize, target);
    }
    if (!s.isEmpty())
        draw(s, 1);
    // newLine uses this height when it is called with 0.
    lastHeight = h;
    // 0 continues to the right, 1 goes to the left margin of the next line, and other positive
    // values go straight below with x kept.
    if (ln > 0) {
        y += h;
        if (ln == 1)
            x = leftMargin;
    } else {
        x += w;
    }
}

int SPdfGen::multiCell(float w, float h, const SString& txt, const SString& border, const SString& align, int fill)
{
    if (!txt.isEmpty() && !fontReady(txt))
        return 0;
    return breakLines(w, h, txt, border, align, fill, true);
}

int SPdfGen::countLines(const SString& txt, float w)
{
    // Nothing is drawn and the position stays. Empty text counts as one line, so a table row keeps
    // a height.
    return std::max(1, breakLines(w, 0, txt, "0", "", 0, false));
}

int SPdfGen::breakLines(float w, float h, const SString& txt, const SString& border, const SString& align, int fill,
                        bool emit)
{
    if (w == 0)
        w = pageSize.width - rightMargin - x;
    bool measured = currentFont >= 0 && fontSize > 0;
    // The usable width in character units, which saves converting each sum: w 42, margin 1 and
    // font size 4 give 10000. Without a font, only line breaks in the text split it.
    float wmax = measured ? (w - 2 * cellMargin) * 1000 / fontSize : 0;
    SString s;
    s.append(txt);
    s.replace(SString("\r"), SString(""));
    int nb = s.getLength();
    // One closing line break is ignored, so it adds no empty line at the end.
    if (nb > 0 && s.charAt(nb - 1) == '\n')
        --nb;

    // The border of the first line, of the later lines, and the letters of the last one.
    SString first = "0";
    SString later;
    bool framed = !border.isEmpty() && border != "0";
    if (border == "1") {
        first = "LRT";
        later = "LR";
    } else if (framed) {
        if (hasLetter(border, 'L'))
            later.append("L");
        if (hasLetter(border, 'R'))
            later.append("R");
        // The top edge belongs to the first line and the bottom edge to the last: "LTB" gives
        // "LT", then "L", and finally "LB".
        first = hasLetter(border, 'T') ? later + "T" : later;
    }
    SString b = first;

    auto resetSpacing = [&]() {
        if (emit && wordSpacing > 0) {
            wordSpacing = 0;
            draw("0 Tw");
        }
    };
    int lines = 0;
    auto emitLine = [&](int from, int count) {
        ++lines;
        if (emit)
            cell(w, h, s.mid(from, count), b, 2, align, fill);
        // From the second line on the top edge is gone.
        if (framed && lines == 1)
            b = later;
    };

    // sep is the last blank of the current line, or -1. j is where the line starts, l its width so
    // far, and ns its number of blanks.
    int sep = -1;
    int i = 0;
    int j = 0;
    long l = 0;
    long widthToSep = 0;
    int ns = 0;
    while (i < nb) {
        char c = s.charAt(i);
        if (c == '\n') {
            resetSpacing();
            emitLine(j, i - j);
            ++i;
            sep = -1;
            j = i;
            l = 0;
            ns = 0;
            continue;
        }
        if (c == ' ') {
            sep = i;
            // Taken before the blank is added, so a line broken here is measured without it.
            widthToSep = l;
            ++ns;
        }
        l += charWidth(c);
        if (measured && float(l) > wmax) {
            if (sep == -1) {
                // A character wider than the whole line is still taken, otherwise the loop would
                // never move on.
                if (i == j)
                    ++i;
                resetSpacing();
                emitLine(j, i - j);
            } else {
                if (emit && align == "J") {
                    // The blank at the break is not printed, hence ns - 1 gaps. With wmax 10000,
                    // width 9000, font size 4 and three blanks, each gap grows by 2 units.
                    wordSpacing = ns > 1 ? (wmax - float(widthToSep)) / 1000 * fontSize / float(ns - 1) : 0;
                    draw(number(wordSpacing * scale, 3) + " Tw");
                }
                emitLine(j, sep - j);
                // Goes back to just behind the blank; the characters after it are measured again
                // for the next line.
                i = sep + 1;
            }
            sep = -1;
            j = i;
            l = 0;
            ns = 0;
        } else {
            ++i;
        }
    }
    // The last line of a paragraph is not stretched.
    resetSpacing();
    if (border == "1" || (framed && hasLetter(border, 'B')))
        b.append("B");
    emitLine(j, i - j);
    if (emit)
        x = leftMargin;
    // Empty text still draws one empty cell but is reported as 0 lines.
    return nb == 0 ? 0 : lines;
}

void SPdfGen::write(float h, const SString& txt, const SString& target)
{
    if (!fontReady(txt))
        return;
    // The first line gets only the space left behind earlier text; later ones use the full width
    // between the margins.
    float w = pageSize.width - rightMargin - x;
    float wmax = (w - 2 * cellMargin) * 1000 / fontSize;
    auto fullWidth = [&]() {
        x = leftMargin;
        w = pageSize.width - rightMargin - x;
        wmax = (w - 2 * cellMargin) * 1000 / fontSize;
    };
    SString s;
    s.append(txt);
    s.replace(SString("\r"), SString(""));
    int nb = s.getLength();
    int sep = -1;
    int i = 0;
    int j = 0;
    long l = 0;
    int lines = 1;
    // A line is written: the next starts at i, and from the second on at the left margin.
    auto nextLine = [&]() {
        sep = -1;
        j = i;
        l = 0;
        if (lines == 1)
            fullWidth();
        ++lines;
    };
    while (i < nb) {
        char c = s.charAt(i);
        if (c == '\n') {
            cell(w, h, s.mid(j, i - j), "0", 2, "", 0, target);
            ++i;
            nextLine();
            continue;
        }
        if (c == ' ')
            sep = i;
        l += charWidth(c);
        if (float(l) > wmax) {
            if (sep == -1) {
                if (x > leftMargin) {
                    // The word does not fit behind earlier text: it starts the next line.
                    fullWidth();
                    y += h;
                    // The character at i is already counted in l and j still marks the start of
                    // the word, so only i moves on. Raising lines keeps nextLine from setting the
                    // full width again.
                    ++i;
                    ++lines;
                    continue;
                }
                if (i == j)
                    ++i;
                cell(w, h, s.mid(j, i - j), "0", 2, "", 0, target);
            } else {
                cell(w, h, s.mid(j, sep - j), "0", 2, "", 0, target);
                i = sep + 1;
            }
            nextLine();
        } else {
            ++i;
        }
    }
    // The rest gets a cell as wide as its text and stays on the line, so a following write
    // continues right behind it.
    if (i != j)
        cell(float(l) * fontSize / 1000, h, s.mid(j), "0", 0, "", 0, target);
}

// ---- position and page breaks ------------------------------------------------------------------

void SPdfGen::newLine(float h)
{
    x = leftMargin;
    y += h == 0 ? lastHeight : h;
}

// Negative values count from the right edge: -10 on a page 210 wide is 200.
void SPdfGen::setX(float value) { x = value >= 0 ? value : pageSize.width + value; }

void SPdfGen::setY(float value)
{
    x = leftMargin;
    y = value >= 0 ? value : pageSize.height + value;
}

void SPdfGen::setXY(float px, float py)
{
    // setY returns x to the left margin, so it must run before setX.
    setY(py);
    setX(px);
}

void SPdfGen::checkPageBreak(float h)
{
    if (y + h > pageBreakTrigger)
        addPage(currentOrientation);
}

// ---- tables ---------------------------------------------------------------------------------------

void SPdfGen::row(SStringList& texts, SNumList& widths)
{
    const float lineHeight = 5;
    int columns = widths.getCount();
    // Missing texts count as empty, so a short list still gives a full row of boxes.
    auto textAt = [&](int i) { return i < texts.getCount() ? texts.getAt(i) : SString(); };
    int lines = 1;
    for (int i = 0; i < columns; ++i) {
        SString t = textAt(i);
        if (!t.isEmpty() && !fontReady(t))
            return;
        // The column with the most lines sets the height for all: 1, 3 and 2 lines give 15 units.
        lines = std::max(lines, countLines(t, float(widths.getAt(i))));
    }
    float height = lineHeight * float(lines);
    // Breaks before the first box, so the row starts on the new page as a whole instead of
    // splitting between columns.
    checkPageBreak(height);
    for (int i = 0; i < columns; ++i) {
        float w = float(widths.getAt(i));
        float left = x;
        float top = y;
        rect(left, top, w, height, "");
        multiCell(w, lineHeight, textAt(i), "0", "L", 0);
        // multiCell ends at the left margin below its text, so the position is set to the top of
        // the next column.
        setXY(left + w, top);
    }
    newLine(height);
}

void SPdfGen::table(int columns, SStringList& texts, SNumList& widths)
{
    if (columns <= 0)
        return;
    // Seven texts in three columns give three rows, the last with one text. row draws one box per
    // width, so widths should have as many entries as columns.
    for (int start = 0; start < texts.getCount(); start += columns) {
        SStringList group;
        for (int i = start; i < std::min(start + columns, texts.getCount()); ++i)
            group.add(texts.getAt(i));
        row(group, widths);
    }
}

// ---- links ----------------------------------------------------------------------------------------

bool SPdfGen::isLinkNumber(const SString& target)
{
    if (target.isEmpty())
        return false;
    for (int i = 0; i < target.getLength(); ++i)
        if (target.charAt(i) < '0' || target.charAt(i) > '9')
            return false;
    // Zero is not a link number, so "0" is refused although it is all digits.
    return target.toInt() != 0;
}

void SPdfGen::link(float px, float py, float w, float h, const SString& target)
{
    // Stored in points with y counted from the bottom of the page, as PDF expects; py is the top
    // edge of the area.
    pageLinks.add(px * scale, pageSizePt.height - py * scale, w * scale, h * scale, target, page);
}

void SPdfGen::setLink(int number, float py, int onPage)
{
    if (number < 0)
        return;
    // Fills the list up to the requested number: number 3 on an empty list creates four entries.
    while (links.getCount() <= number)
        links.addNew();
    SPdfLink* target = links.getAt(number);
    // -1 stands for the current position or the current page.
    target->y = py == -1 ? y : py;
    target->page = onPage == -1 ? page : onPage;
}
