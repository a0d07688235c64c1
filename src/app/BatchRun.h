#pragma once
// BatchRun: an unattended burn (-b) where no display can be opened. It goes from the command
// line to the settings, the controller, the program files, avrdude or our own driver, and
// then to the result file and the exit code, without a page or a window: what the start page
// would make of the settings (the controller as the list spells it, the card of "Other
// programmer", an ELF file's EEPROM data, fuse and lock bytes, the named bytes in the part's
// order) is made here from the settings themselves. The protocol goes to the terminal as it
// comes, the reasons of a failure to standard error as well and into the result file.

#include "BatchReport.h"
#include "CmdLine.h"
#include "RunStart.h"
#include "SEventHandler.h"
#include "Worker.h"

#include <atomic>
#include <memory>

class BatchRun : public SEventHandler {
public:
    BatchRun();
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "BatchRun"; }
    ~BatchRun() override;

    // Checks the command line, burns, writes the result file and ends the program with the
    // run's exit code (it does not return). The resources and the language's texts are
    // loaded before.
    [[noreturn]] void run();

    // The output channel's run state: what the run said so far goes out before its end.
    int onEvent(SEvent* event) override;

private:
    // What the start page made of the settings before a burn.
    void settleSettings();
    // An ELF flash file brings its EEPROM data, fuse and lock bytes, where the command line
    // gave none of its own.
    void takeElfFile(const SString& path);
    // Moves every waiting part of the output to the terminal.
    void takeOutput();

    Worker worker;
    CmdLine cmdLine;
    BatchReport report;
    runstart::CommandLineChoices choices;
    // One task to take the output waits at a time; tasks posted for later find the run gone.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<std::atomic<bool>> queued = std::make_shared<std::atomic<bool>>(false);
    bool taking = false;
};
