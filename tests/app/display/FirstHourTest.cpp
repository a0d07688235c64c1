// On a display (Xvfb), in WebKit, with the resources unpacked from a pack as the program
// unpacks them: what a new user meets in the first hour. Every page of the pack shows its
// pictures, scripts and styles; a burn shows the output tab; Browse ticks the box of its
// file; the lists stay on screen while the search findings are open and the controller list
// reads in order; the progress lines tell the bytes of the job and its outcome; the search
// names the kernel module, never a Windows driver; start and close leave no GLib warning;
// the hex preview shows printable ASCII only, its addresses of one width.
#include "../AppTestHarness.h"

#include "IntelHexText.h"
#include "KernelPaths.h"
#include "PtyDevice.h"
#include "SHtmlElement.h"
#include "SHtmlInputElement.h"
#include "Stk500v2Sim.h"
#include "WebKitPageHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using apptest::AppRun;
using apptest::evaluate;
using apptest::innerText;

bool hasDisplay()
{
    return platform::startDisplay(true) == platform::DisplayMode::Gtk;
}

// A run of the program on the display whose steps come one after another: each step is
// tried every 50 ms until it reports that it is done; then the main window is closed.
struct Steps {
    std::vector<std::function<bool()>> list;
    size_t next = 0;
    int settle = 0;

    int run(AppRun& run, Fenster& window, int timeoutMs = 120000)
    {
        return run.run(
            window,
            [&] {
            // Once the steps have begun the page may be another (the steps say when they go on).
            if (settle == 0 && !AppRun::pageReady(window))
                return;
            // Let WebKit lay the page out and load its pictures first.
            if (settle < 20) {
                if (AppRun::pageReady(window))
                    ++settle;
                return;
            }
            if (next < list.size()) {
                if (list[next]())
                    ++next;
                return;
            }
            if (next++ == list.size())
                window.worker.closeMainWindow();
            },
            timeoutMs);
    }
};

// The page shows the tab of that id.
bool tabShown(Fenster& window, const char* tab)
{
    return evaluate(window, std::string("document.getElementById('") + tab + "').className") == "tabpage active";
}

// ---- 1: pictures, scripts and styles of every page ---------------------------------------------

TEST(FirstHour, EveryPageOfThePackLoadsItsPicturesScriptsAndStyles)
{
    if (!hasDisplay())
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    apptest::HomeFolder home;
    TempFolder programFolder;
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({}, programFolder.path(), false, true);
    Fenster window;
    ASSERT_TRUE(run.resources.isPackLoaded());

    // What failed to load: pictures without a size, and every script, style sheet and
    // background picture that cannot be read under the name the page asks for.
    const std::string check =
        "(function () {"
        "  var bad = [];"
        "  Array.from(document.images).forEach(function (i) {"
        "    if (!(i.complete && i.naturalWidth > 0)) bad.push('picture ' + i.getAttribute('src')); });"
        "  var urls = [];"
        "  document.querySelectorAll('script[src]').forEach(function (e) { urls.push(e.src); });"
        "  document.querySelectorAll('link[href]').forEach(function (e) { urls.push(e.href); });"
        "  document.querySelectorAll('*').forEach(function (e) {"
        "    var m = /url\\(\"?([^\")]*)\"?\\)/.exec(getComputedStyle(e).backgroundImage);"
        "    if (m) urls.push(m[1]); });"
        "  urls.forEach(function (u) {"
        "    try { var x = new XMLHttpRequest(); x.open('GET', u, false); x.send();"
        "      if (!x.responseText.length) bad.push('empty ' + u); }"
        "    catch (e) { bad.push('missing ' + u); } });"
        "  return document.images.length + ' pictures; ' + bad.join(', ');"
        "})()";

    const char* pages[] = {"page_de.htm", "page_en.htm", "fuses_de.htm", "fuses_en.htm", "fuses.htm"};
    std::vector<std::string> results;
    std::string lastState;
    Steps steps;
    for (const char* page : pages) {
        steps.list.push_back([&, page] {
            window.view.navigate(run.resources.getFile(page));
            return true;
        });
        steps.list.push_back([&, page] {
            std::string state = evaluate(window, "document.readyState + ' ' + location.pathname");
            lastState = state;
            if (state.rfind("complete", 0) != 0 || state.find(page) == std::string::npos)
                return false;
            std::string loading = evaluate(
                window, "Array.from(document.images).filter(function (i) { return !i.complete; })"
                        ".map(function (i) { return i.src; }).join(' ')");
            lastState += " still loading: " + loading;
            if (!loading.empty())
                return false;
            results.push_back(std::string(page) + ": " + evaluate(window, check));
            return true;
        });
    }
    int exitCode = steps.run(run, window, 60000);
    ASSERT_FALSE(run.timedOut) << lastState;
    EXPECT_EQ(exitCode, 0);
    ASSERT_EQ(results.size(), std::size(pages));
    // The start pages show the logo and the eleven board pictures.
    EXPECT_EQ(results[0], "page_de.htm: 12 pictures; ");
    EXPECT_EQ(results[1], "page_en.htm: 12 pictures; ");
    for (size_t i = 2; i < results.size(); ++i) {
        const std::string& result = results[i];
        EXPECT_EQ(result.substr(result.size() - 2), "; ") << result;
    }
}

