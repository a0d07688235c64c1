// The language the user chose (key "language" of section "setup" in the user settings)
// holds for the whole program: the language table, the start page and the texts of a
// batch run. Without a setting the program speaks the locale's language (the test
// environment sets a German one); "EN" and "en_US" are English as "en" is.
#include "AppTestHarness.h"

#include <gtest/gtest.h>

namespace {

using apptest::AppRun;

struct Case {
    const char* setting;   // nullptr: no settings file
    const char* language;
    const char* page;
    const char* waitText;
};

const Case kCases[] = {
    {nullptr, "de", "page_de.htm", "warte"},
    {"de", "de", "page_de.htm", "warte"},
    {"en", "en", "page_en.htm", "waiting"},
    {"EN", "en", "page_en.htm", "waiting"},
    {" en_US ", "en", "page_en.htm", "waiting"},
};

class LanguageSetting : public ::testing::TestWithParam<Case> {};

TEST_P(LanguageSetting, HoldsForTheTableThePageAndTheTexts)
{
    const Case& c = GetParam();
    apptest::HomeFolder home;
    if (c.setting)
        home.folder.write("config/Qox/zentrim.cfg", std::string("[setup]\nlanguage=") + c.setting + "\n");
    TempFolder programFolder;
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({"-p=stk500v2", "-c=/dev/zentrim-no-such-port", "-m=ATmega8"}, programFolder.path(),
               true);
    Fenster window;
    window.requireDisplayForPerson = false;
    std::string page;
    std::string wait;
    run.run(window, [&] {
        if (!page.empty() || !AppRun::pageReady(window))
            return;
        page = window.view.pagePath.c_str();
        wait = SString("~~wait~~warte").c_str();
        window.close();
    });
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(std::string(SLanguage::instance().language.c_str()), c.language);
    EXPECT_EQ(page.substr(page.rfind('/') + 1), c.page);
    EXPECT_EQ(wait, c.waitText);
}

INSTANTIATE_TEST_SUITE_P(Settings, LanguageSetting, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::to_string(info.index); });

} // namespace
