// SDevice: paint cycle, GDI objects, colours, mapping, zoom and offset.
#include "SDevice.h"

#include "Gdi.h"
#include "SApplication.h"
#include "SDebug.h"
#include "SError.h"
#include "SWindow.h"
#include "WindowCore.h"

#include <cerrno>
#include <cmath>
#include <cstring>

// Shared by all devices and measured once, from the first context that reports usable sizes; 0
// means not measured yet.
float SDevice::ratioX = 0;
float SDevice::ratioY = 0;

SDevice::SDevice()
{
    typeLetter = 's';
    // A width of -1 marks an area with nothing drawn yet; addDrawnRect and addDrawnPoint replace
    // such an area instead of uniting with it.
    drawnArea.set(0, 0, -1, 0, false);
    drawnArea.width = -1;
    fontDescription.lfHeight = -13;
    fontDescription.lfWeight = FW_NORMAL;
    fontDescription.lfCharSet = ANSI_CHARSET;
    fontDescription.lfOutPrecision = OUT_TT_ONLY_PRECIS;
    fontDescription.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    fontDescription.lfQuality = ANTIALIASED_QUALITY;
}

SDevice::~SDevice()
{
    // A paint still open is closed first, while the window and the GDI objects it needs are still
    // there.
    if (deviceContext)
        endPaint();
    releaseObjects();
    if (textBackgroundBrush)
        DeleteObject(textBackgroundBrush);
    if (backgroundBrush)
        DeleteObject(backgroundBrush);
    if (windowFont)
        DeleteObject(windowFont);
}

SString SDevice::ownerClassName() const
{
    SString name;
    name.append(owner ? owner->getClassName() : "-");
    return name;
}

void SDevice::replaceObject(HGDIOBJ& object, HGDIOBJ replacement)
{
    if (object)
        DeleteObject(object);
    object = replacement;
}

// ---- Paint cycle ------------------------------------------------------------------------------

void SDevice::beginPaint(HDC dc)
{
    // A paint opened inside another is reported and the earlier one closed, so its context and
    // buffer are given back before the members are overwritten.
    if (deviceContext) {
        SString text("Es wurde ein ");
        text += getClassName();
        text += "::beginPaint(..) ohne vorheriges SDevice::endPaint(..) verwendet.\r\n";
        text += "M\xF6gliche Ursachen sind: beginPaint(..) innerhalb von onPaint() \r\n";
        text += "oder beginnPaint(..) innerhalb von beginnPaint(..)\r\n";
        text += "oder ein vergessenes endPaint(..)\r\n";
        SError::instance().log(text, 0);
        SString line("!!!!! Es wurde ein ");
        line += ownerClassName();
        line += "->";
        line += getClassName();
        line += "::beginPaint(..) ohne vorheriges SDevice::endPaint(..) verwendet. (endPaint folgt automatisch)";
        SDebug::instance().print(line);
        endPaint();
    }
    drawnArea.set(0, 0, -1, 0, false);
    drawnArea.width = -1;
    doubleBuffering = false;

    if (!dc) {
        flags &= ~FLAG_CALLER_DC;
        deviceContext = BeginPaint(window, &paintRecord);
        if (!deviceContext)
            return;
        // Erases only when Windows asks for it. With noFlicker the erasing is left to the fill of
        // the memory bitmap at the end, because filling the screen here would be the flicker to
        // avoid.
        if (paintRecord.fErase && backgroundColor != NONE && !noFlicker) {
            HBRUSH b = backgroundBrush ? backgroundBrush : SApplication::instance().getBackgroundBrush();
            FillRect(deviceContext, &paintRecord.rcPaint, b);
        }
    } else {
        deviceContext = dc;
        // The caller keeps ownership of its context; endPaint puts the saved state back and does
        // not call EndPaint for it.
        savedDCState = SaveDC(dc);
        flags |= FLAG_CALLER_DC;
    }

    // Double buffering applies to the window's own paints only. From here on deviceContext is the
    // memory context, and noFlickerRealHDC holds the one from BeginPaint until endPaint swaps them
    // back.
    if (noFlicker && !(flags & FLAG_CALLER_DC) && window) {
        GetClientRect(window, &clientRect);
        noFlickerRealHDC = deviceContext;
        HDC memory = CreateCompatibleDC(noFlickerRealHDC);
        noFlickerHBitmap = CreateCompatibleBitmap(noFlickerRealHDC, clientRect.right - clientRect.left,
                                                  clientRect.bottom - clientRect.top);
        // The bitmap that came with the memory context is kept, since ours must be deselected
        // before it can be deleted.
        previousBitmap = SelectObject(memory, noFlickerHBitmap);
        deviceContext = memory;
        doubleBuffering = true;
    }

    // Both contexts get the same mapping because the copy in endPaint uses the same logical
    // coordinates for source and target.
    prepareDC(deviceContext);
    if (doubleBuffering)
        prepareDC(noFlickerRealHDC);

    // rcPaint arrives in device units. The conversion goes through the open context, so prepareDC
    // must have run before it.
    if (!(flags & FLAG_CALLER_DC)) {
        paintRect = SRect(paintRecord.rcPaint);
        if (mapMode != 0 && mapMode != MM_TEXT)
            paintRect = deviceToLogical(paintRect);
    }
    if (doubleBuffering && backgroundColor != NONE)
        fillRectangle(paintRect, backgroundColor);
}

