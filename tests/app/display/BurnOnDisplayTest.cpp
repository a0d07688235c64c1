// On a display (Xvfb), in WebKit, under a German locale: a batch burn through the real
// avrdude into the STK500v2 simulator writes its durations with a decimal point (the
// toolkit must not leave its locale's decimal comma in the program's numbers), and the
// big "OK" at the run's end is a big font element in the output pane.
#include "../AppTestHarness.h"

#include "HtmlViewDom.h"
#include "PtyDevice.h"
#include "SHtmlElement.h"
#include "SHtmlElementCollection.h"
#include "Stk500v2Sim.h"
#include "WebKitPageHost.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <string>

namespace {

using apptest::AppRun;
using apptest::innerText;

// The number after every "erfolgreich (" of the text, as written.
std::vector<std::string> durations(const std::string& text)
{
    std::vector<std::string> out;
    for (size_t at = text.find("erfolgreich"); at != std::string::npos; at = text.find("erfolgreich", at + 1)) {
        size_t open = text.find('(', at);
        if (open == std::string::npos)
            break;
        size_t end = open + 1;
        while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.' ||
                                     text[end] == ','))
            ++end;
        out.push_back(text.substr(open + 1, end - open - 1));
    }
    return out;
}

TEST(BurnOnDisplay, UnderAGermanLocaleNumbersKeepTheirPointAndTheOkIsBig)
{
    // Before the toolkit starts: it takes the locale from the environment.
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "needs the locale de_DE.UTF-8";
    std::setlocale(LC_ALL, "C");
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    if (std::system("command -v avrdude >/dev/null") != 0)
        GTEST_SKIP() << "needs avrdude";
    Stk500v2Sim sim;
    PtyDevice device;
    ASSERT_TRUE(device.start([&](const uint8_t* d, size_t n, const platform::SerialLine&) { return sim.receive(d, n); }));

    apptest::HomeFolder home;
    TempFolder programFolder;
    TempFolder work;
    const std::string hex = work.write("prog.hex", ":100000000C9434000C9446000C9446000C9446006A\r\n:00000001FF\r\n");
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({"-burn", "-b", "-p=stk500v2", "-c=" + device.path(), "-m=ATmega8", "-f=" + hex},
               programFolder.path(), false);
    Fenster window;

    bool webkit = false;
    int afterRun = 0;
    std::string output;
    long okHeight = 0;
    long lineHeight = 0;
    int exitCode = run.run(window, [&] {
        if (!AppRun::pageReady(window) || !window.view.isIdle())
            return;
        if (window.view.lastRunState != 0 && window.view.lastRunState != 1)
            return;
        // Let the output pump and WebKit lay the pane out.
        if (++afterRun < 20)
            return;
        webkit = dynamic_cast<WebKitPageHost*>(window.view.getPageHost()) != nullptr;
        output = innerText(window, "output") + innerText(window, "protokoll");
        SHtmlElementCollection fonts = window.view.getElementsByTagName("FONT", "");
        forEachElement(fonts, [&](IDispatch* raw) {
            SHtmlElement element(raw);
            SString text;
            element.get_innerText(text);
            if (std::string(text.c_str()) == "OK")
                element.get_offsetHeight(&okHeight);
        });
        SHtmlElementCollection bolds = window.view.getElementsByTagName("B", "");
        forEachElement(bolds, [&](IDispatch* raw) {
            SHtmlElement element(raw);
            long height = 0;
            element.get_offsetHeight(&height);
            if (height > 0 && (lineHeight == 0 || height < lineHeight))
                lineHeight = height;
        });
        window.view.getElement("btnClose").click();
    });
    ASSERT_FALSE(run.timedOut) << output;
    EXPECT_EQ(exitCode, 0) << output;
    EXPECT_TRUE(webkit);
    EXPECT_EQ(sim.flash()[0], 0x0C) << output;

    std::vector<std::string> numbers = durations(output);
    ASSERT_FALSE(numbers.empty()) << output;
    for (const std::string& number : numbers) {
        EXPECT_NE(number.find('.'), std::string::npos) << number;
        EXPECT_EQ(number.find(','), std::string::npos) << number;
    }
    // 16 pt is about 21 pixels: the OK's line is higher than a line of the pane's text.
    EXPECT_GE(okHeight, 20) << output;
    EXPECT_GT(okHeight, lineHeight);
}

} // namespace
