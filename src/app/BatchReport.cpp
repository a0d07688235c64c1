#include "BatchReport.h"

#include "Cp1252.h"
#include "PageText.h"
#include "SDebug.h"
#include "SFileIni.h"
#include "SMapStringToString.h"
#include "SStringList.h"
#include "Terminal.h"
#include "Worker.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Protocol text as the characters it shows, without CR: text as it is, markup without its
// tags.
SString plainText(const SString& text, bool markup)
{
    SString plain = markup ? pagetext::plain(text) : rawCopy(text);
    plain.replace("\r", "");
    return plain;
}

void writePlain(std::FILE* stream, const SString& plain)
{
    platform::writeTerminal(stream, cp1252::toUtf8(std::string_view(plain.getBuffer(),
                                                                    static_cast<size_t>(plain.getLength()))));
}

} // namespace

void BatchReport::write(std::FILE* stream, const SString& text, bool markup)
{
    writePlain(stream, plainText(text, markup));
}

void BatchReport::start(Worker& worker)
{
    failures.clear();
    lastLine.clear();
    if (worker.config.outFile.isEmpty())
        return;
    SMapStringToString values;
    values.set("exitCode", "1");
    values.set("error", "~~runNotFinished~~Der Lauf ist nicht zu Ende gegangen.~~The run did not come to its end.");
    // A run ended before its end (a signal, a crash) leaves this: why is not known.
    values.set("stop", stopWordText(StopWord::failed));
    SString error;
    // A file that cannot be written is reported when the run has ended and writes again.
    if (!worker.config.editOutFile([&](SFileIni& ini) { ini.setSectionValues("result", values); }, error))
        SDebug::instance().print(SString("BatchReport::start(..) FEHLER: ") + error);
}

bool BatchReport::streamsMerged()
{
    struct stat out {};
    struct stat err {};
    return fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0 && out.st_dev == err.st_dev &&
           out.st_ino == err.st_ino;
}

void BatchReport::print(const SString& text, bool failure, bool markup)
{
    printed = true;
    write(stdout, text, markup);
    note(text, failure, markup);
}

void BatchReport::note(const SString& text, bool failure, bool markup)
{
    const SString plain = plainText(text, markup);
    if (failure) {
        // Where stdout is stderr's place, the protocol has said it already.
        if (!(printed && streamsMerged()))
            writePlain(stderr, plain);
        failures.append(plain);
        return;
    }
    SStringList lines;
    lines.split(plain, "\n");
    for (int i = lines.getCount() - 1; i >= 0; --i) {
        SString line = rawCopy(lines.getAt(i));
        line.trim();
        if (line.isEmpty())
            continue;
        lastLine.clear();
        lastLine.append(line);
        break;
    }
}

bool BatchReport::finish(Worker& worker, RunOutcome& outcome, const std::function<void()>& sayNow)
{
    const int result = outcome.ok() ? 1 : 0;
    if (result != 1 && failures.isEmpty() && !lastLine.isEmpty()) {
        failures.append(lastLine);
        failures.append("\n");
        if (!(printed && streamsMerged()))
            writePlain(stderr, failures);
    }
    SMapStringToString values;
    SString exitCode;
    exitCode.format("%d", result == 1 ? 0 : 1);
    values.set("exitCode", exitCode);
    // One value per line of the file: the failure lines joined.
    SString joined = rawCopy(failures);
    joined.trim();
    joined.replace("\n", " | ");
    values.set("error", joined);
    values.set("stop", outcome.word());
    // A production run's serial number: a calling program knows which board got which.
    if (!worker.productionTally.runSerial.isEmpty())
        values.set("serial", worker.productionTally.runSerial);
    SString error;
    if (worker.config.editOutFile([&](SFileIni& ini) { ini.setSectionValues("result", values); }, error))
        return true;
    // Said after the run's own outcome, where the user and a calling program look.
    outFileFailed = true;
    outcome.stop = StopWord::outFile;
    worker.outputManager.outError(error);
    sayNow();
    return false;
}
