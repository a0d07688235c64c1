// On a display (Xvfb): with a shipped translation chosen, the window's start page speaks that
// language where its texts come from the translations (the cards) and English elsewhere (a
// language without a page of its own shows the English page): its letters shown as
// themselves, no German, no escape of the program's own form left. A screenshot of each stays
// in the build folder for a look.
#include "../AppTestHarness.h"

#include "Cp1252.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using apptest::AppRun;

struct PageCase {
    const char* language;
    const char* card;   // the title of a card, in the language
};

class TranslatedPage : public ::testing::TestWithParam<PageCase> {};

TEST_P(TranslatedPage, ShowsTheLanguageWithoutGerman)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    const PageCase& c = GetParam();
    apptest::HomeFolder home;
    home.folder.write("config/Qox/zentrim.cfg", std::string("[setup]\nlanguage=") + c.language + "\n");
    TempFolder programFolder;
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({"-p=stk500v2", "-c=/dev/ttyUSB5", "-m=ATmega8"}, programFolder.path(), false);
    Fenster window;

    const std::string shot =
        std::string(ZENTRIM_BINARY_DIR) + "/tests/app-display-page-" + c.language + ".png";
    int ready = 0;
    bool shotTaken = false;
    std::string text;
    int exitCode = run.run(window, [&] {
        if (shotTaken || !AppRun::pageReady(window))
            return;
        if (++ready < 30)
            return;
        text = cp1252::toUtf8(apptest::evaluate(window, "document.body.innerText"));
        shotTaken = platform::saveScreenshotPng(window.getHandle(), shot);
        window.view.getElement("btnClose").click();
    });
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(shotTaken);
    EXPECT_NE(text.find(c.card), std::string::npos) << text;
    for (const char* german : {"Anderer Programmer", "seriell", "Suchen", "Datei", "Einstellungen"})
        EXPECT_EQ(text.find(german), std::string::npos) << german << "\n" << text;
    EXPECT_EQ(text.find('\x81'), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Languages, TranslatedPage,
                         ::testing::Values(PageCase{"pl", "P\xC5\x82ytka Wendak"}, PageCase{"fr", "Autre programmateur"}),
                         [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.language); });

} // namespace
