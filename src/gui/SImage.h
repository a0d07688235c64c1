#pragma once
// SImage: one bitmap loaded from a file (found through the resource manager), drawn at a
// position: stretched to a display size, fitted into a window (optionally keeping its
// proportions) or at its own size, opaque or with a transparent colour; it can also
// become an icon.
#include "SRect.h"
#include "SSize.h"
#include "SString.h"
#include "WinTypes.h"

class SImage {
public:
    static constexpr COLORREF OPAQUE_IMAGE = 0xFFFFFFFFu;   // -1
    static constexpr COLORREF TOP_LEFT = 0xFFFFFFFEu;       // -2: the colour of the top-left pixel

    SImage() = default;
    SImage(const SImage&) = delete;
    SImage& operator=(const SImage&) = delete;
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SImage"; }
    virtual ~SImage();

    bool load(const SString& file, int x, int y, bool visible);
    void release();
    void draw(HDC dc, HWND fitWindow);
    void setPosition(int x, int y);
    SRect getRect() const { return placement; }
    SSize getSize() const { return ownSize; }
    void setDisplaySize(int width, int height);
    SRect fitInto(const SRect& target);
    void setStretch(int on);
    int getStretch() const { return stretch; }
    void setProportional(int on);
    void setFit(int on) { fit = on; }
    int getFit() const { return fit; }
    void setTransparentColor(COLORREF colour) { transparentColor = colour; }
    void setVisible(bool on) { visible = on; }
    void hide() { visible = false; }
    bool isVisible() const { return visible; }
    HBITMAP getBitmap() const { return bitmap; }
    // An icon of the bitmap with the transparent colour left out; the caller owns it.
    HICON createIcon();

private:
    void deleteScaled();

    int fit = 0;
    HBITMAP bitmap = nullptr;
    HBITMAP scaledCopy = nullptr;
    bool visible = false;
    SRect placement;
    int stretch = 1;
    SSize ownSize;
    int proportional = 0;
    COLORREF transparentColor = OPAQUE_IMAGE;
};
