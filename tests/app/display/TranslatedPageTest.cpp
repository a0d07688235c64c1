// On a display (Xvfb), in WebKit, with the resources read from the pack the build makes: with
// a shipped translation chosen, the window's start page and the fuse editor's page speak that
// language, every text of the page as the translation gives it (tabs, buttons, labels, tips,
// the help), its letters shown as themselves, no German and no English word of the pages left,
// no escape of the program's own form. A screenshot of each tab stays in the build folder
// for a look.
#include "../AppTestHarness.h"

#include "Cp1252.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using apptest::AppRun;

// What one element shows: its text, or the attribute named after the "@".
struct ElementText {
    const char* selector;
    const char* what;   // "text" or "@attribute"
    const char* expected;
};

struct PageCase {
    const char* language;
    std::vector<ElementText> start;   // on the start page
    std::vector<ElementText> fuses;   // on the fuse editor's page
};

// Words of the German and the English page that no translation keeps (whole words).
const char* const kPageWordsOfGermanAndEnglish[] = {
    // German
    "Dateien", "Auslesen", "Ausgabe", "Hilfe", "Brennen", "Beenden", "Durchsuchen", "schreiben", "Speichern",
    "Programmer oder Board", "Produktionsmodus", "Protokoll", "ohne Nachfrage", "Seriennummer", "Datenbank",
    "Fortschritt", "Erste Schritte", "Weitere Informationen", "Abbrechen", "Standardwerte", "Bitte warten",
    // English
    "Files", "Read out", "Output", "Help", "Burn", "Quit", "Browse", "Write", "Save as", "Production mode",
    "Protocol", "without asking", "Serial number", "Database", "Progress", "First steps", "More information",
    "Cancel", "Defaults", "Please wait", "Byte", "Under", "choose"};

// Every text of the page a user can meet: the body's text (hidden tabs too) and the texts of
// the attributes that are shown (tips, placeholders, tab captions, the run states). Not the
// lists' entries, which are the boards' and avrdude's names.
const char* const kEveryTextOfThePage =
    "(function () {"
    "  var body = document.body.cloneNode(true);"
    "  body.querySelectorAll('select, datalist').forEach(function (e) { e.remove(); });"
    "  var parts = [body.textContent, document.title];"
    "  document.querySelectorAll('*').forEach(function (e) {"
    "    ['title', 'placeholder', 'data-caption', 'data-busy', 'data-error', 'data-none', 'data-pass',"
    "     'data-fail', 'data-burning'].forEach(function (a) {"
    "      if (e.hasAttribute(a)) parts.push(e.getAttribute(a)); }); });"
    "  var template = document.getElementById('pagetemplate');"
    "  if (template) parts.push(template.innerHTML);"
    "  return parts.join('\\n');"
    "})()";

std::string elementTextOf(Fenster& window, const ElementText& element)
{
    const std::string found = std::string("document.querySelector(\"") + element.selector + "\")";
    const std::string what = element.what;
    const std::string value = what == "text" ? "e.textContent" : "e.getAttribute('" + what.substr(1) + "')";
    return cp1252::toUtf8(apptest::evaluate(
        window, "(function () { var e = " + found + "; return e ? String(" + value + ") : '(none)'; })()"));
}

void expectNoGermanOrEnglish(const std::string& texts, const std::string& page)
{
    for (const char* word : kPageWordsOfGermanAndEnglish) {
        const std::regex whole(std::string("(^|[^A-Za-z])") + word + "($|[^A-Za-z])");
        EXPECT_FALSE(std::regex_search(texts, whole)) << page << ": \"" << word << "\" in\n" << texts;
    }
    EXPECT_EQ(texts.find("\xC2\x81"), std::string::npos) << page << "\n" << texts;   // the escape's U+0081
    EXPECT_EQ(texts.find("\xEF\xBF\xBD"), std::string::npos) << page << "\n" << texts;   // U+FFFD
    EXPECT_EQ(texts.find("{{"), std::string::npos) << page << "\n" << texts;
    // Polish and French letters in two bytes of UTF-8 as themselves, never read as cp1252.
    EXPECT_EQ(texts.find("\xC3\x83"), std::string::npos) << page << "\n" << texts;
    EXPECT_EQ(texts.find("\xC3\x85"), std::string::npos) << page << "\n" << texts;
}

class TranslatedPage : public ::testing::TestWithParam<PageCase> {};

