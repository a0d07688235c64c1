#include "DudeRunner.h"

#include "SDebug.h"
#include "SRegExp.h"

bool DudeRunner::isTimeoutLine(const SString& line)
{
    SRegExp regExp;
    return regExp.findOne(line, "/time-?out|not responding/i", 0) >= 0;
}

bool DudeRunner::isErrorLine(const SString& line)
{
    SRegExp regExp;
    return regExp.findOne(line, "/^\\s*avrdude(?:\\.exe)?(?: [\\w()]+)*:? error:/i", 0) == 0;
}

bool DudeRunner::isSkipLine(const SString& line)
{
    SRegExp regExp;
    return regExp.findOne(line, "/\\bskipping -U/i", 0) >= 0;
}

SString DudeRunner::errorLine() const
{
    return firstError.isEmpty() ? lastMessage : firstError;
}

bool DudeRunner::isQuiet(const SString& text)
{
    SRegExp regExp;
    if (regExp.findOne(text, "/^\\s*(avrdude[a-z ]*:\\s*)?$/i", 0) == 0)
        return true;
    return isTimeoutLine(text);
}

bool DudeRunner::isStalled(const SString& text)
{
    if (isQuiet(text) || isErrorLine(text))
        return true;
    SRegExp regExp;
    if (regExp.findOne(text, "/^\\s*\\*+\\s*failed/i", 0) == 0)
        return true;
    // "Writing | #####------ | 10% 10.07s": a bar that ended before its end.
    return regExp.findOne(text, "/\\|\\s*[0-9]{1,2}%\\s+[0-9.]+s\\s*$/", 0) >= 0;
}

DudeRunner::End DudeRunner::run(const SString& program, const SStringList& arguments, const SString& folder,
                                const std::function<void(const SString& line)>& take)
{
    exitCode = -1;
    startError = "";
    skipped = "";
    firstError = "";
    lastMessage = "";
    continuing = false;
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
        if (onOpenLine && !agent.sErrorOutput.isEmpty())
            onOpenLine(agent.sErrorOutput);
        return true;
    });
    if (!finished) {
        End end = gone ? DISCONNECTED : tooMany ? TIME_OUTS : SILENT;
        if (lineStallMs >= 0 && (gone || (end == SILENT && stallWatch)))
            end = LINE_LOST;
        SDebug::instance().print(SString("DudeRunner::run(..) FEHLER: ") + failureText(end, program));
        return end;
    }
    exitCode = agent.getExitCode();
    return FINISHED;
}

void DudeRunner::noteLine(const SString& line, const SString& trimmed)
{
    SRegExp regExp;
    if (isSkipLine(line)) {
        skipped = "";
        skipped.append(trimmed);
    }
    if (isErrorLine(line)) {
        continuing = firstError.isEmpty() && regExp.findOne(line, "/\"safemode\" feature no longer supported/i", 0) < 0;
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
    continuing = false;
    if (regExp.findOne(line, "/^avrdude(?:\\.exe)?: /i", 0) == 0 &&
        regExp.findOne(line, "/^avrdude(?:\\.exe)?: *(?:done\\.|safemode:)/i", 0) != 0) {
        lastMessage = "";
        lastMessage.append(trimmed);
    }
}

SString DudeRunner::failureText(End end, const SString& program) const
{
    SString text;
    switch (end) {
    case NOT_STARTED:
        text = "~~errorDudeStart~~Fehler: avrdude konnte nicht gestartet werden: ";
        text += program;
        text += " (";
        text += startError;
        text += ")";
        break;
    case SILENT:
        text.format("~~errorDudeSilent~~Fehler: avrdude hat %d s lang nichts ausgegeben und wurde beendet.",
                    (silenceMs + 999) / 1000);
        break;
    case TIME_OUTS:
        text.format("~~errorDudeTimeouts~~Fehler: avrdude meldete %d Zeit\xFC" "berschreitungen in Folge und wurde "
                    "beendet.~~Error: avrdude reported %d time-outs in a row and was ended.",
                    timeoutLineLimit, timeoutLineLimit);
        break;
    case DISCONNECTED:
        text.format("~~errorDudeDisconnected~~Fehler: Der Programmer an %s wurde getrennt; avrdude wurde beendet."
                    "~~Error: the programmer on %s was disconnected; avrdude was ended.",
                    port.c_str(), port.c_str());
        break;
    case LINE_LOST:
        text.format("~~errorDudeLineLost~~Fehler: Die Leitung zum Programmer oder zum Controller an %s ist "
                    "abgerissen; avrdude wurde beendet.~~Error: the line to the programmer or the target on %s was "
                    "lost; avrdude was ended.",
                    port.c_str(), port.c_str());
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
        text.format("~~errorProgrammerSilent~~Fehler: Der Programmer an %s antwortet nicht.~~Error: the programmer "
                    "on %s does not answer.",
                    port.c_str(), port.c_str());
    return text;
}

SString DudeRunner::skipText()
{
    return SString("~~errorDudeSkipped~~Fehler: avrdude hat den Auftrag \xFC" "bersprungen, es wurde nichts davon "
                   "geschrieben.~~Error: avrdude skipped the job; nothing of it was written.");
}
