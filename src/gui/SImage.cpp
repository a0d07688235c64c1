#include "SImage.h"

#include "Gdi.h"
#include "SError.h"
#include "SResources.h"
#include "WindowCore.h"

#include <algorithm>

namespace {
// The path the resource manager gives, else the name as given.
SString resolvedPath(const SString& file)
{
    SString path = SResources::instance().getFile(file);
    return path.isEmpty() ? file : path;
}
} // namespace

SImage::~SImage()
{
    release();
}

void SImage::deleteScaled()
{
    if (scaledCopy)
        DeleteObject(scaledCopy);
    scaledCopy = nullptr;
}

void SImage::release()
{
    deleteScaled();
    if (bitmap)
        DeleteObject(bitmap);
    bitmap = nullptr;
    visible = false;
}

bool SImage::load(const SString& file, int x, int y, bool show)
{
    SString path = resolvedPath(file);
    visible = false;
    release();
    bitmap = static_cast<HBITMAP>(LoadImageA(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE));
    if (!bitmap) {
        SString text("Fehler beim Laden des Bitmap ");
        text += file;
        text += "\r\n";
        SError::instance().log(text, 0);
        return false;
    }
    BITMAP bm{};
    GetObjectA(bitmap, sizeof bm, &bm);
    ownSize = SSize(bm.bmWidth, bm.bmHeight);
    setDisplaySize(bm.bmWidth, bm.bmHeight);
    setPosition(x, y);
    visible = show;
    return true;
}

void SImage::setPosition(int x, int y)
{
    placement.x = x;
    placement.y = y;
}

void SImage::setDisplaySize(int width, int height)
{
    if (!(stretch && proportional)) {
        if (width != placement.width || height != placement.height) {
            placement.width = width;
            placement.height = height;
            deleteScaled();
            stretch = 1;
        }
        return;
    }
    double factor = 1.0;
    if (ownSize.width != 0 && ownSize.height != 0) {
        double fx = double(width) / ownSize.width;
        double fy = double(height) / ownSize.height;
        factor = fy < fx ? fy : fx;
    }
    placement.width = static_cast<int>(ownSize.width * factor);
    placement.height = static_cast<int>(ownSize.height * factor);
    deleteScaled();
}

void SImage::setProportional(int on)
{
    proportional = on;
    if (on)
        setDisplaySize(placement.width, placement.height);
}

void SImage::setStretch(int on)
{
    stretch = on;
    if (!on) {
        placement.width = ownSize.width;
        placement.height = ownSize.height;
        deleteScaled();
    }
}

SRect SImage::fitInto(const SRect& target)
{
    if (stretch && fit)
        setDisplaySize(target.width, target.height);
    return placement;
}

void SImage::draw(HDC dc, HWND fitWindow)
{
    if (!visible || !bitmap)
        return;
    HDC memory = CreateCompatibleDC(dc);
    if (stretch && fit && fitWindow) {
        RECT client;
        if (GetClientRect(fitWindow, &client) &&
            (client.right - client.left != placement.width || client.bottom - client.top != placement.height))
            setDisplaySize(client.right - client.left, client.bottom - client.top);
    }
    if (stretch && !scaledCopy && placement.width > 0 && placement.height > 0) {
        scaledCopy = CreateCompatibleBitmap(dc, placement.width, placement.height);
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ oldSource = SelectObject(source, bitmap);
        HGDIOBJ oldTarget = SelectObject(memory, scaledCopy);
        StretchBlt(memory, 0, 0, placement.width, placement.height, source, 0, 0, ownSize.width, ownSize.height, SRCCOPY);
        SelectObject(memory, oldTarget);
        SelectObject(source, oldSource);
        DeleteDC(source);
    }
    if (!stretch)
        deleteScaled();
    HGDIOBJ old = SelectObject(memory, scaledCopy ? scaledCopy : bitmap);
    if (placement.width > 0 && placement.height > 0) {
        if (transparentColor == OPAQUE_IMAGE) {
            BitBlt(dc, placement.x, placement.y, placement.width, placement.height, memory, 0, 0, SRCCOPY);
        } else {
            COLORREF key = transparentColor == TOP_LEFT ? GetPixel(memory, 0, 0) : transparentColor;
            TransparentBlt(dc, placement.x, placement.y, placement.width, placement.height, memory, 0, 0,
                           placement.width, placement.height, key);
        }
    }
    SelectObject(memory, old);
    DeleteDC(memory);
}

HICON SImage::createIcon()
{
    if (!bitmap)
        return nullptr;
    int w = ownSize.width, h = ownSize.height;
    HDC maskDC = CreateCompatibleDC(nullptr);
    HBITMAP mask = CreateCompatibleBitmap(maskDC, w, h);   // monochrome, as the context is fresh
    HGDIOBJ oldMask = SelectObject(maskDC, mask);
    HDC source = CreateCompatibleDC(nullptr);
    HGDIOBJ oldSource = SelectObject(source, bitmap);
    if (transparentColor == OPAQUE_IMAGE) {
        PatBlt(maskDC, 0, 0, w, h, BLACKNESS);
    } else {
        // White (transparent) everywhere, then black wherever a pixel is not the key colour.
        COLORREF key = transparentColor == TOP_LEFT ? GetPixel(source, 0, 0) : transparentColor;
        PatBlt(maskDC, 0, 0, w, h, WHITENESS);
        SetBkColor(source, key);
        TransparentBlt(maskDC, 0, 0, w, h, source, 0, 0, w, h, key);
    }
    SelectObject(source, oldSource);
    SelectObject(maskDC, oldMask);
    DeleteDC(source);
    DeleteDC(maskDC);
    ICONINFO info{TRUE, 0, 0, mask, bitmap};
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(mask);
    return icon;
}
