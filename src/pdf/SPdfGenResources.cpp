// Fonts and images of SPdfGen: selection, registration, placing, and their PDF objects.
#include "SError.h"
#include "SFile.h"
#include "SFileFind.h"
#include "SPdfGen.h"
#include "SResources.h"

namespace {

// Registers fonts and images while pages are being drawn and writes their PDF objects afterwards.
// setFont and addFont fill the font list, and addFont also collects encoding differences and font
// files so that fonts can share them; image fills the image list and places the picture on the
// page. Page content refers to these entries by list position, as /F and /I names. writeFonts and
// writeImages later turn the lists into numbered objects, and their order matters because
// references are computed from objectCount. Problems with a font or file are reported in a message
// box.
SString decimal(int value) { return SString::formatNumber(value); }

void errorBox(const SString& text)
{
    SError::instance().messageBox(text, 0, "Fehler !", MB_ICONERROR);
}

SString joined(const char* text, const SString& value)
{
    SString s;
    s.append(text);
    s.append(value);
    return s;
}

// Family lower-cased, style upper-cased without "U", "IB" written "BI".
void normalise(SString& family, SString& style, int* underline)
{
    family.toLower();
    style.toUpper();
    if (underline)
        *underline = style.find("U") >= 0 ? 1 : 0;
    style.replace(SString("U"), SString(""));
    if (style == "IB")
        style = "BI";
}

// The width list of a core font's metric file: the value of its "$cw" statement as an
// array text, "" when the file is missing or has none.
SString coreWidths(const SString& path)
{
    SString text = SFile::readAllText(path);
    for (const char* gone : {"<?php", "?>", "\r"})
        text.replace(SString(gone), SString(""));
    text.trimRight();
    text.trimLeft();
    if (text.isEmpty())
        return SString();
    // The trimming removed the final line break, so one is put back; otherwise the last statement
    // would not end in ";\n" like the others.
    text.append("\n");
    while (!text.isEmpty()) {
        SString statement = text.splitOff(";\n");
        int at = statement.find("=");
        // Pieces without "=" are not assignments. The loop relies on splitOff shortening the text,
        // so skipping a piece still makes progress.
        if (at < 0)
            continue;
        SString name = statement.left(at);
        name.replace(SString("$"), SString(""));
        name.trim();
        if (name != "cw")
            continue;
        SString value = statement.mid(at + 1);
        value.replace(SString("array("), SString(""));
        // Drops the closing parenthesis of the array and ends the last entry with a comma like the
        // others: "array(1=>5,2=>6)" becomes "1=>5,2=>6,".
        if (value.getLength() > 0)
            value.setLength(value.getLength() - 1);
        value.append(",");
        return value;
    }
    return SString();
}

} // namespace

SString SPdfGen::fontFilePath(const SString& name) const
{
    // The name is appended directly, so fontPath has to end with its own separator. An empty
    // result means there is no place to look, and callers test for it.
    if (!fontPath.isEmpty())
        return fontPath + name;
    SResources& resources = SResources::instance();
    return resources.isInitialised() ? resources.getFile(name) : SString();
}

// ---- fonts ------------------------------------------------------------------------------------

