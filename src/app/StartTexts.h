#pragma once
// StartTexts: what the program says and chooses before any window, for the window and the
// batch road alike: the options of the command line, the help and the version calls, the
// language it speaks, and the texts of message boxes' buttons.

#include "SString.h"
#include "SStringList.h"

class StartTexts {
public:
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "StartTexts"; }
    virtual ~StartTexts() = default;

    // The options of the command line, one a line, in the language loaded.
    static SString optionsText();
    // The board keys of the board list (processor.ini) for the options' -p line, wrapped
    // under each other as the option lines are wide.
    static SString boardsText();
    // What --help prints: how to call the program and its options.
    static SString helpText();
    // Whether the arguments (the program's name first) ask for the help: -h or --help.
    static bool isHelpCall(const SStringList& arguments);
    // Whether the arguments ask for the program's version only: --version without the help.
    // Read from the process's own arguments, before anything is set up.
    static bool isVersionCall(int argc, const char* const* argv);
    // The language of the locale: the first of LC_ALL, LC_MESSAGES and LANG that is set;
    // "de" when it begins with "de", else (also with none set) "en".
    static SString localeLanguage();
    // The language of the user's settings, or without one that of the locale (see
    // localeLanguage): two lower-case letters.
    static SString languageSetting();
    // The buttons of message boxes and the platform's own box texts (the note under a
    // question nobody answers, file dialog errors) in the language loaded (SLanguage).
    static void setBoxButtonLanguage();
};
