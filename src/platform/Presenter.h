// Message boxes go through a presenter: the GTK one when a person sits at a display, the
// stderr one for unattended runs, a scripted one in tests. Texts are UTF-8 here; callers
// holding cp1252 text use MessageBoxA, which converts.
#pragma once

#include "WinTypes.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

// An open or save dialog: what the program asks for (texts UTF-8) ...
struct FileDialogRequest {
    struct Filter {
        std::string description;
        std::vector<std::string> patterns;   // "*.hex", "*" ...
    };
    HWND owner = nullptr;
    bool save = false;              // a save dialog, else an open dialog
    bool multiSelect = false;       // several files may be chosen (open only)
    bool fileMustExist = false;
    bool overwritePrompt = false;   // ask before an existing file is replaced (save only)
    std::string title;
    std::vector<Filter> filters;
    int filterIndex = 1;            // 1-based: the preselected filter
    std::string initialPath;        // a folder or a file path to start with; "" for none
    std::string defaultExtension;   // without the point; "" for none
};

// ... and what the person chose: full paths (several only with multiSelect, all in one
// folder) and the filter that was selected.
struct FileDialogResult {
    std::vector<std::string> paths;
    int filterIndex = 1;
};

// The extension a saved name without one gets: that of the chosen filter's first pattern
// when it names one ("*.bin" gives "bin"), else the request's default extension ("" for
// none). filterIndex is 1-based.
std::string saveExtension(const FileDialogRequest& request, int filterIndex);

class Presenter {
public:
    virtual ~Presenter() = default;
    // Shows a box with the MB_* flags and returns the button pressed (IDOK, IDNO ...).
    virtual int messageBox(HWND owner, const std::string& text, const std::string& caption, UINT flags) = 0;
    // Shows an open or save dialog; false when nothing was chosen. Without a person
    // nothing is ever chosen.
    virtual bool fileDialog(const FileDialogRequest& request, FileDialogResult& result);
};

// The label of a box button (IDOK, IDYES ...) in the program's language, UTF-8 with "_"
// before the mnemonic; fallback when the program gave none for that button.
void setMessageBoxButtonText(int id, const std::string& label);
std::string messageBoxButtonText(int id, const std::string& fallback);

// The texts the platform layer shows of its own, in the program's language (UTF-8); the
// program sets them when it has loaded its language, else the English fallbacks stand.
enum class PresenterText {
    UnattendedAnswer,   // a question nobody could answer; "%1$s" stands for the answer given
    UnattendedFile,     // a file dialog nobody could answer
    ErrorCaption,       // the caption of the platform's own error boxes
    BadFileName,        // a chosen file name the program cannot hold; the reason follows
    ReplaceFile,        // a saved file that exists already: may it be replaced?
};
void setPresenterText(PresenterText id, const std::string& text);
std::string presenterText(PresenterText id);

// Box texts use CR LF; terminals and GTK want LF alone.
std::string withoutCr(const std::string& s);

// True when the flags ask a question: any button set other than a lone OK.
bool presenterIsQuestion(UINT flags);
// The answer nobody-confirmed gives: OK for a plain box, otherwise No, Cancel or Abort
// (whichever the button set has), so that an unattended run never does something.
int presenterUnattendedAnswer(UINT flags);

// Without a person: prints caption and text to stderr and answers unattended.
class StderrPresenter : public Presenter {
public:
    int messageBox(HWND owner, const std::string& text, const std::string& caption, UINT flags) override;
    // Says on stderr that no one was there to choose a file; nothing is chosen.
    bool fileDialog(const FileDialogRequest& request, FileDialogResult& result) override;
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
    // Records the request and answers with the next queued choice; with none queued the
    // dialog is cancelled.
    bool fileDialog(const FileDialogRequest& request, FileDialogResult& result) override;

    void pushAnswer(int answer);
    // Queues the paths a file dialog returns (empty: the dialog is cancelled).
    void pushFileAnswer(const std::vector<std::string>& paths, int filterIndex = 1);
    std::vector<FileDialogRequest> fileRequests() const;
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
    std::vector<FileDialogRequest> fileRecorded;
    std::deque<FileDialogResult> fileAnswers;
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
