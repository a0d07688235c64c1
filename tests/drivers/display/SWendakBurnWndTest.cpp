// On a display (Xvfb): the burn window comes up over its main window with its picture, its
// blue status line and the progress bar, which fills while the simulated board takes the
// blocks; at the end the status is green and Cancel has become "schließen", which closes
// it. The file is burnt through the dialog, and the board then holds its bytes. The screen
// is read back from the X server, not from our own painting. A failure line as long as the
// one for another controller on the board is shown whole.
#include "DisplayHost.h"
#include "Gdi.h"
#include "Presenter.h"
#include "PtyDevice.h"
#include "RunLoop.h"
#include "SApplication.h"
#include "SApplicationBasic.h"
#include "SError.h"
#include "SFrameWindow.h"
#include "SHexFile.h"
#include "SResources.h"
#include "SWendakBurnWnd.h"
#include "SMem.h"
#include "WendakWnd.h"
#include "TempFolder.h"
#include "WendakLineSim.h"
#include "WindowCore.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

namespace {

struct Rgb {
    int r = -1, g = -1, b = -1;
};

// A screenshot of the window's client area, read back as pixels.
class Shot {
public:
    Shot(HWND window, const std::string& path)
    {
        if (platform::saveScreenshotPng(window, path))
            pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    }
    ~Shot()
    {
        if (pixbuf)
            g_object_unref(pixbuf);
    }
    bool ok() const { return pixbuf != nullptr; }
    Rgb at(int x, int y) const
    {
        if (!pixbuf || x < 0 || y < 0 || x >= gdk_pixbuf_get_width(pixbuf) || y >= gdk_pixbuf_get_height(pixbuf))
            return {};
        const guchar* p = gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) +
                          x * gdk_pixbuf_get_n_channels(pixbuf);
        return {p[0], p[1], p[2]};
    }
    // Pixels in the rectangle for which the test holds.
    int count(int x, int y, int w, int h, const std::function<bool(Rgb)>& test) const
    {
        int n = 0;
        for (int yy = y; yy < y + h; ++yy)
            for (int xx = x; xx < x + w; ++xx)
                if (test(at(xx, yy)))
                    ++n;
        return n;
    }

private:
    GdkPixbuf* pixbuf = nullptr;
};

bool bar(Rgb c)
{
    return c.b > 90 && c.r < 60 && c.g < 60;   // the bar's dark blue
}
bool blueText(Rgb c)
{
    return c.b > 150 && c.r < 100 && c.g < 100;
}
bool greenText(Rgb c)
{
    return c.g > 120 && c.r < 120 && c.b < 120;
}
bool boardGreen(Rgb c)
{
    return c.g > 80 && c.r < 60 && c.b < 90;
}

class BurnWindowDisplayTest : public ::testing::Test {
public:
    void SetUp() override
    {
        if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
            GTEST_SKIP() << "needs a display (runs under xvfb-run)";
        namespace fs = std::filesystem;
        fs::create_directories(folder.file("Qox-Resourcen"));
        for (const char* name : {"reset_ausloesen.bmp", "wendak_transp.bmp", "stamp_transp.bmp"})
            fs::copy_file(std::string(ZENTRIM_SOURCE_DIR) + "/resources/" + name,
                          folder.file(std::string("Qox-Resourcen/") + name));
        SResources::buildMarker[10] = '0';
        resources.setProgramFolder(SString(folder.path().c_str()));
        resources.init();
        basic.setProgramPath(SString((folder.path() + "/zentrimtest").c_str()));
    }
    void TearDown() override
    {
        release();
        device.stop();
        platform::destroyAllWindows();
        platform::RunLoop::pumpPending();
    }

    void release()
    {
        std::lock_guard<std::mutex> lock(gateLock);
        released = true;
        gate.notify_all();
    }
    bool isHeld()
    {
        std::lock_guard<std::mutex> lock(gateLock);
        return held;
    }
    // Where the screenshots go: the temporary folder, or ZENTRIM_SHOT_DIR when set.
    std::string shotPath(const std::string& name)
    {
        const char* dir = std::getenv("ZENTRIM_SHOT_DIR");
        return dir ? std::string(dir) + "/" + name : folder.file(name);
    }

    TempFolder folder;
    ScopedEnv xdg{"XDG_CONFIG_HOME", folder.path() + "/cfg"};
    ScriptedPresenter presenter;
    ScopedPresenter scopedPresenter{presenter};
    SError error;
    SApplicationBasic basic;
    SResources resources;
    SApplication app;
    PtyDevice device;

