// The buttons of message boxes speak the language of the pages: German "Ja"/"Nein" with
// the German language loaded, "Yes"/"No" with English, whatever the toolkit's own locale.
#include "AppTestHarness.h"
#include "StartTexts.h"

#include <gtest/gtest.h>

namespace {

TEST(BoxButtonLanguage, TheButtonsFollowTheLanguageLoaded)
{
    apptest::HomeFolder home;
    TempFolder programFolder;
    apptest::AppRun run({}, programFolder.path(), true);
    struct Case {
        const char* language;
        std::vector<std::pair<int, std::string>> labels;
    };
    const Case cases[] = {
        {"de", {{IDYES, "_Ja"}, {IDNO, "_Nein"}, {IDOK, "_OK"}, {IDCANCEL, "_Abbrechen"}, {IDRETRY, "_Wiederholen"}}},
        {"en", {{IDYES, "_Yes"}, {IDNO, "_No"}, {IDOK, "_OK"}, {IDCANCEL, "_Cancel"}, {IDRETRY, "_Retry"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        run.resources.loadLanguage(c.language);
        StartTexts::setBoxButtonLanguage();
        for (const auto& [id, label] : c.labels)
            EXPECT_EQ(messageBoxButtonText(id, "toolkit"), label) << id;
    }
}

} // namespace