void SDevice::endPaint()
{
    if (doubleBuffering) {
        if (!noFlickerHBitmap) {
            SString line("FEHLER: Es wurde ein ");
            line += ownerClassName();
            line += "->";
            line += getClassName();
            line += "::endPaint(..) noFlicker=true aber kein noFlickerHBitmap";
            SDebug::instance().print(line);
        } else if (!noFlickerRealHDC) {
            SString line("FEHLER: Es wurde ein ");
            line += ownerClassName();
            line += "->";
            line += getClassName();
            line += "::endPaint(..) noFlicker=true aber kein noFlicker_realHDC";
            SDebug::instance().print(line);
        } else {
            SRect r(paintRect);
            RECT* rc = r.getRECT();
            int w = rc->right - rc->left, h = rc->bottom - rc->top;
            // Copies the part to be repainted, then takes the buffer apart in a fixed order:
            // deselect the bitmap, delete it, delete the memory context.
            StretchBlt(noFlickerRealHDC, rc->left, rc->top, w, h, deviceContext, rc->left, rc->top, w, h, SRCCOPY);
            SelectObject(deviceContext, previousBitmap);
            DeleteObject(noFlickerHBitmap);
            DeleteDC(deviceContext);
            // With the window's context back in place, the clean-up below and EndPaint work on the
            // right one.
            deviceContext = noFlickerRealHDC;
        }
        noFlickerHBitmap = nullptr;
        noFlickerRealHDC = nullptr;
        previousBitmap = nullptr;
        doubleBuffering = false;
    }
    // Must come before deviceContext is cleared, because the objects are deselected from it before
    // they are deleted.
    releaseObjects();
    if (flags & FLAG_CALLER_DC) {
        RestoreDC(deviceContext, savedDCState);
        flags &= ~FLAG_CALLER_DC;
    } else if (deviceContext) {
        EndPaint(window, &paintRecord);
    }
    deviceContext = nullptr;
}

void SDevice::prepareDC(HDC dc)
{
    if (!dc)
        dc = deviceContext;
    if (!dc)
        return;
    if (mapMode != 0)
        SetMapMode(dc, mapMode);
    // The graphics mode has to be set before the zoom: SetWorldTransform fails on a context that
    // is not in GM_ADVANCED. A map mode of 0 leaves the context's own mode alone.
    SetGraphicsMode(dc, graphicsMode);
    setZoomAndOffsetOnDC(dc);
    if (font)
        SelectObject(dc, font);
}

void SDevice::releaseObjects()
{
    // Deselect before deleting: the context goes back to the stock objects.
    if (deviceContext) {
        SelectObject(deviceContext, GetStockObject(BLACK_PEN));
        SelectObject(deviceContext, GetStockObject(WHITE_BRUSH));
        SelectObject(deviceContext, GetStockObject(SYSTEM_FONT));
    }
    if (pen)
        DeleteObject(pen);
    // The brush may be the stock NULL_BRUSH; deleting a stock object does no harm.
    if (brush)
        DeleteObject(brush);
    if (font)
        DeleteObject(font);
    // Cleared handles make the next select call build the objects again from the descriptions,
    // which stay untouched.
    pen = nullptr;
    brush = nullptr;
    font = nullptr;
}

// ---- Pen, brush, font ---------------------------------------------------------------------------