// ---- 2: the burn shows the output tab ------------------------------------------------------------

TEST(FirstHour, TheBurnButtonShowsTheOutputTabWithTheResult)
{
    if (!hasDisplay())
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    apptest::HomeFolder home;
    TempFolder programFolder;
    TempFolder work;
    const std::string hex = work.write("prog.hex", intelHex({0x0C, 0x94, 0x34, 0x00}));
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    // No programmer behind the port: the burn fails, and says so on the output tab.
    AppRun run({"-burn", "-p=stk500v2", "-c=/dev/zentrim-no-such-port", "-m=ATmega8", "-f=" + hex},
               programFolder.path(), false, true);
    Fenster window;

    bool hardwareFirst = false;
    bool outputAfter = false;
    std::string protocol;
    Steps steps;
    steps.list = {[&] {
                      hardwareFirst = tabShown(window, "page_hardware");
                      window.view.getElement("btnBurn").click();
                      return true;
                  },
                  [&] {
                      if (!window.view.isIdle() || window.view.lastRunState != 0)
                          return false;
                      outputAfter = tabShown(window, "ausgabe");
                      protocol = innerText(window, "protokoll");
                      return true;
                  }};
    steps.run(run, window);
    ASSERT_FALSE(run.timedOut);
    EXPECT_TRUE(hardwareFirst);
    EXPECT_TRUE(outputAfter) << protocol;
    EXPECT_FALSE(protocol.empty());
}

// ---- 3: Browse ticks the box -----------------------------------------------------------------------

