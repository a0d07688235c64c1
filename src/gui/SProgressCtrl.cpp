/*
 * Turns a position within a range into a percentage and paints it as a bar or a pie. The setters
 * keep position inside the range and percent in step with it, and ask for a repaint only when the
 * percentage changes. onPaint() relies on both values and on the range never being empty.
 */
#include "SProgressCtrl.h"

#include <algorithm>

SProgressCtrl::SProgressCtrl()
{
    exStyle = WS_EX_CLIENTEDGE;
}

int SProgressCtrl::percentOf(int pos) const
{
    // The wide type keeps the product from overflowing, and the division cuts off: 199 of 200
    // gives 99, so 100 appears only at the maximum.
    return static_cast<int>(static_cast<long long>(pos - minimum) * 100 / (maximum - minimum));
}

void SProgressCtrl::setRange(int newMinimum, int newMaximum)
{
    minimum = newMinimum;
    // An equal or reversed pair such as 5, 5 becomes 5 to 6, which keeps the divisions by the
    // range away from zero.
    maximum = std::max(newMaximum, newMinimum + 1);
    // The position stays inside the new range and the percent follows it, so that the
    // next setPos compares with what is shown.
    position = std::clamp(position, minimum, maximum);
    int now = percentOf(position);
    if (now != percent) {
        percent = now;
        if (handle)
            invalidate();
    }
}

void SProgressCtrl::setPos(int newPosition)
{
    int clamped = std::clamp(newPosition, minimum, maximum);
    if (clamped == position)
        return;
    position = clamped;
    int now = percentOf(position);
    // In a range of 0 to 1000, going from 500 to 505 stays at 50 percent; the position is stored
    // but nothing is redrawn.
    if (now == percent)
        return;
    percent = now;
    if (handle)
        invalidate();
}

void SProgressCtrl::onPaint(SPainter& painter)
{
    if (painter.typeLetter != 's')
        return;
    SDevice& dev = static_cast<SDevice&>(painter);
    SSize client = getClientSize();
    SRect all(0, 0, client.width, client.height);
    if (mode == 0) {
        int w = client.width * percent / 100;
        if (w > 0)
            dev.rectangle(SRect(0, 0, w, client.height), barColor, barColor);
    } else if (mode == 1) {
        int h = client.height * percent / 100;
        if (h > 0)
            dev.rectangle(SRect(0, client.height - h, client.width, h), barColor, barColor);
    } else if (mode == 2) {
        // The angle comes from the position, not the percentage, so it is finer: 505 of 1000 gives
        // 181 degrees.
        int angle = static_cast<int>(static_cast<long long>(position - minimum) * 360 / (maximum - minimum));
        COLORREF rest = dev.getBackgroundColor();
        dev.pie(all, 0, angle, AD_COUNTERCLOCKWISE, 1, rest, rest);
        dev.pie(all, 0, angle, AD_CLOCKWISE, 1, barColor, barColor);
        dev.pie(all, angle, angle, AD_CLOCKWISE, 2, 0x646464, 0x646464);
    }
    if (textColor != SDevice::NONE) {
        dev.setTextColors(textColor, SDevice::NONE);
        SString text;
        text.format("%d%%", percent);
        dev.drawText(all, text, "hv");
    }
}
