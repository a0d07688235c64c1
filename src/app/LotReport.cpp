/*
 * Reports how many boards of a lot were started, good, failed or left without a result, as
 * terminal text and on request as a PDF. run takes the boards from the database or from a log
 * through fromLog, count turns them into figures, text turns the figures into lines, and writePdf
 * gives those lines and hourly bars to a module loaded at run time. A board's stop word carries
 * its verdict throughout: empty means no result yet, "none" means good, and a word that
 * reachedNoBoard accepts stays out of failures and yield. Nothing is kept between calls; the data
 * passes through arguments and return values.
 */
#include "LotReport.h"

#include "CmdLine.h"
#include "Cp1252.h"
#include "DisplayModule.h"
#include "ModuleProblemLine.h"
#include "ProductionDb.h"
#include "ProductionRun.h"
#include "ReportModule.h"
#include "RunOutcome.h"
#include "SResources.h"
#include "Terminal.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cmath>
#include <ctime>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

namespace {

// A field of a log line: the text of a string, the digits of a number, "null"; "" when the
// line has none.
std::string logField(const std::string& line, const std::string& name)
{
    // The name goes into the pattern as it is, so it must hold no characters that are special in a
    // regular expression.
    const std::regex pattern("\"" + name + "\":(\"((?:[^\"\\\\]|\\\\.)*)\"|[-0-9.eE+]+|null)");
    std::smatch match;
    if (!std::regex_search(line, match, pattern))
        return "";
    // Group 2 takes part only when the value is quoted: "stop":"none" gives none without its
    // quotes, while "seconds":12.5 leaves group 2 unmatched and gives 12.5 from group 1. A bare
    // null comes back as the word null, which callers test for beside the empty string.
    return match[2].matched ? match[2].str() : match[1].str();
}

// An ISO 8601 time with its zone ("2024-05-03T14:02:11.250+02:00") in seconds since 1970.
double isoSeconds(const std::string& text)
{
    std::tm parts{};
    int offsetHours = 0;
    int offsetMinutes = 0;
    double fraction = 0;
    char sign = '+';
    // All six numbers must be read; otherwise the result is 0, the same as the start of 1970.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec) != 6)
        return 0;
    // std::tm counts years from 1900 and months from 0.
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    // Date and time to the second take 19 characters, so a fraction or a zone can start at index
    // 19.
    size_t at = 19;
    if (at < text.size() && text[at] == '.') {
        size_t end = at + 1;
        double scale = 0.1;
        for (; end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])); ++end, scale /= 10)
            fraction += (text[end] - '0') * scale;
        at = end;
    }
    // With neither sign here the offset stays 0 and the time counts as UTC.
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        sign = text[at];
        std::sscanf(text.c_str() + at + 1, "%2d:%2d", &offsetHours, &offsetMinutes);
    }
    // timegm reads the parts as UTC, so the zone's offset has to come off by hand:
    // 14:02:11.250+02:00 has an offset of 7200 seconds and becomes 12:02:11.25 UTC.
    const double offset = (offsetHours * 3600 + offsetMinutes * 60) * (sign == '-' ? -1 : 1);
    return double(timegm(&parts)) + fraction - offset;
}

// Gives the time in the machine's own zone, without the fraction of a second. writePdf cuts the
// hour and minute out of this text by position, so the format and that cut must change together.
SString localTime(double seconds)
{
    const std::time_t time = std::time_t(seconds);
    std::tm parts{};
    localtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    SString out;
    out.append(text);
    return out;
}

SString userText(const SString& value)
{
    SString out;
    out.append(value);
    return out;
}

// Adds no line end, as text() already ends each of its lines with one. The program's strings are
// in code page 1252 and are converted to UTF-8 for the terminal.
void print(const SString& text)
{
    platform::writeTerminal(stdout, cp1252::toUtf8(std::string_view(text.getBuffer(), size_t(text.getLength()))));
}

