#pragma once
// BatchReport: what an unattended burn tells the terminal and the calling program. The
// protocol goes to standard output as plain text; every line that says why the run failed
// goes to standard error as well (unless both streams lead to one place, a terminal or one
// file or pipe, where it would be read twice) and is kept for the result file, whose
// section "result" says "failed" from the start of the run until its end writes the
// outcome: the exit code, how the run stopped (stop, one word of RunOutcome) and the
// failure lines.

#include "RunOutcome.h"
#include "SString.h"

#include <cstdio>
#include <functional>

class Worker;

class BatchReport {
public:
    // Protocol text as the characters it shows, in the locale's character set; markup of the
    // program's own without its tags.
    static void write(std::FILE* stream, const SString& text, bool markup = false);

    // A new run: nothing said yet; the result file (when one was named) gets the failure exit
    // code, so that a run killed before its end never leaves the last run's success there.
    void start(Worker& worker);
    // A part of the run's output: a failure line goes to stderr and is kept; of other output
    // the last line is kept.
    void note(const SString& text, bool failure, bool markup = false);
    // A part of the run's protocol on stdout, noted as note does; a failure line goes to
    // stderr only where that is another place than stdout.
    void print(const SString& text, bool failure, bool markup = false);
    // Standard output and standard error lead to one place: one terminal, or one file or pipe
    // (2>&1).
    static bool streamsMerged();
    // The run has ended with this outcome. A failed run without failure lines has its last
    // line as the reason (on stderr); section "result" of the result file gets the exit
    // code, the stop word and the failure lines. False when the result file could not be
    // written: that is said as a failure line through the Worker's output (sayNow shows it),
    // outFileFailed holds from then on, and the outcome becomes outFile.
    bool finish(Worker& worker, RunOutcome& outcome, const std::function<void()>& sayNow);

    // The result file could not be written: whatever the runs did, the exit code is 1.
    bool outFileFailed = false;

private:
    SString failures;   // the failure lines of the current run, plain text
    SString lastLine;   // its last line of other output, plain text
    bool printed = false;   // the protocol went to stdout (print)
};