TEST(FirstHour, BrowseTicksTheBoxOfTheChosenFile)
{
    if (!hasDisplay())
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    struct Case {
        const char* kind;    // the button's link
        int button;          // which Browse button of the files tab
        const char* box;
        const char* field;
    };
    const Case cases[] = {{"Flash", 0, "chkFlash", "dateiFlash"}, {"EEprom", 1, "chkEEprom", "dateiEEprom"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        apptest::HomeFolder home;
        TempFolder programFolder;
        TempFolder work;
        const std::string file = work.write(std::string("data-") + c.kind + ".hex", intelHex({1, 2, 3, 4}));
        ScriptedPresenter presenter;
        ScopedPresenter scoped(presenter);
        presenter.pushFileAnswer({file});
        AppRun run({}, programFolder.path(), false, true);
        Fenster window;

        std::string before, after, field, setting;
        Steps steps;
        steps.list = {[&] {
                          before = evaluate(window, std::string("document.getElementById('") + c.box + "').checked");
                          evaluate(window, "document.querySelectorAll('#filesearch button')[" +
                                               std::to_string(c.button) + "].click()");
                          return true;
                      },
                      [&] {
                          after = evaluate(window, std::string("document.getElementById('") + c.box + "').checked");
                          if (after != "true")
                              return false;
                          field = evaluate(window, std::string("document.getElementById('") + c.field + "').value");
                          setting = window.view.getSetting(c.box).c_str();
                          return setting == "TRUE";
                      }};
        steps.run(run, window);
        EXPECT_FALSE(run.timedOut) << "box: " << after << ", setting: " << setting;
        EXPECT_EQ(before, "false");
        EXPECT_EQ(after, "true");
        EXPECT_EQ(field, file);
        EXPECT_EQ(setting, "TRUE");
    }
}

// ---- 4 and 5: the lists ----------------------------------------------------------------------------

TEST(FirstHour, ListsStayOnScreenWhileTheSearchFindingsAreOpen)
{
    if (!hasDisplay())
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    apptest::HomeFolder home;
    TempFolder programFolder;
    TempFolder kernel;
    std::filesystem::create_directories(kernel.file("sys/module"));
    platform::KernelPaths paths;
    paths.sys = kernel.file("sys");
    paths.dev = kernel.file("dev");
    paths.modules = kernel.file("lib/modules");
    platform::ScopedKernelPaths scopedKernel(paths);
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({}, programFolder.path(), false, true);
    Fenster window;

    std::string frame, lists;
    Steps steps;
    steps.list = {[&] {
                      // The search button of the first board.
                      evaluate(window, "document.querySelector('#page_hardware .board button').click()");
                      return true;
                  },
                  [&] {
                      if (!window.view.isIdle() || window.view.lastRunState == 3 || window.view.lastRunState == 2)
                          return false;
                      frame = evaluate(window, "document.getElementById('outputFrame').style.display");
                      lists = evaluate(window,
                                       "Array.from(document.querySelectorAll('select')).map(function (s) {"
                                       "  var r = s.getBoundingClientRect();"
                                       "  return s.id + ':' + getComputedStyle(s).visibility + ':' + (r.width > 0); })"
                                       ".join(' ')");
                      return true;
                  }};
    steps.run(run, window);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(frame, "block");
    EXPECT_EQ(lists, "progSonst:visible:true mcu:visible:true");
}

TEST(FirstHour, TheControllerListReadsInOrderAndTheExactNameComesFirst)
{
    if (!hasDisplay())
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    apptest::HomeFolder home;
    TempFolder programFolder;
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({}, programFolder.path(), false, true);
    Fenster window;

    std::string order, firstOfPrefix, sorted;
    Steps steps;
    steps.list = {[&] {
        const std::string names = "Array.from(document.getElementById('mcu').options).map(function (o) { return o.text; })";
        order = evaluate(window, "(function () { var n = " + names +
                                     "; return ['ATmega8', 'ATmega8U2', 'ATmega16', 'ATmega128', 'ATmega1280']"
                                     ".map(function (x) { return n.indexOf(x); }).join(' '); })()");
        // What typing a name in the open list finds: the first entry that begins with it.
        firstOfPrefix = evaluate(window, "(function () { var n = " + names +
                                             "; return ['ATmega8', 'ATmega16', 'ATtiny2313'].map(function (p) {"
                                             "  return n.filter(function (x) { return x.indexOf(p) == 0; })[0]; })"
                                             ".join(' '); })()");
        // Every neighbour pair in reading order: digits as numbers.
        sorted = evaluate(window, "(function () { var n = " + names +
                                      "; var key = function (s) { return s.toLowerCase().replace(/\\d+/g,"
                                      " function (d) { return String(d.length).padStart(2, '0') + d; }); };"
                                      "  for (var i = 1; i < n.length; i++)"
                                      "    if (key(n[i - 1]) > key(n[i])) return n[i - 1] + ' > ' + n[i];"
                                      "  return 'sorted ' + n.length; })()");
        return true;
    }};
    steps.run(run, window);
    ASSERT_FALSE(run.timedOut);
    std::vector<int> at;
    for (size_t from = 0; from < order.size();) {
        size_t end = order.find(' ', from);
        at.push_back(std::atoi(order.substr(from, end - from).c_str()));
        from = end == std::string::npos ? order.size() : end + 1;
    }
    ASSERT_EQ(at.size(), 5u) << order;
    for (size_t i = 0; i < at.size(); ++i)
        EXPECT_GE(at[i], 0) << order;
    for (size_t i = 1; i < at.size(); ++i)
        EXPECT_LT(at[i - 1], at[i]) << order;
    EXPECT_EQ(firstOfPrefix, "ATmega8 ATmega16 ATtiny2313");
    EXPECT_EQ(sorted.rfind("sorted ", 0), 0u) << sorted;
}

// ---- 6: progress that tells the truth -----------------------------------------------------------------

TEST(FirstHour, ProgressLinesTellTheBytesOfTheJobAndEndWithItsOutcome)
{
    if (!hasDisplay())
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    if (std::system("command -v avrdude >/dev/null") != 0)
        GTEST_SKIP() << "needs avrdude";
    struct Case {
        const char* what;
        bool programmer;          // a simulated programmer behind the port
        int state;                // the run's end state
        const char* numbers;      // the flash line's numbers
        const char* status;
        bool failedColour;
    };
    const Case cases[] = {
        {"burnt", true, 1, "300 / 300 Byte (100%)", "ok", false},
        {"no programmer", false, 0, "0 / 300 Byte (0%)", "Fehler", true},
    };
    std::vector<uint8_t> program(300);
    for (size_t i = 0; i < program.size(); ++i)
        program[i] = uint8_t(i * 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stk500v2Sim sim;
        PtyDevice device;
        ASSERT_TRUE(device.start([&](const uint8_t* d, size_t n, const platform::SerialLine&) { return sim.receive(d, n); }));
        apptest::HomeFolder home;
        TempFolder programFolder;
        TempFolder work;
        const std::string hex = work.write("prog.hex", intelHex(program));
        ScriptedPresenter presenter;
        ScopedPresenter scoped(presenter);
        const std::string port = c.programmer ? device.path() : std::string("/dev/zentrim-no-such-port");
        AppRun run({"-burn", "-p=stk500v2", "-c=" + port, "-m=ATmega8", "-f=" + hex}, programFolder.path(), false,
                   true);
        Fenster window;

        std::string numbers, status, line, eepromStatus, protocol;
        Steps steps;
        steps.list = {[&] {
                          window.view.getElement("btnBurn").click();
                          return true;
                      },
                      [&] {
                          if (!window.view.isIdle() || (window.view.lastRunState != 0 && window.view.lastRunState != 1))
                              return false;
                          numbers = innerText(window, "progressFlashDone") + " / " +
                                    innerText(window, "progressFlashTotal") + " Byte (" +
                                    innerText(window, "progressFlashPercent") + ")";
                          status = innerText(window, "progressFlashStatusText");
                          line = evaluate(window, "document.getElementById('progressFlash').className");
                          eepromStatus = innerText(window, "progressEepromStatusText");
                          protocol = innerText(window, "protokoll");
                          return true;
                      }};
        steps.run(run, window);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(window.view.lastRunState, c.state) << protocol;
        EXPECT_EQ(numbers, c.numbers) << protocol;
        EXPECT_EQ(status, c.status) << protocol;
        EXPECT_EQ(line.find("failed") != std::string::npos, c.failedColour) << line;
        // A line without a job stays without one.
        EXPECT_EQ(eepromStatus, "--");
    }
}

// ---- 7: the search on Linux --------------------------------------------------------------------------

TEST(FirstHour, TheSearchNamesTheKernelModuleAndNoWindowsDriver)
{
    if (!hasDisplay())
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    struct Case {
        const char* what;
        bool bound;       // a driver bound to the chosen port
        bool loaded;      // the bridge's module loaded
        bool typed;       // a port is given
        bool named;       // the module is named
    };
    // The module is named only when there is nothing to try: no port given and no bridge.
    const Case cases[] = {
        {"nothing there", false, false, false, true},
        {"a port given, nothing there", false, false, true, false},
        {"module loaded", false, true, false, false},
        {"driver bound to the port", true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder kernel;
        std::filesystem::create_directories(kernel.file("sys/module"));
        if (c.loaded)
            std::filesystem::create_directories(kernel.file("sys/module/cp210x"));
        if (c.bound) {
            // The port's device with the driver bound to it, as sysfs links it.
            std::filesystem::create_directories(kernel.file("sys/bus/usb/drivers/cp210x"));
            std::filesystem::create_directories(kernel.file("sys/class/tty/ttyUSB7/device"));
            std::filesystem::create_directory_symlink(kernel.file("sys/bus/usb/drivers/cp210x"),
                                                      kernel.file("sys/class/tty/ttyUSB7/device/driver"));
        }
        platform::KernelPaths paths;
        paths.sys = kernel.file("sys");
        paths.dev = kernel.file("dev");
        paths.modules = kernel.file("lib/modules");
        paths.release = "6.1.0-test";
        platform::ScopedKernelPaths scopedKernel(paths);

        apptest::HomeFolder home;
        TempFolder programFolder;
        ScriptedPresenter presenter;
        ScopedPresenter scoped(presenter);
        // A port of the test's own /dev, never made: it is tried and does not open.
        std::vector<std::string> args = {"-p=Tobrix2"};
        if (c.typed)
            args.push_back("-c=" + kernel.file("dev/ttyUSB7"));
        AppRun run(args, programFolder.path(), false, true);
        Fenster window;

        std::string findings;
        Steps steps;
        steps.list = {[&] {
                          evaluate(window, "startSearch('Tobrix2')");
                          return true;
                      },
                      [&] {
                          if (!window.view.isIdle() || window.view.lastRunState == 2 || window.view.lastRunState == 3)
                              return false;
                          findings = innerText(window, "output");
                          return true;
                      }};
        steps.run(run, window);
        ASSERT_FALSE(run.timedOut);
        EXPECT_FALSE(findings.empty());
        EXPECT_EQ(findings.find("cp210x") != std::string::npos, c.named) << findings;
        EXPECT_EQ(findings.find("Achtung") != std::string::npos, c.named) << findings;
        // No Windows driver, no maker's download page, no "not installed".
        for (const char* word : {"silabs", "installiert", "USB-Treiber:", "http"})
            EXPECT_EQ(findings.find(word), std::string::npos) << word << "\n" << findings;
    }
}

// ---- 8: start and close without GLib warnings ----------------------------------------------------------

TEST(FirstHour, StartAndCloseLeaveNoGLibWarningOnStderr)
{
    if (!hasDisplay())
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    TempFolder capture;
    const std::string errPath = capture.file("stderr.txt");
    std::fflush(stderr);
    int saved = ::dup(2);
    ASSERT_GE(saved, 0);
    std::FILE* errFile = std::fopen(errPath.c_str(), "w");
    ASSERT_TRUE(errFile);
    ::dup2(::fileno(errFile), 2);
    bool timedOut = false;
    int exitCode = -1;
    {
        apptest::HomeFolder home;
        TempFolder programFolder;
        ScriptedPresenter presenter;
        ScopedPresenter scoped(presenter);
        AppRun run({}, programFolder.path(), false, true);
        {
            Fenster window;
            int settle = 0;
            exitCode = run.run(window, [&] {
                if (AppRun::pageReady(window) && ++settle == 20)
                    window.view.getElement("btnClose").click();
            });
            timedOut = run.timedOut;
        }
        // Whatever the loop still holds for the gone windows.
        platform::RunLoop::pumpFor(200);
    }
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::fclose(errFile);
    const std::string err = TempFolder::read(errPath);
    ASSERT_FALSE(timedOut);
    EXPECT_EQ(exitCode, 0);
    for (const char* mark : {"GLib-CRITICAL", "GLib-WARNING", "GLib-GObject-CRITICAL", "GLib-GObject-WARNING"})
        EXPECT_EQ(err.find(mark), std::string::npos) << err;
}

// ---- 9: the hex preview ------------------------------------------------------------------------------

TEST(FirstHour, TheHexPreviewShowsPrintableAsciiAndAddressesOfOneWidth)
{
    if (!hasDisplay())
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    apptest::HomeFolder home;
    TempFolder programFolder;
    TempFolder work;
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 200; ++i)
        bytes.push_back(uint8_t(0x60 + i));   // 0x60 .. 0x7F, then 0x80 .. 0xFF, 0x00 ..
    const std::string hex = work.write("prog.hex", intelHex(bytes));
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({"-burn", "-f=" + hex}, programFolder.path(), false, true);
    Fenster window;

    std::string dump;
    Steps steps;
    steps.list = {[&] {
        // The dump's blanks are non-breaking ones in the page.
        dump = evaluate(window, "document.getElementById('viewFileFlash').innerText.replace(/\\u00a0/g, ' ')");
        return dump.find("0060") != std::string::npos || dump.find("00C0") != std::string::npos;
    }};
    steps.run(run, window);
    ASSERT_FALSE(run.timedOut) << dump << "\n" << TempFolder::read(hex).substr(0, 200);

    std::vector<std::string> lines;
    for (size_t from = 0; from < dump.size();) {
        size_t end = dump.find('\n', from);
        std::string line = dump.substr(from, end == std::string::npos ? std::string::npos : end - from);
        if (!line.empty())
            lines.push_back(line);
        from = end == std::string::npos ? dump.size() : end + 1;
    }
    ASSERT_EQ(lines.size(), 25u) << dump;
    // "0008 68 69 6A 6B 6C 6D 6E 6F  hijklmno": four address digits on every line, and in
    // the text column only printable ASCII.
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        char address[8];
        std::snprintf(address, sizeof address, "%04X", unsigned(i * 8));
        EXPECT_EQ(line.substr(0, 5), std::string(address) + " ") << line;
        std::string text = line.substr(5 + 8 * 3 + 1);
        for (unsigned char ch : text)
            EXPECT_TRUE(ch >= 0x20 && ch <= 0x7E) << line;
    }
    EXPECT_EQ(lines[0].substr(30), "`abcdefg");
    EXPECT_EQ(lines[3].substr(30), "xyz{|}~.");
    EXPECT_EQ(lines[4].substr(30), "........");
}

} // namespace
