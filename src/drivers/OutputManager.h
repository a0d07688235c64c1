#pragma once
// OutputManager: the one output channel of every programming run. Drivers (through their
// OutputSender base, on their work threads), the device library's back ends (through the
// console-runner base) and the Worker hand it texts, lines, errors and progress strings;
// it keeps them as typed OutputParts, oldest first, and the page controller takes them out
// on its timer. Text and line output pass the avrdude output filter first.
//
// It is an event manager of its own: clear sends 90000/30001, setState 90000/30002 with the
// state in the event's number, synchronously on the calling thread.
//
// Run states: 2 busy, 1 success, 0 failure, 3 no run yet (or nothing to search).
// Progress strings: memory|phase|done|total ("flash|write|512|8192"), fuse|ok, fuse|error,
// fuse|ok|0|0 (avrdude), job|error.
//
// The part buffer, the filter's remembered values, the state and the help code are guarded
// (work threads write them while the GUI thread reads them); events are sent without
// holding a lock, so a handler may take parts at once.

#include "AvrdudeOutputFilter.h"
#include "OutputPart.h"
#include "SConsolenAgent.h"
#include "SEventManager.h"
#include "SString.h"

#include <atomic>
#include <functional>
#include <mutex>

// A text that several threads read and write; every access takes its lock, and neither
// direction translates the text again.
class GuardedText {
public:
    GuardedText() = default;
    GuardedText(const GuardedText&) = delete;
    GuardedText& operator=(const GuardedText&) = delete;
    GuardedText& operator=(const SString& text);
    operator SString() const { return get(); }
    SString get() const;
    bool isEmpty() const;

private:
    mutable std::mutex mutex;
    SString text;
};

class OutputManager : public SEventManager, public SConsolenAgent {
public:
    static constexpr int EVENT_TARGET = 90000;
    static constexpr int EVENT_CLEARED = 30001;
    static constexpr int EVENT_STATE = 30002;

    static constexpr int STATE_FAILURE = 0;
    static constexpr int STATE_SUCCESS = 1;
    static constexpr int STATE_BUSY = 2;
    static constexpr int STATE_NONE = 3;

    OutputManager();
    OutputManager(const OutputManager&) = delete;
    OutputManager& operator=(const OutputManager&) = delete;

    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "OutputManager"; }
    ~OutputManager() override;

    // Console-runner hook: moves the lines queued in the runner to outLine.
    void onOutput() override;

    // Filtered; a part of type 1 only when something is left.
    void outText(const SString& text);
    // text + CR LF filtered; always a part of type 2 (also an empty one).
    void outLine(const SString& text);
    // Unfiltered part of type 3.
    void outError(const SString& text);
    // Markup of the program's own (links, emphasis, rules), unfiltered: a part of type 1, or
    // with CR LF of type 2. Every piece of outside text in it has gone through
    // pagetext::html; everything else is text.
    void outHtml(const SString& html);
    void outHtmlLine(const SString& html);
    // Unfiltered part of type 4.
    void outProgress(const SString& text);
    void outTotalPercent(int percent);
    void outJobPercent(int percent);

    // Deletes every part and forgets what the filter remembered, then sends 90000/30001.
    void clear();
    // Stores the state, then sends 90000/30002 carrying it.
    void setState(int newState);
    int getState() const { return state.load(); }

    // Type 4: as takeProgress. Otherwise appends the text of the oldest part of that type
    // (type 0: of any type but progress) to text and removes the part; false when none.
    // partType, when given, receives the type of the part taken, markup whether its text
    // is markup.
    bool takeOutput(SString& text, int type, int* partType = nullptr, bool* markup = nullptr);
    // Assigns the text of the oldest progress part and removes the part; false when none.
    bool takeProgress(SString& text);
    // Takes every waiting part but progress, oldest first, and hands each on as a line of the
    // protocol: its text ending with a line end, whether it is an error part, whether its
    // text is markup.
    void takeLines(const std::function<void(const SString& text, bool error, bool markup)>& take);

    // The avrdude output filter; markup, when given, tells whether the result is markup.
    SString filterOutput(const SString& text, bool* markup = nullptr);

    // Number of parts waiting (all types).
    int getPartCount();

    // What the run said since the last clear: the text of every text, line and error part
    // in order (markup as the text it shows), also of those the page controller has taken
    // out already.
    SString runText();
    // The text of the error parts alone since the last clear, in order.
    SString runErrors();

    GuardedText helpCode;           // set by the hardware search, shown by the page controller

    // Called, on the thread that reports it, whenever a part comes in: an unattended run
    // writes it to the terminal at once instead of polling for it. Set on the GUI thread.
    void setPartListener(std::function<void()> listener);

private:
    void append(int type, const SString& text, bool markup = false);

    std::atomic<int> state{STATE_NONE};
    OutputBuffer buffer;            // only under bufferMutex
    SString said;                   // runText; only under bufferMutex
    SString saidErrors;             // runErrors; only under bufferMutex

    std::mutex bufferMutex;
    AvrdudeOutputFilter filter;
    std::function<void()> partListener;   // only under bufferMutex
};
