#pragma once
// The report module (libzentrim-report.so): the lot report's one-page PDF, with the PDF
// engine and zlib behind it, lies in a module of its own beside the program, which opens it
// with dlopen only for `-report -pdf=...`: a batch burn maps neither. The program hands it a
// page with every text translated and every figure counted (texts in the program's
// character set, CP1252); the module only draws and writes. Plain C types only: the module
// carries its own copies of the libraries below it.

// A bar of the chart: one hour, its label ("" for none under it).
struct ZentrimReportBar {
    const char* label;
    int good;
    int failed;
};

// A stop word and how many failed boards it stopped.
struct ZentrimReportStop {
    const char* word;
    int count;
};

struct ZentrimReportPage {
    const char* file;        // the PDF file's path
    const char* fontFolder;  // the folder of the font metric files, '/' at its end
    const char* title;
    const char* figures;     // the text report's lines, '\n' between them
    const char* perHour;     // the chart's heading
    const char* goodLabel;
    const char* failedLabel;
    const char* stopWords;   // the stop words' heading
    const char* noFailures;  // in place of the stop words when there are none
    const ZentrimReportBar* bars;
    int barCount;
    int most;                // the chart's top: the most boards of an hour (at least 1)
    const ZentrimReportStop* stops;   // most first
    int stopCount;
};

// Changes whenever the structures above change: a module of another build is refused.
#define ZENTRIM_REPORT_INTERFACE 1
// The version of the program the module was built with (a C string), and its entry point,
// looked up with dlsym: 1 when the file is written, 0 when it cannot be, -1 for another
// interface.
#define ZENTRIM_REPORT_VERSION "zentrim_report_version"
#define ZENTRIM_REPORT_ENTRY "zentrim_report_pdf"
#define ZENTRIM_REPORT_FILE "libzentrim-report.so"
using ZentrimReportEntry = int (*)(int interfaceVersion, const ZentrimReportPage* page);