void SPdfGen::setFont(const SString& familyIn, const SString& styleIn, float size)
{
    SString family;
    family.append(familyIn);
    SString style;
    style.append(styleIn);
    family.toLower();
    // An empty family keeps the current one, just as size 0 further down keeps the current size.
    if (family.isEmpty())
        family = fontFamily;
    // These two families are looked up without a style, so bold or italic requests for them are
    // dropped, and so is an underline.
    if (family == "symbol" || family == "zapfdingbats")
        style.clear();
    int newUnderline = 0;
    normalise(family, style, &newUnderline);
    if (size == 0)
        size = fontSizePt;
    // Underlining is drawn by the text methods and is not part of the font key, so it is stored
    // before the early return. Changing "B" to "BU" selects no new font but still turns the line
    // on.
    underline = newUnderline;
    if (family == fontFamily && style == fontStyle && size == fontSizePt)
        return;

    SString key = family + style;
    int index = fonts.find(key);
    // First use of this key: only a core font can be registered here. Other fonts must have been
    // added with addFont beforehand.
    if (index < 0) {
        SString name;
        if (!coreFonts.lookup(key, name)) {
            SString message = joined("Undefined font: ", familyIn);
            message.append(" ");
            message.append(styleIn);
            errorBox(message);
            return;
        }
        SString file = key + ".php";
        // The key mixes cases, the file name does not: "helveticaBI" gives "helveticabi.php".
        file.toLower();
        SString path = fontFilePath(file);
        SString widths = coreWidths(path);
        if (widths.isEmpty()) {
            errorBox(joined("Could not include font metric file ", path.isEmpty() ? file : path));
            return;
        }
        index = fonts.add(key, "core", name, "", "-100", "50", widths, "", "", "", 0, 0, 0);
    }
    // Reached only once the font is known, so a failed lookup leaves family, style, size and
    // currentFont at the previous selection.
    fontFamily = family;
    fontStyle = style;
    fontSizePt = size;
    // fontSizePt is in points, fontSize in user units. With a scale of 2 points per unit, 12
    // points become 6 units.
    fontSize = size / scale;
    currentFont = index;
    // Without a page there is no content to write to, so only the fields change. Resource names
    // start at 1: index 0 is /F1.
    if (page > 0)
        draw("BT /F" + decimal(index + 1) + " " + number(fontSizePt, 2) + " Tf ET");
}

void SPdfGen::setFontSize(float size)
{
    if (size == fontSizePt)
        return;
    fontSizePt = size;
    fontSize = size / scale;
    // The size operator needs a font name in PDF, so nothing is written until a font has been
    // selected.
    if (page > 0 && currentFont >= 0)
        draw("BT /F" + decimal(currentFont + 1) + " " + number(fontSizePt, 2) + " Tf ET");
}

void SPdfGen::addFont(const SString& familyIn, const SString& styleIn, const SString& fileIn)
{
    SString family;
    family.append(familyIn);
    SString style;
    style.append(styleIn);
    // A "U" in the style is dropped without being recorded, since underlining needs no font of its
    // own.
    normalise(family, style, nullptr);
    SString key = family + style;
    if (fonts.find(key) >= 0) {
        errorBox(joined("Font already added: ", family) + " " + style);
        return;
    }
    SString file;
    file.append(fileIn);
    if (file.isEmpty()) {
        file = key + ".php";
        file.toLower();
        // The default name is built from the key: family "Times New" with style "B" gives
        // "timesnewb.php".
        file.replace(SString(" "), SString(""));
    }
    SString path = fontFilePath(file);
    if (path.isEmpty() || !SFileFind::exists(path)) {
        errorBox(joined("Could not include font definition file: ", file));
        return;
    }
    if (!fonts.loadFontFile(key, path)) {
        errorBox(joined("Could not include font definition file: ", file));
        return;
    }
    // The entry just loaded is taken from the end of the list, which relies on loadFontFile
    // appending it.
    SPdfFont* font = fonts.getAt(fonts.getCount() - 1);
    if (font->diff != 0) {
        // Fonts with the same differences share one encoding object.
        int at = diffs.find(font->differences);
        if (at < 0)
            at = diffs.add(font->differences);
        // Stored counting from 1, because 0 means no differences. writeFonts adds this value to
        // its starting object number.
        font->diff = at + 1;
    }
    // Two fonts naming the same file share one entry, so the file is embedded once.
    if (!font->file.isEmpty() && fontFiles.find(font->file) < 0) {
        // A TrueType program is described by a single length, other font programs by the lengths
        // of two parts.
        if (font->type == "TrueType")
            fontFiles.add(font->file, font->originalSize, 0, 0);
        else
            fontFiles.add(font->file, font->size1, font->size2, 0);
    }
}

// ---- images -----------------------------------------------------------------------------------

