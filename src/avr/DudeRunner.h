#pragma once
// DudeRunner: one run of avrdude as every part of the program makes it (burn, read, fuse
// jobs, searches, the device library). The arguments are handed over one by one, never
// split from a text, so a port, a programmer id or a file name is always one argument
// whatever it holds. Every line avrdude prints goes to the caller as it comes. A run is
// ended when avrdude shows no sign of life for the silence time, or when it prints nothing
// but time-out lines, ten in a row: lines that only repeat a time-out (a programmer that
// does not answer, a line of noise) are no progress. When the caller holds the port's
// device (DudeDevice::Lock), its hang-up (the programmer unplugged) ends the run at once.
// On a UPDI line (lineStallMs set) avrdude never ends by itself once the target falls silent
// mid-write: it waits out each page and goes on with the next. There its error lines and
// a progress bar that stops short are no progress, and a run without progress for
// lineStallMs is ended as a lost line.
// The run keeps what a failure is reported with: avrdude's last error line, and a job it
// skipped (a memory the part does not have), which avrdude 7 passes over with exit code 0.

#include "SConsolenAgent.h"
#include "SString.h"
#include "SStringList.h"

#include <functional>

class DudeRunner {
public:
    enum End {
        FINISHED,      // avrdude ended by itself: exitCode holds its code
        NOT_STARTED,   // startError says why
        SILENT,        // no sign of life for silenceMs: ended
        TIME_OUTS,     // timeoutLineLimit time-out lines in a row: ended
        DISCONNECTED,  // the line of portFd hung up (the programmer has gone): ended
        LINE_LOST,     // a UPDI line: no progress for lineStallMs, or its port hung up: ended
    };

    // silenceMs, port and portFd as the members below.
    explicit DudeRunner(int silenceMs = 300000, const SString& port = SString(), int portFd = -1)
        : silenceMs(silenceMs), port(port), portFd(portFd)
    {
    }
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "DudeRunner"; }
    virtual ~DudeRunner() = default;

    // Runs the program with the arguments in the folder ("" the application folder) and
    // hands each line to take; returns how the run ended.
    End run(const SString& program, const SStringList& arguments, const SString& folder,
            const std::function<void(const SString& line)>& take);

    // The line that says why a run that did not finish failed ("" for FINISHED).
    SString failureText(End end, const SString& program) const;
    // Lines that follow it where the run failed at the programmer: for SILENT and
    // TIME_OUTS that the programmer on port does not answer ("" otherwise).
    SString programmerText(End end) const;
    // The line that says a FINISHED run skipped a job (see skipped); avrdude's own line
    // follows it.
    static SString skipText();

    // avrdude's own words on why it failed: its first error line ("avrdude error: ...",
    // "avrdude OS error: ...", with the indented lines that continue it; those that follow
    // tell what failed after it, as it gave up), or, from an avrdude that words its errors
    // without "error", its last message; "" when none. Its note that "safemode" is no longer
    // supported says nothing of a failure.
    SString errorLine() const;

    // A line that only tells of a time-out or a programmer that does not respond.
    static bool isTimeoutLine(const SString& line);
    // avrdude's error line ("avrdude error:", "avrdude OS error:", "avrdude main() error:",
    // "avrdude.exe: error: ...").
    static bool isErrorLine(const SString& line);
    // avrdude passing over a -U job, in any wording that says "skipping -U" ("avrdude
    // warning: skipping -U lfuse:... as memory not defined for part AT90S8515").
    static bool isSkipLine(const SString& line);
    // Output that is no progress: a time-out line, an empty line, or avrdude's bare prefix
    // (it prints "avrdude: " and the message in two writes).
    static bool isQuiet(const SString& text);
    // On a UPDI line also no progress: error lines, avrdude's " ***failed;" and a progress
    // bar closed short of 100 %.
    static bool isStalled(const SString& text);
    // avrdude found another signature than the part's ("expected signature for m8 is ...").
    static bool isSignatureMismatch(const SString& line);
    // avrdude says the part is locked ("device is locked").
    static bool isLockedLine(const SString& line);

    int silenceMs = 300000;       // < 0: no limit
    int timeoutLineLimit = 10;    // <= 0: no limit
    int lineStallMs = -1;         // a UPDI line: ms without progress before the run ends; < 0: off
    // Called with the line avrdude is still writing (its progress bar grows mark by mark
    // before the line ends) whenever output came; unset, nothing is called.
    std::function<void(const SString& open)> onOpenLine;
    int exitCode = -1;            // of a FINISHED run
    SString startError;           // system text of a start that failed
    SString skipped;              // the last line in which avrdude skipped a job, "" when none
    SString port;                 // the port as the user named it, for the texts
    int portFd = -1;              // a descriptor held on the port's device, or -1
    SConsolenAgent agent;

private:
    // Keeps what the line says of a failure (see errorLine and skipped).
    void noteLine(const SString& line, const SString& trimmed);

    SString firstError;    // the first error line with its continuation
    SString lastMessage;   // the last "avrdude: ..." line
    bool continuing = false;   // the line before was an error line or its continuation
};
