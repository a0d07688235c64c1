#pragma once
// Fenster: Zentrim's one top-level window. It owns the three parts of the application:
// the page controller (the browser that fills the window), the programming Worker and the
// command line. While it is created it places itself, loads the language and parses the
// command line; at its first show it readies the Worker, applies the command line and
// opens the start page; a close while a run is going on asks whether to stop it, and on Yes
// cancels the run and closes after it; it sets the exit code from the last run when it
// closes.
//
// Without a display only unattended runs are possible: a start without -b (or one that
// needs a person anyway, as configuration or fuses-only mode) ends at once with a message
// on stderr and exit code 1.

#include "CmdLine.h"
#include "HtmlView.h"
#include "SFrameWindow.h"
#include "SString.h"
#include "SStringList.h"
#include "Worker.h"
#include "WorkerHost.h"

class Fenster : public SFrameWindow, public WorkerHost {
public:
    static constexpr const char* VERSION = "V " ZENTRIM_VERSION;
    // The smallest size of the window (its client area).
    static constexpr int MIN_WIDTH = 700;
    static constexpr int MIN_HEIGHT = 440;

    Fenster();
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "Fenster"; }
    ~Fenster() override;

    void onFirstShow() override;
    int onClose() override;
    void loadWindowPos() override;
    // The buttons of message boxes and the platform's own box texts (the note under a
    // question nobody answers, file dialog errors) in the language loaded (SLanguage).
    static void setBoxButtonLanguage();
    // The page controller fills the client area.
    void onSize(int type, int width, int height) override;

    // Turns the parsed command line into settings and mode events for the Worker.
    void readCommandLine();
    // Adds WS_CLIPCHILDREN to the style the window is created with.
    void setClipChildren();

    // WorkerHost: the close is posted to the loop, so it never runs inside the browser's
    // callback or the Worker's event.
    void closeMainWindow() override;
    int messageBox(const SString& text, const SString& caption, UINT style) override;

    // Whether a run can do without a person: batch mode that is not configuration or
    // fuses-only mode (judged from the parsed command line).
    bool isUnattended() const;
    // The language of the user's settings, or without one that of the locale (see
    // localeLanguage): two lower-case letters.
    static SString languageSetting();
    // The language of the locale: the first of LC_ALL, LC_MESSAGES and LANG that is set;
    // "de" when it begins with "de", else (also with none set) "en".
    static SString localeLanguage();
    // The options of the command line, one a line, in the language loaded.
    static SString optionsText();
    // The board keys of the board list (processor.ini) for the options' -p line, wrapped
    // under each other as the option lines are wide.
    static SString boardsText();
    // What --help prints: how to call the program and its options.
    static SString helpText();
    // Whether the arguments (the program's name first) ask for the help: -h or --help.
    static bool isHelpCall(const SStringList& arguments);
    // Whether the arguments ask for the program's version: --version.
    static bool isVersionCall(const SStringList& arguments);

    SString version;
    HtmlView view;
    Worker worker;
    CmdLine cmdLine;

    // Tests that drive the window without a display themselves turn the display check off.
    bool requireDisplayForPerson = true;

private:
    // The question whether to stop the run is open: a second close waits for its answer.
    bool askingToStopRun = false;
};
