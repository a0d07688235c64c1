#pragma once
// The headless window host: an off-screen RGB image per top-level window, which the
// windows of that tree paint into. The GTK host builds on it and shows the image.
#include "WindowHost.h"

#include <cairo.h>

#include <map>

namespace platform {

class SurfaceHost : public WindowHost {
public:
    ~SurfaceHost() override;
    const char* hostName() const override { return "headless"; }

    void windowCreated(HWND hwnd) override;
    void windowDestroyed(HWND hwnd) override;
    HDC beginPaint(HWND hwnd, const RECT& area) override;
    void endPaint(HWND hwnd, HDC dc) override;
    bool fillRect(HDC dc, const RECT& rect, HBRUSH brush) override;
    HDC getDC(HWND hwnd) override;
    int releaseDC(HWND hwnd, HDC dc) override;
    void paintScrollBars(HWND hwnd) override;
    bool scrollPixels(HWND hwnd, const RECT& clientArea, int dx, int dy) override;

    // The image of a top-level window, sized to the whole window (null when it has none).
    cairo_surface_t* surfaceOf(HWND topLevel);

    bool paintsWindows() const override { return painting; }
    // Without painting the windows get no paint messages and no images: a program run
    // without a display shows nothing to anyone. On by default (tests read the pixels).
    void setPainting(bool on) { painting = on; }

protected:
    // Part of a top-level window's image changed (client coordinates of the top-level).
    virtual void presented(HWND /*topLevel*/, const RECT& /*area*/) {}
    // A context on the window's client area, or on the whole window with its scroll bars.
    HDC makeContext(HWND hwnd, const RECT* area, bool wholeWindow = false);

    std::map<HWND, cairo_surface_t*> surfaces;
    bool painting = true;
};

} // namespace platform