void SDevice::setPen(COLORREF colour, int width, int style)
{
    if (colour == RELEASE) {
        if (pen) {
            if (deviceContext)
                SelectObject(deviceContext, GetStockObject(BLACK_PEN));
            DeleteObject(pen);
            pen = nullptr;
        }
    } else if (colour != KEEP) {
        penDescription.lopnColor = colour;
    }
    penDescription.lopnWidth = POINT{width, 0};
    penDescription.lopnStyle = static_cast<UINT>(style);
    selectPen();
}

void SDevice::setBrushColor(COLORREF colour)
{
    if (colour == RELEASE) {
        if (brush) {
            if (deviceContext)
                SelectObject(deviceContext, GetStockObject(WHITE_BRUSH));
            DeleteObject(brush);
            brush = nullptr;
        }
        return;
    }
    // Only the description changes here; the GDI brush follows at the next selectBrush.
    if (colour != KEEP)
        brushColor = colour;
}

void SDevice::selectPen()
{
    // Compares colour, width and style with those the present pen was made from, so repeated calls
    // with the same values reuse one object.
    if (!pen || memcmp(&penDescription, &penInUse, sizeof(LOGPEN)) != 0) {
        LOGPEN lp = penDescription;
        if (lp.lopnColor == NONE)
            lp.lopnStyle = PS_NULL;   // no pen colour: no outline
        HPEN made = CreatePenIndirect(&lp);
        // The new pen is selected before the old one is deleted, because GDI does not delete a pen
        // that is still selected into a context.
        if (deviceContext)
            SelectObject(deviceContext, made);
        if (pen)
            DeleteObject(pen);
        pen = made;
        // Keeps the description as requested, not the copy changed to PS_NULL; otherwise a pen
        // without colour would look changed at the next call and be made again.
        penInUse = penDescription;
        return;
    }
    if (deviceContext)
        SelectObject(deviceContext, pen);
}

void SDevice::selectBrush()
{
    // Works like selectPen: the replacement is selected first, then the old brush deleted. Without
    // a colour the stock NULL_BRUSH leaves shapes unfilled.
    if (!brush || brushColor != brushColorInUse) {
        HBRUSH made = brushColor == NONE ? static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)) : CreateSolidBrush(brushColor);
        if (deviceContext)
            SelectObject(deviceContext, made);
        if (brush)
            DeleteObject(brush);
        brush = made;
        brushColorInUse = brushColor;
        return;
    }
    if (deviceContext)
        SelectObject(deviceContext, brush);
}

void SDevice::selectFont()
{
    if (!font || memcmp(&fontDescription, &fontInUse, sizeof(LOGFONTA)) != 0) {
        HFONT made = CreateFontIndirectA(&fontDescription);
        if (!made) {
            SString text("Font konnte nicht erzeugt werden: ");
            text.append(fontDescription.lfFaceName);
            SError::instance().log(text, errno);
        } else {
            if (deviceContext)
                SelectObject(deviceContext, made);
            if (font)
                DeleteObject(font);
            font = made;
        }
        // Set even when creation failed: an earlier font then stays in use, and the failing
        // description is not tried again until it changes or the font is released.
        fontInUse = fontDescription;
    } else if (deviceContext) {
        SelectObject(deviceContext, font);
    }
    if (deviceContext) {
        // Without a text background the mode is TRANSPARENT, so the white set here does not show
        // behind ordinary text; with one, each character cell is filled in that colour.
        SetBkColor(deviceContext, textBackgroundColor == NONE ? 0xFFFFFF : textBackgroundColor);
        SetTextColor(deviceContext, textColor);
        SetBkMode(deviceContext, textBackgroundColor == NONE ? TRANSPARENT : OPAQUE);
    }
}

