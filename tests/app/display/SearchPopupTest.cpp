// On a display (Xvfb), in WebKit: the findings box of a search that found nothing. Its
// message wraps inside the box in English and German (nothing to scroll sideways), and its
// Help link opens the help the program carries in its resource pack (however it was
// started: from the build tree, installed), or without a pack the one installed beside it;
// when no viewer can show it, the box says where the help is.
#include "../AppTestHarness.h"

#include "KernelPaths.h"
#include "WebKitPageHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

using apptest::AppRun;
using apptest::evaluate;
using apptest::innerText;

// A machine without the USB bridge's module and without the chosen port.
struct EmptyKernel {
    EmptyKernel()
    {
        std::filesystem::create_directories(kernel.file("sys/module"));
        paths.sys = kernel.file("sys");
        paths.dev = kernel.file("dev");
        paths.modules = kernel.file("lib/modules");
        paths.release = "6.1.0-test";
    }
    TempFolder kernel;
    platform::KernelPaths paths;
};

// Runs a search for the MK2 with no port typed on a machine without its bridge, then act on
// the findings box.
// True when the search ended and act was run.
bool searchThen(Fenster& window, AppRun& run, const std::function<void()>& act)
{
    int settle = 0;
    int phase = 0;
    run.run(window, [&] {
        if (phase == 0) {
            if (!AppRun::pageReady(window) || ++settle < 20)
                return;
            phase = 1;
            evaluate(window, "startSearch('Tobrix2')");
            return;
        }
        if (phase == 1) {
            if (!window.view.isIdle() || window.view.lastRunState == 2 || window.view.lastRunState == 3 ||
                innerText(window, "idOutputFrameHelpLink").empty())
                return;
            phase = 2;
            act();
            window.worker.closeMainWindow();
        }
    });
    return phase == 2 && !run.timedOut;
}

} // namespace

TEST(SearchPopup, TheMessageWrapsInsideTheBoxInBothLanguages)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    for (const char* language : {"en", "de"}) {
        SCOPED_TRACE(language);
        EmptyKernel kernel;
        platform::ScopedKernelPaths scopedKernel(kernel.paths);
        apptest::HomeFolder home;
        home.folder.write("config/Qox/zentrim.cfg", std::string("[setup]\nlanguage=") + language + "\n");
        TempFolder programFolder;
        ScriptedPresenter presenter;
        ScopedPresenter scoped(presenter);
        AppRun run({"-p=Tobrix2"}, programFolder.path(), false, true);
        Fenster window;
        std::string widths, findings;
        ASSERT_TRUE(searchThen(window, run, [&] {
            // Let WebKit lay the box out first.
            platform::RunLoop::pumpFor(300);
            findings = innerText(window, "output");
            widths = evaluate(window, "[$('outputFrame').scrollWidth, $('outputFrame').clientWidth,"
                                      " $('output').scrollWidth, $('output').clientWidth].join(',')");
        }));
        ASSERT_FALSE(findings.empty());
        int frameScroll = 0, frameClient = 0, outputScroll = 0, outputClient = 0;
        ASSERT_EQ(std::sscanf(widths.c_str(), "%d,%d,%d,%d", &frameScroll, &frameClient, &outputScroll, &outputClient),
                  4)
            << widths;
        EXPECT_GT(frameClient, 0) << widths;
        EXPECT_EQ(frameScroll, frameClient) << widths << "\n" << findings;
        EXPECT_EQ(outputScroll, outputClient) << widths << "\n" << findings;
    }
}

TEST(SearchPopup, TheHelpLinkOpensThePackedHelpOrSaysWhereItIs)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    struct Case {
        const char* what;
        bool packed;      // the program carries its resource pack
        int viewerExit;   // the exit code of the viewer; -1: there is no viewer at all
        bool opened;
    };
    const Case cases[] = {
        {"packed: a viewer shows it", true, 0, true},
        {"packed: the viewer finds nothing to show it with", true, 3, false},
        {"packed: no viewer", true, -1, false},
        {"no pack: a viewer shows the installed help", false, 0, true},
        {"no pack: no viewer", false, -1, false},
    };
    std::string readme = TempFolder::read(ZENTRIM_SOURCE_DIR "/README.md");
    ASSERT_FALSE(readme.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EmptyKernel kernel;
        platform::ScopedKernelPaths scopedKernel(kernel.paths);
        apptest::HomeFolder home;
        home.folder.write("config/Qox/zentrim.cfg", "[setup]\nlanguage=en\n");
        // A program folder bin/ with no help beside it, or as installed: beside share/doc/zentrim.
        TempFolder prefix;
        std::filesystem::create_directories(prefix.file("bin"));
        const std::string installed =
            c.packed ? std::string() : prefix.write("share/doc/zentrim/README.md", "# Zentrim installed\n");
        // The viewer: a script on the PATH that notes what it was given and keeps a copy of it
        // (the program removes its unpacked resources when it ends).
        TempFolder tools;
        const std::string noted = tools.file("opened.txt");
        const std::string copy = tools.file("copy.md");
        std::string path = tools.path();
        if (c.viewerExit >= 0) {
            const std::string script =
                tools.write("xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + noted + "'\n/bin/cp \"$1\" '" + copy +
                                            "'\nexit " + std::to_string(c.viewerExit) + "\n");
            ::chmod(script.c_str(), 0755);
        }
        ScopedEnv pathEnv("PATH", path);
        ScriptedPresenter presenter;
        ScopedPresenter scoped(presenter);
        AppRun run({"-p=Tobrix2"}, prefix.file("bin"), false, c.packed);
        Fenster window;
        std::string link, output, helpFile;
        ASSERT_TRUE(searchThen(window, run, [&] {
            link = evaluate(window, "$('idOutputFrameHelpLink').getElementsByTagName('a')[0].getAttribute('href')");
            evaluate(window, "$('idOutputFrameHelpLink').getElementsByTagName('a')[0].click(); 1");
            for (int i = 0; i < 100 && innerText(window, "output").find("help") == std::string::npos &&
                            !std::filesystem::exists(noted);
                 ++i)
                platform::RunLoop::pumpFor(20);
            platform::RunLoop::pumpFor(100);
            output = innerText(window, "output");
            helpFile = c.packed ? std::string(SResources::instance().getFile("README.md").c_str()) : installed;
        }));
        EXPECT_EQ(link.find("http"), std::string::npos) << link;
        ASSERT_FALSE(helpFile.empty());
        const std::string canonical = std::filesystem::weakly_canonical(helpFile).string();
        if (c.viewerExit >= 0) {
            EXPECT_EQ(TempFolder::read(noted), canonical);
            EXPECT_EQ(TempFolder::read(copy), c.packed ? readme : "# Zentrim installed\n");
        }
        const std::string where = "The help is in the file " + canonical;
        EXPECT_EQ(output.find(where) != std::string::npos, !c.opened) << output;
        // Opened or not, the box names the heading of the topic.
        EXPECT_NE(output.find("\"No driver for the USB bridge\""), std::string::npos) << output;
    }
}