    std::mutex gateLock;
    std::condition_variable gate;
    bool held = false;
    bool released = false;
};

TEST_F(BurnWindowDisplayTest, ShowsTheBurnAndEndsWithClose)
{
    // 2000 bytes in blocks of 256: the answer to the third block waits for the test.
    WendakLineSim sim(
        {"kaBurn", "Wendak2", "HW 1.2", "V1.10", "ATmega644", "16000000", "256", "63488", "0"});
    ASSERT_TRUE(device.start([&](const uint8_t* d, size_t n, const platform::SerialLine& line) {
        std::vector<uint8_t> out = sim.receive(d, n, line.baud);
        std::unique_lock<std::mutex> lock(gateLock);
        if (sim.blockLengths().size() == 3 && !released) {
            held = true;
            gate.wait_for(lock, std::chrono::seconds(20), [this] { return released; });
        }
        return out;
    }));

    SFrameWindow main;
    main.title = "Hauptfenster";
    main.style |= WS_VISIBLE;
    main.showLogo = 0;
    ASSERT_TRUE(main.create(nullptr));
    app.setMainWindow(&main);

    std::vector<uint8_t> image(2000);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i * 3 + 7);
    SMem flash(uint32_t(image.size()));
    for (size_t i = 0; i < image.size(); ++i)
        flash.setAt(int(i), image[i]);

    SWendakBurnWnd wnd;
    wnd.setPort(device.path().c_str());
    wnd.timing.handshake = 100;

    // The checks run from the modal loop, step by step.
    struct Steps {
        BurnWindowDisplayTest* test;
        SWendakBurnWnd* wnd;
        int step = 0;
        int ticks = 0;
        bool during = false;
        bool after = false;
        bool closed = false;
    } steps{this, &wnd};
    guint source = g_timeout_add(
        50,
        [](gpointer data) -> gboolean {
            auto* s = static_cast<Steps*>(data);
            SWendakBurnWnd& w = *s->wnd;
            ++s->ticks;
            if (s->ticks > 600) {
                w.endDialog(99);
                return G_SOURCE_REMOVE;
            }
            const SWendakBurnWnd::View view = w.getView();
            if (s->step == 0) {
                // Held at the third block: the bar shows the first two.
                if (!s->test->isHeld() || !w.progress.isVisible() || w.progress.getPos() != 512)
                    return G_SOURCE_CONTINUE;
                if (s->ticks < 20)
                    return G_SOURCE_CONTINUE;   // time for the screen to catch up
                const SRect client = w.getClientRect();
                Shot shot(w.handle, s->test->shotPath("burn-during.png"));
                EXPECT_TRUE(shot.ok());
                const int barY = client.height - 85;
                // Filled about a quarter: ink at the left end, none at the right end.
                EXPECT_GT(shot.count(8, barY + 3, 40, 14, bar), 300);
                EXPECT_EQ(shot.count(200, barY + 3, 45, 14, bar), 0);
                EXPECT_GT(shot.count(5, client.height - 60, 245, 60, blueText), 20) << "blue status";
                EXPECT_GT(shot.count(40, 40, 270, 140, boardGreen), 10000) << "the board's picture";
                EXPECT_EQ(std::string(view.picture.c_str()), "wendak_transp.bmp");
                EXPECT_EQ(std::string(w.cancelButton.getWindowText().c_str()), "Abbrechen");
                s->during = true;
                s->step = 1;
                s->test->release();
                return G_SOURCE_CONTINUE;
            }
            if (s->step == 1) {
                if (w.isRunning() || !(view.status == "OK, erfolgreich gebrannt."))
                    return G_SOURCE_CONTINUE;
                s->step = 2;
                s->ticks = 580 - 20;   // a second for the screen, then the last look
                return G_SOURCE_CONTINUE;
            }
            if (s->step == 2 && s->ticks < 580)
                return G_SOURCE_CONTINUE;
            const SRect client = w.getClientRect();
            Shot shot(w.handle, s->test->shotPath("burn-done.png"));
            EXPECT_TRUE(shot.ok());
            const int barY = client.height - 85;
            EXPECT_GT(shot.count(200, barY + 3, 45, 14, bar), 300) << "the bar is full";
            EXPECT_GT(shot.count(5, client.height - 60, 245, 60, greenText), 20) << "green status";
            EXPECT_EQ(std::string(w.cancelButton.getWindowText().c_str()), "schlie\xDF" "en");
            s->after = true;
            w.pressButton(2);   // the button now closes the dialog
            s->closed = true;
            return G_SOURCE_REMOVE;
        },
        &steps);

    const std::string file = folder.file("burn.hex");
    ASSERT_TRUE(SHexFile().save(file.c_str(), flash));
    EXPECT_EQ(wnd.burnHexFile(file.c_str()), 1);
    if (!steps.closed)
        g_source_remove(source);
    EXPECT_TRUE(steps.during);
    EXPECT_TRUE(steps.after);
    EXPECT_EQ(std::string(wnd.getErrorText().c_str()), "");
    EXPECT_EQ(sim.flash(), image);
    EXPECT_TRUE(sim.faults().empty());
    EXPECT_FALSE(wnd.isWindow());
    main.close();
}

} // namespace

