#include "StartTexts.h"

#include "BoardList.h"
#include "CmdLine.h"
#include "Cp1252.h"
#include "Presenter.h"
#include "SApplicationBasic.h"
#include "SError.h"
#include "SFileIni.h"
#include "SStringList.h"
#include "WindowCore.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

SString StartTexts::optionsText()
{
    // The options' own lines stand beside their rules (CmdLine); the help and the version,
    // which the program answers before it reads a command line, beside their checks below.
    SStringList lines;
    lines.add(SString(
        "~~optionHelpHeader~~Optionen (der Wert folgt nach '=' oder ':', z. B. -p=stk500v2 -c:/dev/ttyUSB0):~~"
        "Options (the value follows after '=' or ':', e.g. -p=stk500v2 -c:/dev/ttyUSB0):"));
    lines.addAll(CmdLine::helpLines(false, boardsText()));
    lines.add(SString(
        "~~optionHelpHelp~~  -h, --help                 diese \xDC" "bersicht zeigen~~"
        "  -h, --help                 show this overview"));
    lines.add(SString(
        "~~optionHelpVersion~~  --version                  die Version zeigen~~"
        "  --version                  show the version"));
    lines.add(SString(
        "~~optionHelpGang~~  -c=<Port> -c=<Port> ...    mit -b: derselbe Brennvorgang an jedem Port zugleich~~"
        "  -c=<port> -c=<port> ...    with -b: the same burn on every port at once"));
    lines.addAll(CmdLine::helpLines(true));
    return lines.join("\n");
}

SString StartTexts::boardsText()
{
    BoardList list;
    if (!list.load() || list.getBoards().empty())
        return SString("~~cmdLineNoBoards~~(die Liste der Boards fehlt)~~(the board list is missing)");
    // The keys fill lines under each other, as wide as the option lines above them.
    constexpr int kIndent = 29;
    constexpr int kWidth = 90;
    SString orWord("~~cmdLineBoardsOr~~oder~~or");
    orWord.trim();
    std::vector<SString> words;
    const std::vector<BoardList::Board>& boards = list.getBoards();
    for (size_t i = 0; i < boards.size(); ++i) {
        SString word;
        word.append(boards[i].id);
        if (i + 2 < boards.size())
            word += ",";
        words.push_back(word);
        if (i + 2 == boards.size())
            words.push_back(orWord);
    }
    SString text;
    int column = kIndent;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0 && column + 1 + words[i].getLength() > kWidth) {
            text += "\n";
            text += SString(std::string(kIndent, ' ').c_str());
            column = kIndent;
        } else if (i > 0) {
            text += " ";
            ++column;
        }
        text.append(words[i]);
        column += words[i].getLength();
    }
    return text;
}

SString StartTexts::helpText()
{
    SString text("~~cmdLineUsage~~Aufruf: zentrim [Optionen] [Flash-Datei]~~Usage: zentrim [options] [flash file]");
    text += "\n\n";
    text += optionsText();
    text += "\n";
    return text;
}

bool StartTexts::isHelpCall(const SStringList& arguments)
{
    for (int i = 1; i < arguments.getCount(); ++i) {
        const SString& argument = const_cast<SStringList&>(arguments).getAt(i);
        if (argument == "--help" || argument == "-h")
            return true;
    }
    return false;
}

bool StartTexts::isVersionCall(int argc, const char* const* argv)
{
    // Compared as the system gives them: no other character set turns anything into these.
    bool version = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i] ? argv[i] : "";
        if (argument == "--help" || argument == "-h")
            return false;
        version = version || argument == "--version";
    }
    return version;
}

namespace {

// A language code as the language files are named: the language in lower case, a region
// after it in upper case ("pl", "fr_CA"); a locale's encoding and modifier left off
// ("pl_PL.UTF-8", "de_DE@euro"). "C" and "POSIX" name no language: English.
SString languageCode(SString value)
{
    value.trim();
    for (char end : {'.', '@'}) {
        const int cut = value.findChar(end);
        if (cut >= 0)
            value = value.left(cut);
    }
    value.replaceChar('-', '_');
    const int region = value.findChar('_');
    SString language = region >= 0 ? value.left(region) : value;
    SString country = region >= 0 ? value.mid(region + 1) : SString();
    language.toLower();
    country.toUpper();
    if (language.isEmpty() || language == "c" || language == "posix")
        return "en";
    return country.isEmpty() ? language : language + "_" + country;
}

} // namespace

SString StartTexts::localeLanguage()
{
    // The first of these that is set names the locale of messages, as the C library takes it;
    // the language files say which of its languages the program speaks (SResources).
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (!value || !*value)
            continue;
        return languageCode(value);
    }
    return "en";
}

SString StartTexts::languageSetting()
{
    SApplicationBasic& app = SApplicationBasic::instance();
    app.openUserConfigFile();
    SString language = app.getUserConfig().getValue("setup", "language", "");
    language.trim();
    if (language.isEmpty())
        return localeLanguage();
    // "EN" means English as "en" does, "en_us" as "en_US": the language files are named so.
    return languageCode(language);
}

void StartTexts::setBoxButtonLanguage()
{
    struct Button {
        int id;
        const char* text;
    };
    const Button buttons[] = {{IDOK, "~~buttonOk~~_OK"},           {IDCANCEL, "~~buttonCancel~~_Abbrechen"},
                              {IDYES, "~~buttonYes~~_Ja"},         {IDNO, "~~buttonNo~~_Nein"},
                              {IDABORT, "~~buttonAbort~~A_bbruch"}, {IDRETRY, "~~buttonRetry~~_Wiederholen"},
                              {IDIGNORE, "~~buttonIgnore~~_Ignorieren"}};
    auto utf8 = [](const SString& text) {
        return cp1252::toUtf8(std::string_view(text.getBuffer(), static_cast<size_t>(text.getLength())));
    };
    for (const Button& button : buttons)
        setMessageBoxButtonText(button.id, utf8(SString(button.text)));

    struct Text {
        PresenterText id;
        const char* text;
    };
    const Text texts[] = {
        {PresenterText::UnattendedAnswer,
         "~~unattendedAnswer~~(Niemand da, der antworten k\xF6nnte: Die Antwort ist %1$s.)~~"
         "(No one there to answer: the answer is %1$s.)"},
        {PresenterText::UnattendedFile,
         "~~unattendedFile~~(Niemand da, der eine Datei w\xE4hlen k\xF6nnte: Es wurde keine gew\xE4hlt.)~~"
         "(No one there to choose a file: none was chosen.)"},
        {PresenterText::ErrorCaption, SError::kCaption},
        {PresenterText::BadFileName,
         "~~badFileName~~Der Dateiname enth\xE4lt ein Zeichen, das das Programm nicht verarbeiten kann:~~"
         "The file name holds a character the program cannot handle:"},
        {PresenterText::ReplaceFile,
         "~~replaceFile~~Diese Datei gibt es schon. Soll sie ersetzt werden?~~This file exists already. Replace it?"},
    };
    for (const Text& text : texts)
        setPresenterText(text.id, utf8(SString(text.text)));
}