void printError(const SString& text)
{
    SString line("zentrim: ");
    line.append(text);
    line += "\n";
    platform::writeTerminal(stderr, cp1252::toUtf8(std::string_view(line.getBuffer(), size_t(line.getLength()))));
}

// A run that reached no board (no programmer answered, it was refused, the lot was done) is no
// failed board: the window counts it so, and so does the report.
bool reachedNoBoard(const std::string& stop)
{
    // A word that stopWordFromText does not know gives no value and so counts as a failed board.
    // "none" is excluded here because writePdf asks this question before it looks for good boards.
    const std::optional<StopWord> word = stopWordFromText(stop);
    return word && *word != StopWord::none && !ProductionRun::failedBoard(*word);
}

// Boards without a result and runs that reached no board stay out of the division: 47 good and 3
// failed give 94.0, however many others were started. With no good or failed board the yield is 0
// instead of a division by zero.
double yieldOf(const LotReport::Figures& figures)
{
    const int ended = figures.good + figures.failed;
    return ended ? 100.0 * figures.good / ended : 0;
}

} // namespace

// Puts each board into exactly one of four groups, so started is the sum of withoutResult, good,
// reachedNone and failed. The stop words are counted for failed boards alone, and their counts add
// up to failed.
LotReport::Figures LotReport::count(const std::vector<Board>& boards)
{
    Figures figures;
    for (const Board& board : boards) {
        ++figures.started;
        if (board.stop.empty())
            ++figures.withoutResult;
        else if (board.stop == "none")
            ++figures.good;
        else if (reachedNoBoard(board.stop))
            ++figures.reachedNone;
        else {
            ++figures.failed;
            ++figures.stops[board.stop];
        }
        const double end = board.ended.value_or(board.started);
        // started was raised above, so 1 means the first board, which sets both times outright.
        // Otherwise the starting value of first would take part in the minimum.
        figures.first = figures.started == 1 ? board.started : std::min(figures.first, board.started);
        figures.last = figures.started == 1 ? end : std::max(figures.last, end);
    }
    return figures;
}

// Reads the log line by line and joins each "started" line with the later result line of the same
// serial. A started board whose result never comes stays in the list with an empty stop word; an
// empty lot takes the lines of every lot.
std::vector<LotReport::Board> LotReport::fromLog(const std::string& text, const SString& lot)
{
    // The log's fields are compared as UTF-8, so the lot's name is converted once before the loop.
    const std::string wanted = cp1252::toUtf8(std::string_view(lot.getBuffer(), size_t(lot.getLength())));
    std::vector<Board> boards;
    std::map<std::string, size_t> open;   // serial -> its board without a result yet
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find('{') == std::string::npos)
            continue;
        if (!wanted.empty() && logField(line, "lot") != wanted)
            continue;
        const std::string serial = logField(line, "serial");
        const std::string result = logField(line, "result");
        Board board;
        board.started = isoSeconds(logField(line, "time"));
        if (result == "started") {
            // An index is kept, not a pointer, because push_back can move the boards. If a serial
            // is started twice, the entry moves to the later board and the earlier one stays
            // without a result.
            open[serial] = boards.size();
            boards.push_back(board);
            continue;
        }
        // A result line without a stop word gets one from its result: "ok" becomes "none",
        // anything else becomes "failed".
        std::string stop = logField(line, "stop");
        if (stop.empty() || stop == "null")
            stop = result == "ok" ? "none" : "failed";
        // True only when an earlier "started" line with this serial still waits for its result.
        const bool numbered = !serial.empty() && serial != "null" && open.count(serial);
        auto given = [&line](const char* name) {
            const std::string value = logField(line, name);
            return !value.empty() && value != "null";
        };
        // One checksum among the three is enough to take a run without a waiting number as a burn.
        // A numbered run skips this test, since its board is already in the list.
        const bool burnt = given("flashSha256") || given("eepromSha256") || given("userrowSha256");
        // A run refused before its first byte took no board.
        if (!numbered && (stop == "refused" || stop == "lotDone" || !burnt))
            continue;
        // The line's time is taken as the start and its seconds as the duration. Without seconds
        // atof gives 0, and the board ends when it started.
        board.ended = board.started + std::atof(logField(line, "seconds").c_str());
        board.stop = stop;
        if (numbered) {
            // The result replaces the waiting board in place, so the board is counted once and
            // keeps its position; its start is now the time of the result line.
            boards[open[serial]] = board;
            // Once closed, the serial is no longer waiting: another result line for it is judged
            // like a run without a number.
            open.erase(serial);
        } else {
            boards.push_back(board);
        }
    }
    return boards;
}

