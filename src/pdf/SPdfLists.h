#pragma once
// The typed lists of the PDF generator. Every list owns its elements; a bad index in getAt
// gives the list's one fallback element without a message, and that element keeps what was
// written into it until the list ends. Index errors of insertion, copy and removal are
// shown in the "Fehler !" box naming the list class.

#include "SArrayList.h"
#include "SPdfRecords.h"
#include "SPoint.h"

template <typename T>
class SPdfList : public SObjectArrayList<T> {
    using Base = SObjectArrayList<T>;

public:
    SPdfList() : Base(SListRange::SilentSpare, 0) {}
    SPdfList(const SPdfList& other) = default;
    SPdfList& operator=(const SPdfList& other) = default;
    ~SPdfList() override = default;

    int getSize() const { return Base::getCount(); }
    // Creates a default element at index (0 <= index <= count); -1 after the box.
    int insertNewAt(int index) { return Base::insertAt(index); }

    T* getAt(int index)
    {
        if (index >= 0 && index < Base::getCount())
            return Base::getData()[index];
        if (!this->pSpare) {
            this->pSpare = new T();
            SArrayListSupport::checkAlloc(this->pSpare, "temp", this->getClassName());
        }
        return this->pSpare;
    }
    T* operator[](int index) { return getAt(index); }

    bool isFallback(const T* element) const { return Base::isSpare(element); }
};

class SPdfLinkList : public SPdfList<SPdfLink> {
public:
    const char* getClassName() const override { return "SPdfLinkList"; }
    static const char* getClassNameStatic() { return "SPdfLinkList"; }

    using SPdfList<SPdfLink>::add;
    int add(int page, float y);
};

class SPdfPageLinkList : public SPdfList<SPdfPageLink> {
public:
    const char* getClassName() const override { return "SPdfPageLinkList"; }
    static const char* getClassNameStatic() { return "SPdfPageLinkList"; }

    using SPdfList<SPdfPageLink>::add;
    int add(float x, float y, float width, float height, const SString& link, int page);
    // Empties out, then copies every area of that page into it in list order; true when
    // at least one was copied.
    bool getByPage(int page, SPdfPageLinkList& out);
};

class SPdfFontList : public SPdfList<SPdfFont> {
public:
    const char* getClassName() const override { return "SPdfFontList"; }
    static const char* getClassNameStatic() { return "SPdfFontList"; }

    // Index of the first font with exactly this key, or -1.
    int find(const SString& key);
    // Reads a font metric file (statements "$name=value;" one a line) and adds the font
    // under key when the file names everything a font needs; false otherwise, no message.
    bool loadFontFile(const SString& key, const SString& path);
    // Appends a font; desc and cw are array texts "'k'=>v,..." as read from a metric file.
    int add(const SString& key, const SString& type, const SString& name, const SString& desc, const SString& up,
            const SString& ut, const SString& cw, const SString& enc, const SString& file, const SString& diff,
            int originalSize, int size1, int size2);
    using SPdfList<SPdfFont>::add;
};

class SPdfFontFileList : public SPdfList<SPdfFontFile> {
public:
    const char* getClassName() const override { return "SPdfFontFileList"; }
    static const char* getClassNameStatic() { return "SPdfFontFileList"; }

    using SPdfList<SPdfFontFile>::add;
    int add(const SString& name, int length1, int length2, int objectNumber);
    int find(const SString& name);
};

class SPdfImageList : public SPdfList<SPdfImage> {
public:
    const char* getClassName() const override { return "SPdfImageList"; }
    static const char* getClassNameStatic() { return "SPdfImageList"; }

    int find(const SString& file);

    enum Type { Jpeg = 1, Png = 2, Bmp = 3 };
    // Reads the image file and appends its record; false, after a message box, when the
    // file cannot be read or is not supported, and then nothing is added.
    bool add(const SString& file, int type, int objectNumber);
    using SPdfList<SPdfImage>::add;

    // The readers fill the record from the file's bytes; false after their message box.
    static bool readPng(const SString& file, const SMem& bytes, SPdfImage& image);
    static bool readBmp(const SString& file, const SMem& bytes, SPdfImage& image);
    static bool readJpeg(const SString& file, const SMem& bytes, SPdfImage& image);
};

class SPdfLineStyleList : public SPdfList<SPdfLineStyle> {
public:
    const char* getClassName() const override { return "SPdfLineStyleList"; }
    static const char* getClassNameStatic() { return "SPdfLineStyleList"; }

    using SPdfList<SPdfLineStyle>::add;
    int add(float width, const SString& cap, const SString& dash, const SString& join, float phase,
            int color);
};

class SPointFloatList : public SPdfList<SPointFloat> {
public:
    const char* getClassName() const override { return "SPointFloatList"; }
    static const char* getClassNameStatic() { return "SPointFloatList"; }

    using SPdfList<SPointFloat>::add;
    int add(float x, float y);
};
