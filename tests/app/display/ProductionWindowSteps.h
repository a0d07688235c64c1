#pragma once
// The steps of a production test in the window (WebKit): once the page is ready and the window
// idle, the flash file is chosen as a person chooses it (its name typed, its box ticked) and
// production mode is turned on with an operator's name; then each further step is the test's
// own, one at a time, a burn within its step.
#include "../AppTestHarness.h"

#include "WebKitPageHost.h"

#include <functional>
#include <string>

class ProductionWindowSteps {
public:
    ProductionWindowSteps(Fenster& window, std::string hexFile, std::string operatorName)
        : window(window), hexFile(std::move(hexFile)), operatorName(std::move(operatorName))
    {
    }

    // For AppRun::run: step gets 0, 1, ... after the two steps of the start.
    std::function<void()> followedBy(std::function<void(int)> step)
    {
        return [this, step] {
            if (burning || !apptest::AppRun::pageReady(window) || !window.view.isIdle())
                return;
            webkit = dynamic_cast<WebKitPageHost*>(window.view.getPageHost()) != nullptr;
            const int now = next++;
            if (now == 0)
                apptest::evaluate(window, "document.getElementById('dateiFlash').value = '" + hexFile +
                                              "'; var box = document.getElementById('chkFlash'); "
                                              "if (!box.checked) box.click(); 1");
            else if (now == 1)
                apptest::evaluate(window, "document.getElementById('chkProduction').click(); "
                                          "document.getElementById('operator').value = '" +
                                              operatorName + "'; 1");
            else
                step(now - 2);
        };
    }
    // The burn button's run, to its end.
    void burn()
    {
        burning = true;
        window.view.runBurn();
        burning = false;
    }

    bool webkit = false;   // the page ran in WebKit

private:
    Fenster& window;
    std::string hexFile;
    std::string operatorName;
    bool burning = false;
    int next = 0;
};
