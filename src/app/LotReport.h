#pragma once
// LotReport: what the burns of a lot came to, for the line engineer: `zentrim -report` with
// -db and -sn (a series) or -lot, or with -log (the burn log file, -lot to pick a lot) prints
// the boards started, the good ones, the failed ones by stop word, the numbers taken without
// a result (a run killed or its station lost during the burn), the yield (good of the boards
// with a result) and the first and last time; -pdf writes the same as a one-page PDF with
// the good and failed boards per hour and the stop words by count.

#include "SString.h"
#include "SStringList.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

class LotReport {
public:
    // A burn as the report counts it (times in seconds since 1970).
    struct Board {
        double started = 0;
        std::optional<double> ended;
        std::string stop;   // "" while it has no result
    };
    struct Figures {
        int started = 0;
        int good = 0;
        int failed = 0;
        int withoutResult = 0;
        int reachedNone = 0;                // runs that reached no board: no failure, as in the window
        std::map<std::string, int> stops;   // failed boards by stop word
        double first = 0;
        double last = 0;
    };
    static Figures count(const std::vector<Board>& boards);
    // The boards of a burn log (JSON Lines) of lot ("" for all): a result record is a board,
    // unless it was refused before its first byte; an intent record without its result a
    // board without a result.
    static std::vector<Board> fromLog(const std::string& text, const SString& lot);

    // Whether the command line asks for a report.
    static bool isCall(const SStringList& arguments);
    // Reads the command line, prints the report, writes the PDF; the exit code.
    static int run(const SStringList& arguments);

    // The report as text; the PDF (false with the reason).
    static SString text(const SString& title, const Figures& figures);
    static bool writePdf(const SString& file, const SString& title, const Figures& figures,
                         const std::vector<Board>& boards, SString& error);
};
