#pragma once
// RunOutcome: how a run ended, as one word a calling program, the burn log, the database and
// the gang's report can act on without reading the protocol's sentences. The exit code stays
// as it was (0 for a good run, 1 otherwise); the word says why a run stopped.

#include <optional>
#include <string>
#include <string_view>

enum class StopWord {
    none,       // the run did everything it was asked
    refused,    // refused before any byte: a file, a setting, a port name, a log or counter
    noAnswer,   // no programmer answered on the port
    wrongPart,  // the signature read is not the chosen controller's
    locked,     // the chip is locked: it cannot be read or verified
    verify,     // a verify found other bytes than were written
    cancelled,  // the user or a signal stopped the run
    lotDone,    // the lot's last serial number has been given
    outFile,    // the result file could not be written
    failed,     // any other failure while writing
};

// The word as it stands in the result file, the log and the database.
constexpr const char* stopWordText(StopWord stop)
{
    switch (stop) {
    case StopWord::none: return "none";
    case StopWord::refused: return "refused";
    case StopWord::noAnswer: return "noAnswer";
    case StopWord::wrongPart: return "wrongPart";
    case StopWord::locked: return "locked";
    case StopWord::verify: return "verify";
    case StopWord::cancelled: return "cancelled";
    case StopWord::lotDone: return "lotDone";
    case StopWord::outFile: return "outFile";
    case StopWord::failed: return "failed";
    }
    return "failed";
}

// The word read back (a log record, a database row, a gang's per-port result).
inline std::optional<StopWord> stopWordFromText(std::string_view text)
{
    for (StopWord stop : {StopWord::none, StopWord::refused, StopWord::noAnswer, StopWord::wrongPart,
                          StopWord::locked, StopWord::verify, StopWord::cancelled, StopWord::lotDone,
                          StopWord::outFile, StopWord::failed})
        if (text == stopWordText(stop))
            return stop;
    return std::nullopt;
}

struct RunOutcome {
    StopWord stop = StopWord::failed;
    // Why it stopped, in the run's own words (its failure lines, plain text); "" for a good run.
    std::string reason;

    bool ok() const { return stop == StopWord::none; }
    const char* word() const { return stopWordText(stop); }
};