// Starts at 1 to pass over the program's own name. The cast only allows getAt to be called; the
// list is just read.
bool LotReport::isCall(const SStringList& arguments)
{
    for (int i = 1; i < arguments.getCount(); ++i) {
        const SString& argument = const_cast<SStringList&>(arguments).getAt(i);
        if (argument == "-report" || argument == "--report")
            return true;
    }
    return false;
}

// Writes the title first, so an empty title leaves an empty first line.
SString LotReport::text(const SString& title, const Figures& figures)
{
    SString out;
    out.append(title);
    out += "\n";
    SString line;
    line.format("~~reportStarted~~Boards begonnen: %1$d~~Boards started: %1$d", figures.started);
    out += line + "\n";
    line.format("~~reportGood~~Gut: %1$d~~Good: %1$d", figures.good);
    out += line + "\n";
    line.format("~~reportFailed~~Fehlgeschlagen: %1$d~~Failed: %1$d", figures.failed);
    out += line + "\n";
    std::vector<std::pair<std::string, int>> stops(figures.stops.begin(), figures.stops.end());
    // The stable sort keeps words with equal counts in the order in which figures.stops gave them.
    std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& stop : stops) {
        line.format("  %s: %d", stop.first.c_str(), stop.second);
        out += line + "\n";
    }
    if (figures.reachedNone > 0) {
        line.format("~~reportReachedNone~~Kein Board erreicht (keine Antwort, abgewiesen, Los fertig): %1$d~~No board "
                    "reached (no answer, refused, lot done): %1$d",
                    figures.reachedNone);
        out += line + "\n";
    }
    line.format("~~reportWithoutResult~~Nummern ohne Ergebnis: %1$d~~Numbers taken without a result: %1$d",
                figures.withoutResult);
    out += line + "\n";
    line.format("~~reportYield~~Ausbeute: %1$.1f %% (gute unter den Boards mit Ergebnis)~~Yield: %1$.1f %% (good "
                "of the boards with a result)",
                yieldOf(figures));
    out += line + "\n";
    // Without a board the first and last times mean nothing, so both lines are left out.
    if (figures.started > 0) {
        line.format("~~reportFirst~~Erster: %1$s~~First: %1$s", localTime(figures.first).c_str());
        out += line + "\n";
        line.format("~~reportLast~~Letzter: %1$s~~Last: %1$s", localTime(figures.last).c_str());
        out += line + "\n";
    }
    return out;
}

