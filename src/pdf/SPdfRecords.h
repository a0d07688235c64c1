#pragma once
// The records the PDF generator keeps its resources in: internal link targets, link areas
// on pages, fonts, font files to embed, images and line styles. Plain values, copied
// member by member; numbers start at 0, texts, maps, lists and blocks empty.

#include "SMapStringToNum.h"
#include "SMapStringToString.h"
#include "SMem.h"
#include "SString.h"
#include "SStringList.h"

// A place a link can jump to.
class SPdfLink {
public:
    virtual const char* getClassName() const { return "SPdfLink"; }
    static const char* getClassNameStatic() { return "SPdfLink"; }
    virtual ~SPdfLink() = default;

    int page = 0;   // target page
    float y = 0;    // position on it, user units from the top
};

// A clickable area on a page, in points with y from the bottom of the page.
class SPdfPageLink {
public:
    virtual const char* getClassName() const { return "SPdfPageLink"; }
    static const char* getClassNameStatic() { return "SPdfPageLink"; }
    virtual ~SPdfPageLink() = default;

    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    SString link;   // a web address, or the decimal number of an SPdfLink
    int page = 0;   // the page the area lies on
};

// A font known to the document, filled from its metric file.
class SPdfFont {
public:
    virtual const char* getClassName() const { return "SPdfFont"; }
    static const char* getClassNameStatic() { return "SPdfFont"; }
    virtual ~SPdfFont() = default;

    SString key;               // lower-case family + style letters
    int size1 = 0;             // length of the clear-text section of a Type1 font file
    SString type;              // "core", "Type1", "TrueType"
    SString name;              // PDF base font name
    SMapStringToString desc;   // font descriptor entries
    SString up;                // underline position
    SString ut;                // underline thickness
    SMapStringToNum cw;        // character widths: one-character text -> width
    SString enc;               // encoding name
    SString file;              // font file to embed, empty for none
    int diff = 0;              // encoding differences: 0 none, else the document's encoding number
    SString differences;       // the differences as written in the metric file
    int originalSize = 0;      // length of a TrueType font file
    int objectNumber = 0;      // set when the font is written
    int size2 = 0;             // length of the binary section of a Type1 font file
};

// A font file to embed.
class SPdfFontFile {
public:
    virtual const char* getClassName() const { return "SPdfFontFile"; }
    static const char* getClassNameStatic() { return "SPdfFontFile"; }
    virtual ~SPdfFontFile() = default;

    SString name;
    int length1 = 0;
    int length2 = 0;
    int objectNumber = 0;   // set when the file is embedded
};

// An image to embed.
class SPdfImage {
public:
    SPdfImage() : data(0u), palette(0u) {}
    virtual const char* getClassName() const { return "SPdfImage"; }
    static const char* getClassNameStatic() { return "SPdfImage"; }
    virtual ~SPdfImage() = default;

    SString file;               // file name, also the image's key
    int objectNumber = 0;       // set when the image is written
    int width = 0;              // pixels
    int height = 0;
    SString colorSpace;         // "DeviceGray", "DeviceRGB", "Indexed", "DeviceCMYK"
    int bitsPerComponent = 0;
    SString filter;             // "FlateDecode" for PNG data
    SString decodeParms;        // complete decode-parameters entry, or empty
    SStringList transparency;   // transparency values as text
    SMem data;                  // the stream's bytes
    SMem palette;               // red, green, blue bytes; empty for none
};

// A complete line style.
class SPdfLineStyle {
public:
    virtual const char* getClassName() const { return "SPdfLineStyle"; }
    static const char* getClassNameStatic() { return "SPdfLineStyle"; }
    virtual ~SPdfLineStyle() = default;

    // Note the argument order, which differs from the field order.
    void set(float newWidth, const SString& newCap, const SString& newJoin, const SString& newDash,
             float newPhase, int newColor)
    {
        width = newWidth;
        cap = newCap;
        join = newJoin;
        dash = newDash;
        phase = newPhase;
        color = newColor;
    }

    float width = 0;   // user units
    SString cap;       // "butt", "round", "square"
    SString dash;      // lengths separated by ","; empty: solid
    float phase = 0;
    int color = 0;     // Windows colour value (red in the low byte), -2: none
    SString join;      // "miter", "round", "bevel"
};