void SDevice::setFont(const SString& faceName, int size, int underline, int italic, int weight)
{
    if (!faceName.isEmpty()) {
        // Cuts the name to 31 characters, so that the cleared 32-byte field keeps its closing
        // zero.
        int n = std::min(faceName.getLength(), LF_FACESIZE - 1);
        memset(fontDescription.lfFaceName, 0, LF_FACESIZE);
        memcpy(fontDescription.lfFaceName, faceName.getBuffer(), static_cast<size_t>(n));
    }
    if (size != -2) {
        int height;
        // Turns points (1/72 inch) into units of the map mode. For size 12 that is 423 in
        // MM_HIMETRIC, 42 in MM_LOMETRIC, 166 in MM_HIENGLISH and 16 in MM_LOENGLISH; MM_TEXT
        // counts 96 pixels to the inch and also gives 16. Other modes take the size as it is.
        switch (mapMode) {
        case MM_HIMETRIC:
            height = static_cast<int>(size * 100 * 25.4 / 72);
            break;
        case MM_LOMETRIC:
            height = static_cast<int>(size * 10 * 25.4 / 72);
            break;
        case MM_HIENGLISH:
            height = static_cast<int>(size * 1000 / 72.0);
            break;
        case MM_LOENGLISH:
            height = static_cast<int>(size * 100 / 72.0);
            break;
        case 0:
        case MM_TEXT:
            height = static_cast<int>(size * 96 / 72.0 + 0.5);
            break;
        default:
            height = size;
        }
        // A negative lfHeight asks for the character height; a positive one would mean the cell
        // height, which includes internal leading.
        fontDescription.lfHeight = -height;
        fontDescription.lfWidth = 0;
    }
    if (underline != -2)
        fontDescription.lfUnderline = static_cast<BYTE>(underline);
    if (italic != -2)
        fontDescription.lfItalic = static_cast<BYTE>(italic);
    if (weight != -2)
        fontDescription.lfWeight = weight;
    fontDescription.lfCharSet = ANSI_CHARSET;
    selectFont();
    // The window gets a font object of its own, so the device may release its one.
    if (window && IsWindow(window)) {
        HFONT copy = CreateFontIndirectA(&fontDescription);
        // The window is handed the new font before the old copy is deleted, so it is not left with
        // a dead handle in between.
        SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(copy), TRUE);
        if (windowFont)
            DeleteObject(windowFont);
        windowFont = copy;
    }
}

void SDevice::setBold(bool bold)
{
    setFont(SString(), -2, -2, -2, bold ? FW_BOLD : FW_NORMAL);
}

void SDevice::setTextColors(COLORREF text, COLORREF background)
{
    if (text != KEEP)
        textColor = text;
    if (background != KEEP)
        textBackgroundColor = background;
}

void SDevice::setTempPenColor(COLORREF colour)
{
    if (colour == RESTORE) {
        if (savedPenColor != KEEP)
            penDescription.lopnColor = savedPenColor;
        return;
    }
    // Holds one colour, not a stack: with a black pen, setting red and then blue makes RESTORE
    // bring back red. As only the description changes, the next selectPen applies it.
    savedPenColor = penDescription.lopnColor;
    if (colour != KEEP)
        penDescription.lopnColor = colour;
}

void SDevice::setTempBrushColor(COLORREF colour)
{
    if (colour == RESTORE) {
        if (savedBrushColor != KEEP)
            brushColor = savedBrushColor;
        return;
    }
    // One level deep as well: a second temporary colour overwrites the saved one.
    savedBrushColor = brushColor;
    if (colour != KEEP)
        brushColor = colour;
}

void SDevice::setBackgroundColor(COLORREF colour)
{
    if (backgroundBrush)
        DeleteObject(backgroundBrush);
    backgroundBrush = CreateSolidBrush(colour);
    backgroundColor = colour;
    // Text takes over the window's background colour, so opaque text blends in; NONE leaves the
    // text background as it was.
    if (colour != NONE)
        textBackgroundColor = colour;
}

HBRUSH SDevice::getBackgroundBrush()
{
    // The device owns the brush, and each call deletes the one returned before, so a caller must
    // neither delete it nor keep it past the next call.
    if (textBackgroundBrush)
        DeleteObject(textBackgroundBrush);
    textBackgroundBrush = textBackgroundColor == NONE ? static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))
                                                      : CreateSolidBrush(textBackgroundColor);
    return textBackgroundBrush;
}

// ---- Mapping, zoom, offset --------------------------------------------------------------------

void SDevice::setMapMode(int mode, int gm)
{
    // Nothing reaches a context here; the modes take effect when prepareDC next runs, normally at
    // beginPaint.
    mapMode = mode;
    if (gm == -4)
        gm = (mode == MM_TEXT || mode == MM_ISOTROPIC || mode == MM_ANISOTROPIC) ? GM_COMPATIBLE : GM_ADVANCED;
    graphicsMode = gm;
}

