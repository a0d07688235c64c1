#pragma once
// In-process runs of the whole application for tests: the process-wide objects in their
// order, a command line of the test's own (the test binary's arguments are not Zentrim's),
// resources from the source tree, the main window made and shown as the application's start
// does, and the message loop until the window is gone.
#include "AvrBoardXml.h"
#include "AvrMcuXml.h"
#include "DisplayHost.h"
#include "Fenster.h"
#include "HeadlessPageHost.h"
#include "Presenter.h"
#include "PackedProgram.h"
#include "RunLoop.h"
#include "SApplication.h"
#include "SApplicationBasic.h"
#include "SColorMap.h"
#include "SDebug.h"
#include "SError.h"
#include "SHtmlElement.h"
#include "SLanguage.h"
#include "SResources.h"
#include "STimer.h"
#include "TempFolder.h"
#include "WebBrowserObject.h"
#include "WebKitPageHost.h"
#include "WindowCore.h"
#include "SourceResources.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace apptest {

inline std::function<void()>& stepFunction()
{
    static std::function<void()> step;
    return step;
}

inline void stepTimerProc(HWND, UINT, UINT_PTR, DWORD)
{
    if (stepFunction())
        stepFunction()();
}

// The user's settings go to a folder of the test.
struct HomeFolder {
    TempFolder folder;
    ScopedEnv home{"HOME", folder.path()};
    ScopedEnv config{"XDG_CONFIG_HOME", folder.file("config")};
    ScopedEnv cache{"XDG_CACHE_HOME", folder.file("cache")};
};

// What a script gives back in the window's page (WebKit), as text; "(no answer)" without one.
inline std::string evaluate(Fenster& window, const std::string& code)
{
    auto* host = dynamic_cast<WebKitPageHost*>(window.view.getPageHost());
    SString result;
    if (!host || !host->evaluate(code.c_str(), result))
        return "(no answer)";
    return std::string(result.c_str(), size_t(result.getLength()));
}

// The text of the page's element with that id, "" when there is none.
inline std::string innerText(Fenster& window, const char* id)
{
    SString text;
    SHtmlElement element = window.view.getElement(id);
    if (element.isValid())
        element.get_innerText(text);
    return std::string(text.c_str(), size_t(text.getLength()));
}

// An Intel HEX text of `lines` records of 16 bytes from address 0 on (byte i of record n
// holds (n + i) & 0xFF), with its end record.
inline std::string countingHex(int lines)
{
    std::string text;
    for (int line = 0; line < lines; ++line) {
        const int address = line * 16;
        int sum = 0x10 + (address >> 8) + (address & 0xFF);
        std::string data;
        for (int i = 0; i < 16; ++i) {
            char byte[3];
            std::snprintf(byte, sizeof byte, "%02X", (line + i) & 0xFF);
            data += byte;
            sum += (line + i) & 0xFF;
        }
        char record[64];
        std::snprintf(record, sizeof record, ":10%04X00%s%02X\r\n", address, data.c_str(), (-sum) & 0xFF);
        text += record;
    }
    return text + ":00000001FF\r\n";
}

class AppRun {
public:
    // args: the command line after the program name. headless: our own page host and
    // no GTK, also under a display. packed: the resources come from a pack built from
    // resources/ by the pack builder's own code, read as the program reads its own (else
    // they are read from the source tree).
    AppRun(const std::vector<std::string>& args, const std::string& programFolder, bool headless,
           bool packed = false)
    {
        if (headless) {
            platform::startHeadless();
            WebBrowserObject::setHostMaker([] { return std::make_unique<HeadlessPageHost>(); });
        } else {
            platform::startDisplay(true);
            WebBrowserObject::setHostMaker({});
        }
        std::vector<std::string> all = {programFolder + "/zentrim"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        basic.readCommandLine(static_cast<int>(argv.size()), argv.data());
        basic.setProgramFolder(programFolder.c_str());
        resources.setProgramFolder(programFolder.c_str());
        resources.setProgramPath(all[0].c_str());
        if (packed && !packedResources().empty()) {
            SResources::buildMarker[10] = '1';
            resources.setPack(packedResources().data(), packedResources().size());
        } else {
            SResources::buildMarker[10] = '0';   // no pack in a test binary
            useSourceResources(resources);
        }
        resources.init();
    }
    ~AppRun() { WebBrowserObject::setHostMaker({}); }

    // Shows the window as the application's start does and runs the loop until WM_QUIT;
    // step runs every 50 ms meanwhile. The exit code of WM_QUIT, or 99 after timeoutMs.
    int run(Fenster& window, std::function<void()> step, int timeoutMs = 240000)
    {
        application.setMainWindow(&window);
        window.style |= WS_POPUP;
        // The steps run from the start: a mode's dialog may open (and run its own loop)
        // while the window is being made.
        auto started = std::chrono::steady_clock::now();
        stepFunction() = [&, step]() {
            if (std::chrono::steady_clock::now() - started > std::chrono::milliseconds(timeoutMs)) {
                timedOut = true;
                PostQuitMessage(99);
                return;
            }
            if (step)
                step();
        };
        UINT_PTR timer = SetTimer(nullptr, 0, 50, stepTimerProc);
        if (!window.create(nullptr)) {
            KillTimer(nullptr, timer);
            stepFunction() = nullptr;
            return -1;
        }
        window.show(SW_SHOWNORMAL);
        MSG msg{};
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            if (msg.message == WM_KEYDOWN && application.translateAccelerator(msg))
                continue;
            DispatchMessageA(&msg);
        }
        KillTimer(nullptr, timer);
        stepFunction() = nullptr;
        if (window.isWindow())
            DestroyWindow(window.getHandle());
        return static_cast<int>(msg.wParam);
    }

    // The start page has been filled (its tabs script has gone out).
    static bool pageReady(Fenster& window)
    {
        auto* host = dynamic_cast<HeadlessPageHost*>(window.view.getPageHost());
        if (host) {
            for (const SString& script : host->getScripts())
                if (std::string(script.c_str()).find("tabMakeHead(") != std::string::npos)
                    return true;
            return false;
        }
        return window.view.hasBrowser() && window.view.getPageHost() &&
               std::string(window.view.getPageHost()->getUrl().c_str()).find("page_") != std::string::npos &&
               window.view.getElement("btnBurn").isValid();
    }

    static std::vector<std::string> scripts(Fenster& window)
    {
        std::vector<std::string> out;
        if (auto* host = dynamic_cast<HeadlessPageHost*>(window.view.getPageHost()))
            for (const SString& script : host->getScripts())
                out.emplace_back(script.c_str());
        return out;
    }

    bool timedOut = false;

    SError error;
    SLanguage language;
    SApplicationBasic basic;
    SDebug debug;
    SResources resources;
    SColorMap colors;
    SApplication application;
    STimer timer;
    AvrMcuXml mcus;
    AvrBoardXml boards;
    XmlMcus xmlMcus;
};

} // namespace apptest