void SPdfGen::image(const SString& file, float px, float py, float w, float h, const SString& typeIn,
                    const SString& target)
{
    // Images are found by file name, so placing the same file again reuses the first entry and
    // embeds its data once.
    int index = images.find(file);
    if (index < 0) {
        SString type;
        type.append(typeIn);
        if (type.isEmpty()) {
            int dot = file.find(".");
            if (dot < 0) {
                errorBox(joined("Image file has no extension and no type was specified: ", file));
                return;
            }
            type = file.mid(dot + 1);
        }
        type.toLower();
        int kind = 0;
        if (type == "jpg" || type == "jpeg")
            kind = SPdfImageList::Jpeg;
        else if (type == "png")
            kind = SPdfImageList::Png;
        else if (type == "bmp")
            kind = SPdfImageList::Bmp;
        // Kind 0 stands for no match.
        if (kind == 0) {
            errorBox(joined("Unsupported image file type: ", type));
            return;
        }
        if (!images.add(file, kind, -1))
            return;
        index = images.getCount() - 1;
    }
    const SPdfImage* info = images.getAt(index);
    if (w == 0 && h == 0)
        return;   // no size to keep the ratio of
    // The missing side follows from the pixel ratio: 400 by 200 pixels at height 10 gives width
    // 20.
    if (w == 0)
        w = h * float(info->width) / float(info->height);
    if (h == 0)
        h = w * float(info->height) / float(info->width);
    // An image fills a unit square in PDF, so the matrix scales it to size and moves its lower
    // left corner. PDF counts y from the bottom: page height 297, py 20 and h 30 give 247 before
    // scaling. Names use the plain index here, starting at /I0, unlike the fonts.
    draw("q " + number(w * scale, 2) + " 0 0 " + number(h * scale, 2) + " " + number(px * scale, 2) + " " +
         number((pageSize.height - (py + h)) * scale, 2) + " cm /I" + decimal(index) + " Do Q");
    if (!target.isEmpty())
        link(px, py, w, h, target);
}

// ---- objects ----------------------------------------------------------------------------------

void SPdfGen::writeFonts()
{
    // Encodings must be the first objects written here, since fonts refer to them as nf + diff. If
    // nf is 4, the first encoding is object 5.
    int nf = objectCount;
    for (int i = 0; i < diffs.getCount(); ++i) {
        newObject();
        out("<</Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [" + diffs.getAt(i) + "]>>");
        out("endobj");
    }

    for (int i = 0; i < fontFiles.getCount(); ++i) {
        SPdfFontFile* fontFile = fontFiles.getAt(i);
        newObject();
        // Kept for the font descriptors below, which is why the files are written before the
        // fonts.
        fontFile->objectNumber = objectCount;
        SString path = fontFilePath(fontFile->name);
        SMem bytes(0u);
        // An unreadable file is reported, but its object is still written, so later object numbers
        // and references hold.
        if (path.isEmpty() || !SFile::readAllBytes(path, bytes))
            errorBox(joined("Font file not found: ", path.isEmpty() ? fontFile->name : path));
        out("<</Length " + decimal(bytes.getSize()));
        // Files ending in ".z" are already compressed and go out unchanged, with the filter
        // telling the reader to unpack them.
        if (fontFile->name.endsWith(".z"))
            out("/Filter /FlateDecode");
        out("/Length1 " + decimal(fontFile->length1));
        if (fontFile->length2 != 0)
            out("/Length2 " + decimal(fontFile->length2) + " /Length3 0");
        out(">>");
        writeStream(bytes);
        out("endobj");
    }

    for (int i = 0; i < fonts.getCount(); ++i) {
        SPdfFont* font = fonts.getAt(i);
        newObject();
        font->objectNumber = objectCount;
        out("<</Type /Font");
        out("/BaseFont /" + font->name);
        if (font->type == "core") {
            out("/Subtype /Type1");
            // Symbol and ZapfDingbats have their own built-in encodings, which WinAnsi would
            // override with unsuitable letters.
            if (font->name != "Symbol" && font->name != "ZapfDingbats")
                out("/Encoding /WinAnsiEncoding");
            out(">>");
            out("endobj");
            continue;
        }
        out("/Subtype /" + font->type);
        out("/FirstChar 32");
        out("/LastChar 255");
        // Points ahead to the next two objects: font 7 has its widths in 8 and its descriptor in
        // 9. No other object may be started in between.
        out("/Widths " + decimal(objectCount + 1) + " 0 R");
        out("/FontDescriptor " + decimal(objectCount + 2) + " 0 R");
        if (!font->enc.isEmpty()) {
            if (font->diff == 0)
                out("/Encoding /WinAnsiEncoding");
            else
                out("/Encoding " + decimal(nf + font->diff) + " 0 R");
        }
        out(">>");
        out("endobj");

        // Widths of the codes 32 to 255, then the descriptor.
        newObject();
        SString widths;
        widths.append("[");
        for (int c = 32; c <= 255; ++c)
            widths.append(decimal(*font->cw.getValue(SString(char(c)), false)) + " ");
        widths.append("]");
        out(widths);
        out("endobj");

        newObject();
        SString descriptor = "<</Type /FontDescriptor /FontName /" + font->name;
        for (int d = 0; d < font->desc.getCount(); ++d)
            descriptor.append(" /" + *font->desc.getKeyAt(d) + " " + *font->desc.getValueAt(d));
        if (!font->file.isEmpty()) {
            int f = fontFiles.find(font->file);
            descriptor.append(" /FontFile");
            // PDF keeps Type 1 programs under /FontFile and TrueType programs under /FontFile2.
            if (font->type != "Type1")
                descriptor.append("2");
            descriptor.append(" " + decimal(fontFiles.getAt(f)->objectNumber) + " 0 R");
        }
        descriptor.append(">>");
        out(descriptor);
        out("endobj");
    }
}