bool LotReport::writePdf(const SString& file, const SString& title, const Figures& figures,
                         const std::vector<Board>& boards, SString& error)
{
    // The page is drawn by the report module, opened now: a run without -pdf maps neither it
    // nor the PDF engine.
    platform::ModuleProblem problem;
    void* entry = platform::openModuleEntry(ZENTRIM_REPORT_FILE, ZENTRIM_REPORT_ENTRY, ZENTRIM_REPORT_VERSION, problem);
    if (!entry) {
        error.clear();
        error.append(cp1252::fromOs(moduleProblemLine(problem, "")).c_str());
        return false;
    }

    // Good and failed boards per hour, from the first hour to the last (48 at most).
    std::map<long long, std::pair<int, int>> hours;
    for (const Board& board : boards) {
        // Only good and failed boards make bars, the same boards the yield is made of.
        if (board.stop.empty() || reachedNoBoard(board.stop))
            continue;
        // Hours are counted from 1970 in UTC, by the board's end: 2024-05-03T14:02:11+02:00 falls
        // into hour 476316. In each pair the first number is good, the second failed.
        const long long hour = (long long)std::floor(board.ended.value_or(board.started) / 3600);
        (board.stop == "none" ? hours[hour].first : hours[hour].second) += 1;
    }
    // Starts at 1, so the height given to the module is not 0 even when there are no bars.
    int most = 1;
    for (const auto& hour : hours)
        most = std::max(most, hour.second.first + hour.second.second);
    std::vector<SString> labels;
    std::vector<ZentrimReportBar> bars;
    if (!hours.empty()) {
        const long long firstHour = hours.begin()->first;
        // Both ends count: hours 476316 to 476318 make 3 bars. Of a span of 60 hours the first 48
        // are drawn.
        const long long count = std::min<long long>(hours.rbegin()->first - firstHour + 1, 48);
        // The labels get their full size before the loop because the bars keep pointers into them;
        // growing the vector later could leave those pointers dangling.
        labels.resize(size_t(count));
        for (long long i = 0; i < count; ++i) {
            // An hour without boards still gets a bar of 0 and 0, so the time axis has no gaps. Up
            // to 12 hours all have a label; with 48 the step is (48 + 11) / 12 = 4, so every
            // fourth hour has one.
            const auto found = hours.find(firstHour + i);
            // Every hour's time under its bar, as many as fit.
            if (count <= 12 || i % ((count + 11) / 12) == 0)
                labels[size_t(i)] = localTime(double(firstHour + i) * 3600).mid(11, 5);
            bars.push_back({labels[size_t(i)].c_str(), found == hours.end() ? 0 : found->second.first,
                            found == hours.end() ? 0 : found->second.second});
        }
    }
    // The stop words by count, most first.
    std::vector<std::pair<std::string, int>> counted(figures.stops.begin(), figures.stops.end());
    std::stable_sort(counted.begin(), counted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    // These entries point into the strings of counted, which must stay unchanged until the module
    // has returned.
    std::vector<ZentrimReportStop> stops;
    for (const auto& stop : counted)
        stops.push_back({stop.first.c_str(), stop.second});

    const SString lines = text(SString(), figures);
    const SString perHour("~~reportPerHour~~Gute und fehlgeschlagene Boards je Stunde~~Good and failed boards per hour");
    const SString good("~~reportLegendGood~~gut~~good");
    const SString failed("~~reportLegendFailed~~fehlgeschlagen~~failed");
    const SString stopWords("~~reportStopWords~~Stoppw\xF6rter nach Anzahl~~Stop words by count");
    const SString noFailures("~~reportNoFailures~~keine fehlgeschlagenen Boards~~no failed boards");
    // The font metrics come from the program's resources, written out for the module.
    SString fontFolder;
    // The folder of the last file is the one handed on, so both metrics files have to lie in the
    // same folder.
    for (const char* metrics : {"helvetica.php", "helveticab.php"}) {
        SString path;
        path.append(metrics);
        path = SResources::instance().getFile(path);
        fontFolder = path.left(path.findLastChar('/') + 1);
    }
    // The page holds plain pointers to the strings and vectors above and owns none of them; they
    // all have to live until the entry call is over.
    ZentrimReportPage page{};
    page.file = file.c_str();
    page.fontFolder = fontFolder.c_str();
    page.title = title.c_str();
    page.figures = lines.c_str();
    page.perHour = perHour.c_str();
    page.goodLabel = good.c_str();
    page.failedLabel = failed.c_str();
    page.stopWords = stopWords.c_str();
    page.noFailures = noFailures.c_str();
    page.bars = bars.data();
    page.barCount = int(bars.size());
    page.most = most;
    page.stops = stops.data();
    page.stopCount = int(stops.size());
    // The interface number goes along with the page. A negative answer means the module was built
    // for another interface, 0 that the file could not be written, and anything above 0 is
    // success.
    const int written = reinterpret_cast<ZentrimReportEntry>(entry)(ZENTRIM_REPORT_INTERFACE, &page);
    if (written < 0) {
        error = ZENTRIM_REPORT_FILE ": built for another interface of the program";
        return false;
    }
    if (written == 0) {
        error.format("~~reportPdfUnwritable~~Die PDF-Datei '%1$s' kann nicht geschrieben werden.~~The PDF file '%1$s' "
                     "cannot be written.",
                     userText(file).c_str());
        return false;
    }
    return true;
}

// Returns the exit code: 0 when everything asked for was done, 1 after any error, which is printed
// to stderr first. If both -db and -log are given, the database is used.
int LotReport::run(const SStringList& arguments)
{
    CmdLine line;
    if (!line.parseCmdLine(arguments) || !line.checkProductionOptions()) {
        printError(line.errorText.isEmpty() ? SString("-report") : line.errorText);
        return 1;
    }
    SString database, series, lot, log, pdf;
    line.values.lookup("db", database);
    line.values.lookup("serialFile", series);
    line.values.lookup("lot", lot);
    line.values.lookup("log", log);
    line.values.lookup("pdf", pdf);
    std::vector<Board> boards;
    SString title;
    SString error;
    if (!database.isEmpty()) {
        // At least one of the two must narrow the query before the database is opened.
        if (series.isEmpty() && lot.isEmpty()) {
            printError("~~reportWhat~~-report braucht mit -db eine Serie (-sn) oder ein Los (-lot).~~-report needs a "
                       "series (-sn) or a lot (-lot) with -db.");
            return 1;
        }
        ProductionDb db;
        std::vector<ProductionDb::Row> rows;
        // The rows are asked for only once the connection stands, and either step leaves its
        // reason in error.
        if (!db.connect(database, error) || !db.rows(series, lot, rows, error)) {
            printError(error);
            return 1;
        }
        for (const ProductionDb::Row& row : rows)
            boards.push_back({row.started, row.ended, row.stop});
        if (!series.isEmpty() && !lot.isEmpty())
            title.format("~~reportTitleBoth~~Bericht: Serie %1$s, Los %2$s~~Report: series %1$s, lot %2$s",
                         series.c_str(), lot.c_str());
        else if (!series.isEmpty())
            title.format("~~reportTitleSeries~~Bericht: Serie %1$s~~Report: series %1$s", series.c_str());
        else
            title.format("~~reportTitleLot~~Bericht: Los %1$s~~Report: lot %1$s", lot.c_str());
    } else if (!log.isEmpty()) {
        const std::string file = CmdLine::fromStartFolder(log).toOs();
        // Binary mode hands the log's bytes to fromLog unchanged.
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            error.format("~~reportLogUnreadable~~Das Protokoll '%1$s' kann nicht gelesen werden.~~The log '%1$s' cannot "
                         "be read.",
                         log.c_str());
            printError(error);
            return 1;
        }
        std::ostringstream text;
        text << in.rdbuf();
        boards = fromLog(text.str(), lot);
        if (lot.isEmpty())
            title.format("~~reportTitleLog~~Bericht: %1$s~~Report: %1$s", log.c_str());
        else
            title.format("~~reportTitleLogLot~~Bericht: %1$s, Los %2$s~~Report: %1$s, lot %2$s", log.c_str(),
                         lot.c_str());
    } else {
        printError("~~reportWhere~~-report braucht -db (mit -sn oder -lot) oder -log.~~-report needs -db (with -sn or "
                   "-lot) or -log.");
        return 1;
    }
    const Figures figures = count(boards);
    // The figures are printed before the PDF is tried, so they are on the terminal even if the PDF
    // fails and the exit code is 1.
    print(text(title, figures));
    if (!pdf.isEmpty() && !writePdf(CmdLine::fromStartFolder(pdf), title, figures, boards, error)) {
        printError(error);
        return 1;
    }
    return 0;
}
