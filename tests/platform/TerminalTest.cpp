// Text for the terminal in the character set of the locale: UTF-8 as it is for a UTF-8
// locale and for the C locale; in an ISO-8859-1 locale every character that set holds as
// its byte, one it lacks in its nearest form or as '?'.
#include "Terminal.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

// The locale's character type for the lifetime of the object; false when not installed.
class CharacterLocale {
public:
    explicit CharacterLocale(const char* name) : previous(std::setlocale(LC_CTYPE, nullptr))
    {
        installed = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    ~CharacterLocale() { std::setlocale(LC_CTYPE, previous.c_str()); }
    bool installed = false;

private:
    std::string previous;
};

TEST(Terminal, TextIsWrittenInTheCharacterSetOfTheLocale)
{
    const std::string text = "Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC \xD0\x96 \xE2\x80\xA6 0.60 s";
    struct Case {
        const char* locale;
        std::string shown;
    };
    const Case cases[] = {
        {"C", text},
        {"C.UTF-8", text},
        {"de_DE.UTF-8", text},
        {"de_DE", "Gr\xF6\xDF" "e EUR ? ... 0.60 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        CharacterLocale locale(c.locale);
        if (!locale.installed) {
            std::printf("(%s left out: the locale is not installed; tools/setup-debian.sh makes it)\n", c.locale);
            continue;
        }
        EXPECT_EQ(platform::terminalText(text), c.shown);
        // Repeated, and after another set: the same.
        EXPECT_EQ(platform::terminalText(text), c.shown);
        EXPECT_EQ(platform::terminalText(""), "");
    }
}

} // namespace