void SPdfGen::writeImages()
{
    for (int i = 0; i < images.getCount(); ++i) {
        SPdfImage* img = images.getAt(i);
        newObject();
        img->objectNumber = objectCount;
        out("<</Type /XObject");
        out("/Subtype /Image");
        out("/Width " + decimal(img->width));
        out("/Height " + decimal(img->height));
        if (img->colorSpace == "Indexed") {
            // PDF wants the highest palette index, not the count: 768 bytes are 256 colours of
            // three bytes, giving 255. The palette is expected in the very next object.
            out("/ColorSpace [/Indexed /DeviceRGB " + decimal(img->palette.getSize() / 3 - 1) + " " +
                decimal(objectCount + 1) + " 0 R]");
        } else {
            out("/ColorSpace /" + img->colorSpace);
            // Swaps the range of all four components, so stored values are read inverted.
            if (img->colorSpace == "DeviceCMYK")
                out("/Decode [1 0 1 0 1 0 1 0]");
        }
        out("/BitsPerComponent " + decimal(img->bitsPerComponent));
        if (!img->filter.isEmpty())
            out("/Filter /" + img->filter);
        if (!img->decodeParms.isEmpty())
            out(img->decodeParms);
        if (img->transparency.getCount() > 0) {
            SString mask;
            mask.append("/Mask [");
            for (int t = 0; t < img->transparency.getCount(); ++t) {
                const SString& value = img->transparency.getAt(t);
                // A colour key mask takes a lowest and a highest value per component. Repeating
                // the value masks exactly that one: "5" becomes "5 5".
                mask.append(value + " " + value + " ");
            }
            mask.append("]");
            out(mask);
        }
        out("/Length " + decimal(img->data.getSize()) + ">>");
        writeStream(img->data);
        out("endobj");

        // The palette as it is stored: raw bytes, no filter.
        if (img->colorSpace == "Indexed") {
            // Must directly follow its image, whose colour space already refers to this number.
            newObject();
            out("<</Length " + decimal(img->palette.getSize()) + ">>");
            writeStream(img->palette);
            out("endobj");
        }
    }
}
