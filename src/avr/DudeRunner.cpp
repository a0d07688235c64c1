/*
 * Runs avrdude as a child process through the agent, passes its output lines to the caller and
 * ends the run when the output shows no progress, repeats time-outs or the port hangs up. run()
 * clears the results of the run before, chooses which output counts as no progress, starts the
 * child and then handles lines in the callback of the agent's wait. There a line goes to the
 * caller first, then to noteLine(), which keeps the words a failure is reported with. errorLine(),
 * skipped and failureText() read that state, so they belong after run() and before the next one.
 * The static line tests keep no state and share the small text helpers at the top.
 */
#include "DudeRunner.h"

#include "SDebug.h"

#include <string_view>

// avrdude's lines are tested by hand, not with patterns: a UPDI run's progress comes mark by
// mark, and every piece of it is tested.
namespace {

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isWordChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Whether the text holds word (in lower case) at at, whatever the case of the text.
bool standsAt(std::string_view text, size_t at, std::string_view word)
{
    if (at + word.size() > text.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (lowerAscii(text[at + i]) != word[i])
            return false;
    return true;
}

// Where word (in lower case) first stands in the text, whatever its case; npos when nowhere.
size_t findNoCase(std::string_view text, std::string_view word, size_t from = 0)
{
    for (size_t at = from; at + word.size() <= text.size(); ++at)
        if (standsAt(text, at, word))
            return at;
    return std::string_view::npos;
}

size_t skipBlanks(std::string_view text, size_t at)
{
    while (at < text.size() && isBlank(text[at]))
        ++at;
    return at;
}

// The view borrows the string's buffer: the string must outlive it and stay unchanged while it is
// in use.
std::string_view viewOf(const SString& text)
{
    return std::string_view(text.getBuffer(), size_t(text.getLength()));
}

// After "avrdude" (or "avrdude.exe") at at: where it ends.
bool dudeName(std::string_view text, size_t& at)
{
    if (!standsAt(text, at, "avrdude"))
        return false;
    at += 7;
    if (standsAt(text, at, ".exe"))
        at += 4;
    return true;
}

} // namespace

bool DudeRunner::isTimeoutLine(const SString& line)
{
    const std::string_view text = viewOf(line);
    return findNoCase(text, "timeout") != std::string_view::npos ||
           findNoCase(text, "time-out") != std::string_view::npos ||
           findNoCase(text, "not responding") != std::string_view::npos;
}

bool DudeRunner::isErrorLine(const SString& line)
{
    // Blanks, "avrdude" (".exe"), words of their own (" OS", " main()"), then ":" or not and
    // " error:".
    const std::string_view text = viewOf(line);
    size_t at = skipBlanks(text, 0);
    if (!dudeName(text, at))
        return false;
    // Each round steps over one word. For "avrdude main() error: x" at is 7 and no error mark
    // stands there, so " main()" is passed and " error:" matches at 14. "avrdude: writing" fails
    // at once, because a colon without " error:" behind it is no blank. Two blanks in a row give
    // an empty word and end the search.
    for (;;) {
        if (standsAt(text, at, " error:") || standsAt(text, at, ": error:"))
            return true;
        if (at >= text.size() || text[at] != ' ')
            return false;
        size_t word = at + 1;
        while (word < text.size() && (isWordChar(text[word]) || text[word] == '(' || text[word] == ')'))
            ++word;
        if (word == at + 1)
            return false;
        at = word;
    }
}

bool DudeRunner::isSkipLine(const SString& line)
{
    // "skipping -U" where "skipping" begins a word.
    const std::string_view text = viewOf(line);
    // A hit inside a longer word does not settle it: the search goes on one character further, so
    // a later "skipping -U" in the same line still counts.
    for (size_t at = findNoCase(text, "skipping -u"); at != std::string_view::npos;
         at = findNoCase(text, "skipping -u", at + 1))
        if (at == 0 || !isWordChar(text[at - 1]))
            return true;
    return false;
}

SString DudeRunner::errorLine() const
{
    return firstError.isEmpty() ? lastMessage : firstError;
}

bool DudeRunner::isQuiet(const SString& text)
{
    // Blanks only, or avrdude's bare prefix ("avrdude: ", "avrdude error: ").
    const std::string_view view = viewOf(text);
    size_t at = skipBlanks(view, 0);
    if (at == view.size())
        return true;
    // Letters and blanks may stand between the name and the colon, so "avrdude error: " passes as
    // a bare prefix. Once anything but blanks follows the colon, the text is a real message and
    // counts as progress, unless it is a time-out line.
    if (standsAt(view, at, "avrdude")) {
        size_t rest = at + 7;
        while (rest < view.size() && ((view[rest] >= 'a' && view[rest] <= 'z') || (view[rest] >= 'A' && view[rest] <= 'Z') ||
                                      view[rest] == ' '))
            ++rest;
        if (rest < view.size() && view[rest] == ':' && skipBlanks(view, rest + 1) == view.size())
            return true;
    }
    return isTimeoutLine(text);
}

bool DudeRunner::isStalled(const SString& text)
{
    if (isQuiet(text) || isErrorLine(text))
        return true;
    const std::string_view view = viewOf(text);
    // " ***failed;"
    size_t at = skipBlanks(view, 0);
    if (at < view.size() && view[at] == '*') {
        while (at < view.size() && view[at] == '*')
            ++at;
        if (standsAt(view, skipBlanks(view, at), "failed"))
            return true;
    }
    // "Writing | #####------ | 10% 10.07s": a bar that ended before its end.
    size_t end = view.size();
    while (end > 0 && isBlank(view[end - 1]))
        --end;
    if (end == 0 || view[end - 1] != 's')
        return false;
    size_t number = end - 1;
    while (number > 0 && ((view[number - 1] >= '0' && view[number - 1] <= '9') || view[number - 1] == '.'))
        --number;
    if (number == end - 1 || number == 0 || !isBlank(view[number - 1]))
        return false;
    size_t percent = number;
    while (percent > 0 && isBlank(view[percent - 1]))
        --percent;
    if (percent == 0 || view[percent - 1] != '%')
        return false;
    size_t digits = percent - 1;
    while (digits > 0 && view[digits - 1] >= '0' && view[digits - 1] <= '9')
        --digits;
    // One or two digits mean 0 to 99 %. A finished bar shows "100%" with three digits and so
    // remains progress.
    const size_t count = percent - 1 - digits;
    if (count < 1 || count > 2)
        return false;
    size_t bar = digits;
    while (bar > 0 && isBlank(view[bar - 1]))
        --bar;
    return bar > 0 && view[bar - 1] == '|';
}

bool DudeRunner::isSignatureMismatch(const SString& line)
{
    // "expected signature for <part> is"
    const std::string_view text = viewOf(line);
    for (size_t at = findNoCase(text, "expected signature for "); at != std::string_view::npos;
         at = findNoCase(text, "expected signature for ", at + 1)) {
        // 23 is the length of "expected signature for ". The part's name is the run of non-blanks
        // behind it, must not be empty, and " is" has to follow it directly.
        size_t part = at + 23;
        size_t end = part;
        while (end < text.size() && !isBlank(text[end]))
            ++end;
        if (end > part && standsAt(text, end, " is"))
            return true;
    }
    return false;
}

bool DudeRunner::isLockedLine(const SString& line)
{
    return findNoCase(viewOf(line), "device is locked") != std::string_view::npos;
}

DudeRunner::End DudeRunner::run(const SString& program, const SStringList& arguments, const SString& folder,
                                const std::function<void(const SString& line)>& take)
{
    // The results of an earlier run are cleared first, so a runner can be used again. The limits,
    // port, portFd and onOpenLine are settings and stay as the caller left them.
    exitCode = -1;
    startError = "";
    skipped = "";
    firstError = "";
    lastMessage = "";
    continuing = false;
    // The stall limit takes over only when it is the shorter one or there is no silence limit.
    // With lineStallMs 20000 and silenceMs 300000 the wait uses 20000 and the stricter
    // isStalled(); with both equal the plain silence watch remains.
    const bool stallWatch = lineStallMs >= 0 && (silenceMs < 0 || lineStallMs < silenceMs);
    if (stallWatch)
        agent.quietOutput = [](const SString& text) { return isStalled(text); };
    else
        agent.quietOutput = [](const SString& text) { return isQuiet(text); };
    if (!agent.start(program, arguments, folder)) {
        startError = agent.sLastError;
        return NOT_STARTED;
    }

    // The agent's waits watch the line's hang-up with the child's pipes.
    agent.hangUpFd = portFd;
    auto hungUp = [this] { return portFd >= 0 && agent.hasHungUp(); };

    int inARow = 0;
    bool tooMany = false;
    bool gone = false;
    SString line;
    const bool finished = agent.waitForEnd(stallWatch ? lineStallMs : silenceMs, [&] {
        // The hang-up is tested before any output is read, so it decides the outcome even when
        // time-out lines are waiting too.
        if (!gone && hungUp()) {
            gone = true;
            return false;
        }
        while (agent.getOutput(line)) {
            take(line);
            SString trimmed;
            trimmed.append(line);
            trimmed.trim();
            noteLine(line, trimmed);
            // An empty line neither counts nor resets: time-out, empty line, time-out makes two in
            // a row. Any other line starts the count again at 0.
            if (isTimeoutLine(line))
                ++inARow;
            else if (!trimmed.isEmpty())
                inARow = 0;
            line = "";
            if (timeoutLineLimit > 0 && inARow >= timeoutLineLimit) {
                tooMany = true;
                return false;
            }
        }
        // This comes after the loop has taken the complete lines, so the caller sees the open line
        // after those that precede it.
        if (onOpenLine && !agent.sErrorOutput.isEmpty())
            onOpenLine(agent.sErrorOutput);
        return true;
    });
    if (!finished) {
        // Without gone or tooMany the wait ended for lack of progress. On a UPDI line a hang-up is
        // reported as LINE_LOST, and so is silence if the stall limit was the one in force;
        // TIME_OUTS keeps its own result.
        End end = gone ? DISCONNECTED : tooMany ? TIME_OUTS : SILENT;
        if (lineStallMs >= 0 && (gone || (end == SILENT && stallWatch)))
            end = LINE_LOST;
        SDebug::instance().print(SString("DudeRunner::run(..) FEHLER: ") + failureText(end, program));
        return end;
    }
    // Only here does exitCode leave -1. FINISHED says nothing about success: a caller has to look
    // at exitCode and at skipped as well.
    exitCode = agent.getExitCode();
    return FINISHED;
}

void DudeRunner::noteLine(const SString& line, const SString& trimmed)
{
    if (isSkipLine(line)) {
        skipped = "";
        skipped.append(trimmed);
    }
    if (isErrorLine(line)) {
        // Only the first error is kept. For a later one continuing becomes false, so its indented
        // lines are not added to the first error either. The safemode note is left out in the same
        // way and leaves room for a real error after it.
        continuing = firstError.isEmpty() &&
                     findNoCase(viewOf(line), "\"safemode\" feature no longer supported") == std::string_view::npos;
        if (continuing)
            firstError.append(trimmed);
        return;
    }
    // An error avrdude words over several lines goes on in lines that begin with blanks.
    if (continuing && !trimmed.isEmpty() && (line.getAt(0) == ' ' || line.getAt(0) == '\t')) {
        firstError += " ";
        firstError.append(trimmed);
        return;
    }
    // Any line that is neither an error nor an indented continuation closes the error text, an
    // empty one included.
    continuing = false;
    // "avrdude: ..." (or "avrdude.exe: ..."), but not its "done." and "safemode:" lines.
    const std::string_view text = viewOf(line);
    size_t at = 0;
    if (standsAt(text, 0, "avrdude") && (standsAt(text, 7, ": ") || standsAt(text, 7, ".exe: "))) {
        // 9 is the length of "avrdude: " and 13 that of "avrdude.exe: ".
        at = standsAt(text, 7, ": ") ? 9 : 13;
        while (at < text.size() && text[at] == ' ')
            ++at;
        if (!standsAt(text, at, "done.") && !standsAt(text, at, "safemode:")) {
            lastMessage = "";
            lastMessage.append(trimmed);
        }
    }
}

SString DudeRunner::failureText(End end, const SString& program) const
{
    SString text;
    switch (end) {
    case NOT_STARTED:
        text.format("~~errorDudeStart~~Fehler: avrdude konnte nicht gestartet werden: %1$s (%2$s)~~Error: avrdude "
                    "could not be started: %1$s (%2$s)",
                    program.c_str(), startError.c_str());
        break;
    case SILENT:
        text.format("~~errorDudeSilent~~Fehler: avrdude hat %d s lang nichts ausgegeben und wurde beendet.",
                    (silenceMs + 999) / 1000);
        break;
    case TIME_OUTS:
        // The run stops as soon as the count reaches the limit, so the limit is also the number of
        // time-outs seen. The literals are split after \xFC because the "be" that follows would
        // otherwise be read as more hex digits of the escape.
        text.formatPlural(unsigned(timeoutLineLimit),
                          "~~errorDudeTimeouts~~Fehler: avrdude meldete %1$d Zeit\xFC" "berschreitung und wurde "
                          "beendet.~~Fehler: avrdude meldete %1$d Zeit\xFC" "berschreitungen in Folge und wurde "
                          "beendet.~~Error: avrdude reported %1$d time-out and was ended.~~Error: avrdude reported "
                          "%1$d time-outs in a row and was ended.",
                          timeoutLineLimit);
        break;
    case DISCONNECTED:
        text.format("~~errorDudeDisconnected~~Fehler: Der Programmer an %1$s wurde getrennt; avrdude wurde beendet."
                    "~~Error: the programmer on %1$s was disconnected; avrdude was ended.",
                    port.c_str());
        break;
    case LINE_LOST:
        text.format("~~errorDudeLineLost~~Fehler: Die Leitung zum Programmer oder zum Controller an %1$s ist "
                    "abgerissen; avrdude wurde beendet.~~Error: the line to the programmer or the target on %1$s was "
                    "lost; avrdude was ended.",
                    port.c_str());
        break;
    case FINISHED:
        break;
    }
    return text;
}

SString DudeRunner::programmerText(End end) const
{
    SString text;
    if (end == SILENT || end == TIME_OUTS)
        text.format("~~errorProgrammerSilent~~Fehler: Der Programmer an %1$s antwortet nicht.~~Error: the programmer "
                    "on %1$s does not answer.",
                    port.c_str());
    return text;
}

SString DudeRunner::skipText()
{
    return SString("~~errorDudeSkipped~~Fehler: avrdude hat den Auftrag \xFC" "bersprungen, es wurde nichts davon "
                   "geschrieben.~~Error: avrdude skipped the job; nothing of it was written.");
}
