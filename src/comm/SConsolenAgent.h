// SConsolenAgent: runs an external console program (avrdude, avr-objcopy) with pipes for
// its standard input, output and error, and hands what it prints on line by line through
// onOutput; onFinished follows when it has ended. It never blocks and never polls: its pipes
// and a descriptor of the child's end (pidfd) are sources of the starting thread's run loop,
// so what the child prints and its end are taken as they happen, while that thread pumps.
// (Where the kernel has no pidfd, a 200 ms timer looks for the end.)
//
// A run the user cancels ends through cancelAll: every running child is ended at its
// runner's next look (on the runner's own thread, whose waits the cancel wakes), and no
// program starts until allowStart.
//
// The program is started with posix_spawn, never through a shell; an argument text is split
// into arguments by the Windows C-runtime quoting rules, a list is handed over element by
// element. Output and error keep
// separate line buffers, so a partial line of one is never spliced into the other.
#pragma once

#include "Process.h"
#include "SString.h"
#include "SStringList.h"
#include "STimerEvent.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

typedef struct _GSource GSource;

class SConsolenAgent : public STimerEvent {
public:
    SConsolenAgent();
    // Ends a child that still runs and closes its pipes.
    ~SConsolenAgent() override;
    SConsolenAgent(const SConsolenAgent&) = delete;
    SConsolenAgent& operator=(const SConsolenAgent&) = delete;

    // The look for the child's end where there is no pidfd.
    void onTimer(unsigned int id, unsigned int systemTime, unsigned int value1, unsigned int value2) override;

    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SConsolenAgent"; }

    // Starts the program; an empty folder means the application folder. True when started.
    // The argument text is split into arguments as described above.
    virtual bool start(const SString& program, const SString& arguments, const SString& folder);
    // The same with the arguments given one by one: each reaches the program as one
    // argument, exactly as it is (blanks, quotes and backslashes included).
    bool start(const SString& program, const SStringList& arguments, const SString& folder);
    // 259 while the child runs, -1 when there is none; a child ended by a signal gives 128 +
    // the signal number.
    virtual int getExitCode();
    // 0 not started, 1 started, 2 running, 3 ended.
    virtual int getState();
    virtual void clearOutput();
    // The next line (line mode) or everything read (line mode off); false when there is none.
    virtual bool getOutput(SString& text);
    // Environment changes for the next start: "NAME=value" lines separated by CR LF; a name
    // ending in "+" appends the value unless the variable already ends with it. Only the
    // child's environment is changed.
    virtual void setEnvironment(const SString& text);
    virtual bool terminate();
    virtual bool write(const SString& text);
    virtual bool isFinished();
    virtual void onFinished() {}
    virtual void onOutput() {}

    // ---- a cancelled run (from any thread) ---------------------------------------------------
    static void cancelAll();
    static void allowStart();

    // Keeps the run loop going until the child has printed something, has ended, or
    // timeoutMs has passed (negative: no limit); woken by the pipes, the child's end and a
    // cancel, not by a clock. False when the time ran out.
    bool waitForOutput(int timeoutMs);
    // Keeps the run loop going until the child has ended, calling take whenever output may
    // have come and once at the end. A child that printed nothing for silenceMs (negative: no
    // limit) is ended, and so is one when take returns false; false then.
    bool waitForEnd(int silenceMs, const std::function<bool()>& take);
    // start, then keeps the run loop going until the child has ended.
    bool runAndWait(const SString& program, const SString& arguments, const SString& folder);
    // Adds lines ("\r\n"-separated) as if the child had printed them; calls onOutput once.
    void addOutput(const SString& text);
    void closePipes();

    bool bNoRedirect = false;            // no pipes: the child keeps our standard handles
    SString sConsoleTitle;               // "Qox-Console" (a console window has no meaning here)
    bool bShowWindow = false;
    bool bLineMode = true;
    SString sLineSeparator;              // "\n"
    SString sLastError;                  // system text of a failed start
    SString sEnvironment;
    int nState = 0;
    SString sOutput;                     // standard output read and not yet cut into lines
    SString sErrorOutput;                // standard error read and not yet cut into lines
    bool bReadError = true;              // standard error is read as well
    bool bInPoll = false;
    // Output for which this returns true (a whole line, or the start of one not yet ended)
    // is no sign of life: it does not restart the silence that waitForEnd counts. Unset,
    // every byte counts.
    std::function<bool(const SString& text)> quietOutput;
    // A descriptor (the line the child talks to) whose hang-up wakes the waits as output
    // does; -1 for none. It is never read.
    int hangUpFd = -1;
    // True once a wait has seen that line hang up (until the next start).
    bool hasHungUp() const { return lineHungUp; }

protected:
    void readFromStream();

private:
    // The run loop's sources for the running child (pipes, end); taken down with the run.
    void watchChild();
    void unwatchChild();
    void watchHangUp();
    bool childRunning();
    int lookAtState(bool exact);
    void onPipeEvent();
    void onEndEvent();
    void deliver(bool ended);
    bool haveOutput() const;
    bool startArguments(const SString& program, const std::vector<std::string>& arguments, const SString& folder,
                        const SString& shown);
    // Cuts the whole lines off buffer into the held lines; newFrom: where the bytes not yet
    // searched begin (all before were searched by an earlier call).
    void cutLines(SString& buffer, int newFrom);
    // Holds one complete line; a line from the child is made cp1252 first (lineFromChild).
    void holdLine(const char* bytes, size_t length, bool fromChild);
    size_t linesHeld() const { return lineEnds.size() - linesTaken; }
    void dropTakenLines();
    platform::Process process;
    unsigned int timerId = 0;
    unsigned int cancelsAtStart = 0;   // cancelAll calls made before this child started
    std::atomic<uint32_t> lastOutputTick{0};   // tick count when the child was started or last printed
    // A pipe whose writing end has closed: no longer waited on, it would be readable for ever.
    bool outputClosed = false;
    bool errorClosed = false;
    GSource* outputSource = nullptr;
    GSource* errorSource = nullptr;
    GSource* endSource = nullptr;
    GSource* hangUpSource = nullptr;
    bool lineHungUp = false;
    unsigned events = 0;   // counts output, closed pipes and the end as the sources see them
    bool endPending = false;   // the end, not yet handed to onFinished
    bool deliverAgain = false;   // output came while onOutput ran
    bool waitPumped = false;     // the last waitForOutput ran the loop (did not return at once)
    // Complete lines, as they were cut (line ends of a progress bar still in them): their
    // bytes one after the other in lineBytes, each ending where lineEnds says. The lines
    // before linesTaken have been handed out. One buffer for all of them: a line costs its
    // bytes, not an object and an allocation of its own.
    std::string lineBytes;
    std::vector<size_t> lineEnds;
    size_t linesTaken = 0;
    // The text quietOutput is shown, used again line after line.
    SString probe;
};