namespace {

// The height the static control's text takes at the control's width, measured as the
// control paints it: the parent's colour answer first, then the control's own font.
int textHeight(HWND control)
{
    RECT client{};
    GetClientRect(control, &client);
    HDC dc = GetDC(control);
    SendMessageA(GetParent(control), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
    if (HFONT font = reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)))
        SelectObject(dc, font);
    int n = GetWindowTextLengthA(control);
    std::string text(size_t(n) + 1, '\0');
    GetWindowTextA(control, text.data(), n + 1);
    RECT needed{0, 0, client.right, 0};
    DrawTextA(dc, text.c_str(), n, &needed, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS);
    ReleaseDC(control, dc);
    return needed.bottom - needed.top;
}

} // namespace

// The board carries another controller than the one chosen: the window says so in its
// status line, whole, up to the chosen controller's name (German, the longer of the two).
TEST_F(BurnWindowDisplayTest, AnotherControllerIsSaidWhole)
{
    // The main window of a test before has ended its loop: its quit must not end this one.
    MSG left{};
    while (PeekMessageA(&left, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    WendakLineSim sim({"kaBurn", "Wendak2", "HW 1.2", "V1.10", "ATmega8", "16000000", "256", "63488", "0"});
    ASSERT_TRUE(device.start(
        [&](const uint8_t* d, size_t n, const platform::SerialLine& line) { return sim.receive(d, n, line.baud); }));
    SFrameWindow main;
    main.title = "Hauptfenster";
    main.style |= WS_VISIBLE;
    main.showLogo = 0;
    ASSERT_TRUE(main.create(nullptr));
    app.setMainWindow(&main);

    WendakWnd wnd;
    wnd.controller = "ATmega644";
    wnd.setPort(device.path().c_str());
    wnd.timing.handshake = 100;
    struct Steps {
        BurnWindowDisplayTest* test = nullptr;
        WendakWnd* wnd = nullptr;
        int ticks = 0;
        int settled = 0;
        int needed = -1;
        int height = -1;
        std::string shown;
        bool done = false;
    };
    Steps steps;
    steps.test = this;
    steps.wnd = &wnd;
    guint source = g_timeout_add(
        50,
        [](gpointer data) -> gboolean {
            auto* s = static_cast<Steps*>(data);
            WendakWnd& w = *s->wnd;
            if (++s->ticks > 400) {
                w.endDialog(99);
                s->done = true;
                return G_SOURCE_REMOVE;
            }
            if (w.isRunning() || w.getErrorText().isEmpty() || ++s->settled < 10)
                return G_SOURCE_CONTINUE;
            s->shown = w.statusText.getWindowText().c_str();
            s->needed = textHeight(w.statusText.handle);
            s->height = w.statusText.getClientRect().height;
            Shot shot(w.handle, s->test->shotPath("wendak-other-controller.png"));
            w.pressButton(2);
            s->done = true;
            return G_SOURCE_REMOVE;
        },
        &steps);
    SMem flash(16u);
    wnd.runBurnDialog(&flash);
    if (!steps.done)
        g_source_remove(source);
    EXPECT_NE(steps.shown.find("ATmega644."), std::string::npos) << steps.shown;
    EXPECT_GT(steps.needed, 0);
    EXPECT_LE(steps.needed, steps.height) << steps.shown;
    EXPECT_TRUE(sim.flash().empty());
    main.close();
}
