#pragma once
// What the headless GUI tests share: the headless window host, fresh process-wide objects
// (error protocol, resources in a temporary folder, application), a scripted presenter;
// BMP files made from a colour function.
#include "DisplayHost.h"
#include "Presenter.h"
#include "RunLoop.h"
#include "SApplication.h"
#include "SError.h"
#include "SResources.h"
#include "TempFolder.h"
#include "WindowCore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// A 24-bit BMP file of the given size, coloured by the function.
inline std::string bmpBytes(int w, int h, const std::function<COLORREF(int, int)>& colour)
{
    int row = (w * 3 + 3) / 4 * 4;
    uint32_t size = 54 + uint32_t(row) * uint32_t(h);
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    std::string s = "BM" + u32(size) + u32(0) + u32(54) + u32(40) + u32(uint32_t(w)) + u32(uint32_t(h)) + u16(1) +
                    u16(24) + u32(0) + u32(uint32_t(row) * uint32_t(h)) + u32(2835) + u32(2835) + u32(0) + u32(0);
    for (int y = h - 1; y >= 0; --y) {
        std::string line;
        for (int x = 0; x < w; ++x) {
            COLORREF c = colour(x, y);
            line += char(GetBValue(c));
            line += char(GetGValue(c));
            line += char(GetRValue(c));
        }
        line.resize(static_cast<size_t>(row), '\0');
        s += line;
    }
    return s;
}

class GuiTest : public ::testing::Test {
protected:
    GuiTest()
    {
        platform::startHeadless();
        // Test programs carry no resource pack: the folders only.
        SResources::buildMarker[10] = '0';
        resources.setProgramFolder(SString(folder.path().c_str()));
        resources.init();
    }
    ~GuiTest() override
    {
        platform::destroyAllWindows();
        platform::RunLoop::pumpPending();
    }

    TempFolder folder;
    ScriptedPresenter presenter;
    ScopedPresenter scopedPresenter{presenter};
    SError error;
    SResources resources;
    SApplication app;
};
