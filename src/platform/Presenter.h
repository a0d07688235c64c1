// Message boxes go through a presenter: the GTK one when a person sits at a display, the
// stderr one for unattended runs, a scripted one in tests. Texts are UTF-8 here; callers
// holding cp1252 text use MessageBoxA, which converts.
#pragma once

#include "WinTypes.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

class Presenter {
public:
    virtual ~Presenter() = default;
    // Shows a box with the MB_* flags and returns the button pressed (IDOK, IDNO ...).
    virtual int messageBox(HWND owner, const std::string& text, const std::string& caption, UINT flags) = 0;
};

// True when the flags ask a question: any button set other than a lone OK.
bool presenterIsQuestion(UINT flags);
// The answer nobody-confirmed gives: OK for a plain box, otherwise No, Cancel or Abort
// (whichever the button set has), so that an unattended run never does something.
int presenterUnattendedAnswer(UINT flags);

// Without a person: prints caption and text to stderr and answers unattended.
class StderrPresenter : public Presenter {
public:
    int messageBox(HWND owner, const std::string& text, const std::string& caption, UINT flags) override;
};

// For tests: records every box and answers from a queue of chosen answers; with the
// queue empty it answers with defaultAnswer, or the unattended answer when that is 0.
class ScriptedPresenter : public Presenter {
public:
    struct Call {
        HWND owner;
        std::string text;
        std::string caption;
        UINT flags;
        int answer;
    };

    int messageBox(HWND owner, const std::string& text, const std::string& caption, UINT flags) override;

    void pushAnswer(int answer);
    void setDefaultAnswer(int answer);
    std::vector<Call> calls() const;
    size_t callCount() const;
    Call lastCall() const;   // an empty Call when there was none
    void reset();

private:
    mutable std::mutex mutex;
    std::vector<Call> recorded;
    std::deque<int> answers;
    int defaultAnswer = 0;
};

// The active presenter. Without an installed one it is a process-wide StderrPresenter.
Presenter& activePresenter();
// Installs a presenter (nullptr: back to the stderr one); returns the previous one.
// The caller keeps ownership and must uninstall it before destroying it.
Presenter* setActivePresenter(Presenter* presenter);

// Installs a presenter for the lifetime of this object, then restores the previous one.
class ScopedPresenter {
public:
    explicit ScopedPresenter(Presenter& presenter) : previous(setActivePresenter(&presenter)) {}
    ~ScopedPresenter() { setActivePresenter(previous); }
    ScopedPresenter(const ScopedPresenter&) = delete;
    ScopedPresenter& operator=(const ScopedPresenter&) = delete;

private:
    Presenter* previous;
};

// MessageBoxA in place of the Win32 call: texts in cp1252 (null counts as ""), shown
// through the active presenter. Returns the button pressed.
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT flags);
