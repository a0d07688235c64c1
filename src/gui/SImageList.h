#pragma once
// SImageList: a common-controls image list that takes bitmaps from files, with a mask from
// a second file or from the colour of the top-left pixel ("MASK_TOPLEFT").
#include "SString.h"
#include "WinTypes.h"

class SImageList {
public:
    SImageList() = default;
    SImageList(const SImageList&) = delete;
    SImageList& operator=(const SImageList&) = delete;
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SImageList"; }
    virtual ~SImageList();

    bool create(int cx, int cy, UINT flags, int initial, int grow);
    // The index of the new image, -1 when the file cannot be loaded.
    int add(const SString& file, const SString& mask);
    int add(HBITMAP image, HBITMAP mask);
    void destroy();
    HIMAGELIST getHandle() const { return handle; }
    int getCount() const;

private:
    HIMAGELIST handle = nullptr;
};
