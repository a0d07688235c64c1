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
