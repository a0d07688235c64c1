#include "SImageControl.h"

#include "WindowCore.h"

SImageControl::SImageControl()
{
    image.setProportional(1);
    image.setStretch(0);
    device.setBackgroundColor(SDevice::NONE);
}

SSize SImageControl::windowSize()
{
    if (!handle)
        return SSize(rect.width, rect.height);
    SRect r = getWindowRect(false);
    return SSize(r.width, r.height);
}

bool SImageControl::loadBitmap(const SString& path)
{
    bool loaded = image.load(path, 0, 0, true);
    if (image.getStretch()) {
        SSize s = windowSize();
        image.setDisplaySize(s.width, s.height);
    }
    fitImage();
    invalidate();
    return loaded;
}

void SImageControl::setProportional(bool on)
{
    image.setProportional(on ? 1 : 0);
    if (image.getStretch()) {
        SSize s = windowSize();
        image.setDisplaySize(s.width, s.height);
    }
    fitImage();
    invalidate();
}

void SImageControl::setStretch(bool on)
{
    image.setStretch(on ? 1 : 0);
    fitImage();
    invalidate();
}

void SImageControl::setAlignment(int flags)
{
    alignment = flags;
    fitImage();
    invalidate();
}

void SImageControl::setBackgroundColor(COLORREF colour)
{
    backgroundColor = colour;
    invalidate();
}

void SImageControl::setTransparentColor(COLORREF colour)
{
    image.setTransparentColor(colour);
    invalidate();
}

void SImageControl::fitImage()
{
    SSize client = handle ? getClientSize() : SSize(rect.width, rect.height);
    SRect placed = image.fitInto(SRect(0, 0, client.width, client.height));
    SSize window = windowSize();
    int dx = window.width - placed.width;
    int dy = window.height - placed.height;
    int x = (alignment & RIGHT) ? dx : (alignment & CENTER_H) ? dx / 2 : 0;
    int y = (alignment & BOTTOM) ? dy : (alignment & CENTER_V) ? dy / 2 : 0;
    image.setPosition(x, y);
}

void SImageControl::onSize(int, int, int)
{
    fitImage();
}

void SImageControl::onPaint(SPainter& painter)
{
    if (painter.typeLetter != 's')
        return;
    SDevice& dev = static_cast<SDevice&>(painter);
    if (backgroundColor != SDevice::NONE) {
        SSize client = getClientSize();
        dev.fillRectangle(SRect(0, 0, client.width, client.height), backgroundColor);
    }
    image.draw(dev.getDC(), handle);
}

void SImageControl::onLButtonDown(int, int x, int y)
{
    if (!clickable || !parent || !parent->handle)
        return;
    clickPoint = SPoint(x, y);
    SendMessageA(parent->handle, WM_COMMAND, static_cast<WPARAM>(controlId), reinterpret_cast<LPARAM>(handle));
}

void SImageControl::onMouseMove(int, int, int)
{
    if (clickable)
        setCursor(IDC_HAND);
}