TEST_P(TranslatedPage, SpeaksTheLanguageOnEveryTabAndInTheFuseEditor)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    const PageCase& c = GetParam();
    apptest::HomeFolder home;
    home.folder.write("config/Qox/zentrim.cfg", std::string("[setup]\nlanguage=") + c.language + "\n");
    TempFolder programFolder;
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({"-p=stk500v2", "-c=/dev/ttyUSB5", "-m=ATmega8"}, programFolder.path(), false, true);
    ASSERT_TRUE(run.resources.isPackLoaded());
    Fenster window;

    const char* const tabs[] = {"page_hardware", "filesearch", "mcuread", "ausgabe", "hilfe"};
    const std::string fusePage = std::string("fuses_") + c.language + ".htm";
    int ready = 0;
    size_t tab = 0;
    int step = 0;
    std::vector<std::string> startShown;
    std::vector<std::string> fusesShown;
    std::string startTexts;
    std::string fuseTexts;
    std::string location;
    std::vector<std::string> shots;
    int exitCode = run.run(window, [&] {
        if (step == 0) {
            if (!AppRun::pageReady(window) || ++ready < 30)
                return;
            location = apptest::evaluate(window, "location.pathname");
            for (const ElementText& element : c.start)
                startShown.push_back(elementTextOf(window, element));
            startTexts = cp1252::toUtf8(apptest::evaluate(window, kEveryTextOfThePage));
            step = 1;
        } else if (step == 1) {
            // Each tab in turn, a screenshot of it once WebKit has drawn it.
            if (tab == std::size(tabs)) {
                step = 2;
                window.view.navigate(run.resources.getFile(fusePage.c_str()));
                return;
            }
            if (ready++ % 10 == 0) {
                apptest::evaluate(window, std::string("tabSelect('mytab', '") + tabs[tab] + "'); 1");
                return;
            }
            if (ready % 10 != 9)
                return;
            const std::string shot = std::string(ZENTRIM_BINARY_DIR) + "/tests/app-display-page-" + c.language + "-" +
                                     tabs[tab] + ".png";
            if (platform::saveScreenshotPng(window.getHandle(), shot))
                shots.push_back(shot);
            ++tab;
        } else if (step == 2) {
            const std::string state = apptest::evaluate(window, "document.readyState + ' ' + location.pathname");
            if (state.rfind("complete", 0) != 0 || state.find(fusePage) == std::string::npos)
                return;
            for (const ElementText& element : c.fuses)
                fusesShown.push_back(elementTextOf(window, element));
            fuseTexts = cp1252::toUtf8(apptest::evaluate(window, kEveryTextOfThePage));
            step = 3;
            window.worker.closeMainWindow();
        }
    });
    ASSERT_FALSE(run.timedOut) << "step " << step << ", tab " << tab;
    EXPECT_EQ(exitCode, 0);
    EXPECT_NE(location.find(std::string("page_") + c.language + ".htm"), std::string::npos) << location;
    EXPECT_EQ(shots.size(), std::size(tabs));

    ASSERT_EQ(startShown.size(), c.start.size());
    for (size_t i = 0; i < c.start.size(); ++i)
        EXPECT_EQ(startShown[i], c.start[i].expected) << c.start[i].selector << " " << c.start[i].what;
    ASSERT_EQ(fusesShown.size(), c.fuses.size());
    for (size_t i = 0; i < c.fuses.size(); ++i)
        EXPECT_EQ(fusesShown[i], c.fuses[i].expected) << c.fuses[i].selector << " " << c.fuses[i].what;
    expectNoGermanOrEnglish(startTexts, "page_" + std::string(c.language));
    expectNoGermanOrEnglish(fuseTexts, fusePage);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, TranslatedPage,
    ::testing::Values(
        PageCase{"pl",
                 {{"html", "@lang", "pl"},
                  {"#page_hardware", "@data-caption", "Sprz\xC4\x99t"},
                  {"#filesearch", "@data-caption", "Pliki"},
                  {"#mcuread", "@data-caption", "Odczyt"},
                  {"#ausgabe", "@data-caption", "Wyj\xC5\x9B" "cie"},
                  {"#hilfe", "@data-caption", "Pomoc"},
                  {"#mytab_head", "text", "Sprz\xC4\x99tPlikiOdczytWyj\xC5\x9B" "ciePomoc"},
                  {"#btnBurn", "text", "Programuj (F5)"},
                  {"#btnClose", "text", "Zako\xC5\x84" "cz"},
                  {"label[for=chkFlash]", "text", "Zapisz flash"},
                  {"label[for=chkFuseDontAsk]", "text", "bez pytania"},
                  {"#serialFile", "@title", "Plik licznika: nast\xC4\x99pny numer jako zwyk\xC5\x82y tekst"},
                  {"#serialFormat", "@title", "u16le, u32le, u32be lub tekst taki jak ZT-%06d"},
                  {"#progressFlash .numbers", "text", "-- / -- bajt\xC3\xB3w (0%)"},
                  {"#hilfe ol li", "text",
                   "W zak\xC5\x82" "adce Sprz\xC4\x99t wybierz programator lub p\xC5\x82ytk\xC4\x99, wpisz jego port i "
                   "wybierz kontroler."},
                  {"#hilfe ol li a", "@href", "qox:cmd:showPage:page_hardware"},
                  {"body", "@data-busy", "w toku \xE2\x80\xA6"},
                  {"#kopf .ver a", "text", "English"},
                  {"#kopf .ver a", "@href", "qox:cmd:setLang:en"}},
                 {{"#btnWrite", "text", "Zapisz zaznaczone bajty"},
                  {"#kopf", "text", "Fusy i bity blokady"},
                  {"#pleaseWait", "text", "Prosz\xC4\x99 czeka\xC4\x87\xE2\x80\xA6 kontroler jest odczytywany lub zapisywany."}}},
        PageCase{"fr",
                 {{"html", "@lang", "fr"},
                  {"#page_hardware", "@data-caption", "Mat\xC3\xA9riel"},
                  {"#filesearch", "@data-caption", "Fichiers"},
                  {"#mcuread", "@data-caption", "Lecture"},
                  {"#ausgabe", "@data-caption", "Sortie"},
                  {"#hilfe", "@data-caption", "Aide"},
                  {"#btnBurn", "text", "Programmer (F5)"},
                  {"#btnClose", "text", "Quitter"},
                  {"label[for=chkEEprom]", "text", "\xC3\x89" "crire l'EEPROM"},
                  {"#progressEeprom .numbers", "text", "-- / -- octets (0%)"},
                  {"#hilfe ol li:nth-child(3)", "text",
                   "Lancez avec Programmer ou la touche F5. Sortie montre la progression et le protocole."},
                  {"#kopf .ver a", "text", "English"}},
                 {{"#btnUebernehmen", "text", "Appliquer"}, {"#btnDefaults", "text", "Valeurs par d\xC3\xA9" "faut"}}}),
    [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.language); });

} // namespace
