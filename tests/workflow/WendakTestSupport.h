#pragma once
// What the Wendak tests of the Worker share: a headless main window for the modal burn
// window, and the board on a pseudo-terminal: the line-protocol bootloader, optionally
// behind a programmer of the family that first has to be told to start it (the smart
// command 'R', or "@main bootloader" in the MK3's command mode), or silent.
#include "DisplayHost.h"
#include "PtyDevice.h"
#include "RunLoop.h"
#include "SApplication.h"
#include "SFrameWindow.h"
#include "SResources.h"
#include "TobrixMk3Sim.h"
#include "WendakLineSim.h"
#include "WendakWnd.h"
#include "WindowCore.h"

#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The application with a main window that the burn window can be modal over.
struct HeadlessMainWindow {
    HeadlessMainWindow()
    {
        platform::startHeadless();
        // Test programs carry no resource pack: the window's pictures come from the folders.
        SResources::buildMarker[10] = '0';
        window.showLogo = 0;
        EXPECT_TRUE(window.create(nullptr));
        app.setMainWindow(&window);
        loadFirstFont();
    }
    ~HeadlessMainWindow()
    {
        app.setMainWindow(nullptr);
        window.close();
        platform::destroyAllWindows();
        platform::RunLoop::pumpPending();
    }

    // The toolkit's first font, as the burn window's first text would load it. From then on
    // pango (1.56) keeps a thread of its own for fontconfig in the process: the toolkit's,
    // present before a burn counts its threads, not one that the burn leaves behind.
    static void loadFirstFont()
    {
        PangoFontMap* fonts = pango_cairo_font_map_get_default();
        PangoContext* context = pango_font_map_create_context(fonts);
        PangoFontDescription* sans = pango_font_description_from_string("Sans 10");
        if (PangoFont* font = pango_font_map_load_font(fonts, context, sans))
            g_object_unref(font);
        pango_font_description_free(sans);
        g_object_unref(context);
    }

    // The open bootloader window, null when there is none.
    WendakWnd* burnWindow()
    {
        for (int i = 0; i < app.allWindows.getCount(); ++i) {
            auto* window = static_cast<SWindow*>(app.allWindows.getAt(i));
            if (auto* wendak = dynamic_cast<WendakWnd*>(window); wendak && wendak->isWindow())
                return wendak;
        }
        return nullptr;
    }

    SApplication app;
    SFrameWindow window;
};

// The Wendak board, or a programmer whose firmware goes in through its bootloader.
class WendakBoard {
public:
    enum class Front { None, SmartR, CommandMode };

    explicit WendakBoard(std::vector<std::string> fields = WendakLineSim::defaultFields(), Front front = Front::None,
                         bool silent = false)
        : sim(std::move(fields)), front(front), silent(silent), inBootloader(front == Front::None)
    {
        mk3.setBaud(0);
        mk3.setAnswer("@main bootloader", "ok\n");
        EXPECT_TRUE(device.start([this](const uint8_t* d, size_t n, const platform::SerialLine& line) {
            return receive(d, n, line.baud);
        }));
    }
    ~WendakBoard() { device.stop(); }

    std::string path() const { return device.path(); }
    // Bytes that reached the line at all.
    size_t bytesReceived() const { return device.received().size(); }
    // The command that started the bootloader ("R", "@main bootloader"), "" for none.
    std::string startedBy() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return started;
    }

    WendakLineSim sim;

private:
    std::vector<uint8_t> receive(const uint8_t* data, size_t length, unsigned baud)
    {
        std::vector<uint8_t> out;
        std::lock_guard<std::mutex> guard(lock);
        if (!inBootloader) {
            before.append(reinterpret_cast<const char*>(data), length);
            if (front == Front::CommandMode) {
                out = mk3.receive(data, length, baud);
                if (before.find("@main bootloader\n") != std::string::npos)
                    start("@main bootloader");
            } else if (before.find("\xD3\xC1\xA8\xB4\xE2\xAF\xBBR") != std::string::npos) {
                // It restarts into its bootloader without an answer.
                start("R");
            }
            return out;
        }
        if (silent)
            return out;
        return sim.receive(data, length, baud);
    }
    void start(const char* command)
    {
        inBootloader = true;
        started = command;
    }

    TobrixMk3Sim mk3;
    Front front;
    bool silent;
    mutable std::mutex lock;
    bool inBootloader;
    std::string before;
    std::string started;
    PtyDevice device;
};

// Shorter waits of the bootloader window: a silent board is given up after 8 x 250 ms, and
// a busy machine still gets its answers in time.
inline SWendakBurnWnd::Timing shortWendakTiming()
{
    return {250, 8, 3000, 3000, 3000, 3000, 10};
}