void SDevice::setZoomAndOffsetOnDC(HDC dc)
{
    HDC use = dc ? dc : deviceContext;
    if (ratioX == 0 && use) {
        int horzRes = GetDeviceCaps(use, HORZRES), vertRes = GetDeviceCaps(use, VERTRES);
        int horzSize = GetDeviceCaps(use, HORZSIZE), vertSize = GetDeviceCaps(use, VERTSIZE);
        if (horzRes > 0 && vertRes > 0 && horzSize > 0 && vertSize > 0) {
            // Relates the logical to the physical resolution: 1920 pixels on 508 mm (20 inches)
            // are 96 per inch, so a LOGPIXELSX of 120 gives 1.25 and one of 96 gives 1.0.
            ratioX = static_cast<float>(GetDeviceCaps(use, LOGPIXELSX) / (horzRes / (horzSize / 25.4)));
            ratioY = static_cast<float>(GetDeviceCaps(use, LOGPIXELSY) / (vertRes / (vertSize / 25.4)));
        }
    }
    if (!use)
        return;
    // This mode has no world transform, so the offset becomes the window origin and the zoom
    // factors are not applied.
    if (graphicsMode == GM_COMPATIBLE) {
        SetWindowOrgEx(use, offsetX, offsetY, nullptr);
        return;
    }
    XFORM x{};
    GetWorldTransform(use, &x);
    float rx = ratioX != 0 ? ratioX : 1.0f;
    float ry = ratioY != 0 ? ratioY : 1.0f;
    if (zoomX != 0)
        x.eM11 = rx * zoomX;
    if (zoomY != 0)
        x.eM22 = ry * zoomY;
    // The shift is added after scaling, so the offset is scaled too: offset 50 at a scale of 2
    // gives -100, and logical x 50 lands on 0. The y shift has the opposite sign to suit axes that
    // point up: there logical y -50 lands on 0 for an offset of 50.
    x.eDx = -offsetX * x.eM11;
    x.eDy = offsetY * x.eM22;
    if (!SetWorldTransform(use, &x)) {
        int error = errno;
        SError::instance().log("SetWorldTransform-Error in SDevice::setZoomAndOffsetOnDC()", error);
        SDebug::instance().printf("!!! SetWorldTransform-Error in SDevice::setZoomAndOffsetOnDC(): Error=%d, %f,%f",
                                  error, static_cast<double>(x.eM11), static_cast<double>(x.eM22));
    }
}

void SDevice::setZoom(double x, double y)
{
    auto factor = [](double v, float present) -> float {
        if (v == 4294967296.0)
            return present;
        v = std::fabs(v);
        return v == 0 ? 1.0f : static_cast<float>(v);
    };
    zoomX = factor(x, zoomX);
    zoomY = factor(y, zoomY);
    // With a paint open this acts at once; otherwise it returns without a context and the factors
    // wait for the next prepareDC.
    setZoomAndOffsetOnDC(nullptr);
}

void SDevice::setOffset(int x, int y)
{
    if (x != -2)
        offsetX = x;
    if (y != -2)
        offsetY = y;
    // As with setZoom, an offset set outside a paint is only stored until a context is prepared.
    setZoomAndOffsetOnDC(nullptr);
}

// Runs f on the open paint's context, or else on a window context borrowed for the call and given
// the device's mapping. When none can be had it returns false and f does not run, so callers set a
// default result beforehand.
bool SDevice::withTemporaryContext(const std::function<void(HDC)>& f)
{
    if (deviceContext) {
        f(deviceContext);
        return true;
    }
    HDC dc = GetDC(window);
    if (!dc)
        return false;
    prepareDC(dc);
    f(dc);
    // The objects made for this context go with it.
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    releaseObjects();
    ReleaseDC(window, dc);
    return true;
}

namespace {
SPoint convert(HDC dc, SPoint p, bool toLogical)
{
    POINT pt{p.x, p.y};
    if (toLogical)
        DPtoLP(dc, &pt, 1);
    else
        LPtoDP(dc, &pt, 1);
    return SPoint(pt.x, pt.y);
}

// Converts two corners and takes the size from their difference, so offsets cancel out. Where the
// y axis points up, a lower device point has a smaller logical y and the height can come out
// negative.
SRect convertRect(HDC dc, SRect r, bool toLogical)
{
    SPoint a = convert(dc, SPoint(r.x, r.y), toLogical);
    SPoint b = convert(dc, SPoint(r.getRight(), r.getBottom()), toLogical);
    SRect out;
    out.x = a.x;
    out.y = a.y;
    out.width = b.x - a.x;
    out.height = b.y - a.y;
    out.upward = r.upward;
    return out;
}
} // namespace

SPoint SDevice::deviceToLogical(SPoint p)
{
    // Stays at 0,0 when no context could be obtained.
    SPoint out(0, 0);
    withTemporaryContext([&](HDC dc) { out = convert(dc, p, true); });
    return out;
}

SRect SDevice::deviceToLogical(SRect r)
{
    SRect out;
    withTemporaryContext([&](HDC dc) { out = convertRect(dc, r, true); });
    return out;
}

int SDevice::deviceToLogicalX(int v)
{
    // The device's mapping scales and shifts each axis separately, so 0 can stand in for the other
    // coordinate.
    SPoint a = deviceToLogical(SPoint(v, 0));
    return a.x;
}

int SDevice::deviceToLogicalY(int v)
{
    return deviceToLogical(SPoint(0, v)).y;
}

SPoint SDevice::logicalToDevice(SPoint p)
{
    SPoint out(0, 0);
    withTemporaryContext([&](HDC dc) { out = convert(dc, p, false); });
    return out;
}

SRect SDevice::logicalToDevice(SRect r)
{
    SRect out;
    withTemporaryContext([&](HDC dc) { out = convertRect(dc, r, false); });
    return out;
}

int SDevice::logicalToDeviceX(int v)
{
    return logicalToDevice(SPoint(v, 0)).x;
}

int SDevice::logicalToDeviceY(int v)
{
    return logicalToDevice(SPoint(0, v)).y;
}

int SDevice::getFontHeight(bool withLeading)
{
    int height = 0;
    withTemporaryContext([&](HDC dc) {
        selectFont();
        // On a borrowed context deviceContext is null, so selectFont makes the font without
        // selecting it; without this line the metrics would be those of the wrong font. The height
        // is in logical units, or 0 on failure.
        if (font)
            SelectObject(dc, font);
        TEXTMETRICA tm;
        if (GetTextMetricsA(dc, &tm))
            height = tm.tmHeight + (withLeading ? tm.tmExternalLeading : 0);
    });
    return height;
}

SSize SDevice::getMaxCharSize()
{
    HDC windowDC = nullptr;
    if (!deviceContext) {
        windowDC = GetDC(window);
        if (!windowDC)
            return SSize(300, 500);
        // Opens a paint on the borrowed context as a caller's context, so the font gets selected
        // and the mapping applied.
        beginPaint(windowDC);
    }
    selectFont();
    int widest = 0;
    int widths[26];
    if (GetCharWidthA(deviceContext, 'A', 'Z', widths))
        for (int w : widths)
            widest = std::max(widest, w);
    // Reuses the array for the ten digits; the entries after them still hold letter widths, hence
    // the fixed bound.
    if (GetCharWidthA(deviceContext, '0', '9', widths))
        for (int i = 0; i < 10; ++i)
            widest = std::max(widest, widths[i]);
    TEXTMETRICA tm{};
    GetTextMetricsA(deviceContext, &tm);
    if (windowDC) {
        // endPaint restores the state of the borrowed context, so it has to come before ReleaseDC.
        endPaint();
        ReleaseDC(window, windowDC);
    }
    return SSize(widest, tm.tmHeight);
}

// ---- Drawn area ---------------------------------------------------------------------------------

void SDevice::addDrawnRect(const SRect& rect)
{
    if (drawnArea.width == -1) {
        drawnArea.set(rect.x, rect.y, std::abs(rect.width), std::abs(rect.height), rect.upward != 0);
        return;
    }
    SRect r(rect.x, rect.y, std::abs(rect.width), std::abs(rect.height), rect.upward != 0);
    // Adds half the pen width, rounded up, as a line spreads to both sides of its path: 1 for
    // width 1, 2 for width 3.
    r.inflate((penDescription.lopnWidth.x + 1) / 2);
    drawnArea.unite(r);
}

void SDevice::addDrawnPoint(const SPoint& point)
{
    int grow = (penDescription.lopnWidth.x + 1) / 2;
    // True for the metric and English modes, whose y axis points up.
    bool up = mapMode != 0 && mapMode != MM_TEXT && mapMode != MM_ISOTROPIC && mapMode != MM_ANISOTROPIC;
    if (drawnArea.width == -1) {
        // A single point has width 0, not -1, so the area counts as started from here on.
        drawnArea.set(point.x, point.y, 0, 0, up);
        drawnArea.inflate(grow);
        return;
    }
    SRect r(point.x, point.y, 0, 0, up);
    r.inflate(grow);
    drawnArea.unite(r);
}
